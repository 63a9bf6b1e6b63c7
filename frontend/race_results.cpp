/*
 * Keeps a finished race's results and shows them as a table. capture_race_results copies order,
 * times, laps, lives and kills from the live race into the result arrays, and from then on the
 * table is built from those copies. race_result_enter draws the whole table once and starts the
 * fade-in, race_result_update moves through the phases until the screen is done, and
 * race_result_leave releases the pictures. Most arrays are indexed by car number; result_order
 * turns a finishing place into a car.
 */
#include "frontend/race_results.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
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
#include "frontend/result_step.h"
#include "platform/present.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/race_messages.h"

int32_t result_absent[RESULT_CARS];
float result_best_lap[RESULT_CARS];
int32_t result_laps[RESULT_CARS];
int32_t result_lives[RESULT_CARS];
float result_race_time[RESULT_CARS];
// Places count from 0 for the winner; -1 means the car was not found in the race order.
int32_t result_player1_position = 0, result_player2_position = 0;

// Four characters and the terminator each, padded on the left so the numbers align.
const char position_texts[RESULT_CARS][5] = {" 1st", " 2nd", " 3rd", " 4th", " 5th", " 6th", " 7th", " 8th",
                                             " 9th", "10th", "11th", "12th", "13th", "14th", "15th", "last"};
// A pointer, so that the demonstration scene can show other points without touching the real
// table.
const int32_t* race_result_points = position_points;

int32_t race_result_phase = RESULT_PHASE_IDLE;
uint8_t race_result_active = 0;

