// Fuzzes the staging of a track file from memory and, when the staging
// accepts it, the loader on what it accepted (game and preview loads): no
// input may make either read or write outside its buffers or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "core/tables.h"
#include "track/palette.h"
#include "track/track_catalogue.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

static char track_path[64];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_angle_tables();
  // The loader opens the staged track's path once more; any file serves.
  std::snprintf(track_path, sizeof track_path, "/tmp/zantor-fuzz-track-XXXXXX");
  int fd = mkstemp(track_path);
  if (fd < 0) std::abort();
  close(fd);
  std::atexit([] { unlink(track_path); });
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
    load_track(COMMUNITY_TRACK_NUMBER, 0, track_path, &stage, "TEXTURE.DRH", "BUILDING.DRH", 0, error, sizeof error);
    load_track(COMMUNITY_TRACK_NUMBER, -1, track_path, &stage, nullptr, nullptr, 0, error, sizeof error);
  }
  track_stage_free(&stage);
  return 0;
}
