/*
 * Turns a track file or memory block into a checked stage and loads such a stage as the current
 * track. Bytes are first copied or unpacked into one counted block, then the structure check walks
 * the text once, refuses values out of range and keeps the chunk numbers behind the text for the
 * loader. A new stage replaces the caller's only after it has passed, by moving ownership of the
 * block. Loading then resolves and tests the textures and palette, saves the track arrays, calls
 * load_track and restores the arrays if a started load fails. The asset roots and allocation
 * counters are shared by all calls and have no lock.
 */
#include "track/track_stage.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>

#include "base/checksums.h"
#include "platform/files.h"
#include "track/packed.h"
#include "track/palette.h"
#include "track/texture_packs.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_loader.h"
#include "track/track_text.h"

// load_track_staged writes both roots when its caller gives them, and they stay set afterwards so
// that resolve_asset_path and load_track_staged_keep_roots can search the same folders later. Each
// holds up to 259 characters and a terminator; copy_root cuts a longer one.
char track_document_root[260] = "";
char track_fallback_root[260] = "";

// --- Counted allocations -----------------------------------------------------

static uint32_t live_blocks = 0;
// Sums the sizes asked for, so a release must name the same size its block was allocated or last
// grown to. With another size the sum drifts, and being unsigned it wraps round instead of going
// negative.
static uint64_t live_bytes = 0;

static uint8_t* stage_alloc(size_t size) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(size));
  if (p) {
    ++live_blocks;
    live_bytes += size;
  }
  return p;
}

// Grows a counted block (the block stays as it was on failure).
static uint8_t* stage_grow(uint8_t* p, size_t size, size_t new_size) {
  // After success the old pointer may no longer be used, even if the block did not move, so the
  // caller must store the returned one. It is still one block, which is why only the byte sum
  // changes.
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(p, new_size));
  if (grown) live_bytes += new_size - size;
  return grown;
}

static void stage_release(uint8_t* p, size_t size) {
  // Returning early on null also leaves the counters alone; lowering them for a block that was not
  // there would unbalance them.
  if (!p) return;
  std::free(p);
  --live_blocks;
  live_bytes -= size;
}

uint32_t track_stage_alloc_count() { return live_blocks; }
uint64_t track_stage_alloc_bytes() { return live_bytes; }

// A stage must be zeroed before it is first handed to a function that may replace its contents,
// because take_stage frees whatever pData points to.
void track_stage_init(tTrackStage* stage) {
  if (stage) std::memset(stage, 0, sizeof *stage);
}

void track_stage_free(tTrackStage* stage) {
  if (!stage) return;
  // uiBlockBytes is the size of the whole block with its end bytes and chunk numbers, while uiSize
  // is only the text. pChunkNumbers points into the same block and goes with it. The zeroing below
  // makes a second free do nothing.
  if (stage->pData) stage_release(stage->pData, stage->uiBlockBytes);
  std::memset(stage, 0, sizeof *stage);
}

void track_reload_init(tTrackReload* reload) {
  if (reload) std::memset(reload, 0, sizeof *reload);
}

void track_reload_free(tTrackReload* reload) {
  if (!reload) return;
  track_stage_free(&reload->sStage);
  reload->uiReloads = 0;
}

// Moves the data of `from` into `to`, freeing what `to` held.
static void take_stage(tTrackStage* to, tTrackStage* from) {
  // The two stages must be different objects: freeing `to` also zeroes it, so moving a stage onto
  // itself would lose the data.
  track_stage_free(to);
  *to = *from;
  // Leaves one owner for the block. Without this a later free of `from` would release memory that
  // `to` still uses.
  std::memset(from, 0, sizeof *from);
}

// Returns the code it was given, so a caller can set the message and leave in a single statement.
static int32_t stage_fail(char* message, size_t size, int32_t code, const char* text) {
  track_error(message, size, "%s", text);
  return code;
}

// --- Reading and decoding ----------------------------------------------------

bool track_bytes_are_plain_text(const uint8_t first[4]) {
  // A packed file begins with its unpacked size as a little-endian number, and text read that way
  // gives a huge one: two spaces and "12" make 0x32312020, about 842 million. The two spaces alone
  // do not decide, since a packed file's size may also have 0x20 in its two low bytes; the number
  // must be above the staging limit as well.
  if (first[0] != ' ' || first[1] != ' ') return false;
  // The fourth byte is widened to unsigned before its shift, because a byte of 128 or more shifted
  // by 24 does not fit a signed 32-bit int.
  const uint32_t declared = static_cast<uint32_t>(first[0] | first[1] << 8 | first[2] << 16) |
                            static_cast<uint32_t>(first[3]) << 24;
  return declared > MAX_STAGED_TRACK_BYTES;
}