namespace {

// Picture slots of the race result.
constexpr int SLOT_SMALLCAR = 0, SLOT_TABTEXT = 1, SLOT_BACKGROUND = 2, SLOT_FONT = 3;
constexpr int TEXT_ONE_LAP_BEHIND = 4, TEXT_LAPS_BEHIND = 5, TEXT_OUT = 30;
constexpr int BLOCK_HUMAN = 0, BLOCK_WRECK = 9, BLOCK_FASTEST = 10;
// 99 minutes 59.99 seconds, the longest time with two-digit minutes.
constexpr int32_t MOST_HUNDREDTHS = 599999;
// Below this a best lap is no lap at all (a car that never set one has 0).
constexpr float NO_LAP_TIME = 1.1920929e-7f;

int32_t saved_scr_size = 128;

int32_t clamp_cars(int32_t n) { return n < 0 ? 0 : n > RESULT_CARS ? RESULT_CARS : n; }

// The race's car of finishing place `place`, read from race_order.
int race_car_at(int place) {
  // Entries of race_order that name no valid car become -1 and are skipped by the caller.
  const int c = race_order[place];
  return c >= 0 && c < RESULT_CARS ? c : -1;
}

// Row i; the leader's time is that of row 0 once it has shown one.
void draw_row(int i, int32_t* leader_hundredths) {
  // Draws one line of the table. Rows must be drawn from 0 upwards, because row 0 leaves its time
  // in leader_hundredths for the gaps of the others.
  const int c = result_car_at(i);
  if (c < 0) return;
  const uint8_t* font = front_pictures[SLOT_FONT];
  const uint8_t* small = front_pictures[SLOT_SMALLCAR];
  const int y = 49 + 22 * i;
  const int design = result_design_of(c);
  char text[2 * LANGUAGE_TEXT_SIZE];
  if (result_human[c]) blit_block_masked(screen_buffer, small, BLOCK_HUMAN, 13, 44 + 22 * i, 0);
  result_print(font, position_texts[i], 33, y);
  result_print(font, driver_names[c], 85, y);
  if (const char* maker = car_maker_name(design)) result_print(font, maker, 218, y);
  // Designs from 8 on have no small picture and get a word instead. An unknown design (-1) gets
  // neither.
  if (design >= 8)
    result_print(font, "CHEAT", 165, y);
  else if (design >= 0)
    blit_block_masked(screen_buffer, small, smallcar_blocks[(detail_flags & 0x10000) ? 1 : 0][design], 165,
                      46 + 22 * i, 0);
  const int32_t kills = result_kills[c];
  // Up to three kills are shown as separate wrecks at 356, 374 and 392; more become one wreck and
  // a number.
  if (kills >= 1 && kills <= 3) {
    for (int k = 0; k < kills; ++k) blit_block_masked(screen_buffer, small, BLOCK_WRECK, 356 + 18 * k, 45 + 22 * i, 0);
  } else if (kills > 3) {
    blit_block_masked(screen_buffer, small, BLOCK_WRECK, 356, 45 + 22 * i, 0);
    std::snprintf(text, sizeof text, "%i", kills);
    result_print(font, text, 376, y);
  }
  const bool fastest = fastest_lap_car >= 0 && c == fastest_lap_car;
  if (fastest) blit_block_masked(screen_buffer, small, BLOCK_FASTEST, 428, 46 + 22 * i, 0);
  // A car without lives is out, whatever laps it has done.
  if (result_lives[c] <= 0) {
    result_print(font, front_texts[TEXT_OUT], 450, y);
  } else {
    // laps_done stands one above the race's laps once a car has finished. In a race of 3 laps, 4
    // gives -1 and a time, 3 gives 0 and one lap behind, 2 gives 1 and is shown as 2 laps behind.
    const int32_t behind = race_laps - result_laps[c];
    if (behind < 0) {
      // A gap is the difference of the two times as they read on screen, in
      // whole hundredths (193.15 - 187.34 reads 00:05:81).
      const int32_t hundredths = race_result_hundredths(result_race_time[c]);
      if (i == 0) *leader_hundredths = hundredths;
      // If row 0 showed no time, the leader's value is still 0 and later rows show their full
      // times.
      const int32_t shown = i == 0 ? hundredths : hundredths - *leader_hundredths;
      result_print_time(font, shown < 0 ? 0 : shown, y);
    } else if (behind == 0) {
      std::snprintf(text, sizeof text, "1 %s", front_texts[TEXT_ONE_LAP_BEHIND]);
      result_print(font, text, 450, y);
    } else {
      std::snprintf(text, sizeof text, "%i %s", behind + 1, front_texts[TEXT_LAPS_BEHIND]);
      result_print(font, text, 450, y);
    }
  }
  const int32_t* points = race_result_points ? race_result_points : position_points;
  // Points for the place, one per kill and one for the fastest lap. In the demonstration the
  // winner has 10 + 2 = 12 and third place, with the fastest lap, 6 + 0 + 1 = 7. The sum is only
  // printed here, not stored.
  std::snprintf(text, sizeof text, "%2i", points[i] + kills + (fastest ? 1 : 0));
  result_print(font, text, 560, y);
}

}  // namespace

int result_car_count() { return clamp_cars(race_car_count); }

// Limited at both ends, so the printed time fits its column.
int32_t race_result_hundredths(float seconds) {
  const int32_t v = race_time_hundredths(seconds);
  return v > MOST_HUNDREDTHS ? MOST_HUNDREDTHS : v < 0 ? 0 : v;
}

int result_car_at(int place) {
  if (place < 0 || place >= RESULT_CARS) return -1;
  const int c = result_order[place];
  return c >= 0 && c < RESULT_CARS ? c : -1;
}

int result_design_of(int car) {
  // Returns -1 both for a bad car number and for a design without a maker.
  if (car < 0 || car >= RESULT_CARS) return -1;
  const int d = result_design[car];
  return d >= 0 && d < CAR_MAKER_COUNT ? d : -1;
}

