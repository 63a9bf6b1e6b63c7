// CUE sheets of disc images: which file holds each track, its mode and
// where its INDEX 01 lies. The sheet is text the player chose; it is read
// with fixed bounds (lines, names, words, at most 100 tracks).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CUE_MAX_TRACKS = 100;
constexpr int CUE_PATH_SIZE = 260;   // a file path and its terminator
constexpr int CUE_WORD_SIZE = 32;    // a mode or type word and its terminator
constexpr int CUE_LINE_SIZE = 4096;  // a line and its terminator

enum tCueTrackKind : int32_t { CUE_TRACK_AUDIO = 1, CUE_TRACK_DATA = 2 };

struct tCueTrack {
  uint32_t uiNumber;
  char szMode[CUE_WORD_SIZE];  // "AUDIO", "MODE1/2352", ...
  int32_t iKind;               // CUE_TRACK_AUDIO when the mode is "AUDIO", else CUE_TRACK_DATA
  char szFile[CUE_PATH_SIZE];  // the file it belongs to, with the sheet's folder when the name was relative
  bool bBinary;                // that file's type is "BINARY"
  bool bHasFile;
  uint32_t uiIndex01;  // INDEX 01 in frames (75 a second) from the start of its file
  bool bHasIndex01;
};

struct tCueSheet {
  tCueTrack aTracks[CUE_MAX_TRACKS];
  int32_t iTrackCount;
  bool bMultiFile;  // a later FILE names another file than the first one
  bool bByteOrderMark;  // the text starts with UTF-8's byte-order mark (which is skipped)
};

// Reads the sheet's text; `folder` (with its trailing separator, or empty)
// is put before relative file names. A leading UTF-8 byte-order mark, which
// many Windows tools write, is skipped. False when the text is not a usable
// sheet (more than 100 tracks).
bool cue_parse_text(const char* text, size_t length, const char* folder, tCueSheet* sheet);

// Reads the sheet at `path`, a regular file (a pipe is refused without
// waiting on it). False when it cannot be read or is not a usable sheet
// (logged).
bool ParseCueFile(const char* path, tCueSheet* sheet);

// Bytes per sector of a track in this mode: 2048, 2336, 2352 or 2448.
uint32_t cue_sector_size(const char* mode);
// The byte at which `track` (an index into the sheet) starts in its file:
// the sectors of the tracks before it in the same file, each at its own
// sector size, up to its INDEX 01 (0 without one).
uint64_t cue_track_start_byte(const tCueSheet& sheet, int track);
