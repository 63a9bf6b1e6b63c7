/*
 * Paints 8-bit pictures in memory and turns finished ones into the bytes of block sheets and full
 * screens. Shapes, copies and lettering all reach the pixels through canvas_set, so they may hang
 * over an edge of the canvas. Text is drawn glyph by glyph: each one is rendered, wrapped as a
 * small canvas and blitted.
 */
#include "tools/mkdata/canvas.h"

#include <cstdlib>

tCanvas make_canvas(int width, int height, int colour) {
  tCanvas c;
  c.iWidth = width;
  c.iHeight = height;
  c.aPixels.assign(static_cast<size_t>(width) * height, static_cast<uint8_t>(colour));
  return c;
}

void canvas_set(tCanvas& c, int x, int y, int colour) {
  // The x test matters as much as the y test: x equal to iWidth would land on the first pixel of
  // the next row.
  if (x >= 0 && y >= 0 && x < c.iWidth && y < c.iHeight)
    c.aPixels[static_cast<size_t>(y) * c.iWidth + x] = static_cast<uint8_t>(colour);
}

void canvas_fill_rect(tCanvas& c, int x, int y, int width, int height, int colour) {
  for (int j = y; j < y + height; ++j)
    for (int i = x; i < x + width; ++i) canvas_set(c, i, j, colour);
}

void canvas_frame_rect(tCanvas& c, int x, int y, int width, int height, int colour, int thickness) {
  canvas_fill_rect(c, x, y, width, thickness, colour);
  // The bottom and right strips start `thickness` inside the far edges, so the frame never grows
  // beyond the rectangle.
  canvas_fill_rect(c, x, y + height - thickness, width, thickness, colour);
  canvas_fill_rect(c, x, y, thickness, height, colour);
  canvas_fill_rect(c, x + width - thickness, y, thickness, height, colour);
}

void canvas_ramp_rect(tCanvas& c, int x, int y, int width, int height, int band, bool horizontal) {
  int span = horizontal ? width : height;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      int t = horizontal ? i : j;
      // Scales the position to 16 steps: with a span of 32, t = 31 gives 31 * 16 / 32 = 15. Spans
      // under 16 skip shades, and a span of 1 stays at shade 0.
      int shade = span > 1 ? t * 16 / span : 0;
      canvas_set(c, x + i, y + j, band * 16 + shade);
    }
}

void canvas_disc(tCanvas& c, int cx, int cy, int radius, int colour) {
  for (int j = -radius; j <= radius; ++j)
    for (int i = -radius; i <= radius; ++i)
      if (i * i + j * j <= radius * radius) canvas_set(c, cx + i, cy + j, colour);
}

void canvas_checker(tCanvas& c, int x, int y, int width, int height, int cell, int colour_a, int colour_b) {
  // Cells are counted from the rectangle's own corner, which therefore gets colour_a. `cell` must
  // not be 0.
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) canvas_set(c, x + i, y + j, ((i / cell + j / cell) & 1) ? colour_b : colour_a);
}

void canvas_blit(tCanvas& c, int x, int y, const tCanvas& src) {
  for (int j = 0; j < src.iHeight; ++j)
    for (int i = 0; i < src.iWidth; ++i) {
      uint8_t p = src.aPixels[static_cast<size_t>(j) * src.iWidth + i];
      if (p) canvas_set(c, x + i, y + j, p);
    }
}

tCanvas glyph_canvas(const tGlyphImage& g) {
  tCanvas c;
  c.iWidth = g.iWidth;
  c.iHeight = g.iHeight;
  c.aPixels = g.aPixels;
  return c;
}

int text_width(const std::string& text, const tGlyphStyle& style) {
  int w = 0;
  for (unsigned char ch : text) {
    if (ch == ' ')
      w += 3 * style.iScale;
    else
      w += render_glyph(ch, style, 0).iWidth + style.iScale;
  }
  // Drops the gap after the last glyph: two glyphs 10 wide at scale 2 give 12 + 12 - 2 = 22.
  return w > 0 ? w - style.iScale : 0;
}

int canvas_print(tCanvas& c, int x, int y, const std::string& text, const tGlyphStyle& style) {
  for (unsigned char ch : text) {
    if (ch == ' ') {
      x += 3 * style.iScale;
      continue;
    }
    tGlyphImage g = render_glyph(ch, style, 0);
    canvas_blit(c, x, y, glyph_canvas(g));
    x += g.iWidth + style.iScale;
  }
  // Still includes the gap after a final glyph, so a following print can start here.
  return x;
}

void canvas_print_centred(tCanvas& c, int cx, int y, const std::string& text, const tGlyphStyle& style) {
  canvas_print(c, cx - text_width(text, style) / 2, y, text, style);
}

tBytes build_block_sheet(const std::vector<tCanvas>& blocks) {
  tBytes out;
  // One record more than there are blocks: two blocks make a 36-byte table, and the first pixels
  // start at offset 36.
  size_t table = 12 * (blocks.size() + 1);
  size_t offset = table;
  for (const tCanvas& b : blocks) {
    append_u32(out, static_cast<uint32_t>(b.iWidth));
    append_u32(out, static_cast<uint32_t>(b.iHeight));
    append_u32(out, static_cast<uint32_t>(offset));
    offset += b.aPixels.size();
  }
  out.resize(table, 0);  // the zero record
  // Same order as the records, or their offsets would point at the wrong pixels.
  for (const tCanvas& b : blocks) out.insert(out.end(), b.aPixels.begin(), b.aPixels.end());
  return out;
}

tBytes screen_picture_bytes(const tCanvas& picture) {
  if (picture.iWidth != 640 || picture.iHeight != 400) std::abort();
  tBytes out(picture.aPixels.begin(), picture.aPixels.end());
  // These four bytes sit where a block record has its width.
  for (int i = 0; i < 4; ++i) out[i] = 0;
  return out;
}
