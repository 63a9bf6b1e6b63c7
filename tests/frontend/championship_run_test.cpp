// Championships played by the program itself on the generated data. Each
// race is run by the headless race driver (player 1's car by the scripted
// driver, the others by the computer drivers); everything around it by the
// game's own code: the menus' race preparation, the after-race router with
// its classification and bookkeeping, the result screens (Return pressed on
// each as it runs), the standings that add the race, the lap records that
// move the cup to its next round, the main menu, the championship saved and
// loaded again between the rounds, and after the eighth round the
// championship-over sequence back to the main menu. The 36 Hz tick is the
// game's own tick body, called once a frame. The show races are run the
// same way: the winner's lap after the winner screen's time ran out, and
// the closing race of a local champion with its finish effect.
#include <SDL3/SDL_log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "core/race.h"
#include "core/race_frame.h"
#include "core/race_grid.h"
#include "core/tables.h"
#include "core/tick_timer.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "frontend/champ_over.h"
#include "frontend/champ_save.h"
#include "frontend/championship.h"
#include "frontend/frontend_globals.h"
#include "frontend/main_menu.h"
#include "frontend/race_results.h"
#include "frontend/screen_framework.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/settings.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/lap_records.h"
#include "track/palette.h"
#include "track/track_catalogue.h"

namespace {

constexpr int RACE_TICK_LIMIT = 20000;
constexpr int SCREEN_FRAME_LIMIT = 20000;

bool result_state(uint32_t s) {
  return s == GAME_STATE_WINNER || (s >= GAME_STATE_ROUND_UP && s <= GAME_STATE_CREDITS && s != GAME_STATE_CHAMP_OVER);
}

class ChampionshipRun : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("championship-run"); }

  void SetUp() override {
    ASSERT_FALSE(root.empty());
    in_data_ = std::make_unique<WorkingDirectory>(root + "/DIDUDAR");
    // What start-up builds before any race: the angle tables, the designs'
    // speeds.
    if (sin_table[4096] == 0) build_angle_tables();
    scale_car_models();
    reset_frame(640, 400);
    reset_track_catalogue();
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    flush_keys();
    pointer_reset_state();
    soundon = musicon = musicvolume = 0;
    cheat_flags = detail_flags = 0;
    load_lap_records();
    game_state = next_game_state = GAME_STATE_MAIN_MENU;
  }
  void TearDown() override {
    set_game_state(GAME_STATE_NONE);
    finish_palette_fade();
    flush_keys();
    release_frontend_buffers();
    free_car_preview();
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    game_state = next_game_state = GAME_STATE_NONE;
    quit_requested = attract_demo = replay_mode = 0;
    game_type = 0;
    track_number = 1;
    cheat_flags = detail_flags = 0;
    champ_round = 0;
    in_data_.reset();
  }

  // One frame of the program: the game tick's body once and the 70 Hz fade
  // timer's twice, the key when asked for, then the state machine.
  static void frame(bool press_return) {
    if (press_return) {
      key_event(SCAN_ENTER);
      key_event(SCAN_ENTER | 0x80);
    }
    fade_timer_tick();
    fade_timer_tick();
    timer_tick();
    service_timer_ticks();
    game_state_tick();
  }
  // Return while a result screen runs, and in the championship-over
  // sequence except during its closing race (a key would end that race).
  static bool press_on_screens() {
    const bool closing_race = game_state == GAME_STATE_CHAMP_OVER && champ_over_state == 2;
    return result_state(game_state) || (game_state == GAME_STATE_CHAMP_OVER && !closing_race);
  }
  // Frames until `done`, with `each` after every frame.
  static int run_until(const std::function<bool()>& done, const std::function<void()>& each = {},
                       const std::function<bool()>& press = press_on_screens) {
    int frames = 0;
    for (; frames < SCREEN_FRAME_LIMIT && !done(); ++frames) {
      frame(press());
      if (each) each();
    }
    return frames;
  }

  // The start of a race from the main menu: the grid as the menus prepare
  // it, then what the race set-up and loading states note, and the race.
  static void start_race(uint32_t seed) {
    main_menu_item = MAIN_ITEM_START;
    race_ready = 45;
    free_car_preview();
    release_frontend_buffers();
    count_car_types();
    prepare_race();
    race_counts = -1;
    results_track = race_track = track_number;
    tHeadlessRaceSetup setup;
    setup.iTrack = track_number;
    setup.bPreparedGrid = true;
    setup.iGameType = game_type;
    setup.uiSeed = seed;
    ASSERT_TRUE(headless_race_begin(setup));
  }
  // The race to its end, or stopped once `stop_after` ticks have run.
  static int run_race(int stop_after) {
    int t = 0;
    for (; t < RACE_TICK_LIMIT && !headless_race_finished(); ++t) {
      if (stop_after > 0 && t >= stop_after) {
        racing = 0;  // stopped early, as a race stops once the local cars are out
        break;
      }
      headless_race_step();
    }
    headless_race_end();
    return t;
  }

  std::unique_ptr<WorkingDirectory> in_data_;
};
std::string ChampionshipRun::root;

