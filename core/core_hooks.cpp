/*
 * Gives the race one table of function pointers through which it calls the layers above it,
 * without linking to them. core_hooks starts at a constant table of do-nothing functions, so calls
 * work before anything is installed. core_hooks_install copies the caller's table into static
 * storage, fills its empty entries from the placeholders and only then points core_hooks at the
 * copy. A new member of tCoreHooks therefore needs a line both in the placeholder table and in the
 * list inside core_hooks_install.
 */
#include "core/core_hooks.h"

// The placeholders: nothing above the race is there, so no network game is
// played, no dashboard or options page drawn, no headset or editor moves the
// camera.
static void nothing() {}
static void no_message(int, int) {}
static void no_word(uint32_t) {}
// As receive_multiple this means no frames arrived. As net_local_player_count it makes
// sample_controls stop the race, since only 1 or 2 players are accepted there.
static int none() { return 0; }
// Nothing is being waited for, nobody is the host: -1 as the callees answer.
static int no_wait() { return -1; }
static int no_player() { return -1; }
static int no_broadcast(int, int) { return 0; }
// Leaves *frame unwritten; the 0 tells the caller that no frame is due, and sample_controls
// returns before using the number.
static int no_frame(int*) { return 0; }
static void no_game_frame(int) {}
// The 0 means the input was refused, which sample_controls answers by clearing racing.
static int no_input(int, const uint32_t*, int) { return 0; }
static bool no() { return false; }
// An empty string rather than null, so the result can be used as text without a check.
static const char* no_text() { return ""; }
// The buffer is left untouched, so a caller must go by the returned 0 and not read the text.
static int no_ping_text(int, char*, int) { return 0; }
static bool no_pause(bool) { return false; }
static void no_order(int) {}
static int no_pose(const tCar*, tNetSimPose*) { return 0; }
static void no_view_drawing(uint8_t*, int) {}
static void no_move(bool) {}
static bool no_key(int) { return false; }
static void no_step(int) {}
// None of the outputs is written; false tells the caller to keep its own camera values.
static bool no_head(float*, float*, int32_t*, int32_t*, int32_t*) { return false; }
static void no_eyes(uint8_t*, int32_t, int32_t) {}

// constinit has the table built at compile time, so it is ready even for code that runs during
// static initialisation. The designated entries must follow the member order of tCoreHooks, and
// one left out would be null.
static constinit const tCoreHooks placeholders = {
    .send_mes = no_message,
    .send_multiple = nothing,
    .send_single = no_word,
    .send_net_error = nothing,
    .send_pause = nothing,
    .send_ready = nothing,
    .transmitpausetoslaves = nothing,
    .receive_multiple = none,
    .receive_all_singles = nothing,
    .do_sync_stuff = nothing,
    .CheckNewNodes = nothing,
    .SendAMessage = nothing,
    .BroadcastNews = nothing,
    .ZANTORCommsPumpSendQueue = nothing,
    .net_legacy_tick_done = nothing,
    .net_legacy_race_reset = nothing,
    .reset_net_wait = nothing,
    .close_network = nothing,
    .network_broadcast_wait_start = no_broadcast,
    .network_broadcast_wait_update = no_wait,
    .NetRaceRunNextFrame = no_frame,
    .NetRaceRunOnGameFrame = no_game_frame,
    .NetRaceRunGetState = none,
    .net_submit_local_input = no_input,
    .net_local_player_count = none,
    .net_race_paused = no,
    .net_race_phase = none,
    .net_race_start = no,
    .net_race_ended = no,
    .net_race_status_text = no_text,
    .net_ping_text = no_ping_text,
    .net_client_frames_due = none,
    .net_host_pause = no_pause,
    .net_host_player_slot = no_player,
    .net_send_strategy = no_order,
    .net_session_reset = nothing,
    .NetSimLegacyToWorld = no_pose,
    .draw_hud = no_view_drawing,
    .draw_view_particles = no_view_drawing,
    .race_options_menu = nothing,
    .hud_race_start = nothing,
    .hud_race_end = nothing,
    .race_options_back = no,
    .race_options_enter = nothing,
    .race_options_move = no_move,
    .race_options_size_key = no_key,
    .race_options_step = no_step,
    .reset_frontend_selections = nothing,
    .vr_head_apply_to_camera = no_head,
    .vr_render_eyes = no_eyes,
    .vr_frame = no,
    .vr_shutdown = nothing,
    .vr_exit_status = none,
    .editor_camera_apply = none,
};
// Owned here, so the caller's table may be a temporary that goes away after the install.
static tCoreHooks installed;

