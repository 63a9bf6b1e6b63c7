// File access in the three spellings on a case-sensitive file system, the
// small helpers, the CD-audio WAV lookup and the data-folder check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/settings.h"
#include "platform/platform.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"

namespace {

std::string read_through_nocase(const char* name) {
  FILE* f = fopen_nocase(name, "rb");
  if (!f) return "<none>";
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  return std::string(buf, n);
}

TEST(FileAccess, TriesTheNameAsGivenThenUpperThenLowerCase) {
  std::string root = make_temp_dir("nocase");
  WorkingDirectory cd(root);
  ASSERT_EQ(mkdir("tracks", 0777), 0);
  ASSERT_EQ(mkdir("TRACKS", 0777), 0);
  ASSERT_TRUE(write_text_file("tracks/track1.trk", "lower"));
  EXPECT_EQ(read_through_nocase("Tracks/Track1.trk"), "lower");
  ASSERT_TRUE(write_text_file("TRACKS/TRACK1.TRK", "upper"));
  EXPECT_EQ(read_through_nocase("Tracks/Track1.trk"), "upper");
  ASSERT_EQ(mkdir("Tracks", 0777), 0);
  ASSERT_TRUE(write_text_file("Tracks/Track1.trk", "given"));
  EXPECT_EQ(read_through_nocase("Tracks/Track1.trk"), "given");
  // A mixed-case name on disk is found only in one of the three forms.
  ASSERT_TRUE(write_text_file("Tracks/TrAcK2.trk", "mixed"));
  EXPECT_EQ(read_through_nocase("Tracks/Track2.trk"), "<none>");

  EXPECT_TRUE(file_exists_nocase("TRACKS/track1.TRK"));
  EXPECT_FALSE(file_exists_nocase("tracks/track9.trk"));
  EXPECT_EQ(file_length("Tracks/TRACK1.trk"), 5);  // the upper-case file
  EXPECT_EQ(file_length("nothing.bin"), -1);
  int fd = open_nocase("TRACKS/Track1.Trk", O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  EXPECT_EQ(open_nocase("nothing.bin", O_RDONLY), -1);
  EXPECT_TRUE(dir_exists_nocase("tracks"));
  EXPECT_FALSE(dir_exists_nocase("tracks/track1.trk"));  // a file is no folder
}

TEST(FileAccess, RemoveAndRenameVaryOnlyTheOldName) {
  std::string root = make_temp_dir("nocase-rename");
  WorkingDirectory cd(root);
  ASSERT_TRUE(write_text_file("REPLAY.TMP", "r"));
  EXPECT_EQ(rename_nocase("Replay.tmp", "Saved.Rpl"), 0);
  EXPECT_TRUE(access("Saved.Rpl", F_OK) == 0);  // the new name exactly as given
  EXPECT_NE(access("REPLAY.TMP", F_OK), 0);
  EXPECT_NE(rename_nocase("Replay.tmp", "Other"), 0);
  EXPECT_EQ(remove_nocase("saved.rpl"), -1);  // neither "saved.rpl" nor "SAVED.RPL" exists
  ASSERT_EQ(rename("Saved.Rpl", "saved.rpl"), 0);
  EXPECT_EQ(remove_nocase("Saved.RPL"), 0);
  EXPECT_NE(access("saved.rpl", F_OK), 0);
}

// The temporary of a rewrite is made afresh: a pipe holding its name is
// never waited on, and a link there never leads the write elsewhere.
TEST(FileAccess, TheTemporaryOfARewriteIsMadeAfresh) {
  std::string root = make_temp_dir("replace-temporary");
  WorkingDirectory cd(root);
  ASSERT_TRUE(write_text_file("f.txt", "old"));
  ASSERT_EQ(mkfifo("f.txt.tmp", 0666), 0);
  bool replaced = false;
  EXPECT_TRUE(returns_without_waiting_on_fifo("f.txt.tmp", [&] { replaced = replace_file("f.txt", "new", 3); }));
  EXPECT_TRUE(replaced);
  EXPECT_EQ(read_file("f.txt"), "new");
  EXPECT_NE(access("f.txt.tmp", F_OK), 0);

  ASSERT_TRUE(write_text_file("victim", "victim"));
  ASSERT_EQ(symlink("victim", "g.txt.tmp"), 0);
  EXPECT_TRUE(replace_file("g.txt", "new", 3));
  EXPECT_EQ(read_file("victim"), "victim");
  struct stat st;
  ASSERT_EQ(lstat("g.txt", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("g.txt"), "new");
}

TEST(FileAccess, ReplaceExtension) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"select.eng", "select.USA"},
      {"readme", "readme.USA"},
      {"data.v2/readme", "data.v2/readme.USA"},   // the only dot lies in a folder
      {"data.v2\\readme", "data.v2\\readme.USA"},
      {"a/b.tar.gz", "a/b.tar.USA"},
      {".hidden", ".USA"},
  };
  for (const Case& c : cases) {
    char name[FILE_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s", c.name);
    replace_extension(name, ".USA");
    EXPECT_STREQ(name, c.expected) << c.name;
  }
  char small[10] = "abcdefgh";  // 8 characters: ".USA" is cut to fit
  replace_extension(small, ".USA");
  EXPECT_STREQ(small, "abcdefgh.");
}

TEST(FileAccess, ReadsIntegersAtAnyAddress) {
  const uint8_t bytes[6] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF};
  EXPECT_EQ(read_int32(bytes + 1), 0x12345678);
}