// Decodes the bytes of a whole track file into `out` (cleared first). The
// structure check fingerprints the text as it walks it; a bare read
// fingerprints it here.
static int32_t decode_track_bytes(const uint8_t* file, size_t length, bool fingerprint, tTrackStage* out,
                                  char* message, size_t message_size) {
  // Four bytes are needed by both the text test and the size word. This also turns away the null
  // pointer with size 0 that stage_track_memory lets through, before anything is read from it.
  if (length < 4) return stage_fail(message, message_size, TRACK_STAGE_TRUNCATED, "track header is truncated");
  uint8_t* data;
  size_t size;
  if (track_bytes_are_plain_text(file)) {
    size = length;
    // The two extra bytes take the end mark and the zero written behind the text below. The length
    // needs no test here because both callers have already held it to the staging limit.
    data = stage_alloc(size + 2);
    if (!data) return stage_fail(message, message_size, TRACK_STAGE_OUT_OF_MEMORY, "track staging allocation failed");
    std::memcpy(data, file, size);
  } else {
    const uint32_t declared = static_cast<uint32_t>(file[0] | file[1] << 8 | file[2] << 16) |
                              static_cast<uint32_t>(file[3]) << 24;
    // The declared size comes from the file, so it is bounded before it decides how much memory is
    // allocated.
    if (declared < 1 || declared > MAX_STAGED_TRACK_BYTES)
      return stage_fail(message, message_size, TRACK_STAGE_INVALID_SIZE, "declared track size is invalid");
    size = declared;
    data = stage_alloc(size + 2);
    if (!data) return stage_fail(message, message_size, TRACK_STAGE_OUT_OF_MEMORY, "track staging allocation failed");
    // The stream starts behind the four-byte size word, and the output room passed is the declared
    // size without the two end bytes.
    int32_t r = unpack_memory(file + 4, length - 4, data, size);
    if (r != UNPACK_OK) {
      stage_release(data, size + 2);
      switch (r) {
        case UNPACK_TRUNCATED:
          return stage_fail(message, message_size, TRACK_STAGE_TRUNCATED,
                            "compacted stream ended inside an instruction");
        case UNPACK_NO_HISTORY:
          return stage_fail(message, message_size, TRACK_STAGE_INVALID_BACK_REFERENCE,
                            "compacted instruction references unavailable history");
        case UNPACK_OVERFLOW:
          return stage_fail(message, message_size, TRACK_STAGE_OUTPUT_OVERFLOW,
                            "compacted instruction exceeds declared output size");
        default:
          return stage_fail(message, message_size, TRACK_STAGE_INVALID_SIZE,
                            "compacted output does not match declared size");
      }
    }
  }
  data[size] = TRACK_TEXT_END;
  data[size + 1] = 0;
  // Whatever `out` held is overwritten without being freed, so it must not own a block; the
  // callers pass a new local stage. Fields not set below, such as pChunkNumbers, start out null or
  // zero. On failure `out` is not written at all.
  std::memset(out, 0, sizeof *out);
  out->pData = data;
  out->uiSize = size;
  out->uiBlockBytes = size + 2;
  // Zero is only a placeholder: check_track_structure fills in the hash for stages read without
  // one.
  out->uiHash = fingerprint ? fnv1a64(data, size) : 0;
  track_error(message, message_size, "%s", "");
  return TRACK_STAGE_OK;
}

static int32_t read_track_bytes(const char* path, bool fingerprint, tTrackStage* stage, char* message,
                                size_t message_size) {
  if (!path || !stage)
    return stage_fail(message, message_size, TRACK_STAGE_INVALID_ARGUMENT, "invalid staging argument");
  // Regular files only, and without waiting on a named pipe: a pipe or a
  // device has no length to read.
  errno = 0;
  FILE* f = fopen_regular(path, "rb");
  // EINVAL only selects a different message; both failures return the same code.
  if (!f && errno == EINVAL) return stage_fail(message, message_size, TRACK_STAGE_IO_FAILED, "unable to size track file");
  if (!f) return stage_fail(message, message_size, TRACK_STAGE_IO_FAILED, "unable to open track file");
  struct stat st;
  long length = -1;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  // Bit 31 refuses lengths from 2 GiB up to just under 4 GiB. A length of exactly 4 GiB has that
  // bit clear and falls to the 64-bit comparison below. The seek back to the start is part of the
  // test because the read begins there.
  if (length < 0 || (static_cast<unsigned long>(length) & 0x80000000ul) || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return stage_fail(message, message_size, TRACK_STAGE_IO_FAILED, "unable to size track file");
  }
  if (static_cast<uint64_t>(length) > MAX_STAGED_TRACK_BYTES) {
    std::fclose(f);
    return stage_fail(message, message_size, TRACK_STAGE_INVALID_SIZE, "track file is too large");
  }
  const size_t file_size = static_cast<size_t>(length);
  // The added bytes mean that an empty file still gets a block, and it is then refused as
  // truncated by the decoder. The release below has to repeat the same sum.
  uint8_t* whole = stage_alloc(file_size + 8);
  if (!whole) {
    std::fclose(f);
    return stage_fail(message, message_size, TRACK_STAGE_OUT_OF_MEMORY, "track file allocation failed");
  }
  const size_t got = std::fread(whole, 1, file_size, f);
  std::fclose(f);
  int32_t code;
  tTrackStage fresh;
  // The file may have become shorter since it was measured, so a short read is an error and the
  // partial bytes are not decoded.
  if (got != file_size)
    code = stage_fail(message, message_size, TRACK_STAGE_IO_FAILED, "track file read was truncated");
  else
    code = decode_track_bytes(whole, file_size, fingerprint, &fresh, message, message_size);
  // The raw bytes can go in either case, since the decoder puts its result into a block of its
  // own.
  stage_release(whole, file_size + 8);
  // `fresh` is filled in only when decoding succeeded, so it may be looked at only then. On any
  // failure the caller's stage keeps its earlier contents.
  if (code == TRACK_STAGE_OK) take_stage(stage, &fresh);
  return code;
}

