/*
 * Lets the platform layer call into the layers above without linking to them. Callers go through
 * the platform_hooks pointer, which starts at a constant table of placeholders and moves to a
 * private, filled-up copy once platform_hooks_install gets a table. Both tables have a function in
 * every entry, so callers need no null test; they only have to cope with the neutral results the
 * placeholders give. A new hook therefore needs a placeholder entry and a KEEP_PLACEHOLDER line as
 * well as its member.
 */
#include "platform/platform_hooks.h"

#include <cstdarg>
#include <cstdio>

#include "base/errors.h"

// The placeholders: nothing above the platform is there, so nothing is made,
// shown, played or kept.
static tFrontendRenderer* no_frontend_renderer(SDL_GPUDevice*, SDL_Window*) { return nullptr; }
static void no_frontend_renderer_to_destroy(tFrontendRenderer*) {}
static tDebugOverlay* no_debug_overlay(SDL_GPUDevice*, SDL_Window*) { return nullptr; }
static void no_debug_overlay_to_destroy(tDebugOverlay*) {}
// InitSDL's desktop path accepts this null: it logs that the filter is unavailable and carries on.
static tCrtFilter* no_crt_filter(SDL_GPUDevice*, SDL_Window*) { return nullptr; }
static void no_crt_filter_to_destroy(tCrtFilter*) {}
static void no_midi_backends(const char*) {}
// Shared by the entries that take no arguments and return nothing.
static void nothing() {}
static bool no_vr_log() { return false; }
// A VR start-up that fails ends the program even without the VR layer.
static void vr_abort_without_vr(const char* format, ...) {
  // A longer message is cut to 1023 characters, since vsnprintf always ends the text within the
  // buffer.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The finished text is passed as an argument, so percent signs in it aren't read as a format a
  // second time.
  show_error_and_exit("%s", message);
}
// False makes init_vr_path call vr_abort, so VR mode without a VR layer ends there instead of
// going on with empty options.
static bool no_vulkan_options(SDL_GPUVulkanOptions*) { return false; }
// Unlike the Vulkan hook, false here is harmless: init_vr_path logs that there is no pad and
// continues.
static bool no_vr_pad(bool) { return false; }
static void no_extraction(const char*, const char*) {}
static void no_folder_step(const char*) {}
static void no_overlay_visibility(tDebugOverlay*, bool) {}
static void no_crt_mode(tCrtFilter*, int) {}
static void no_crt_pass(tCrtFilter*, SDL_GPUCommandBuffer*, SDL_GPUTexture*, uint32_t, uint32_t, SDL_GPUTexture*,
                        uint32_t, uint32_t, uint32_t, uint32_t) {}
static void no_overlay_pass(tDebugOverlay*, SDL_GPUCommandBuffer*, SDL_GPUTexture*, uint32_t, uint32_t) {}
static void no_sound_event(SDL_Event) {}
static bool event_not_taken(tDebugOverlay*, const SDL_Event*) { return false; }
static void no_overlay(tDebugOverlay*) {}
static bool overlay_not_shown(const tDebugOverlay*) { return false; }
static int no_game_renderer() { return -1; }
static bool not_typing() { return false; }
static void no_renderer_choice(tFrontendRenderer*, int) {}
// Stands in for two entries, the software wish and the GPU availability, and so answers 0 to both.
static int no_renderer_wish(const tFrontendRenderer*) { return 0; }
static bool no_community_track(const char*, uint32_t, int) { return false; }
// Returns false without writing through either pointer, so a caller may use the two values only
// after true.
static bool no_community_track_kept(const char**, uint32_t*) { return false; }
static bool no_server_type_kept(int) { return false; }
static int no_server_type() { return 0; }
static void no_rendezvous_kept(const char*) {}
// An empty string rather than null, so the result can be used as text straight away.
static const char* no_rendezvous() { return ""; }

// constinit has the compiler fill the table, so hooks can be called even from constructors of
// globals that run before main. The initialisers must follow the member order of tPlatformHooks.
// An entry left out would be null, and the install step would then have nothing to fall back on.
static constinit const tPlatformHooks placeholders = {
    .frontend_render_create = no_frontend_renderer,
    .frontend_render_destroy = no_frontend_renderer_to_destroy,
    .debug_overlay_create = no_debug_overlay,
    .debug_overlay_destroy = no_debug_overlay_to_destroy,
    .crt_filter_create = no_crt_filter,
    .crt_filter_destroy = no_crt_filter_to_destroy,
    .init_midi_backends = no_midi_backends,
    .DIGIShutdown = nothing,
    .MIDI_Shutdown = nothing,
    .MIDI_OS_Shutdown = nothing,
    .MIDI_OPL_Shutdown = nothing,
    .vr_log_open = no_vr_log,
    .vr_abort = vr_abort_without_vr,
    .vr_prepare_vulkan = no_vulkan_options,
    .vr_input_attach_pad = no_vr_pad,
    .vr_input_detach_pad = nothing,
    .ExtractDIDUDAR = no_extraction,
    .ExtractSaveSettings = no_folder_step,
    .ExtractRemoveStaleFolders = no_folder_step,
    .set_music_source_defaults = nothing,
    .debug_overlay_set_visible = no_overlay_visibility,
    .crt_filter_set_mode = no_crt_mode,
    .crt_filter_apply = no_crt_pass,
    .debug_overlay_render = no_overlay_pass,
    .NetEndpointPumpAll = nothing,
    .net_session_update = nothing,
    .DIGIHandleEvent = no_sound_event,
    .cdaudio_poll = nothing,
    .noclip_update = nothing,
    .replay_file_menu_close = nothing,
    .debug_overlay_handle_event = event_not_taken,
    .debug_overlay_toggle = no_overlay,
    .debug_overlay_is_visible = overlay_not_shown,
    .hand_over_to_renderer = nothing,
    .toggle_split_view = nothing,
    .toggle_rendering_mode = nothing,
    .game_render_pace_mode = no_game_renderer,
    .typing_text = not_typing,
    .frontend_render_set_software = no_renderer_choice,
    .frontend_render_wants_software = no_renderer_wish,
    .frontend_render_gpu_available = no_renderer_wish,
    .select_community_track = no_community_track,
    .load_crc_record = nothing,
    .community_track_for_settings = no_community_track_kept,
    .net_set_server_type = no_server_type_kept,
    .net_get_server_type = no_server_type,
    .net_set_rendezvous_config = no_rendezvous_kept,
    .net_get_rendezvous = no_rendezvous,
    .net_settings_reset = nothing,
};
// Holds a copy, so the table given to platform_hooks_install may be a temporary one.
static tPlatformHooks installed;

