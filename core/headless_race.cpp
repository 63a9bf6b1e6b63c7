/*
 * Runs a race by writing the game's own globals in place of the menus and the frame loop.
 * headless_race_begin fills them and enters the race; each step then puts one frame of control
 * words into control_ring and runs the tick. Begin must come before any step, and
 * headless_race_end closes the race.
 */
#include "core/headless_race.h"

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/cars.h"
#include "base/checksums.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/direct_track.h"
#include "core/lap_progress.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "core/race_helpers.h"
#include "core/scripted_driver.h"

static const char* saved_direct_track_path = nullptr;

// What start-up does before any race: the angle tables, the designs' speeds
// and a screen buffer to unpack textures through.
static void prepare_once() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // Entry 4096 is the sine of a quarter turn, which is not zero once the table is built; entry 0
  // would prove nothing.
  if (sin_table[4096] == 0) build_angle_tables();
  scale_car_models();
  if (!screen_buffer) screen_buffer = static_cast<uint8_t*>(getbuffer(256000));
}

static void place_cars(const tHeadlessRaceSetup& setup);

bool headless_race_begin(const tHeadlessRaceSetup& setup) {
  prepare_once();
  network_on = 0;
  game_type = setup.iGameType;
  replay_mode = setup.bRecord ? 1 : 0;
  attract_demo = 0;
  show_race = 0;
  finish_stage = 0;
  paused = 0;
  if (!setup.bPreparedGrid) place_cars(setup);
  // Seeded after the grid and before race_enter, so whatever race_enter draws starts from uiSeed
  // alone.
  seed_random(setup.uiSeed);
  countdown = 144;
  countdown_speech_stage = 3;
  ring_write = ring_read = 0;
  race_track = setup.iTrack;
  // The caller's path is in force only during race_enter; the previous pointer is put back
  // afterwards.
  saved_direct_track_path = direct_track_path;
  direct_track_path = setup.szTrackPath;
  race_enter();
  direct_track_path = saved_direct_track_path;
  if (setup.iLaps > 0) race_laps = setup.iLaps;
  return racing != 0;
}

static void place_cars(const tHeadlessRaceSetup& setup) {
  racers = 16;
  difficulty = 0;
  const int players = setup.iScriptedPlayers < 0 ? 0 : setup.iScriptedPlayers > 8 ? 8 : setup.iScriptedPlayers;
  player_mode = 3;  // keeps human_players as set here
  human_players = players;
  wConsoleNode = 0;
  // Without players no car is a local player's.
  player1_car = players ? 0 : -1;
  player2_car = -1;
  for (int i = 0; i < 16; ++i) {
    player_cars[i] = i < players ? i : 14;
    manual[i] = 1;
    player_no_damage[i] = 0;
  }
  build_race_grid();
  const int cars = setup.iCars < 1 ? 1 : setup.iCars > 16 ? 16 : setup.iCars;
  for (int s = 0; s < 16; ++s) {
    // A human slot stays in the race even beyond iCars: with iCars 2 and humans in slots 0, 2 and
    // 4, slots 0, 1, 2 and 4 take part.
    absent_cars[s] = s >= cars && !human_flags[s] ? -1 : 0;
    grid_order[s] = s;
  }
}

void headless_race_step(const uint32_t* words) {
  // The words must be in the ring before the tick runs, and write_index moves on even when the
  // finish effect replaces the tick.
  for (int s = 0; s < numcars && s < CAR_SLOTS; ++s)
    if (human_flags[s]) control_ring[ring_write][s] = words ? words[s] : scripted_control_word(&Car[s]);
  ring_write = (ring_write + 1) & (CONTROL_RING_FRAMES - 1);
  if (finish_stage > 15)
    step_finish_effect();
  else
    control_tick_once();
}

bool headless_race_finished() { return !racing || cars_finished >= race_car_count; }

void headless_race_end() { race_leave(); }

// Hashes the raw bytes of the whole array, so two hashes compare only between builds with the same
// record layout.
uint64_t headless_car_hash() { return fnv1a64(Car, sizeof Car, FNV1A64_BASIS); }