// Reads and fingerprints without the structure check, which lets stage_asset use it for texture
// packs, whose contents are not track text.
int32_t read_track_file(const char* path, tTrackStage* stage, char* message, size_t message_size) {
  return read_track_bytes(path, true, stage, message, message_size);
}

// --- The structure check -----------------------------------------------------

namespace {
// The lines of the staged text with the line counter of the messages (a run
// of line breaks counts one), and the fingerprint of the bytes walked: each
// line is hashed as it is taken, while it is still in the cache and while
// the processor can go on with the line's numbers beside the hash's chain of
// multiplications.
struct tLineWalker {
  const char* pCursor;
  uint32_t uiLine;
  uint64_t uiHash;

  bool take(tTrackLine* line) {
    const char* from = pCursor;
    const bool taken = next_track_text_line(&pCursor, line);
    // The hash covers everything from the old cursor to the new one, line breaks included, and is
    // updated even when no line was taken. Leaving those bytes out would make it differ from a
    // hash of the whole text.
    uiHash = fnv1a64(from, static_cast<size_t>(pCursor - from), uiHash);
    return taken;
  }
  // The next line that is not a comment.
  bool next(tTrackLine* line) {
    for (;;) {
      if (!take(line)) return false;
      // Counted before the comment test, so that comment lines are part of the line number in an
      // error message.
      ++uiLine;
      if (!is_track_comment_line(*line)) return true;
    }
  }
};

// Numbers past this limit are still checked and counted but not stored. The chunk record lengths
// must stay within it, since keep_record_numbers reads that many entries.
constexpr int MAX_LINE_TOKENS = 32;
constexpr double MAX_TRACK_NUMBER = 2147483647.0;
constexpr size_t MAX_NUMBER_LINE = 1023;

// The numbers of one line.
struct tNumberLine {
  int iCount;
  const char* pToken[MAX_LINE_TOKENS];
  const char* pTokenEnd[MAX_LINE_TOKENS];
  double aValue[MAX_LINE_TOKENS];
  int32_t aInteger[MAX_LINE_TOKENS];  // the integer letters' reading

  int32_t integer(int k) const { return aInteger[k]; }
};

bool comment_starts(const char* p, const char* end) {
  return *p == ';' || (*p == '/' && p + 1 < end && p[1] == '/');
}

// Splits a line into numbers: every token must be a complete, finite decimal
// number; ";" or "//" ends the line.
bool scan_number_line(const tTrackLine& line, tNumberLine* out) {
  const size_t length = static_cast<size_t>(line.pEnd - line.pBegin);
  // A line that holds only a comment succeeds with a count of zero, while an empty line fails.
  // Callers therefore test the count before they use a value.
  out->iCount = 0;
  if (length < 1 || length > MAX_NUMBER_LINE) return false;
  const char* p = line.pBegin;
  const char* end = line.pEnd;
  while (p < end) {
    if (is_track_separator(*p)) {
      ++p;
      continue;
    }
    if (comment_starts(p, end)) break;
    double value;
    int32_t integer;
    const size_t n = scan_decimal_and_integer(p, end, &value, &integer);
    // Numbers beyond the 32-bit range have no use in a track and would turn
    // its geometry into infinities.
    if (n == 0 || value > MAX_TRACK_NUMBER || value < -MAX_TRACK_NUMBER) return false;
    const char* q = p + n;
    // A number must be followed by a separator, a comment or the end of the line: "12;note" is
    // accepted as 12, "12abc" refuses the whole line.
    if (q < end && !is_track_separator(*q) && !comment_starts(q, end)) return false;
    if (out->iCount < MAX_LINE_TOKENS) {
      out->pToken[out->iCount] = p;
      out->pTokenEnd[out->iCount] = q;
      out->aValue[out->iCount] = value;
      out->aInteger[out->iCount] = integer;
    }
    ++out->iCount;
    p = q;
  }
  return true;
}

// Ties the walker to the caller's message buffer, so that a failure anywhere in the check can
// report the line reached.
struct tStructureCheck {
  tLineWalker sWalker;
  char* pMessage;
  size_t uiMessageSize;

  int32_t fail(const char* text) {
    track_error(pMessage, uiMessageSize, "line %u: %s", sWalker.uiLine, text);
    return TRACK_STAGE_MALFORMED_TEXT;
  }
};

bool starts_with(const tTrackLine& line, const char* word) {
  const size_t n = std::strlen(word);
  return static_cast<size_t>(line.pEnd - line.pBegin) >= n && std::memcmp(line.pBegin, word, n) == 0;
}
}  // namespace

// Makes room behind the text of a fresh stage for the numbers of `count`
// chunks and returns it; null (the stage as it was) without memory.
static double* make_room_for_chunk_numbers(tTrackStage* stage, uint32_t count) {
  // Rounds the place behind the text and its two end bytes up to a multiple of 8, so that the
  // doubles are aligned: a text of 100 bytes gives 109 with the low three bits cleared, which is
  // 104.
  const size_t offset = (static_cast<size_t>(stage->uiSize) + 2 + 7) & ~static_cast<size_t>(7);
  const size_t bytes = offset + static_cast<size_t>(count) * CHUNK_RECORD_NUMBERS * sizeof(double);
  uint8_t* grown = stage_grow(stage->pData, static_cast<size_t>(stage->uiBlockBytes), bytes);
  if (!grown) return nullptr;
  double* numbers = reinterpret_cast<double*>(grown + offset);
  // Pointer and size are replaced together, because track_stage_free hands both to the counted
  // release. Pointers into the old text are no longer valid after this.
  stage->pData = grown;
  stage->uiBlockBytes = bytes;
  stage->pChunkNumbers = numbers;
  return numbers;
}

