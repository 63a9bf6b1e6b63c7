#include "core/run_loop.h"

#include <cstdlib>
#include <unistd.h>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/core_hooks.h"
#include "core/race.h"
#include "core/system_hooks.h"
#include "core/tick_timer.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/lap_records.h"
#include "track/settings_ini.h"

uint8_t quit_notified = 0;
int32_t legacy_quit_wait = 0;
int32_t exit_busy = 0;

static bool loop_pass() {
  if (game_state == GAME_STATE_END && next_game_state == GAME_STATE_END) return false;
  if (quit_requested && game_state != GAME_STATE_EXIT && game_state != GAME_STATE_END)
    next_game_state = GAME_STATE_EXIT;
  pump_events();
  // The ticks the timer thread counted since the last pass reach the game.
  service_timer_ticks();
  // A quit that the event pump just raised wins over any other request.
  if (quit_requested && game_state != GAME_STATE_EXIT && game_state != GAME_STATE_END)
    next_game_state = GAME_STATE_EXIT;
  game_state_tick();
  return game_state != GAME_STATE_END;
}

uint32_t run_state_loop(uint32_t first_state) {
  VIEWDIST = 270;
  set_game_state(first_state);
  if (g_vr_mode) {
    while (core_hooks->vr_frame()) {
    }
    return game_state;
  }
  while (loop_pass()) {
  }
  return game_state;
}

bool run_state_loop_once() { return loop_pass(); }

static void quit_notification() {
  if (quit_notified) return;
  quit_notified = 1;
  quit_requested = -1;
  if (!network_on) return;
  if (net_mode == NET_MODE_LEGACY) {
    tick_io_on = -1;
    frontend_active = -1;
    core_hooks->network_broadcast_wait_start(-666, 1);
    legacy_quit_wait = 1;
  } else {
    core_hooks->net_session_reset();
  }
}

static void shutdown_sequence() {
  if (g_snapshot_mode) snapshot_steps->snapshot_finish_writes();  // before the folder changes under the PNG workers
  if (net_mode == NET_MODE_LEGACY) core_hooks->close_network();
  if (!g_snapshot_mode) save_lap_records();
  release_race_buffers();
  release_frontend_buffers();
  release_buffer(&screen_buffer);
  system_exit_hook();
  sound_shutdown();
  freesamples();
  if (MusicCD) cdaudio_close();
  remove_nocase("../REPLAYS/REPLAY.TMP");
  // The split-screen layout bit that start-up moved into cheat_flags goes
  // back into the saved detail word. (driving_extra_option is kept in
  // ZANTOR.INI, not in detail bits that also carry display options.)
  detail_flags &= ~0x2000;
  if (cheat_flags & 0x40) detail_flags |= 0x2000;
  if (!attract_demo) save_settings_ini();
  if (g_vr_mode) core_hooks->vr_shutdown();
  shutdown_platform();
  if (chdir("..") != 0) {
    // Nothing left to do in the data folder either way.
  }
}

void exit_state_enter() { quit_notification(); }

void exit_state_update() {
  quit_notification();
  if (legacy_quit_wait == 1) {
    if (!core_hooks->network_broadcast_wait_update()) return;
    legacy_quit_wait = 0;
  }
  if (!exit_done) {
    if (exit_busy == 1) {
      exit_done = 1;
    } else {
      exit_busy = 1;
      shutdown_sequence();
      exit_done = 1;
      exit_busy = 0;
    }
  }
  next_game_state = GAME_STATE_END;
}

void exit_state_enter_request() {
  quit_notification();
  next_game_state = GAME_STATE_EXIT + exit_done;
}

static int pending_exit_code = 0;

int quit_exit_code() { return pending_exit_code; }

void quit_game(int exit_code) {
  if (exit_code) pending_exit_code = exit_code;
  quit_notification();
  next_game_state = GAME_STATE_EXIT + exit_done;
  if (!exit_done && (game_state == GAME_STATE_END || game_state == GAME_STATE_NONE))
    set_game_state(GAME_STATE_EXIT);
  if (game_state == GAME_STATE_EXIT) exit_state_update();
  if (exit_done) std::exit(g_vr_mode ? core_hooks->vr_exit_status() : exit_code);
}
