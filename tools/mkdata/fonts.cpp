#include "tools/mkdata/fonts.h"

#include "track/font_maps.h"

#include "tools/mkdata/canvas.h"
#include "tools/mkdata/palettes.h"

namespace {

const int SHADOW = ramp_colour(RAMP_GREY, 1);

// For each block the lowest code the game's map prints with it: the letters
// take their capitals, a glyph shared by two codes is drawn as the first.
std::vector<tFontGlyph> glyphs_of_map(const uint8_t* map, int count, const int32_t* offsets) {
  std::vector<tFontGlyph> glyphs(count, tFontGlyph{0, 0});
  for (int code = CHARACTER_MAP_SIZE - 1; code > 0; --code)
    if (map[code] < count) glyphs[map[code]].iCode = code;
  if (offsets)
    for (int g = 0; g < count; ++g) glyphs[g].iExtraTop = -offsets[g];
  return glyphs;
}

tBytes font_sheet(const std::vector<tFontGlyph>& glyphs, const tGlyphStyle& style) {
  std::vector<tCanvas> blocks;
  for (const tFontGlyph& g : glyphs) blocks.push_back(glyph_canvas(render_glyph(g.iCode, style, g.iExtraTop)));
  return build_block_sheet(blocks);
}

tBytes frontend_font(const tGlyphStyle& style) {
  std::vector<tFontGlyph> glyphs;
  for (int i = 0; i < FRONTEND_FONT_GLYPHS; ++i) glyphs.push_back({FRONTEND_FONT_FIRST_CODE + i, 0});
  return font_sheet(glyphs, style);
}

}  // namespace

std::vector<tFontGlyph> hud_font_glyphs(int font) {
  reset_font_maps();
  if (font == 1) {
    std::vector<tFontGlyph> glyphs = glyphs_of_map(font1_ascii, 40, nullptr);
    glyphs[37].iExtraTop = 2;  // 138 is printed 2 pixels higher than the line
    return glyphs;
  }
  if (font == 2) return glyphs_of_map(font2_ascii, FONT2_ASCII_GLYPHS, font2_ascii_offsets);
  return glyphs_of_map(font3_map[0], FONT3_GLYPHS, font3_offsets);
}

void write_fonts(tDataWriter& writer) {
  tGlyphStyle hud{1, false, COLOUR_TEXT, SHADOW, true};
  put_packed_file(writer, "DIDUDAR/minitext.bm", font_sheet(hud_font_glyphs(1), hud));
  tGlyphStyle panel{1, true, COLOUR_TEXT, SHADOW, true};
  put_packed_file(writer, "DIDUDAR/font6.bm", font_sheet(hud_font_glyphs(2), panel));
  tGlyphStyle message{2, false, COLOUR_TEXT, SHADOW, true};
  put_packed_file(writer, "DIDUDAR/font3.bm", font_sheet(hud_font_glyphs(3), message));

  put_packed_file(writer, "DIDUDAR/font1.bm", frontend_font({2, false, COLOUR_TEXT, SHADOW, false}));
  // Glyphs of font2.bm take 8 pixels or less: the result tables set their
  // two-digit fields 17 pixels apart.
  put_packed_file(writer, "DIDUDAR/font2.bm", frontend_font({2, true, COLOUR_TEXT, SHADOW, false, 1}));
  put_packed_file(writer, "DIDUDAR/font4.bm", frontend_font({3, true, COLOUR_TEXT, SHADOW, false}));
  put_packed_file(writer, "DIDUDAR/font5.bm", frontend_font({2, false, COLOUR_TEXT, SHADOW, false}));
}
