// The sound list, the language list and the installer's file, read from
// small fixture folders: ROOT/DIDUDAR is the working folder, as in the game,
// and the installer's config.ini lies one above it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/settings.h"
#include "platform/ini_text.h"
#include "sound/sound.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"

namespace {

// The binary mode keeps the "\r\n" of the fixtures as written. A failed ASSERT here leaves only
// this helper, so the calling test runs on with the failure recorded. Relative paths land in
// DIDUDAR, because SetUp has already moved there.
void write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

class SoundTables : public ::testing::Test {
 protected:
  // The old working folder is read before the move, since TearDown needs it to get back. The
  // tables and settings are globals that an earlier test in the same process may have filled, so
  // each test starts from zero counts.
  void SetUp() override {
    root = make_temp_dir("sound-tables");
    ASSERT_EQ(mkdir((root + "/DIDUDAR").c_str(), 0777), 0);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old = here;
    ASSERT_EQ(chdir((root + "/DIDUDAR").c_str()), 0);
    g_sample_count = g_music_file_count = g_song_count = g_language_count = 0;
    std::memset(g_sample_names, 0, sizeof g_sample_names);
    language_index = 0;
    SoundCard = MusicCard = MusicCD = MusicOS = MusicOPL = 0;
    // Nonzero means music is on. Starting from -1 lets a test see read_install_config switch it
    // off.
    musicon = -1;
    // Row 3 of the song table is the one that tests compare with its defaults, so it is kept here
    // and written back in TearDown.
    saved_file[0] = g_song_file[3];
    saved_file[1] = g_song_cd_track[3];
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old.c_str()), 0);
    g_song_file[3] = saved_file[0];
    g_song_cd_track[3] = saved_file[1];
    g_language_count = 0;
    language_index = 0;
    // Only entry 0 of the language table gets its text back; with the count at 0 the other entries
    // no longer count as listed.
    std::strcpy(g_language_text_ext[0], "eng");
    std::strcpy(g_language_speech_ext[0], "RAW");
    std::strcpy(g_language, "English");
  }
  void languages(const std::string& text) { write_file("LANGUAGE.INI", text); }
  // One folder up from DIDUDAR, which is where read_install_config looks for it.
  void config(const std::string& text) { write_file("../config.ini", text); }
  std::string root, old;
  int32_t saved_file[2];
};

TEST_F(SoundTables, TheSoundListSkipsCommentsCutsNamesAndKeepsDefaultRows) {
  // The first three numbers are the counts of samples, music files and songs: 3, 2 and 2. The
  // names follow in that order, then the song rows. Comments and blank lines may stand between any
  // of these without shifting what comes next, and a name ends at a comma or blank, so "SKID,
  // trailing words" gives SKID.
  write_file("SOUND.INI",
             "; the demo list\r\n"
             "3\r\n"
             "// music files\r\n"
             "   \t\r\n"
             "2\r\n"
             "2\r\n"
             "ENGINES\r\n"
             "; a comment between names\r\n"
             "ABCDEFGHIJKLM\r\n"
             "SKID, trailing words\r\n"
             "MENU\r\n"
             "RACEMUSICLONG\r\n"
             "1 12\r\n"
             "0,7\r\n"
             "1\t13\r\n");  // the file ends after three of the seven rows
  load_sound_table();
  EXPECT_EQ(g_sample_count, 3);
  EXPECT_STREQ(g_sample_names[0], "ENGINES.RAW");
  // 13 letters and ".RAW" make 17 characters, so only the dot of the extension survives the cut.
  EXPECT_STREQ(g_sample_names[1], "ABCDEFGHIJKLM.");  // cut to 14 characters
  EXPECT_STREQ(g_sample_names[2], "SKID.RAW");
  EXPECT_EQ(g_music_file_count, 2);
  EXPECT_STREQ(g_music_files[0], "MENU.HMP");
  EXPECT_STREQ(g_music_files[1], "RACEMUSICLONG.");
  // The count stays at the 2 given in the header although three rows follow. The third row is
  // still stored, as the checks of row 2 show.
  EXPECT_EQ(g_song_count, 2);
  EXPECT_EQ(g_song_file[0], 1);
  EXPECT_EQ(g_song_cd_track[0], 12);
  EXPECT_EQ(g_song_cd_track[1], 7);
  EXPECT_EQ(g_song_file[2], 1);
  EXPECT_EQ(g_song_cd_track[2], 13);
  EXPECT_EQ(g_song_file[3], 3);  // rows the file does not give keep their defaults
  EXPECT_EQ(g_song_cd_track[3], 2);
  EXPECT_EQ(g_song_replay, -2);
  EXPECT_EQ(g_song_menu, -3);
  EXPECT_EQ(g_song_champion, -6);
}

