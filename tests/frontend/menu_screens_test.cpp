// The menus' behaviour on the generated data, screen by screen, driven
// through their own handlers with keys in the key queue: the main menu's
// idle demo, keys, quit question and hand-overs; the race-type menu's cup
// icon and value lists; the car menu's limits and the reproduced first-pick
// fault; the disk menu's rows and slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/angle_tables.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/car_records.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "core/replay.h"
#include "core/tick_timer.h"
#include "frontend/car_menu.h"
#include "frontend/champ_save.h"
#include "frontend/championship.h"
#include "frontend/disk_menu.h"
#include "frontend/frontend_globals.h"
#include "frontend/main_menu.h"
#include "frontend/screen_framework.h"
#include "frontend/track_menu.h"
#include "frontend/type_menu.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/settings.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/track_catalogue.h"

namespace {

// Scan codes of the keys the tests press.
constexpr int KEY_UP = 72, KEY_DOWN = 80, KEY_F11 = 87, KEY_ENTER = 0x1C, KEY_ESC = 0x01, KEY_SPACE = 0x39,
              KEY_Y = 0x15, KEY_N = 0x31;

void press(int scan_code) {
  key_event(scan_code);
  key_event(scan_code | 0x80);
}

class MenuScreens : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("menu-screens"); }

  void SetUp() override {
    ASSERT_FALSE(root.empty());
    in_data_ = std::make_unique<WorkingDirectory>(root + "/DIDUDAR");
    reset_frame(640, 400);
    reset_track_catalogue();
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    flush_keys();
    pointer_reset_state();
    soundon = 0;
    game_state = next_game_state = GAME_STATE_MAIN_MENU;
    load_frontend_graphics(0);
  }
  void TearDown() override {
    finish_palette_fade();
    flush_keys();
    release_frontend_buffers();
    free_car_preview_of(0);
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    game_state = next_game_state = GAME_STATE_NONE;
    quit_requested = attract_demo = replay_mode = 0;
    fade_action = FADE_ACTION_NONE;
    start_delay_end = 0;
    quit_prompt = 0;
    game_type = 0;
    track_number = 1;
    track_unlocks = 0;
    racers = 16;
    difficulty = 3;
    cheat_flags = detail_flags = 0;
    network_on = 0;
    net_mode = NET_MODE_MODERN;
    g_vr_menu_mode = 0;
    g_fix_car_menu_bug = 1;
    champ_round = 0;
    menu_return = 0;
    in_data_.reset();
  }
  // The main menu after its full set-up, faded in and ready for input.
  static void main_menu_ready() {
    main_menu_load();
    main_menu_update();  // the first frame starts the fade-in
    finish_palette_fade();
    main_menu_update();  // the fade-in has ended
    ASSERT_EQ(fade_in_running, 0);
  }
  std::unique_ptr<WorkingDirectory> in_data_;
};
std::string MenuScreens::root;

TEST_F(MenuScreens, TheMainMenuStartsTheAttractDemoAfterItsIdleTicksOnly) {
  struct tCase {
    const char* szWhy;
    int32_t iTicks;
    void (*pfnArrange)();
    bool bDemo;
  };
  const tCase cases[] = {
      {"idle", ATTRACT_IDLE_TICKS, [] {}, true},
      {"a tick short", ATTRACT_IDLE_TICKS - 1, [] {}, false},
      {"quit question", ATTRACT_IDLE_TICKS, [] { quit_prompt = 1; }, false},
      {"network game", ATTRACT_IDLE_TICKS, [] { network_on = 2; }, false},
      {"VR menu mode", ATTRACT_IDLE_TICKS, [] { g_vr_menu_mode = -1; }, false},
      {"fade pending", ATTRACT_IDLE_TICKS, [] { fade_action = FADE_ACTION_SUB_MENU; }, false},
  };
  for (const tCase& c : cases) {
    main_menu_ready();
    c.pfnArrange();
    frame_ticks = c.iTicks;
    main_menu_update();
    EXPECT_EQ(attract_demo != 0, c.bDemo) << c.szWhy;
    if (c.bDemo) {
      EXPECT_EQ(replay_mode, 2);
      EXPECT_EQ(fade_action, FADE_ACTION_RACE);
    }
    finish_palette_fade();
    attract_demo = replay_mode = quit_prompt = network_on = g_vr_menu_mode = 0;
    fade_action = FADE_ACTION_NONE;
    shown_game_type = -1;
  }
  // A key resets the idle count.
  main_menu_ready();
  frame_ticks = ATTRACT_IDLE_TICKS - 1;
  press(KEY_DOWN);
  main_menu_update();
  EXPECT_LT(frame_ticks, 5);
}

