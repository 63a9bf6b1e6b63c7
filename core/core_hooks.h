// What the race calls of the layers above it: the legacy LAN game's race
// exchange and the modern network race (from the race tick, the control
// tick, the tick timer and the race's start and end), the front end's
// dashboard and in-race options menu, the VR frame loop and head pose, and
// an embedding editor's camera. Each entry is named like the function it
// reaches. start-up fills the table (install_engine_hooks); until then every
// entry is a placeholder that does nothing and answers 0, false or "", or
// -1 where the callee means none or done by it (no host player, no
// broadcast left to wait for).
#pragma once
#include <cstdint>

struct tCar;
struct tNetSimPose;

struct tCoreHooks {
  // The legacy LAN game: the race exchange, start-up and shut-down.
  void (*send_mes)(int message, int target);
  void (*send_multiple)();
  void (*send_single)(uint32_t word);
  void (*send_net_error)();
  void (*send_pause)();
  void (*send_ready)();
  void (*transmitpausetoslaves)();
  int (*receive_multiple)();
  void (*receive_all_singles)();
  void (*do_sync_stuff)();
  void (*CheckNewNodes)();
  void (*SendAMessage)();
  void (*BroadcastNews)();
  void (*ZANTORCommsPumpSendQueue)();
  void (*net_legacy_tick_done)();
  void (*net_legacy_race_reset)();
  void (*reset_net_wait)();
  void (*close_network)();
  int (*network_broadcast_wait_start)(int code, int repeats);
  int (*network_broadcast_wait_update)();
  // The modern network race.
  int (*NetRaceRunNextFrame)(int* frame);
  void (*NetRaceRunOnGameFrame)(int frame);
  int (*NetRaceRunGetState)();
  int (*net_submit_local_input)(int frame, const uint32_t* words, int count);
  int (*net_local_player_count)();
  bool (*net_race_paused)();
  int (*net_race_phase)();
  bool (*net_race_start)();
  bool (*net_race_ended)();
  const char* (*net_race_status_text)();
  int (*net_ping_text)(int player, char* buffer, int size);
  int (*net_client_frames_due)();
  bool (*net_host_pause)(bool paused);
  int (*net_host_player_slot)();
  void (*net_send_strategy)(int order);
  void (*net_session_reset)();
  // A network pose of a car.
  int (*NetSimLegacyToWorld)(const tCar* car, tNetSimPose* pose);
  // The front end: the dashboard, the in-race options menu and its keys,
  // and the menus' selections a new game starts from.
  void (*draw_hud)(uint8_t* frame, int car);
  void (*draw_view_particles)(uint8_t* frame, int car);
  void (*race_options_menu)();
  void (*hud_race_start)();
  void (*hud_race_end)();
  bool (*race_options_back)();
  void (*race_options_enter)();
  void (*race_options_move)(bool up);
  bool (*race_options_size_key)(int direction);
  void (*race_options_step)(int direction);
  void (*reset_frontend_selections)();
  // VR mode.
  bool (*vr_head_apply_to_camera)(float* matrix, float* position, int32_t* yaw, int32_t* pitch,
                                  int32_t* roll);
  void (*vr_render_eyes)(uint8_t* frame, int32_t car, int32_t camera_type);
  bool (*vr_frame)();
  void (*vr_shutdown)();
  int (*vr_exit_status)();
  // An embedding editor's own camera.
  int (*editor_camera_apply)();
};

// The installed table; never null.
extern const tCoreHooks* core_hooks;
// Installs a copy of `hooks` (an empty entry keeps its placeholder); null
// brings the placeholders back.
void core_hooks_install(const tCoreHooks* hooks);
