// The packed data format: the decoder's instruction rules and refusals, the
// game loader's whole, into-buffer and streamed unpacking, and the
// generator's encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "tests/support/run_program.h"
#include "tests/track/track_fixtures.h"
#include "tools/mkdata/packer.h"
#include "track/packed.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Checks the packed format from both ends. Hand-written instruction streams go straight to
// unpack_memory, which must give exact bytes or a particular refusal; then mixed_data supplies
// input that pack_data encodes and the decoder must restore. The loader tests write such packed
// data to a file and read it back whole, into a caller's buffer and in streamed steps. A packed
// file starts with its unpacked size in four bytes, low byte first, while unpack_memory takes the
// stream behind them and gets the size as an argument.
struct tDecodeCase {
  const char* szName;
  Bytes aStream;
  // Passed to the decoder independently of the stream, so the two can disagree: three literals
  // with 2 declared overflow, two literals with 3 declared come up short.
  size_t uiDeclared;
  int32_t iResult;
  Bytes aOutput;  // when the result is UNPACK_OK
};

TEST(PackedDecoder, InstructionRulesAndRefusals) {
  // A control byte below 0x40 is a count of literals and 0 ends the stream. The low four bits of
  // the next kinds are a count less 3 for bytes and less 2 for words: 0x61 repeats the last byte 1
  // + 3 = 4 times, and 0x40 after 10, 13 continues the step of 3 with 16, 19, 22. A byte
  // progression needs two bytes of history, a word progression four. 0x80 copies three bytes from
  // distance 3, 0x81 from distance 4.
  const tDecodeCase cases[] = {
      {"end only", {0x00}, 0, UNPACK_OK, {}},
      {"byte progression", {0x02, 10, 13, 0x40, 0x00}, 5, UNPACK_OK, {10, 13, 16, 19, 22}},
      {"progression wraps", {0x02, 250, 255, 0x40, 0x00}, 5, UNPACK_OK, {250, 255, 4, 9, 14}},
      {"word progression", {0x04, 0x00, 0x01, 0x01, 0x01, 0x50, 0x00}, 8, UNPACK_OK, {0, 1, 1, 1, 2, 1, 3, 1}},
      {"byte repeat", {0x01, 7, 0x61, 0x00}, 5, UNPACK_OK, {7, 7, 7, 7, 7}},
      {"word repeat", {0x02, 1, 2, 0x70, 0x00}, 6, UNPACK_OK, {1, 2, 1, 2, 1, 2}},
      {"short reference repeats", {0x03, 1, 2, 3, 0x80, 0x00}, 6, UNPACK_OK, {1, 2, 3, 1, 2, 3}},
      {"middle reference overlaps",
       {0x03, 1, 2, 3, 0xDC, 0x00, 0x00},
       14,
       UNPACK_OK,
       {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
      {"long reference", {0x03, 9, 8, 7, 0xE0, 0x00, 0x00, 0x00}, 8, UNPACK_OK, {9, 8, 7, 9, 8, 7, 9, 8}},
      {"reference without history", {0x80, 0x00}, 3, UNPACK_NO_HISTORY, {}},
      {"progression after one byte", {0x01, 5, 0x40, 0x00}, 4, UNPACK_NO_HISTORY, {}},
      {"word progression after three bytes", {0x03, 1, 2, 3, 0x50, 0x00}, 7, UNPACK_NO_HISTORY, {}},
      {"reference farther than the output", {0x03, 1, 2, 3, 0x81, 0x00}, 6, UNPACK_NO_HISTORY, {}},
      {"literal cut short", {0x05, 1, 2}, 5, UNPACK_TRUNCATED, {}},
      {"operand missing", {0x03, 1, 2, 3, 0xE0, 0x00}, 8, UNPACK_TRUNCATED, {}},
      {"no end instruction", {0x02, 1, 2}, 2, UNPACK_TRUNCATED, {}},
      {"one byte too many", {0x03, 1, 2, 3, 0x00}, 2, UNPACK_OVERFLOW, {}},
      {"instruction after the declared size", {0x02, 1, 2, 0x60, 0x00}, 2, UNPACK_OVERFLOW, {}},
      {"end before the declared size", {0x02, 1, 2, 0x00}, 3, UNPACK_SHORT, {}},
  };
  for (const tDecodeCase& c : cases) {
    // One byte more than declared serves as a guard: it must still be 0xEE afterwards, also when
    // the stream is refused.
    Bytes out(c.uiDeclared + 1, 0xEE);
    EXPECT_EQ(unpack_memory(c.aStream.data(), c.aStream.size(), out.data(), c.uiDeclared), c.iResult) << c.szName;
    EXPECT_EQ(out.back(), 0xEE) << c.szName << ": wrote past the declared size";
    // After a refusal the output may be partly written, so its contents are compared only on
    // success, without the guard byte.
    if (c.iResult == UNPACK_OK) {
      EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.aOutput) << c.szName;
    }
  }
  // Long references that overlap what they write, at distances that do and
  // do not divide their length: the last bytes repeat to the end.
  for (uint8_t distance : {3, 4, 5, 7, 63}) {
    // The distance doubles as the control byte of the literal run, which works because it is at
    // most 63.
    Bytes stream = {static_cast<uint8_t>(distance)};
    for (uint8_t i = 0; i < distance; ++i) stream.push_back(static_cast<uint8_t>(10 + i));
    // The operands are the distance less 3 and the length less 5, so 0xFF copies 255 + 5 = 260
    // bytes. Distances 4 and 5 divide 260; 3, 7 and 63 do not.
    stream.insert(stream.end(), {0xE0, static_cast<uint8_t>(distance - 3), 0xFF, 0x00});  // 260 bytes
    Bytes want;
    for (size_t i = 0; i < distance + 260u; ++i) want.push_back(static_cast<uint8_t>(10 + i % distance));
    Bytes out(want.size() + 1, 0xEE);
    EXPECT_EQ(unpack_memory(stream.data(), stream.size(), out.data(), want.size()), UNPACK_OK);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), want) << "distance " << int(distance);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

// Data with every pattern the format has an instruction for.
Bytes mixed_data(size_t size) {
  Bytes d(size);
  uint32_t r = 12345;
  for (size_t i = 0; i < size; ++i) {
    // Stepped for every byte, not just in the noise blocks. With the fixed seed each byte depends
    // on its index alone, so a shorter result is the beginning of a longer one.
    r = r * 1103515245u + 12345u;
    // Blocks of 700 bytes cycle through six patterns, repeating every 4200 bytes. The copying
    // pattern first occurs at index 2800, so reaching back 1400 stays inside the data.
    const size_t block = (i / 700) % 6;
    if (block == 0) d[i] = static_cast<uint8_t>(r >> 24);          // noise
    else if (block == 1) d[i] = 0x33;                               // a run
    else if (block == 2) d[i] = static_cast<uint8_t>(i * 3);        // a byte progression
    else if (block == 3) d[i] = static_cast<uint8_t>(i & 1 ? (i / 2) >> 8 : i / 2);  // a word progression
    else if (block == 4) d[i] = d[i - 1400];                        // a copy of earlier data
    else d[i] = static_cast<uint8_t>(i / 700 * 7 + (i & 1));      // two bytes in turn
  }
  return d;
}

// Counts the instructions of a packed stream by kind: literal, byte and
// word progression, byte and word repeat, back-reference.
std::vector<int> instruction_kinds(const Bytes& packed) {
  std::vector<int> kinds(6, 0);
  // Starts behind the four size bytes and stops at the end instruction, whose control byte is 0.
  for (size_t p = 4; p < packed.size() && packed[p];) {
    const uint8_t c = packed[p];
    // A literal run is skipped with its data, or its bytes would be taken for instructions.
    // Further on, 0x61 gives 1 + 0x21 / 16 = 3, the byte repeat, and a back-reference takes one,
    // two or three bytes depending on its range.
    if (c < 0x40) ++kinds[0], p += 1 + c;
    else if (c < 0x80) ++kinds[1 + (c - 0x40) / 16], ++p;
    else ++kinds[5], p += c < 0xC0 ? 1 : c < 0xE0 ? 2 : 3;
  }
  return kinds;
}

TEST(PackedEncoder, RoundTripsAndUsesEveryKindOfInstruction) {
  for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(4096), size_t(70001)}) {
    const Bytes data = mixed_data(size);
    const Bytes packed = pack_data(data.data(), data.size());
    // Even empty data packs to five bytes: the size and the end instruction.
    ASSERT_GE(packed.size(), 5u);
    // The top byte is widened to unsigned before the shift, because a set high bit would not fit
    // in an int.
    const uint32_t declared = packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t(packed[3]) << 24;
    ASSERT_EQ(declared, size);
    Bytes out(size);
    ASSERT_EQ(unpack_memory(packed.data() + 4, packed.size() - 4, out.data(), size), UNPACK_OK) << size;
    EXPECT_EQ(out, data) << size;
    EXPECT_EQ(pack_data(data.data(), data.size()), packed) << "the same bytes every time";
  }
  const Bytes data = mixed_data(70001);
  const Bytes packed = pack_data(data.data(), data.size());
  // A round trip alone would also succeed with an encoder that wrote nothing but literals, so the
  // kinds are counted as well.
  const std::vector<int> kinds = instruction_kinds(packed);
  for (int k = 0; k < 6; ++k) EXPECT_GT(kinds[k], 0) << "instruction kind " << k;
  // At most 34999 bytes, although 17 of the 700-byte blocks, 11900 bytes, are noise.
  EXPECT_LT(packed.size(), data.size() / 2);
}

