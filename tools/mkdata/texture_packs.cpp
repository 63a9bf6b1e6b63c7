/*
 * Draws the texture packs on 64 x 64 canvases and writes each pack as one packed file. A function
 * for each kind of pack returns its tiles in number order, and put_tiles joins them in that order,
 * so the place in the vector is the tile number the game uses. plain_tile and puff_tile give the
 * common patterns, and mark_tile runs last on each tile so that its number and arrow lie over the
 * picture. write_texture_packs ties the packs to their file names and gives each car its colour
 * ramp.
 */
#include "tools/mkdata/texture_packs.h"

#include <string>
#include <vector>

#include "base/car_models.h"
#include "tools/mkdata/canvas.h"
#include "tools/mkdata/palettes.h"

// Has 24 names for 48 tiles; the other entries are null pointers, so test an entry before printing
// it.
const char* const TRACK_TILE_NAMES[TRACK_TILES] = {
    "asphalt",         "asphalt, centre line", "start line",    "kerb",          "grass",
    "gravel",          "concrete wall",        "brick wall",    "chevron wall",  "roof underside",
    "tunnel",          "water",                "dirt verge",    "asphalt, left edge", "asphalt, right edge",
    "pit lane",        "snow",                 "sand",          "metal grid",    "advert wall",
    "road arrow",      "tyre wall",            "fence",         "cliff",
};

// Names tiles 0..17 only, and the rest are null. The order must follow the branches in
// building_tiles().
const char* const BUILDING_TILE_NAMES[BUILDING_TILES] = {
    "windows red",   "windows blue",  "windows green", "windows gold", "windows grey", "windows cyan",
    "windows pink",  "windows steel", "roof tar",      "roof tiles",   "roof metal",   "roof grass",
    "sign ZANTOR",   "sign SPEED",    "sign FUEL",     "sign TYRES",   "tower legs",   "tower cabin",
};

// Names 1..8 must keep their leading "x", which write_texture_packs replaces to name the
// alternative set.
const char* const CAR_TEXTURE_FILE_NAMES[11] = {
    "",          "xauto.bm",    "xdesilva.bm", "xpulse.bm", "xglobal.bm", "xmillion.bm",
    "xmission.bm", "xzizin.bm", "xreise.bm",  "red28.bm",  "death.bm",
};

