// ZANTOR's own 5 x 7 pixel font, the source of every glyph the generated
// fonts hold and of the lettering drawn into pictures and tiles.
#pragma once
#include <cstdint>
#include <vector>

// One rendered glyph: palette indices, 0 transparent.
struct tGlyphImage {
  int iWidth = 0;
  int iHeight = 0;
  std::vector<uint8_t> aPixels;
};

struct tGlyphStyle {
  int iScale = 1;           // every font pixel becomes scale x scale pixels
  bool bBold = false;       // strokes one pixel wider
  int iColour = 143;        // the colour the printers replace
  int iShadowColour = 0;    // drop shadow one pixel right and down; 0 none
  bool bUpperOnly = false;  // letters drawn as capitals (the HUD fonts)
  int iScaleX = 0;          // a font pixel's width when it differs from its height (0: iScale)
};

// Renders character `code` (ASCII; 128..191 the DOS code page's accented
// letters, 192..255 Latin-1's). `extra_top` blank rows are added above the
// letter and hold its accent; a cedilla adds rows below. Codes without a
// shape of their own render as a small box, so a missing glyph is visible.
tGlyphImage render_glyph(int code, const tGlyphStyle& style, int extra_top);

// True when the font has a shape for `code` (ASCII 33..126 and the accented
// letters listed in render_glyph).
bool glyph_has_shape(int code);
