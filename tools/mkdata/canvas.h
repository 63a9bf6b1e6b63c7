// Drawing into 8-bit pictures: the pictures, sheets and tiles of the data
// folder are painted here from rectangles, ramps, discs and lettering.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkdata/data_writer.h"
#include "tools/mkdata/pixel_font.h"

struct tCanvas {
  int iWidth = 0;
  int iHeight = 0;
  std::vector<uint8_t> aPixels;  // palette indices, rows top to bottom
};

tCanvas make_canvas(int width, int height, int colour);
void canvas_set(tCanvas& c, int x, int y, int colour);  // clipped
void canvas_fill_rect(tCanvas& c, int x, int y, int width, int height, int colour);
void canvas_frame_rect(tCanvas& c, int x, int y, int width, int height, int colour, int thickness);
// Shades 0..15 of ramp `band` from top to bottom (or left to right).
void canvas_ramp_rect(tCanvas& c, int x, int y, int width, int height, int band, bool horizontal);
void canvas_disc(tCanvas& c, int cx, int cy, int radius, int colour);
void canvas_checker(tCanvas& c, int x, int y, int width, int height, int cell, int colour_a, int colour_b);
// Copies `src` at (x, y), colour 0 transparent.
void canvas_blit(tCanvas& c, int x, int y, const tCanvas& src);

// Lettering in the pixel font (spaces are 3 font pixels wide).
int text_width(const std::string& text, const tGlyphStyle& style);
int canvas_print(tCanvas& c, int x, int y, const std::string& text, const tGlyphStyle& style);
void canvas_print_centred(tCanvas& c, int cx, int y, const std::string& text, const tGlyphStyle& style);
tCanvas glyph_canvas(const tGlyphImage& g);

// A block sheet: the 12-byte block records {width, height, pixel offset},
// a zero record that ends the table, then every block's pixels.
tBytes build_block_sheet(const std::vector<tCanvas>& blocks);
// A full-screen picture: 640 x 400 indices. Its first pixels must be 0, so
// that the first 12 bytes never read as a valid block record.
tBytes screen_picture_bytes(const tCanvas& picture);
