// The sound layer's three text files on arbitrary bytes: the input is cut
// at its first two 0xFF bytes into SOUND.INI, LANGUAGE.INI and the
// installer's ../config.ini, which are written into a folder of the
// fuzzer's own and read as start-up reads them.
#include <SDL3/SDL_log.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sound/sound.h"

static void write_part(const char* name, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

static void SDLCALL quiet(void*, int, SDL_LogPriority, const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_SetLogOutputFunction(quiet, nullptr);  // the readers' notes, at every run
  // Three files a run: in memory where the machine has a tmpfs.
  char shm[] = "/dev/shm/zantor-fuzz-sound-XXXXXX", tmp[] = "/tmp/zantor-fuzz-sound-XXXXXX";
  const char* folder = mkdtemp(shm);
  if (!folder) folder = mkdtemp(tmp);
  if (!folder) std::abort();
  static std::string root;
  root = folder;
  const std::string data = root + "/DIDUDAR";
  if (mkdir(data.c_str(), 0700) != 0 || chdir(data.c_str()) != 0) std::abort();
  std::atexit([] {
    for (const char* f : {"/DIDUDAR/SOUND.INI", "/DIDUDAR/LANGUAGE.INI", "/config.ini"}) std::remove((root + f).c_str());
    rmdir((root + "/DIDUDAR").c_str());
    rmdir(root.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* names[3] = {"SOUND.INI", "LANGUAGE.INI", "../config.ini"};
  size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    size_t end = start;
    while (end < size && (part == 2 || data[end] != 0xFF)) ++end;
    write_part(names[part], data + start, end - start);
    start = end < size ? end + 1 : size;
  }
  load_language_table();
  load_sound_table();
  read_install_config();
  return 0;
}
