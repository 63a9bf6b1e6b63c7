// Track staging: reading and decoding with its codes and messages, the
// structure check (with the lists and tables no track file may overrun),
// the checksums, the live-allocation counters, reloads, asset roots and the
// palette check.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/checksums.h"
#include "tests/support/run_program.h"
#include "tests/track/track_fixtures.h"
#include "tools/mkdata/packer.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Drives the track loader from raw bytes to a staged track and checks its result codes, exact
// message texts and hashes. Input enters either through a file on disk or straight from memory;
// success leaves a stage that owns a text buffer, while failure leaves its data pointer null. The
// tests initialise a stage before use and free it after success. The allocation counters are
// process-wide, so tests compare them with a baseline taken at their own start, not with zero.
// Later tests cover the reload wrapper, which owns one stage across loads, and the lookup of asset
// files in two roots.
TEST(TrackChecksums, KnownVectors) {
  EXPECT_EQ(fnv1a64("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
  // The optional third argument is the hash to continue from, so text hashed in pieces gives the
  // same value as text hashed in one go.
  EXPECT_EQ(fnv1a64("b", 1, fnv1a64("a", 1)), fnv1a64("ab", 2));
  // This is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(crc32_bytes("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_bytes("", 0), 0u);
}

// One file image and what reading it must give. The bytes in aFile go to disk unchanged, so a
// packed case has to carry its own size field.
struct tReadCase {
  const char* szName;
  Bytes aFile;
  int32_t iCode;
  const char* szMessage;
};

TEST(TrackStaging, ReadingCodesAndMessages) {
  const std::string dir = make_temp_dir("stage-read");
  const Bytes text = bytes_of(tFixtureTrack().text());
  // Declares two bytes of output, but the instruction 0x03 copies the three literal bytes behind
  // it, so the third one has no room.
  Bytes overshoot = packed_bytes(2, {0x03, 'a', 'b', 'c', 0x00});
  // In the packed cases 0x02 copies the next two bytes and 0x00 ends the stream. With a declared
  // size of 4, the stream 02 a b 00 ends after two bytes and fails the final size comparison;
  // without the 00 it counts as truncated instead. 67108865 is 64 * 1024 * 1024 + 1, the first
  // size above the limit.
  const tReadCase cases[] = {
      {"three bytes", {' ', ' ', '1'}, TRACK_STAGE_TRUNCATED, "track header is truncated"},
      {"declared size 0", packed_bytes(0, {0x00}), TRACK_STAGE_INVALID_SIZE, "declared track size is invalid"},
      {"declared size above 64 MiB", packed_bytes(67108865, {0x00}), TRACK_STAGE_INVALID_SIZE,
       "declared track size is invalid"},
      {"reference first", packed_bytes(3, {0x80, 0x00}), TRACK_STAGE_INVALID_BACK_REFERENCE,
       "compacted instruction references unavailable history"},
      {"no end instruction", packed_bytes(2, {0x02, 'a', 'b'}), TRACK_STAGE_TRUNCATED,
       "compacted stream ended inside an instruction"},
      {"one byte too many", overshoot, TRACK_STAGE_OUTPUT_OVERFLOW,
       "compacted instruction exceeds declared output size"},
      {"end too early", packed_bytes(4, {0x02, 'a', 'b', 0x00}), TRACK_STAGE_INVALID_SIZE,
       "compacted output does not match declared size"},
      {"four blanks are text", {' ', ' ', ' ', ' '}, TRACK_STAGE_OK, ""},
      {"plain text", text, TRACK_STAGE_OK, ""},
  };
  const uint32_t blocks = track_stage_alloc_count();
  for (const tReadCase& c : cases) {
    const std::string path = dir + "/case.trk";
    write_bytes(path, c.aFile);
    tTrackStage stage;
    track_stage_init(&stage);
    // Starts out filled so that the successful cases prove the message is cleared, not merely left
    // untouched.
    char message[256] = "stale";
    EXPECT_EQ(read_track_file(path.c_str(), &stage, message, sizeof message), c.iCode) << c.szName;
    EXPECT_STREQ(message, c.szMessage) << c.szName;
    if (c.iCode == TRACK_STAGE_OK) {
      EXPECT_EQ(stage.uiSize, c.aFile.size()) << c.szName;
      EXPECT_EQ(stage.uiHash, fnv1a64(c.aFile.data(), c.aFile.size())) << c.szName;
      // Two bytes follow the text, 0x1A and then 0, and uiSize does not count them. The buffer
      // must therefore hold at least uiSize + 2 bytes.
      EXPECT_EQ(stage.pData[stage.uiSize], 0x1A);
      EXPECT_EQ(stage.pData[stage.uiSize + 1], 0x00);
    } else {
      EXPECT_EQ(stage.pData, nullptr) << c.szName;
    }
    // Runs after failed cases too, so freeing a stage whose data pointer is null has to work and
    // leave the counter alone.
    track_stage_free(&stage);
    EXPECT_EQ(track_stage_alloc_count(), blocks) << c.szName << ": a temporary block was kept";
  }

  char message[256];
  tTrackStage stage;
  track_stage_init(&stage);
  EXPECT_EQ(read_track_file((dir + "/none.trk").c_str(), &stage, message, sizeof message), TRACK_STAGE_IO_FAILED);
  EXPECT_STREQ(message, "unable to open track file");
  // A directory gets past the open step and fails only when its size is taken, hence the same code
  // with another message.
  EXPECT_EQ(read_track_file(dir.c_str(), &stage, message, sizeof message), TRACK_STAGE_IO_FAILED);
  EXPECT_STREQ(message, "unable to size track file");
  const std::string big = dir + "/big.trk";  // sparse, one byte over the limit
  write_bytes(big, {});
  ASSERT_EQ(truncate(big.c_str(), 67108865), 0);
  // The size of the file itself is limited as well as the size a packed file declares. Both give
  // the same code, and only the message tells them apart.
  EXPECT_EQ(read_track_file(big.c_str(), &stage, message, sizeof message), TRACK_STAGE_INVALID_SIZE);
  EXPECT_STREQ(message, "track file is too large");
  EXPECT_EQ(read_track_file(nullptr, &stage, message, sizeof message), TRACK_STAGE_INVALID_ARGUMENT);
  EXPECT_STREQ(message, "invalid staging argument");
}

TEST(TrackStaging, PackedEqualsPlainAndASizeStartingWithBlanksStaysPacked) {
  // A text of 8224 bytes: its packed size field reads 20 20 00 00.
  std::string text = tFixtureTrack().text();
  // Pads with semicolons and a final line break to exactly 8224 bytes, which is 0x2020. The
  // fixture's text must be shorter than that, or the unsigned subtraction wraps around.
  text += std::string(8224 - text.size() - 1, ';') + "\n";
  ASSERT_EQ(text.size(), 8224u);
  const Bytes packed = pack_data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Makes sure the ambiguous start is really there: two blanks alone must not make the loader take
  // packed data for text, whereas four blanks do.
  ASSERT_EQ(packed[0], ' ');
  ASSERT_EQ(packed[1], ' ');
  tTrackStage a, b;
  track_stage_init(&a);
  track_stage_init(&b);
  char message[256];
  ASSERT_EQ(stage_track_memory(packed.data(), packed.size(), &a, message, sizeof message), TRACK_STAGE_OK) << message;
  ASSERT_EQ(stage_track_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &b, message,
                               sizeof message),
            TRACK_STAGE_OK);
  // The size is that of the unpacked text, and the hash is taken over that text too, so the packed
  // and plain stages agree.
  EXPECT_EQ(a.uiSize, text.size());
  EXPECT_EQ(a.uiHash, b.uiHash);
  EXPECT_EQ(a.uiChunkCount, 8u);
  EXPECT_STREQ(a.szTrackTexture, "TEXTURE.DRH");
  track_stage_free(&a);
  track_stage_free(&b);
}

struct tTextCase {
  const char* szName;
  std::string sText;
  const char* szMessage;  // "" = stages
};

// The structure check: the messages of the format's rules.
TEST(TrackStaging, StructureCheckMessages) {
  tFixtureTrack base;
  const std::string good = base.text();
  std::string blank_lines = good;
  blank_lines.insert(blank_lines.find('\n') + 1, "\n\n\r\n");  // one run of breaks counts one line
  const tTextCase cases[] = {
      {"valid", good, ""},
      {"256 buildings", fixture_every_chunk_value(256, 1, 12, "3"), ""},
      {"tabs separate like blanks", fixture_with([](tFixtureTrack& t) { t.cSeparator = '\t'; }), ""},
      {"header of four zeros", "  0 0 0 0\n" + good.substr(good.find('\n') + 1), "line 1: invalid track header"},
      {"header of 501 chunks", "  501 0 0 0\n" + good.substr(good.find('\n') + 1), "line 1: invalid track header"},
      {"header count 2.5", "  2.5 0 0 0\n" + good.substr(good.find('\n') + 1), "line 1: invalid track header"},
      {"header with three numbers", "  8 0 0\n" + good.substr(good.find('\n') + 1), "line 1: invalid track header"},
      {"comment behind the numbers", fixture_chunk_value(0, 1, 17, "0 ; comment"), ""},
      {"record 2 of chunk 3 short", fixture_with([](tFixtureTrack& t) {
         t.fnEdit = [](int i, std::vector<std::string>&, std::vector<std::string>&, std::vector<std::string>& r3) {
           if (i == 3) r3.resize(29);
         };
       }),
       "line 13: malformed chunk 3 record 2"},
      {"blank lines between records count one", [&] {
         std::string s = blank_lines;
         // Skips the two characters of the inserted CR LF to reach the first record, then finds
         // its end, where the stray word is added.
         size_t p = s.find('\n', s.find("\r\n") + 2);  // chunk 0 record 0 follows the blank run
         s.insert(p, " x");
         return s;
       }(),
       "line 2: malformed chunk 0 record 0"},
      {"not a number", fixture_chunk_value(1, 0, 7, "0x10"), "line 5: malformed chunk 1 record 0"},
      {"infinite number", fixture_chunk_value(1, 0, 8, "1e999"), "line 5: malformed chunk 1 record 0"},
      {"nan", fixture_chunk_value(1, 0, 9, "nan"), "line 5: malformed chunk 1 record 0"},
      {"no texture declaration", fixture_with([](tFixtureTrack& t) { t.aNames = {"BLD:B.DRH"}; }),
       "track texture declaration is missing"},
      {"last line without a break is no line", [&] {
         // Empties everything behind the chunks, so the texture line added next is the very last
         // one and has no line break.
         std::string s = fixture_with([](tFixtureTrack& t) { t.aNames = {}; t.aBacks = {}; t.aTrailer = {}; });
         return s + "TEX:TEXTURE.DRH";
       }(),
       "track texture declaration is missing"},
  };
  for (const tTextCase& c : cases) {
    tTrackStage stage;
    track_stage_init(&stage);
    char message[256] = "stale";
    const int32_t code = stage_track_memory(reinterpret_cast<const uint8_t*>(c.sText.data()), c.sText.size(),
                                            &stage, message, sizeof message);
    // The expected code follows from the message: an empty one means success, any other means
    // malformed text. A case that fails with a different code does not fit this table.
    EXPECT_EQ(code, c.szMessage[0] ? TRACK_STAGE_MALFORMED_TEXT : TRACK_STAGE_OK) << c.szName << ": " << message;
    EXPECT_STREQ(message, c.szMessage) << c.szName;
    track_stage_free(&stage);
  }
}

TEST(TrackStaging, MalformedFixturesAreRejectedWithTheirMessage) {
  const uint32_t blocks = track_stage_alloc_count();
  for (const tMalformedFixture& f : malformed_track_fixtures()) {
    tTrackStage stage;
    track_stage_init(&stage);
    char message[256] = "";
    // Accepts any failure code, since the fixtures may break at different stages; the message
    // below pins down the cause.
    EXPECT_NE(stage_track_memory(f.aBytes.data(), f.aBytes.size(), &stage, message, sizeof message), TRACK_STAGE_OK)
        << f.sName;
    EXPECT_EQ(message, f.sMessage) << f.sName;
    EXPECT_EQ(stage.pData, nullptr) << f.sName;
  }
  // No stage is freed in the loop, so this holds only if each failed staging releases its own
  // blocks.
  EXPECT_EQ(track_stage_alloc_count(), blocks);
}

TEST(TrackStaging, NamesAreUpperCaseAndBuildingTextureDefaults) {
  // Replaces the declarations with a single one, which has blanks on both sides of the name and no
  // building texture, so the default name must appear.
  const std::string text = fixture_with([](tFixtureTrack& t) { t.aNames = {"TEX:   tex1.drh  "}; });
  tTrackStage stage;
  track_stage_init(&stage);
  char message[256];
  ASSERT_EQ(stage_track_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &stage, message,
                               sizeof message),
            TRACK_STAGE_OK);
  EXPECT_STREQ(stage.szTrackTexture, "TEX1.DRH");
  EXPECT_STREQ(stage.szBuildingTexture, "BUILDING.DRH");
  track_stage_free(&stage);
}