TEST(FileAccess, FindsCdTracksBelowOrBesideTheDataRoot) {
  std::string root = make_temp_dir("cdwav");
  ASSERT_EQ(mkdir((root + "/root").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root + "/AUDIO").c_str(), 0777), 0);
  ASSERT_TRUE(write_text_file(root + "/AUDIO/TRACK02.WAV", "RIFF"));
  WorkingDirectory cd(root + "/root");
  char path[FILE_NAME_SIZE] = "";
  EXPECT_TRUE(find_cd_track_wav(2, path));
  EXPECT_STREQ(path, "../audio/track02.wav");
  EXPECT_FALSE(find_cd_track_wav(3, path));
  EXPECT_EQ(cdaudio_wav_available(), -1);

  // With the data folder in place the start-up check picks CD audio.
  ASSERT_EQ(mkdir("didudar", 0777), 0);
  MusicCD = 0;
  MusicCard = -1;
  ensure_game_data(".");
  EXPECT_EQ(MusicCD, -1);
  EXPECT_EQ(MusicCard, 0);
  EXPECT_EQ(MusicOS, 0);
  EXPECT_EQ(MusicOPL, 0);

  ASSERT_EQ(make_replays_dir(), 0);
  ASSERT_EQ(make_tracks_dir(), 0);
  EXPECT_TRUE(dir_exists_nocase("REPLAYS") && dir_exists_nocase("TRACKS"));
  EXPECT_NE(make_replays_dir(), 0);  // there already; the callers ignore it
}

TEST(DataFolder, MissingFolderEndsTheProgram) {
  // Without a window there is nobody to ask: straight to the error, exit 1.
  std::string root = make_temp_dir("nodata");
  ASSERT_EQ(mkdir((root + "/DidUdar").c_str(), 0777), 0);  // neither spelling the check knows
  EXPECT_EXIT(
      {
        WorkingDirectory cd(root);
        ensure_game_data(root.c_str());
      },
      ::testing::ExitedWithCode(1),
      "The folder DIDUDAR does not exist.\nZANTOR requires the DIDUDAR folder assets from a retail copy of the game.");
}

TEST(DataFolder, PickerCallbackRecordsTheChoice) {
  static tCdImageSelection selection;
  cd_image_picker_callback(&selection, nullptr, 0);  // the dialog failed
  EXPECT_EQ(selection.bDone.load(), 1);
  EXPECT_EQ(selection.bCancelled, 1);

  selection.bDone = 0;
  selection.bCancelled = 0;
  const char* none[] = {nullptr};
  cd_image_picker_callback(&selection, none, 0);  // cancelled
  EXPECT_EQ(selection.bCancelled, 1);
  EXPECT_EQ(selection.iCount, 0);

  selection.bDone = 0;
  selection.bCancelled = 0;
  std::string names[34];
  const char* files[35];
  for (int i = 0; i < 34; ++i) {
    names[i] = "/images/disc" + std::to_string(i) + ".iso";
    files[i] = names[i].c_str();
  }
  files[34] = nullptr;
  cd_image_picker_callback(&selection, files, 0);
  EXPECT_EQ(selection.bDone.load(), 1);
  EXPECT_EQ(selection.bCancelled, 0);
  EXPECT_EQ(selection.iCount, 32);  // the rest are logged and ignored
  EXPECT_STREQ(selection.szImagePath, "/images/disc0.iso");
  EXPECT_STREQ(selection.aszPaths[31], "/images/disc31.iso");
}

}  // namespace
