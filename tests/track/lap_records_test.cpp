// Lap records: rcdtb.rec and RECORDS.REC byte for byte against goldens made
// from the files' layouts, the sizes the reader accepts, the community
// record following the selected track, the cap of RECORDS.REC, and the time
// and name helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/buffers.h"
#include "base/settings.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/lap_records.h"
#include "track/race_messages.h"
#include "track/track_catalogue.h"

namespace {

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// One record as the files hold it: hundredths, car, count, 9 name bytes.
std::string entry(int32_t hundredths, int32_t car, int32_t count, const char* name) {
  std::string s = le32(static_cast<uint32_t>(hundredths)) + le32(static_cast<uint32_t>(car)) +
                  le32(static_cast<uint32_t>(count));
  std::string n(9, '\0');
  std::memcpy(n.data(), name, std::strlen(name));
  return s + n;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

class LapRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("TRACKS", 0777);
    reset_track_catalogue();
    std::strcpy(community_tracks.szFolder, "./TRACKS");
    reset_lap_record_slots();
    reset_crc_record();
  }
  void TearDown() override {
    reset_track_catalogue();
    reset_lap_record_slots();
    reset_crc_record();
  }
  static void select_track_crc(uint32_t crc) { community_tracks.uiSelectedCrc = crc; }
  static std::string records_file() { return read_file("TRACKS/RECORDS.REC"); }

  tScratchFolder folder_;
};

TEST_F(LapRecords, BuiltInRecordsAreWrittenAsTwentyFourEntries) {
  set_lap_record(1, 62.349f, 3, "ANNA");
  count_lap_record(1);
  count_lap_record(1);
  set_lap_record(24, 100.5f, 16 + 2, "LONGNAMEXYZ");  // the alternative car set; the name cut to 8
  set_lap_record(26, 1.0f, 1, "NOBODY");              // no such slot
  save_lap_records();

  std::string expected = entry(6234, 3, 2, "ANNA");  // 62.349 s cut to hundredths
  for (int track = 2; track <= 23; ++track) expected += entry(12800, -1, 0, "-----");
  expected += entry(10050, 18, 0, "LONGNAME");
  EXPECT_EQ(read_file("rcdtb.rec"), expected);
  struct stat st;
  EXPECT_NE(stat("rcdtb.rec.tmp", &st), 0);

  reset_lap_record_slots();
  load_lap_records();
  EXPECT_FLOAT_EQ(lap_record_time(1), 62.34f);
  EXPECT_EQ(lap_record_car(1), 3);
  EXPECT_EQ(lap_record_count(1), 2);
  EXPECT_STREQ(lap_record_name(1), "ANNA");
  EXPECT_STREQ(lap_record_name(24), "LONGNAME");
  EXPECT_FLOAT_EQ(lap_record_time(26), 128.0f);
  EXPECT_EQ(lap_record_car(26), -1);
  EXPECT_STREQ(lap_record_name(26), "-----");
}

TEST_F(LapRecords, TheReaderTakesTheSixteenAndTheTwentyFourTrackFile) {
  // 16 entries fill tracks 1..16; the next save writes all 24.
  std::string sixteen;
  for (int track = 1; track <= 16; ++track) sixteen += entry(3000 + track, track % 14, track, "OLD");
  write_bytes("rcdtb.rec", sixteen);
  set_lap_record(20, 50.0f, 1, "KEPT?");
  load_lap_records();
  EXPECT_FLOAT_EQ(lap_record_time(16), 30.16f);
  EXPECT_EQ(lap_record_count(16), 16);
  EXPECT_FLOAT_EQ(lap_record_time(20), 128.0f);  // the file knows no track 20
  EXPECT_STREQ(lap_record_name(20), "-----");
  save_lap_records();
  EXPECT_EQ(read_file("rcdtb.rec").size(), 504u);

  // A time below 0.4 s (here a zeroed entry) is no record; a name without
  // terminator is cut to 8 characters.
  std::string zeroed(504, '\0');
  std::string unterminated = entry(4000, 1, 0, "");
  std::memset(unterminated.data() + 12, 'Q', 9);
  zeroed.replace(21, 21, unterminated);
  write_bytes("rcdtb.rec", zeroed);
  load_lap_records();
  EXPECT_FLOAT_EQ(lap_record_time(1), 128.0f);
  EXPECT_EQ(lap_record_car(1), -1);
  EXPECT_STREQ(lap_record_name(1), "----");
  EXPECT_STREQ(lap_record_name(2), "QQQQQQQQ");

  // Any other size empties every slot ("----"), no file too ("-----").
  write_bytes("rcdtb.rec", std::string(505, '\1'));
  load_lap_records();
  EXPECT_STREQ(lap_record_name(2), "----");
  EXPECT_FLOAT_EQ(lap_record_time(2), 128.0f);
  std::remove("rcdtb.rec");
  load_lap_records();
  EXPECT_STREQ(lap_record_name(2), "-----");
}