// The attract demo plays its replay from the first frame to the last, then
// hands back to the menu: asked for by F11, and again after the idle ticks,
// which the menu counts in the clock that positions the replay (a replay
// watched before left its length there, by which that clock is held).
TEST_F(MenuScreens, TheAttractDemoPlaysItsReplayFromTheStartToTheEndAfterF11AndAfterTheIdleTicks) {
  if (sin_table[4096] == 0) build_angle_tables();
  scale_car_models();
  struct tPlayed {
    int32_t iFirst = -1, iLast = -1, iFrames = 0, iLength = 0;
  };
  // Frames of the program until the demo has handed back to the menu: the
  // fade timer's two ticks, the game tick, then the state machine.
  auto play_demo = [] {
    tPlayed p;
    for (int frame = 0; frame < 5000; ++frame) {
      fade_timer_tick();
      fade_timer_tick();
      timer_tick();
      service_timer_ticks();
      game_state_tick();
      if (game_state == GAME_STATE_RACE && race_under_way) {
        ++p.iFrames;
        if (p.iFirst < 0) p.iFirst = replay_position;
        p.iLast = replay_position;
        p.iLength = replay_frames;
      }
      if (p.iFrames > 0 && game_state == GAME_STATE_MAIN_MENU) break;
    }
    return p;
  };
  main_menu_ready();
  press(KEY_F11);
  for (const char* why : {"F11", "idle"}) {
    const tPlayed p = play_demo();
    EXPECT_EQ(game_state, GAME_STATE_MAIN_MENU) << why << ": the demo did not hand back to the menu";
    ASSERT_GT(p.iLength, 100) << why << ": no intro replay was played";
    // The clock is put back to frame 0 once the race is under way; the
    // frame drawn after that has run its first tick or two.
    EXPECT_LE(p.iFirst, 2) << why;
    EXPECT_EQ(p.iLast, p.iLength - 1) << why;
    EXPECT_GE(p.iFrames, p.iLength - 1) << why;
    frame_ticks = ATTRACT_IDLE_TICKS;
  }
  set_game_state(GAME_STATE_NONE);
}

TEST_F(MenuScreens, TheMainMenuKeysStopAtTheEndsAndTheQuitQuestionTakesOnlyY) {
  main_menu_ready();
  main_menu_item = 0;
  press(KEY_UP);
  main_menu_keys();
  EXPECT_EQ(main_menu_item, 0);
  main_menu_item = MAIN_ITEM_START;
  press(KEY_DOWN);
  main_menu_keys();
  EXPECT_EQ(main_menu_item, MAIN_ITEM_START);

  for (int answer : {KEY_N, KEY_DOWN, KEY_ESC}) {
    main_menu_item = MAIN_ITEM_QUIT;
    press(KEY_ENTER);
    main_menu_keys();
    ASSERT_EQ(quit_prompt, 1);
    press(answer);
    main_menu_keys();
    EXPECT_EQ(quit_prompt, 0) << answer;
    EXPECT_EQ(quit_requested, 0) << answer;
  }
  press(KEY_ENTER);
  press(KEY_Y);
  main_menu_keys();
  EXPECT_NE(quit_requested, 0);
  EXPECT_EQ(fade_action, FADE_ACTION_RACE);
  quit_requested = quit_prompt = 0;
  finish_palette_fade();
  fade_action = FADE_ACTION_NONE;
  shown_game_type = -1;

  main_menu_item = 2;
  press(KEY_F11);
  press(KEY_DOWN);
  main_menu_keys();
  EXPECT_NE(attract_demo, 0);
  EXPECT_EQ(main_menu_item, 2) << "no key is read after F11";
}

