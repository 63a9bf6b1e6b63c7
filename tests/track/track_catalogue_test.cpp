// The track catalogue: built-in availability, the community list (listing
// rules, order, bounds, selection by name and CRC-32) and its paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/checksums.h"
#include "base/settings.h"
#include "tests/support/run_program.h"
#include "tests/track/track_fixtures.h"
#include "track/track_catalogue.h"

namespace {
// A data root with DIDUDAR (the working folder while a test runs) and TRACKS.
class Catalogue : public ::testing::Test {
 protected:
  std::string root = make_temp_dir("catalogue");
  // The working folder belongs to the whole process, so it is kept here for TearDown to go back
  // to; otherwise later tests would run inside this test's folder.
  char old_folder[PATH_MAX];

  // The order matters: both folders are made under absolute paths, the old folder is read before
  // chdir replaces it, and the catalogue is reset last, so that whatever it looks up next comes
  // from the new DIDUDAR.
  void SetUp() override {
    ASSERT_EQ(mkdir((root + "/DIDUDAR").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((root + "/TRACKS").c_str(), 0777), 0);
    ASSERT_NE(getcwd(old_folder, sizeof old_folder), nullptr);
    ASSERT_EQ(chdir((root + "/DIDUDAR").c_str()), 0);
    reset_track_catalogue();
  }
  void TearDown() override {
    reset_track_catalogue();
    ASSERT_EQ(chdir(old_folder), 0);
  }
  // The path is relative to the working folder, so this works only after SetUp has entered
  // DIDUDAR.
  void track(const std::string& name, const std::string& text = "x") { write_text("../TRACKS/" + name, text); }
};

TEST_F(Catalogue, BuiltInMaskIsBuiltOnce) {
  write_text("TRACK5.TRK", "x");
  // This first query after the reset fixes the answer: TRACK4.TRK, written further down, stays
  // unseen until the next reset. Present is reported as -1, not 1.
  EXPECT_EQ(only_track5_present(), -1);
  EXPECT_EQ(track_file_present(5), -1);
  EXPECT_EQ(track_file_present(4), 0);
  EXPECT_EQ(track_file_present(25), 0);
  write_text("TRACK4.TRK", "x");
  EXPECT_EQ(track_file_present(4), 0) << "files added later are not seen";
  reset_track_catalogue();
  EXPECT_EQ(only_track5_present(), 0) << "TRACK5 and another file are not the demo set";
  track_number = 4;
  EXPECT_EQ(current_track_present(), -1);
}

TEST_F(Catalogue, ListingRulesAndOrder) {
  // Four of these six are listed: c.trk.bak and d.txt lack the ending, which counts in either
  // case. The pairs differing only in case need a file system that tells them apart.
  for (const char* name : {"b.trk", "B.TRK", "a.TRK", "c.trk.bak", "d.txt", "A.TRK"}) track(name);
  track(std::string(239, 'n') + ".TRK");  // 243 characters: listed
  track(std::string(240, 'm') + ".TRK");  // 244 characters: too long
  ASSERT_EQ(mkdir("../TRACKS/DIR.TRK", 0777), 0);
  ASSERT_EQ(mkfifo("../TRACKS/PIPE.TRK", 0666), 0);
  scan_community_tracks();
  // The four short names and the one of 243 characters; the directory and the pipe are left out
  // although their names end in .TRK.
  ASSERT_EQ(community_tracks.iCount, 5);
  EXPECT_STREQ(community_tracks.szFolder, "../TRACKS");
  const char* order[] = {"A.TRK", "B.TRK", "a.TRK", "b.trk"};  // byte order: upper case first
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(community_tracks.szNames[i], order[i]);
  EXPECT_EQ(std::strlen(community_tracks.szNames[4]), 243u);
  EXPECT_EQ(community_tracks.iSelected, 0);
  EXPECT_STREQ(community_track_path(), "../TRACKS/A.TRK");
  EXPECT_STREQ(community_records_path(), "../TRACKS/RECORDS.REC");
}

TEST_F(Catalogue, AtMostFiveHundredTracks) {
  for (int i = 0; i < 600; ++i) track("T" + std::to_string(i) + ".TRK");
  scan_community_tracks();
  EXPECT_EQ(community_tracks.iCount, COMMUNITY_TRACK_SLOTS);
  // A first row far beyond the list is pulled back by the scan to the last one that still fills
  // the visible rows.
  community_tracks.iFirstRow = 900;
  scan_community_tracks();
  EXPECT_EQ(community_tracks.iFirstRow, COMMUNITY_TRACK_SLOTS - COMMUNITY_LIST_ROWS);
}

TEST_F(Catalogue, SelectionByNameAndCrc) {
  track("ONE.TRK", "first");
  track("TWO.TRK", "second");
  track("EMPTY.TRK", "");
  const uint32_t crc = crc32_bytes("second", 6);
  EXPECT_EQ(file_crc32("../TRACKS/TWO.TRK"), crc);
  // The CRC-32 of no bytes is 0, so an empty file gives the same result as a missing one or a null
  // path.
  EXPECT_EQ(file_crc32("../TRACKS/EMPTY.TRK"), 0u);
  EXPECT_EQ(file_crc32("../TRACKS/NONE.TRK"), 0u);
  EXPECT_EQ(file_crc32(nullptr), 0u);

  // No scan comes first, so selecting must find the files itself. The name matches in either case,
  // and the last argument decides whether the CRC must match too.
  EXPECT_FALSE(select_community_track("two.trk", crc + 1, 1));
  EXPECT_EQ(community_tracks.iSelected, -1) << "a wrong CRC leaves no selection";
  EXPECT_EQ(community_tracks.uiSelectedCrc, 0u);
  EXPECT_TRUE(select_community_track("two.trk", crc, 1));
  EXPECT_EQ(track_number, COMMUNITY_TRACK_NUMBER);
  EXPECT_STREQ(community_track_path(), "../TRACKS/TWO.TRK");
  EXPECT_TRUE(select_community_track("ONE.TRK", 12345, 0));
  EXPECT_EQ(community_tracks.uiSelectedCrc, crc32_bytes("first", 5)) << "without the check the file's own CRC";
  EXPECT_FALSE(select_community_track("", 0, 0));
  EXPECT_FALSE(select_community_track("THREE.TRK", 0, 0));
  EXPECT_EQ(track_file_present(25), 0) << "a community selection is no built-in track";

  // The selection follows its name across rescans; a removed file selects 0.
  ASSERT_TRUE(select_community_track("TWO.TRK", 0, 0));
  // AAA.TRK sorts to the front and moves TWO.TRK from row 2 to row 3, so a selection kept as a
  // bare row number would now point at ONE.TRK.
  track("AAA.TRK");
  scan_community_tracks();
  EXPECT_STREQ(community_tracks.szNames[community_tracks.iSelected], "TWO.TRK");
  ASSERT_EQ(unlink("../TRACKS/TWO.TRK"), 0);
  scan_community_tracks();
  EXPECT_EQ(community_tracks.iSelected, 0);
  for (const char* name : {"AAA.TRK", "EMPTY.TRK", "ONE.TRK"}) ASSERT_EQ(unlink(("../TRACKS/" + std::string(name)).c_str()), 0);
  scan_community_tracks();
  EXPECT_EQ(community_tracks.iSelected, -1);
  EXPECT_EQ(community_track_path(), nullptr);
}
}  // namespace
