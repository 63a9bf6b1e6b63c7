// Output that must not move when the engine gets faster: the race frames of
// every view, both resolutions and the split views over a stretch of a
// race, the car records of whole races, and the PNG files of snapshot mode,
// each against a hash taken when it was last looked at. A faster rasteriser,
// scene walk, tick or PNG writer that changes one byte fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_records.h"
#include "core/headless_race.h"
#include "core/messages.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/track_consumers.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/band_threads.h"
#include "track/game_renderer.h"

namespace {

std::string data_root() {
  const std::string& data = generated_data_folder();
  return data.substr(0, data.rfind('/'));
}

// One way of looking at the demo race: the view mode of row 0, the
// resolution, split screen or the wide view.
struct tViewCase {
  const char* szName;
  int iViewMode;
  bool bHires;
  bool bSplit;
  bool bWide;
  // A race starts in the views and the view size its last race ended with:
  // what the case before this one in the table left (the hashes were taken
  // with the cases drawn in turn, as a player switching views would).
  int iStartView[2];
  int iStartSize;
  uint64_t uiHash;  // of every sampled frame in turn
};

// The demo race with 16 cars, player 1 scripted in slot 0: from tick 200
// on, 6 frames 37 ticks apart (each tick drawn, as the game draws them,
// so that the chase camera follows as it does in a race).
uint64_t frames_hash(const tViewCase& c) {
  tInDataFolder in_data;
  const std::string path = data_root() + "/DEMO.TRK";
  view_setting[0] = c.iStartView[0];
  view_setting[1] = c.iStartView[1];
  view_size = c.iStartSize;
  const int32_t saved_svga = svga_setting;
  svga_setting = hires = c.bHires ? -1 : 0;  // the race set-up takes the resolution from the setting
  set_display_mode();
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 16;
  setup.iScriptedPlayers = c.bSplit ? 2 : 1;
  if (!headless_race_begin(setup) || !renderer || !game_render_is_software(renderer)) {
    ADD_FAILURE() << "the demo race did not start with the software renderer";
    return 0;
  }
  for (int i = 0; i < 200; ++i) headless_race_step();
  watched_car[0] = 0;
  watched_car[1] = 2;
  if (c.bSplit) {
    player_mode = 2;
    view_mode[1] = 1;
    apply_view_mode(1);
    camera_init_view(1, 2);
  }
  if (c.bWide) cheat_flags |= 0x40;
  view_mode[0] = c.iViewMode;
  apply_view_mode(0);
  // The camera placed as the view key places it: the team-mate inset's own.
  if (view_inset == 1)
    camera_init_team_view();
  else
    camera_init_view(0, 0);
  const size_t bytes = static_cast<size_t>(screen_mode_width) * screen_mode_height;
  uint64_t hash = FNV1A64_BASIS;
  for (int sample = 0; sample < 6; ++sample) {
    for (int i = 0; i < 37; ++i) {
      headless_race_step();
      draw_race_frame();
    }
    hash = fnv1a64(screen_buffer, bytes, hash);
  }
  player_mode = 3;
  view_inset = 0;
  cheat_flags &= ~0x40;
  headless_race_end();
  svga_setting = saved_svga;
  hires = -1;
  set_display_mode();
  return hash;
}

// The race clock shows times whole to the hundredth where the float holds
// them within its precision (58.42 reads 58.42, not 58.41).
// Each view is a test of its own (a process of its own under ctest), so
// that the sanitizer build draws one view's frames within a test's time;
// each starts from the settings the one before it left.
const tViewCase VIEW_CASES[] = {
    {"in car", 0, true, false, false, {0, 0}, 128, 0xfad2672e4290d882ull},
    {"chase", 1, true, false, false, {0, 0}, 128, 0xda27aea5ca3059eaull},
    {"in car with the rear mirror", 2, true, false, false, {1, 0}, 128, 0x1c947af5bdb813fcull},
    {"view mode 3", 3, true, false, false, {2, 0}, 128, 0x81fca6d4d69ff971ull},
    {"view mode 4", 4, true, false, false, {3, 0}, 128, 0x2bdbb2fe1373e317ull},
    {"view mode 5", 5, true, false, false, {4, 0}, 128, 0xc134c14ba19fcebaull},
    {"view mode 6", 6, true, false, false, {5, 0}, 128, 0xc4ca5b1302e40b48ull},
    {"team mate inset", 7, true, false, false, {6, 0}, 128, 0xc1d32982250eea09ull},
    {"chase 320x200", 1, false, false, false, {7, 0}, 128, 0x435288bdf1cbe569ull},
    {"rear mirror 320x200", 2, false, false, false, {1, 0}, 64, 0x2acfc0694182f142ull},
    {"split screen", 1, true, true, false, {2, 0}, 64, 0x00dce2f2a3455d25ull},
    {"wide view", 1, true, false, true, {1, 1}, 128, 0x8bae115619b9ab51ull},
};

void PrintTo(const tViewCase& c, std::ostream* out) { *out << c.szName; }

// "in car with the rear mirror" -> "InCarWithTheRearMirror", the test's name.
std::string view_test_name(const ::testing::TestParamInfo<tViewCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.szName; *p; ++p) {
    if (*p == ' ') {
      upper = true;
    } else if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    }
  }
  return name;
}

class RaceFramesOfEveryView : public ::testing::TestWithParam<tViewCase> {};

// Drawn in 4 bands whatever the machine (the hashes were taken with one).
TEST_P(RaceFramesOfEveryView, Hash) {
  const tViewCase& c = GetParam();
  band_threads_set_count(4);
  const uint64_t hash = frames_hash(c);
  band_threads_set_count(0);
  EXPECT_EQ(hash, c.uiHash) << c.szName << ": 0x" << std::hex << hash;
}

