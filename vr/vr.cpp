#include "vr/vr.h"

#include "platform/platform.h"

// No VR runtime is built in yet: vr_init reports failure, so --vr ends with
// the runtime message.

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

bool vr_init() { return false; }
bool vr_frame() { return false; }
void vr_shutdown() {}
int vr_exit_status() { return 0; }
void vr_abort(const char* message) { show_error_and_exit("%s", message); }

void vr_log_open() {}
// No OpenXR instance yet: the device is made without runtime options.
bool vr_prepare_vulkan(tVrVulkanOptions* options) {
  if (options) *options = tVrVulkanOptions{};
  return true;
}
// The eyes are not drawn yet: a screenshot has nothing to capture.
void vr_screenshot_request() {}