// The classification of the race just captured: every car of the race
// once; finished cars ahead of the others in time order; the retired
// humans after the running computer cars.
void expect_sound_classification(int round, bool stopped) {
  const int cars = result_car_count();
  std::set<int> seen;
  int finished_before = 0;
  float last_time = -1;
  bool unfinished_seen = false;
  for (int i = 0; i < cars; ++i) {
    const int c = result_order[i];
    ASSERT_TRUE(c >= 0 && c < 16) << "round " << round << " place " << i;
    EXPECT_TRUE(seen.insert(c).second) << "round " << round << ": car " << c << " listed twice";
    EXPECT_EQ(result_absent[c], 0) << "round " << round << ": an empty slot was classified";
    const bool finished = result_laps[c] > race_laps && result_lives[c] > 0;
    if (finished) {
      EXPECT_FALSE(unfinished_seen) << "round " << round << ": a finisher behind an unfinished car";
      EXPECT_GE(result_race_time[c], last_time) << "round " << round << " place " << i;
      last_time = result_race_time[c];
      ++finished_before;
    } else {
      unfinished_seen = true;
    }
    if (stopped && result_human[c]) {
      EXPECT_EQ(result_lives[c], -1) << "round " << round << ": the human runs on";
    }
  }
  if (stopped) {
    // The running humans follow every finisher (the computer cars).
    for (int i = 0; i < cars; ++i) {
      if (result_human[result_order[i]]) {
        EXPECT_GE(i, finished_before) << "round " << round;
      }
    }
  }
}

