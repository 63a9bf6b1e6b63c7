#include "vr/vr.h"

// The VR mode's command-line settings and what the renderer reads of the
// eye being drawn; the runtime, frame loop, eyes and quads have their own
// files.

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