TEST_F(SoundTables, ALongerListThanTheTableHoldsKeepsTheLinesAfterItInPlace) {
  // The header asks for 125 samples, one music file and no songs. Names that do not fit must still
  // be read past: if reading stopped when the table was full, the next S name would be taken for
  // the music file instead of TUNE.
  std::string list = "125\n1\n0\n";
  for (int i = 0; i < 125; ++i) list += "S" + std::to_string(i) + "\n";
  list += "TUNE\n";
  write_file("SOUND.INI", list);
  load_sound_table();
  EXPECT_EQ(g_sample_count, SAMPLE_SLOTS);
  EXPECT_STREQ(g_sample_names[119], "S119.RAW");
  EXPECT_STREQ(g_music_files[0], "TUNE.HMP");
}

TEST_F(SoundTables, TheLanguageListGivesNamesAndExtensionsCut) {
  // The second name is cut to 31 characters and its extensions to three: "fran" becomes "fra" and
  // "RAWX" becomes "RAW".
  languages("; name text speech\n2\nEnglish eng RAW\nFrancaisAvecUnNomBeaucoupTropLongPourLaTable fran RAWX\n");
  load_language_table();
  // An ASSERT, since the checks below read entry 1.
  ASSERT_EQ(g_language_count, 2);
  EXPECT_STREQ(g_language_names[0], "English");
  EXPECT_STREQ(g_language_names[1], "FrancaisAvecUnNomBeaucoupTropLo");
  EXPECT_STREQ(g_language_text_ext[1], "fra");
  EXPECT_STREQ(g_language_speech_ext[1], "RAW");
}

TEST_F(SoundTables, TheInstallerFileFindsWholeKeysOnly) {
  struct tCase {
    const char* text;
    const char* key;
    const char* value;  // null: not found
  };
  // A found key gives a pointer to the text right after '=', with a leading blank kept, as in "
  // 5". The comparison runs to the end of the text, so each expected value stands last in its
  // case. Blanks may come before '=', but a colon does not replace it.
  const tCase cases[] = {
      {"SoundCard=5", "SoundCard", "5"},
      {"SoundCard = 5", "SoundCard", " 5"},
      {"xSoundCard=5", "SoundCard", nullptr},
      {"_SoundCard=5", "SoundCard", nullptr},
      {"[Setup]\nSoundCard\t=7", "SoundCard", "7"},
      {"SoundCard: 5", "SoundCard", nullptr},
      {"MySoundCard=1\nSoundCard=2", "SoundCard", nullptr},  // only the first occurrence is looked at
      {"", "SoundCard", nullptr},
  };
  for (const tCase& c : cases) {
    const char* v = ini_find_key(c.text, c.key);
    if (!c.value) {
      EXPECT_EQ(v, nullptr) << c.text;
    } else {
      EXPECT_STREQ(v, c.value) << c.text;
    }
  }
}

