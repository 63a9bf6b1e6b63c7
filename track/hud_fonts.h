// The race's bitmap text and blocks: the three glyph blitters of the HUD
// fonts (plain, mirrored, coloured), the string printers built on them and
// the scaled masked block copy that the game renderer's software side prints
// sprite blocks with. Everything draws into the drawable area that
// `hud_target` (its top-left pixel), `screen_width` (width and row pitch) and
// `screen_height` describe, scaled by scr_size / 64 (64 = 1x, 128 = 2x), and
// clips to it: texts come from language files, typed names and peers, block
// sizes from picture files. The result screens may print with these too.
// Main thread only.
#pragma once
#include <cstdint>

// The frame the HUD draws into (the view's top-left pixel); null draws nothing.
extern uint8_t* hud_target;

// Glyph blitters: the pen is in pixels and moves on by the glyph's width
// scaled by scr_size / 64 (a character without a glyph is a space of 4).
// selector nonzero: the HUD font's map font1_ascii without vertical offsets;
// 0: font2_ascii with font2_ascii_offsets.
void hud_glyph(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int selector);
// Flipped left to right, drawn leftwards from the pen, which moves left.
void hud_glyph_mirrored(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int selector);
// font2_ascii with its offsets; glyph colour 143 is written as `colour`.
void hud_glyph_coloured(const uint8_t* picture, uint8_t character, int* pen_x, int* pen_y, int colour);

// Sum of the glyph widths of `text` under `map` in picture pixels (4 for a
// character without a glyph): what the right-aligned printers subtract.
int hud_text_width(const uint8_t* picture, const char* text, const uint8_t* map);

// Printers: x and y in 320x200 units, turned into pixels as (v * scr_size)
// >> 6. Line feeds are skipped, 0 ends the text. The font1_ascii printers
// draw byte 138 two pixels higher than the line.
void hud_print(const uint8_t* picture, const char* text, int x, int y);
void hud_print_right(const uint8_t* picture, const char* text, int x, int y);
void hud_print_centred(const uint8_t* picture, const char* text, int x, int y);
// Right to left with each glyph flipped, starting at x and growing leftwards
// (name labels in a mirrored view).
void hud_print_mirrored(const uint8_t* picture, const char* text, int x, int y);
void hud_print_font2(const uint8_t* picture, const char* text, int x, int y);
void hud_print_right_font2(const uint8_t* picture, const char* text, int x, int y);
void hud_print_coloured(const uint8_t* picture, const char* text, int x, int y, int colour);
void hud_print_coloured_right(const uint8_t* picture, const char* text, int x, int y, int colour);
void hud_print_coloured_centred(const uint8_t* picture, const char* text, int x, int y, int colour);
// hud_print (mirrored: hud_print_mirrored) at scr_size 64 of a text that
// lies over the rasteriser's fills made before it and under those after it
// (a car's name label in the scene). While the band threads fill, the text
// goes to them as an overlay, so the scene walk does not wait for every
// fill made so far; else it is drawn once the fills are in the frame.
void hud_print_between_fills(const uint8_t* picture, const char* text, int x, int y, bool mirrored);

// The same text drawing with the pen already in pixels (the dashboard's
// texts): selector as for hud_glyph; font1_ascii raises byte 138.
void hud_text_at(const uint8_t* picture, const char* text, int pen_x, int pen_y, int selector);

// Masked copy of sprite block `block` of a block sheet to `destination`, a
// pixel of the drawable area (or of the 8-bit frame when it lies outside
// it), scaled by scr_size / 64, colour 0 transparent, clipped to the area.
// The body of the software game renderer's print-block operation.
void game_render_sw_print_block_impl(uint8_t* destination, const uint8_t* picture, int block);