INSTANTIATE_TEST_SUITE_P(UnchangedOutput, RaceFramesOfEveryView, ::testing::ValuesIn(VIEW_CASES), view_test_name);

// The rasteriser's band threads draw the same bytes as one thread alone,
// also with bands of unequal height (3 bands). Each case is drawn with both
// counts in turn and the two compared.
void expect_same_in_three_bands(const tViewCase& c) {
  band_threads_set_count(1);
  const uint64_t alone = frames_hash(c);
  band_threads_set_count(3);
  const uint64_t banded = frames_hash(c);
  band_threads_set_count(0);
  EXPECT_EQ(banded, alone) << c.szName << ": 0x" << std::hex << banded << " in 3 bands, 0x" << alone << " alone";
}

// The chase view and the in-car view with its rear mirror (a window of its
// own over the frame): the two that ThreadSanitizer runs too.
bool chase_or_mirror(const tViewCase& c) { return c.bHires && !c.bSplit && !c.bWide && (c.iViewMode == 1 || c.iViewMode == 2); }

TEST(UnchangedOutput, ChaseAndMirrorViewsInThreeBands) {
  for (const tViewCase& c : VIEW_CASES)
    if (chase_or_mirror(c)) expect_same_in_three_bands(c);
}

std::vector<tViewCase> other_views() {
  std::vector<tViewCase> views;
  for (const tViewCase& c : VIEW_CASES)
    if (!chase_or_mirror(c)) views.push_back(c);
  return views;
}

class OtherViewsInThreeBands : public ::testing::TestWithParam<tViewCase> {};

TEST_P(OtherViewsInThreeBands, SameAsAlone) { expect_same_in_three_bands(GetParam()); }

INSTANTIATE_TEST_SUITE_P(UnchangedOutput, OtherViewsInThreeBands, ::testing::ValuesIn(other_views()), view_test_name);

// A race starts from nothing of the race before it: the split screen and
// the team-mate inset, each drawn twice in a row (the second time after a
// race of its own kind), draw their frames of a first race.
TEST(UnchangedOutput, SecondRaceOfAViewDrawsTheFirstOnesFrames) {
  band_threads_set_count(1);
  for (const tViewCase& c : VIEW_CASES) {
    if (!c.bSplit && c.iViewMode != 7) continue;
    for (int time = 1; time <= 2; ++time) {
      const uint64_t hash = frames_hash(c);
      EXPECT_EQ(hash, c.uiHash) << c.szName << ", race " << time << ": 0x" << std::hex << hash;
    }
  }
  band_threads_set_count(0);
}

// Whole races and long stretches of them: every car record after the race.
struct tRaceCase {
  const char* szName;
  int iTrack;            // built-in track, or -1 for the feature track
  int iTicks;            // 0: to the finish
  uint32_t uiSeed;
  int iExpectedTicks;    // of a race to the finish
  uint64_t uiHash;
};

TEST(UnchangedOutput, CarRecordsOfWholeRaces) {
  const tRaceCase cases[] = {
      {"track 1 to the finish", 1, 0, 2024, 1178, 0x4e962fd89197cf64ull},
      {"track 0, 2500 ticks", 0, 2500, 1, 0, 0xb764548a9cc2652cull},
      {"feature track to the finish", -1, 0, 7, 3159, 0x292d494dfde9bafbull},
  };
  tInDataFolder in_data;
  const std::string feature = data_root() + "/TRACKS/VERTIGO.TRK";
  for (const tRaceCase& c : cases) {
    tHeadlessRaceSetup setup;
    if (c.iTrack >= 0)
      setup.iTrack = c.iTrack;
    else
      setup.szTrackPath = feature.c_str();
    setup.iCars = 16;
    setup.iLaps = c.iTicks ? 0 : 3;
    setup.uiSeed = c.uiSeed;
    ASSERT_TRUE(headless_race_begin(setup)) << c.szName;
    int ticks = 0;
    while (c.iTicks ? ticks < c.iTicks : !headless_race_finished() && ticks < 30000) {
      headless_race_step();
      ++ticks;
    }
    const uint64_t hash = headless_car_hash();
    headless_race_end();
    if (!c.iTicks) {
      EXPECT_EQ(ticks, c.iExpectedTicks) << c.szName;
    }
    EXPECT_EQ(hash, c.uiHash) << c.szName << ": 0x" << std::hex << hash;
  }
}

// The PNG files of snapshot mode, byte for byte: frames well after the start
// of the 16-car attract replay.
TEST(UnchangedOutput, SnapshotPngFiles) {
  const std::string root = make_demo_data_root("unchanged-snapshot");
  ASSERT_FALSE(root.empty());
  const std::string out = make_temp_dir("unchanged-snapshot-out");
  tProgramResult r = run_zantor(
      {"--quindlet-root", root + "/DIDUDAR", "--snapshot", "INTRO1.GSS", "--frames", "300,301,333,363", "--out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const struct {
    int iFrame;
    uint64_t uiHash;
  } files[] = {{300, 0x19c4e81d4c0b63eeull},
               {301, 0x2571b2879202c24aull},
               {333, 0x23c6891d50ffc3daull},
               {363, 0xbd90ec8c66cd29deull}};
  for (const auto& f : files) {
    const std::string bytes = read_file(out + "/intro1_" + std::to_string(f.iFrame) + ".png");
    ASSERT_FALSE(bytes.empty()) << f.iFrame;
    const uint64_t hash = fnv1a64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), FNV1A64_BASIS);
    EXPECT_EQ(hash, f.uiHash) << "frame " << f.iFrame << ": 0x" << std::hex << hash;
  }
}

}  // namespace