// Keeps the first numbers of a record line as the loader's letters read them.
static void keep_record_numbers(const tNumberLine& numbers, int record, double* out) {
  const char* format = chunk_record_formats[record];
  // Integer readings are stored as doubles too; a double holds every 32-bit integer exactly, so
  // nothing is lost. The line must have at least this many numbers, which the caller has tested.
  for (int k = 0; k < CHUNK_RECORD_LETTERS[record]; ++k)
    out[k] = is_integer_letter(format[k]) ? numbers.integer(k) : numbers.aValue[k];
}

// Walks the text the way the loader reads it and refuses anything that would
// make it write outside its tables or read past a list. The numbers of the
// chunk records and where the lists start are kept in the stage for the
// loader.
static int32_t check_track_structure(tTrackStage* stage, uint32_t* chunk_count_out, char track_texture[13],
                                     char building_texture[13], char* message, size_t message_size) {
  tStructureCheck c{{reinterpret_cast<const char*>(stage->pData), 0, FNV1A64_BASIS}, message, message_size};
  tTrackLine line;
  tNumberLine numbers;

  int32_t count = 0;
  // The order of these tests matters: token 0 may be read only after the line was scanned and
  // found to hold numbers. The bounds on the count protect the allocation and the chunk loop that
  // follow.
  if (!c.sWalker.next(&line) || !scan_number_line(line, &numbers) || numbers.iCount < 4 ||
      !scan_whole_int32(numbers.pToken[0], numbers.pTokenEnd[0], &count) || count < 1 || count > MAX_TRACK_CHUNKS)
    return c.fail("invalid track header");
  // The block may move: the walk goes on at the same offset.
  const size_t header_end = static_cast<size_t>(c.sWalker.pCursor - reinterpret_cast<const char*>(stage->pData));
  double* kept = make_room_for_chunk_numbers(stage, static_cast<uint32_t>(count));
  // Reported without a line number, as running out of memory has nothing to do with the text.
  if (!kept) return stage_fail(message, message_size, TRACK_STAGE_OUT_OF_MEMORY, "track staging allocation failed");
  const char* text = reinterpret_cast<const char*>(stage->pData);
  c.sWalker.pCursor = text + header_end;

  int buildings = 0, towers_found = 0;
  for (int chunk = 0; chunk < count; ++chunk) {
    for (int record = 0; record < 3; ++record) {
      if (!c.sWalker.next(&line) || !scan_number_line(line, &numbers) ||
          numbers.iCount < CHUNK_RECORD_LETTERS[record]) {
        char what[64];
        std::snprintf(what, sizeof what, "malformed chunk %u record %u", chunk, record);
        return c.fail(what);
      }
      keep_record_numbers(numbers, record, kept);
      // `kept` moves through the room behind the text record by record, so the three record
      // lengths together must not exceed CHUNK_RECORD_NUMBERS, the space made for each chunk.
      kept += CHUNK_RECORD_LETTERS[record];
      if (record == 0) {
        for (int k = 14; k < 17; ++k) {
          const int32_t grip = numbers.integer(k);
          if (grip < 0 || grip >= GRIP_TABLE_ROWS) return c.fail("grip index out of range");
        }
      } else if (record == 1) {
        const int32_t type = numbers.integer(12);
        // Type -1 counts as nothing, any other value up to 255 as a building and a larger one as a
        // tower, so 255 uses up a building and 256 a tower. The counters rise only when the tests
        // before them hold.
        if (type != -1 && type <= 255 && ++buildings > MAX_BUILDINGS) return c.fail("too many buildings");
        if (type > 255 && ++towers_found > MAX_TOWERS) return c.fail("too many towers");
      } else {
        for (int k : {14, 28}) {
          // A link is -1 or a chunk of this track; with 100 chunks the largest accepted value is
          // 99.
          const int32_t link = numbers.integer(k);
          if (link < -1 || link >= count) return c.fail("link chunk out of range");
        }
      }
    }
  }

  // Kept as an offset, which stays right when the block moves. It points just behind the last
  // chunk record, where the building surfaces begin.
  stage->uiListsOffset = static_cast<uint64_t>(c.sWalker.pCursor - text);

  // Building surfaces: (index, value) until a value is negative.
  for (;;) {
    if (!c.sWalker.next(&line)) return c.fail("building surface list has no end line");
    if (!scan_number_line(line, &numbers) || numbers.iCount < 2) return c.fail("malformed building surface line");
    // Only the low 16 bits decide: 40000 becomes -25536 and ends the list, while 65536 becomes 0
    // and continues it. The index on the end line is not checked.
    if (static_cast<int16_t>(numbers.integer(1)) < 0) break;
    const int32_t index = numbers.integer(0);
    // Negative indices are accepted as well, down to minus the table size, so a table of N
    // surfaces allows -N to N-1.
    if (index < -BUILDING_SURFACE_COUNT || index >= BUILDING_SURFACE_COUNT)
      return c.fail("building surface index out of range");
  }

  // Moving sections: ten integers until a first value of -1.
  int sections = 0;
  for (;;) {
    if (!c.sWalker.next(&line)) return c.fail("moving section list has no end line");
    if (!scan_number_line(line, &numbers) || numbers.iCount < 1) return c.fail("malformed moving section line");
    // Tested before the count of ten, because the end line may hold nothing but the -1.
    if (numbers.integer(0) == -1) break;
    if (numbers.iCount < 10) return c.fail("malformed moving section line");
    if (++sections > MAX_MOVING_SECTIONS) return c.fail("too many moving sections");
    // A section moves point rows centre - span .. centre + span + 1.
    const int64_t centre = numbers.integer(0), span = numbers.integer(1);
    // Worked out in 64 bits so that large values cannot overflow before they are refused. With 100
    // chunks, centre 97 and span 1 reach row 99 and pass; centre 98 would reach row 100 and fails.
    if (span < 0 || centre - span < 0 || centre + span + 1 >= count) return c.fail("moving section chunk out of range");
  }

  // Declarations, and the back-texture list behind the first BACKS line
  // after the track texture line.
  bool have_track = false, have_building = false, have_backs = false;
  // The two texture names may come in either order, and the first of each kind counts. Lines that
  // match nothing here are passed over.
  while (c.sWalker.next(&line)) {
    const size_t length = static_cast<size_t>(line.pEnd - line.pBegin);
    if (!have_track) {
      int r = parse_name_field(line.pBegin, length, "T", track_texture);
      if (r < 0) return c.fail("invalid track texture filename");
      if (r > 0) {
        have_track = true;
        continue;
      }
    }
    if (!have_building) {
      int r = parse_name_field(line.pBegin, length, "BLD", building_texture);
      if (r < 0) return c.fail("invalid building texture filename");
      if (r > 0) {
        have_building = true;
        continue;
      }
    }
    if (have_track && !have_backs && starts_with(line, "BACKS")) {
      have_backs = true;
      for (;;) {
        if (!c.sWalker.next(&line)) return c.fail("back texture list has no end line");
        if (!scan_number_line(line, &numbers) || numbers.iCount < 1) return c.fail("malformed back texture line");
        const int32_t texture = numbers.integer(0);
        // A first value outside 0 to 255 ends the list and may stand alone, so the second number
        // is demanded only after this test. The outer loop then goes on, and a building texture
        // behind the list is still found.
        if (texture < 0 || texture > 255) break;
        if (numbers.iCount < 2) return c.fail("malformed back texture line");
      }
    }
  }
  if (!have_track) return stage_fail(message, message_size, TRACK_STAGE_MALFORMED_TEXT,
                                     "track texture declaration is missing");
  // The default name has 12 characters and fills the 13-byte field exactly with its terminator.
  if (!have_building) std::strcpy(building_texture, "BUILDING.DRH");
  // The walk ends at the first 0x1A; the fingerprint takes the bytes behind
  // it too.
  const char* end = text + stage->uiSize;
  // FNV-1a works byte by byte and can be continued from an earlier result, so this equals hashing
  // the whole text at once, as read_track_file does.
  stage->uiHash = fnv1a64(c.sWalker.pCursor, static_cast<size_t>(end - c.sWalker.pCursor), c.sWalker.uiHash);
  *chunk_count_out = static_cast<uint32_t>(count);
  track_error(message, message_size, "%s", "");
  return TRACK_STAGE_OK;
}

