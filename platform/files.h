// File access relative to the working directory (the data root after
// InitSDL). The DOS game's files exist in any case, so every name is tried as
// given, then in upper case, then in lower case (the whole path, C locale); a
// name of 260 characters or more is only tried as given. Also the small file
// helpers, the output folders, the CD-audio WAV lookup, the REPLAYS and
// TRACKS folders and the start-up check of the data folder DIDUDAR.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int FILE_NAME_SIZE = 260;  // a name and its terminator

// True when one spelling opens for reading (it is closed again).
bool file_exists_nocase(const char* path);
// The first spelling that opens, or null. Opened for reading, only a regular
// file counts: a named pipe, a device or a folder is refused (with a log
// line) without waiting on it.
FILE* fopen_nocase(const char* path, const char* mode);
// A descriptor of the first spelling that opens (callers pass O_RDONLY), or
// -1; for reading, regular files only, as fopen_nocase.
int open_nocase(const char* path, int flags);
// `path` as given, opened for reading (mode "r" or "rb") when it is a
// regular file; null otherwise, without waiting on a pipe. This is the one
// open every reader of a data file goes through (directly or by the
// spellings of fopen_nocase and open_nocase).
FILE* fopen_regular(const char* path, const char* mode);

// Results of read_regular_file.
constexpr int READ_FILE_OK = 0;
constexpr int READ_FILE_MISSING = 1;      // nothing has that name
constexpr int READ_FILE_NOT_REGULAR = 2;  // a pipe, a device or a folder: refused at once
constexpr int READ_FILE_TOO_LARGE = 3;    // longer than the limit: not read
constexpr int READ_FILE_FAILED = 4;       // opening or reading failed otherwise
// The whole content of `path` (as given, opened by fopen_regular) into
// `out` when it is a regular file of at most `limit` bytes; `out` is empty
// otherwise.
int read_regular_file(const char* path, size_t limit, std::string* out);
// 0 on success, else the result of the last attempt.
int remove_nocase(const char* path);
// Only the old name is varied; the new file gets the new name as given.
int rename_nocase(const char* old_path, const char* new_path);
// True when one spelling exists and is a folder.
bool dir_exists_nocase(const char* path);
// Length in bytes, or -1 when no spelling opens.
int32_t file_length(const char* path);
// The spelling of `path` (as given, upper case, lower case) that names a
// regular file; `path` as given when none does.
std::string regular_file_spelling(const char* path);
// Makes `data` the whole content of the file at `path` exactly: written to
// "<path>.tmp", made afresh (whatever held that name is removed first, so a
// pipe there is never waited on and a link there never followed), flushed
// and synced to disk, then renamed over `path`. A failed write leaves the
// old file whole and no temporary. True when the new file is in place.
bool replace_file(const char* path, const void* data, size_t size);
// replace_file on the regular_file_spelling of `path`.
bool replace_file_nocase(const char* path, const void* data, size_t size);

// Overwrites the extension behind the last path separator with `extension`
// (which carries its dot), or appends it when the file part has no dot. The
// result is cut to `size` - 1 characters.
void replace_extension(char* name, size_t size, const char* extension);
template <size_t N>
void replace_extension(char (&name)[N], const char* extension) {
  replace_extension(name, N, extension);
}
// A 32-bit integer from any byte address (packed records).
int32_t read_int32(const void* address);
// A hook that asset paths pass through; returns the path unchanged.
const char* resolve_path(const char* path);
// Called after a settings file, a replay, the lap records or the extraction's
// settings were written; does nothing.
void file_written_hook();

// "./audio/trackNN.wav", else "../audio/trackNN.wav", when it opens: the path
// goes into `out` (FILE_NAME_SIZE characters) and the answer is true.
bool find_cd_track_wav(int track, char* out);
// -1 when track 2 exists as a WAV file, else 0.
int cdaudio_wav_available();

// Makes `path` a folder that output can go into: made (with the folders
// above it) unless it is one already. False when it cannot be made or is
// not a folder; `why` (`size` bytes, may be null) then says which, naming
// the path.
bool make_output_folder(const char* path, char* why = nullptr, size_t size = 0);

// Create "./REPLAYS" and "./TRACKS" in the working directory (the data root);
// the mkdir result (an existing folder is no error to the callers).
int make_replays_dir(const char* data_root = nullptr);
int make_tracks_dir(const char* data_root = nullptr);

// What the open-file dialog chose.
struct tCdImageSelection {
  char szImagePath[FILE_NAME_SIZE];  // the first chosen file; empty when none
  char aszPaths[32][FILE_NAME_SIZE];
  int32_t iCount;
  std::atomic<uint8_t> bDone;  // 1 once the dialog answered (written last, maybe on another thread)
  uint8_t bCancelled;          // 1 when nothing was chosen or the dialog failed
};
// SDL's open-file dialog callback; `user` is a tCdImageSelection.
void cd_image_picker_callback(void* user, const char* const* files, int filter);

// Changes to `path` (or stays, when empty) and then into "DIDUDAR" (or
// "didudar") inside it.
void enter_data_folder(const char* path);

// Start-up check of the data folder: when neither "./DIDUDAR" nor "./didudar"
// exists, offers to extract it from a disc image; when it still does not
// exist, ends the program. Then sets the music-source defaults.
void ensure_game_data(const char* data_root);
