#include "editor/snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tables.h"
#include "track/palette.h"

int32_t g_snapshot_mode = 0;
int32_t g_snapshot_kind = 0;
char g_snapshot_replay[64] = "";
char g_snapshot_scene[64] = "";
char g_snapshot_out_dir[256] = "";
int32_t g_snapshot_frames[SNAPSHOT_MAX_FRAMES];
int32_t g_snapshot_frame_count = 0;
int32_t g_snapshot_frame_max = -1;

static void copy_text(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src);
}

void snapshot_set_replay(const char* name) {
  if (!name) return;
  copy_text(g_snapshot_replay, sizeof g_snapshot_replay, name);
  g_snapshot_kind = 1;
  g_snapshot_mode = 1;
}

void snapshot_set_scene(const char* name) {
  if (!name) return;
  copy_text(g_snapshot_scene, sizeof g_snapshot_scene, name);
  g_snapshot_kind = 2;
  g_snapshot_mode = 1;
}

void snapshot_set_out_dir(const char* dir) {
  if (!dir) return;
  copy_text(g_snapshot_out_dir, sizeof g_snapshot_out_dir, dir);
}

int parse_frame_list(const char* text) {
  if (!text || !*text) return 1;
  char buf[512];
  copy_text(buf, sizeof buf, text);
  int32_t frames[SNAPSHOT_MAX_FRAMES];
  int count = 0;
  int32_t largest = -1;
  const char* p = buf;
  while (*p) {
    if (*p == ',') {  // empty pieces between commas are skipped
      ++p;
      continue;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == ',') return 1;  // a piece of blanks only
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p) return 1;
    if (*end != '\0' && *end != ',' && *end != ' ' && *end != '\t') return 1;
    if (v < 0 || v > 0x7FFFFFFF) return 1;
    if (count == SNAPSHOT_MAX_FRAMES) return 1;
    frames[count++] = static_cast<int32_t>(v);
    if (v > largest) largest = static_cast<int32_t>(v);
    p = end;
    // Only the character directly after a number is looked at; the rest of
    // the piece up to the next comma is skipped.
    while (*p && *p != ',') ++p;
  }
  if (count == 0) return 1;
  std::memcpy(g_snapshot_frames, frames, sizeof(int32_t) * count);
  g_snapshot_frame_count = count;
  g_snapshot_frame_max = largest;
  return 0;
}

// The replay and scene runs come with the snapshot writer; until then the
// fixed settings are the program's defaults and no frame is ever written.
void snapshot_fixed_settings() {}
void snapshot_fixed_lap_records() {}

int snapshot_select_scene() {
  std::fprintf(stderr, "snapshot: unknown scene '%s'\n", g_snapshot_scene);
  return 1;
}

void snapshot_clear_frame() {
  if (!g_snapshot_mode || !screen_buffer) return;
  std::memset(screen_buffer, 0, hires ? 256000 : 64000);
}

void snapshot_frame_step() {}
void snapshot_write_frame() {}

static int32_t frames_written = 0;

bool snapshot_done() { return g_snapshot_mode && frames_written >= g_snapshot_frame_count; }