// Each test gets its own folder and packed file, so a test may overwrite the file at path.
class PackedLoader : public ::testing::Test {
 protected:
  std::string dir = make_temp_dir("packed");
  // Larger than the biggest streaming step used below: 196608 bytes leave 53392 for a second step.
  Bytes data = mixed_data(250000);
  // Has to stay below dir, as members are initialised in the order of their declaration.
  std::string path = dir + "/DATA.BM";

  void SetUp() override { write_bytes(path, pack_data(data.data(), data.size())); }
};

TEST_F(PackedLoader, WholeIntoBufferAndStreamedStepsGiveTheSameBytes) {
  uint8_t* whole = nullptr;
  uint32_t size = 0;
  load_packed_file(path.c_str(), &whole, &size, 0);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(size, data.size());
  EXPECT_EQ(std::memcmp(whole, data.data(), size), 0);
  // load_packed_file allocates the buffer, and the caller has to release it.
  release_buffer(&whole);

  EXPECT_EQ(packed_file_size(path.c_str()), data.size());
  Bytes into(data.size());
  EXPECT_EQ(load_packed_into(path.c_str(), into.data(), static_cast<uint32_t>(into.size())), UNPACK_OK);
  EXPECT_EQ(into, data);
  // The buffer really has room; only the size passed is one byte too small, and that is enough for
  // a refusal.
  EXPECT_EQ(load_packed_into(path.c_str(), into.data(), static_cast<uint32_t>(into.size() - 1)), UNPACK_OVERFLOW);

  // Steps of the texture loader's sizes, odd sizes, and steps smaller than
  // an overshoot (the parked bytes alone cover some of them).
  for (uint32_t step : {196608u, 20480u, 4099u, 7u}) {
    // Each step delivers its bytes at PACKED_STREAM_OUTPUT, with slack behind them for an
    // overshoot. The next step reuses the place, so the bytes are copied out straight after each
    // call.
    Bytes work(PACKED_STREAM_OUTPUT + step + PACKED_STREAM_SLACK);
    Bytes streamed;
    open_packed_stream(path.c_str());
    while (streamed.size() < data.size()) {
      // The last step asks just for the rest: steps of 4099 end with 4060 bytes, steps of 7 with
      // 2.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(step, data.size() - streamed.size()));
      ASSERT_EQ(unpack_stream_step(work.data(), n), UNPACK_OK) << step;
      streamed.insert(streamed.end(), work.begin() + PACKED_STREAM_OUTPUT, work.begin() + PACKED_STREAM_OUTPUT + n);
    }
    close_packed_stream();
    EXPECT_EQ(streamed, data) << "steps of " << step;
  }
}