TEST(TrackStaging, ReloadKeepsTheOldStageOnFailureAndCountsSuccesses) {
  const std::string dir = make_temp_dir("stage-reload");
  const std::string good = dir + "/good.trk", bad = dir + "/bad.trk";
  write_text(good, tFixtureTrack().text());
  // The header promises 8 chunks, but the first record has only three numbers.
  write_text(bad, "  8 0 0 0\n1 2 3\n");
  tTrackReload reload;
  track_reload_init(&reload);
  char message[256];
  const uint32_t blocks = track_stage_alloc_count();
  const uint64_t bytes = track_stage_alloc_bytes();
  ASSERT_EQ(reload_track_file(&reload, good.c_str(), message, sizeof message), TRACK_STAGE_OK);
  // Kept as a copy because a successful reload replaces the stage it comes from.
  const uint64_t hash = reload.sStage.uiHash;
  EXPECT_EQ(reload_track_file(&reload, bad.c_str(), message, sizeof message), TRACK_STAGE_MALFORMED_TEXT);
  // The failed reload neither counts nor touches the stage from the first load.
  EXPECT_EQ(reload.uiReloads, 1u);
  EXPECT_EQ(reload.sStage.uiHash, hash);
  ASSERT_EQ(reload_track_file(&reload, good.c_str(), message, sizeof message), TRACK_STAGE_OK);
  EXPECT_EQ(reload.uiReloads, 2u);
  EXPECT_EQ(reload.sStage.uiHash, hash) << "two stagings of one file give one hash";
  // Two successful loads leave one block alive, so the second must have released the first one's
  // buffer.
  EXPECT_EQ(track_stage_alloc_count(), blocks + 1);
  track_reload_free(&reload);
  EXPECT_EQ(track_stage_alloc_count(), blocks);
  EXPECT_EQ(track_stage_alloc_bytes(), bytes);
  EXPECT_EQ(reload_track_file(nullptr, good.c_str(), message, sizeof message), TRACK_STAGE_INVALID_ARGUMENT);
  EXPECT_STREQ(message, "invalid reload argument");
}

