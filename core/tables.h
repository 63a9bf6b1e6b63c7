// Start-up tables and the display mode: the 14-bit angle tables, the screen
// geometry globals, and init_tables, which also takes the 8-bit screen buffer.
#pragma once
#include <cstdint>

constexpr int ANGLE_UNITS = 16384;  // one full turn
constexpr int ANGLE_MASK = 0x3FFF;

extern float sin_table[ANGLE_UNITS];
extern float cos_table[ANGLE_UNITS];
extern float tan_table[ANGLE_UNITS];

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
// Lap-record defaults, player and camera values, the angle tables, the screen
// buffer, then the stored lap records.
void init_tables();
// The angle tables alone (init_tables calls it; tools and tests may too).
void build_angle_tables();