TEST_F(ChampionshipRun, EightRoundsWhoseStandingsAreThePointsOfTheirClassifications) {
  game_type = 1;
  track_number = 1;
  racers = 8;
  difficulty = 5;
  damage_mode = 0;
  player_mode = 0;
  human_players = 1;
  player_cars[0] = 3;
  copy_name(player_names[0], "TESTER");
  manual[0] = 1;
  clear_championship_tables();

  int32_t expected[16] = {};
  int32_t wins[16] = {};
  // Rounds 1 and 2 stop at the start (at random, then in championship
  // order), round 3 after the first lap (the player retired behind the
  // computer cars); the others run to the finish.
  const int stop_after[8] = {170, 170, 500, 0, 0, 0, 0, 0};
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    ASSERT_EQ(game_type, 1);
    ASSERT_EQ(track_number, round + 1);
    int32_t order_before[16];
    std::memcpy(order_before, champ_order, sizeof order_before);
    start_race(1000 + round);
    if (HasFatalFailure()) return;
    const int present = race_car_count;
    EXPECT_EQ(present, 8);
    if (round > 0) {
      for (int p = 0; p < present; ++p) EXPECT_EQ(grid_order[p], order_before[p]) << "grid place " << p;
    }
    run_race(stop_after[round]);

    bool captured = false, added = false;
    // The race state has ended (its teardown ran): the after-race router next.
    game_state = GAME_STATE_NONE;
    next_game_state = GAME_STATE_AFTER_RACE;
    run_until([] { return game_state == GAME_STATE_MAIN_MENU; },
              [&] {
                if (!captured && (game_state == GAME_STATE_ROUND_UP || game_state == GAME_STATE_WINNER)) {
                  captured = true;
                  expect_sound_classification(round, stop_after[round] > 0);
                  for (int i = 0; i < result_car_count(); ++i) {
                    const int c = result_order[i];
                    expected[c] += position_points[i] + result_kills[c] + (c == fastest_lap_car ? 1 : 0);
                  }
                  ++wins[result_order[0]];
                }
                if (!added && game_state == GAME_STATE_STANDINGS) {
                  added = true;
                  for (int c = 0; c < 16; ++c) {
                    EXPECT_EQ(champ_points[c], expected[c]) << "car " << c;
                    EXPECT_EQ(champ_wins[c], wins[c]) << "car " << c;
                  }
                  for (int p = 1; p < present; ++p)
                    EXPECT_GE(champ_points[champ_order[p - 1]], champ_points[champ_order[p]]) << "place " << p;
                }
              });
    ASSERT_TRUE(captured && added);
    ASSERT_EQ(game_state, GAME_STATE_MAIN_MENU);
    if (round == 7) break;
    EXPECT_EQ(champ_round, round + 1);

    // Saved, the tables wiped, loaded again: the cup goes on from the file.
    save_championship(2);
    int32_t points[16], order[16];
    std::memcpy(points, champ_points, sizeof points);
    std::memcpy(order, champ_order, sizeof order);
    clear_championship_tables();
    track_number = 20;
    ASSERT_EQ(load_championship(2), -1);
    EXPECT_EQ(std::memcmp(champ_points, points, sizeof points), 0);
    EXPECT_EQ(track_number, round + 2);
    EXPECT_EQ(champ_round, round + 1);
    for (int p = 1; p < present; ++p)
      EXPECT_GE(champ_points[champ_order[p - 1]], champ_points[champ_order[p]]) << "loaded place " << p;
  }
  // After the eighth round the championship-over sequence ran and the cup
  // starts again: the next track is the first of a cup.
  EXPECT_EQ(champ_round, 0);
  EXPECT_TRUE(track_number == 1 || track_number == 17) << track_number;
  int total_wins = 0;
  for (int w : champ_wins) total_wins += w;
  EXPECT_EQ(total_wins, 8);
}

std::string results_log;
void capture_results_log(void*, int, SDL_LogPriority, const char* message) {
  if (std::strncmp(message, "results: ", 9) == 0) results_log += std::string(message) + "\n";
}

// The accelerator kept down over the finish line, its key repeating as SDL
// repeats a held key, through the event pump: every screen after the race
// still shows and waits; once the key is up, Return ends each in turn.
TEST_F(ChampionshipRun, AKeyHeldWithItsRepeatsOverTheFinishSkipsNoScreenAfterTheRace) {
  DummyGameWindow window;
  const uint8_t vsync = g_vsync;
  g_vsync = 0;  // the event pump does not pace these frames to a display
  game_type = 1;
  track_number = 1;
  racers = 8;
  difficulty = 5;
  player_mode = 0;
  human_players = 1;
  player_cars[0] = 3;
  copy_name(player_names[0], "TESTER");
  clear_championship_tables();
  start_race(21);
  if (HasFatalFailure()) return;
  // The key goes down during the race, which takes the press.
  push_key(SDL_SCANCODE_T, true);
  pump_events();
  flush_keys();
  run_race(0);
  results_log.clear();
  SDL_SetLogOutputFunction(capture_results_log, nullptr);
  game_state = GAME_STATE_NONE;
  next_game_state = GAME_STATE_AFTER_RACE;
  constexpr int HELD_FRAMES = 300;  // longer than the fades of all the screens
  int frames = 0;
  size_t answered = 0;
  std::vector<uint32_t> states;
  for (; frames < SCREEN_FRAME_LIMIT && game_state != GAME_STATE_MAIN_MENU; ++frames) {
    if (frames < HELD_FRAMES) {
      push_key(SDL_SCANCODE_T, true, SDL_KMOD_NONE, SDLK_UNKNOWN, true);
    } else if (frames == HELD_FRAMES) {
      push_key(SDL_SCANCODE_T, false);
    } else {
      // Return once on each screen that became ready.
      const size_t ready = static_cast<size_t>(std::count(results_log.begin(), results_log.end(), '\n'));
      if (ready > answered) {
        answered = ready;
        push_key(SDL_SCANCODE_RETURN, true);
        push_key(SDL_SCANCODE_RETURN, false);
      }
    }
    pump_events();
    fade_timer_tick();
    fade_timer_tick();
    timer_tick();
    service_timer_ticks();
    game_state_tick();
    if (states.empty() || states.back() != game_state) states.push_back(game_state);
  }
  SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
  g_vsync = vsync;
  EXPECT_EQ(game_state, GAME_STATE_MAIN_MENU);
  EXPECT_EQ(results_log,
            "results: round-up ready\nresults: race result ready\nresults: standings ready\n"
            "results: lap records ready\n");
  const std::vector<uint32_t> expected = {GAME_STATE_ROUND_UP, GAME_STATE_RACE_RESULT, GAME_STATE_STANDINGS,
                                          GAME_STATE_LAP_RECORDS, GAME_STATE_MAIN_MENU};
  EXPECT_EQ(states, expected);
  EXPECT_GT(frames, HELD_FRAMES) << "the screens ended while the key was held";
}

