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
