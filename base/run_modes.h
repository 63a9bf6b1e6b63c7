// The run modes beside the plain game that every layer asks about: headless
// snapshot mode (chosen frames of a replay or a named screen written as PNG
// files) and VR mode, with their command-line settings and the values their
// frame loops share with the renderers.
#pragma once
#include <cstdint>

constexpr int SNAPSHOT_MAX_FRAMES = 64;

extern int32_t g_snapshot_mode;  // nonzero while snapshot mode runs
extern int32_t g_snapshot_kind;  // 1 replay, 2 named scene
constexpr int SNAPSHOT_PATH_SIZE = 256;
// The replay: a file named from the starting folder (made absolute), or a
// name in the data folder.
extern char g_snapshot_replay[SNAPSHOT_PATH_SIZE];
extern char g_snapshot_scene[64];
extern char g_snapshot_out_dir[SNAPSHOT_PATH_SIZE];
extern int32_t g_snapshot_frames[SNAPSHOT_MAX_FRAMES];
extern int32_t g_snapshot_frame_count;
extern int32_t g_snapshot_frame_max;  // largest listed frame, -1 before any

extern int32_t g_vr_mode, g_vr_demo, g_vr_menu_mode;
extern int32_t g_vr_scripted_head, g_vr_scripted_input;
extern int32_t g_vr_frames;          // quit after N stereo frames; 0 = run until closed
extern float g_vr_meters_to_world;   // -1 = derived from the car model
extern char g_vr_eye_dump_dir[260];  // empty = off
extern int32_t g_vr_eye_dump_every;  // 90
extern int32_t g_vr_eye_dump_from;   // 0
extern int32_t g_vr_freeze_from;     // -1 = never
// 1 while the VR frame loop asks for frozen game ticks.
extern uint8_t g_vr_freeze_request;

// Eye views as the game renderer sees them.
extern float g_vr_view_proj[16];  // written by game_render_set_view_projection
// The eye's horizon plane a x + b y + c over normalised screen coordinates;
// eye_rendering is 1 while an eye is being drawn.
struct tVrHorizonPlane {
  float a, b, c;
  uint8_t eye_rendering;
};
extern tVrHorizonPlane g_vr_horizon_plane;

// Polygon reasons of the building log.
enum {
  VR_BLD_DRAWN = 0,
  VR_BLD_BACKFACE = 1,
  VR_BLD_NEAR = 2,
  VR_BLD_OTHER = 3,
  VR_BLD_UNVISITED = 4,
};

// What the layers below the snapshot mode call of it, in any layer: the
// mode's steps of a frame, a scene's loop, the writes awaited at shut-down
// and its verdicts. Each entry is named like the
// function it reaches; start-up fills the table (install_engine_hooks).
// Every caller asks only while g_snapshot_mode is set; until the install the
// placeholders do nothing and answer false or 0.
struct tSnapshotSteps {
  bool (*snapshot_done)();
  void (*snapshot_frame_step)();
  void (*snapshot_write_frame)();
  void (*snapshot_queue_key)(int code);
  void (*snapshot_clear_frame)();
  void (*snapshot_replay_clock_reset)();
  void (*snapshot_replay_missing)();
  int32_t (*snapshot_scene_frame)();
  int (*snapshot_exit_status)();
  bool (*snapshot_scene_goes_on)();
  void (*snapshot_finish_writes)();
};
// The installed table; never null.
extern const tSnapshotSteps* snapshot_steps;
// Installs a copy of `steps` (an empty entry keeps its placeholder); null
// brings the placeholders back.
void snapshot_steps_install(const tSnapshotSteps* steps);