// The structure check of a freshly read stage; on success `stage` takes it.
static int32_t check_and_take(tTrackStage* fresh, tTrackStage* stage, char* message, size_t message_size) {
  uint32_t chunks = 0;
  char track_texture[13] = "", building_texture[13] = "";
  int32_t code = check_track_structure(fresh, &chunks, track_texture, building_texture, message, message_size);
  if (code != TRACK_STAGE_OK) {
    // `fresh` is used up either way, freed here or moved into `stage` below, so the callers do not
    // free it.
    track_stage_free(fresh);
    return code;
  }
  fresh->uiChunkCount = chunks;
  std::memcpy(fresh->szTrackTexture, track_texture, sizeof track_texture);
  std::memcpy(fresh->szBuildingTexture, building_texture, sizeof building_texture);
  take_stage(stage, fresh);
  return TRACK_STAGE_OK;
}

int32_t stage_track_file(const char* path, tTrackStage* stage, char* message, size_t message_size) {
  if (!path || !stage)
    return stage_fail(message, message_size, TRACK_STAGE_INVALID_ARGUMENT, "invalid staging argument");
  tTrackStage fresh;
  // Needed because read_track_bytes moves its result in with take_stage, which first frees what
  // the target held.
  track_stage_init(&fresh);
  int32_t code = read_track_bytes(path, false, &fresh, message, message_size);
  if (code != TRACK_STAGE_OK) return code;
  return check_and_take(&fresh, stage, message, message_size);
}

int32_t stage_track_memory(const uint8_t* data, size_t size, tTrackStage* stage, char* message, size_t message_size) {
  if ((!data && size) || !stage)
    return stage_fail(message, message_size, TRACK_STAGE_INVALID_ARGUMENT, "invalid staging argument");
  // decode_track_bytes tests only a packed file's declared size, so the length of plain text has
  // to be limited here.
  if (size > MAX_STAGED_TRACK_BYTES)
    return stage_fail(message, message_size, TRACK_STAGE_INVALID_SIZE, "track file is too large");
  tTrackStage fresh;
  int32_t code = decode_track_bytes(data, size, false, &fresh, message, message_size);
  if (code != TRACK_STAGE_OK) return code;
  return check_and_take(&fresh, stage, message, message_size);
}

