// The track menu's rules over the generated data's catalogue: which sets
// the cycling passes through by the unlock bits, forward and backward; the
// community page (unreachable when the folder is empty, its rows and scroll
// limits under the arrows and the wheel); how a community file name is shown;
// and the demo data set's single track.
#include "base/game_globals.h"
#include "base/settings.h"
#include "frontend/track_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/game_state.h"
#include "frontend/frontend_globals.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "track/track_catalogue.h"

namespace {

class TrackMenuRules : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("track-menu"); }

  void SetUp() override {
    ASSERT_FALSE(root.empty());
    in_data_ = std::make_unique<WorkingDirectory>(root + "/DIDUDAR");
    reset_track_catalogue();
    game_type = 0;
    track_unlocks = 0;
    track_number = target_track = 1;
    track_menu_row = 0;
  }
  void TearDown() override {
    in_data_.reset();
    reset_track_catalogue();
    game_type = 0;
    track_unlocks = 0;
    track_number = 1;
  }
  // The targets that `count` cycles pass through from track 1.
  static std::vector<int32_t> cycle(int count, bool forward) {
    track_number = target_track = 1;
    std::vector<int32_t> seen;
    for (int i = 0; i < count; ++i) {
      if (forward)
        track_menu_cycle_forward();
      else
        track_menu_cycle_backward();
      seen.push_back(target_track);
    }
    return seen;
  }
  // A community folder of `count` files of its own.
  static std::string community_folder(int count, const std::string& tag) {
    const std::string folder = make_demo_data_root(tag);
    for (const char* name : {"OVAL.TRK", "HILLS.TRK", "TWISTER.TRK", "VERTIGO.TRK"})
      std::remove((folder + "/TRACKS/" + name).c_str());
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/TRACKS/T%02d.TRK", i);
      EXPECT_TRUE(write_text_file(folder + name, "not read by the menu's rules"));
    }
    return folder;
  }
  std::unique_ptr<WorkingDirectory> in_data_;
};
std::string TrackMenuRules::root;

TEST_F(TrackMenuRules, CyclingPassesTheUnlockedSetsAndTheCommunityPage) {
  struct tCase {
    int32_t iUnlocks;
    bool bForward;
    std::vector<int32_t> aTargets;
  };
  const tCase cases[] = {
      {0, true, {25, 1, 25}},          // 1-8, the community tracks, 1-8
      {1, true, {9, 25, 1}},
      {2, true, {17, 25, 1}},          // the bonus tracks without 9-16
      {3, true, {9, 17, 25, 1}},
      {0, false, {25, 1, 25}},
      {1, false, {25, 9, 1}},
      {2, false, {25, 17, 1}},         // back from the bonus set over the locked 9-16
      {3, false, {25, 17, 9, 1}},
  };
  for (const tCase& c : cases) {
    track_unlocks = c.iUnlocks;
    reset_track_catalogue();
    EXPECT_EQ(cycle(static_cast<int>(c.aTargets.size()), c.bForward), c.aTargets)
        << "unlocks " << c.iUnlocks << (c.bForward ? " forward" : " backward");
  }
  // The row follows the track into its set; a championship does not cycle.
  track_unlocks = 3;
  track_number = target_track = 3;
  track_menu_cycle_forward();
  EXPECT_EQ(target_track, 11);
  EXPECT_EQ(track_menu_row, 2);
  game_type = 1;
  track_menu_cycle_forward();
  EXPECT_EQ(target_track, 11);
  EXPECT_FALSE(track_row_selectable(0));
}

