/*
 * Writes timestamped lines to a log file, or to the error stream while none is open. Everything
 * hangs on one file handle and the time it was opened: vr_log builds the message, the line
 * formatter adds time and level, and one write sends it out. Opening tries two folders in turn,
 * then redirects SDL's own logging here and reads the file back to prove that lines reach it.
 * Closing first gives SDL its default output back. The fatal path logs, shows a box, closes the
 * log and leaves the process at once.
 */
#include "vr/vr_log.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr const char* LOG_FILE_NAME = "zantor-vr.log";
constexpr const char* MARKER = "SELF-TEST marker line";
constexpr size_t MESSAGE_SIZE = 1024;  // 1023 characters
// Larger than the message buffer by 176 bytes, room for the time, the level and the newline.
constexpr size_t LINE_SIZE = 1200;     // 1199 characters

FILE* log_file = nullptr;
timespec log_opened{};

long milliseconds_since_open() {
  if (!log_file) return 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The nanosecond part may be negative and still adds up: from 5.9 s to 7.1 s is 2000 - 800 =
  // 1200 ms.
  long ms = static_cast<long>(now.tv_sec - log_opened.tv_sec) * 1000 + (now.tv_nsec - log_opened.tv_nsec) / 1000000;
  // The wall clock can be set back while the log is open; such times show as 0.
  return ms < 0 ? 0 : ms;
}

void write_line(const char* level, const char* message) {
  char line[LINE_SIZE];
  const int n = vr_log_format_line(line, sizeof line, milliseconds_since_open(), level, message);
  if (n <= 0) return;
  std::fwrite(line, 1, static_cast<size_t>(n), log_file ? log_file : stderr);
}

void show_box(SDL_MessageBoxFlags flags, const char* title, const char* text) {
  // Without SDL video or permission the box is skipped silently, so callers also log what matters.
  if (!platform_may_show_boxes() || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
}

}  // namespace

int vr_log_format_line(char* buffer, size_t capacity, long milliseconds, const char* level, const char* message) {
  // Two bytes are the least that hold a newline and the terminator, which the branches below write
  // without checking again.
  if (!buffer || capacity < 2) return 0;
  if (milliseconds < 0) milliseconds = 0;
  const int n = std::snprintf(buffer, capacity, "[%ld.%03lds] %s %s\n", milliseconds / 1000, milliseconds % 1000,
                              level ? level : "INFO", message ? message : "");
  if (n < 0) {
    buffer[0] = '\n';
    buffer[1] = '\0';
    return 1;
  }
  // snprintf returns the length the whole line would have had. With capacity 8, seven characters
  // fit; the last becomes the newline and 7 is returned.
  if (static_cast<size_t>(n) >= capacity) {
    buffer[capacity - 2] = '\n';
    buffer[capacity - 1] = '\0';
    return static_cast<int>(capacity - 1);
  }
  return n;
}

