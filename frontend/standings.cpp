/*
 * Shows two result tables, drivers and teams, through the same enter, update and leave cycle.
 * Enter loads the pictures, adds the race to the table, draws the rows once into screen_buffer and
 * starts the fade-in. Update is then called repeatedly: it passes the phase to the shared
 * result-step helpers and, between the fades, waits for input or the time-out before starting the
 * fade-out. Leave releases the pictures and restores scr_size. Each table has its own phase,
 * active flag and saved size, but both load into the same four picture slots.
 */
#include "frontend/standings.h"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/system_hooks.h"
#include "frontend/car_makers.h"
#include "frontend/championship.h"
#include "frontend/frontend_globals.h"
#include "frontend/race_results.h"
#include "frontend/result_step.h"
#include "platform/present.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"

int32_t standings_phase = RESULT_PHASE_IDLE, team_standings_phase = RESULT_PHASE_IDLE;
uint8_t standings_active = 0, team_standings_active = 0;

namespace {

constexpr int SLOT_SMALLCAR = 0, SLOT_TABTEXT = 1, SLOT_FONT = 2, SLOT_BACKGROUND = 3;
constexpr int BLOCK_HUMAN = 0, BLOCK_WRECK = 9, BLOCK_FASTEST = 10, BLOCK_WIN = 11;
constexpr int HEADING_DRIVERS = 1, HEADING_TEAMS = 2;
// Both tables leave after 60 s counted from the end of the fade-in.
constexpr int32_t LAST_WAITING_TICK = RESULT_TIME_OUT_TICKS - 1;

int32_t saved_scr_size = 128, team_saved_scr_size = 128;

// Fills the four picture slots and copies the background into screen_buffer, over which the rows
// are then drawn. The value kept through saved must reach release_table_screen later, since that
// is what puts scr_size back.
void load_table_screen(int32_t* saved) {
  result_screen_setup(saved, "result.pal");
  result_load_picture(SLOT_BACKGROUND, "result.bm");
  result_load_picture(SLOT_FONT, "font2.bm");
  result_load_picture(SLOT_SMALLCAR, "smallcar.bm");
  result_load_picture(SLOT_TABTEXT, "tabtext.bm");
  result_screen_loaded();
  if (screen_buffer) copy_screen_picture(screen_buffer, front_pictures[SLOT_BACKGROUND]);
}

// A palette fade still running is finished first, before the pictures are released and the old
// screen size returns.
void release_table_screen(int32_t saved) {
  if (fade_palette_running()) finish_palette_fade();
  for (int slot : {SLOT_SMALLCAR, SLOT_TABTEXT, SLOT_BACKGROUND, SLOT_FONT}) result_release_picture(slot);
  scr_size = saved;
}

void icon(int block, int x, int y) { blit_block_masked(screen_buffer, front_pictures[SLOT_SMALLCAR], block, x, y, 0); }

// Sixteen bytes hold any int32_t in the formats used here: the longest, -2147483648, takes 11
// characters and the terminator.
void number(const char* format, int32_t value, int x, int y) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  result_print(front_pictures[SLOT_FONT], text, x, y);
}

// Bit 0x10000 of detail_flags chooses which of two rows of smallcar_blocks supplies the car
// pictures.
int picture_row() { return (detail_flags & 0x10000) ? 1 : 0; }

// i is the place in the table and c the car that holds it, so the statistics are indexed by c and
// the position text by i. Rows are 22 pixels apart: place 15 is drawn at 49 + 330 = 379. A car
// number out of range leaves its row blank.
void draw_driver_row(int i) {
  const int c = champ_order[i];
  if (c < 0 || c >= CHAMP_CAR_SLOTS) return;
  const uint8_t* font = front_pictures[SLOT_FONT];
  const int y = 49 + 22 * i;
  const int design = result_design_of(c);
  if (result_human[c]) icon(BLOCK_HUMAN, 13, y - 5);
  result_print(font, position_texts[i], 33, y);
  result_print(font, driver_names[c], 85, y);
  if (const char* maker = car_maker_name(design)) result_print(font, maker, 218, y);
  // Designs from 8 up get a word in place of a picture and never index smallcar_blocks; a negative
  // design gets neither.
  if (design >= 8)
    result_print(font, "CHEAT", 165, y);
  else if (design >= 0)
    icon(smallcar_blocks[picture_row()][design], 165, y - 3);
  icon(BLOCK_WRECK, 356, y - 4);
  number("%i", champ_kills[c], 376, y);
  icon(BLOCK_WIN, 475, y - 3);
  number("%i", champ_wins[c], 500, y);
  icon(BLOCK_FASTEST, 428, y - 3);
  number("%i", champ_fastest_laps[c], 448, y);
  number("%3i", champ_points[c], 560, y);
}

