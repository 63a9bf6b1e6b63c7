#include "app/hooks.h"

#include "app/state_table.h"
#include "base/errors.h"
#include "base/game_state.h"
#include "base/run_modes.h"
#include "core/car_drawing.h"
#include "core/free_camera.h"
#include "core/replay_files.h"
#include "core/run_loop.h"
#include "core/track_consumers.h"
#include "editor/editor_overlay.h"
#include "editor/snapshot.h"
#include "editor/track_overlays.h"
#include "frontend/frontend_globals.h"
#include "frontend/render_helpers.h"
#include "gpu/crt_filter.h"
#include "gpu/debug_overlay.h"
#include "gpu/gpu.h"
#include "gpu/scene_diagnostics.h"
#include "net/net.h"
#include "net/net_session.h"
#include "net/net_sim.h"
#include "platform/platform.h"
#include "platform/platform_hooks.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"
#include "track/lap_records.h"
#include "track/track_catalogue.h"
#include "track/track_hooks.h"
#include "vr/vr.h"
#include "vr/vr_log.h"
#include "vr/vr_runtime.h"
#include "vr/vr_view.h"

static constexpr tErrorExitHooks game_error_exit_hooks = {
    .ZANTORGetWindow = ZANTORGetWindow,
    .shutdown_platform = shutdown_platform,
};

static constexpr tPlatformHooks game_platform_hooks = {
    .frontend_render_create = frontend_render_create,
    .frontend_render_destroy = frontend_render_destroy,
    .debug_overlay_create = debug_overlay_create,
    .debug_overlay_destroy = debug_overlay_destroy,
    .crt_filter_create = crt_filter_create,
    .crt_filter_destroy = crt_filter_destroy,
    .init_midi_backends = init_midi_backends,
    .DIGIShutdown = DIGIShutdown,
    .MIDI_Shutdown = MIDI_Shutdown,
    .MIDI_OS_Shutdown = MIDI_OS_Shutdown,
    .MIDI_OPL_Shutdown = MIDI_OPL_Shutdown,
    .vr_log_open = vr_log_open,
    .vr_abort = vr_abort,
    .vr_prepare_vulkan = vr_prepare_vulkan,
    .vr_input_attach_pad = vr_input_attach_pad,
    .vr_input_detach_pad = vr_input_detach_pad,
    .ExtractDIDUDAR = ExtractDIDUDAR,
    .ExtractSaveSettings = ExtractSaveSettings,
    .ExtractRemoveStaleFolders = ExtractRemoveStaleFolders,
    .set_music_source_defaults = set_music_source_defaults,
    .debug_overlay_set_visible = debug_overlay_set_visible,
    .crt_filter_set_mode = crt_filter_set_mode,
    .crt_filter_apply = crt_filter_apply,
    .debug_overlay_render = debug_overlay_render,
    .NetEndpointPumpAll = NetEndpointPumpAll,
    .net_session_update = net_session_update,
    .DIGIHandleEvent = DIGIHandleEvent,
    .cdaudio_poll = cdaudio_poll,
    .noclip_update = noclip_update,
    .replay_file_menu_close = replay_file_menu_close,
    .debug_overlay_handle_event = debug_overlay_handle_event,
    .debug_overlay_toggle = debug_overlay_toggle,
    .debug_overlay_is_visible = debug_overlay_is_visible,
    .hand_over_to_renderer = hand_over_to_renderer,
    .toggle_split_view = toggle_split_view,
    .toggle_rendering_mode = toggle_rendering_mode,
    .game_render_pace_mode = game_render_pace_mode,
    .typing_text = typing_text,
    .frontend_render_set_software = frontend_render_set_software,
    .frontend_render_wants_software = frontend_render_wants_software,
    .frontend_render_gpu_available = frontend_render_gpu_available,
    .select_community_track = select_community_track,
    .load_crc_record = load_crc_record,
    .community_track_for_settings = community_track_for_settings,
    .net_set_server_type = net_set_server_type,
    .net_get_server_type = net_get_server_type,
    .net_set_rendezvous_config = net_set_rendezvous_config,
    .net_get_rendezvous = net_get_rendezvous,
    .net_settings_reset = net_settings_reset,
};

static constexpr tSnapshotSteps game_snapshot_steps = {
    .snapshot_done = snapshot_done,
    .snapshot_frame_step = snapshot_frame_step,
    .snapshot_write_frame = snapshot_write_frame,
    .snapshot_queue_key = snapshot_queue_key,
    .snapshot_clear_frame = snapshot_clear_frame,
    .snapshot_replay_clock_reset = snapshot_replay_clock_reset,
    .snapshot_replay_missing = snapshot_replay_missing,
    .snapshot_scene_frame = snapshot_scene_frame,
    .snapshot_exit_status = snapshot_exit_status,
    .snapshot_scene_goes_on = snapshot_scene_goes_on,
    .snapshot_finish_writes = snapshot_finish_writes,
};

static constexpr tTrackHooks game_track_hooks = {
    .clear_car_records = clear_car_records,
    .init_cars = init_cars,
    .refresh_team_view = refresh_team_view,
    .camera_init_view = camera_init_view,
    .collect_flagged_chunks = collect_flagged_chunks,
    .create_track_moving_sections = create_track_moving_sections,
    .draw_car = draw_car,
    .draw_car_gpu = draw_car_gpu,
    .NetSimGetDrawPose = NetSimGetDrawPose,
    .draw_track_overlays = draw_track_overlays,
    .editor_surface_word = editor_surface_word,
    .vr_head_base_camera = vr_head_base_camera,
    .vr_bld_diag_active = vr_bld_diag_active,
    .vr_bld_diag_log = vr_bld_diag_log,
    .vr_bld_diag_track_vertices = vr_bld_diag_track_vertices,
    .vr_sprite_diag_sample = vr_sprite_diag_sample,
    .draw_turntable_car = draw_turntable_car,
    .draw_turntable_car_sw = draw_turntable_car_sw,
    .DIGISetMasterVolume = DIGISetMasterVolume,
    .setmusicvolume = setmusicvolume,
    .stop_playing_music = stop_playing_music,
    .quit_game = quit_game,
};

void install_engine_hooks() {
  game_state_handlers = game_state_table;
  error_exit_hooks_install(&game_error_exit_hooks);
  platform_hooks_install(&game_platform_hooks);
  snapshot_steps_install(&game_snapshot_steps);
  track_hooks_install(&game_track_hooks);
}
