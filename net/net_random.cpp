/*
 * Fills a buffer from getrandom, looping because one call may deliver fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "net/net_random.h"

#include <sys/random.h>

#include <cerrno>

bool net_random_bytes(void*, uint8_t* out, int count) {
  if (!out || count < 1) return false;
  int done = 0;
  while (done < count) {
    ssize_t n = getrandom(out + done, static_cast<size_t>(count - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}
