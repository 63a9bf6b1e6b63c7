// The screens after a race on the generated data, driven through their own
// handlers with the 36 Hz screen counter set by the test (the timer's
// place) and the palette fades stepped by the fade timer's body: their
// time-outs, keys held from before, the winner screen's two ways out, the
// lap records' second page, the credits' pages, the round pictures, the
// champion's picture; what the round-up prints; and that every screen
// turns a time into hundredths the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "frontend/champ_over.h"
#include "frontend/champ_winner.h"
#include "frontend/championship.h"
#include "frontend/credits.h"
#include "frontend/race_results.h"
#include "frontend/record_screens.h"
#include "frontend/result_step.h"
#include "frontend/round_up.h"
#include "frontend/screen_framework.h"
#include "frontend/standings.h"
#include "frontend/winner_screen.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/palette.h"
#include "track/race_messages.h"

namespace {

void press_enter() {
  key_event(SCAN_ENTER);
  key_event(SCAN_ENTER | 0x80);
}

// An update with the fade timer's ticks of about one game tick.
int update_once(int (*update)()) {
  fade_timer_tick();
  fade_timer_tick();
  return update();
}

// Updates until the phase is `phase` (or the screen is done); the updates' last result.
int update_until_phase(int (*update)(), const int32_t* phase, int32_t wanted, int limit = 400) {
  int r = 0;
  for (int i = 0; i < limit && *phase != wanted && r == 0; ++i) r = update_once(update);
  return r;
}

int update_until_done(int (*update)(), int limit = 400) {
  for (int i = 0; i < limit; ++i)
    if (update_once(update)) return -1;
  return 0;
}

class ResultScreens : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("result-screens"); }

  void SetUp() override {
    ASSERT_FALSE(root.empty());
    in_data_ = std::make_unique<WorkingDirectory>(root + "/DIDUDAR");
    reset_frame(640, 400);
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    flush_keys();
    std::memset(key_state, 0, sizeof key_state);
    pointer_reset_state();
    soundon = musicon = musicvolume = 0;
    cheat_flags = detail_flags = 0;
    game_type = 0;
    player_mode = 0;
    char ingame[32] = "ingame.eng";
    load_language_texts(ingame, 0);
    demo_race();
  }
  void TearDown() override {
    finish_palette_fade();
    flush_keys();
    std::memset(key_state, 0, sizeof key_state);
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    game_type = 0;
    player_mode = 0;
    detail_flags = 0;
    in_data_.reset();
  }
  // Four cars of a finished race: car 2 first.
  static void demo_race() {
    numcars = 16;
    race_car_count = 4;
    race_laps = 3;
    const int32_t finish[4] = {2, 0, 3, 1};
    for (int c = 0; c < 16; ++c) {
      result_order[c] = c < 4 ? finish[c] : c;
      result_design[c] = c / 2;
      result_human[c] = c == 0;
      result_absent[c] = c < 4 ? 0 : -1;
      result_kills[c] = 0;
      result_laps[c] = 4;
      result_lives[c] = 3;
      result_best_lap[c] = 60.0f + c;
      result_race_time[c] = 200.0f + c;
      copy_name(driver_names[c], std::string("CAR" + std::to_string(c)).c_str());
    }
    fastest_lap_car = 2;
    fastest_lap_time = 62.0f;
    result_player1_car = 0;
    result_player1_position = 1;
  }
  std::unique_ptr<WorkingDirectory> in_data_;
};
std::string ResultScreens::root;

