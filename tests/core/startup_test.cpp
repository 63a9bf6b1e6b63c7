// The whole start-up of the real program: it runs its start-up order, the
// state machine from the logo through the attract race to the main menu and,
// asked to end, through the exit state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "tests/support/run_program.h"

TEST(Startup, RunsToTheExitStateAndEndsWithZero) {
  // The desktop start-up opens the game window, which needs a display.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  // The logo and the title are the first things shown, from the data folder.
  std::string root = make_demo_data_root("startup");
  ASSERT_FALSE(root.empty());
  // From the logo through the attract demo to the main menu, which waits for
  // the player; the program is asked to end there.
  tProgramResult r =
      run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 90, stop_when_logged("main menu: set up"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("main menu: set up"), std::string::npos) << r.err;
  // The window's first frame does not wait for the machine-speed count
  // (about 360 ms); its detail defaults are settled as the logo ends.
  const size_t first_frame = r.err.find("first frame presented");
  const size_t settled = r.err.find("detail defaults settled");
  EXPECT_NE(first_frame, std::string::npos) << r.err;
  EXPECT_NE(settled, std::string::npos) << r.err;
  EXPECT_LT(first_frame, settled) << r.err;
  struct stat st;
  EXPECT_EQ(stat((root + "/REPLAYS").c_str(), &st), 0);
  EXPECT_EQ(stat((root + "/TRACKS").c_str(), &st), 0);
  EXPECT_NE(stat((root + "/zantor-mem-blocks.log").c_str(), &st), 0);
}

TEST(Startup, VrWithoutRuntimeEndsWithTheRuntimeMessage) {
  std::string root = make_temp_dir("startup-vr");
  tProgramResult r = run_zantor({"--quindlet-root", root, "--vr"}, "",
                                {"XR_RUNTIME_JSON=/nonexistent/zantor-no-runtime.json", "ZANTOR_NO_MESSAGE_BOX=1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Couldn't prepare the OpenXR runtime; see zantor-vr.log"), std::string::npos) << r.err;
}
