/*
 * Defines the frame's geometry, buffer and palettes, and set_display_mode, which turns the hires
 * request into a frame size. Callers set hires first and then call it.
 */
#include "base/screen.h"

int32_t hires = 0;
int32_t hires_view_available = -1;
// Neither 0 nor -1, so the first set_display_mode sets a frame size whatever hires asks for.
int32_t display_mode_current = 666;
int32_t screen_mode_width = 0, screen_mode_height = 0;
int32_t screen_width = 0, screen_height = 0;
int32_t view_origin_x = 0, view_origin_y = 0;
int32_t scr_size = 64;
int32_t xbase = 159, ybase = 115;

int32_t VIEWDIST = 270;
float trackside_camera_near = 160.0f, trackside_camera_far = 270.0f;
int32_t trackside_camera_offset = 0;
int32_t view_extra = 0;

void set_display_mode() {
  if (hires && display_mode_current != -1) {
    display_mode_current = -1;
    hires = -1;
    screen_mode_width = 640;
    screen_mode_height = 400;
    scr_size = 128;
  } else if (!hires && display_mode_current != 0) {
    display_mode_current = 0;
    screen_mode_width = 320;
    screen_mode_height = 200;
    scr_size = 64;
  }
  // Outside the branches: each call resets the drawing window to the whole frame, even when the
  // mode stays.
  xbase = 159;
  ybase = 115;
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
  view_origin_x = 0;
  view_origin_y = 0;
}

uint8_t* screen_buffer = nullptr;
uint8_t master_palette[PALETTE_BYTES];
uint8_t* working_palette = nullptr;
uint8_t g_screen_ready = 0;