void draw_team_row(int i) {
  const int t = team_standings_order[i];
  if (t < 0 || t >= CHAMP_TEAMS) return;
  const uint8_t* font = front_pictures[SLOT_FONT];
  const int y = 49 + 44 * i;
  const bool human = result_human[2 * t] || result_human[2 * t + 1];
  if (human) icon(BLOCK_HUMAN, 13, y - 5);
  result_print(font, position_texts[i], 33, y);
  const int car = smallcar_blocks[picture_row()][t];
  icon(car, 340, y - 3);
  icon(car, 100, y - 3);
  result_print(font, car_maker_names[t], 190, y);
  icon(BLOCK_WIN, 475, y - 3);
  number("%i", team_wins[t], 500, y);
  icon(BLOCK_FASTEST, 428, y - 3);
  number("%i", team_fastest_laps[t], 448, y);
  number("%3i", team_points[t], 560, y);
  icon(BLOCK_WRECK, 428, y + 18);
  number("%i", team_kills[t], 448, y + 22);
  result_print(font, driver_names[2 * t], 110, y + 22);
  result_print(font, driver_names[2 * t + 1], 310, y + 22);
  // One human driver is enough to mark both lines of the team; this is the first marker's position
  // moved down by 22.
  if (human) icon(BLOCK_HUMAN, 13, y + 17);
}

// Comes after all drawing, as it presents the finished picture and then starts the fade. Setting
// active to 1 is what lets update run and leave release the screen; until then update reports done
// and leave does nothing.
void start_showing(int32_t* phase, uint8_t* active) {
  present_screen();
  fade_keep_music = -1;
  fade_palette(PALETTE_FULL_LEVEL);
  frame_ticks.store(0);
  *phase = RESULT_PHASE_FADING_IN;
  *active = 1;
}

void leave_table(int32_t* phase) { result_start_leave(phase, -1); }

}  // namespace

void standings_enter() {
  load_table_screen(&saved_scr_size);
  add_race_to_driver_table();
  if (screen_buffer) {
    result_blit_opaque(front_pictures[SLOT_TABTEXT], HEADING_DRIVERS, 127, 4);
    const int cars = result_car_count();
    for (int i = 0; i < cars; ++i) draw_driver_row(i);
  }
  start_showing(&standings_phase, &standings_active);
}

int standings_update() {
  if (standings_active != 1) return -1;
  // While the shared step returns nonzero the screen stays up and neither input nor the time-out
  // is looked at below.
  if (result_screen_step(&standings_phase, "standings")) return 0;
  if (standings_phase == RESULT_PHASE_FADING_OUT) return result_fade_out(&standings_phase);
  if (g_snapshot_mode) {
    // Asked again after the frame step, because that step may be the one that completes the
    // snapshot; the scene then ends in this same call.
    if (snapshot_steps->snapshot_done()) return -1;
    present_frame();
    if (!snapshot_steps->snapshot_done()) snapshot_steps->snapshot_frame_step();
    return snapshot_steps->snapshot_done() ? -1 : 0;
  }
  const bool key = result_wait_input() != 0;
  // The comparison with LAST_WAITING_TICK first holds when frame_ticks reaches
  // RESULT_TIME_OUT_TICKS. Leaving starts the fade-out, so this call still returns 0 and a later
  // one reports the end.
  if (key || (game_type != 3 && frame_ticks.load() > LAST_WAITING_TICK)) {
    leave_table(&standings_phase);
    return 0;
  }
  SDL_Delay(1);
  return 0;
}

void standings_leave() {
  // A second call, or one without an enter, returns here and so cannot release the slots again or
  // overwrite scr_size with an old value.
  if (!standings_active) return;
  release_table_screen(saved_scr_size);
  standings_active = 0;
  standings_phase = RESULT_PHASE_IDLE;
}

void team_standings_enter() {
  load_table_screen(&team_saved_scr_size);
  add_race_to_team_table();
  if (screen_buffer) {
    result_blit_opaque(front_pictures[SLOT_TABTEXT], HEADING_TEAMS, 157, 3);
    for (int i = 0; i < CHAMP_TEAMS; ++i) draw_team_row(i);
  }
  start_showing(&team_standings_phase, &team_standings_active);
}

