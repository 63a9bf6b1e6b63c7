/*
 * Measures printed text to register its rectangle as a hot-spot, and outlines the hovered one.
 * Both text functions walk the string through glyph_extent, add up advances, join the glyphs'
 * vertical extents, shift x for the alignment and hand the result to hotspot_rect. The measuring
 * has to match the printers' spacing, or the rectangles drift away from the visible text.
 */
#include "track/hotspot_drawing.h"

#include <algorithm>

#include "base/screen.h"
#include "platform/pointer.h"
#include "track/frontend_renderer.h"
#include "track/picture.h"

namespace {

// How one character of a text takes room: its advance and, with a glyph,
// the glyph's top (its vertical offset) and height.
struct tGlyphExtent {
  int advance;
  bool glyph;
  int top, height;
};

tGlyphExtent glyph_extent(const uint8_t* font, const uint8_t* map, const int32_t* offsets, uint8_t c) {
  tBlockHeader h;
  // A character without a block in the sheet prints as a space, as the
  // printer draws it.
  if (map[c] == NO_GLYPH || !picture_block(font, map[c], &h)) return {8, false, 0, 0};
  // The extra pixel is the gap between characters; without an offset table glyphs start at the
  // text's y.
  return {h.width + 1, true, offsets ? offsets[map[c]] : 0, h.height};
}

}  // namespace

void hotspot_text(int id, const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int x,
                  int y, int align) {
  if (!font || !text || !map || !*text) return;
  int width = 0, top = 0, bottom = 0;
  bool any_glyph = false;
  for (const char* c = text; *c; ++c) {
    const tGlyphExtent g = glyph_extent(font, map, offsets, static_cast<uint8_t>(*c));
    width += g.advance;
    if (!g.glyph) continue;
    top = any_glyph ? std::min(top, g.top) : g.top;
    bottom = any_glyph ? std::max(bottom, g.top + g.height) : g.top + g.height;
    any_glyph = true;
  }
  if (width <= 0) return;
  // Text made up of blanks still has a width, so it gets a nominal height of 8 rows.
  if (!any_glyph) {
    top = 0;
    bottom = 8;
  }
  // x is the right edge for align 2, the centre for 1 and the left edge otherwise.
  if (align == 2)
    x -= width;
  else if (align == 1)
    x -= width / 2;
  hotspot_rect(id, x, y + top, width, bottom - top);
}

void hotspot_text_fit(int id, const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets,
                      int x, int y, int align, int left, int right) {
  if (!font || !text || !map || !*text) return;
  int natural = 0;
  for (const char* c = text; *c; ++c) natural += glyph_extent(font, map, offsets, static_cast<uint8_t>(*c)).advance;
  if (natural <= 0) return;
  int span_start = x, span_end = x + natural;
  if (align == 1) {
    span_start = x - natural / 2;
    span_end = x + natural / 2;
  } else if (align == 2) {
    span_start = x - natural;
    span_end = x;
  }
  int scale = 64;
  const bool out_left = span_start < left, out_right = span_end > right;
  if (out_left || out_right) {
    // The anchored side stays put and the overflowing one is cut at its limit; with both out, the
    // full left..right width is available. Text of width 200 at x 100 with right 250 has 150
    // available, so scale is 150 * 64 / 200 = 48.
    const int available = out_left && out_right ? right - left : out_right ? right - span_start : span_end - left;
    if (available <= 0) return;
    scale = std::clamp(available * 64 / natural, 1, 64);
  }
  int width = 0, top = 0, bottom = 0;
  bool any_glyph = false;
  for (const char* c = text; *c; ++c) {
    const tGlyphExtent g = glyph_extent(font, map, offsets, static_cast<uint8_t>(*c));
    if (!g.glyph) {
      // Blanks shrink from 8 pixels: 6 at scale 48.
      width += scale / 8;
      continue;
    }
    // Advances round down per character while heights round up: at scale 48 an advance of 11
    // becomes 8 and a height of 15 becomes 12. The glyph's top offset is not scaled.
    width += g.advance * scale / 64;
    const int glyph_bottom = g.top + (g.height * scale + 63) / 64;
    top = any_glyph ? std::min(top, g.top) : g.top;
    bottom = any_glyph ? std::max(bottom, glyph_bottom) : glyph_bottom;
    any_glyph = true;
  }
  if (width <= 0) return;
  if (!any_glyph) {
    top = 0;
    bottom = (8 * scale + 63) / 64;
  }
  // Aligned with the summed width, which rounding can make smaller than the available space.
  if (align == 2)
    x -= width;
  else if (align == 1)
    x -= width / 2;
  hotspot_rect(id, x, y + top, width, bottom - top);
}

void hotspot_draw_highlight(int id, int width, int height) {
  int x, y, w, h;
  if (width <= 0) width = pointer_state.iLogicalWidth;
  if (height <= 0) height = pointer_state.iLogicalHeight;
  if (!clipped_hover(id, width, height, &x, &y, &w, &h)) return;
  // The race's frame may be smaller than the logical size.
  const int saved_width = screen_width, saved_height = screen_height;
  // Swapped after the early return above and put back below, so the frame size is unchanged for
  // the caller on both paths.
  screen_width = width;
  screen_height = height;
  draw_box_outline(x, y, w, h, HOTSPOT_HIGHLIGHT_COLOUR);
  screen_width = saved_width;
  screen_height = saved_height;
}

void hotspot_draw_highlight_fe(tFrontendRenderer* facade, int id) {
  int x, y, w, h;
  if (!clipped_hover(id, 0, 0, &x, &y, &w, &h)) return;
  frontend_render_draw_box(facade, x, y, w, h, HOTSPOT_HIGHLIGHT_COLOUR, working_palette);
}
