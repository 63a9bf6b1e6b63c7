/*
 * Reads packed files made of literal runs, either whole into a caller's buffer or in steps from
 * one open stream. Both ways go through read_literals, which keeps the unread part of a run in
 * literal_left so that a run may span two steps. A stream is opened, stepped and closed in that
 * order, and whatever the data does not supply is filled with zeros.
 */
#include "track/packed_placeholder.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/platform.h"

namespace {

FILE* stream_file = nullptr;
uint32_t stream_left = 0;    // declared bytes not yet delivered
uint32_t literal_left = 0;   // bytes left of the current literal run

FILE* open_or_stop(const char* path) {
  FILE* f = fopen_nocase(path, "rb");
  if (!f) show_error_and_exit("Could not open file %s", path);
  return f;
}

uint32_t read_size(FILE* f) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (std::fread(b, 1, 4, f) != 4) return 0;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// Up to n bytes of literal runs into dst; fewer when the data ends.
uint32_t read_literals(FILE* f, uint8_t* dst, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    if (literal_left == 0) {
      int c = std::fgetc(f);
      // A length byte of 1 to 63 starts a run; fgetc's negative end-of-file value falls under the
      // same test as the end byte.
      if (c <= 0 || c > 0x3F) break;  // end byte, end of file, or not a literal run
      literal_left = static_cast<uint32_t>(c);
    }
    // With a run of 10 and room for 4, this takes 4 and leaves 6 in literal_left for the next
    // call.
    uint32_t take = n - done < literal_left ? n - done : literal_left;
    uint32_t got = static_cast<uint32_t>(std::fread(dst + done, 1, take, f));
    done += got;
    literal_left -= got;
    if (got < take) break;
  }
  return done;
}

}  // namespace

uint32_t packed_file_size(const char* path) {
  FILE* f = open_or_stop(path);
  uint32_t size = read_size(f);
  std::fclose(f);
  return size;
}

// Shares literal_left with the streamed reader, so it must not run between two steps of an open
// stream.
void load_packed_into(const char* path, uint8_t* dst) {
  FILE* f = open_or_stop(path);
  uint32_t size = read_size(f);
  literal_left = 0;
  uint32_t got = read_literals(f, dst, size);
  if (got < size) std::memset(dst + got, 0, size - got);
  literal_left = 0;
  std::fclose(f);
}

void open_packed_stream(const char* path) {
  close_packed_stream();
  stream_file = open_or_stop(path);
  stream_left = read_size(stream_file);
  literal_left = 0;
}

void unpack_stream_step(uint8_t* work, uint32_t n) {
  if (!stream_file) return;
  uint32_t want = n < stream_left ? n : stream_left;
  uint32_t got = read_literals(stream_file, work + 40000, want);
  // Fills up to n, not just want, so a step past the declared size still delivers n defined bytes.
  if (got < n) std::memset(work + 40000 + got, 0, n - got);
  stream_left -= want;
}

void close_packed_stream() {
  if (stream_file) std::fclose(stream_file);
  stream_file = nullptr;
  literal_left = 0;
}
