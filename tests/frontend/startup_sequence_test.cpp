// The real program on the generated data: the logo, the title and the race
// of --track-path follow each other; asked to end during the race, the
// program writes MORVA.INI (scrambled) and the lap records on its way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_program.h"
#include "track/scrambler.h"

namespace {

TEST(StartupSequence, LogoTitleAndRaceRunToTheEndAndTheSettingsAreWritten) {
  // The desktop start-up opens the game window, which needs a display.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("startup-sequence");
  ASSERT_FALSE(root.empty());
  // The logo holds 5 s; the whole run takes about 7.
  tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler", "--track-path",
                                         root + "/TRACKS/OVAL.TRK", "--track-asset-root", root + "/DIDUDAR"},
                                        60, stop_when_logged("race: under way"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Failed to load palette file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Direct track load failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("race: under way"), std::string::npos) << r.err;

  std::string ini = read_file(root + "/DIDUDAR/MORVA.INI");
  ASSERT_FALSE(ini.empty());
  EXPECT_NE(ini.find("EngineVolume="), 0u);  // stored scrambled
  scramble_buffer(reinterpret_cast<uint8_t*>(ini.data()), static_cast<int32_t>(ini.size()), SETTINGS_SEEDS);
  EXPECT_EQ(ini.find("EngineVolume="), 0u);
  EXPECT_NE(ini.find("\r\nNom=HUMAN\r\n"), std::string::npos);
  EXPECT_EQ(ini.substr(ini.size() - 2), "\r\n");
  EXPECT_EQ(read_file(root + "/DIDUDAR/rcdtb.rec").size(), 504u);
}

// Quitting while the attract demo plays: the lap records are written (the
// same records as loaded: a replay sets none), neither settings file is (the
// replay's track, cars and options stand in the settings then).
TEST(StartupSequence, QuittingDuringTheAttractDemoKeepsTheSettingsFiles) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("startup-attract");
  ASSERT_FALSE(root.empty());
  tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 60,
                                        stop_when_logged("race: under way"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("race: under way"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(root + "/DIDUDAR/rcdtb.rec").size(), 504u);
  EXPECT_EQ(read_file(root + "/DIDUDAR/MORVA.INI"), "");
  EXPECT_EQ(read_file(root + "/DIDUDAR/ZANTOR.INI"), "");
}

}  // namespace