namespace {

const tGlyphStyle NUMBER{2, true, COLOUR_WHITE, ramp_colour(RAMP_GREY, 1), true};
const tGlyphStyle WORD{1, false, COLOUR_WHITE, ramp_colour(RAMP_GREY, 1), true};

// The tile's own number in its middle and a white arrow on a dark patch in
// its top-left corner, pointing to the top row.
void mark_tile(tCanvas& t, int number) {
  canvas_print_centred(t, 32, 25, std::to_string(number), NUMBER);
  canvas_fill_rect(t, 0, 0, 14, 16, ramp_colour(RAMP_GREY, 1));
  // The head grows by two texels a row, from one at x = 6 to eleven at x = 1..11, and so stays
  // centred over the shaft.
  for (int y = 0; y < 6; ++y) canvas_fill_rect(t, 6 - y, 2 + y, 1 + 2 * y, 1, COLOUR_WHITE);
  canvas_fill_rect(t, 5, 8, 3, 6, COLOUR_WHITE);
}

// `pattern` counts modulo 4, so callers may pass a tile number: 0 checker, 1 lines across, 2
// stripes down, 3 bricks.
tCanvas plain_tile(int band, int pattern) {
  tCanvas t = make_canvas(64, 64, ramp_colour(band, 6));
  int dark = ramp_colour(band, 3), light = ramp_colour(band, 10);
  switch (pattern % 4) {
    case 0: canvas_checker(t, 0, 0, 64, 64, 8, ramp_colour(band, 5), ramp_colour(band, 8)); break;
    case 1: for (int y = 0; y < 64; y += 8) canvas_fill_rect(t, 0, y, 64, 3, light); break;
    case 2: for (int x = 0; x < 64; x += 8) canvas_fill_rect(t, x, 0, 3, 64, dark); break;
    default:
      for (int y = 0; y < 64; y += 16) {
        canvas_fill_rect(t, 0, y, 64, 1, dark);
        // Every second course shifts its joints by half a brick: they stand at 0, 16, 32, 48 in
        // the first and at 8, 24, 40, 56 in the next.
        for (int x = (y / 16 % 2) * 8; x < 64; x += 16) canvas_fill_rect(t, x, y, 1, 16, dark);
      }
  }
  // Drawn after the pattern, so the edge of the tile stays visible on a surface.
  canvas_frame_rect(t, 0, 0, 64, 64, ramp_colour(band, 2), 1);
  return t;
}

// A disc with a smaller one up and to the left as its highlight. The highlight is three shades up,
// held at 15 so that it stays within the ramp: shade 7 gives 10, shade 13 would give 15.
tCanvas puff_tile(int band, int radius, int shade) {
  tCanvas t = make_canvas(64, 64, 0);
  canvas_disc(t, 32, 32, radius, ramp_colour(band, shade));
  canvas_disc(t, 28, 28, radius / 2, ramp_colour(band, shade + 3 > 15 ? 15 : shade + 3));
  return t;
}

// Writes the bare texels with no header or count, so tile k starts at k * 4096 in the unpacked
// data. Each canvas must therefore be exactly 64 x 64.
void put_tiles(tDataWriter& w, const std::string& name, const std::vector<tCanvas>& tiles) {
  tBytes out;
  for (const tCanvas& t : tiles) out.insert(out.end(), t.aPixels.begin(), t.aPixels.end());
  put_packed_file(w, "DIDUDAR/" + name, out);
}

std::vector<tCanvas> generic_tiles() {
  std::vector<tCanvas> tiles;
  for (int i = 0; i < GENERIC_TILES; ++i) {
    tCanvas t;
    // The order of the tests matters: each later branch relies on the lower numbers being gone, so
    // `i <= 3` means 1..3. Tiles 21..23 carry on from tile 0, with radii 12, 16, 20 and 24.
    if (i == 0 || (i >= 21 && i <= 23)) {
      t = puff_tile(RAMP_GREY, 12 + (i == 0 ? 0 : i - 20) * 4, 7);
    } else if (i <= 3) {  // start lights: red, amber, green on a dark box
      static const int LIGHT[3] = {ramp_colour(RAMP_ALARM, 9), ramp_colour(RAMP_GOLD, 12), ramp_colour(RAMP_SIGNAL, 5)};
      t = make_canvas(64, 64, ramp_colour(RAMP_GREY, 2));
      canvas_frame_rect(t, 0, 0, 64, 64, ramp_colour(RAMP_GREY, 8), 2);
      canvas_disc(t, 32, 32, 20, LIGHT[i - 1]);
    } else if (i <= 7) {
      // Radii 10, 14, 18 and 22 for tiles 4..7.
      t = puff_tile(RAMP_GREY, 10 + 4 * (i - 4), 9);
    } else if (i <= 12) {  // clouds
      t = make_canvas(64, 64, 0);
      // From tile 8 to 12 this disc moves right from 20 to 28 while the next rises from 30 to 26,
      // so that no two clouds are alike.
      canvas_disc(t, 20 + (i - 8) * 2, 36, 16, ramp_colour(RAMP_TEXT, 14));
      canvas_disc(t, 40, 30 - (i - 8), 18, ramp_colour(RAMP_TEXT, 15));
      canvas_disc(t, 32, 40, 14, ramp_colour(RAMP_TEXT, 13));
    } else if (i <= 20) {  // flames, growing
      // Radius 14 at tile 13 up to 28 at tile 20, with orange on the odd numbers and yellow on the
      // even ones.
      t = puff_tile(i & 1 ? RAMP_ORANGE : RAMP_YELLOW, 14 + (i - 13) * 2, 9);
    } else {
      // Adding 1 after the modulo keeps the band in 1..15: tile 24 gets 10, tile 31 gets 2.
      t = plain_tile(1 + i % 15, i);
    }
    mark_tile(t, i);
    tiles.push_back(t);
  }
  return tiles;
}

std::vector<tCanvas> track_tiles() {
  std::vector<tCanvas> tiles;
  for (int i = 0; i < TRACK_TILES; ++i) {
    tCanvas t;
    switch (i) {
      // These share the asphalt ground and differ only in the markings laid over it.
      case 0: case 1: case 2: case 13: case 14: case 15: case 20:
        t = make_canvas(64, 64, ramp_colour(RAMP_GREY, 5));
        canvas_checker(t, 0, 0, 64, 64, 4, ramp_colour(RAMP_GREY, 5), ramp_colour(RAMP_GREY, 6));
        if (i == 1) canvas_fill_rect(t, 30, 0, 4, 64, COLOUR_WHITE);
        if (i == 2) canvas_checker(t, 0, 24, 64, 16, 8, COLOUR_WHITE, ramp_colour(RAMP_GREY, 1));
        if (i == 13) canvas_fill_rect(t, 0, 0, 4, 64, COLOUR_WHITE);
        if (i == 14) canvas_fill_rect(t, 60, 0, 4, 64, COLOUR_WHITE);
        if (i == 15) canvas_fill_rect(t, 0, 0, 64, 4, ramp_colour(RAMP_GOLD, 12));
        if (i == 20) canvas_fill_rect(t, 28, 10, 8, 44, COLOUR_WHITE);
        break;
      case 3: t = make_canvas(64, 64, 0); canvas_checker(t, 0, 0, 64, 64, 16, ramp_colour(RAMP_ALARM, 8), COLOUR_WHITE); break;
      case 4: t = plain_tile(RAMP_GRASS, 2); break;
      case 5: t = plain_tile(RAMP_EARTH, 0); break;
      case 6: t = plain_tile(RAMP_STEEL, 1); break;
      case 7: t = plain_tile(RAMP_RED, 3); break;
      case 8:
        t = make_canvas(64, 64, ramp_colour(RAMP_YELLOW, 12));
        // The lower half mirrors the upper, which bends the diagonal stripes into chevrons: at x =
        // 0, rows 8 and 55 both give 8 / 8 = 1 and are dark.
        for (int y = 0; y < 64; ++y)
          for (int x = 0; x < 64; ++x)
            if (((x + (y < 32 ? y : 63 - y)) / 8) % 2) canvas_set(t, x, y, ramp_colour(RAMP_GREY, 1));
        break;
      case 9: t = plain_tile(RAMP_STEEL, 0); break;
      case 10: t = plain_tile(RAMP_GREY, 3); break;
      case 11: t = plain_tile(RAMP_CYAN, 1); break;
      case 12: t = plain_tile(RAMP_EARTH, 2); break;
      case 16: t = plain_tile(RAMP_TEXT, 0); break;
      case 17: t = plain_tile(RAMP_GOLD, 0); break;
      case 18: t = plain_tile(RAMP_STEEL, 2); break;
      // The word stands at row 48 to leave room for the tile number that mark_tile prints at row
      // 25.
      case 19: t = plain_tile(RAMP_BLUE, 1); canvas_print_centred(t, 32, 48, "ZANTOR", WORD); break;
      case 21: t = plain_tile(RAMP_GREY, 0); break;
      case 22: t = plain_tile(RAMP_GREEN, 2); break;
      case 23: t = plain_tile(RAMP_EARTH, 3); break;
      // Tiles 24..47 have no role yet and get patterns that change with the number.
      default: t = plain_tile(1 + i % 15, i); break;
    }
    mark_tile(t, i);
    tiles.push_back(t);
  }
  return tiles;
}

std::vector<tCanvas> building_tiles() {
  static const char* const SIGNS[4] = {"ZANTOR", "SPEED", "FUEL", "TYRES"};
  // In the order of the "windows" names in BUILDING_TILE_NAMES, as SIGNS follows the "sign" names.
  static const int FACADE[8] = {RAMP_RED, RAMP_BLUE, RAMP_GREEN, RAMP_GOLD, RAMP_GREY, RAMP_CYAN, RAMP_MAGENTA, RAMP_STEEL};
  std::vector<tCanvas> tiles;
  for (int i = 0; i < BUILDING_TILES; ++i) {
    tCanvas t;
    if (i < 8) {
      t = make_canvas(64, 64, ramp_colour(FACADE[i], 6));
      // Starts at 4, 19, 34 and 49 in both directions: sixteen windows of 10 texels with gaps of
      // 5.
      for (int y = 4; y < 64; y += 15)
        for (int x = 4; x < 64; x += 15) canvas_fill_rect(t, x, y, 10, 10, ramp_colour(RAMP_SKY, 4));
    } else if (i < 12) {
      // Tiles 8..11 run through all four patterns, since i % 4 is 0..3 here.
      t = plain_tile(i == 11 ? RAMP_GRASS : RAMP_EARTH, i);
    } else if (i < 16) {
      t = make_canvas(64, 64, ramp_colour(RAMP_GOLD, 12));
      canvas_frame_rect(t, 0, 0, 64, 64, ramp_colour(RAMP_ALARM, 7), 3);
      canvas_print_centred(t, 32, 48, SIGNS[i - 12], WORD);
    } else {
      t = plain_tile(1 + i % 15, i);
    }
    mark_tile(t, i);
    tiles.push_back(t);
  }
  return tiles;
}

// A car texture file in the colours of ramp `band`; the alternative set is
// darker and striped the other way.
std::vector<tCanvas> car_tiles(int band, int number, bool alternative) {
  int body = ramp_colour(band, alternative ? 5 : 10), trim = ramp_colour(band, alternative ? 12 : 4);
  std::vector<tCanvas> tiles;
  for (int i = 0; i < CAR_TEXTURE_TILES; ++i) {
    // Glass, wheel and tread replace this canvas; the other tiles draw over the body colour.
    tCanvas t = make_canvas(64, 64, body);
    switch (i) {
      case CAR_TILE_SIDE:
        canvas_fill_rect(t, 0, alternative ? 40 : 16, 64, 8, trim);
        canvas_disc(t, 32, 30, 12, COLOUR_WHITE);
        canvas_print_centred(t, 32, 24, std::to_string(number), {1, true, ramp_colour(RAMP_GREY, 1), 0, true});
        break;
      case CAR_TILE_FRONT:
        canvas_fill_rect(t, 8, 36, 48, 20, ramp_colour(RAMP_GREY, 2));
        for (int x = 10; x < 56; x += 6) canvas_fill_rect(t, x, 38, 2, 16, ramp_colour(RAMP_GREY, 8));
        break;
      case CAR_TILE_BACK: canvas_fill_rect(t, 4, 8, 56, 14, trim); break;
      case CAR_TILE_TOP: canvas_fill_rect(t, alternative ? 8 : 26, 0, 12, 64, trim); break;
      case CAR_TILE_GLASS:
        t = make_canvas(64, 64, ramp_colour(RAMP_SKY, 11));
        // A slanting highlight that climbs two rows for each column, from (10, 50) to (29, 12).
        for (int k = 0; k < 20; ++k) canvas_fill_rect(t, 10 + k, 50 - 2 * k, 3, 2, ramp_colour(RAMP_SKY, 4));
        break;
      case CAR_TILE_WHEEL:
        t = make_canvas(64, 64, ramp_colour(RAMP_GREY, 1));
        canvas_disc(t, 32, 32, 20, ramp_colour(RAMP_GREY, 10));
        canvas_fill_rect(t, 30, 12, 4, 40, ramp_colour(RAMP_GREY, 4));
        canvas_fill_rect(t, 12, 30, 40, 4, ramp_colour(RAMP_GREY, 4));
        break;
      case CAR_TILE_TREAD:
        t = make_canvas(64, 64, ramp_colour(RAMP_GREY, 2));
        for (int y = 0; y < 64; y += 8) canvas_fill_rect(t, 0, y, 64, 3, ramp_colour(RAMP_GREY, 4));
        break;
      default: canvas_checker(t, 0, 0, 64, 64, 8, body, COLOUR_WHITE); break;
    }
    mark_tile(t, i);
    tiles.push_back(t);
  }
  return tiles;
}

}  // namespace