int32_t reload_track_file(tTrackReload* reload, const char* path, char* message, size_t message_size) {
  if (!reload || !path)
    return stage_fail(message, message_size, TRACK_STAGE_INVALID_ARGUMENT, "invalid reload argument");
  tTrackStage fresh;
  track_stage_init(&fresh);
  int32_t code = stage_track_file(path, &fresh, message, message_size);
  if (code != TRACK_STAGE_OK) return code;
  // Reached only with a fully checked stage: a failed reload leaves the earlier track and the
  // reload count as they were.
  take_stage(&reload->sStage, &fresh);
  ++reload->uiReloads;
  return TRACK_STAGE_OK;
}

const char* track_stage_result_name(int32_t code) {
  // Indexed by the result code, so the order must follow the codes from 0 to 8, and the bound
  // below must grow with the list.
  static const char* const names[] = {"ok",        "invalid argument", "I/O failed",
                                      "truncated", "invalid size",     "invalid back-reference",
                                      "output overflow", "malformed text", "out of memory"};
  return (code >= 0 && code <= 8) ? names[code] : "unknown";
}

int32_t track_stage_load_result(int32_t code) {
  if (code == TRACK_STAGE_OK) return TRACK_LOAD_OK;
  if (code == TRACK_STAGE_INVALID_ARGUMENT) return TRACK_LOAD_INVALID_ARGUMENT;
  if (code == TRACK_STAGE_IO_FAILED) return TRACK_LOAD_IO_FAILED;
  // A range test that relies on the numeric order of the codes: a new code placed between these
  // two would also be reported as malformed.
  if (code >= TRACK_STAGE_TRUNCATED && code <= TRACK_STAGE_MALFORMED_TEXT) return TRACK_LOAD_MALFORMED;
  if (code == TRACK_STAGE_OUT_OF_MEMORY) return TRACK_LOAD_OUT_OF_MEMORY;
  return TRACK_LOAD_FAILED;
}

// --- Assets ----------------------------------------------------------------------

