/*
 * Prints text and picture blocks from font sheets into 8-bit pixels at the 1/64 scale scr_size.
 * The public printers turn a position and alignment into a pen position in pixels, draw_run walks
 * the string, and draw_glyph looks up the character, blits it and moves the pen. Output goes to
 * the area that hud_area derives from hud_target, so that pointer and scr_size have to be set
 * before printing. Text between polygon fills takes another path: it is printed into a scratch
 * area and passed to the rasteriser as an overlay.
 */
#include "track/hud_fonts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/screen.h"
#include "track/font_maps.h"
#include "track/hud_area.h"
#include "track/picture.h"
#include "track/rasteriser.h"

// Top-left pixel of the printing area. While it is null nothing is written, though pens still
// advance.
uint8_t* hud_target = nullptr;

namespace {

constexpr int RAISED_CHARACTER = 138;  // drawn 2 pixels above the line by the font1_ascii printers
constexpr int SPACE_WIDTH = 4;

const uint8_t* map_of(int selector) { return selector ? font1_ascii : font2_ascii; }

// Vertical offsets exist for the font2_ascii glyphs alone; other glyphs sit on the pen's row.
int offset_of(int selector, int glyph) {
  return selector == 0 && glyph >= 0 && glyph < FONT2_ASCII_GLYPHS ? font2_ascii_offsets[glyph] : 0;
}

// The glyph of a character when the map gives one that the sheet holds.
bool glyph_of(const uint8_t* picture, const uint8_t* map, uint8_t character, int* glyph, tBlockHeader* header) {
  const int g = map[character];
  if (g == NO_GLYPH || !picture_block(picture, g, header)) return false;
  *glyph = g;
  return true;
}

enum class tGlyphKind { PLAIN, MIRRORED, COLOURED };

void draw_glyph(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int selector, tGlyphKind kind,
                int colour) {
  if (!pen_x || !pen_y) return;
  const int s = scr_size;
  // Coloured text uses the font2_ascii map and its offsets whatever selector is passed.
  const uint8_t* map = kind == tGlyphKind::COLOURED ? font2_ascii : map_of(selector);
  const int used_selector = kind == tGlyphKind::COLOURED ? 0 : selector;
  int g;
  tBlockHeader h;
  if (!picture || !glyph_of(picture, map, character, &g, &h)) {
    // A character without a glyph, or a missing sheet, moves the pen by a space and draws nothing.
    const int advance = (SPACE_WIDTH * s) >> 6;
    *pen_x += kind == tGlyphKind::MIRRORED ? -advance : advance;
    return;
  }
  const tHudArea area = hud_area(hud_target);
  const int top = *pen_y + offset_of(used_selector, g);
  const uint8_t* pixels = picture + h.offset;
  const bool mirrored = kind == tGlyphKind::MIRRORED;
  if (kind == tGlyphKind::COLOURED)
    hud_blit(area, pixels, h.width, h.height, *pen_x, top, s, false,
             [colour](uint8_t p) { return p == GLYPH_RECOLOUR ? colour : p; });
  else
    hud_blit(area, pixels, h.width, h.height, *pen_x, top, s, mirrored, [](uint8_t p) { return int{p}; });
  // Advances are cut to whole pixels per glyph, so a run can end short of its scaled total: two
  // glyphs 7 wide at scale 96 advance 10 + 10, not 21.
  const int advance = (h.width * s) >> 6;
  *pen_x += mirrored ? -advance : advance;
}

// The string drawing of every printer, the pen in pixels.
void draw_run(const uint8_t* picture, const char* text, int pen_x, int pen_y, int selector, tGlyphKind kind,
              int colour) {
  if (!text) return;
  const bool raise = kind != tGlyphKind::COLOURED && selector;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    // Line breaks are skipped without moving the pen; a run stays on one line.
    if (*c == '\n') continue;
    // A fresh copy of the row per character keeps the raise from carrying over to the next one.
    // The 2 pixels are not scaled.
    int y = pen_y - (raise && *c == RAISED_CHARACTER ? 2 : 0);
    draw_glyph(picture, *c, &pen_x, &y, selector, kind, colour);
  }
}

// Converts a layout coordinate to pixels: 100 at scr_size 128 gives 200.
int to_pixels(int v) { return (v * scr_size) >> 6; }

// The pixel rows first..end-1 that a font1_ascii printer writes of `text`
// with the pen at pixel row `pen_y` at scale 64; first == end for none.
void print_rows(const uint8_t* picture, const char* text, int pen_y, int* first, int* end) {
  int lo = 0, hi = 0;
  bool any = false;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    int g;
    tBlockHeader h;
    if (*c == '\n' || !picture || !glyph_of(picture, font1_ascii, *c, &g, &h)) continue;
    const int top = pen_y - (*c == RAISED_CHARACTER ? 2 : 0);
    lo = any ? std::min(lo, top) : top;
    hi = any ? std::max(hi, top + h.height) : top + h.height;
    any = true;
  }
  *first = lo;
  *end = hi;
}

