// Sample loading from packed fixture files: the alternative and language
// variants of a sample's file, the samples stored scrambled, the cheat
// option's shortening and the sets a race, its finale and the menus load.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/track_consumers.h"
#include "sound/sound.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"
#include "tools/mkdata/packer.h"
#include "track/scrambler.h"

namespace {

// Loads samples from small packed files in a temporary folder and compares what lands in the
// global sample table with the bytes that went in. A test writes its files with write_packed, sets
// the switches that steer loading, calls a loader, then reads the table back through table_entry
// or loaded_samples. The fixture makes the new folder current, so relative file names reach the
// test's files. The table and switches are globals, so they are reset around each test.
std::vector<uint8_t> content(int seed, int length = 16) {
  std::vector<uint8_t> v(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed * 7 + i);
  return v;
}

// Scrambling comes before packing, so a loader has to unpack first and unscramble afterwards. The
// bytes are taken by value, which keeps the scrambling off the caller's vector.
void write_packed(const std::string& name, std::vector<uint8_t> bytes, const tScrambleSeeds* seeds = nullptr) {
  if (seeds) scramble_buffer(bytes.data(), static_cast<int32_t>(bytes.size()), *seeds);
  const std::vector<uint8_t> packed = pack_data(bytes.data(), bytes.size());
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(packed.data(), 1, packed.size(), f);
  std::fclose(f);
}

// Returns a copy, which outlives a reload or release of the slot; an empty slot gives an empty
// vector.
std::vector<uint8_t> table_entry(int n) {
  if (!g_sample_data[n]) return {};
  return std::vector<uint8_t>(g_sample_data[n], g_sample_data[n] + g_sample_length[n]);
}

std::set<int> loaded_samples() {
  std::set<int> s;
  for (int n = 0; n < SAMPLE_SLOTS; ++n)
    if (g_sample_data[n]) s.insert(n);
  return s;
}

class SampleLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = make_temp_dir("sample-loading");
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old = here;
    ASSERT_EQ(chdir(root.c_str()), 0);
    g_sample_count = SAMPLE_SLOTS;
    // Slot 5 is named S5.RAW and so on; the tests write their files under these names.
    for (int n = 0; n < SAMPLE_SLOTS; ++n) std::snprintf(g_sample_names[n], SOUND_FILE_NAME_SIZE, "S%d.RAW", n);
    cheat_flags = 0;
    g_alt_samples = 0;
    language_index = 0;
    show_race = closing_race = 0;
    // The race set includes one sample chosen by the watched car's design: 2 here gives sample 71
    // + 2 = 73.
    watched_car[0] = 0;
    Car[0].design = 2;
  }
  void TearDown() override {
    clear_samples();
    g_alt_samples = 0;
    language_index = 0;
    cheat_flags = 0;
    show_race = closing_race = 0;
    race_end_counts[0] = race_end_counts[1] = race_end_record_count = 0;
    g_sample_count = 0;
    // The current folder belongs to the whole process, so later tests would otherwise run in this
    // one's.
    ASSERT_EQ(chdir(old.c_str()), 0);
  }
  // Four bytes a file are enough: the tests that use these files ask which slots are filled, not
  // what they hold.
  void write_every_sample() {
    for (int n = 0; n < SAMPLE_SLOTS; ++n) write_packed("S" + std::to_string(n) + ".RAW", content(n, 4));
  }
  tFakeMixer mixer;
  std::string old;
};

TEST_F(SampleLoading, TheAlternativeFileIsTakenWhereItExistsAndUnscrambled) {
  write_packed("S5.RAW", content(5));
  // Written in lower case although the slot's name is S5.RAW, so the lookup has to match whatever
  // the case. Sample 6 has no such file and falls back to its RAW file with the switch still on.
  write_packed("s5.kc", content(50), &SAMPLE_SEEDS);
  write_packed("S6.RAW", content(6));
  g_alt_samples = -1;
  loadasample(5);
  loadasample(6);
  EXPECT_EQ(table_entry(5), content(50));
  EXPECT_EQ(table_entry(6), content(6));
}

TEST_F(SampleLoading, ASecondLanguagesSpeechFileWinsWhateverTheAlternativeSwitch) {
  std::strcpy(g_language_speech_ext[1], "GER");
  language_index = 1;
  g_alt_samples = -1;
  write_packed("S7.RAW", content(7));
  write_packed("S7.KC", content(70), &SAMPLE_SEEDS);
  // Packed without scrambling, unlike the KC file beside it, so it has to come back without an
  // unscrambling pass. Sample 8 has neither variant and falls back to S8.RAW.
  write_packed("S7.GER", content(71));
  write_packed("S8.RAW", content(8));
  loadasample(7);
  loadasample(8);
  EXPECT_EQ(table_entry(7), content(71));
  EXPECT_EQ(table_entry(8), content(8));
}

