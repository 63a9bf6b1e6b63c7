#include "track/packed.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/buffers.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/platform.h"

FILE* packed_file = nullptr;
uint32_t packed_next_offset = 4;
uint32_t packed_window_offset = 4;
uint8_t packed_window[PACKED_WINDOW_SIZE];
uint8_t* packed_out = nullptr;
int32_t packed_pending = 0;

static uint32_t packed_window_fill = 0;  // valid bytes in packed_window
static bool packed_ended = false;
static uint64_t packed_delivered = 0;    // bytes handed out by the streamed steps so far

// The instruction decoder. `Source::take(n)` gives the next n stream bytes or
// null when the input ends before them.
template <typename Source>
static int32_t decode(Source& src, uint8_t* dst, size_t limit, size_t room, size_t history, size_t* produced_out,
                      bool* ended) {
  size_t produced = 0;
  int32_t result = UNPACK_OK;
  *ended = false;
  do {
    const uint8_t* p = src.take(1);
    if (!p) {
      result = UNPACK_TRUNCATED;
      break;
    }
    const uint8_t c = *p;
    if (c == 0) {
      *ended = true;
      break;
    }
    const size_t available = history + produced;
    uint8_t* out = dst + produced;
    if (c < 0x40) {  // literal run
      const uint8_t* lit = src.take(c);
      if (!lit) {
        result = UNPACK_TRUNCATED;
        break;
      }
      if (produced + c > room) {
        result = UNPACK_OVERFLOW;
        break;
      }
      std::memcpy(out, lit, c);
      produced += c;
      continue;
    }
    size_t count = 0;     // bytes this instruction writes
    size_t distance = 0;  // back-references only
    size_t needed = 0;    // produced bytes it reads
    if (c < 0x50) {
      count = (c & 0x0F) + 3;
      needed = 2;
    } else if (c < 0x60) {
      count = ((c & 0x0F) + 2) * 2;
      needed = 4;
    } else if (c < 0x70) {
      count = (c & 0x0F) + 3;
      needed = 1;
    } else if (c < 0x80) {
      count = ((c & 0x0F) + 2) * 2;
      needed = 2;
    } else if (c < 0xC0) {
      count = 3;
      distance = (c & 0x3F) + 3;
    } else if (c < 0xE0) {
      const uint8_t* b = src.take(1);
      if (!b) {
        result = UNPACK_TRUNCATED;
        break;
      }
      count = ((c >> 2) & 7) + 4;
      distance = (static_cast<size_t>(c & 0x03) << 8 | b[0]) + 3;
    } else {
      const uint8_t* b = src.take(2);
      if (!b) {
        result = UNPACK_TRUNCATED;
        break;
      }
      count = static_cast<size_t>(b[1]) + 5;
      distance = (static_cast<size_t>(c & 0x1F) << 8 | b[0]) + 3;
    }
    if (distance) needed = distance;
    if (available < needed) {
      result = UNPACK_NO_HISTORY;
      break;
    }
    if (produced + count > room) {
      result = UNPACK_OVERFLOW;
      break;
    }
    if (c < 0x50) {  // byte progression
      uint8_t a = out[-1];
      const uint8_t d = static_cast<uint8_t>(a - out[-2]);
      for (size_t i = 0; i < count; ++i) out[i] = a = static_cast<uint8_t>(a + d);
    } else if (c < 0x60) {  // word progression
      uint16_t w = static_cast<uint16_t>(out[-2] | out[-1] << 8);
      const uint16_t before = static_cast<uint16_t>(out[-4] | out[-3] << 8);
      const uint16_t d = static_cast<uint16_t>(w - before);
      for (size_t i = 0; i < count; i += 2) {
        w = static_cast<uint16_t>(w + d);
        out[i] = static_cast<uint8_t>(w);
        out[i + 1] = static_cast<uint8_t>(w >> 8);
      }
    } else if (c < 0x70) {  // byte repeat
      std::memset(out, out[-1], count);
    } else if (c < 0x80) {  // word repeat
      const uint8_t lo = out[-2], hi = out[-1];
      for (size_t i = 0; i < count; i += 2) {
        out[i] = lo;
        out[i + 1] = hi;
      }
    } else if (distance >= count) {  // back-reference
      std::memcpy(out, out - distance, count);
    } else {
      // A back-reference that overlaps what it writes repeats the last
      // `distance` bytes: every byte equals the one a whole number of
      // distances before it, so each copy reaches back as many whole
      // distances as are written (the copies do not overlap, and they
      // double).
      size_t done = 0;
      size_t back = distance;
      while (done < count) {
        const size_t n = std::min(back, count - done);
        std::memcpy(out + done, out + done - back, n);
        done += n;
        back = (done + distance) / distance * distance;
      }
    }
    produced += count;
  } while (produced < limit);
  *produced_out = produced;
  return result;
}

// --- The game loader over a file window -------------------------------------

// Refills the window from file offset `offset`.
static void fill_window(uint32_t offset) {
  packed_window_offset = offset;
  packed_window_fill = 0;
  if (packed_file && std::fseek(packed_file, offset, SEEK_SET) == 0)
    packed_window_fill = static_cast<uint32_t>(std::fread(packed_window, 1, PACKED_WINDOW_SIZE, packed_file));
}

const uint8_t* packed_read_window(uint32_t offset, uint32_t length) {
  if (offset >= packed_window_offset && offset - packed_window_offset + length <= packed_window_fill)
    return packed_window + (offset - packed_window_offset);
  if (length > PACKED_WINDOW_SIZE) return nullptr;
  fill_window(offset);
  return length <= packed_window_fill ? packed_window : nullptr;
}

