// The real program under the X display: the track of --track-path is raced,
// a player holds the accelerate key (T) through real X key events given to
// the game's focused window, and the car drives off once the countdown is
// over. The teardown's summary says how many frames were drawn and how far
// player 1's car came.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace {

using tClock = std::chrono::steady_clock;

bool have_x_display_and_xdotool() {
  return std::getenv("DISPLAY") && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

// The game's window, focused; false while it is not mapped yet.
bool focus_window_of(int pid) {
  const std::string command = "w=$(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                              " 2>/dev/null | head -n1); [ -n \"$w\" ] && xdotool windowfocus --sync \"$w\"";
  return std::system(command.c_str()) == 0;
}

TEST(RaceDrive, TheAccelerateKeyDrivesPlayerOnesCarInTheWindow) {
  if (!have_x_display_and_xdotool()) GTEST_SKIP() << "needs an X display and xdotool";
  const std::string root = make_demo_data_root("race-drive");
  ASSERT_FALSE(root.empty());

  enum { WAITING, DRIVING, ENDING } phase = WAITING;
  tClock::time_point driving_since;
  bool focused = false;
  tProgramWatch drive = [&](const std::string& err, int pid) {
    if (phase == WAITING && err.find("race: under way") != std::string::npos) {
      focused = focus_window_of(pid);
      // Held through the countdown (four seconds) and four seconds beyond.
      if (std::system("xdotool keydown t") != 0) ADD_FAILURE() << "xdotool keydown failed";
      driving_since = tClock::now();
      phase = DRIVING;
    } else if (phase == DRIVING && tClock::now() - driving_since > std::chrono::seconds(8)) {
      if (std::system("xdotool keyup t") != 0) ADD_FAILURE() << "xdotool keyup failed";
      kill(pid, SIGTERM);
      phase = ENDING;
    }
  };
  tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler", "--track-path",
                                         root + "/TRACKS/OVAL.TRK"},
                                        60, drive);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(focused) << "the game's window was not found";
  EXPECT_EQ(phase, ENDING) << r.err;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("race: (\\d+) frames drawn; player 1's car came (\\d+) units")))
      << r.err;
  EXPECT_GT(std::stoi(m[1]), 60) << "too few race frames were drawn";
  EXPECT_GT(std::stoi(m[2]), 100) << "the car did not move";
}

}  // namespace