// Most hundredths have no exact float (58.42 s is held as 58.4199982): a
// file read and written back, again and again, keeps every time it holds.
TEST_F(LapRecords, RecordsReadAndWrittenBackKeepTheirHundredths) {
  const int32_t times[] = {41, 3016, 5842, 6520, 18734, 100001, 599999, 12800};
  std::string file;
  for (int track = 1; track <= 24; ++track) file += entry(times[(track - 1) % 8], track % 14, track, "KEPT");
  write_bytes("rcdtb.rec", file);
  for (int pass = 0; pass < 3; ++pass) {
    load_lap_records();
    save_lap_records();
    ASSERT_EQ(read_file("rcdtb.rec"), file) << "pass " << pass;
  }
  // And a record shows the hundredths the file holds.
  char text[9];
  format_race_time(text, lap_record_time(3));
  EXPECT_STREQ(text, "00:58:42");
}

TEST_F(LapRecords, ACommunityRecordIsWrittenAtOnceAndReadBackByCrc) {
  // Without a selected track slot 25 holds the empty community record.
  EXPECT_FLOAT_EQ(lap_record_time(25), 5999.99f);
  set_lap_record(25, 30.0f, 1, "ANNA");
  EXPECT_TRUE(records_file().empty());

  // A file that is not 4 + 25k bytes counts as absent and is replaced.
  write_bytes("TRACKS/RECORDS.REC", std::string(30, 'x'));
  select_track_crc(0xC0FFEE01u);
  EXPECT_FLOAT_EQ(lap_record_time(25), 5999.99f);  // no entry for the track
  EXPECT_EQ(lap_record_car(25), -1);
  EXPECT_STREQ(lap_record_name(25), "-----");
  set_lap_record(25, 75.25f, 5, "");  // an empty name is stored as "-----"
  EXPECT_EQ(records_file(), "CRC1" + le32(0xC0FFEE01u) + entry(7525, 5, 0, "-----"));

  // A second track is appended; the first is replaced in place.
  select_track_crc(0x12345678u);
  set_lap_record(25, 40.0f, 2, "BERT");
  select_track_crc(0xC0FFEE01u);
  set_lap_record(25, 70.0f, 6, "CARL");
  EXPECT_EQ(records_file(), "CRC1" + le32(0xC0FFEE01u) + entry(7000, 6, 0, "CARL") + le32(0x12345678u) +
                                entry(4000, 2, 0, "BERT"));

  // Read back after a restart.
  reset_crc_record();
  select_track_crc(0x12345678u);
  EXPECT_FLOAT_EQ(lap_record_time(25), 40.0f);
  EXPECT_EQ(lap_record_car(25), 2);
  EXPECT_STREQ(lap_record_name(25), "BERT");
}