void capture_race_results() {
  // The flags and the order are copied for all car slots, while the loop below visits only the
  // cars that took part. Both counts are limited to the size of the arrays.
  const int slots = clamp_cars(numcars);
  std::memcpy(result_order, race_order, sizeof(int32_t) * slots);
  std::memcpy(result_human, human_flags, sizeof(int32_t) * slots);
  std::memcpy(result_absent, absent_cars, sizeof(int32_t) * slots);
  float best = NO_FASTEST_LAP;
  int32_t candidate = -1;
  const int cars = result_car_count();
  for (int i = 0; i < cars; ++i) {
    const int c = race_car_at(i);
    if (c < 0) continue;
    const tCar& car = Car[c];
    const float t = car.best_lap;
    // Cars are visited by place and the comparison is strict, so of two equal laps the better
    // placed car's counts. If nobody set a lap, candidate stays -1 and no row gets the mark.
    if (std::fabs(t) > NO_LAP_TIME && t < best) {
      best = t;
      candidate = c;
    }
    result_best_lap[c] = t;
    result_kills[c] = car.kills;
    result_laps[c] = car.laps_done;
    result_lives[c] = car.lives;
    result_race_time[c] = car.race_time;
    result_design[c] = car.design;
  }
  fastest_lap_time = best;
  // The players' places, searched from the leader down; a car that is not
  // in the race has no place (-1).
  auto place_of = [&](int32_t car) {
    for (int p = 0; p < RESULT_CARS; ++p)
      if (race_order[p] == car) return p;
    return -1;
  };
  result_player1_position = place_of(result_player1_car);
  // With one player the second position keeps its old value.
  if (player_mode == 2) result_player2_position = place_of(result_player2_car);
  fastest_lap_car = candidate;
}

void race_result_enter() {
  result_screen_setup(&saved_scr_size, "result.pal");
  result_load_picture(SLOT_BACKGROUND, "result.bm");
  result_load_picture(SLOT_FONT, "font2.bm");
  result_load_picture(SLOT_SMALLCAR, "smallcar.bm");
  result_load_picture(SLOT_TABTEXT, "tabtext.bm");
  result_screen_loaded();
  // Brings back the absent flags as they were when the race was captured.
  std::memcpy(absent_cars, result_absent, sizeof(int32_t) * clamp_cars(numcars));
  // Without a screen buffer nothing is drawn, but the phases still run.
  if (screen_buffer) {
    copy_screen_picture(screen_buffer, front_pictures[SLOT_BACKGROUND]);
    result_blit_opaque(front_pictures[SLOT_TABTEXT], 0, 130, 3);
    const int cars = result_car_count();
    int32_t leader_hundredths = 0;
    for (int i = 0; i < cars; ++i) draw_row(i, &leader_hundredths);
  }
  present_screen();
  fade_palette(PALETTE_FULL_LEVEL);
  // A headless scene shows the table once more, now that its palette is up.
  if (g_snapshot_mode && g_snapshot_kind == 2) present_frame();
  // Counting starts here, so the time spent loading and drawing does not shorten the display.
  frame_ticks.store(0);
  race_result_phase = RESULT_PHASE_FADING_IN;
  race_result_active = 1;
}

// Returns 0 while a step is in progress and -1 when the screen is not active or a snapshot is
// complete; otherwise the fade-out or waiting helper decides.
int race_result_update() {
  if (race_result_active != 1) return -1;
  if (result_screen_step(&race_result_phase, "race result")) return 0;
  if (race_result_phase == RESULT_PHASE_FADING_OUT) return result_fade_out(&race_result_phase);
  if (snapshot_steps->snapshot_done()) return -1;
  return result_wait_and_leave(&race_result_phase, RESULT_TIME_OUT_TICKS);
}

void race_result_leave() {
  if (!race_result_active) return;
  // A fade still running is completed before the pictures go. A second call does nothing, as the
  // active flag is then clear.
  if (fade_palette_running()) finish_palette_fade();
  for (int slot : {SLOT_SMALLCAR, SLOT_TABTEXT, SLOT_BACKGROUND, SLOT_FONT}) result_release_picture(slot);
  scr_size = saved_scr_size;
  race_result_active = 0;
  race_result_phase = RESULT_PHASE_IDLE;
}