TEST_F(ResultScreens, EachScreenLeavesAfterItsTimeOutCountedFromTheEndOfItsFadeIn) {
  struct tScreen {
    const char* szName;
    std::function<void()> enter;
    int (*update)();
    void (*leave)();
    const int32_t* phase;
    int32_t iGameType;
    int32_t iTimeOut;  // 0: waits for a key only
  };
  const tScreen screens[] = {
      {"race result", race_result_enter, race_result_update, race_result_leave, &race_result_phase, 0, 2160},
      {"round-up", round_up_enter, round_up_update, round_up_leave, &round_up_phase, 0, 2160},
      {"standings", standings_enter, standings_update, standings_leave, &standings_phase, 1, 2160},
      {"standings shown from the menu", standings_enter, standings_update, standings_leave, &standings_phase, 3, 0},
      {"team standings", team_standings_enter, team_standings_update, team_standings_leave, &team_standings_phase, 1,
       2160},
      {"team standings shown", team_standings_enter, team_standings_update, team_standings_leave,
       &team_standings_phase, 3, 0},
      {"time trial", [] { time_trial_enter(0); }, time_trial_update, time_trial_leave, &time_trial_phase, 2, 2160},
      {"lap records after a race", lap_records_enter, lap_records_update, lap_records_leave, &lap_records_phase, 0,
       720},
      {"lap records from the menu", lap_records_enter, lap_records_update, lap_records_leave, &lap_records_phase, 4, 0},
  };
  for (const tScreen& s : screens) {
    SCOPED_TRACE(s.szName);
    game_type = s.iGameType;
    s.enter();
    ASSERT_EQ(*s.phase, RESULT_PHASE_FADING_IN);
    ASSERT_EQ(update_until_phase(s.update, s.phase, RESULT_PHASE_WAITING), 0);
    ASSERT_EQ(*s.phase, RESULT_PHASE_WAITING);
    const int32_t last = s.iTimeOut ? s.iTimeOut - 1 : 100000;
    frame_ticks.store(last);
    EXPECT_EQ(update_once(s.update), 0);
    EXPECT_EQ(*s.phase, RESULT_PHASE_WAITING) << "left a tick early";
    if (s.iTimeOut) {
      frame_ticks.store(s.iTimeOut);
      EXPECT_EQ(update_once(s.update), 0);
    } else {
      press_enter();  // only a key ends it
      EXPECT_EQ(update_once(s.update), 0);
    }
    EXPECT_EQ(*s.phase, RESULT_PHASE_FADING_OUT);
    EXPECT_EQ(update_until_done(s.update), -1);
    s.leave();
    EXPECT_EQ(*s.phase, RESULT_PHASE_IDLE);
  }
}

TEST_F(ResultScreens, AKeyHeldFromBeforeIsWaitedOutAndAKeyDuringTheFadeInLeavesAtOnce) {
  key_state[SCAN_ENTER] = 1;  // held since the screen before, its press long taken
  race_result_enter();
  update_until_phase(race_result_update, &race_result_phase, RESULT_PHASE_WAITING);
  ASSERT_EQ(result_keys_held, -1);
  key_event(0x39);  // another key while the first is still down
  for (int i = 0; i < 5; ++i) update_once(race_result_update);
  EXPECT_EQ(race_result_phase, RESULT_PHASE_WAITING);
  key_state[SCAN_ENTER] = 0;
  key_event(0x39 | 0x80);
  update_once(race_result_update);  // every key up
  EXPECT_EQ(result_keys_held, 0);
  EXPECT_EQ(race_result_phase, RESULT_PHASE_WAITING);
  press_enter();
  update_once(race_result_update);
  EXPECT_EQ(race_result_phase, RESULT_PHASE_FADING_OUT);
  race_result_leave();

  round_up_enter();
  press_enter();
  update_once(round_up_update);
  EXPECT_EQ(round_up_phase, RESULT_PHASE_FADING_OUT);
  EXPECT_EQ(fade_keep_music, -1);  // the results music plays on into the next screen
  round_up_leave();
}

