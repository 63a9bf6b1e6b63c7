// The real program on an X display of its own (xvfb-run): the track of
// --track-path is raced, a player holds the accelerate key (T) through real
// X key events (xdotool, through the XTEST extension) given to the game's
// focused window, and the car drives off once the countdown is over. The
// display is private so that the windows of other tests running at the same
// time cannot take the keyboard focus. The teardown's summary says how many
// frames were drawn and how far player 1's car came.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace {

// Runs the game in the background with its error stream in $1, waits for
// the race to be under way, focuses the game's window, holds T through the
// countdown (until the log says the start is released: a slow build on a
// busy machine runs its game time behind the clock) and four seconds more,
// then asks the game to end and exits with the game's exit code.
const char* DRIVER = R"(log="$1"; shift
"$@" 2>"$log" &
game=$!
tries=0
until grep -q "race: under way" "$log"; do
  kill -0 "$game" 2>/dev/null || exit 90
  tries=$((tries + 1)); [ "$tries" -gt 600 ] && { kill -KILL "$game"; exit 91; }
  sleep 0.1
done
window=$(xdotool search --onlyvisible --pid "$game" | head -n1)
[ -n "$window" ] || { kill -TERM "$game"; wait "$game"; exit 92; }
xdotool windowfocus --sync "$window" || exit 93
xdotool keydown t
tries=0
until grep -q "race: the start is released" "$log"; do
  kill -0 "$game" 2>/dev/null || exit 94
  tries=$((tries + 1)); [ "$tries" -gt 600 ] && { kill -KILL "$game"; exit 95; }
  sleep 0.1
done
sleep 4
xdotool keyup t
kill -TERM "$game"
wait "$game"
)";

TEST(RaceDrive, TheAccelerateKeyDrivesPlayerOnesCarInTheWindow) {
  const std::string x_display = private_x_display();
  if (x_display.empty() || program_path("xdotool").empty()) GTEST_SKIP() << "needs Xvfb, xauth and xdotool";
  const std::string root = make_demo_data_root("race-drive");
  ASSERT_FALSE(root.empty());
  const std::string log = root + "/game.log";

  tProgramResult r = run_program(x_display,
                                 {"-s", "-screen 0 1024x768x24", "sh", "-c", DRIVER, "driver", log,
                                  ZANTOR_BINARY, "--quindlet-root", root, "--no-crash-handler", "--track-path",
                                  root + "/TRACKS/OVAL.TRK"},
                                 "", {}, 90);
  const std::string err = read_file(log);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << err;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, std::regex("race: (\\d+) frames drawn; player 1's car came (\\d+) units")))
      << err;
  EXPECT_GT(std::stoi(m[1]), 60) << "too few race frames were drawn";
  EXPECT_GT(std::stoi(m[2]), 100) << "the car did not move";
}

}  // namespace