TEST_F(SoundTables, TheInstallerFileChoosesTheLanguageAndTheDevices) {
  // The language table is loaded first because the installer's file names a language that has to
  // be found in it.
  languages("2\nEnglish eng RAW\nAmerican USA RAW\n");
  load_language_table();
  struct tCase {
    const char* text;
    int32_t sound_card, music_card, music_cd, index;
    bool music_stays_on;
  };
  // 40961 is above the signed 16-bit maximum of 32767 and must stay positive, while 70000 keeps
  // its low 16 bits, 4464. A SoundCard of 0 ends as -1, just as a missing key does, and an unknown
  // or missing language gives index 0.
  const tCase cases[] = {
      {"Language=American\nSoundCard=40961\nMusicCard=40961\n", 40961, 40961, 0, 1, true},
      {"Language = English\r\nSoundCard = 5\r\nMusicCard=205\r\n", 5, 0, -1, 0, true},  // 205: CD audio
      {"Language=Klingon\nxSoundCard=5\nMusicCard=0\n", -1, 0, 0, 0, false},           // no source: music off
      {"SoundCard=0\nMusicCard=70000\n", -1, 70000 & 0xFFFF, 0, 0, true},              // 16-bit numbers
  };
  for (const tCase& c : cases) {
    // Each case starts afresh; otherwise the music switched off by the third case would still be
    // off in the fourth.
    SoundCard = MusicCard = MusicCD = MusicOS = MusicOPL = 0;
    musicon = -1;
    language_index = 0;
    config(c.text);
    read_install_config();
    EXPECT_EQ(SoundCard, c.sound_card) << c.text;
    EXPECT_EQ(MusicCard, c.music_card) << c.text;
    EXPECT_EQ(MusicCD, c.music_cd) << c.text;
    EXPECT_EQ(language_index, c.index) << c.text;
    EXPECT_EQ(musicon != 0, c.music_stays_on) << c.text;
  }
}

// An installer's file is a few hundred bytes; one far larger (a 3 GiB file
// would overflow the length and be read for seconds) is not read at all,
// as if it were missing.
TEST_F(SoundTables, AnInstallerFileLargerThanAnyInstallerWritesIsNotRead) {
  // One byte over the limit, then 3221225472 bytes, which is more than a signed 32-bit length can
  // hold.
  for (off_t size : {off_t(INSTALL_CONFIG_MAX) + 1, off_t(3) << 30}) {
    SoundCard = MusicCard = 0;
    config("SoundCard=5\nMusicCard=205\n");
    // This lengthens the file with zero bytes and leaves the valid keys at its start, so a reader
    // that took only the beginning would still find SoundCard=5 and fail the checks.
    ASSERT_EQ(truncate("../config.ini", size), 0);
    tLogCapture log;
    read_install_config();
    EXPECT_EQ(log.count("read_install_config: ../config.ini is larger than the 65536 bytes an installer's file can be"),
              1)
        << size;
    EXPECT_EQ(log.count("autoselectsoundlanguage: config.ini not found"), 1) << size;
    EXPECT_EQ(SoundCard, -1) << size;
    // Had the file been read, MusicCard=205 would have made this -1.
    EXPECT_EQ(MusicCD, 0) << size;
  }
}

TEST_F(SoundTables, WithoutTheInstallerFileTheLanguageWithBothFilesIsChosen) {
  languages("3\nEnglish eng RAW\nAmerican USA RAW\nDeutsch ger GER\n");
  load_language_table();
  // English lacks CONFIG.eng, German GO.GER; the names match in any case.
  write_file("CONFIG.ger", "");
  write_file("config.usa", "");
  write_file("GO.RAW", "");
  tLogCapture log;
  // English and American share GO.RAW, so only the CONFIG file tells them apart.
  read_install_config();
  EXPECT_EQ(language_index, 1);
  EXPECT_STREQ(g_language, "American");
  EXPECT_EQ(SoundCard, -1);
  EXPECT_EQ(log.count("autoselectsoundlanguage: config.ini not found"), 1);
  EXPECT_EQ(log.count("autoselectsoundlanguage: select language[1]: American - USA RAW"), 1);
  // Neither language complete: the first.
  std::remove("config.usa");
  // The index is still 1 from the first call, so the 0 below shows that the choice is made anew.
  read_install_config();
  EXPECT_EQ(language_index, 0);
  EXPECT_STREQ(g_language, "English");
}

// No fixture is written here, so both loaders run in an empty folder.
TEST_F(SoundTables, MissingFilesLeaveTheTablesAlone) {
  std::strcpy(g_language, "English");
  load_sound_table();
  load_language_table();
  EXPECT_EQ(g_sample_count, 0);
  EXPECT_EQ(g_language_count, 0);
  EXPECT_EQ(g_song_file[3], 3);
}

}  // namespace
