/*
 * Builds track files as text in memory, whole or with one chosen fault, and writes them to disk
 * with small texture and palette files to go with them. A test changes a default tFixtureTrack
 * through fixture_with, and text() then prints the header, three lines per chunk and the closing
 * sections in a fixed order. Edits to single chunk values travel as fnEdit, which text() calls for
 * each chunk just before joining its records. The malformed set is made the same way, so its
 * expected messages depend on the line numbers this layout gives.
 */
#include "tests/track/track_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tools/mkdata/packer.h"

static std::string join(const std::vector<std::string>& v, char separator) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += separator;
    s += v[i];
  }
  return s;
}

std::string tFixtureTrack::text() const {
  std::string out = "  " + std::to_string(iChunks) + " 0 0 0\n";
  for (int i = 0; i < iChunks; ++i) {
    // Eight chunks turn by 45 degrees each, from 0 to 315; the last stays one step short of 360,
    // where the ring closes on chunk 0.
    const double yaw = bRing ? 360.0 * i / iChunks : 0.0;
    char yaw_text[32];
    std::snprintf(yaw_text, sizeof yaw_text, "%.4f", yaw);
    std::vector<std::string> r1 = {"200", "300", "300", "200", "50", "50", "400", yaw_text, "0", "0", "150",
                                   "50", "-50", "-150", "0", "1", "1", "200", "-100", "0", "0", "0"};
    std::vector<std::string> r2 = {"30", "20", "30", "0", "0", "-1", "-1", "-1", "-1",
                                   "-1", "-1", "100", "-1", "0", "0", "0", "0", "0"};
    std::vector<std::string> r3 = {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "100", "32", "-1",
                                   "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "32", "-1", "0"};
    // Runs after the defaults are filled in, so an edit can replace any value, the yaw included.
    // An empty std::function throws when called, hence the test.
    if (fnEdit) fnEdit(i, r1, r2, r3);
    out += join(r1, cSeparator) + "\n" + join(r2, cSeparator) + "\n" + join(r3, cSeparator) + "\n";
  }
  for (const auto* section : {&aSurfaces, &aMoving, &aNames, &aBacks, &aTrailer})
    for (const std::string& l : *section) out += l + "\n";
  return out;
}

std::string fixture_with(std::function<void(tFixtureTrack&)> change) {
  tFixtureTrack t;
  change(t);
  return t.text();
}

// Returns a reference, so an assignment through it changes the record about to be written. Any
// number other than 0 or 1 means the third record.
static std::vector<std::string>& record_of(int record, std::vector<std::string>& r1, std::vector<std::string>& r2,
                                           std::vector<std::string>& r3) {
  return record == 0 ? r1 : record == 1 ? r2 : r3;
}

std::string fixture_chunk_value(int chunk, int record, int value_index, const std::string& value) {
  return fixture_with([=](tFixtureTrack& t) {
    t.fnEdit = [=](int i, std::vector<std::string>& r1, std::vector<std::string>& r2, std::vector<std::string>& r3) {
      if (i == chunk) record_of(record, r1, r2, r3)[value_index] = value;
    };
  });
}

std::string fixture_every_chunk_value(int chunks, int record, int value_index, const std::string& value) {
  return fixture_with([=](tFixtureTrack& t) {
    t.iChunks = chunks;
    t.fnEdit = [=](int, std::vector<std::string>& r1, std::vector<std::string>& r2, std::vector<std::string>& r3) {
      record_of(record, r1, r2, r3)[value_index] = value;
    };
  });
}

std::vector<tMalformedFixture> malformed_track_fixtures() {
  auto text = [](const char* name, const std::string& t, const char* message) {
    return tMalformedFixture{name, bytes_of(t), message};
  };
  const std::vector<std::string> fifty_one(51, "4 1 24 0 32 1 72 72 1024 63");
  return {
      text("header-501.trk", "  501 0 0 0\n", "line 1: invalid track header"),
      text("grip-14.trk", fixture_chunk_value(2, 0, 15, "14"), "line 8: grip index out of range"),
      text("grip-negative.trk", fixture_chunk_value(2, 0, 14, "-1"), "line 8: grip index out of range"),
      text("link-chunk-count.trk", fixture_chunk_value(0, 2, 14, "8"), "line 4: link chunk out of range"),
      text("link-below.trk", fixture_chunk_value(0, 2, 28, "-2"), "line 4: link chunk out of range"),
      text("nonfinite.trk", fixture_chunk_value(1, 0, 8, "1e999"), "line 5: malformed chunk 1 record 0"),
      text("nan.trk", fixture_chunk_value(1, 0, 9, "nan"), "line 5: malformed chunk 1 record 0"),
      text("buildings-257.trk", fixture_every_chunk_value(257, 1, 12, "3"), "line 771: too many buildings"),
      text("towers-33.trk", fixture_every_chunk_value(33, 1, 12, "257"), "line 99: too many towers"),
      text("surface-index-300.trk", fixture_with([](tFixtureTrack& t) { t.aSurfaces = {"0 5", "300 7", "-1 -1"}; }),
           "line 27: building surface index out of range"),
      text("surface-clear-256.trk", fixture_with([](tFixtureTrack& t) { t.aSurfaces = {"-257 7", "-1 -1"}; }),
           "line 26: building surface index out of range"),
      text("surfaces-no-end.trk", fixture_with([](tFixtureTrack& t) {
             t.aSurfaces = {"0 5"};
             t.aMoving = t.aNames = t.aBacks = t.aTrailer = {};
           }),
           "line 26: building surface list has no end line"),
      text("moving-no-end.trk", fixture_with([](tFixtureTrack& t) {
             t.aMoving = {"4 1 24 0 32 1 72 72 1024 63"};
             t.aNames = t.aBacks = t.aTrailer = {};
           }),
           "line 27: moving section list has no end line"),
      text("moving-51.trk", fixture_with([&](tFixtureTrack& t) {
             t.aMoving = fifty_one;
             t.aMoving.push_back("-1");
           }),
           "line 77: too many moving sections"),
      text("moving-range.trk",
           fixture_with([](tFixtureTrack& t) { t.aMoving = {"5 2 24 0 32 1 72 72 1024 63", "-1"}; }),
           "line 27: moving section chunk out of range"),
      text("moving-short.trk", fixture_with([](tFixtureTrack& t) { t.aMoving = {"4 1 24 0 32 1 72 72 1024", "-1"}; }),
           "line 27: malformed moving section line"),
      text("backs-no-end.trk", fixture_with([](tFixtureTrack& t) {
             t.aBacks = {"BACKS:", "3 4"};
             t.aTrailer = {};
           }),
           "line 31: back texture list has no end line"),
      text("backs-short.trk", fixture_with([](tFixtureTrack& t) { t.aBacks = {"BACKS:", "3", "-1 -1"}; }),
           "line 31: malformed back texture line"),
      text("texture-13.trk", fixture_with([](tFixtureTrack& t) { t.aNames = {"TEX:ABCDEFGHI.DRH"}; }),
           "line 28: invalid track texture filename"),
      text("texture-path.trk", fixture_with([](tFixtureTrack& t) { t.aNames = {"TEX:../x.drh"}; }),
           "line 28: invalid track texture filename"),
      text("building-drive.trk", fixture_with([](tFixtureTrack& t) { t.aNames = {"TEX:A.DRH", "BLD:C:B.DRH"}; }),
           "line 29: invalid building texture filename"),
      {"packed-history.trk", packed_bytes(100, {0x02, ' ', ' ', 0x85, 0x00}),
       "compacted instruction references unavailable history"},
      {"packed-truncated.trk", packed_bytes(100, {0x10, ' ', ' '}), "compacted stream ended inside an instruction"},
  };
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Replaces an existing file; empty input leaves a file of no bytes. A failed ASSERT returns from
// this helper only, so the caller carries on with the test marked as failed.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

void write_text(const std::string& path, const std::string& text) { write_bytes(path, bytes_of(text)); }

// The size goes in front as four bytes, lowest first: 100 becomes 64 00 00 00 in hex. It is not
// compared with the stream, so a test can declare a size the stream does not deliver.
std::vector<uint8_t> packed_bytes(uint32_t declared, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out(4 + stream.size());
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(declared >> (8 * k));
  for (size_t i = 0; i < stream.size(); ++i) out[4 + i] = stream[i];
  return out;
}

void write_track_assets(const std::string& folder) {
  std::vector<uint8_t> tiles(4 * 4096);
  // Runs of eight equal texels with the values 1 to 7, never 0: bytes 0 to 7 hold 1, bytes 8 to 15
  // hold 2, and byte 56 starts again at 1.
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(1 + (i / 8) % 7);
  write_bytes(folder + "/TEXTURE.DRH", pack_data(tiles.data(), tiles.size()));
  write_bytes(folder + "/BUILDING.DRH", pack_data(tiles.data(), tiles.size()));
  std::vector<uint8_t> palette(768);
  // 256 colours of three bytes, each kept within 0 to 63. Unlike the two texture files, the
  // palette is written unpacked.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
  write_bytes(folder + "/PALETTE.PAL", palette);
}
