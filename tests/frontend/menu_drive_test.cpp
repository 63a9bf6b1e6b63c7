// The real program on an X display of its own (Xvfb), played through
// real X key events (xdotool, through the XTEST extension) given to the
// game's focused window: from the title through the menus into races of the
// player's choice and back to the main menu. The display is private, so the
// windows of other tests running at the same time cannot take the focus.
// The races are short (two racers at the strongest level: one lap), and the
// game's log says where it is, so that no key is sent while a fade would
// drop it: the main menu ready for input, a menu entered, a car or track
// shown, the start handed over, the race under way and released, and each
// race's summary of how far player 1's car came (in all, and before another
// car hit it).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "frontend/champ_save.h"
#include "frontend/championship.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "track/scrambler.h"

namespace {

// A MORVA.INI of these lines (CR LF), scrambled as the game writes it.
void write_settings(const std::string& path, const std::string& lines) {
  std::string text;
  for (char c : lines) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  scramble_buffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), SETTINGS_SEEDS);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
}

// What both scripts share: the game in the background with its error stream
// in $log, `wait_for TEXT N` (the Nth line holding TEXT; exit 90 + reason
// when the game ends or 60 s pass), `keys` (xdotool key strokes given to the
// focused window), and the way to the main menu: a click ends the logo, the
// title follows, and a key ends the attract demo as soon as it runs.
const char* COMMON = R"SH(log="$1"; shift
"$@" 2>"$log" &
game=$!
wait_for() {
  tries=0
  until [ "$(grep -c -- "$1" "$log")" -ge "${2:-1}" ]; do
    kill -0 "$game" 2>/dev/null || exit 90
    tries=$((tries + 1)); [ "$tries" -gt 600 ] && { echo "waited for: $1 ($2)" >&2; kill -KILL "$game"; exit 91; }
    sleep 0.1
  done
}
keys() { xdotool key --delay 120 "$@"; }
# After a race: Return on every result screen as it becomes ready, until
# the main menu is ready for the Nth time.
through_results() {
  seen=$(grep -c -- "results: .* ready" "$log")
  tries=0
  until [ "$(grep -c -- "main menu: ready" "$log")" -ge "$1" ]; do
    kill -0 "$game" 2>/dev/null || exit 90
    now=$(grep -c -- "results: .* ready" "$log")
    if [ "$now" -gt "$seen" ]; then seen=$now; keys Return; fi
    tries=$((tries + 1)); [ "$tries" -gt 2400 ] && { echo "waited for the menu after the results" >&2; kill -KILL "$game"; exit 91; }
    sleep 0.1
  done
}
tries=0
until window=$(xdotool search --onlyvisible --pid "$game" | head -n1) && [ -n "$window" ]; do
  kill -0 "$game" 2>/dev/null || exit 90
  tries=$((tries + 1)); [ "$tries" -gt 300 ] && { kill -KILL "$game"; exit 92; }
  sleep 0.1
done
xdotool windowfocus --sync "$window" || exit 93
sleep 1.5
xdotool mousemove --window "$window" 320 200 click 1
wait_for "race: under way on track"
sleep 0.5
keys space
wait_for "main menu: ready"
)SH";

// Enter on the start button (the menu comes up with it selected): a race
// on the default track, left alone, then Return through the result
// screens; back in the menu, a second race with the accelerate key (T)
// held from the start's release to the race's end.
const char* START_TWICE = R"SH(keys Return
wait_for "race: under way on track 1" 1
wait_for "race: the start is released" 1
wait_for "player 1's car came" 2
through_results 2
keys Return
wait_for "race: under way on track 1" 2
wait_for "race: the start is released" 2
xdotool keydown t
wait_for "player 1's car came" 3
xdotool keyup t
through_results 3
kill -TERM "$game"
wait "$game"
)SH";

// Through the car menu (DESILVA), the track menu (Space to the community
// page, OVAL), the race-type menu (two racers, the strongest level), then
// the start: the race on the community track, and back.
const char* SELECT_AND_START = R"SH(keys Up Up Up Up Up Up Up Up Return
wait_for "menu: car selection"
keys Down Return
wait_for "menu: car 1 shown"
keys Escape
wait_for "main menu: ready" 2
keys Down Return
wait_for "menu: track selection"
keys space
wait_for "menu: track 25 shown" 1
keys Down Return
wait_for "menu: track 25 shown" 2
keys Escape
wait_for "main menu: ready" 3
keys Down Down Down Return
wait_for "menu: race type"
keys Up Up Return Up Up Return Up Return Up Up Up Return Escape
wait_for "main menu: ready" 4
keys Down Down Down Down Return
wait_for "race: under way on track 25" 1
wait_for "player 1's car came" 2
through_results 5
kill -TERM "$game"
wait "$game"
)SH";

// A championship saved before its eighth round (a test-written champ1.sav)
// loaded through the disk menu: the race type made a championship, the
// main menu's disk item, load, slot 1; then the start of the last round on
// track 8 and Return on each screen after it. The player leads by far, so
// the champion's sequence follows: the champion's picture, the closing race
// with its fireworks (no key is sent while it runs), the champion's closing
// screen, a round picture (Return skips the rest) and a credits page
// (Return ends them), then the main menu.
const char* LOAD_AND_FINISH = R"SH(keys Up Up Up Up Return
wait_for "menu: race type"
keys Up Up Up Up Return Down Return Escape
wait_for "main menu: ready" 2
keys Up Up Up Return
wait_for "menu: championship disk"
keys Up Return Return Escape
wait_for "main menu: ready" 3
keys Down Down Down Down Down Down Down Return
wait_for "race: under way on track 8" 1
wait_for "player 1's car came" 2
through_results 4
kill -TERM "$game"
wait "$game"
)SH";

class MenuDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    x_display_ = private_x_display();
    if (x_display_.empty() || program_path("xdotool").empty()) GTEST_SKIP() << "needs Xvfb, xauth and xdotool";
  }
  tProgramResult drive(const std::string& root, const std::string& script, std::string* log_text) {
    const std::string log = root + "/game.log";
    tProgramResult r = run_program(x_display_,
                                   {"-s", "-screen 0 1024x768x24", "sh", "-c", std::string(COMMON) + script,
                                    "driver", log, ZANTOR_BINARY, "--quindlet-root", root, "--no-crash-handler"},
                                   "", {}, 300);
    *log_text = read_file(log);
    return r;
  }
  static std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
      found.push_back((*it)[1]);
    return found;
  }
  std::string x_display_;
};

TEST_F(MenuDrive, FromTheTitleToARaceOnTheDefaultTrackAndBackTwice) {
  const std::string root = make_demo_data_root("menu-drive-start");
  ASSERT_FALSE(root.empty());
  write_settings(root + "/DIDUDAR/MORVA.INI", "Level=5\nRacers=2\n");
  std::string log;
  tProgramResult r = drive(root, START_TWICE, &log);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << log;

  // The attract demo, then two races of the player's car from the menu.
  // Left alone, the car may still be pushed on by the computer car running
  // into it (in some races it does, after its lap): the first race counts
  // the way the car came before another car hit it.
  const std::vector<std::string> units = matches(log, "player 1's car came (\\d+) units");
  const std::vector<std::string> untouched =
      matches(log, "before another car hit it, player 1's car had come (\\d+) units");
  ASSERT_EQ(units.size(), 3u) << log;
  ASSERT_EQ(untouched.size(), 3u) << log;
  EXPECT_LE(std::stoi(untouched[1]), 50) << "the car moved without input\n" << log;
  EXPECT_GT(std::stoi(units[2]), 500) << "the accelerate key did not drive the car\n" << log;
  EXPECT_EQ(matches(log, "the start hands over \\((game type 0, track 1, car 0, racers 2, level 5),").size(), 2u)
      << log;
  EXPECT_EQ(matches(log, "main menu: (set up)").size(), 3u) << log;
}

TEST_F(MenuDrive, TheSelectionMenusSetUpARaceOnACommunityTrack) {
  const std::string root = make_demo_data_root("menu-drive-select");
  ASSERT_FALSE(root.empty());
  write_settings(root + "/DIDUDAR/MORVA.INI", "Level=3\nRacers=16\n");
  std::string log;
  tProgramResult r = drive(root, SELECT_AND_START, &log);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << log;
  EXPECT_EQ(matches(log, "the start hands over \\((game type 0, track 25, car 1, racers 2, level 5),").size(), 1u)
      << log;
  EXPECT_NE(log.find("race: under way on track 25"), std::string::npos) << log;
  EXPECT_EQ(matches(log, "main menu: (set up)").size(), 2u) << log;
}

TEST_F(MenuDrive, ASavedChampionshipLoadedForItsLastRoundEndsWithTheChampionsSequence) {
  const std::string root = make_demo_data_root("menu-drive-champ");
  ASSERT_FALSE(root.empty());
  {
    // Round 8 of the first cup, two racers at the strongest level, the
    // player (car 0) far ahead of the computer car (car 1).
    WorkingDirectory in_data(root + "/DIDUDAR");
    game_type = 1;
    track_number = 8;
    racers = 2;
    difficulty = 5;
    damage_mode = 0;
    human_players = 1;
    player_mode = 0;
    network_on = 0;
    detail_flags = cheat_flags = 0;
    for (int k = 0; k < 16; ++k) {
      player_cars[k] = k == 0 ? 0 : -1;  // design 0: car slot 0
      absent_cars[k] = k < 2 ? 0 : -1;
      manual[k] = 1;
    }
    clear_championship_tables();
    champ_points[0] = 170;
    champ_wins[0] = 7;
    champ_kills[0] = 3;
    champ_points[1] = 120;
    copy_name(player_names[0], "TESTER");
    save_championship(1);
    game_type = 0;
    track_number = 1;
  }
  std::string log;
  tProgramResult r = drive(root, LOAD_AND_FINISH, &log);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << log;
  EXPECT_EQ(matches(log, "the start hands over \\((game type 1, track 8, car 0, racers 2, level 5),").size(), 1u)
      << log;
  // The screens in their order, each once.
  const std::vector<std::string> screens = matches(log, "results: (.*) ready");
  const std::vector<std::string> expected = {"round-up",  "race result",    "standings",          "lap records",
                                             "champion",  "closing screen", "round picture",      "credits page"};
  EXPECT_EQ(screens, expected) << log;
  // The last round on track 8, then the closing race on the home track of
  // the champion's team (car 0's: track 1).
  const std::vector<std::string> tracks = matches(log, "race: under way on track (\\d+)");
  ASSERT_GE(tracks.size(), 2u) << log;
  EXPECT_EQ(tracks[tracks.size() - 2], "8") << log;
  EXPECT_EQ(tracks.back(), "1") << log;
}

}  // namespace
