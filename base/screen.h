// The 8-bit frame every layer draws into and the values that shape it: the
// display mode and the screen geometry (set_display_mode), the 3-D view's
// projection distance and trackside camera distances, the frame buffer and
// the palettes. The palette module loads and fades the palettes; the
// platform's present path shows the frame through working_palette.
#pragma once
#include <cstdint>

// Screen geometry (see set_display_mode).
extern int32_t hires;                 // requested: nonzero = 640x400
extern int32_t hires_view_available;  // nonzero: the 640x400 race view may be chosen
extern int32_t display_mode_current;  // 0 = 320x200, -1 = 640x400, else none yet
extern int32_t screen_mode_width, screen_mode_height;
extern int32_t screen_width, screen_height;  // drawing window inside the frame
extern int32_t view_origin_x, view_origin_y;
extern int32_t scr_size;  // 64 at 320x200, 128 at 640x400
extern int32_t xbase, ybase;

extern int32_t VIEWDIST;  // projection distance of the 3-D view
// The trackside cameras' two distances and offset, and the view option.
extern float trackside_camera_near, trackside_camera_far;
extern int32_t trackside_camera_offset;
extern int32_t view_extra;

void set_display_mode();

constexpr uint32_t SCREEN_BUFFER_SIZE = 256000;  // 640x400 palette indices
constexpr int PALETTE_BYTES = 768;

extern uint8_t* screen_buffer;  // a tracked buffer; row stride 640 (320 at 320 x 200)
// The master palette loaded from a palette file (red, blue, green per colour).
extern uint8_t master_palette[PALETTE_BYTES];
// The palette-conversion table of the present path (the palette shown; null
// while no palette was set): the buffer of the last successful load_palette,
// owned by the palette module. And the flag that lets frames through once a
// screen has drawn; the palette module and the screens set them.
extern uint8_t* working_palette;
extern uint8_t g_screen_ready;
