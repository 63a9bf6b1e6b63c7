// Fuzzes the staging of a track file from memory and, when the staging
// accepts it, the loader on what it accepted (game and preview loads): no
// input may make either read or write outside its buffers or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/angle_tables.h"
#include "base/screen.h"
#include "tools/mkdata/packer.h"
#include "track/track_catalogue.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

static char track_path[64];
// A game load also loads the track's two texture packs: one-tile packs.
static char pack_dir[64];
static std::string texture_path, building_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_angle_tables();
  // The loader opens the staged track's path once more; any file serves.
  std::snprintf(track_path, sizeof track_path, "/tmp/zantor-fuzz-track-XXXXXX");
  int fd = mkstemp(track_path);
  if (fd < 0) std::abort();
  close(fd);
  std::atexit([] { unlink(track_path); });
  std::snprintf(pack_dir, sizeof pack_dir, "/tmp/zantor-fuzz-packs-XXXXXX");
  if (!mkdtemp(pack_dir)) std::abort();
  std::vector<uint8_t> tile(4096, 7);
  const std::vector<uint8_t> pack = pack_data(tile.data(), tile.size());
  texture_path = std::string(pack_dir) + "/TEXTURE.DRH";
  building_path = std::string(pack_dir) + "/BUILDING.DRH";
  for (const std::string& path : {texture_path, building_path}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(pack.data(), 1, pack.size(), f) != pack.size()) std::abort();
    std::fclose(f);
  }
  std::atexit([] {
    unlink(texture_path.c_str());
    unlink(building_path.c_str());
    rmdir(pack_dir);
  });
  static std::vector<uint8_t> frame(SCREEN_BUFFER_SIZE);
  screen_buffer = frame.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tTrackStage stage;
  track_stage_init(&stage);
  char message[256];
  if (stage_track_memory(data, size, &stage, message, sizeof message) == TRACK_STAGE_OK) {
    char error[256];
    load_track(COMMUNITY_TRACK_NUMBER, 0, track_path, &stage, texture_path.c_str(), building_path.c_str(), 0, error,
               sizeof error);
    load_track(COMMUNITY_TRACK_NUMBER, -1, track_path, &stage, nullptr, nullptr, 0, error, sizeof error);
  }
  track_stage_free(&stage);
  return 0;
}