// A human's win with the winner screen after every race (option 0x20):
// nobody presses a key there, so its show time runs out and the winner
// drives a lap alone, watched, with the other cars gone; then the round-up
// and the rest, and everything the winner's lap changed is back.
TEST_F(ChampionshipRun, TheWinnerScreenTimesOutIntoTheWinnersLapAndTheResultsFollow) {
  game_type = 0;
  track_number = 1;
  racers = 2;
  difficulty = 5;
  player_mode = 0;
  human_players = 1;
  player_cars[0] = 0;
  cheat_flags = 0x20;
  start_race(7);
  if (HasFatalFailure()) return;
  run_race(0);
  const int winner = race_order[0];
  const int32_t cars = race_car_count;
  game_state = GAME_STATE_NONE;
  next_game_state = GAME_STATE_AFTER_RACE;
  std::vector<uint32_t> states;
  int lap_frames = 0, watched_other = 0, others_present = 0, max_laps = 0;
  run_until([] { return game_state == GAME_STATE_MAIN_MENU; },
            [&] {
              if (states.empty() || states.back() != game_state) states.push_back(game_state);
              if (game_state != GAME_STATE_WINNER_RACE) return;
              ++lap_frames;
              if (watched_car[0] != winner) ++watched_other;
              for (int c = 0; c < 16; ++c)
                if (c != winner && !absent_cars[c]) ++others_present;
              if (Car[winner].laps_done > max_laps) max_laps = Car[winner].laps_done;
            },
            [] { return game_state != GAME_STATE_WINNER && game_state != GAME_STATE_WINNER_RACE && press_on_screens(); });
  // (The router's state passes within its frame.)
  const std::vector<uint32_t> expected = {GAME_STATE_WINNER,      GAME_STATE_WINNER_RACE, GAME_STATE_ROUND_UP,
                                          GAME_STATE_RACE_RESULT, GAME_STATE_LAP_RECORDS, GAME_STATE_MAIN_MENU};
  EXPECT_EQ(states, expected);
  EXPECT_GT(lap_frames, 36);
  EXPECT_EQ(watched_other, 0);
  EXPECT_EQ(others_present, 0);
  EXPECT_GE(max_laps, 2) << "the winner's lap ended before a lap was run";
  EXPECT_EQ(show_race, 0);
  EXPECT_EQ(race_car_count, cars);
  EXPECT_EQ(player_mode, 0);
}