TEST(TrackStaging, ResultNamesAndLoadResults) {
  const char* names[] = {"ok",           "invalid argument", "I/O failed",     "truncated",     "invalid size",
                         "invalid back-reference", "output overflow", "malformed text", "out of memory"};
  // Indexed by stage code, like the names. Codes 3 to 7, the various forms of bad content, all
  // fold into 8, while an I/O failure becomes 11. Codes outside the table give 13.
  const int32_t results[] = {0, 1, 11, 8, 8, 8, 8, 8, 10};
  for (int code = 0; code <= 8; ++code) {
    EXPECT_STREQ(track_stage_result_name(code), names[code]);
    EXPECT_EQ(track_stage_load_result(code), results[code]);
  }
  EXPECT_STREQ(track_stage_result_name(9), "unknown");
  EXPECT_EQ(track_stage_load_result(9), 13);
}

TEST(TrackAssets, RootsAbsolutePathsAndPaletteLength) {
  const std::string doc = make_temp_dir("assets-doc"), fallback = make_temp_dir("assets-fallback");
  write_bytes(fallback + "/TEXTURE.DRH", {1});
  write_bytes(fallback + "/BUILDING.DRH", {1});
  write_bytes(doc + "/building.drh", {1});  // data folders come in any case: the document root's spelling counts
  char result[260], error[512];
  // Only the fallback root has this file, so the search must go on after missing it in the
  // document root.
  EXPECT_EQ(resolve_track_asset("TEXTURE.DRH", doc.c_str(), fallback.c_str(), result, error, sizeof error), 0);
  EXPECT_EQ(std::string(result), fallback + "/TEXTURE.DRH");
  EXPECT_EQ(resolve_track_asset("BUILDING.DRH", doc.c_str(), fallback.c_str(), result, error, sizeof error), 0);
  EXPECT_EQ(std::string(result), doc + "/building.drh");
  // The fallback root is passed with a trailing slash, and the message must quote it just as
  // given.
  EXPECT_EQ(resolve_track_asset("NONE.DRH", doc.c_str(), (fallback + "/").c_str(), result, error, sizeof error), 11);
  EXPECT_EQ(std::string(error), "asset 'NONE.DRH' was not found in document root '" + doc + "' or fallback root '" +
                                    fallback + "/'");
  const std::string long_root(255, 'x');
  // 255 characters, a slash and the 11 of the name make 267, more than the 260 of the result
  // buffer. The call fails at once with 1 instead of trying the fallback root.
  EXPECT_EQ(resolve_track_asset("TEXTURE.DRH", long_root.c_str(), "/", result, error, sizeof error), 1);
  EXPECT_STREQ(error, "document asset path is too long for 'TEXTURE.DRH'");

  for (const char* p : {"/abs", "\\\\server\\x", "C:/x", "c:\\x"}) EXPECT_TRUE(track_path_is_absolute(p)) << p;
  // A drive letter needs a slash or backslash after its colon, and a single leading backslash is
  // not enough; a network path needs two.
  for (const char* p : {"rel/x", "C:x", "", "\\x"}) EXPECT_FALSE(track_path_is_absolute(p)) << p;

  write_bytes(doc + "/PALETTE.PAL", Bytes(767));
  // A wrong length gives 8 and a missing file 11, in line with the load results for bad content
  // and failed I/O.
  EXPECT_EQ(check_palette_asset((doc + "/PALETTE.PAL").c_str(), error, sizeof error), 8);
  EXPECT_EQ(std::string(error), "palette asset '" + doc + "/PALETTE.PAL' has length 767; expected 768 bytes");
  write_bytes(doc + "/PALETTE.PAL", Bytes(768));
  EXPECT_EQ(check_palette_asset((doc + "/PALETTE.PAL").c_str(), error, sizeof error), 0);
  EXPECT_EQ(check_palette_asset((doc + "/NONE.PAL").c_str(), error, sizeof error), 11);
}
}  // namespace