TEST_F(TrackMenuRules, AnEmptyCommunityFolderMakesThePageUnreachable) {
  WorkingDirectory in_empty(community_folder(0, "track-menu-empty") + "/DIDUDAR");
  reset_track_catalogue();
  EXPECT_EQ(cycle(2, true), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(track_menu_row, 0);
  track_unlocks = 1;
  EXPECT_EQ(cycle(2, true), (std::vector<int32_t>{9, 1}));
}

TEST_F(TrackMenuRules, TheCommunityPageScrollsOnlyAsFarAsItsList) {
  WorkingDirectory in_many(community_folder(11, "track-menu-many") + "/DIDUDAR");
  reset_track_catalogue();
  track_menu_cycle_forward();
  ASSERT_TRUE(track_menu_on_community_page());
  ASSERT_EQ(community_tracks.iCount, 11);
  struct tCase {
    int32_t iTop, iRow;
    int iMove, iWheel;  // arrow (+1 Down, -1 Up) or wheel steps (positive up)
    int32_t iNewTop, iNewRow;
  };
  const tCase cases[] = {
      {0, 7, +1, 0, 1, 7},   // Down on the last row scrolls
      {3, 7, +1, 0, 3, 8},   // ... until the list ends: the exit button
      {3, 8, -1, 0, 3, 7},   // Up from the exit: the last row shown
      {2, 0, -1, 0, 1, 0},   // Up on the first row scrolls
      {0, 0, -1, 0, 0, 0},   // ... until the top
      {0, 3, +1, 0, 0, 4},
      {3, 2, 0, 5, 0, 2},    // the wheel stops at the top
      {0, 2, 0, -20, 3, 2},  // ... and at the last page
  };
  for (const tCase& c : cases) {
    community_tracks.iFirstRow = c.iTop;
    track_menu_row = c.iRow;
    if (c.iMove) track_menu_move(c.iMove);
    if (c.iWheel) track_menu_wheel(c.iWheel);
    EXPECT_EQ(community_tracks.iFirstRow, c.iNewTop) << "from top " << c.iTop << " row " << c.iRow;
    EXPECT_EQ(track_menu_row, c.iNewRow) << "from top " << c.iTop << " row " << c.iRow;
  }
  // The selected track's page: the tenth file shows on the last page.
  community_tracks.iSelected = 9;
  community_tracks.iFirstRow = 0;
  place_community_page();
  EXPECT_EQ(community_tracks.iFirstRow, 2);
  EXPECT_EQ(track_menu_row, 7);
  EXPECT_NE(community_tracks.uiSelectedCrc, 0u);
}

TEST_F(TrackMenuRules, RowsWithoutATrackCannotBeChosen) {
  track_menu_cycle_forward();  // the four generated community tracks
  ASSERT_TRUE(track_menu_on_community_page());
  ASSERT_EQ(community_tracks.iCount, 4);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(track_row_selectable(row), row < 4) << row;
  track_menu_row = 3;
  track_menu_move(+1);
  EXPECT_EQ(track_menu_row, TRACK_MENU_EXIT_ROW);
  track_menu_move(-1);
  EXPECT_EQ(track_menu_row, 3);
  track_menu_wheel(-3);
  EXPECT_EQ(community_tracks.iFirstRow, 0);
}

TEST(TrackMenuNames, LongNamesAreCutAndTheExtensionDropped) {
  struct tCase {
    const char* szName;
    bool bShorten;
    const char* szShown;
  };
  const tCase cases[] = {
      {"OVAL.TRK", true, "OVAL"},
      {"twisty.trk", false, "twisty"},                    // whatever the extension's case
      {"A.TrK", true, "A"},
      {".TRK", true, ".TRK"},                             // too short to lose it
      {"MOUNTAINPASS1.TRK", true, "MOUNTAINPASS1"},       // 13 characters stay whole
      {"MOUNTAINPASS12.TRK", true, "MOUNTAINPAS..."},     // 14 are cut to 11 and "..."
      {"MOUNTAINPASS12.TRK", false, "MOUNTAINPASS12"},    // in full under the preview
      {"NO EXTENSION AT ALL", true, "NO EXTENSIO..."},
  };
  char shown[256];
  for (const tCase& c : cases) {
    track_display_name(shown, sizeof shown, c.szName, c.bShorten);
    EXPECT_STREQ(shown, c.szShown) << c.szName;
  }
  const std::string long_name(300, 'x');
  track_display_name(shown, sizeof shown, long_name.c_str(), false);
  EXPECT_EQ(std::string(shown).size(), 243u);
}

TEST(TrackMenuDemoData, OnlyTrackFiveLeavesNothingToChoose) {
  const std::string root = make_demo_data_root("track-menu-demo");
  ASSERT_FALSE(root.empty());
  for (int n = 0; n < 25; ++n)
    if (n != 5) std::remove((root + "/DIDUDAR/TRACK" + std::to_string(n) + ".TRK").c_str());
  WorkingDirectory in_data(root + "/DIDUDAR");
  reset_track_catalogue();
  ASSERT_NE(only_track5_present(), 0);
  game_type = 0;
  track_number = target_track = 5;
  track_menu_row = 4;
  track_menu_move(-1);
  EXPECT_EQ(track_menu_row, TRACK_MENU_EXIT_ROW);
  EXPECT_FALSE(track_row_selectable(4));
  track_menu_cycle_forward();
  EXPECT_EQ(target_track, COMMUNITY_TRACK_NUMBER);
  reset_track_catalogue();
  track_number = 1;
}

}  // namespace
