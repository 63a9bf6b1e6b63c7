/*
 * Turns counted timer ticks into game progress, one at a time. Each tick moves frame_ticks, by one
 * or by the replay clock's step, and the same count is added to pending_ticks unless the frontend
 * is active or this is a modern network client. In a legacy network game a tick also samples or
 * sends controls and pumps the send queue.
 */
#include "core/tick_timer.h"

#include <SDL3/SDL_timer.h>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/controls.h"
#include "core/core_hooks.h"
#include "core/replay.h"

std::atomic<uint32_t> timer_control_word{0};
std::atomic<int32_t> timer_control_ready{0};

void reset_tick_sync() {
  timer_control_word.store(0);
  timer_control_ready.store(0);
}

// One replay wind step: winding speeds up by 17/16 a tick; after a release
// the speed shrinks by 4/5 until the chosen step speed returns.
static void wind_replay(bool forward) {
  const int32_t old = replay_speed;
  if (replay_wind_release) {
    replay_speed = old * 4 / 5;
    // Speed is in 256ths of a frame per tick: 320 slows to 256 and goes on, 319 would give 255 and
    // ends the wind.
    if (forward ? old * 4 <= 1279 : old * 4 >= -1279) {
      replay_apply_speed();
      replay_wind_release = 0;
    }
  } else {
    const int32_t faster = old * 17 / 16;
    replay_speed = forward ? (faster < 8192 ? faster : 8192) : (faster > -8192 ? faster : -8192);
  }
}

// The playback position moves by the replay speed; the frames moved.
static int32_t step_replay_clock() {
  if (replay_ffwd_held) wind_replay(true);
  if (replay_rewind_held) wind_replay(false);
  // The remainder carries over: fraction 200 plus speed 384 gives 2 frames and leaves 72.
  // Rewinding leaves a negative remainder.
  const int32_t t = replay_fraction + replay_speed;
  const int32_t frames = t / 256;
  replay_fraction = t % 256;
  int32_t position = frame_ticks.load() + frames;
  const int32_t last = replay_frames > 0 ? replay_frames - 1 : 0;
  if (position < 0) position = 0;
  if (position > last) position = last;
  frame_ticks.store(position);
  if ((position == 0 && replay_fraction < 0) || (position == last && replay_fraction > 0)) replay_fraction = 0;
  return frames;
}

static bool legacy_network() { return network_on && net_mode == NET_MODE_LEGACY; }

// The game side of one counted tick.
static void service_one_tick() {
  // While frames are being resent the tick only syncs, so neither frame_ticks nor pending_ticks
  // advances.
  if (legacy_network() && net_resend_frames) {
    core_hooks->ZANTORCommsPumpSendQueue();
    core_hooks->do_sync_stuff();
    core_hooks->ZANTORCommsPumpSendQueue();
    return;
  }
  if (!network_on) net_broadcast_wait = 0;
  int32_t count;
  if (replay_mode == 2) {
    count = step_replay_clock();
  } else {
    frame_ticks.fetch_add(1);
    count = 1;
    if (!paused && !frontend_active && net_mode == NET_MODE_LEGACY && tick_io_on && game_type <= 2 && !show_race &&
        network_on && player_controls_on && node_active[wConsoleNode & 15]) {
      read_player_controls(0);
      // The master keeps its own word; a node numbered above the master sends its word instead.
      if (master_node == wConsoleNode) {
        timer_control_word.store(last_control_word);
        timer_control_ready.store(1);
      } else if (master_node < wConsoleNode) {
        core_hooks->send_single(last_control_word);
      }
      local_control_words[0] = last_control_word;
    }
  }
  if (tick_io_on && legacy_network() &&
      (replay_mode == 2 || game_type >= 3 || frontend_active || show_race)) {
    core_hooks->CheckNewNodes();
    core_hooks->SendAMessage();
    core_hooks->BroadcastNews();
  }
  if (legacy_network()) core_hooks->ZANTORCommsPumpSendQueue();
  const bool modern_client = network_on && net_mode == NET_MODE_MODERN && !net_modern_host;
  if (!frontend_active && count != 0 && !modern_client) pending_ticks.fetch_add(count);
}

void service_timer_ticks() {
  // The exchange takes the count and zeroes it in one step, so ticks arriving during the loop wait
  // for the next call.
  for (int32_t n = unserviced_ticks.exchange(0); n > 0; --n) service_one_tick();
}