TEST_F(PackedLoader, LiteralRunAcrossTheWindowEdge) {
  // Control byte at file offset 1022, its 63 literal bytes reach past 1024.
  Bytes stream;
  Bytes expect;
  for (int k = 0; k < 16; ++k) {  // 16 runs of 63 bytes: offsets 4..1027
    // A run takes 64 bytes in the file, so run k starts at offset 4 + 64k. The last one has its
    // control byte at 964 and its literals from 965 to 1027, across offset 1024.
    stream.push_back(63);
    // Each value is the output position modulo 256, so a byte lost or doubled at the edge shifts
    // what follows and shows in the comparison.
    for (int j = 0; j < 63; ++j) stream.push_back(static_cast<uint8_t>(k * 63 + j)), expect.push_back(stream.back());
  }
  stream.push_back(0);
  write_bytes(path, packed_bytes(static_cast<uint32_t>(expect.size()), stream));
  Bytes out(expect.size());
  EXPECT_EQ(load_packed_into(path.c_str(), out.data(), static_cast<uint32_t>(out.size())), UNPACK_OK);
  EXPECT_EQ(out, expect);
}

TEST_F(PackedLoader, MissingCorruptAndSkippedFiles) {
  // Both results start with values that are neither null nor 0, which proves that a failed load
  // clears them.
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 99;
  load_packed_file((dir + "/NONE.BM").c_str(), &p, &size, 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(size, 0u);

  const int32_t blocks = hibuffers;
  // Two literals are out when 0x81 reaches back four bytes.
  write_bytes(path, packed_bytes(100, {0x02, 1, 2, 0x81, 0x00}));  // a reference past the output
  load_packed_file(path.c_str(), &p, &size, 0);
  EXPECT_EQ(p, nullptr);
  // The declared size is still reported after a failed unpacking, so success has to be judged by
  // the pointer and not by the size.
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(hibuffers, blocks) << "the buffer of a corrupt file is released";

  // A sample (mode 1) of a file that exists: with sound effects off only its
  // size is taken, and in snapshot mode it is not even opened.
  const std::string sample = dir + "/SAMPLE.RAW";
  const Bytes tone(100, 0x80);
  write_bytes(sample, pack_data(tone.data(), tone.size()));
  // Both settings are globals that the loop changes; they are put back at the end for the tests
  // that follow.
  const int32_t snapshot = g_snapshot_mode, sound = soundon;
  struct tCase {
    int32_t snapshot, sound;
    uint32_t size;
    // Whether a buffer is expected, kept apart from size because a skipped sample may still report
    // its 100 bytes.
    bool data;
  };
  // The last case shows that snapshot mode alone skips nothing: with sound on, here -1, the sample
  // is loaded as usual.
  for (const tCase& c : {tCase{1, 0, 0, false}, tCase{0, 0, 100, false}, tCase{0, -1, 100, true}, tCase{1, -1, 100, true}}) {
    g_snapshot_mode = c.snapshot;
    soundon = c.sound;
    load_packed_file(sample.c_str(), &p, &size, 1);
    EXPECT_EQ(size, c.size) << c.snapshot << " " << c.sound;
    EXPECT_EQ(p != nullptr, c.data) << c.snapshot << " " << c.sound;
    release_buffer(&p);
  }
  g_snapshot_mode = snapshot;
  soundon = sound;
}
}  // namespace