TEST_F(MenuScreens, TheStartNeedsACarAndATrackFile) {
  main_menu_ready();
  main_menu_item = MAIN_ITEM_START;
  preview_car = -1;
  main_menu_start_item();
  EXPECT_EQ(fade_action, FADE_ACTION_NONE);
  EXPECT_EQ(no_track_notice, 0);

  preview_car = 0;
  track_number = COMMUNITY_TRACK_NUMBER;  // none selected
  main_menu_start_item();
  EXPECT_EQ(fade_action, FADE_ACTION_NONE);
  EXPECT_EQ(no_track_notice, 1);

  // With both, the start sound follows the fade; without sound the race is
  // prepared at once and the race set-up comes next.
  track_number = 1;
  main_menu_start_item();
  ASSERT_EQ(fade_action, FADE_ACTION_START_SOUND);
  EXPECT_EQ(no_track_notice, 0);
  finish_palette_fade();
  soundon = 0;
  record_replays = 1;
  player_cars[0] = 4;
  preview_car = 6;
  EXPECT_EQ(main_menu_fade_done(), 1);
  EXPECT_EQ(start_delay_end, 0);
  EXPECT_EQ(replay_mode, 1);
  ASSERT_EQ(fade_action, FADE_ACTION_RACE);
  finish_palette_fade();
  EXPECT_EQ(main_menu_fade_done(), 1);
  EXPECT_EQ(next_game_state, GAME_STATE_RACE_SETUP);
  EXPECT_EQ(race_ready, 45);
  EXPECT_EQ(player_cars[0], 6) << "player 1 races the previewed car";
  EXPECT_EQ(main_menu_loaded, 0);
  for (uint8_t* picture : front_pictures) EXPECT_EQ(picture, nullptr);

  // With sound the start waits 108 ticks for its sample.
  main_menu_ready();
  soundon = -1;
  main_menu_item = MAIN_ITEM_START;
  main_menu_start_item();
  finish_palette_fade();
  frame_ticks = 10;
  main_menu_fade_done();
  EXPECT_EQ(start_delay_end, 10 + START_SOUND_TICKS);
  EXPECT_EQ(fade_action, FADE_ACTION_NONE);
}

TEST_F(MenuScreens, ACommunityTrackThatDoesNotLoadShowsNoPreviewAndDoesNotStart) {
  ASSERT_TRUE(write_text_file("../TRACKS/BROKEN.TRK", "  12 0 0 0\nnot a track\n"));
  reset_track_catalogue();
  scan_community_tracks();
  ASSERT_TRUE(select_community_track("BROKEN.TRK", 0, 0));
  track_number = COMMUNITY_TRACK_NUMBER;
  track_menu_enter();  // the preview's load fails: the menu goes on
  EXPECT_NE(menu_track_unusable, 0);
  track_menu_update();
  track_menu_leave();
  main_menu_ready();
  main_menu_item = MAIN_ITEM_START;
  main_menu_start_item();
  EXPECT_EQ(fade_action, FADE_ACTION_NONE);
  EXPECT_EQ(no_track_notice, 1);
  std::remove("../TRACKS/BROKEN.TRK");
  reset_track_catalogue();
  EXPECT_TRUE(load_menu_preview_track(1));
  EXPECT_EQ(menu_track_unusable, 0);
}

TEST_F(MenuScreens, ASubMenuIsEnteredAfterTheFadeAndHandsBackItsPictures) {
  main_menu_ready();
  main_menu_item = MAIN_ITEM_TYPE;
  press(KEY_ENTER);
  main_menu_keys();
  ASSERT_EQ(fade_action, FADE_ACTION_SUB_MENU);
  EXPECT_EQ(main_menu_fade_done(), 1) << "the fade still runs";
  EXPECT_EQ(next_game_state, GAME_STATE_MAIN_MENU);
  finish_palette_fade();
  main_menu_fade_done();
  EXPECT_EQ(next_game_state, GAME_STATE_TYPE_MENU);
  EXPECT_EQ(menu_return, 1);
  EXPECT_EQ(front_pictures[FRONT_SLOT_NAMES], nullptr);

  // Back from the sub-menu: the shared pictures stay, only the game type's
  // are loaded again.
  uint8_t* background = front_pictures[FRONT_SLOT_BACKGROUND];
  main_menu_loaded = 0;
  main_menu_enter();
  EXPECT_NE(main_menu_loaded, 0);
  EXPECT_EQ(front_pictures[FRONT_SLOT_BACKGROUND], background);
  EXPECT_NE(front_pictures[FRONT_SLOT_NAMES], nullptr);
  EXPECT_EQ(menu_return, 0);
  EXPECT_EQ(main_menu_item, MAIN_ITEM_TYPE);
}

