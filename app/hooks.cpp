/*
 * Connects parts of the engine to functions that live in other parts, by way of tables of function
 * pointers. Five constant tables are filled at compile time, and one function hands their
 * addresses to the matching installers and points the game state handlers at their table. Code on
 * the receiving side can then call through its table without naming the module that does the work.
 * The wiring has to be done before any engine code calls through a hook; the editor's bootstrap
 * does it before starting SDL video and before a render worker is accepted.
 */
#include "app/hooks.h"

#include "app/state_table.h"
#include "base/errors.h"
#include "base/game_state.h"
#include "base/run_modes.h"
#include "core/car_drawing.h"
#include "core/core_hooks.h"
#include "core/free_camera.h"
#include "core/replay_files.h"
#include "core/run_loop.h"
#include "core/track_consumers.h"
#include "editor/editor_overlay.h"
#include "editor/editor_view.h"
#include "editor/snapshot.h"
#include "editor/track_overlays.h"
#include "frontend/frontend_globals.h"
#include "frontend/hud.h"
#include "frontend/race_options.h"
#include "frontend/render_helpers.h"
#include "gpu/crt_filter.h"
#include "gpu/debug_overlay.h"
#include "gpu/gpu.h"
#include "gpu/scene_diagnostics.h"
#include "net/net.h"
#include "net/net_race.h"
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

// Here and in the tables below, each function goes to the member named before it. C++ requires
// these names in the order in which the struct declares them, so a new hook must be placed to
// match its declaration. A pointer member left out would compile and be null unless the struct
// gives it a default, so adding a member to a struct means adding its line here too.
static constexpr tErrorExitHooks game_error_exit_hooks = {
    .ZANTORGetWindow = ZANTORGetWindow,
    .shutdown_platform = shutdown_platform,
};

// Joins functions from several areas in one table: creating, drawing and destroying the render
// helpers, sound and music, headset support, network pumping and settings, replay menus and
// community tracks. The create and destroy entries come in pairs, and a replacement for one half
// has to suit the other.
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

// The steps of a snapshot run, from queued keys and the replay clock to written frames and the
// exit status. They work on one run together, so they should be replaced as a set and not singly.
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

// What the track code calls outside itself: car setup and drawing, camera, overlays, headset
// diagnostics, volume and quitting. Cars and turntable cars each have two drawing entries, and a
// change to how a car looks may have to be made in both.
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

// What the core calls outside itself. Most entries are network messages and race sessions; the
// rest draw the race display, run the race options menu, render for the headset and apply the
// editor camera.
static constexpr tCoreHooks game_core_hooks = {
    .send_mes = send_mes,
    .send_multiple = send_multiple,
    .send_single = send_single,
    .send_net_error = send_net_error,
    .send_pause = send_pause,
    .send_ready = send_ready,
    .transmitpausetoslaves = transmitpausetoslaves,
    .receive_multiple = receive_multiple,
    .receive_all_singles = receive_all_singles,
    .do_sync_stuff = do_sync_stuff,
    .CheckNewNodes = CheckNewNodes,
    .SendAMessage = SendAMessage,
    .BroadcastNews = BroadcastNews,
    .ZANTORCommsPumpSendQueue = ZANTORCommsPumpSendQueue,
    .net_legacy_tick_done = net_legacy_tick_done,
    .net_legacy_race_reset = net_legacy_race_reset,
    .reset_net_wait = reset_net_wait,
    .close_network = close_network,
    .network_broadcast_wait_start = network_broadcast_wait_start,
    .network_broadcast_wait_update = network_broadcast_wait_update,
    .NetRaceRunNextFrame = NetRaceRunNextFrame,
    .NetRaceRunOnGameFrame = NetRaceRunOnGameFrame,
    .NetRaceRunGetState = NetRaceRunGetState,
    .net_submit_local_input = net_submit_local_input,
    .net_local_player_count = net_local_player_count,
    .net_race_paused = net_race_paused,
    .net_race_phase = net_race_phase,
    .net_race_start = net_race_start,
    .net_race_ended = net_race_ended,
    .net_race_status_text = net_race_status_text,
    .net_ping_text = net_ping_text,
    .net_client_frames_due = net_client_frames_due,
    .net_host_pause = net_host_pause,
    .net_host_player_slot = net_host_player_slot,
    .net_send_strategy = net_send_strategy,
    .net_session_reset = net_session_reset,
    .NetSimLegacyToWorld = NetSimLegacyToWorld,
    .draw_hud = draw_hud,
    .draw_view_particles = draw_view_particles,
    .race_options_menu = race_options_menu,
    .hud_race_start = hud_race_start,
    .hud_race_end = hud_race_end,
    .race_options_back = race_options_back,
    .race_options_enter = race_options_enter,
    .race_options_move = race_options_move,
    .race_options_size_key = race_options_size_key,
    .race_options_step = race_options_step,
    .reset_frontend_selections = reset_frontend_selections,
    .vr_head_apply_to_camera = vr_head_apply_to_camera,
    .vr_render_eyes = vr_render_eyes,
    .vr_frame = vr_frame,
    .vr_shutdown = vr_shutdown,
    .vr_exit_status = vr_exit_status,
    .editor_camera_apply = editor_camera_apply,
};

// Installs the whole set in one go. The tables are static constants, so the addresses handed over
// stay valid for the rest of the run, and calling this again passes the same ones. Nothing here
// locks, so it belongs before the start of any thread that uses the hooks.
void install_engine_hooks() {
  // The state handlers are a plain global and are assigned directly; the other tables go through
  // an install function.
  game_state_handlers = game_state_table;
  error_exit_hooks_install(&game_error_exit_hooks);
  platform_hooks_install(&game_platform_hooks);
  snapshot_steps_install(&game_snapshot_steps);
  track_hooks_install(&game_track_hooks);
  core_hooks_install(&game_core_hooks);
}
