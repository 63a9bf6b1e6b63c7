// VR mode as the game core sees it: the command-line settings and the frame
// loop entry points.
#pragma once
#include <cstdint>

extern int32_t g_vr_mode, g_vr_demo, g_vr_menu_mode;
extern int32_t g_vr_scripted_head, g_vr_scripted_input;
extern int32_t g_vr_frames;          // quit after N stereo frames; 0 = run until closed
extern float g_vr_meters_to_world;   // -1 = derived from the car model
extern char g_vr_eye_dump_dir[260];  // empty = off
extern int32_t g_vr_eye_dump_every;  // 90
extern int32_t g_vr_eye_dump_from;   // 0
extern int32_t g_vr_freeze_from;     // -1 = never

bool vr_init();
bool vr_frame();
void vr_shutdown();
int vr_exit_status();
[[noreturn]] void vr_abort(const char* message);
int vr_input_pad_id();

// What the platform start-up uses of the VR layer.
// Vulkan options for the GPU device, filled by vr_prepare_vulkan from the
// OpenXR runtime (the fields come with the VR runtime).
struct tVrVulkanOptions {
  uint32_t vulkan_api_version;
};
void vr_log_open();
bool vr_prepare_vulkan(tVrVulkanOptions* options);
// Attaches and opens the VR virtual game pad; true on success.
bool vr_input_attach_pad(bool windows_backend);
void vr_input_detach_pad();
// Asks for a screenshot of the next frame's eyes and HUD.
void vr_screenshot_request();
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
