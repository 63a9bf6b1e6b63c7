// zantor-mkdata ROOT: writes ROOT/DIDUDAR, ROOT/REPLAYS and ROOT/TRACKS (and
// the installer's ROOT/config.ini), a complete small data folder of our own,
// the same bytes on every run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "app/hooks.h"
#include "tools/mkdata/data_writer.h"
#include "tools/mkdata/fonts.h"
#include "tools/mkdata/intro_replays.h"
#include "tools/mkdata/palettes.h"
#include "tools/mkdata/pictures.h"
#include "tools/mkdata/sound_files.h"
#include "tools/mkdata/text_files.h"
#include "tools/mkdata/texture_packs.h"
#include "tools/mkdata/tracks.h"

int main(int argc, char** argv) {
  // The intro replays are played as headless races: the engine is wired as
  // the game wires it.
  install_engine_hooks();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
    return 2;
  }
  tDataWriter writer;
  writer.sRoot = argv[1];
  for (const char* sub : {"", "/DIDUDAR", "/REPLAYS", "/TRACKS"}) {
    std::string path = writer.sRoot + sub;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "zantor-mkdata: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  write_palettes(writer);
  write_fonts(writer);
  write_pictures(writer);
  write_texture_packs(writer);
  write_text_files(writer);
  write_sound_files(writer);
  if (!writer.sError.empty()) {
    std::fprintf(stderr, "zantor-mkdata: %s\n", writer.sError.c_str());
    return 1;
  }
  std::string error;
  if (!write_track_files(writer.sRoot, &error) || !write_intro_replays(writer.sRoot + "/DIDUDAR", &error)) {
    std::fprintf(stderr, "zantor-mkdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
