#include "base/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <unistd.h>

void console_print(FILE* stream, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  size_t len = std::strlen(text);
  // Write straight to the descriptor so the text is out even if the program
  // ends without flushing the C streams.
  std::fflush(stream);
  int fd = fileno(stream);
  size_t done = 0;
  while (fd >= 0 && done < len) {
    ssize_t w = ::write(fd, text + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  if (fd < 0) {
    std::fputs(text, stream);
    std::fflush(stream);
  }
}
