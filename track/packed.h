// Packed data: a 4-byte little-endian decoded size followed by a compacted
// stream of literal runs, byte and word progressions, byte and word repeats
// and back-references, ended by a 0x00 instruction. Pictures, fonts, texture
// packs, samples, music and the built-in tracks are stored this way.
//
// One decoder serves both readers: the game's loader, which reads a file
// through a 1024-byte window (whole, into a caller's buffer, or in streamed
// steps), and the validating decoder over a stream in memory that the track
// staging uses. Both check every instruction against the output produced so
// far, the room left and the end of the input, so a corrupt file is reported
// and never written past a buffer. Main thread only; one stream at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a bounded unpack found.
enum tUnpackResult : int32_t {
  UNPACK_OK = 0,
  UNPACK_TRUNCATED = 1,   // the input ended inside an instruction or before the end instruction
  UNPACK_NO_HISTORY = 2,  // an instruction reads bytes that were not produced yet
  UNPACK_OVERFLOW = 3,    // an instruction would write past the declared size or the room given
  UNPACK_SHORT = 4,       // the end instruction came before the declared size was produced
};

constexpr uint32_t PACKED_WINDOW_SIZE = 1024;
// The largest decoded size any packed file of the game declares (and the
// bound the loaders accept).
constexpr uint32_t PACKED_MAX_SIZE = 67108864;

// Layout of the work buffer of a streamed unpack.
constexpr uint32_t PACKED_STREAM_HISTORY = 20000;  // history bytes kept in front of the output
constexpr uint32_t PACKED_STREAM_OUTPUT = 40000;   // offset of a step's output
constexpr uint32_t PACKED_STREAM_SLACK = 260;      // room behind a step's output for an overshoot

// Stream state of the game loader.
extern FILE* packed_file;
extern uint32_t packed_next_offset;    // file offset of the next stream byte
extern uint32_t packed_window_offset;  // file offset at which packed_window was filled
extern uint8_t packed_window[PACKED_WINDOW_SIZE];
extern uint8_t* packed_out;            // output cursor of the current unpack call
extern int32_t packed_pending;         // overshoot bytes parked at the start of the work buffer

// Loads a whole packed file into a new tracked buffer. mode 0 is plain data,
// 1 a sound sample (skipped in snapshot mode with sound effects off, and not
// unpacked while sound is off). A missing file gives data null and size 0; a
// file that exists but does not open stops the program. A corrupt stream or
// a failed allocation leaves data null (size set); callers test data.
void load_packed_file(const char* path, uint8_t** data, uint32_t* size, int mode);
// The declared size of a packed file (its first 4 bytes; 0 for a shorter
// file). A file that does not open stops the program.
uint32_t packed_file_size(const char* path);
// Unpacks a whole file into dst, which holds `capacity` bytes. A file that
// does not open stops the program. UNPACK_OK, or why the stream was refused
// (a declared size above the capacity counts as UNPACK_OVERFLOW).
int32_t load_packed_into(const char* path, uint8_t* dst, uint32_t capacity);
// Opens a file for streamed unpacking (a file that does not open stops the
// program); then unpack_stream_step as often as needed, then close.
void open_packed_stream(const char* path);
// Unpacks the next n bytes of the open stream to work + PACKED_STREAM_OUTPUT.
// work holds PACKED_STREAM_OUTPUT + n + PACKED_STREAM_SLACK bytes: its first
// bytes park an overshoot for the next step, the 20000 bytes in front of the
// output keep the history for back-references. UNPACK_OK or the failure.
int32_t unpack_stream_step(uint8_t* work, uint32_t n);
void close_packed_stream();
// The decoder over the stream state: decodes into dst until the end
// instruction or until at least `limit` bytes are produced. At most `room`
// bytes are written from dst; `history` bytes in front of dst are earlier
// output that back-references may read. Leaves packed_out behind the last
// written byte.
int32_t unpack_data(uint8_t* dst, uint32_t limit, uint32_t room, uint32_t history);
// True once unpack_data met the end instruction of the open stream.
bool packed_stream_ended();
// Pointer to `length` stream bytes at file offset `offset` inside the window,
// moving the window there first when they are not all inside; null when the
// file ends before them.
const uint8_t* packed_read_window(uint32_t offset, uint32_t length);

// The validating decoder: the stream at `stream` (without the size) must
// produce exactly `out_size` bytes into `out` before its end instruction.
// Bytes after the end instruction are ignored.
int32_t unpack_memory(const uint8_t* stream, size_t stream_size, uint8_t* out, size_t out_size);
