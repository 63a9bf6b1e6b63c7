// The VR runtime: the OpenXR instance, session, eye swapchains and spaces,
// on the very Vulkan device that SDL's GPU layer creates for the game.
// Start-up is split around the creation of that device: vr_prepare_vulkan
// runs inside the platform start-up before the device exists and fills the
// Vulkan options SDL creates it with; vr_init runs after it and takes the
// device's handles to create the session. Main thread only.
#pragma once
#define XR_USE_GRAPHICS_API_VULKAN
#include <vulkan/vulkan.h>
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <SDL3/SDL_gpu.h>

#include <cstdint>

// Names of Vulkan extensions: at most 64, each at most 127 characters, in
// the order added, none twice.
struct tVrNameList {
  char names[64][128];
  uint32_t count;
};

void vr_name_list_clear(tVrNameList* list);
bool vr_name_list_contains(const tVrNameList* list, const char* name);
// False for no name, an empty one, one of 128 characters or more, or a 65th;
// a name already present is success without a second copy.
bool vr_name_list_add(tVrNameList* list, const char* name);
// Every space-separated word of `text`; false when a word was too long or
// did not fit (the others are still added). No text adds nothing.
bool vr_name_list_add_spaced(tVrNameList* list, const char* text);
// Up to `capacity` pointers to the stored names, in order; the count.
uint32_t vr_name_list_pointers(const tVrNameList* list, const char** pointers, uint32_t capacity);

// The session tracker: the last state the runtime reported and whether the
// session runs. vr_session_on_state returns these action bits.
constexpr uint32_t VR_SESSION_BEGIN = 1, VR_SESSION_END = 2, VR_SESSION_QUIT = 4;
struct tVrSessionTracker {
  uint32_t state;  // XrSessionState value, 0 before any
  bool running;
  bool ending_claimed;  // the end was signalled to the game or requested by us
};

constexpr uint32_t VR_MAX_VIEWS = 8;

struct tVrView {
  XrQuaternionf orientation;
  XrVector3f position;  // metres, LOCAL space
  XrFovf fov;           // radians; left and down negative
};

struct tVrRuntime {
  XrInstance instance;
  XrSystemId system_id;
  int vulkan_enable_mode;  // 0 none, 1 XR_KHR_vulkan_enable, 2 only XR_KHR_vulkan_enable2
  bool frame_controller_enabled;
  tVrNameList instance_extensions, device_extensions;
  const char* instance_extension_names[64];
  const char* device_extension_names[64];
  uint8_t exit_status;
  int test_exit_after;

  SDL_GPUDevice* gpu_device;
  VkInstance vk_instance;
  VkPhysicalDevice vk_physical_device;
  VkDevice vk_device;
  VkQueue vk_queue;
  uint32_t queue_family_index;

  XrSession session;
  uint32_t view_count;
  XrViewConfigurationView* view_configs;
  XrSwapchain* eye_swapchains;
  int64_t swapchain_format;
  XrSpace local_space, view_space;
  VkCommandPool command_pool;
  VkCommandBuffer command_buffer;

  // The frame loop's.
  tVrSessionTracker tracker;
  bool quitting;
  XrFrameState frame_state;
  bool frame_open;
  tVrView views[2];
  tVrView last_views[2];
  bool has_last_views;
  bool views_valid;
  uint32_t eyes_rendered;
  bool eyes_on_gpu;      // the GPU scene drew this frame's eyes: the 8-bit frame holds only the HUD
  uint32_t eyes_held;    // the eyes of the last picture, which the demo mode shows again between races
  XrCompositionLayerProjectionView projection_views[2];
  int presented_frames;
  int empty_frames;
  int empty_run_ticks;
  uint64_t empty_run_start_ms, empty_run_last_log_ms;
  uint64_t frame_begin_counter;
  uint32_t last_logged_state;
  int32_t last_gear;
  int freeze_min_effects;
};

extern tVrRuntime g_vr;

bool vr_prepare_vulkan(SDL_GPUVulkanOptions* out_options);
bool vr_init();
VkQueue vr_vulkan_queue();
VkCommandBuffer vr_command_buffer();
int vr_exit_status();

// The Vulkan version to ask for within the runtime's range (OpenXR-style
// versions): at least 1.1.0, never above the maximum.
uint32_t vr_vulkan_api_version(XrVersion minimum, XrVersion maximum);
// 1 with XR_KHR_vulkan_enable, else 2 with XR_KHR_vulkan_enable2, else 0.
int vr_vulkan_enable_mode(bool offers_enable, bool offers_enable2);
// The runtime's Vulkan extension list of `query` into `list`, logged with
// `label`.
using tVrExtensionQuery = XrResult(XRAPI_PTR*)(XrInstance, XrSystemId, uint32_t, uint32_t*, char*);
bool vr_store_runtime_extensions(tVrExtensionQuery query, const char* label, tVrNameList* list);
// The swapchain format chosen from the runtime's list: 43, 37, 50 or 44 in
// that order of preference (sRGB first within each channel order); 0 when
// none of them is listed.
int64_t vr_choose_swapchain_format(const int64_t* formats, uint32_t count);
// "37 43 ..." of the runtime's formats into `out` (at most 511 characters).
void vr_format_list_text(const int64_t* formats, uint32_t count, char* out, size_t size);
// The view count check of vr_init: 1..8 is fine; else the message.
bool vr_view_count_ok(uint32_t count);

// Session tracker.
void vr_session_reset();
uint32_t vr_session_on_state(tVrSessionTracker* tracker, uint32_t state);
void vr_session_mark_running(tVrSessionTracker* tracker);
void vr_session_mark_stopped(tVrSessionTracker* tracker);
bool vr_session_claim_exit_request(tVrSessionTracker* tracker);
bool vr_session_is_ending(const tVrSessionTracker* tracker);
bool vr_session_running(const tVrSessionTracker* tracker);
bool vr_session_visible(const tVrSessionTracker* tracker);
bool vr_session_focused(const tVrSessionTracker* tracker);

// The Vulkan handle property getters of our patched SDL, looked up when
// first used so that the program still starts (without VR) on an SDL that
// lacks them.
SDL_PropertiesID vr_gpu_device_properties(SDL_GPUDevice* device);
SDL_PropertiesID vr_gpu_texture_properties(SDL_GPUDevice* device, SDL_GPUTexture* texture);
// The VkImage behind a GPU texture, or none.
VkImage vr_texture_vk_image(SDL_GPUTexture* texture);