TEST_F(MenuScreens, TheCupIconPassesTheUnlockedCupsAndTheTrackKeepsItsRow) {
  struct tCase {
    int32_t iUnlocks;
    std::vector<int32_t> aCups;
  };
  const tCase cases[] = {{0, {0, 0}}, {1, {1, 0}}, {2, {2, 0}}, {3, {1, 2, 0}}};
  for (const tCase& c : cases) {
    track_unlocks = c.iUnlocks;
    track_number = 3;
    shown_cup = 0;
    std::vector<int32_t> cups;
    for (size_t i = 0; i < c.aCups.size(); ++i) {
      type_menu_cycle_cup();
      cups.push_back(shown_cup);
    }
    EXPECT_EQ(cups, c.aCups) << "unlocks " << c.iUnlocks;
    EXPECT_EQ(track_number, 8 * shown_cup + 3);
  }
}

TEST_F(MenuScreens, TheRaceTypeListsChangeTheirValueWithinTheirRanges) {
  type_menu_enter();
  EXPECT_EQ(type_menu_row, TYPE_ROW_EXIT);
  // The game type: a time trial has one racer; leaving it gives 16 again.
  type_menu_list = 1;
  racers = 8;
  type_menu_step(+1);
  EXPECT_EQ(game_type, 1);
  EXPECT_EQ(racers, 8);
  type_menu_step(+1);
  EXPECT_EQ(game_type, 2);
  EXPECT_EQ(racers, 1);
  type_menu_step(+1);
  EXPECT_EQ(game_type, 2);
  type_menu_step(-1);
  EXPECT_EQ(game_type, 1);
  EXPECT_EQ(racers, 16);
  type_menu_step(-1);
  type_menu_step(-1);
  EXPECT_EQ(game_type, 0);

  // Level 0..5; the fixed-level cheat keeps it and refuses the pointer.
  type_menu_list = 2;
  difficulty = 0;
  for (int i = 0; i < 8; ++i) type_menu_step(-1);
  EXPECT_EQ(difficulty, 5);
  for (int i = 0; i < 8; ++i) type_menu_step(+1);
  EXPECT_EQ(difficulty, 0);
  cheat_flags = 0x2;
  type_menu_step(-1);
  EXPECT_EQ(difficulty, 0);
  EXPECT_FALSE(type_menu_apply_value(3));
  cheat_flags = 0;
  EXPECT_TRUE(type_menu_apply_value(3));
  EXPECT_EQ(difficulty, 3);

  // Racers 2, 8, 16, none in a time trial.
  type_menu_list = 3;
  racers = 2;
  type_menu_step(+1);
  EXPECT_EQ(racers, 8);
  type_menu_step(+1);
  type_menu_step(+1);
  EXPECT_EQ(racers, 16);
  EXPECT_FALSE(type_menu_apply_value(4));
  EXPECT_TRUE(type_menu_apply_value(2));
  EXPECT_EQ(racers, 2);

  // Up and Down on the rows skip the car-set row unless it is offered.
  type_menu_list = 0;
  type_menu_row = TYPE_ROW_EXIT;
  type_menu_step(-1);
  EXPECT_EQ(type_menu_row, TYPE_ROW_DAMAGE);
  car_set_row = 1;
  type_menu_step(+1);
  EXPECT_EQ(type_menu_row, TYPE_ROW_CAR_SET);
}

TEST_F(MenuScreens, AChampionshipIsConfirmedInItsCupAndARunningOneOnlyAsksToEnd) {
  type_menu_enter();
  game_type = 1;
  shown_cup = 1;
  champ_points[4] = 30;
  type_menu_confirm();
  EXPECT_EQ(track_number, 9);
  EXPECT_EQ(champ_round, 0);
  EXPECT_EQ(champ_points[4], 0);
  EXPECT_NE(type_menu_finished, 0);
  finish_palette_fade();

  // A running cup: the rows are the question and the exit; Y ends it.
  champ_round = 3;
  type_menu_enter();
  ASSERT_NE(champ_running, 0);
  press(KEY_DOWN);
  press(KEY_UP);
  press(KEY_ENTER);
  type_menu_update();
  EXPECT_EQ(type_menu_list, TYPE_LIST_QUESTION);
  press(KEY_Y);
  type_menu_update();
  EXPECT_EQ(game_type, 0);
  EXPECT_EQ(champ_running, 0);
  EXPECT_EQ(type_menu_list, 0);
}