// Fills both the live race and the result arrays with an invented race, since capture_race_results
// is not called, and then takes the screen through enter, one update and leave.
void snapshot_race_result() {
  char ingame[32] = "ingame.eng";
  char config[32] = "config.eng";
  load_language_texts(ingame, 0);
  load_language_texts(config, 1);
  numcars = 8;
  race_car_count = 8;
  racers = 8;
  human_players = 1;
  player_mode = 1;
  race_laps = 3;
  result_player1_car = 0;
  result_player1_position = 0;
  result_player2_car = 1;
  result_player2_position = 2;
  // Selects the first of the two sets of small car pictures.
  detail_flags &= ~0x10000;
  std::memset(result_absent, 0, sizeof result_absent);
  std::memset(result_best_lap, 0, sizeof result_best_lap);
  std::memset(result_kills, 0, sizeof result_kills);
  std::memset(result_laps, 0, sizeof result_laps);
  std::memset(result_lives, 0, sizeof result_lives);
  std::memset(result_race_time, 0, sizeof result_race_time);
  std::memset(result_human, 0, sizeof result_human);
  std::memset(result_design, 0, sizeof result_design);
  std::memset(race_order, 0, sizeof race_order);
  std::memset(human_flags, 0, sizeof human_flags);
  std::memset(absent_cars, 0, sizeof absent_cars);

  static const int32_t ORDER[8] = {0, 3, 1, 5, 2, 6, 4, 7};
  // The scene shows its own points table; the championship's stays as it is.
  static const int32_t POINTS[RESULT_CARS] = {10, 8, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
  race_result_points = POINTS;
  struct tDemoCar {
    const char* name;
    bool human;
    float race_time, best_lap;
    int laps, lives, kills;
  };
  // Chosen to show different rows: kills from 0 to 4, six cars with lives left, two out, and
  // FALCON with 3 laps as the one that is a lap behind.
  static const tDemoCar CARS[8] = {
      {"HUMAN", true, 187.34f, 64.0f, 4, 3, 2},   {"VIPER", true, 190.82f, 61.24f, 4, 2, 0},
      {"RHINO", false, 193.15f, 66.0f, 4, 1, 4},  {"MANTA", false, 199.47f, 67.0f, 4, 2, 1},
      {"BANSHEE", false, 205.90f, 68.0f, 4, 1, 3}, {"WRAITH", false, 0, 69.0f, 2, 0, 2},
      {"FALCON", false, 0, 70.0f, 3, 2, 0},       {"TEMPEST", false, 0, 71.0f, 1, 0, 1}};
  for (int i = 0; i < 8; ++i) race_order[i] = result_order[i] = ORDER[i];
  for (int c = 0; c < 8; ++c) {
    const tDemoCar& d = CARS[c];
    copy_name(driver_names[c], d.name);
    tCar& car = Car[c];
    // Car c gets design c, so all eight have a small picture.
    car.design = static_cast<uint8_t>(c);
    car.race_time = result_race_time[c] = d.race_time;
    car.best_lap = result_best_lap[c] = d.best_lap;
    car.laps_done = static_cast<uint8_t>(d.laps);
    result_laps[c] = d.laps;
    car.lives = static_cast<int8_t>(d.lives);
    result_lives[c] = d.lives;
    car.kills = static_cast<uint8_t>(d.kills);
    result_kills[c] = d.kills;
    result_design[c] = c;
    human_flags[c] = result_human[c] = d.human ? 1 : 0;
  }
  // Set by hand to match car 1, whose 61.24 is the lowest best lap above.
  fastest_lap_car = 1;
  fastest_lap_time = 61.24f;
  race_result_enter();
  race_result_update();
  race_result_leave();
  // The real points table must be back before the next race result is drawn.
  race_result_points = position_points;
}