bool track_path_is_absolute(const char* path) {
  if (!path) return false;
  if (path[0] == '/') return true;
  if (path[0] == '\\' && path[1] == '\\') return true;
  const char c = path[0];
  // Needs a slash behind the colon, so "C:track" counts as relative. The tests run left to right,
  // so no character behind the terminator is read.
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

static bool exact_file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// "root/name" (no second separator) into result, when it fits 259 characters.
static bool join_root(const char* root, const char* name, char* result) {
  const size_t rl = std::strlen(root);
  // The length test keeps an empty root from being read at index -1. Such a root gets a separator
  // and turns into "/name".
  const bool sep = rl > 0 && (root[rl - 1] == '/' || root[rl - 1] == '\\');
  // snprintf returns the length the full path would have had, so a cut path shows up as more than
  // 259.
  const int n = std::snprintf(result, 260, "%s%s%s", root, sep ? "" : "/", name);
  return n >= 0 && n <= 259;
}

// A regular file `name` inside `root`, spelled as given, in upper case or in
// lower case (data folders come in any case; the name itself is a checked
// plain file name, so only its spelling varies). The first that exists goes
// into `result`. False with `result` holding the as-given path otherwise, or
// when the path does not fit.
static bool find_in_root(const char* root, const char* name, char* result, bool* too_long) {
  *too_long = !join_root(root, name, result);
  if (*too_long) return false;
  if (exact_file_exists(result)) return true;
  char spelled[260];
  // Upper case is tried before lower case. A file in mixed case on a case-sensitive disk is found
  // only when the name is given in that same spelling.
  for (int upper = 1; upper >= 0; --upper) {
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof spelled; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      spelled[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
    spelled[i] = '\0';
    char candidate[260];
    if (join_root(root, spelled, candidate) && exact_file_exists(candidate)) {
      std::strcpy(result, candidate);
      return true;
    }
  }
  join_root(root, name, result);
  return false;
}

int32_t resolve_track_asset(const char* name, const char* document_root, const char* fallback_root, char* result,
                            char* error, size_t error_size) {
  // If either root is missing, neither is used, and the name is looked up through resolve_path
  // instead. `result` must have room for 260 characters.
  if (!document_root || !fallback_root) {
    const char* resolved = resolve_path(name);
    if (file_exists_nocase(resolved) && std::strlen(resolved) < 260) {
      // The staging reader opens the name exactly: hand it the spelling that
      // exists in the working folder.
      char spelled[260];
      bool too_long = false;
      std::strcpy(result, find_in_root(".", resolved, spelled, &too_long) ? spelled : resolved);
      return TRACK_LOAD_OK;
    }
    track_error(error, error_size, "track asset '%s' was not found", name);
    return TRACK_LOAD_IO_FAILED;
  }
  char candidate[260];
  bool too_long = false;
  if (find_in_root(document_root, name, candidate, &too_long)) {
    std::strcpy(result, candidate);
    return TRACK_LOAD_OK;
  }
  // A document path that does not fit ends the search with an error; the fallback root is tried
  // only when the file was simply not there.
  if (too_long) {
    track_error(error, error_size, "document asset path is too long for '%s'", name);
    return TRACK_LOAD_INVALID_ARGUMENT;
  }
  if (find_in_root(fallback_root, name, candidate, &too_long)) {
    std::strcpy(result, candidate);
    return TRACK_LOAD_OK;
  }
  if (too_long) {
    track_error(error, error_size, "fallback asset path is too long for '%s'", name);
    return TRACK_LOAD_INVALID_ARGUMENT;
  }
  track_error(error, error_size, "asset '%s' was not found in document root '%s' or fallback root '%s'", name,
              document_root, fallback_root);
  return TRACK_LOAD_IO_FAILED;
}

bool resolve_asset_path(const char* name, char* result) {
  if (!name || !name[0] || !result) return false;
  char candidate[260];
  for (const char* root : {track_document_root, track_fallback_root}) {
    bool too_long = false;
    // An unset root is skipped, as it would otherwise search the top of the file system. A path
    // that is too long counts as not found here and the search goes on, unlike in
    // resolve_track_asset.
    if (root[0] && find_in_root(root, name, candidate, &too_long)) {
      std::strcpy(result, candidate);
      return true;
    }
  }
  if (file_exists_nocase(name) && std::strlen(name) < 260) {
    std::strcpy(result, name);
    return true;
  }
  return false;
}

int32_t check_palette_asset(const char* path, char* error, size_t error_size) {
  FILE* f = fopen_regular(path, "rb");
  if (!f) {
    track_error(error, error_size, "palette asset could not be opened: %s", path);
    return TRACK_LOAD_IO_FAILED;
  }
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  std::fclose(f);
  if (length < 0) {
    track_error(error, error_size, "palette asset length could not be read: %s", path);
    return TRACK_LOAD_IO_FAILED;
  }
  // Only the length is tested, which lets load_track_staged refuse a wrong file while the current
  // track is still untouched.
  if (length != 768) {
    track_error(error, error_size, "palette asset '%s' has length %ld; expected 768 bytes", path, length);
    return TRACK_LOAD_MALFORMED;
  }
  return TRACK_LOAD_OK;
}

static void put_le32(uint8_t* p, uint32_t v) {
  // Fixes the byte order whatever the machine, so 0x11223344 is always stored as 44 33 22 11 and
  // hashes alike.
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint64_t track_selection_hash() {
  // The fields are hashed one by one, which keeps padding bytes out of the result. The name arrays
  // are taken in full, so a change behind a terminator counts as a change too.
  uint64_t h = fnv1a64(community_tracks.szNames, sizeof community_tracks.szNames);
  uint8_t values[20];
  put_le32(values, static_cast<uint32_t>(community_tracks.iCount));
  put_le32(values + 4, static_cast<uint32_t>(community_tracks.iSelected));
  put_le32(values + 8, static_cast<uint32_t>(community_tracks.iFirstRow));
  put_le32(values + 12, static_cast<uint32_t>(community_tracks.iMissing));
  put_le32(values + 16, community_tracks.uiSelectedCrc);
  h = fnv1a64(values, sizeof values, h);
  return fnv1a64(community_tracks.szFolder, sizeof community_tracks.szFolder, h);
}

// --- Staged and direct loads ---------------------------------------------------------

static void copy_root(char* field, const char* root) { std::snprintf(field, 260, "%s", root); }

// Resolves an asset and runs it through the validating reader.
static int32_t stage_asset(const char* name, const char* document_root, const char* fallback_root, char* path,
                           char* error, size_t error_size) {
  int32_t r = resolve_track_asset(name, document_root, fallback_root, path, error, error_size);
  if (r != TRACK_LOAD_OK) return r;
  tTrackStage scratch;
  track_stage_init(&scratch);
  char message[256];
  int32_t code = read_track_file(path, &scratch, message, sizeof message);
  // Taken before the free, which zeroes the stage. It is the unpacked size, the one the tile test
  // below needs.
  const uint64_t bytes = scratch.uiSize;
  track_stage_free(&scratch);
  if (code != TRACK_STAGE_OK) {
    track_error(error, error_size, "track asset '%s' at '%s' failed staging: %s", name, path, message);
    return track_stage_load_result(code);
  }
  // The texture loader ends the program on a pack it cannot use; staging
  // refuses such a pack first (an embedding editor's process must live on).
  if (bytes == 0 || bytes % TILE_BYTES != 0 || bytes / TILE_BYTES > MAX_PACK_TILES) {
    track_error(error, error_size, "track asset '%s' at '%s' is not a texture pack of 1 to %d whole tiles", name,
                path, MAX_PACK_TILES);
    return TRACK_LOAD_MALFORMED;
  }
  return TRACK_LOAD_OK;
}

int32_t load_track_staged(const char* path, const tTrackStage* stage, const char* document_root,
                          const char* fallback_root, int32_t preview, int32_t mode, char* error, size_t error_size) {
  track_error(error, error_size, "%s", "");
  if (!track_path_is_absolute(path)) {
    track_error(error, error_size, "%s", "track path must be absolute");
    return TRACK_LOAD_INVALID_ARGUMENT;
  }
  if (!stage || !stage->pData || !stage->uiSize) {
    track_error(error, error_size, "%s", "a validated track stage is required");
    return TRACK_LOAD_INVALID_ARGUMENT;
  }
  // One root is enough to ask for rooted lookup, and then both must be given and not empty.
  const bool roots = document_root || fallback_root;
  if (roots) {
    if (!document_root || !fallback_root || !document_root[0] || !fallback_root[0]) {
      track_error(error, error_size, "%s", "both document and fallback asset roots are required");
      return TRACK_LOAD_INVALID_ARGUMENT;
    }
    // Stored before anything is loaded, so the new roots stay in place even if a later step
    // refuses the track.
    copy_root(track_document_root, document_root);
    copy_root(track_fallback_root, fallback_root);
  }

  char track_texture_path[260] = "", building_texture_path[260] = "", palette_path[260] = "";
  // A preview needs no textures or palette and skips these tests. Without roots palette_path stays
  // empty, and the palette step after the load is skipped as well.
  if (!preview) {
    int32_t r = stage_asset(stage->szTrackTexture, document_root, fallback_root, track_texture_path, error, error_size);
    if (r == TRACK_LOAD_OK)
      r = stage_asset(stage->szBuildingTexture, document_root, fallback_root, building_texture_path, error,
                      error_size);
    if (r != TRACK_LOAD_OK) return r;
    if (roots) {
      r = resolve_track_asset("PALETTE.PAL", document_root, fallback_root, palette_path, error, error_size);
      if (r == TRACK_LOAD_OK) r = check_palette_asset(palette_path, error, error_size);
      if (r != TRACK_LOAD_OK) return r;
    }
  }

  // The palette is loaded only once the track stands, so that a failure
  // leaves both as they were.
  tTrackArraysBackup* backup = track_arrays_save();
  if (!backup) {
    track_error(error, error_size, "%s", "track buffer allocation failed");
    return TRACK_LOAD_OUT_OF_MEMORY;
  }
  // Taken before the load so that the comparison afterwards can tell whether loading under the
  // community track number altered the player's selection.
  const uint64_t selection = track_selection_hash();
  const int32_t counter = track_load_counter;
  int32_t r = load_track(COMMUNITY_TRACK_NUMBER, preview, path, stage, preview ? nullptr : track_texture_path,
                         preview ? nullptr : building_texture_path, mode, error, error_size);
  if (r == TRACK_LOAD_OK && track_selection_hash() != selection) {
    track_error(error, error_size, "%s", "direct load changed community-track selection state");
    r = TRACK_LOAD_FAILED;
  }
  if (r == TRACK_LOAD_OK && palette_path[0] && !load_palette(palette_path)) {
    track_error(error, error_size, "palette asset failed loading: %s", palette_path);
    r = TRACK_LOAD_IO_FAILED;
  }
  // An unchanged counter means there is nothing to undo. Otherwise the arrays and the counter go
  // back together, also when the track itself loaded and only the selection or palette test
  // failed.
  if (r != TRACK_LOAD_OK && track_load_counter != counter) {
    track_arrays_restore(backup);
    track_load_counter = counter;
  }
  track_arrays_free(backup);
  return r;
}

int32_t load_track_staged_editor(const char* path, const tTrackStage* stage, const char* document_root,
                                 const char* fallback_root, int32_t preview, char* error, size_t error_size) {
  // Passes mode -1, where the other wrappers here pass 0.
  return load_track_staged(path, stage, document_root, fallback_root, preview, -1, error, error_size);
}

int32_t load_track_staged_keep_roots(const char* path, const tTrackStage* stage, int32_t preview, char* error,
                                     size_t error_size) {
  const bool roots = track_document_root[0] && track_fallback_root[0];
  char document_root[260], fallback_root[260];
  // Copies are needed because load_track_staged writes the roots back into the global buffers with
  // snprintf, whose source and destination must not overlap.
  std::strcpy(document_root, track_document_root);
  std::strcpy(fallback_root, track_fallback_root);
  return load_track_staged(path, stage, roots ? document_root : nullptr, roots ? fallback_root : nullptr, preview, 0,
                           error, error_size);
}

int32_t load_track_direct(const char* path, const char* document_root, const char* fallback_root, int32_t preview,
                          char* error, size_t error_size) {
  // Tested before staging, so a relative or null path is refused without opening a file.
  if (!track_path_is_absolute(path)) {
    track_error(error, error_size, "%s", "track path must be absolute");
    return TRACK_LOAD_INVALID_ARGUMENT;
  }
  tTrackStage stage;
  track_stage_init(&stage);
  char message[256];
  int32_t code = stage_track_file(path, &stage, message, sizeof message);
  if (code != TRACK_STAGE_OK) {
    track_error(error, error_size, "track staging failed: %s", message);
    return track_stage_load_result(code);
  }
  int32_t r = load_track_staged(path, &stage, document_root, fallback_root, preview, 0, error, error_size);
  // load_track_staged only reads the stage, so it is released here whether or not the load
  // succeeded.
  track_stage_free(&stage);
  return r;
}

int32_t load_track_direct_default(const char* path, int32_t preview, char* error, size_t error_size) {
  // Null roots make the assets come from the working folder lookup and leave the stored roots
  // unchanged.
  return load_track_direct(path, nullptr, nullptr, preview, error, error_size);
}

int32_t try_load_track_direct(const char* path, int32_t preview) {
  char error[256];
  int32_t r = load_track_direct_default(path, preview, error, sizeof error);
  // A null path is refused by the load but still reaches this message, and printing null with %s
  // is undefined, hence the substitute text.
  if (r != TRACK_LOAD_OK) std::fprintf(stderr, "Direct track load rejected '%s': %s\n", path ? path : "(null)", error);
  return r;
}