// A zeroed area of the frame's size that texts between fills are printed
// into; grown once, kept zeroed.
std::vector<uint8_t> between_fills_area;

// The band-thread half of hud_print_between_fills; false when it cannot
// take the text.
bool print_as_overlay(const uint8_t* picture, const char* text, int x, int y, bool mirrored) {
  if (!rasteriser_bands_take_fills() || !text) return false;
  const tHudArea area = hud_area(hud_target);
  // The scratch area is addressed with the same pitch as the frame, and the rows are merged as one
  // unbroken run.
  if (!area.base || area.pitch != area.width) return false;
  int first, end;
  print_rows(picture, text, y, &first, &end);
  first = std::max(first, 0);
  end = std::min(end, area.height);
  // Text wholly above or below the area, or without a glyph, is left to the caller's direct path.
  if (first >= end) return false;
  // The printers clip to screen_width x screen_height from the origin,
  // which the frame's area may cut shorter: the scratch has the former's
  // rows, of which the area's are taken.
  const size_t bytes = static_cast<size_t>(screen_width) * static_cast<size_t>(screen_height);
  if (between_fills_area.size() < bytes) between_fills_area.assign(bytes, 0);
  uint8_t* const frame_target = hud_target;
  // draw_run finds its destination through hud_target, so it is pointed at the scratch area for
  // this call and restored straight after.
  hud_target = between_fills_area.data();
  draw_run(picture, text, x, y, 1, mirrored ? tGlyphKind::MIRRORED : tGlyphKind::PLAIN, 0);
  hud_target = frame_target;
  uint8_t* rows = between_fills_area.data() + static_cast<size_t>(first) * area.pitch;
  const size_t count = static_cast<size_t>(end - first) * area.pitch;
  if (!rasteriser_overlay(area.base, area.pitch, area.width, area.height, 0, first, area.width, end - first, rows)) {
    // When the overlay is refused, the bands must finish before the frame is touched here. Zero
    // marks an untouched scratch pixel, which works because hud_blit never writes source value 0.
    rasteriser_bands_wait();
    uint8_t* out = area.base + static_cast<size_t>(first) * area.pitch;
    for (size_t i = 0; i < count; ++i) out[i] = rows[i] ? rows[i] : out[i];
  }
  // Outside these rows the printer wrote nothing.
  std::memset(rows, 0, count);
  return true;
}

// Sum of half widths per glyph (spaces count whole): the centred font1 printer.
int half_width_sum(const uint8_t* picture, const char* text) {
  int sum = 0;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    int g;
    tBlockHeader h;
    sum += picture && glyph_of(picture, font1_ascii, *c, &g, &h) ? h.width / 2 : SPACE_WIDTH;
  }
  return sum;
}

}  // namespace

tHudArea hud_area(uint8_t* origin) {
  tHudArea a{origin, screen_width, screen_width, screen_height};
  if (!origin || a.pitch <= 0 || a.height <= 0) return {nullptr, 0, 0, 0};
  // An area inside the 8-bit frame never reaches past the frame's end.
  if (screen_buffer && origin >= screen_buffer) {
    const int64_t size = tracked_block_size(screen_buffer);
    const int64_t at = origin - screen_buffer;
    if (size > 0 && at < size) {
      const int64_t left = size - at;
      // Counts the rows whose full width still fits before the end. With a 640 x 400 frame and an
      // origin at column 10 of row 390, 6390 bytes are left: (6390 - 640) / 640 + 1 = 9 rows, as a
      // tenth would run 10 bytes over.
      const int64_t rows = left < a.width ? 0 : (left - a.width) / a.pitch + 1;
      if (rows < a.height) a.height = static_cast<int>(rows);
    }
  }
  if (a.height <= 0) return {nullptr, 0, 0, 0};
  return a;
}

void hud_glyph(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int selector) {
  draw_glyph(picture, character, pen_x, pen_y, selector, tGlyphKind::PLAIN, 0);
}

void hud_glyph_mirrored(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int selector) {
  draw_glyph(picture, character, pen_x, pen_y, selector, tGlyphKind::MIRRORED, 0);
}

void hud_glyph_coloured(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int colour) {
  draw_glyph(picture, character, pen_x, pen_y, 0, tGlyphKind::COLOURED, colour);
}

// The width is in unscaled sheet pixels, so callers subtract it before to_pixels.
int hud_text_width(const uint8_t* picture, const char* text, const uint8_t* map) {
  if (!text || !map) return 0;
  int sum = 0;
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    int g;
    tBlockHeader h;
    sum += picture && glyph_of(picture, map, *c, &g, &h) ? h.width : SPACE_WIDTH;
  }
  return sum;
}