TEST_F(ResultScreens, TheWinnerScreenEndsWithoutAFadeWhenItsShowTimeRunsOutAndWithOneOnAKey) {
  Car[0].design = 0;
  result_order[0] = 0;
  struct tCase {
    bool bKey;
    int32_t iExitCode;
  };
  for (const tCase k : {tCase{false, -1}, tCase{true, 0}}) {
    winner_enter(0, 0);
    EXPECT_EQ(winner_show_ticks, WINNER_SHOW_TICKS_SILENT);  // no music
    update_until_phase(winner_update, &winner_phase, RESULT_PHASE_WAITING);
    ASSERT_EQ(winner_phase, RESULT_PHASE_WAITING);
    // The car turns 32 units a tick, the ticks of a slow frame at once.
    const int16_t yaw = Car[0].rel_yaw;
    timer_ticks.store(5);
    winner_update();
    EXPECT_EQ(Car[0].rel_yaw, static_cast<int16_t>((yaw + 160) & 0x3FFF));
    if (k.bKey) {
      press_enter();
      EXPECT_EQ(update_once(winner_update), 0);
      EXPECT_EQ(winner_phase, RESULT_PHASE_FADING_OUT);
      EXPECT_EQ(update_until_done(winner_update), -1);
    } else {
      frame_ticks.store(WINNER_SHOW_TICKS_SILENT);
      EXPECT_EQ(winner_update(), 0);
      frame_ticks.store(WINNER_SHOW_TICKS_SILENT + 1);
      EXPECT_EQ(winner_update(), -1);
      EXPECT_EQ(winner_phase, RESULT_PHASE_WAITING);  // no fade
    }
    EXPECT_EQ(winner_exit_code(), k.iExitCode);
    winner_leave();
  }
}

TEST_F(ResultScreens, TheLapRecordsShowTheBonusTracksOnASecondPageWithTheMusicPlayingOn) {
  detail_flags = 0x20000;
  lap_records_enter();
  update_until_phase(lap_records_update, &lap_records_phase, RESULT_PHASE_WAITING);
  press_enter();
  update_once(lap_records_update);
  EXPECT_EQ(fade_keep_music, -1);
  EXPECT_EQ(update_until_phase(lap_records_update, &lap_records_phase, RESULT_PHASE_FADING_IN), 0);
  EXPECT_EQ(lap_records_page, 2);
  update_until_phase(lap_records_update, &lap_records_phase, RESULT_PHASE_WAITING);
  frame_ticks.store(LAP_RECORDS_TIME_OUT_TICKS);
  EXPECT_EQ(update_until_done(lap_records_update), -1);
  EXPECT_EQ(fade_keep_music, 0);  // the music ends with the last page after a race
  lap_records_leave();
}

