#include "tools/mkdata/fonts.h"

#include "tools/mkdata/canvas.h"
#include "tools/mkdata/palettes.h"

namespace {

const int SHADOW = ramp_colour(RAMP_GREY, 1);

// Codes beyond letters and digits, as (code, block) pairs of the maps.
const int FONT6_EXTRA[][2] = {
    {61, 36},  {92, 37},  {46, 38},  {44, 39},  {47, 40},  {91, 41},  {93, 42},  {42, 43},  {45, 44},  {43, 45},
    {96, 46},  {58, 47},  {39, 48},  {35, 49},  {95, 50},  {37, 83},  {128, 77}, {131, 55}, {132, 56}, {133, 54},
    {134, 57}, {136, 62}, {137, 63}, {138, 61}, {139, 67}, {140, 66}, {141, 64}, {142, 56}, {143, 58}, {144, 60},
    {145, 59}, {146, 59}, {147, 80}, {148, 81}, {149, 79}, {150, 73}, {151, 72}, {152, 52}, {153, 82}, {154, 74},
    {160, 53}, {161, 65}, {162, 78}, {163, 71}, {164, 69}, {165, 69}, {192, 51}, {194, 68}, {195, 75}, {225, 76},
    {237, 70},
};

const int FONT3_EXTRA[][2] = {
    {33, 36},  {128, 48}, {131, 43}, {132, 45}, {133, 42}, {134, 44}, {136, 51}, {137, 52}, {138, 50}, {139, 56},
    {140, 55}, {141, 53}, {142, 45}, {143, 46}, {144, 49}, {145, 47}, {146, 47}, {147, 61}, {148, 63}, {149, 60},
    {150, 67}, {151, 66}, {152, 39}, {153, 62}, {154, 68}, {160, 41}, {161, 54}, {162, 59}, {163, 65}, {164, 58},
    {165, 58}, {192, 37}, {193, 38}, {194, 57}, {195, 69}, {196, 70}, {225, 71}, {230, 40}, {237, 64},
};

int font6_offset(int g) {
  if (g == 52 || (g >= 54 && g <= 68 && g != 69) || g == 70 || (g >= 72 && g <= 76) || (g >= 79 && g <= 82))
    return -3;
  if (g == 53) return -2;
  if (g == 71) return -1;
  return 0;
}

int font3_offset(int g) {
  if (g == 36) return -1;
  if (g == 46) return -7;
  if (g == 37 || g == 39 || (g >= 41 && g <= 45) || (g >= 49 && g <= 56) || (g >= 58 && g <= 63) ||
      (g >= 65 && g <= 69))
    return -6;
  return 0;
}

// Letters and digits first, as every map of the game has them.
std::vector<tFontGlyph> letters_and_digits(int count) {
  std::vector<tFontGlyph> glyphs(count, tFontGlyph{0, 0});
  for (int i = 0; i < 26; ++i) glyphs[i].iCode = 'A' + i;
  for (int i = 0; i < 10; ++i) glyphs[26 + i].iCode = '0' + i;
  return glyphs;
}

template <size_t N>
void add_extra(std::vector<tFontGlyph>& glyphs, const int (&extra)[N][2]) {
  for (const auto& e : extra)
    if (glyphs[e[1]].iCode == 0) glyphs[e[1]].iCode = e[0];  // the first code of a shared glyph draws it
}

tBytes font_sheet(const std::vector<tFontGlyph>& glyphs, const tGlyphStyle& style) {
  std::vector<tCanvas> blocks;
  for (const tFontGlyph& g : glyphs) blocks.push_back(glyph_canvas(render_glyph(g.iCode, style, g.iExtraTop)));
  return build_block_sheet(blocks);
}

tBytes frontend_font(const tGlyphStyle& style) {
  std::vector<tFontGlyph> glyphs;
  for (int i = 0; i < FRONTEND_FONT_GLYPHS; ++i) glyphs.push_back({FRONTEND_FONT_FIRST + i, 0});
  return font_sheet(glyphs, style);
}

}  // namespace

std::vector<tFontGlyph> hud_font_glyphs(int font) {
  std::vector<tFontGlyph> glyphs;
  if (font == 1) {
    glyphs = letters_and_digits(40);
    glyphs[36].iCode = ':';
    glyphs[37] = {138, 2};  // printed 2 pixels higher than the line
    glyphs[38].iCode = '-';
    glyphs[39].iCode = '_';
  } else if (font == 2) {
    glyphs = letters_and_digits(88);
    add_extra(glyphs, FONT6_EXTRA);
    for (int g = 0; g < 88; ++g) glyphs[g].iExtraTop = -font6_offset(g);
  } else {
    glyphs = letters_and_digits(72);
    add_extra(glyphs, FONT3_EXTRA);
    for (int g = 0; g < 72; ++g) glyphs[g].iExtraTop = -font3_offset(g);
  }
  return glyphs;
}

void write_fonts(tDataWriter& writer) {
  tGlyphStyle hud{1, false, COLOUR_TEXT, SHADOW, true};
  put_packed_file(writer, "DIDUDAR/minitext.bm", font_sheet(hud_font_glyphs(1), hud));
  tGlyphStyle panel{1, true, COLOUR_TEXT, SHADOW, true};
  put_packed_file(writer, "DIDUDAR/font6.bm", font_sheet(hud_font_glyphs(2), panel));
  tGlyphStyle message{2, false, COLOUR_TEXT, SHADOW, true};
  put_packed_file(writer, "DIDUDAR/font3.bm", font_sheet(hud_font_glyphs(3), message));

  put_packed_file(writer, "DIDUDAR/font1.bm", frontend_font({2, false, COLOUR_TEXT, SHADOW, false}));
  put_packed_file(writer, "DIDUDAR/font2.bm", frontend_font({2, true, COLOUR_TEXT, SHADOW, false}));
  put_packed_file(writer, "DIDUDAR/font4.bm", frontend_font({3, true, COLOUR_TEXT, SHADOW, false}));
  put_packed_file(writer, "DIDUDAR/font5.bm", frontend_font({2, false, COLOUR_TEXT, SHADOW, false}));
}