TEST_F(SampleLoading, SamplesStoredScrambledComeOutPlain) {
  for (int n = SAMPLE_STORED_SCRAMBLED_FIRST; n <= SAMPLE_STORED_SCRAMBLED_LAST; ++n)
    write_packed("S" + std::to_string(n) + ".RAW", content(n), &STORED_SAMPLE_SEEDS);
  // Sample 83 is stored plain and has to come back untouched by the unscrambling.
  write_packed("S83.RAW", content(83));
  for (int n = SAMPLE_STORED_SCRAMBLED_FIRST; n <= 83; ++n) {
    loadasample(n);
    EXPECT_EQ(table_entry(n), content(n)) << n;
  }
}

TEST_F(SampleLoading, TheCheatOptionShortensBySecondsOrThirds) {
  struct tCase {
    int32_t flags;
    std::vector<uint8_t> kept;
  };
  // Flag 0x800 drops the third byte of each three (2, 5 and 8), which leaves 7 of 10. With 0x2000
  // added, every second byte goes and 5 stay. 0x2000 alone changes nothing.
  const tCase cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0x800, {0, 1, 3, 4, 6, 7, 9}},
      {0x2800, {0, 2, 4, 6, 8}},
      {0x2000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  write_packed("S9.RAW", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const tCase& c : cases) {
    cheat_flags = c.flags;
    // Slot 9 is still filled from the case before: loadasample replaces an entry, where
    // loadsamples leaves loaded ones alone.
    loadasample(9);
    EXPECT_EQ(table_entry(9), c.kept) << c.flags;
  }
}

TEST_F(SampleLoading, ARaceLoadsItsSetOnceAndTheFinalesLoadTheirOwn) {
  write_every_sample();
  loadsamples();
  std::set<int> expected;
  for (int n = 0; n < 71; ++n) expected.insert(n);
  for (int n = 79; n <= 88; ++n) expected.insert(n);
  expected.insert(71 + 2);  // the watched car's design
  EXPECT_EQ(loaded_samples(), expected);
  const uint8_t* first = g_sample_data[0];
  loadsamples();
  EXPECT_EQ(g_sample_data[0], first);  // loaded entries stay as they are
  freesamples();
  EXPECT_TRUE(loaded_samples().empty());

  show_race = -1;
  closing_race = -1;
  race_end_counts[0] = 3;
  race_end_counts[1] = 20;
  loadsamples();
  EXPECT_EQ(loaded_samples(), (std::set<int>{0, 1, 3, 6, 9, 10, 11, 12, 91, 113, 118}));
  // Loaded entries survive a loadsamples, so without this the first finale's samples would show up
  // in the second's set. The race_end_counts stay at 3 and 20; only closing_race and
  // race_end_record_count differ.
  freesamples();
  closing_race = 0;
  race_end_record_count = 2;
  loadsamples();
  EXPECT_EQ(loaded_samples(), (std::set<int>{0, 1, 3, 9, 10, 11, 12, 98, 114, 115, 116, 117}));
}

TEST_F(SampleLoading, NothingLoadsWithoutASoundDeviceOrInSnapshotMode) {
  write_every_sample();
  SoundCard = 0;
  loadsamples();
  EXPECT_TRUE(loaded_samples().empty());
  // The device is back on, so snapshot mode alone can stop the next load.
  SoundCard = -1;
  g_snapshot_mode = 1;
  loadlanguagesamples();
  g_snapshot_mode = 0;
  EXPECT_TRUE(loaded_samples().empty());
}

TEST_F(SampleLoading, TheMenusSpeechAndTheNameSampleComeAndGo) {
  write_every_sample();
  // Queued so that the load can be seen to throw it away and set the countdown to a long silence.
  queueannouncement(22, 0x8000, 18, 0);
  loadlanguagesamples();
  EXPECT_EQ(loaded_samples(), (std::set<int>{83, 84, 85, 86, 87, 88}));
  EXPECT_FALSE(announcements_pending());
  EXPECT_EQ(g_announce_countdown, -10000);
  freelanguagesamples();
  EXPECT_TRUE(loaded_samples().empty());

  write_packed("TRACK05.RAW", content(5));
  write_packed("TRACK05.KC", content(55), &SAMPLE_SEEDS);
  g_alt_samples = -1;
  loadtracksample("TRACK05.RAW");
  ASSERT_TRUE(frontend_speech_loaded());
  EXPECT_EQ(std::vector<uint8_t>(g_track_sample.pData, g_track_sample.pData + g_track_sample.iLength), content(55));
  freetracksample();
  EXPECT_FALSE(frontend_speech_loaded());
}

}  // namespace