TEST_F(ResultScreens, TheCreditsShowThirteenPagesAndAKeyEndsThemAfterTheCurrentOne) {
  struct tCase {
    int32_t iKeyOnPage;  // 0: no key
    int32_t iPages;
  };
  for (const tCase k : {tCase{0, CREDITS_PAGE_COUNT}, tCase{3, 3}}) {
    credits_enter();
    int result = 0;
    for (int i = 0; i < 20000 && result == 0; ++i) {
      frame_ticks.store(frame_ticks.load() + 1);
      if (k.iKeyOnPage && credits_pages_shown == k.iKeyOnPage && credits_stage == 5) press_enter();
      result = update_once(credits_update);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(credits_pages_shown, k.iPages);
    EXPECT_EQ(fade_keep_music, 0);  // the last page's fade ends the music
    credits_leave();
    EXPECT_EQ(credits_stage, 0);
  }
}

TEST_F(ResultScreens, TheRoundPicturesTakeFourSecondsEachAndAKeySkipsTheRest) {
  for (const bool key : {false, true}) {
    load_round_picture();
    int result = 0, shown_ticks = 0;
    for (int i = 0; i < 20000 && result == 0; ++i) {
      if (round_picture_phase == RESULT_PHASE_WAITING) {
        ++shown_ticks;
        frame_ticks.store(frame_ticks.load() + 1);
        if (key && round_picture_count == 2) press_enter();
      }
      result = update_once(round_picture_update);
    }
    EXPECT_EQ(result, -1);
    if (key)
      EXPECT_LT(shown_ticks, 2 * 144 + 2);
    else
      EXPECT_GE(shown_ticks, 8 * 144);
    round_picture_leave();
  }
}

TEST_F(ResultScreens, TheChampionsPictureAnimatesForItsDurationAndAKeyStaysQueued) {
  load_champ_winner();
  EXPECT_EQ(champ_winner_frame_count, 12);
  EXPECT_EQ(champ_winner_duration, CHAMP_WINNER_TICKS_SHORT);  // no music
  update_until_phase(champ_winner_update, &champ_winner_phase, RESULT_PHASE_WAITING);
  // Ticks since the last update are taken at once; frames that fell behind
  // are skipped, two ticks a frame.
  timer_ticks.store(7);
  champ_winner_update();
  EXPECT_EQ(champ_winner_frame, 4);
  frame_ticks.store(CHAMP_WINNER_TICKS_SHORT);
  EXPECT_NE(champ_winner_update(), 0);
  champ_winner_leave();

  load_champ_winner();
  update_until_phase(champ_winner_update, &champ_winner_phase, RESULT_PHASE_WAITING);
  press_enter();
  EXPECT_EQ(champ_winner_update(), -1);
  EXPECT_NE(key_available(), 0);
  champ_winner_leave();
}

TEST_F(ResultScreens, TheRoundUpNamesTheWinnerTheFastestLapTheMostWrecksAndThePlayers) {
  struct tLine {
    const char* szText;
    int32_t iY;
  };
  auto lines = [] {
    round_up_enter();
    std::vector<std::string> out;
    for (int i = 0; i < round_up_line_count; ++i)
      out.push_back(std::to_string(round_up_lines[i].iY) + " " + round_up_lines[i].szText);
    round_up_leave();
    return out;
  };
  // Cars 3 and 1 wrecked two each: the better placed car 3 is named. Player
  // 1 is second with a timed lap.
  result_kills[3] = result_kills[1] = 2;
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "8 WINNER", "41 CAR2  DESILVA", "74 FASTEST LAP", "107 CAR2  DESILVA  01:02:00",
                         "140 MOST WRECKS", "173 CAR3  DESILVA  WRECKS 2", "210 PLAYER 1",
                         "243 CAR0  AUTO ARIEL", "272 POS: 2ND  BEST 01:00:00  WRECKS 0"}));
  // No timed lap, no wrecks: the later sections move up. Player 1 last of
  // the four, without a completed lap; player 2 on a split screen.
  std::memset(result_kills, 0, sizeof result_kills);
  fastest_lap_car = -1;
  fastest_lap_time = NO_FASTEST_LAP;
  result_player1_position = 3;
  result_laps[0] = 1;
  player_mode = 2;
  result_player2_car = 2;
  result_player2_position = 0;
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "8 WINNER", "41 CAR2  DESILVA", "78 PLAYER 1", "111 CAR0  AUTO ARIEL",
                         "140 POS: LAST  BEST --:--:--  WRECKS 0", "177 PLAYER 2", "210 CAR2  DESILVA",
                         "239 POS: 1ST  BEST 01:02:00  WRECKS 0"}));
}