int team_standings_update() {
  if (team_standings_active != 1) return -1;
  if (result_screen_step(&team_standings_phase, "team standings")) return 0;
  if (team_standings_phase == RESULT_PHASE_FADING_OUT) return result_fade_out(&team_standings_phase);
  bool leave = false;
  // While held keys are pending no new key is read, but the time-out below still counts.
  if (!result_held_keys_pending()) leave = result_key_waiting();
  if (!leave && game_type != 3 && frame_ticks.load() > LAST_WAITING_TICK) leave = true;
  if (leave) {
    leave_table(&team_standings_phase);
    return 0;
  }
  if (!g_snapshot_mode) SDL_Delay(1);
  return 0;
}

void team_standings_leave() {
  if (!team_standings_active) return;
  release_table_screen(team_saved_scr_size);
  team_standings_active = 0;
  team_standings_phase = RESULT_PHASE_IDLE;
}

// Sets every global the scene relies on before standings_enter, which adds the race as it opens.
// It overwrites the live championship and driver names and does not restore them.
void snapshot_championship_standings() {
  racers = race_car_count = numcars = 16;
  human_players = 2;
  player_mode = 2;
  game_type = 1;
  champ_round = 3;
  net_champ_id = 0;
  cheat_flags &= ~0x4000;
  finish_stage = 0;
  fastest_lap_car = 8;
  std::memset(result_order, 0, sizeof result_order);
  std::memset(result_design, 0, sizeof result_design);
  std::memset(result_human, 0, sizeof result_human);
  std::memset(result_absent, 0, sizeof result_absent);
  std::memset(result_kills, 0, sizeof result_kills);
  std::memset(champ_kills, 0, sizeof champ_kills);
  std::memset(champ_wins, 0, sizeof champ_wins);
  std::memset(champ_fastest_laps, 0, sizeof champ_fastest_laps);
  std::memset(champ_points, 0, sizeof champ_points);
  std::memset(champ_order, 0, sizeof champ_order);
  std::memset(human_flags, 0, sizeof human_flags);
  std::memset(absent_cars, 0, sizeof absent_cars);
  struct tDemoDriver {
    const char* name;
    int32_t kills, points, champ_kills, wins, fastest_laps;
  };
  static const tDemoDriver DRIVERS[16] = {
      {"SAL", 1, 22, 3, 1, 0}, {"HAL", 2, 34, 7, 2, 1},  {"BETH", 0, 17, 4, 0, 0}, {"MAX", 2, 9, 1, 0, 0},
      {"KAI", 5, 28, 12, 1, 0}, {"ZED", 5, 3, 2, 0, 0},  {"NIA", 6, 13, 5, 0, 2},  {"OTTO", 0, 15, 0, 1, 0},
      {"RAY", 4, 21, 6, 0, 1}, {"UMA", 0, 6, 1, 0, 0},   {"IVY", 1, 8, 2, 0, 0},   {"NOX", 1, 12, 3, 0, 0},
      {"LUX", 2, 1, 0, 0, 0},  {"JET", 3, 10, 4, 0, 1},  {"BO", 7, 0, 1, 0, 0},    {"SKY", 3, 14, 5, 1, 0}};
  static const int32_t ORDER[16] = {4, 1, 8, 0, 15, 2, 6, 11, 3, 7, 13, 10, 5, 9, 12, 14};
  for (int i = 0; i < 16; ++i) {
    const tDemoDriver& d = DRIVERS[i];
    copy_name(driver_names[i], d.name);
    // Two cars share a design: cars 0 and 1 get design 0, cars 14 and 15 design 7, all below the
    // limit of 8 for a car picture.
    result_design[i] = i / 2;
    result_kills[i] = d.kills;
    champ_points[i] = d.points;
    champ_kills[i] = d.champ_kills;
    champ_wins[i] = d.wins;
    champ_fastest_laps[i] = d.fastest_laps;
    result_order[i] = ORDER[i];
  }
  result_human[0] = result_human[4] = human_flags[0] = human_flags[4] = 1;
  standings_enter();
  // Ends when the scene stops or update returns nonzero; standings_leave then cleans up in both
  // cases.
  while (snapshot_steps->snapshot_scene_goes_on() && !standings_update()) {
  }
  standings_leave();
}
