// The VR mode's log lines, with the levels "INFO", "WARN", "ERROR" and
// "FATAL". Until the VR log file exists they go through SDL's log.
#pragma once
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

void vr_log(const char* level, SDL_PRINTF_FORMAT_STRING const char* format, ...) SDL_PRINTF_VARARG_FUNC(2);
