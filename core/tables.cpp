#include "core/tables.h"

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "core/core_hooks.h"
#include "platform/platform.h"
#include "track/frontend_renderer.h"
#include "track/lap_records.h"

void init_tables() {
  reset_lap_record_slots();

  player1_car = 0;
  player2_car = 1;
  race_laps = 0;
  scr_size = hires ? 128 : 64;
  core_hooks->reset_frontend_selections();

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
