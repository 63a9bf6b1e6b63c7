/*
 * Shows the winning car on a turntable over a picture, driven by a phase that goes from idle
 * through fading in to waiting, and to fading out only on a key. winner_enter must come first: it
 * loads the pictures, the palette and one car's textures and sets the globals that the drawing
 * reads. winner_update then draws and presents a frame per call until it returns nonzero.
 * winner_leave frees what was loaded, and winner_exit_code tells from exit_flag how the screen
 * ended.
 */
#include "frontend/winner_screen.h"

#include <SDL3/SDL_log.h>

#include <cstring>

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/car_models.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/system_hooks.h"
#include "frontend/frontend_globals.h"
#include "frontend/race_results.h"
#include "frontend/render_helpers.h"
#include "frontend/result_step.h"
#include "frontend/screen_framework.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/present.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/rasteriser.h"
#include "track/retained_scene.h"
#include "track/texture_packs.h"

int32_t winner_phase = RESULT_PHASE_IDLE;
uint8_t winner_active = 0;
int32_t winner_show_ticks = WINNER_SHOW_TICKS_SILENT;

namespace {

constexpr int SLOT_PICTURE = 0, SLOT_FONT = 1;
constexpr int CAR_TEXTURE_SET = 1;
constexpr float TURNTABLE_DISTANCE = 2200.0f;
constexpr int TURNTABLE_ANGLE = 512;
constexpr int TURNTABLE_TOP = 115;

uint8_t exit_flag = 0;
int32_t shown_design = 0;
uint8_t shown_variant = 0;
int32_t saved_half_textures = 0;
tRetainedScene* turntable = nullptr;

// The winner's race counts of the spoken result: the winner's wrecks, and
// whether its fastest lap is the one the record is compared with.
void set_winner_race_counts() {
  const int winner = result_car_at(0);
  race_end_record_count = winner >= 0 ? result_kills[winner] : 0;
  // The test for a winner comes first, so that a negative winner never matches a negative
  // fastest_lap_car.
  race_end_record_compared = winner >= 0 && winner == fastest_lap_car ? -1 : 0;
}

void draw_frame() {
  if (!screen_buffer) return;
  // The picture covers the last frame, so it goes first, then the car, then the name on top.
  copy_screen_picture(screen_buffer, front_pictures[SLOT_PICTURE]);
  if (turntable) {
    retained_scene_set_frame_buffer(turntable, screen_buffer, screen_width, screen_width, screen_height);
    retained_scene_set_viewport(turntable, 0, TURNTABLE_TOP, screen_width, screen_height - TURNTABLE_TOP);
    draw_turntable_car(turntable, shown_design, TURNTABLE_DISTANCE, TURNTABLE_ANGLE, shown_variant);
  }
  const int winner = result_car_at(0);
  if (winner >= 0)
    fe_print_text(front_pictures[SLOT_FONT], driver_names[winner], font3_map[0], font3_offsets, 320, 120,
                  GLYPH_RECOLOUR, 1);
}

}  // namespace

void winner_enter(int design, int variant) {
  tick_io_on = -1;
  frontend_active = -1;
  exit_flag = 0;
  // The design indexes car_models and car_texture_slot below, so one out of range falls back to 0.
  shown_design = design >= 0 && design < CAR_DESIGN_COUNT ? design : 0;
  hires = -1;
  // Kept here because the screen loads its textures with half_textures at 0; winner_leave puts the
  // old value back.
  saved_half_textures = half_textures;
  menu_fade_started = 0;
  winner_phase = RESULT_PHASE_IDLE;
  set_display_mode();
  view_origin_x = view_origin_y = 0;
  screen_width = screen_mode_width;
  screen_height = screen_mode_height;
  winner_show_ticks = musicvolume && musicenabled() ? WINNER_SHOW_TICKS_MUSIC : WINNER_SHOW_TICKS_SILENT;
  result_load_picture(SLOT_PICTURE, "winner.bm");
  result_load_picture(SLOT_FONT, "font3.bm");
  load_palette("winner.pal");
  build_shade_tables();
  timer_ticks.store(0);
  clear_turntable_pose();
  half_textures = 0;
  texture_corner_uvs(0, half_textures);
  turntable = retained_scene_create(ZANTORGetGPUDevice(), ZANTORGetWindow());
  // Every pack is unmapped first, so that only the pack loaded below has a texture set.
  for (int32_t& slot : car_texture_map) slot = -1;
  const int pack = static_cast<int>(car_models[shown_design].texture_number);
  if (pack >= 1 && pack < CAR_TEXTURE_NAME_COUNT) {
    load_car_textures(pack, CAR_TEXTURE_SET);
    car_texture_map[pack] = CAR_TEXTURE_SET;
    car_texture_slot[shown_design] = CAR_TEXTURE_SET;
    car_texture_count = CAR_TEXTURE_SET + 1;
    // Sets count from 1 but the pack array from 0, so set 1 is read from entry 0.
    if (turntable && car_texture_packs[CAR_TEXTURE_SET - 1])
      retained_scene_load_texture(turntable, car_texture_packs[CAR_TEXTURE_SET - 1], 256, 0, CAR_TEXTURE_SET,
                                  half_textures);
  }
  track_texture_count = 255;
  scr_size = hires ? 128 : 64;
  frame_ticks.store(0);
  timer_ticks.store(0);
  set_winner_race_counts();
  startmusic(g_song_winner);
  shown_variant = static_cast<uint8_t>(variant & 1);
  winner_active = 1;
}

