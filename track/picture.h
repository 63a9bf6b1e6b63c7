// Pictures (.bm): packed files holding either one full-screen image (640 x 400
// or 320 x 200 palette indices) or a sheet of sprite blocks: a table of
// 12-byte headers {width, height, offset of the pixels} from offset 0, then
// the pixels. Fonts are block sheets with a character map (character code to
// block, 255 = an 8-pixel space) and a vertical offset per block kept by the
// screens. This module loads pictures and draws them, glyphs, strings and box
// outlines into the 8-bit frame. Every blitter clips to the frame and draws
// only blocks that lie wholly inside their sheet. Main thread only.
#pragma once
#include <cstdint>

constexpr int GLYPH_RECOLOUR = 143;  // glyph pixels of this colour take the text colour
constexpr int NO_GLYPH = 255;        // character map entry: an 8-pixel space
constexpr int HUD_PICTURE_COUNT = 5;

struct tBlockHeader {
  int32_t width, height, offset;
};

// The header of block `block` when the block lies wholly inside its sheet
// (a tracked buffer): width 1..640, height 1..400, pixels within the picture.
bool picture_block(const uint8_t* picture, int block, tBlockHeader* header);

// Unpacks a picture into a new tracked buffer (released with release_buffer);
// a missing file ends the program.
uint8_t* load_picture(const char* name);
// Copies a full-screen picture into the frame (256000 bytes at 640 x 400,
// 64000 at 320 x 200; never more than the picture holds).
void copy_screen_picture(uint8_t* frame, const uint8_t* picture);

// The race's HUD pictures: minitext, font, panel, small font, car badges.
extern uint8_t* hud_pictures[HUD_PICTURE_COUNT];
void load_hud_pictures();
// Releases the HUD pictures (race teardown).
void free_hud_pictures();

// The front end's clipped printer: the text is squeezed (never cut) into
// left..right; alignment 0 left, 1 centred, 2 right.
void print_text_clipped(const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int x,
                        int y, uint8_t colour, int align, int left, int right);
// One glyph at (*x, y) of the 640-wide frame; *x advances by its width + 1
// (8 for a space). Returns the new x.
int blit_glyph(const uint8_t* font, uint8_t character, int* x, int y, const uint8_t* map, uint8_t colour);
// As blit_glyph, scaled horizontally by scale / 64.
int blit_glyph_scaled(const uint8_t* font, uint8_t character, int* x, int y, const uint8_t* map, uint8_t colour,
                      int scale);
// The front end's proportional printer into the 640-wide frame; returns the x
// just after the last glyph.
int fe_print_text(const uint8_t* font, const char* text, const uint8_t* map, const int32_t* offsets, int x, int y,
                  uint8_t colour, int align);

// Masked copy of sprite block `block` to (x, y) of the 640-wide frame: a
// pixel equal to a key of 0..255 is left out, a negative key copies every
// pixel. Returns the block's height (0 when nothing was drawn).
int blit_block_masked(uint8_t* frame, const uint8_t* picture, int block, int x, int y, int key);
// The scaled masked block copy of the print-block operation is the HUD's
// (game_render_sw_print_block_impl, track/hud_fonts.h).

// Rectangle outline clipped to screen_width x screen_height.
void draw_box_outline(int x, int y, int width, int height, uint8_t colour);
// Outline in the low-resolution layout's bottom-up rows (row 199 - y first).
void draw_box_outline_unclipped(int x, int y, int width, int height, uint8_t colour);
