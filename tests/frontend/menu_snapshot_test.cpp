// The menus' named snapshot scenes through the real program on the
// generated data: each runs its screen headless, writes the listed frame,
// prints exactly its lines and ends with 0; the pictures match their
// goldens (a hash of the decoded pixels, looked at when it was taken).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/run_program.h"
#include "tests/track/render_support.h"

namespace {

class MenuSnapshots : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("menu-snapshots"); }
};
std::string MenuSnapshots::root;

TEST_F(MenuSnapshots, EveryMenuSceneWritesItsFrameAndMatchesItsGolden) {
  ASSERT_FALSE(root.empty());
  const std::string out = make_temp_dir("menu-snapshots-out");
  struct tScene {
    const char* szName;
    int iFrame;
    const char* szLastLine;  // printed after the frame's line, or empty
    uint64_t uiHash;         // what the picture shows is in the comment
  };
  const tScene scenes[] = {
      // Item 8 (START) lit, the car of design 0 seen from behind, its maker's name.
      {"menu-main", 1, "", 0x840ec7852688a8abull},
      // The car turned a little at rest, its seven bars, the cursor on AUTO ARIEL.
      {"menu-select-car", 30, "", 0xfcb4aa313e8cd3d2ull},
      // After the check: design 1 (DESILVA) shown, the cursor on ZIZIN, the
      // network hint naming the players that hold design 6.
      {"menu-network-car-change", 150, "Network car menu: changed twice, second copy allowed, third copy refused\n",
       0x73031c45d280eadaull},
      // Track 1 turning in its preview, its laps and the record line, cup 1.
      {"menu-select-track", 30, "", 0x8815edf7c7ff1fa6ull},
      // The cursor on RACE TYPE after five Up keys, its list: SINGLE RACE lit.
      {"menu-select-type", 2, "", 0x3769e380222b1913ull},
      // The championship's summary, four empty slots, the exit lit.
      {"menu-select-disk", 2, "", 0x32703ab1ecbe9023ull},
  };
  for (const tScene& s : scenes) {
    const std::string frame = std::to_string(s.iFrame);
    tProgramResult r =
        run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", s.szName, "--frames", frame, "--out", out});
    EXPECT_EQ(r.exit_code, 0) << s.szName << ": " << r.err;
    const std::string picture = out + "/" + s.szName + "_" + frame + ".png";
    EXPECT_EQ(r.out, "snapshot: wrote '" + picture + "' (frame " + frame + ")\n" + s.szLastLine) << s.szName;
    const uint64_t hash = png_rgba_hash(picture);
    char shown[32];
    std::snprintf(shown, sizeof shown, "0x%016llxull", static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, s.uiHash) << s.szName << ": " << shown << ", look at " << picture;
  }
}

TEST_F(MenuSnapshots, ASceneEndsWithOneWhenAListedFrameIsNeverShown) {
  ASSERT_FALSE(root.empty());
  const std::string out = make_temp_dir("menu-snapshots-missing-out");
  // The main menu's scene draws one frame only.
  tProgramResult r =
      run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", "menu-main", "--frames", "1,2", "--out", out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("snapshot: frame 2 was not presented"), std::string::npos) << r.err;
}

}  // namespace
