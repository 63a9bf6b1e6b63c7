/*
 * Runs the shared life of a result screen as small steps that are called once per frame and never
 * block. The caller owns the phase variable: result_screen_step moves it from fading in to
 * waiting, result_wait_and_leave starts the fade to black, and result_fade_out marks it done.
 * Between frames the code remembers only result_keys_held, which stops a key pressed before the
 * screen was ready from closing it. The remaining functions set up the display, fill picture slots
 * and print table fields.
 */
#include "frontend/result_step.h"

#include <SDL3/SDL_log.h>

#include <cstdio>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "platform/pointer.h"
#include "platform/present.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"

int32_t result_keys_held = 0;

namespace {

constexpr int FRAME_WIDTH = 640, FRAME_HEIGHT = 400;
constexpr int32_t MOST_HUNDREDTHS = 599999;  // 99:59:99

// The hot-spot frame falls back to 640x400 while no positive screen size is set.
void begin_pointer_frame() {
  hotspots_begin(screen_width > 0 ? screen_width : FRAME_WIDTH, screen_height > 0 ? screen_height : FRAME_HEIGHT);
}

}  // namespace

bool any_key_held() {
  for (uint8_t k : key_state)
    if (k) return true;
  return false;
}

int result_screen_step(int32_t* phase) {
  if (!phase || *phase != RESULT_PHASE_FADING_IN) return 0;
  if (fade_palette_running()) {
    fade_palette_step();
    present_frame();
  }
  // Tested again after the step, so the frame that ends the fade goes straight on to make the
  // screen ready.
  if (fade_palette_running()) return 0;
  // The time-out in result_wait_and_leave counts from here, so the length of the fade does not
  // shorten it.
  frame_ticks.store(0);
  if (g_snapshot_mode) {
    result_keys_held = 0;
    if (!snapshot_steps->snapshot_done()) present_frame();
    *phase = RESULT_PHASE_WAITING;
    return -1;
  }
  flush_keys();
  // Emptying the queue does not cover a key that is still down, so that is kept as a flag for
  // result_held_keys_pending.
  result_keys_held = any_key_held() ? -1 : 0;
  begin_pointer_frame();
  pointer_clicked();  // a click made during the fade-in does not count
  *phase = RESULT_PHASE_WAITING;
  return -1;
}

int result_screen_step(int32_t* phase, const char* screen) {
  if (!result_screen_step(phase)) return 0;
  SDL_Log("results: %s ready", screen);
  return -1;
}

bool result_held_keys_pending() {
  if (!result_keys_held) return false;
  // The frame that sees all keys up still returns true; input counts from the next call on.
  if (!any_key_held()) result_keys_held = 0;
  flush_keys();
  return true;
}

bool result_key_waiting() {
  if (!g_snapshot_mode) {
    begin_pointer_frame();
    if (pointer_clicked()) click_as_enter();
  }
  return key_available() != 0;
}

int result_wait_input() {
  if (result_held_keys_pending()) return 0;
  return result_key_waiting() ? -1 : 0;
}

int result_fade_out(int32_t* phase) {
  if (fade_palette_running()) {
    fade_palette_step();
    present_frame();
    if (fade_palette_running()) return 0;
  }
  *phase = RESULT_PHASE_DONE;
  return -1;
}

void result_start_leave(int32_t* phase, int32_t keep_music) {
  fade_keep_music = keep_music;
  fade_palette(0);  // a fade to black also empties the key queue
  *phase = RESULT_PHASE_FADING_OUT;
}

int result_wait_and_leave(int32_t* phase, int32_t time_out) {
  if (*phase == RESULT_PHASE_FADING_OUT) return result_fade_out(phase);
  bool leave = false;
  if (!result_held_keys_pending()) leave = result_key_waiting();
  // This test stands outside the held-key wait, so a key that stays down cannot keep the screen
  // open past its time-out.
  if (!leave && time_out > 0 && frame_ticks.load() >= time_out) leave = true;
  if (leave) result_start_leave(phase, -1);
  return 0;
}

void result_screen_setup(int32_t* saved_scr_size, const char* palette) {
  tick_io_on = 0;
  if (saved_scr_size) *saved_scr_size = scr_size;
  hires = -1;
  set_display_mode();
  load_palette(palette);
  view_origin_x = view_origin_y = 0;
  // Read after set_display_mode, so that the view takes the size of the mode just set.
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
}

void result_load_picture(int slot, const char* name) {
  if (slot < 0 || slot >= FRONT_PICTURE_SLOTS) return;
  release_buffer(&front_pictures[slot]);
  front_pictures[slot] = load_picture(name);
}

void result_release_picture(int slot) {
  if (slot < 0 || slot >= FRONT_PICTURE_SLOTS) return;
  release_buffer(&front_pictures[slot]);
}

void result_screen_loaded() {
  frontend_active = -1;
  tick_io_on = -1;
}

void result_print(const uint8_t* font, const char* text, int x, int y) {
  fe_print_text(font, text, font2_map[0], font2_offsets, x, y, GLYPH_RECOLOUR, 0);
}

void result_print_time(const uint8_t* font, int32_t t, int y) {
  // Limiting the range first keeps minus signs out and stops the minutes from wrapping: 600000
  // would otherwise print as 00:00:00. As an example, 12345 gives "02", then 12 % 6 = 0 and 123 %
  // 10 = 3 for "03", then "45".
  if (t < 0) t = 0;
  if (t > MOST_HUNDREDTHS) t = MOST_HUNDREDTHS;
  char field[3];
  std::snprintf(field, sizeof field, "%d%d", (t / 60000) % 10, (t / 6000) % 10);
  result_print(font, field, 450, y);
  result_print(font, ":", 467, y);
  std::snprintf(field, sizeof field, "%d%d", (t / 1000) % 6, (t / 100) % 10);
  result_print(font, field, 471, y);
  result_print(font, ":", 488, y);
  std::snprintf(field, sizeof field, "%d%d", (t / 10) % 10, t % 10);
  result_print(font, field, 492, y);
}

void result_blit_opaque(const uint8_t* picture, int block, int x, int y) {
  blit_block_masked(screen_buffer, picture, block, x, y, -1);
}
