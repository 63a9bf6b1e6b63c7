// Small track texts for the track tests: a valid ring (or straight) track
// whose records, lists and trailer a test can change one at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct tFixtureTrack {
  int iChunks = 8;
  bool bRing = true;  // yaw 360 i / n; else a straight track along +x
  // Changes the values of a chunk's three records (as text) before they are written.
  std::function<void(int chunk, std::vector<std::string>& r1, std::vector<std::string>& r2,
                     std::vector<std::string>& r3)>
      fnEdit;
  std::vector<std::string> aSurfaces = {"-1 -1"};
  std::vector<std::string> aMoving = {"-1 0 0 0 0 0 0 0 0 0"};
  std::vector<std::string> aNames = {"TEX:TEXTURE.DRH", "BLD:BUILDING.DRH"};
  std::vector<std::string> aBacks = {"BACKS:", "3 4", "-1 -1"};
  std::vector<std::string> aTrailer = {"1", "12 10 8 6 4 2", "6000 10 400000"};
  char cSeparator = ' ';

  std::string text() const;
};

// The text of the base fixture after `change`.
std::string fixture_with(std::function<void(tFixtureTrack&)> change);
// The base fixture with one record value of one chunk (or of every chunk of
// a track of `chunks` chunks) replaced.
std::string fixture_chunk_value(int chunk, int record, int value_index, const std::string& value);
std::string fixture_every_chunk_value(int chunks, int record, int value_index, const std::string& value);

std::vector<uint8_t> bytes_of(const std::string& s);
// Writes bytes to a file (the test fails on an error).
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
// A packed file: size, stream, the bytes given as they stand.
std::vector<uint8_t> packed_bytes(uint32_t declared, const std::vector<uint8_t>& stream);

// One malformed track file per way a file could make the loader overrun a
// table or a list, or name a file outside the data: the bytes and the
// staging message that rejects them.
struct tMalformedFixture {
  std::string sName;  // also a file name
  std::vector<uint8_t> aBytes;
  std::string sMessage;
};
std::vector<tMalformedFixture> malformed_track_fixtures();

// TEXTURE.DRH, BUILDING.DRH (packed, 4 tiles) and PALETTE.PAL in `folder`.
void write_track_assets(const std::string& folder);