void vr_log(const char* level, const char* format, ...) {
  char message[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  // A null format is treated like a formatting failure and leaves an empty line.
  const int n = format ? std::vsnprintf(message, sizeof message, format, args) : -1;
  va_end(args);
  if (n < 0) {
    std::fwrite("\n", 1, 1, log_file ? log_file : stderr);
    return;
  }
  write_line(level, message);
}

bool vr_log_is_open() { return log_file != nullptr; }

bool vr_log_create(const char* path) {
  // An open log is kept and the new path ignored.
  if (log_file) return true;
  if (!path) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // The buffering mode has to be set before the first write to the stream.
  std::setvbuf(f, nullptr, _IONBF, 0);
  log_file = f;
  clock_gettime(CLOCK_REALTIME, &log_opened);
  return true;
}

void vr_log_close() {
  if (!log_file) return;
  // SDL must not write through a closed stream.
  SDL_LogOutputFunction current = nullptr;
  SDL_GetLogOutputFunction(&current, nullptr);
  // Only our own function is replaced; an output function installed by someone else stays.
  if (current == vr_log_sdl_output) SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
  std::fclose(log_file);
  log_file = nullptr;
}

bool vr_log_flush_file() { return log_file && std::fflush(log_file) == 0; }

void SDLCALL vr_log_sdl_output(void*, int category, SDL_LogPriority priority, const char* message) {
  static const char* const names[] = {"VERBOSE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL"};
  const int p = static_cast<int>(priority);
  // SDL's priorities start the table at 2, so INFO, which is 4, picks names[2].
  const char* level = p >= 2 && p <= 7 ? names[p - 2] : "LOG";
  // The message goes in as an argument, not as the format, so percent signs in it are printed as
  // they are.
  vr_log(level, "[sdl:%d] %s", category, message ? message : "");
}

void vr_log_flush(const char* path, const char* note) {
  SDL_SetLogOutputFunction(vr_log_sdl_output, nullptr);
  if (note) vr_log("WARN", "%s", note);
  vr_log("INFO", "zantor-vr log opened: %s", path);
  vr_log("INFO", "%s", MARKER);

  // Cleared before the flush and saved right after it, since the file calls below may change
  // errno.
  errno = 0;
  const bool flushed = vr_log_flush_file();
  const int flush_errno = errno;
  long size = -1;
  bool marker = false;
  // Read through a second handle, so the marker is looked for in the file itself. It is among the
  // first lines of a fresh log, hence the first 4095 bytes are enough.
  if (FILE* f = std::fopen(path, "rb")) {
    char text[4096];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    text[n] = '\0';
    marker = std::strstr(text, MARKER) != nullptr;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
  }
  // The size is only reported, not judged; -1 means that the file could not be reopened or
  // measured.
  if (flushed && marker) return;

  char detail[384];
  std::snprintf(detail, sizeof detail,
                "vr_log_flush() %s (errno=%d: %s); re-reading \"%s\" found %ld byte(s) on disk, self-test marker %s.",
                flushed ? "succeeded" : "FAILED", flush_errno, std::strerror(flush_errno), path, size,
                marker ? "present" : "NOT present");
  char text[640];
  std::snprintf(text, sizeof text, "Log self-test failed for %s:\n%s", path, detail);
  vr_log("WARN", "%s", detail);
  show_box(SDL_MESSAGEBOX_WARNING, "ZANTOR VR - log self-test", text);
}

bool vr_log_open() {
  const char* base = SDL_GetBasePath();
  char first[1024];
  // Without a base path the bare file name is used, which means the current directory.
  std::snprintf(first, sizeof first, "%s%s", base ? base : "", LOG_FILE_NAME);
  if (vr_log_create(first)) {
    vr_log_flush(first, nullptr);
    return true;
  }
  if (char* pref = SDL_GetPrefPath("ZANTOR", "zantor-vr")) {
    char second[1024];
    std::snprintf(second, sizeof second, "%s%s", pref, LOG_FILE_NAME);
    // This path is the caller's to free, while the base path stays SDL's.
    SDL_free(pref);
    if (vr_log_create(second)) {
      // Holds two paths of up to 1023 characters plus the 38 characters of text around them.
      char note[2100];
      std::snprintf(note, sizeof note, "could not create %s; logging to %s instead", first, second);
      vr_log_flush(second, note);
      return true;
    }
  }
  show_box(SDL_MESSAGEBOX_WARNING, "ZANTOR VR",
           "Could not create a VR log file next to the executable or in the per-user app data folder. Continuing "
           "without VR diagnostics -- if startup fails next, there will be no zantor-vr.log to send back.");
  return false;
}

void vr_abort(const char* format, ...) {
  char message[MESSAGE_SIZE];
  if (format) {
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0) std::snprintf(message, sizeof message, "fatal error");
    va_end(args);
  } else {
    std::snprintf(message, sizeof message, "fatal error");
  }
  vr_log("FATAL", "%s", message);
  // The error stream always gets it too: a run without a display has nobody
  // to read the box.
  if (log_file) std::fprintf(stderr, "%s\n", message);
  show_box(SDL_MESSAGEBOX_ERROR, "ZANTOR VR", message);
  vr_log_close();
  // _exit does not flush stdio, so buffered output of other streams is written out here.
  std::fflush(nullptr);
  // The runtime's threads may still run: no destructors, no exit handlers.
  _exit(1);
}
