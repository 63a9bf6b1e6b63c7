// The font pictures: block sheets with one glyph per block, in the block
// order of the character maps that print them.
//
// HUD fonts follow the game's maps: minitext.bm the HUD font's map (letters,
// digits, ':', 138, '-', '_'), font6.bm the panel font's 88 glyphs and
// font3.bm the message font's 72, accented glyphs taller by exactly their
// negative vertical offset so that every glyph's bottom lines up.
// Front-end fonts (font1.bm, font2.bm, font4.bm, font5.bm) hold the
// characters '!'..'~' in code order: block = code - 33, vertical offsets 0,
// every other code has no glyph; '~' is drawn as the menus' cursor arrow.
#pragma once
#include <vector>

#include "tools/mkdata/data_writer.h"

constexpr int FRONTEND_FONT_FIRST_CODE = 33;  // '!'

// For each block of a HUD font the character drawn in it (0 = none: a box)
// and the rows above the letter (minus the glyph's vertical offset).
struct tFontGlyph {
  int iCode;
  int iExtraTop;
};
std::vector<tFontGlyph> hud_font_glyphs(int font);  // 1 minitext, 2 font6, 3 font3

void write_fonts(tDataWriter& writer);
