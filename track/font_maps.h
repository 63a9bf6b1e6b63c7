// Character maps of the game's fonts: 256 entries from character code to
// glyph (block) number, 255 for a character without glyph, and the vertical
// offset of each glyph. The four front-end maps each keep an accented variant
// after the map itself ([1]), which the title's leave handler copies over the
// map ([0]) for the languages that need it; the HUD's two maps are folded in
// place instead. Main thread only.
#pragma once
#include <cstdint>

constexpr int CHARACTER_MAP_SIZE = 256;
constexpr int FRONTEND_FONT_GLYPHS = 94;  // '!'..'~', glyph = code - 33
constexpr int FONT2_ASCII_GLYPHS = 88;
constexpr int FONT3_GLYPHS = 72;

// Front-end fonts: font1.bm (information texts), font2.bm (menu items),
// font3.bm (small font, also the race's message font) and font4.bm/font5.bm
// (the round-up screen's heading and line fonts).
extern uint8_t font1_map[2][CHARACTER_MAP_SIZE];
extern uint8_t font2_map[2][CHARACTER_MAP_SIZE];
extern uint8_t font3_map[2][CHARACTER_MAP_SIZE];
extern uint8_t font4_map[2][CHARACTER_MAP_SIZE];
extern const int32_t font1_offsets[FRONTEND_FONT_GLYPHS];
extern const int32_t font2_offsets[FRONTEND_FONT_GLYPHS];
extern const int32_t font3_offsets[FONT3_GLYPHS];
extern const int32_t font4_offsets[FRONTEND_FONT_GLYPHS];
extern const int32_t font5_offsets[FRONTEND_FONT_GLYPHS];

// The HUD's maps: minitext.bm, and font6.bm with the in-race menus' font.
extern uint8_t font1_ascii[CHARACTER_MAP_SIZE];
extern uint8_t font2_ascii[CHARACTER_MAP_SIZE];
extern const int32_t font2_ascii_offsets[FONT2_ASCII_GLYPHS];

// Points each accented Latin-1 letter of the map at its base letter's glyph.
void fold_accented_glyphs(uint8_t* map);
// Every map back to its built-in contents (tests, and a second title leave
// after a language change).
void reset_font_maps();
