// The VR mode's own diagnostics file, zantor-vr.log: opened by the platform
// start-up right after SDL starts, beside the executable (or in the per-user
// folder), unbuffered so that every line is on disk when it is written. It
// also takes over SDL's log output, so the rest of the program's SDL_Log
// lines land in it too. Lines read "[seconds.milliseconds s] LEVEL message"
// with the time since the log was opened; the VR mode's levels are "INFO",
// "WARN", "ERROR" and "FATAL". vr_abort ends the program on an unrecoverable
// VR error. vr_log runs on the main thread; SDL may call the output function
// from any thread (each line is one write on the unbuffered stream).
#pragma once
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <cstddef>

// Opens the log (the executable's folder, else the per-user folder "ZANTOR"
// / "zantor-vr") and runs the self-test; false when neither could be
// created (the user is warned once; lines then go to the error stream).
bool vr_log_open();
// One line at `level` (none is "INFO"); to the error stream when no log is
// open. The message is cut at 1023 characters, the line at 1199.
void vr_log(const char* level, SDL_PRINTF_FORMAT_STRING const char* format, ...) SDL_PRINTF_VARARG_FUNC(2);
// Logs the message as FATAL, shows it in a message box titled "ZANTOR VR"
// (unless ZANTOR_NO_MESSAGE_BOX is set), writes it to the error stream,
// closes the log and ends the process with exit code 1.
[[noreturn]] void vr_abort(SDL_PRINTF_FORMAT_STRING const char* format, ...) SDL_PRINTF_VARARG_FUNC(1);

// The self-test of an opened log at `path`: installs SDL's output function,
// logs the note (as WARN) when there is one, the opening and a marker line,
// and reads the file back; a failure is shown in a warning box.
void vr_log_flush(const char* path, const char* note);
// SDL's log output function while the log is open: "[sdl:category] message"
// at SDL's priority name ("LOG" for any priority outside 2..7).
void SDLCALL vr_log_sdl_output(void* userdata, int category, SDL_LogPriority priority, const char* message);
// Opens `path` for writing (replacing it), unbuffered; true also when a log
// is already open.
bool vr_log_create(const char* path);
void vr_log_close();
bool vr_log_is_open();
bool vr_log_flush_file();
// The line format of vr_log: "[%ld.%03lds] %s %s\n" of the milliseconds, the
// level (none: "INFO") and the message into `buffer`; a line that does not
// fit is cut and still ends with "\n". Nothing is written without a buffer
// or below 2 bytes. Returns the length written.
int vr_log_format_line(char* buffer, size_t capacity, long milliseconds, const char* level, const char* message);