// A local champion after the eighth round: the champion's picture (a key
// ends it), the closing race of the championship's cars in reverse order on
// the home track of the champion's maker, watched car by car, with its
// finish effect of fireworks; then the champion's screen with what the
// title earns, the round pictures and the credits.
TEST_F(ChampionshipRun, ALocalChampionsSequenceRunsTheClosingRaceAndItsFinishEffect) {
  game_type = 1;
  racers = 2;
  difficulty = 2;
  player_mode = 0;
  numcars = 16;
  race_car_count = 2;
  for (int c = 0; c < 16; ++c) {
    absent_cars[c] = c < 2 ? 0 : -1;
    champ_order[c] = c;
    human_flags[c] = result_human[c] = c == 0;
    result_design[c] = c / 2;
    player_cars[c] = c / 2;
  }
  copy_name(driver_names[0], "CHAMP");
  copy_name(driver_names[1], "SECOND");
  clear_championship_tables();
  champ_points[0] = 150;
  champ_points[1] = 120;
  champ_wins[0] = 5;
  champ_kills[0] = 2;
  result_player1_car = 0;
  // The eighth round's winner's lap, had there been one, left its
  // announcements done; the closing race has its own.
  finish_announced = -1;
  finish_announce_step = 5;
  results_kind = 2;
  champ_round = 8;
  track_number = 9;
  game_state = GAME_STATE_NONE;
  next_game_state = GAME_STATE_CHAMP_OVER;
  std::vector<int32_t> sub_states;
  int effect_frames = 0, lit_frames = 0, race_track_seen = 0, cars_in_race = 0;
  run_until([] { return game_state == GAME_STATE_MAIN_MENU; }, [&] {
    if (game_state != GAME_STATE_CHAMP_OVER) return;
    if (sub_states.empty() || sub_states.back() != champ_over_state) sub_states.push_back(champ_over_state);
    if (champ_over_state != 2) return;
    race_track_seen = race_track_loaded;
    cars_in_race = race_car_count;
    if (finish_stage <= 15) return;
    ++effect_frames;
    // The fireworks: pixels other than the effect's background colour.
    int lit = 0;
    for (int i = 0; i < 640 * 400; ++i) lit += screen_buffer[i] != 112 && screen_buffer[i] != 0;
    if (lit > 0) ++lit_frames;
  });
  EXPECT_EQ(game_state, GAME_STATE_MAIN_MENU);
  const std::vector<int32_t> expected = {1, 2, 3, 5, 6, 7, 8};
  EXPECT_EQ(sub_states, expected);
  EXPECT_EQ(race_track_seen, 1);  // the home track of the champion's maker (team 0)
  EXPECT_EQ(cars_in_race, 2);
  EXPECT_GT(effect_frames, 700);
  EXPECT_GT(lit_frames, effect_frames / 2);
  // Level 2 after a full cup: tracks 9..16 open, the level rises to... the
  // next cup is the second one, at the same level.
  EXPECT_EQ(track_number, 9);
  EXPECT_EQ(difficulty, 2);
  EXPECT_EQ(champ_round, 0);
  EXPECT_TRUE(detail_flags & 0x1000);
  EXPECT_EQ(race_end_counts[0], 5);
  EXPECT_EQ(race_end_counts[1], 2);
  EXPECT_EQ(show_race, 0);
  EXPECT_EQ(finish_stage, 0);
}

// The main menu's standings and records (game types 3 and 4): no race, the
// tables shown as they are (their order rebuilt), and back to the menu.
TEST_F(ChampionshipRun, TheMenusStandingsAndRecordsShowTheTablesWithoutARace) {
  struct tCase {
    int32_t iGameType, iRacers;
    std::vector<uint32_t> aStates;
  };
  const tCase cases[] = {
      // (The race set-up's state passes within its frame, and with it the
      // router for the standings.)
      {3, 16, {GAME_STATE_STANDINGS, GAME_STATE_TEAM_STANDINGS, GAME_STATE_MAIN_MENU}},
      {3, 8, {GAME_STATE_STANDINGS, GAME_STATE_MAIN_MENU}},
      {4, 8, {GAME_STATE_AFTER_RACE, GAME_STATE_LAP_RECORDS, GAME_STATE_MAIN_MENU}},
  };
  for (const tCase& k : cases) {
    game_type = k.iGameType;
    racers = k.iRacers;
    race_car_count = 4;
    clear_championship_tables();
    champ_points[3] = 40;
    champ_points[1] = 25;
    for (int i = 0; i < 16; ++i) result_order[i] = i;
    game_state = GAME_STATE_NONE;
    next_game_state = GAME_STATE_RACE_SETUP;
    std::vector<uint32_t> states;
    run_until([] { return game_state == GAME_STATE_MAIN_MENU; },
              [&] {
                if (states.empty() || states.back() != game_state) states.push_back(game_state);
              });
    EXPECT_EQ(states, k.aStates) << "game type " << k.iGameType;
    EXPECT_EQ(champ_points[3], 40);
    EXPECT_EQ(champ_order[0], 3);
    EXPECT_EQ(champ_order[1], 1);
  }
}

