#include "core/tables.h"

#include <cmath>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "frontend/frontend_globals.h"
#include "frontend/lap_records.h"
#include "platform/platform.h"
#include "track/palette.h"

float sin_table[ANGLE_UNITS];
float cos_table[ANGLE_UNITS];
float tan_table[ANGLE_UNITS];

int32_t hires = 0;
int32_t hires_view_available = -1;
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
  xbase = 159;
  ybase = 115;
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
  view_origin_x = 0;
  view_origin_y = 0;
}

void build_angle_tables() {
  // The DOS game's constant, not the exact 2 pi: the table values (and every
  // simulation result that depends on them) follow from it.
  const double turn = 6.28318530718;
  for (int i = 0; i < ANGLE_UNITS; ++i) {
    double a = i * turn / ANGLE_UNITS;
    sin_table[i] = static_cast<float>(std::sin(a));
    cos_table[i] = static_cast<float>(std::cos(a));
    tan_table[i] = static_cast<float>(std::tan(a));
  }
}

void init_tables() {
  reset_lap_record_slots();

  player1_car = 0;
  player2_car = 1;
  race_laps = 0;
  scr_size = hires ? 128 : 64;
  reset_frontend_selections();

  VIEWDIST = 270;
  trackside_camera_near = 160.0f;
  trackside_camera_far = 270.0f;
  trackside_camera_offset = 0;
  view_extra = 0;

  build_angle_tables();

  // Taken from the tracked table like any other buffer. A failure here is
  // not survivable (every screen draws into it), so the caller ends start-up.
  screen_buffer = static_cast<uint8_t*>(getbuffer(SCREEN_BUFFER_SIZE));
  if (!screen_buffer) show_error_and_exit("Out of memory allocating the %u-byte screen buffer", SCREEN_BUFFER_SIZE);

  load_lap_records();
}
