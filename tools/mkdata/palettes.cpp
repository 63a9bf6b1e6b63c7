#include "tools/mkdata/palettes.h"

namespace {

struct tRamp {
  int aFrom[3];  // red, green, blue of shade 0
  int aTo[3];    // of shade 15
};

// Ramps 0..15; the alarm and signal ramps are split in two below.
const tRamp RAMPS[16] = {
    {{0, 0, 0}, {60, 60, 60}},     {{8, 0, 0}, {63, 22, 22}},    {{10, 4, 0}, {63, 42, 12}},
    {{10, 10, 0}, {63, 63, 22}},   {{0, 8, 0}, {26, 63, 26}},    {{0, 8, 8}, {22, 63, 63}},
    {{0, 0, 12}, {26, 34, 63}},    {{6, 6, 12}, {42, 42, 54}},   {{8, 8, 8}, {63, 63, 63}},
    {{42, 54, 63}, {4, 8, 24}},    {{20, 10, 0}, {63, 63, 18}},  {{12, 6, 2}, {50, 36, 20}},
    {{2, 10, 2}, {30, 56, 20}},    {{16, 4, 16}, {63, 40, 63}},  {{24, 0, 0}, {63, 20, 12}},
    {{0, 40, 0}, {30, 63, 30}},
};

int lerp(int from, int to, int step, int steps) { return from + (to - from) * step / steps; }

void ramp_colour_rgb(int band, int shade, int rgb[3]) {
  const tRamp& r = RAMPS[band];
  for (int k = 0; k < 3; ++k) {
    if (band == RAMP_ALARM && shade >= 10)  // dim reds: unlit gauge segments
      rgb[k] = lerp(k == 0 ? 16 : 2, k == 0 ? 30 : 6, shade - 10, 5);
    else if (band == RAMP_ALARM)
      rgb[k] = lerp(r.aFrom[k], r.aTo[k], shade, 9);
    else if (band == RAMP_SIGNAL && shade >= 8)  // greys up to white at 255
      rgb[k] = lerp(32, 63, shade - 8, 7);
    else if (band == RAMP_SIGNAL)
      rgb[k] = lerp(r.aFrom[k], r.aTo[k], shade, 7);
    else
      rgb[k] = lerp(r.aFrom[k], r.aTo[k], shade, 15);
  }
}

}  // namespace

tBytes make_palette(int variant, bool negative) {
  tBytes pal(768);
  for (int i = 0; i < 256; ++i) {
    int band = i / 16;
    if (band >= 1 && band <= 6) band = 1 + (band - 1 + variant) % 6;
    int rgb[3];
    ramp_colour_rgb(band, i % 16, rgb);
    for (int k = 0; k < 3; ++k) {
      int c = rgb[k];
      if (negative && i != 0) c = 63 - c;
      pal[i * 3 + k] = static_cast<uint8_t>(c);
    }
  }
  return pal;
}

void write_palettes(tDataWriter& writer) {
  // The race, the menus and the result and logo screens share one layout.
  for (const char* name : {"palette.pal", "frontend.pal", "result.pal", "resround.pal", "winner.pal", "champ.pal",
                           "credit1.pal", "haldrun.pal"})
    put_file(writer, std::string("DIDUDAR/") + name, make_palette(0, false));
  // The three title pairs differ so that the chosen one can be told apart.
  put_file(writer, "DIDUDAR/title.pal", make_palette(1, false));
  put_file(writer, "DIDUDAR/quinped.pal", make_palette(2, false));
  put_file(writer, "DIDUDAR/quintit.pal", make_palette(3, false));
  put_file(writer, "DIDUDAR/cheatpal.pal", make_palette(0, true));
  for (int n = 1; n <= 8; ++n)
    put_file(writer, "DIDUDAR/round" + std::to_string(n) + ".pal", make_palette(n % 6, false));
}