// After a time trial: one page for each human car that completed a lap, in
// car-slot order (a human without a completed lap and the computer cars get
// none), then the lap records and the main menu.
TEST_F(ChampionshipRun, ATimeTrialShowsAPageForEachHumanWithALapInSlotOrder) {
  game_type = 2;
  numcars = 16;
  track_number = 1;
  for (int c = 0; c < 16; ++c) {
    human_flags[c] = c == 1 || c == 4 || c == 6 ? 1 : 0;
    Car[c].laps_done = 3;
    Car[c].best_lap = 60.0f + c;
    result_design[c] = c / 2;
  }
  Car[4].laps_done = 1;  // no lap completed
  Car[6].laps_done = 2;
  fastest_lap_car = 1;
  fastest_lap_time = 61.0f;
  game_state = GAME_STATE_NONE;
  next_game_state = GAME_STATE_TIME_TRIAL;
  std::vector<uint32_t> states;
  std::vector<int32_t> pages;  // the car of each page: the walk resumes after it
  run_until([] { return game_state == GAME_STATE_MAIN_MENU; }, [&] {
    if (states.empty() || states.back() != game_state) states.push_back(game_state);
    if (game_state == GAME_STATE_TIME_TRIAL && time_trial_page_open && (pages.empty() || pages.back() != time_trial_next))
      pages.push_back(time_trial_next);
  });
  EXPECT_EQ(states, (std::vector<uint32_t>{GAME_STATE_TIME_TRIAL, GAME_STATE_LAP_RECORDS, GAME_STATE_MAIN_MENU}));
  EXPECT_EQ(pages, (std::vector<int32_t>{2, 7}));  // cars 1 and 6
  for (int c = 0; c < 16; ++c) human_flags[c] = 0;
}

// A race from the menus (two racers, the strongest level) with player 1's
// car left standing on the grid: the car never moves on its own, but in
// some races the computer car, done with its lap, runs into it and pushes
// it on. Which race it is follows from the random sequence the race starts
// from (in the program: from how long the attract demo ran before it), so
// the program's idle race can be one of these.
TEST_F(ChampionshipRun, AnIdleCarOnlyMovesWhenTheComputerCarRunsIntoIt) {
  game_type = 0;
  track_number = 1;
  racers = 2;
  difficulty = 5;
  human_players = 1;
  player_mode = 0;
  network_on = 0;
  for (int k = 0; k < 16; ++k) {
    player_cars[k] = k == 0 ? 0 : -1;
    manual[k] = 1;
  }
  seed_random(134 * 7919u);  // a sequence whose computer car (slot 5) hits the idle car
  start_race(134);
  const int car = player1_car;
  ASSERT_EQ(car, 0);
  float last[3];
  chunk_point_to_world(Car[car].cur_chunk, Car[car].pos, last);
  float before_hit = 0, after_hit = 0;
  int hit_by = -1;
  const uint32_t no_input[16] = {};
  for (int t = 0; t < RACE_TICK_LIMIT && racing; ++t) {
    headless_race_step(no_input);
    float now[3];
    chunk_point_to_world(Car[car].cur_chunk, Car[car].pos, now);
    const float step = std::hypot(now[0] - last[0], now[1] - last[1], now[2] - last[2]);
    std::memcpy(last, now, sizeof now);
    if (hit_by < 0 && Car[car].last_hit_timer != 0 && Car[car].last_hit_by != car) hit_by = Car[car].last_hit_by;
    (hit_by < 0 ? before_hit : after_hit) += step;
  }
  headless_race_end();
  EXPECT_EQ(before_hit, 0.0f);
  EXPECT_EQ(hit_by, 5);
  EXPECT_GT(after_hit, 500.0f) << "the pushed car";
}

}  // namespace