namespace {
struct tWindowSource {
  const uint8_t* take(size_t n) {
    const uint8_t* p = packed_read_window(packed_next_offset, static_cast<uint32_t>(n));
    if (p) packed_next_offset += static_cast<uint32_t>(n);
    return p;
  }
};

struct tMemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  const uint8_t* take(size_t n) {
    if (n > size - pos) return nullptr;
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
};
}  // namespace

int32_t unpack_data(uint8_t* dst, uint32_t limit, uint32_t room, uint32_t history) {
  tWindowSource src;
  size_t produced = 0;
  bool ended = false;
  int32_t result = decode(src, dst, limit, room, history, &produced, &ended);
  packed_out = dst + produced;
  if (ended) packed_ended = true;
  return result;
}

bool packed_stream_ended() { return packed_ended; }

static FILE* open_or_stop(const char* path) {
  FILE* f = fopen_nocase(path, "rb");
  if (!f) show_error_and_exit("Could not open file %s", path);
  return f;
}

// Opens `path` as the current stream, positioned behind the size.
static void reset_stream(const char* path) {
  if (packed_file) std::fclose(packed_file);
  packed_file = open_or_stop(path);
  packed_next_offset = 4;
  packed_window_offset = 4;
  packed_window_fill = 0;
  packed_pending = 0;
  packed_delivered = 0;
  packed_ended = false;
  fill_window(4);
}

static void close_stream() {
  if (packed_file) std::fclose(packed_file);
  packed_file = nullptr;
  packed_window_fill = 0;
}

static uint32_t read_declared_size(FILE* f) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return 0;
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
}

// Unpacks the whole open stream into dst of `size` bytes: exactly the
// declared size, then the end instruction.
static int32_t unpack_whole(uint8_t* dst, uint32_t size) {
  int32_t result = unpack_data(dst, 1000000000u, size, 0);
  if (result == UNPACK_OK && static_cast<uint32_t>(packed_out - dst) != size) result = UNPACK_SHORT;
  return result;
}

void load_packed_file(const char* path, uint8_t** data, uint32_t* size, int mode) {
  *data = nullptr;
  *size = 0;
  if (mode == 1 && g_snapshot_mode && soundon == 0) return;
  int fd = open_nocase(path, O_RDONLY);
  if (fd < 0) return;
  ::close(fd);
  FILE* f = open_or_stop(path);
  *size = read_declared_size(f);
  std::fclose(f);
  if (!(mode == 0 || (mode == 1 && soundon))) return;
  if (*size == 0 || *size > PACKED_MAX_SIZE) return;
  uint8_t* buf = static_cast<uint8_t*>(trybuffer(*size));
  if (!buf) return;
  reset_stream(path);
  int32_t result = unpack_whole(buf, *size);
  close_stream();
  if (result != UNPACK_OK) {
    SDL_Log("load_packed_file: '%s' holds a corrupt packed stream (%d)", path, result);
    release_buffer(&buf);
    return;
  }
  *data = buf;
}

uint32_t packed_file_size(const char* path) {
  FILE* f = open_or_stop(path);
  uint32_t size = read_declared_size(f);
  std::fclose(f);
  return size;
}

int32_t load_packed_into(const char* path, uint8_t* dst, uint32_t capacity) {
  reset_stream(path);
  std::rewind(packed_file);
  uint32_t size = read_declared_size(packed_file);
  int32_t result = size > capacity ? UNPACK_OVERFLOW : unpack_whole(dst, size);
  close_stream();
  return result;
}

void open_packed_stream(const char* path) { reset_stream(path); }

void close_packed_stream() { close_stream(); }

int32_t unpack_stream_step(uint8_t* work, uint32_t n) {
  uint8_t* out = work + PACKED_STREAM_OUTPUT;
  size_t history = packed_delivered < PACKED_STREAM_HISTORY ? static_cast<size_t>(packed_delivered)
                                                            : PACKED_STREAM_HISTORY;
  // Overshoot of the last step first: it is the start of this step's output.
  uint32_t produced = static_cast<uint32_t>(packed_pending);
  if (produced) std::memcpy(out, work, produced);
  packed_pending = 0;
  int32_t result = UNPACK_OK;
  if (produced < n) {
    result = unpack_data(out + produced, n - produced, n + PACKED_STREAM_SLACK - produced,
                         static_cast<uint32_t>(history + produced));
    produced = static_cast<uint32_t>(packed_out - out);
    if (result == UNPACK_OK && produced < n) result = packed_ended ? UNPACK_SHORT : UNPACK_TRUNCATED;
    if (result != UNPACK_OK) return result;
  }
  // Bytes beyond n wait for the next step (also when parked bytes alone
  // covered this one).
  if (produced > n) {
    packed_pending = static_cast<int32_t>(produced - n);
    std::memmove(work, out + n, static_cast<size_t>(packed_pending));
  }
  packed_delivered += n;
  // The last 20000 bytes of output move in front of the next step's output;
  // the ranges overlap for steps below 20000 bytes.
  std::memmove(work + PACKED_STREAM_OUTPUT - PACKED_STREAM_HISTORY,
               out + n - PACKED_STREAM_HISTORY, PACKED_STREAM_HISTORY);
  return UNPACK_OK;
}

int32_t unpack_memory(const uint8_t* stream, size_t stream_size, uint8_t* out, size_t out_size) {
  tMemorySource src{stream, stream_size, 0};
  size_t produced = 0;
  bool ended = false;
  int32_t result = decode(src, out, SIZE_MAX, out_size, 0, &produced, &ended);
  if (result == UNPACK_OK && produced != out_size) result = UNPACK_SHORT;
  return result;
}