TEST_F(MenuScreens, ACarDesignHasItsLimitOfPlayers) {
  struct tCase {
    int32_t iMode, iNetwork, iRacers, iHolders;
    bool bAllowed;
  };
  const tCase cases[] = {
      {NET_MODE_MODERN, 0, 8, 1, true},    // no network game: two per design
      {NET_MODE_MODERN, 0, 8, 2, false},
      {NET_MODE_MODERN, 3, 8, 1, false},   // a modern game of fewer than 16: one
      {NET_MODE_MODERN, 3, 16, 1, true},
      {NET_MODE_LEGACY, 3, 8, 1, true},
  };
  for (const tCase& c : cases) {
    net_mode = c.iMode;
    network_on = c.iNetwork;
    racers = c.iRacers;
    car_type_counts[5] = c.iHolders;
    EXPECT_EQ(car_within_limit(5), c.bAllowed) << c.iMode << " " << c.iNetwork << " " << c.iRacers;
  }
  EXPECT_TRUE(car_within_limit(-1)) << "no car is never refused";
  car_type_counts[5] = 0;
}

TEST_F(MenuScreens, WithoutTheFixTheFirstPickIsSwallowed) {
  for (bool fix : {true, false}) {
    g_fix_car_menu_bug = fix ? 1 : 0;
    player_cars[0] = 0;
    car_menu_enter();
    car_menu_item = 3;
    press(KEY_ENTER);
    for (int frame = 0; frame < 40; ++frame) {
      timer_ticks = 2;
      car_menu_update();
    }
    EXPECT_EQ(shown_car, fix ? 3 : 0) << (fix ? "with" : "without") << " the fix";
    EXPECT_EQ(player_cars[0], fix ? 3 : 0);
    EXPECT_NE(car_settled, 0);
    car_menu_leave();
  }
}

TEST_F(MenuScreens, ALockedCupCarIsGivenBackOnLeaving) {
  game_type = 1;
  track_number = 10;  // the second round of a cup
  player_cars[0] = 2;
  car_menu_enter();
  EXPECT_EQ(locked_car, 2);
  car_menu_item = 6;
  press(KEY_ENTER);
  for (int frame = 0; frame < 40; ++frame) {
    timer_ticks = 2;
    car_menu_update();
  }
  EXPECT_EQ(shown_car, 6);
  car_menu_leave();
  EXPECT_EQ(player_cars[0], 2);
}

TEST_F(MenuScreens, TheDiskMenuStartsOnExitAndShowsASaveAtOnce) {
  load_frontend_graphics(1);
  std::remove("champ1.sav");
  disk_menu_enter();
  EXPECT_EQ(disk_menu_row, 2);
  EXPECT_EQ(champ_slot_info[0].iValid, 0);
  // Load an empty slot: a message and nothing changes.
  press(KEY_UP);
  press(KEY_ENTER);
  press(KEY_ENTER);
  track_number = 3;
  disk_menu_update();
  EXPECT_EQ(disk_menu_message, DISK_MESSAGE_EMPTY);
  EXPECT_EQ(track_number, 3);
  // Save into slot 1: the slot shows at once.
  press(KEY_ESC);
  press(KEY_UP);
  press(KEY_ENTER);
  press(KEY_ENTER);
  disk_menu_update();
  EXPECT_EQ(disk_menu_message, DISK_MESSAGE_SAVED);
  EXPECT_EQ(champ_slot_info[0].iValid, -1);
  EXPECT_EQ(champ_slot_info[0].iTrack, 3);
  EXPECT_EQ(read_file("champ1.sav").size(), static_cast<size_t>(CHAMP_SAVE_SIZE));
  std::remove("champ1.sav");
  // Enter on the exit leaves.
  press(KEY_DOWN);
  press(KEY_DOWN);
  press(KEY_ENTER);
  disk_menu_update();
  EXPECT_NE(disk_menu_finished, 0);
  disk_menu_leave();
}

}  // namespace
