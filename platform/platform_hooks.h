// What the platform calls of the layers above it: the renderers, the GPU
// overlay and CRT filter, the music back ends and the VR runtime it starts
// and shuts down, the disc-image extractor of the data-folder check, the
// event pump's per-pass clients (network pumps, sound events, CD poll, free
// camera, debug overlay, the renderer keys) and the network settings that
// ZANTOR.INI keeps. Each entry is named like the
// function it reaches. start-up fills the table (install_engine_hooks);
// until then every entry is a placeholder that does nothing and answers
// none, 0 or false.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <cstdint>

struct tFrontendRenderer;
struct tDebugOverlay;
struct tCrtFilter;

struct tPlatformHooks {
  // Start-up and shut-down.
  tFrontendRenderer* (*frontend_render_create)(SDL_GPUDevice* device, SDL_Window* window);
  void (*frontend_render_destroy)(tFrontendRenderer* r);
  tDebugOverlay* (*debug_overlay_create)(SDL_GPUDevice* device, SDL_Window* window);
  void (*debug_overlay_destroy)(tDebugOverlay* overlay);
  tCrtFilter* (*crt_filter_create)(SDL_GPUDevice* device, SDL_Window* window);
  void (*crt_filter_destroy)(tCrtFilter* filter);
  void (*init_midi_backends)(const char* midi_root);
  void (*DIGIShutdown)();
  void (*MIDI_Shutdown)();
  void (*MIDI_OS_Shutdown)();
  void (*MIDI_OPL_Shutdown)();
  bool (*vr_log_open)();
  // Ends the program (the placeholder too, with the message as an error).
  void (*vr_abort)(const char* format, ...);
  bool (*vr_prepare_vulkan)(SDL_GPUVulkanOptions* out_options);
  bool (*vr_input_attach_pad)(bool windows_backend);
  void (*vr_input_detach_pad)();
  // The data-folder check.
  void (*ExtractDIDUDAR)(const char* image_path, const char* output_folder);
  void (*ExtractSaveSettings)(const char* output_folder);
  void (*ExtractRemoveStaleFolders)(const char* output_folder);
  void (*set_music_source_defaults)();
  void (*debug_overlay_set_visible)(tDebugOverlay* overlay, bool visible);
  // Frame presentation.
  void (*crt_filter_set_mode)(tCrtFilter* filter, int vga);
  void (*crt_filter_apply)(tCrtFilter* filter, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* source,
                           uint32_t source_width, uint32_t source_height, SDL_GPUTexture* target, uint32_t x,
                           uint32_t y, uint32_t width, uint32_t height);
  void (*debug_overlay_render)(tDebugOverlay* overlay, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* target,
                               uint32_t width, uint32_t height);
  // The event pump's clients of every pass.
  void (*NetEndpointPumpAll)();
  void (*net_session_update)();
  void (*DIGIHandleEvent)(SDL_Event event);
  void (*cdaudio_poll)();
  void (*noclip_update)();
  void (*replay_file_menu_close)();
  bool (*debug_overlay_handle_event)(tDebugOverlay* overlay, const SDL_Event* event);
  void (*debug_overlay_toggle)(tDebugOverlay* overlay);
  bool (*debug_overlay_is_visible)(const tDebugOverlay* overlay);
  void (*hand_over_to_renderer)();
  void (*toggle_split_view)();
  void (*toggle_rendering_mode)();
  int (*game_render_pace_mode)();
  bool (*typing_text)();
  // What ZANTOR.INI keeps of the renderers and the community track.
  void (*frontend_render_set_software)(tFrontendRenderer* r, int software);
  int (*frontend_render_wants_software)(const tFrontendRenderer* r);
  int (*frontend_render_gpu_available)(const tFrontendRenderer* r);
  bool (*select_community_track)(const char* name, uint32_t crc, int check_crc);
  void (*load_crc_record)();
  bool (*community_track_for_settings)(const char** name, uint32_t* crc);
  // The network settings kept in ZANTOR.INI.
  bool (*net_set_server_type)(int type);
  int (*net_get_server_type)();
  void (*net_set_rendezvous_config)(const char* text);
  const char* (*net_get_rendezvous)();
  void (*net_settings_reset)();
};

// The installed table; never null.
extern const tPlatformHooks* platform_hooks;
// Installs a copy of `hooks` (an empty entry keeps its placeholder); null
// brings the placeholders back.
void platform_hooks_install(const tPlatformHooks* hooks);