int winner_update() {
  if (winner_active != 1) return -1;
  draw_frame();
  present_screen();
  if (snapshot_steps->snapshot_done()) return -1;
  // The fade-in starts only after the first frame has been drawn and presented.
  if (menu_fade_started == 0) {
    menu_fade_started = -1;
    fade_palette(PALETTE_FULL_LEVEL);
    winner_phase = RESULT_PHASE_FADING_IN;
  }
  if (winner_phase == RESULT_PHASE_FADING_IN) {
    if (fade_palette_running()) {
      fade_palette_step();
      present_frame();
      if (fade_palette_running()) return 0;
    }
    // Drops the ticks gathered during the fade, or the car would jump on the first turn: 10 ticks
    // would be 320 angle units.
    timer_ticks.store(0);
    if (g_snapshot_mode) {
      result_keys_held = 0;
    } else {
      flush_keys();
      result_keys_held = any_key_held() ? -1 : 0;
      hotspots_begin(screen_width > 0 ? screen_width : 640, screen_height > 0 ? screen_height : 400);
      pointer_clicked();
    }
    winner_phase = RESULT_PHASE_WAITING;
    SDL_Log("results: winner ready");
    return 0;
  }
  if (winner_phase == RESULT_PHASE_FADING_OUT) return result_fade_out(&winner_phase);
  if (winner_phase == RESULT_PHASE_WAITING) {
    if (!result_held_keys_pending() && result_key_waiting()) {
      // Empties the key queue; a zero is followed by a second read, which takes the other half of
      // a two-part key.
      while (key_available())
        if (get_key() == 0) get_key();
      exit_flag = 1;
      fade_palette(0);  // the music goes on as the race left it
      winner_phase = RESULT_PHASE_FADING_OUT;
      return 0;
    }
  }
  // exit_flag is still 0 here, so winner_exit_code gives -1.
  if (frame_ticks.load() > winner_show_ticks) return -1;
  // The exchange takes and clears the ticks in one step, so one arriving meanwhile counts for the
  // next frame. Three ticks turn the car by 96 units, and the mask wraps the angle.
  Car[0].rel_yaw = static_cast<int16_t>((Car[0].rel_yaw + WINNER_TURN_PER_TICK * static_cast<int32_t>(timer_ticks.exchange(0))) &
                                        ANGLE_MASK);
  if (snapshot_steps->snapshot_done()) return -1;
  snapshot_steps->snapshot_frame_step();
  return 0;
}

int winner_exit_code() { return exit_flag - 1; }

void winner_leave() {
  // Makes a second call, or one without winner_enter, do nothing.
  if (!winner_active) return;
  // A fade cut short by an early end is completed before the pictures go.
  if (fade_palette_running()) finish_palette_fade();
  for (int slot = 0; slot < FRONT_PICTURE_SLOTS; ++slot) result_release_picture(slot);
  for (uint8_t*& pack : car_texture_packs) release_buffer(&pack);
  clear_texture_tables();
  retained_scene_destroy(turntable);
  turntable = nullptr;
  half_textures = saved_half_textures;
  if (exit_flag == 1) menu_fade_started = 0;
  winner_active = 0;
  winner_phase = RESULT_PHASE_IDLE;
}

void snapshot_winner_race() {
  race_order[0] = result_order[0] = 0;
  Car[0].design = 0;
  if (!driver_names[0][0]) copy_name(driver_names[0], "HUMAN");
  winner_enter(0, 0);
  // The bound ends the loop even if no update reports the end: a g_snapshot_frame_max of 0 allows
  // nine updates.
  for (int n = 0; n <= g_snapshot_frame_max + 8 && !winner_update(); ++n) {
  }
  winner_leave();
}