TEST_F(LapRecords, AnUnsavedWreckCountIsWrittenBeforeTheNextTrack) {
  select_track_crc(0xAAAA0001u);
  count_lap_record(25);
  EXPECT_TRUE(records_file().empty());  // counts wait for the next switch or save
  select_track_crc(0xAAAA0002u);
  EXPECT_FLOAT_EQ(lap_record_time(25), 5999.99f);
  EXPECT_EQ(records_file(), "CRC1" + le32(0xAAAA0001u) + entry(599999, -1, 1, "-----"));
  count_lap_record(25);
  save_lap_records();  // writes the community record too
  EXPECT_EQ(records_file().size(), 4u + 2 * 25);
  EXPECT_EQ(read_file("rcdtb.rec").size(), 504u);
}

TEST_F(LapRecords, AFullRecordsFileMakesRoomInsteadOfBecomingUnreadable) {
  // 4096 entries is the most the reader accepts: a new track evicts the
  // oldest entry (the first), never the whole file.
  std::string full = "CRC1";
  for (uint32_t k = 0; k < CRC_RECORD_MAX_ENTRIES; ++k) full += le32(0x10000 + k) + entry(5000, 1, 0, "OLD");
  write_bytes("TRACKS/RECORDS.REC", full);
  select_track_crc(0x99999999u);
  set_lap_record(25, 33.0f, 4, "NEW");
  std::string now = records_file();
  ASSERT_EQ(now.size(), full.size());
  EXPECT_EQ(now.substr(4, 4), le32(0x10001));  // the first entry gave way
  EXPECT_EQ(now.substr(now.size() - 25), le32(0x99999999u) + entry(3300, 4, 0, "NEW"));
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  EXPECT_EQ(read_crc_records(&buffer, &size), -1);
  EXPECT_EQ(size, static_cast<int32_t>(full.size()));
  release_buffer(&buffer);

  // A well-formed file that grew past the limit elsewhere is trimmed to it
  // when a record is saved, keeping the newest entries.
  std::string grown = full + le32(0x20000) + entry(5000, 1, 0, "LATE") + le32(0x20001) + entry(5000, 1, 0, "LATE");
  write_bytes("TRACKS/RECORDS.REC", grown);
  reset_crc_record();
  select_track_crc(0x10005u);
  EXPECT_FLOAT_EQ(lap_record_time(25), 5999.99f);  // unreadable for the reader
  set_lap_record(25, 20.0f, 1, "FAST");
  now = records_file();
  ASSERT_EQ(now.size(), full.size());
  EXPECT_NE(now.find(le32(0x20001) + entry(5000, 1, 0, "LATE")), std::string::npos);
  EXPECT_EQ(now.substr(now.size() - 25), le32(0x10005u) + entry(2000, 1, 0, "FAST"));
  EXPECT_EQ(now.find(le32(0x10000) + entry(5000, 1, 0, "OLD")), std::string::npos);
}

TEST(RaceTime, FormatsMinutesSecondsAndHundredths) {
  struct tCase {
    float seconds;
    const char* text;
  };
  const tCase cases[] = {{-0.5f, "--:--:--"}, {0.0f, "00:00:00"}, {62.349f, "01:02:34"},
                         {754.5f, "12:34:50"}, {6000.0f, "99:59:99"}, {1e30f, "99:59:99"}};
  for (const tCase& c : cases) {
    char text[9];
    std::memset(text, 'x', sizeof text);
    format_race_time(text, c.seconds);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
}

TEST(Names, CopyAtMostEightCharacters) {
  struct tCase {
    const char* source;
    const char* copied;
  };
  const tCase cases[] = {{"HUMAN", "HUMAN"}, {"ABCDEFGH", "ABCDEFGH"}, {"ABCDEFGHIJKL", "ABCDEFGH"}, {"", ""},
                         {nullptr, ""}};
  for (const tCase& c : cases) {
    char name[NAME_SIZE + 1];
    std::memset(name, 'x', sizeof name);
    copy_name(name, c.source);
    EXPECT_STREQ(name, c.copied);
    EXPECT_EQ(name[NAME_SIZE], 'x');  // never past the 9 bytes
  }
}

}  // namespace