const tCoreHooks* core_hooks = &placeholders;

// Call it while nothing else is using the hooks: a repeated install overwrites the live table in
// place, and empty entries are null until the lines below have filled them.
void core_hooks_install(const tCoreHooks* hooks) {
  if (!hooks) {
    // Only the pointer goes back; the old copy stays in installed but is no longer reached.
    core_hooks = &placeholders;
    return;
  }
  installed = *hooks;
  // An empty entry keeps its placeholder: every entry stays callable.
#define KEEP_PLACEHOLDER(entry) \
  if (!installed.entry) installed.entry = placeholders.entry;
  // Each line covers one member. An entry missing from this list would stay null when the caller
  // leaves it empty, and the first call through it would crash.
  KEEP_PLACEHOLDER(send_mes)
  KEEP_PLACEHOLDER(send_multiple)
  KEEP_PLACEHOLDER(send_single)
  KEEP_PLACEHOLDER(send_net_error)
  KEEP_PLACEHOLDER(send_pause)
  KEEP_PLACEHOLDER(send_ready)
  KEEP_PLACEHOLDER(transmitpausetoslaves)
  KEEP_PLACEHOLDER(receive_multiple)
  KEEP_PLACEHOLDER(receive_all_singles)
  KEEP_PLACEHOLDER(do_sync_stuff)
  KEEP_PLACEHOLDER(CheckNewNodes)
  KEEP_PLACEHOLDER(SendAMessage)
  KEEP_PLACEHOLDER(BroadcastNews)
  KEEP_PLACEHOLDER(ZANTORCommsPumpSendQueue)
  KEEP_PLACEHOLDER(net_legacy_tick_done)
  KEEP_PLACEHOLDER(net_legacy_race_reset)
  KEEP_PLACEHOLDER(reset_net_wait)
  KEEP_PLACEHOLDER(close_network)
  KEEP_PLACEHOLDER(network_broadcast_wait_start)
  KEEP_PLACEHOLDER(network_broadcast_wait_update)
  KEEP_PLACEHOLDER(NetRaceRunNextFrame)
  KEEP_PLACEHOLDER(NetRaceRunOnGameFrame)
  KEEP_PLACEHOLDER(NetRaceRunGetState)
  KEEP_PLACEHOLDER(net_submit_local_input)
  KEEP_PLACEHOLDER(net_local_player_count)
  KEEP_PLACEHOLDER(net_race_paused)
  KEEP_PLACEHOLDER(net_race_phase)
  KEEP_PLACEHOLDER(net_race_start)
  KEEP_PLACEHOLDER(net_race_ended)
  KEEP_PLACEHOLDER(net_race_status_text)
  KEEP_PLACEHOLDER(net_ping_text)
  KEEP_PLACEHOLDER(net_client_frames_due)
  KEEP_PLACEHOLDER(net_host_pause)
  KEEP_PLACEHOLDER(net_host_player_slot)
  KEEP_PLACEHOLDER(net_send_strategy)
  KEEP_PLACEHOLDER(net_session_reset)
  KEEP_PLACEHOLDER(NetSimLegacyToWorld)
  KEEP_PLACEHOLDER(draw_hud)
  KEEP_PLACEHOLDER(draw_view_particles)
  KEEP_PLACEHOLDER(race_options_menu)
  KEEP_PLACEHOLDER(hud_race_start)
  KEEP_PLACEHOLDER(hud_race_end)
  KEEP_PLACEHOLDER(race_options_back)
  KEEP_PLACEHOLDER(race_options_enter)
  KEEP_PLACEHOLDER(race_options_move)
  KEEP_PLACEHOLDER(race_options_size_key)
  KEEP_PLACEHOLDER(race_options_step)
  KEEP_PLACEHOLDER(reset_frontend_selections)
  KEEP_PLACEHOLDER(vr_head_apply_to_camera)
  KEEP_PLACEHOLDER(vr_render_eyes)
  KEEP_PLACEHOLDER(vr_frame)
  KEEP_PLACEHOLDER(vr_shutdown)
  KEEP_PLACEHOLDER(vr_exit_status)
  KEEP_PLACEHOLDER(editor_camera_apply)
#undef KEEP_PLACEHOLDER
  core_hooks = &installed;
}
