// zantor-mkdata ROOT: writes ROOT/DIDUDAR, ROOT/REPLAYS and ROOT/TRACKS, a
// complete small data folder of our own, the same bytes on every run.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tools/mkdata/tracks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  for (const char* sub : {"", "/DIDUDAR", "/REPLAYS", "/TRACKS"}) mkdir((root + sub).c_str(), 0777);
  std::string error;
  if (!write_track_files(root, &error)) {
    std::fprintf(stderr, "zantor-mkdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
