// A text-preserving rewrite of single key lines of ZANTOR.INI, for the
// bindings that the VR menu mode makes at start-up: the given keys' lines
// are replaced wherever they stand, the missing ones are added to the
// [Input] section (which is made when the file has none), comments, unknown
// keys, ordering and line ends stay as they are, the original is kept once
// as a backup, and the new text replaces the file in one rename. Main
// thread only.
#pragma once
#include <cstddef>

// A growing text buffer: capacity starts at 4096 bytes and doubles.
struct tIniText {
  char* pData;
  size_t uiSize;
  size_t uiCapacity;
};
bool ini_text_append(tIniText* text, const void* bytes, size_t count);
void ini_text_free(tIniText* text);

// Results of ini_replace_input_keys.
constexpr int INI_REPLACE_CHANGED = 0;    // the new text was written
constexpr int INI_REPLACE_UNCHANGED = 1;  // the file already held exactly these lines
constexpr int INI_REPLACE_NO_FILE = 2;    // there is no such file; nothing was written
constexpr int INI_REPLACE_FAILED = 3;     // reading, memory, more than 64 keys, the backup or writing failed
constexpr int INI_REPLACE_NOT_TEXT = 4;   // no settings text (a NUL byte, too large, a pipe, a device or a
                                          // folder in the file's place); untouched

constexpr int INI_REPLACE_MAX_KEYS = 64;
constexpr size_t INI_REPLACE_MAX_FILE = 16u << 20;  // a settings text is never near this size

// keys[i] names a key and lines[i] is the complete line (without its line
// end) that replaces every line of that key or, when the file has none, is
// added to [Input]. The file is read through the platform's open that never
// waits. backup_path receives the original text the first time the file is
// changed: a regular file there is a backup already taken and is never
// overwritten, a pipe there gives way to the backup, and where a folder holds
// the name the backup goes to the first of "<backup_path>.1" .. ".9" that no
// folder holds. On INI_REPLACE_CHANGED `backup` (`backup_size` bytes, may be
// null) names the file that holds the original; it is empty otherwise.
int ini_replace_input_keys(const char* path, const char* backup_path, const char* const* keys,
                           const char* const* lines, int count, char* backup = nullptr, size_t backup_size = 0);

// The rewrite itself, on a file's bytes: INI_REPLACE_CHANGED with the new
// text in *out (which may equal the old one), INI_REPLACE_NOT_TEXT or
// INI_REPLACE_FAILED. The caller frees *out.
int ini_rewrite_input_text(const char* data, size_t size, const char* const* keys, const char* const* lines,
                           int count, tIniText* out);

// The platform's replace_file: data written to "<path>.tmp", flushed,
// synced and closed, and only then renamed over path; on any failure the
// temporary is removed and the file at path is left as it was.
bool file_replace_atomic(const char* path, const void* data, size_t length);