void write_texture_packs(tDataWriter& writer) {
  put_tiles(writer, "gentex.drh", generic_tiles());
  put_tiles(writer, "texture.drh", track_tiles());
  put_tiles(writer, "building.drh", building_tiles());
  // Indexed by file number like CAR_TEXTURE_FILE_NAMES, so the two tables must grow together;
  // entry 0 is unused.
  static const int CAR_RAMP[11] = {0, RAMP_RED, RAMP_BLUE, RAMP_YELLOW, RAMP_GREEN, RAMP_ORANGE,
                                   RAMP_CYAN, RAMP_MAGENTA, RAMP_STEEL, RAMP_ALARM, RAMP_GREY};
  for (int n = 1; n <= CAR_TEXTURE_NUMBERS; ++n) {
    put_tiles(writer, CAR_TEXTURE_FILE_NAMES[n], car_tiles(CAR_RAMP[n], n, false));
    // Files 9 and 10 have no alternative and do not start with "x".
    if (n <= 8) {  // the alternative car set: "y" for the first letter
      std::string alt = CAR_TEXTURE_FILE_NAMES[n];
      // "xauto.bm" becomes "yauto.bm".
      alt[0] = 'y';
      put_tiles(writer, alt, car_tiles(CAR_RAMP[n], n, true));
    }
  }
}