// One rounding of times everywhere: trunc(seconds x 100) in double, a float
// within its own precision of a whole hundredth taken as that hundredth,
// with each screen's own limits.
TEST_F(ResultScreens, EveryScreenTurnsATimeIntoTheSameHundredths) {
  struct tCase {
    float fSeconds;
    int32_t iHundredths;  // race_time_hundredths
    int32_t iRaceResult, iTimeTrial, iTable;
    const char* szRoundUp;
  };
  const tCase cases[] = {
      // Held by floats just below their hundredths: those hundredths.
      {0.29f, 29, 29, 29, 29, "00:00:29"},
      {187.34f, 18734, 18734, 18734, 18734, "03:07:34"},
      {65.2f, 6520, 6520, 6520, 6520, "01:05:20"},
      // Further below than the float's precision: cut.
      {58.4199f, 5841, 5841, 5841, 5841, "00:58:41"},
      {1000.0f, 100000, 100000, 100000, 100000, "16:40:00"},
      {1000.01f, 100001, 100001, 0, 100001, "16:40:01"},  // the time-trial page shows 00:00:00
      {5999.99f, 599999, 599999, 0, 599999, "99:59:99"},
      {6000.0f, 600000, 599999, 0, 599999, "99:59:99"},
      {3.0e7f, INT32_MAX, 599999, 0, 599999, "99:59:99"},  // past the hundredths an int holds
      {-3.0f, -300, 0, 0, 0, "00:00:00"},
  };
  for (const tCase& k : cases) {
    EXPECT_EQ(race_time_hundredths(k.fSeconds), k.iHundredths) << k.fSeconds;
    EXPECT_EQ(race_result_hundredths(k.fSeconds), k.iRaceResult) << k.fSeconds;
    EXPECT_EQ(time_trial_hundredths(k.fSeconds), k.iTimeTrial) << k.fSeconds;
    EXPECT_EQ(lap_table_hundredths(k.fSeconds), k.iTable) << k.fSeconds;
    char text[12];
    round_up_time_text(text, k.fSeconds, true);
    EXPECT_STREQ(text, k.szRoundUp) << k.fSeconds;
    // The track menu's record line writes the time as the records table shows it.
    char line[96];
    format_lap_record_line(line, sizeof line, "ACE", 0, k.fSeconds);
    const std::string shown = line;
    EXPECT_EQ(shown.substr(shown.size() - 8), k.szRoundUp) << shown;
  }
}

// The two screens without a snapshot scene, drawn by their enter handlers
// on the generated data: golden hashes of the 8-bit frame (looked at, with
// ZANTOR_TEST_PNG_DIR set, when they were taken; what they show is beside
// each).
TEST_F(ResultScreens, TheRoundUpAndTheTeamStandingsDrawTheirFrames) {
  struct tCase {
    const char* szName;
    std::function<void()> enter;
    void (*leave)();
    uint64_t uiHash;
  };
  const tCase cases[] = {
      // WINNER CAR2 DESILVA; FASTEST LAP CAR2 DESILVA 01:02:00; MOST
      // WRECKS CAR3 DESILVA WRECKS 2; PLAYER 1 CAR0 AUTO ARIEL, 2ND, best
      // 01:00:00, WRECKS 1; all centred.
      {"round-up", round_up_enter, round_up_leave, 0xad689eb588c24b6full},
      // Eight two-line rows: GLOBAL first with 40 points, two wins and five
      // wrecks; AUTO ARIEL second with 25, one fastest lap and the human
      // icons (CAR0's team); the others with 0 in the sort's order of ties
      // (PULSE ENGINEERING before DESILVA); each row's car twice and both
      // drivers.
      {"team-standings", team_standings_enter, team_standings_leave, 0xf5ec03c334cc8606ull},
  };
  result_kills[3] = 2;
  result_kills[0] = 1;
  game_type = 3;  // the tables shown as they are
  std::memset(team_points, 0, sizeof(int32_t) * CHAMP_TEAMS);
  std::memset(team_wins, 0, sizeof(int32_t) * CHAMP_TEAMS);
  std::memset(team_kills, 0, sizeof(int32_t) * CHAMP_TEAMS);
  std::memset(team_fastest_laps, 0, sizeof(int32_t) * CHAMP_TEAMS);
  team_points[3] = 40;
  team_wins[3] = 2;
  team_kills[3] = 5;
  team_points[0] = 25;
  team_fastest_laps[0] = 1;
  for (const tCase& k : cases) {
    SCOPED_TRACE(k.szName);
    k.enter();
    ASSERT_TRUE(save_frame_png(k.szName, 640, 400));
    const uint64_t hash = fnv1a(screen_buffer, 640 * 400);
    k.leave();
    char shown[32];
    std::snprintf(shown, sizeof shown, "0x%016llxull", static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, k.uiHash) << shown;
  }
  EXPECT_EQ(team_standings_order[0], 3);
  EXPECT_EQ(team_standings_order[1], 0);
}

}  // namespace
