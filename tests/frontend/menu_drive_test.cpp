// The real program on an X display of its own (xvfb-run), played through
// real X key events (xdotool, through the XTEST extension) given to the
// game's focused window: from the title through the menus into races of the
// player's choice and back to the main menu. The display is private, so the
// windows of other tests running at the same time cannot take the focus.
// The races are short (two racers at the strongest level: one lap), and the
// game's log says where it is, so that no key is sent while a fade would
// drop it: the main menu ready for input, a menu entered, a car or track
// shown, the start handed over, the race under way and released, and each
// race's summary of how far player 1's car came.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "track/scrambler.h"

namespace {

std::string program_path(const std::string& name) {
  std::string path;
  if (FILE* p = popen(("command -v " + name + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    if (std::fgets(line, sizeof line, p)) path = line;
    pclose(p);
  }
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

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
// on the default track, left alone; back in the menu, a second race with
// the accelerate key (T) held from the start's release to the race's end.
const char* START_TWICE = R"SH(keys Return
wait_for "race: under way on track 1" 1
wait_for "race: the start is released" 1
wait_for "player 1's car came" 2
wait_for "main menu: ready" 2
keys Return
wait_for "race: under way on track 1" 2
wait_for "race: the start is released" 2
xdotool keydown t
wait_for "player 1's car came" 3
xdotool keyup t
wait_for "main menu: set up" 3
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
wait_for "main menu: set up" 2
kill -TERM "$game"
wait "$game"
)SH";

class MenuDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_run_ = program_path("xvfb-run");
    if (xvfb_run_.empty() || program_path("xdotool").empty()) GTEST_SKIP() << "needs xvfb-run and xdotool";
  }
  tProgramResult drive(const std::string& root, const std::string& script, std::string* log_text) {
    const std::string log = root + "/game.log";
    tProgramResult r = run_program(xvfb_run_,
                                   {"-a", "-s", "-screen 0 1024x768x24", "sh", "-c", std::string(COMMON) + script,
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
  std::string xvfb_run_;
};

TEST_F(MenuDrive, FromTheTitleToARaceOnTheDefaultTrackAndBackTwice) {
  const std::string root = make_demo_data_root("menu-drive-start");
  ASSERT_FALSE(root.empty());
  write_settings(root + "/DIDUDAR/MORVA.INI", "Level=5\nRacers=2\n");
  std::string log;
  tProgramResult r = drive(root, START_TWICE, &log);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << log;

  // The attract demo, then two races of the player's car from the menu.
  const std::vector<std::string> units = matches(log, "player 1's car came (\\d+) units");
  ASSERT_EQ(units.size(), 3u) << log;
  EXPECT_LE(std::stoi(units[1]), 50) << "the car moved without input\n" << log;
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

}  // namespace
