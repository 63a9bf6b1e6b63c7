// CUE sheets as the extractor reads them: file paths, track kinds, INDEX 01
// positions, the multi-file rule, the bounds, and where each track starts
// in its file.
#include "sound/cue_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

tCueSheet parse(const std::string& text, const char* folder = "/discs/") {
  static tCueSheet sheet;
  EXPECT_TRUE(cue_parse_text(text.data(), text.size(), folder, &sheet)) << text;
  return sheet;
}

TEST(CueSheet, ReadsFilesTracksAndIndexPositions) {
  tCueSheet s = parse(
      "REM made by hand\n"
      "FILE \"Game (Track 1).bin\" BINARY\n"
      "  TRACK 01 MODE1/2352\n"
      "    INDEX 01 00:00:00\n"
      "FILE /abs/audio.bin binary\n"
      "  TRACK 02 audio\n"
      "    INDEX 00 00:00:00\n"
      "    INDEX 01 00:02:00\n"
      "  TRACK 03 AUDIO\n"
      "    INDEX 01 12:34:74\n"
      "FILE C:\\CD\\song.wav WAVE\n"
      "  TRACK 04 AUDIO\n"
      "    INDEX 01 00:60:00\n");
  ASSERT_EQ(s.iTrackCount, 4);
  EXPECT_TRUE(s.bMultiFile);
  const tCueTrack& t1 = s.aTracks[0];
  EXPECT_EQ(t1.uiNumber, 1u);
  EXPECT_STREQ(t1.szMode, "MODE1/2352");
  EXPECT_EQ(t1.iKind, CUE_TRACK_DATA);
  EXPECT_STREQ(t1.szFile, "/discs/Game (Track 1).bin");
  EXPECT_TRUE(t1.bBinary && t1.bHasFile && t1.bHasIndex01);
  EXPECT_EQ(s.aTracks[1].iKind, CUE_TRACK_AUDIO);
  EXPECT_STREQ(s.aTracks[1].szFile, "/abs/audio.bin");
  EXPECT_EQ(s.aTracks[1].uiIndex01, 150u) << "INDEX 01, not INDEX 00";
  EXPECT_EQ(s.aTracks[2].uiIndex01, 12u * 4500 + 34 * 75 + 74);
  EXPECT_STREQ(s.aTracks[3].szFile, "C:/CD/song.wav");
  EXPECT_FALSE(s.aTracks[3].bBinary);
  EXPECT_FALSE(s.aTracks[3].bHasIndex01) << "60 seconds is no time";
}

// Many Windows tools start a sheet with UTF-8's byte-order mark; the first
// FILE line is read all the same.
TEST(CueSheet, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  tCueSheet s = parse("\xEF\xBB\xBF" "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
  ASSERT_EQ(s.iTrackCount, 1);
  EXPECT_TRUE(s.bByteOrderMark);
  EXPECT_TRUE(s.aTracks[0].bHasFile);
  EXPECT_STREQ(s.aTracks[0].szFile, "/discs/game.bin");
  EXPECT_FALSE(parse("FILE a.bin BINARY\n").bByteOrderMark);
}

TEST(CueSheet, SheetsOfOneFileAndMalformedLines) {
  // The same file in other letters is still one file.
  tCueSheet one = parse("FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nFILE \"GAME.BIN\" BINARY\nTRACK 02 AUDIO\n");
  EXPECT_FALSE(one.bMultiFile);
  EXPECT_EQ(one.iTrackCount, 2);

  // A track before any FILE has no file; an unterminated quote, a path too
  // long to keep and an over-long line are not read.
  const std::string long_name(300, 'n');
  const std::string long_line = "FILE \"x.bin\" BINARY " + std::string(5000, ' ') + "\n";
  tCueSheet bad = parse("TRACK 01 MODE1/2352\nFILE \"open.bin BINARY\nTRACK 02 AUDIO\nFILE \"" + long_name +
                        "\" BINARY\nTRACK 03 AUDIO\n" + long_line + "TRACK 04 AUDIO\n  INDEX 01 1:2\n");
  ASSERT_EQ(bad.iTrackCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(bad.aTracks[i].bHasFile) << i;
  EXPECT_FALSE(bad.aTracks[3].bHasIndex01);

  std::string many = "FILE a.bin BINARY\n";
  for (int i = 1; i <= 101; ++i) many += "TRACK " + std::to_string(i) + " AUDIO\n";
  tCueSheet sheet;
  EXPECT_FALSE(cue_parse_text(many.data(), many.size(), "", &sheet)) << "more than 100 tracks";
}

TEST(CueSheet, TracksStartWhereTheSectorsBeforeThemEnd) {
  // Two audio tracks in one file: the second starts at its INDEX 01.
  tCueSheet audio = parse("FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:01:25\n");
  EXPECT_EQ(cue_track_start_byte(audio, 0), 0u);
  EXPECT_EQ(cue_track_start_byte(audio, 1), 100u * 2352);
  // After a data track of bare 2048-byte sectors, its sectors count at 2048.
  tCueSheet mixed = parse(
      "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
      "TRACK 03 AUDIO\nINDEX 01 00:03:00\n");
  EXPECT_EQ(cue_track_start_byte(mixed, 1), 150u * 2048);
  EXPECT_EQ(cue_track_start_byte(mixed, 2), 150u * 2048 + 75u * 2352);
  EXPECT_EQ(cue_sector_size("MODE2/2336"), 2336u);
  EXPECT_EQ(cue_sector_size("AUDIO"), 2352u);
}

}  // namespace
