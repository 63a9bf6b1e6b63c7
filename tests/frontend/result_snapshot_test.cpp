// The named snapshot scenes of the screens after a race, through the real
// program on the generated data with their built-in results: each writes
// its listed frame, prints exactly that line and ends with 0, and the
// picture matches its golden (a hash of the decoded pixels, looked at when
// it was taken; what it shows is beside each).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/run_program.h"
#include "tests/track/render_support.h"

namespace {

TEST(ResultSnapshots, EveryResultSceneWritesItsFrameAndMatchesItsGolden) {
  const std::string root = make_demo_data_root("result-snapshots");
  ASSERT_FALSE(root.empty());
  const std::string out = make_temp_dir("result-snapshots-out");
  struct tScene {
    const char* szName;
    int iFrame;
    uint64_t uiHash;
  };
  const tScene scenes[] = {
      // Eight rows: HUMAN first in 03:07:34 with two wreck icons and 12
      // points, VIPER third with the fastest-lap icon and 7, WRAITH and
      // TEMPEST wrecked, FALCON one lap behind, RHINO's 4 beside one icon.
      // The gaps are the differences of the times as shown: RHINO 00:05:81
      // (193.15 - 187.34), BANSHEE 00:18:56.
      {"race-result", 1, 0x804e2135ed183ca4ull},
      // The winner picture, HUMAN's name, the car of design 0 on the
      // turntable, turned a fifth of a turn.
      {"winner-race", 100, 0x40e79b894ec980e0ull},
      // The champion's animation at its ninth frame.
      {"winner-championship", 9, 0xba431ca67b715188ull},
      // Sixteen rows: KAI first with 58 points and two wins, HAL 54, RAY
      // third with 42; the human icons beside KAI and SAL.
      {"championship-standings", 1, 0x6fbbcbe68bcfe9d0ull},
      // Slots 01..16 of the demo table with its times to the hundredth
      // (ACE 00:58:42), DUKE's 02:08:00, the wreck counts.
      {"lap-records", 1, 0xc1aacb78c581f5a3ull},
      // PLAYER1's best 01:02:34, four laps (01:05:20 first) with lap 2
      // flagged, ECHO's record on track 5, the fastest lap.
      {"time-trials", 1, 0x072043412c07c4ebull},
      // The runner-up's closing screen: RUNNER UP, WELL DRIVEN, THE
      // CHAMPION IS, VIRTUE.
      {"championship-over", 1, 0xdcec3cd2f58f2a14ull},
  };
  for (const tScene& s : scenes) {
    const std::string frame = std::to_string(s.iFrame);
    tProgramResult r =
        run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", s.szName, "--frames", frame, "--out", out});
    EXPECT_EQ(r.exit_code, 0) << s.szName << ": " << r.err;
    const std::string picture = out + "/" + s.szName + "_" + frame + ".png";
    EXPECT_EQ(r.out, "snapshot: wrote '" + picture + "' (frame " + frame + ")\n") << s.szName;
    const uint64_t hash = png_rgba_hash(picture);
    char shown[32];
    std::snprintf(shown, sizeof shown, "0x%016llxull", static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, s.uiHash) << s.szName << ": " << shown << ", look at " << picture;
  }
}

}  // namespace
