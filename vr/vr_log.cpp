#include "vr/vr_log.h"

#include <cstdarg>
#include <cstdio>

void vr_log(const char* level, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  SDL_Log("%s %s", level ? level : "INFO", message);
}