const tPlatformHooks* platform_hooks = &placeholders;

// Null goes back to the placeholders. Otherwise the new table replaces the earlier one completely;
// the two are not merged.
void platform_hooks_install(const tPlatformHooks* hooks) {
  if (!hooks) {
    platform_hooks = &placeholders;
    return;
  }
  // Entries from a previous install are lost here. If the first table set typing_text and the
  // second leaves it null, the loop-free checks below give it not_typing, not the earlier
  // function.
  installed = *hooks;
  // An empty entry keeps its placeholder: every entry stays callable.
#define KEEP_PLACEHOLDER(entry) \
  if (!installed.entry) installed.entry = placeholders.entry;
  // Each entry is checked by name. A hook missing from this list would stay null whenever the
  // installer leaves it empty, and calling it would crash.
  KEEP_PLACEHOLDER(frontend_render_create)
  KEEP_PLACEHOLDER(frontend_render_destroy)
  KEEP_PLACEHOLDER(debug_overlay_create)
  KEEP_PLACEHOLDER(debug_overlay_destroy)
  KEEP_PLACEHOLDER(crt_filter_create)
  KEEP_PLACEHOLDER(crt_filter_destroy)
  KEEP_PLACEHOLDER(init_midi_backends)
  KEEP_PLACEHOLDER(DIGIShutdown)
  KEEP_PLACEHOLDER(MIDI_Shutdown)
  KEEP_PLACEHOLDER(MIDI_OS_Shutdown)
  KEEP_PLACEHOLDER(MIDI_OPL_Shutdown)
  KEEP_PLACEHOLDER(vr_log_open)
  KEEP_PLACEHOLDER(vr_abort)
  KEEP_PLACEHOLDER(vr_prepare_vulkan)
  KEEP_PLACEHOLDER(vr_input_attach_pad)
  KEEP_PLACEHOLDER(vr_input_detach_pad)
  KEEP_PLACEHOLDER(ExtractDIDUDAR)
  KEEP_PLACEHOLDER(ExtractSaveSettings)
  KEEP_PLACEHOLDER(ExtractRemoveStaleFolders)
  KEEP_PLACEHOLDER(set_music_source_defaults)
  KEEP_PLACEHOLDER(debug_overlay_set_visible)
  KEEP_PLACEHOLDER(crt_filter_set_mode)
  KEEP_PLACEHOLDER(crt_filter_apply)
  KEEP_PLACEHOLDER(debug_overlay_render)
  KEEP_PLACEHOLDER(NetEndpointPumpAll)
  KEEP_PLACEHOLDER(net_session_update)
  KEEP_PLACEHOLDER(DIGIHandleEvent)
  KEEP_PLACEHOLDER(cdaudio_poll)
  KEEP_PLACEHOLDER(noclip_update)
  KEEP_PLACEHOLDER(replay_file_menu_close)
  KEEP_PLACEHOLDER(debug_overlay_handle_event)
  KEEP_PLACEHOLDER(debug_overlay_toggle)
  KEEP_PLACEHOLDER(debug_overlay_is_visible)
  KEEP_PLACEHOLDER(hand_over_to_renderer)
  KEEP_PLACEHOLDER(toggle_split_view)
  KEEP_PLACEHOLDER(toggle_rendering_mode)
  KEEP_PLACEHOLDER(game_render_pace_mode)
  KEEP_PLACEHOLDER(typing_text)
  KEEP_PLACEHOLDER(frontend_render_set_software)
  KEEP_PLACEHOLDER(frontend_render_wants_software)
  KEEP_PLACEHOLDER(frontend_render_gpu_available)
  KEEP_PLACEHOLDER(select_community_track)
  KEEP_PLACEHOLDER(load_crc_record)
  KEEP_PLACEHOLDER(community_track_for_settings)
  KEEP_PLACEHOLDER(net_set_server_type)
  KEEP_PLACEHOLDER(net_get_server_type)
  KEEP_PLACEHOLDER(net_set_rendezvous_config)
  KEEP_PLACEHOLDER(net_get_rendezvous)
  KEEP_PLACEHOLDER(net_settings_reset)
#undef KEEP_PLACEHOLDER
  platform_hooks = &installed;
}
