// The track loader: turns a track text (.TRK: a header, three lines of
// numbers per chunk, building surfaces, moving sections, texture pack names,
// back textures, the track's own number, laps and minimap values) into the
// track arrays, computes both point rows of every chunk, bank angles and wall
// types, records buildings and towers, and hands over to the chunk frames,
// towers, buildings, cars, cameras, moving sections and texture packs.
// Built-in files load plain or packed; community tracks and named paths are
// staged and validated first. A failed load leaves the arrays as they were.
// Main thread only; two loads never overlap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct tTrackStage;

enum tTrackLoadResult : int32_t {
  TRACK_LOAD_OK = 0,
  TRACK_LOAD_INVALID_ARGUMENT = 1,
  TRACK_LOAD_MALFORMED = 8,
  TRACK_LOAD_OUT_OF_MEMORY = 10,
  TRACK_LOAD_IO_FAILED = 11,
  TRACK_LOAD_FAILED = 13,
};

// The DOS game's size option: every length of the track doubles.
constexpr int32_t CHEAT_DOUBLE_SIZE = 0x1000;

// Loads track `number` (0..24 built-in, 25 the selected community track) or,
// with a path, the file at that path validated into `stage`. A nonzero
// preview parses for the track menus into the screen buffer. The texture
// paths, when given, replace the names in the file. mode 0 is a game load,
// -1 an editor load. The error text (always terminated) is empty on success.
int32_t load_track(int32_t number, int32_t preview, const char* path, const tTrackStage* stage,
                   const char* track_texture_path, const char* building_texture_path, int32_t mode, char* error,
                   size_t error_size);
// load_track of a built-in or the community track; a failure stops the
// program with its message.
void load_track_or_die(int32_t number, int32_t preview);
// Formats an error into a caller's buffer (when given), always terminated.
void track_error(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The mode of the last successful load (0 game, -1 editor).
int32_t track_load_mode();

// The record reader over track text in memory: reads the next line that is
// not a comment at *cursor and assigns its tokens in the order of the format
// letters (C/c text: a char* and its int size; D/F decimal x 256 as double or
// float; I/S integer << 8 as int32 or int16; d/f decimal; i/s integer; u low
// 8 bits into a byte). Tokens beyond the letters are ignored; letters beyond
// the tokens leave their destinations unchanged. False at the end of the
// data, which also sets track_text_at_end.
bool read_track_record(const char** cursor, const char* format, ...);
extern bool track_text_at_end;
// The same rules over a file, for the sound and language lists: lines of at
// most 511 characters (the rest of a longer line is skipped); every format
// character takes one destination. False at the end of the file.
bool read_file_record(FILE* file, const char* format, ...);
// One raw line (trimmed) into buffer (at most size - 1 characters); false at
// the end of the data.
bool read_track_line(const char** cursor, char* buffer, size_t size);
// The name of the first "T" declaration from *cursor on, in upper case;
// false when there is none.
bool read_track_texture_name(const char** cursor, char name[13]);

// The helpers of the loader's geometry, free to call.
// Local offset (a along, b left, c up) turned by yaw, pitch and roll in
// degrees into world directions.
void rotate_track_vector(double a, double b, double c, double yaw, double pitch, double roll, double out[3]);
// `name` beside the track file when it exists there, else the name itself
// when it exists; result (260 bytes) is left unchanged otherwise.
void resolve_beside_track(const char* track_path, const char* name, char* result);
