/*
 * Holds the settings of snapshot and VR mode and a table of function pointers through which other
 * code reaches the snapshot steps. Callers go through snapshot_steps, which points at do-nothing
 * placeholders until snapshot_steps_install copies a table in and redirects it. A null table
 * points it back at the placeholders.
 */
#include "base/run_modes.h"

int32_t g_snapshot_mode = 0;
int32_t g_snapshot_kind = 0;
char g_snapshot_replay[SNAPSHOT_PATH_SIZE] = "";
char g_snapshot_scene[64] = "";
char g_snapshot_out_dir[SNAPSHOT_PATH_SIZE] = "";
int32_t g_snapshot_frames[SNAPSHOT_MAX_FRAMES];
int32_t g_snapshot_frame_count = 0;
int32_t g_snapshot_frame_max = -1;

int32_t g_vr_mode = 0, g_vr_demo = 0, g_vr_menu_mode = 0;
int32_t g_vr_scripted_head = 0, g_vr_scripted_input = 0;
int32_t g_vr_frames = 0;
float g_vr_meters_to_world = -1.0f;
char g_vr_eye_dump_dir[260] = "";
int32_t g_vr_eye_dump_every = 90;
int32_t g_vr_eye_dump_from = 0;
int32_t g_vr_freeze_from = -1;
uint8_t g_vr_freeze_request = 0;

float g_vr_view_proj[16];
tVrHorizonPlane g_vr_horizon_plane;

// Without snapshot mode there is no frame to step, write or judge.
static bool not_done() { return false; }
static void no_step() {}
static void no_key(int) {}
static int32_t no_scene_frame() { return 0; }
static int no_failure() { return 0; }

// Built at compile time, so a call through the table from another file's static initialiser
// already finds working entries.
static constinit const tSnapshotSteps placeholders = {
    .snapshot_done = not_done,
    .snapshot_frame_step = no_step,
    .snapshot_write_frame = no_step,
    .snapshot_queue_key = no_key,
    .snapshot_clear_frame = no_step,
    .snapshot_replay_clock_reset = no_step,
    .snapshot_replay_missing = no_step,
    .snapshot_scene_frame = no_scene_frame,
    .snapshot_exit_status = no_failure,
    .snapshot_scene_goes_on = not_done,
    .snapshot_finish_writes = no_step,
};
static tSnapshotSteps installed;

const tSnapshotSteps* snapshot_steps = &placeholders;

void snapshot_steps_install(const tSnapshotSteps* steps) {
  if (!steps) {
    snapshot_steps = &placeholders;
    return;
  }
  // Copied, so the caller's table need not outlive the call.
  installed = *steps;
  // An empty entry keeps its placeholder: every entry stays callable.
#define KEEP_PLACEHOLDER(entry) \
  if (!installed.entry) installed.entry = placeholders.entry;
  // One line for each member of tSnapshotSteps: a member added without one stays null when the
  // installed table leaves it empty, and calling it crashes.
  KEEP_PLACEHOLDER(snapshot_done)
  KEEP_PLACEHOLDER(snapshot_frame_step)
  KEEP_PLACEHOLDER(snapshot_write_frame)
  KEEP_PLACEHOLDER(snapshot_queue_key)
  KEEP_PLACEHOLDER(snapshot_clear_frame)
  KEEP_PLACEHOLDER(snapshot_replay_clock_reset)
  KEEP_PLACEHOLDER(snapshot_replay_missing)
  KEEP_PLACEHOLDER(snapshot_scene_frame)
  KEEP_PLACEHOLDER(snapshot_exit_status)
  KEEP_PLACEHOLDER(snapshot_scene_goes_on)
  KEEP_PLACEHOLDER(snapshot_finish_writes)
#undef KEEP_PLACEHOLDER
  snapshot_steps = &installed;
}