void hud_print(const uint8_t* picture, const char* text, int x, int y) {
  draw_run(picture, text, to_pixels(x), to_pixels(y), 1, tGlyphKind::PLAIN, 0);
}

// The width comes off before scaling: x 100 with a text 30 wide at scr_size 128 starts the pen at
// pixel 140.
void hud_print_right(const uint8_t* picture, const char* text, int x, int y) {
  draw_run(picture, text, to_pixels(x - hud_text_width(picture, text, font1_ascii)), to_pixels(y), 1,
           tGlyphKind::PLAIN, 0);
}

void hud_print_centred(const uint8_t* picture, const char* text, int x, int y) {
  if (!text) return;
  draw_run(picture, text, to_pixels(x - half_width_sum(picture, text)), to_pixels(y), 1, tGlyphKind::PLAIN, 0);
}

// x is the column where the first character starts; the text runs leftwards from it.
void hud_print_mirrored(const uint8_t* picture, const char* text, int x, int y) {
  draw_run(picture, text, to_pixels(x), to_pixels(y), 1, tGlyphKind::MIRRORED, 0);
}

void hud_print_font2(const uint8_t* picture, const char* text, int x, int y) {
  draw_run(picture, text, to_pixels(x), to_pixels(y), 0, tGlyphKind::PLAIN, 0);
}

void hud_print_right_font2(const uint8_t* picture, const char* text, int x, int y) {
  draw_run(picture, text, to_pixels(x - hud_text_width(picture, text, font2_ascii)), to_pixels(y), 0,
           tGlyphKind::PLAIN, 0);
}

void hud_print_coloured(const uint8_t* picture, const char* text, int x, int y, int colour) {
  draw_run(picture, text, to_pixels(x), to_pixels(y), 0, tGlyphKind::COLOURED, colour);
}

void hud_print_coloured_right(const uint8_t* picture, const char* text, int x, int y, int colour) {
  draw_run(picture, text, to_pixels(x - hud_text_width(picture, text, font2_ascii)), to_pixels(y), 0,
           tGlyphKind::COLOURED, colour);
}

// Unlike hud_print_centred, this halves the total width once.
void hud_print_coloured_centred(const uint8_t* picture, const char* text, int x, int y, int colour) {
  draw_run(picture, text, to_pixels(x - hud_text_width(picture, text, font2_ascii) / 2), to_pixels(y), 0,
           tGlyphKind::COLOURED, colour);
}

void hud_print_between_fills(const uint8_t* picture, const char* text, int x, int y, bool mirrored) {
  const int saved = scr_size;
  // Forced to 64 so that x and y are plain pixels and print_rows can use unscaled glyph heights;
  // the caller's scale is restored on both paths.
  scr_size = 64;
  if (!print_as_overlay(picture, text, x, y, mirrored)) {
    // The direct path writes into the frame at once, so the fills already handed to the bands have
    // to be finished first.
    rasteriser_bands_wait();
    draw_run(picture, text, x, y, 1, mirrored ? tGlyphKind::MIRRORED : tGlyphKind::PLAIN, 0);
  }
  scr_size = saved;
}

// The pen is already in pixels and is not scaled, but the glyphs still are.
void hud_text_at(const uint8_t* picture, const char* text, int pen_x, int pen_y, int selector) {
  draw_run(picture, text, pen_x, pen_y, selector, tGlyphKind::PLAIN, 0);
}

void game_render_sw_print_block_impl(uint8_t* destination, const uint8_t* picture, int block) {
  tBlockHeader h;
  if (!destination || !picture_block(picture, block, &h)) return;
  // The destination is a pixel of the drawable area, or failing that of the
  // whole frame; the block is clipped to whichever holds it.
  tHudArea area = hud_area(hud_target);
  // Comparing offsets with pitch * height tells whether the pixel lies in the area; -1 stands for
  // no area at all.
  ptrdiff_t at = area.base ? destination - area.base : -1;
  if (at < 0 || at >= static_cast<ptrdiff_t>(area.pitch) * area.height) {
    area = hud_area(screen_buffer);
    at = area.base ? destination - area.base : -1;
    if (at < 0 || at >= static_cast<ptrdiff_t>(area.pitch) * area.height) return;
  }
  // Splits the offset into column and row: 12810 at pitch 640 is column 10 of row 20.
  const int x = static_cast<int>(at % area.pitch), y = static_cast<int>(at / area.pitch);
  hud_blit(area, picture + h.offset, h.width, h.height, x, y, scr_size, false, [](uint8_t p) { return int{p}; });
}
