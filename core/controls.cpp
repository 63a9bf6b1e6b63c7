/*
 * Turns each local player's input into one control word per tick, with signed steering in the low
 * 16 bits and command flags above. sample_controls picks the source: local play writes straight
 * into the control ring, the modern network race takes the words through core_hooks, and the
 * legacy network game either receives frames or, on the master, assembles them. It then runs the
 * tick body itself, except in the modern case. read_player_controls leaves its result in
 * last_control_word, and the caller must copy that to local_control_words, because the next tick
 * steers on from the copy.
 */
#include "core/controls.h"

#include <SDL3/SDL_log.h>

#include <cstring>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/core_hooks.h"
#include "core/lap_progress.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/tick_timer.h"
#include "platform/events.h"
#include "platform/input_bindings.h"
#include "sound/car_sounds.h"
#include "sound/sound.h"

tControlWord last_control_word = 0;
tControlWord local_control_words[2];
int32_t frames_sampled = 0;
const tCarDesign* player_car_design[2];
int32_t player_steer_limit[2];
int32_t player_steer[2];
int32_t player_steer_rate[2] = {-1, -1};
// Both gains stay 0 until set_steering_gains has run for the player, and analog input then gives a
// steering value of 0.
int32_t steer_cubic_gain[2];
int32_t steer_linear_gain[2];
// 255 while a key is held, 0 after release, so a held key sends its command once and does not
// repeat it every tick.
uint8_t gear_key_latch[2];
uint8_t order_key_latch[2];
int32_t race_quit_request = 0;
int32_t race_quit_sent = 0;

// Scan codes of F5..F8, the team-order keys.
constexpr int TEAM_ORDER_KEYS = 0x3F;

// The mask wraps the index only because CONTROL_RING_FRAMES is a power of two.
static int32_t next_ring(int32_t index) { return (index + 1) & (CONTROL_RING_FRAMES - 1); }
static int32_t now_ticks() { return static_cast<int32_t>(timer_ticks.load()); }

// Splits full lock between a cubic and a linear part, weighted by r - a and 3a over r + 2a. The
// weights add up to 1, so the curve ends at the design's limit whatever the ramp is. A bad player,
// a null design or a zero divisor leaves the old gains.
void set_steering_gains(int player, const tCarDesign* d) {
  if (player < 0 || player > 1 || !d) return;
  const int32_t r = d->steer_step, a = d->steer_ramp, l = d->steer_limit;
  const int32_t divisor = r + 2 * a;
  if (divisor == 0) return;
  // With r = 4, a = 1, l = 60 the divisor is 6 and the gains are 7680 and 1966080. An input of 256
  // then gives 15360, which is 60 << 8; an input of 128 gives 4800, well under half, so steering
  // is finer near the centre.
  steer_cubic_gain[player] = ((r - a) * l * 256) / divisor;
  steer_linear_gain[player] = (a * l * 196608) / divisor;
}

// The analog steering curve: cubic and linear gains, in the game's 32-bit
// arithmetic (kept defined by working in unsigned words).
static int32_t analog_half(int32_t cubic, int32_t linear, int32_t b) {
  const uint32_t cube = static_cast<uint32_t>(b * b * b) >> 8;
  const uint32_t sum = static_cast<uint32_t>(cubic) * cube + static_cast<uint32_t>(linear) * static_cast<uint32_t>(b);
  return static_cast<int32_t>(sum) >> 16;
}

// The lowest key wins when several are held: F5 gives 0, F8 gives 3, none gives -1.
static int32_t team_order_key() {
  for (int i = 0; i < 4; ++i)
    if (key_state[TEAM_ORDER_KEYS + i]) return i;
  return -1;
}

void read_player_controls(int p) {
  if (p < 0 || p > 1) p = 1;
  const tCarDesign* d = player_car_design[p];
  // A zero word early in the countdown also clears the steering once the caller stores it, so the
  // car starts from the centre.
  if (countdown >= 140 || !d) {
    last_control_word = 0;
    return;
  }
  // Steering is held in 1/256 units of the design's limit, and it must fit the signed 16 bits it
  // is stored in.
  const int32_t limit = d->steer_limit << 8;
  player_steer_limit[p] = limit;
  int32_t steer = static_cast<int16_t>(local_control_words[p] & 0xFFFF);
  // Each player owns six binding slots: 0 to 5 for player 0, 6 to 11 for player 1. Slots 12 and 13
  // are the separate keys read further down.
  const unsigned base = 6u * static_cast<unsigned>(p);
  tControlWord flags = 0;

  bool brake = binding_pressed(base + 3) != 0;
  if (p == 0 && input_extra_brake()) brake = true;
  // Braking wins: with the brake held, neither throttle source is looked at.
  if (brake) {
    flags = CONTROL_BRAKE;
  } else {
    if (binding_pressed(base + 2)) flags |= CONTROL_ACCELERATE;
    if (p == 0 && input_extra_throttle()) flags |= CONTROL_EXTRA_THROTTLE;
  }

  int32_t m = binding_steering(p);
  if (p == 0) {
    const int32_t extra = input_extra_steering();
    // The stronger deflection of the two devices counts; they are not added together.
    if ((extra < 0 ? -extra : extra) > (m < 0 ? -m : m)) m = extra;
  }
  if (m > STEERING_FULL) m = STEERING_FULL;
  if (m < -STEERING_FULL) m = -STEERING_FULL;
  if (m != 0) {
    // The curve is worked out on the magnitude and then given its sign, so left and right are
    // symmetrical and the shift never sees a negative input.
    const int32_t b = m > 0 ? m : 0, c = m < 0 ? -m : 0;
    const int32_t v = analog_half(steer_cubic_gain[p], steer_linear_gain[p], b) -
                      analog_half(steer_cubic_gain[p], steer_linear_gain[p], c);
    steer = v > limit ? limit : v < -limit ? -limit : v;
  } else {
    const int32_t r = d->steer_step, a = d->steer_ramp, k = d->steer_centre;
    const bool left = binding_pressed(base + 0) != 0;
    const bool right = !left && binding_pressed(base + 1) != 0;
    int32_t& rate = player_steer_rate[p];
    if (left || right) {
      // A new press picks its starting rate from how far the wheel is already turned. With r = 4
      // and a = 1 it is 0 at the centre and 992 at full lock; each further tick adds 32, up to
      // 1024. Positive steering is left.
      if (rate < 0)
        rate = (r * 256 - a * 32) * (steer < 0 ? -steer : steer) / limit;
      else
        rate += a * 32;
      if (rate > (r << 8)) rate = r << 8;
      steer = left ? (steer + rate < limit ? steer + rate : limit) : (steer - rate > -limit ? steer - rate : -limit);
    } else {
      rate = -1;
      const int32_t centre = k << 8;
      // Moves back by a fixed step per tick and snaps to 0 within one step, so it cannot swing
      // past the centre.
      steer = steer > centre ? steer - centre : steer < -centre ? steer + centre : 0;
    }
  }
  player_steer[p] = steer;

  if (binding_pressed(p == 0 ? 12 : 13) || (p == 0 && pointer_hold_active())) flags |= CONTROL_CHEAT_KEY;

  const bool up = binding_pressed(base + 4) != 0, down = binding_pressed(base + 5) != 0;
  // Both gear keys must be up before another change is accepted. If both go down in the same tick,
  // down wins.
  if (!up && !down) {
    gear_key_latch[p] = 0;
  } else if (gear_key_latch[p] == 0) {
    gear_key_latch[p] = 255;
    flags |= down ? CONTROL_GEAR_DOWN : CONTROL_GEAR_UP;
  }

  if (announce_speech_ticks < 0) {
    const int32_t order = team_order_key();
    if (order < 0) {
      order_key_latch[p] = 0;
    } else if (order_key_latch[p] == 0) {
      order_key_latch[p] = 255;
      const tControlWord bit = CONTROL_TEAM_ORDER_0 << order;
      // In the legacy game an order for a computer car, or one given when the player's own car is
      // out, travels in the control word. Otherwise it goes out as a message to the target's node.
      // The modern race sends it through its own hook, and offline play uses the word.
      if (network_on && net_mode == NET_MODE_LEGACY) {
        int32_t target = message_target;
        if (target >= 0 && target < 16 && !human_flags[target]) {
          net_message_target = -2;
          flags |= bit;
        } else {
          if (target >= 0 && target < 16) target = car_node[target];
          net_message_target = target;
          if (player1_car >= 0 && player1_car < 16 && !out_flags[player1_car])
            core_hooks->send_mes(order, target);
          else
            flags |= bit;
        }
      } else if (network_on && net_mode == NET_MODE_MODERN) {
        core_hooks->net_send_strategy(order);
      } else {
        flags |= bit;
      }
    }
  }

  // The request is consumed here and race_quit_sent blocks a second one, so a single word carries
  // the leave. The master uses its own flag because the other nodes must then choose a new master.
  if (race_quit_request && !race_quit_sent) {
    race_quit_request = 0;
    race_quit_sent = -1;
    flags |= master_node == wConsoleNode ? CONTROL_LEFT_MASTER : CONTROL_LEFT;
  }
  // The mask keeps a negative steer out of the flags: -256 is stored as 0xFF00 and read back
  // through int16_t on the next tick.
  last_control_word = flags | (static_cast<uint32_t>(steer) & 0xFFFF);
}

// The next active node above the master, or -1.
static int32_t next_master() {
  for (int n = master_node + 1; n < 16 && n < network_on; ++n)
    if (node_active[n]) return n;
  return -1;
}

static void forget_sync_history() {
  sync_read = sync_write = -1;
  std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
}

static void every_node_heard() {
  for (int32_t& heard : node_last_heard) heard = now_ticks();
}

// Runs on a legacy node that is not the master. It watches for a silent master, lets the hook
// fetch frames, then acts on the leave and halt flags in the newest ring frame.
int receive_controls() {
  if (master_gone) return 0;
  // Time spent paused does not count as silence.
  if (paused) net_master_heard = now_ticks();
  if (now_ticks() > net_master_heard + net_stall_ticks && humans_finished < human_players && net_error_code != 123) {
    SDL_Log("[NET] the master fell silent for %d ticks", now_ticks() - net_master_heard);
    net_error_code = 123;
  }
  const int n = core_hooks->receive_multiple();
  if (master_gone) return n;
  if (master_node < 0 || master_node >= 16) {
    master_gone = -1;
    net_master_heard = now_ticks();
    return n;
  }
  const int32_t p = (ring_write - 1) & (CONTROL_RING_FRAMES - 1);
  const int32_t master_car = node_car[master_node] & 15;
  // Every node applies the same rule to the same frame, the next active node above the old master,
  // so they agree on the successor without negotiating.
  if (control_ring[p][master_car] & CONTROL_LEFT_MASTER) {
    forget_sync_history();
    node_active[master_node] = 0;
    const int32_t next = next_master();
    if (next < 0) {
      master_gone = -1;
      net_master_heard = now_ticks();
      return n;
    }
    master_node = next;
    // Marks the previous frame as fully reported and sent, so that legacy_master_frame starts a
    // fresh one at once if this node is the new master.
    nodes_reported = network_on;
    multiple_send_cursor = network_on - 1;
    every_node_heard();
    net_master_heard = now_ticks();
  }
  for (int i = 0; i < numcars && i < 16; ++i) {
    if (control_ring[p][i] & CONTROL_HALT) net_error_code = 0;
    if (control_ring[p][i] & CONTROL_LEFT) {
      node_active[car_node[i] & 15] = 0;
      net_master_heard = now_ticks();
      std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
      sync_read = sync_write = 0;
    }
  }
  return n;
}

// The legacy master assembles frame ring_write from every node's word.
static void legacy_master_frame() {
  const int32_t w = ring_write;
  // The master hears itself all the time: only the other nodes can fall silent.
  for (int n = 0; n < network_on && n < 16; ++n) {
    if (paused || n == wConsoleNode)
      node_last_heard[n] = now_ticks();
    else if (node_active[n] && now_ticks() > node_last_heard[n] + net_stall_ticks && !net_race_over &&
             net_error_code != 222) {
      SDL_Log("[NET] node %d fell silent for %d ticks", n, now_ticks() - node_last_heard[n]);
      net_error_code = 222;
    }
  }
  if (net_error_code && net_error_code != 666) core_hooks->send_net_error();

  // One frame can take several ticks to send. Words are sampled only when the last send has
  // reached the final node; until then the same slot is sent on unchanged.
  const bool send_done = multiple_send_cursor == network_on - 1;
  if (send_done) {
    // Starting from the previous frame means a car whose word is not replaced repeats its last
    // one.
    std::memcpy(control_ring[w], control_ring[(w - 1) & (CONTROL_RING_FRAMES - 1)], sizeof control_ring[w]);
    // A leave runs as bit 27 in one frame and as bit 26 in the next.
    for (int i = 0; i < numcars && i < 16; ++i) {
      tControlWord& word = control_ring[w][i];
      word = (word & CONTROL_LEFT_MASTER) ? (word | CONTROL_LEFT) & ~CONTROL_LEFT_MASTER : word & ~CONTROL_LEFT;
    }
    // Uses the word the timer has already sampled when there is one, and otherwise samples now.
    if (timer_control_ready.load() == 1) {
      control_ring[w][player1_car & 15] = timer_control_word.load();
    } else {
      read_player_controls(0);
      local_control_words[0] = last_control_word;
      control_ring[w][player1_car & 15] = last_control_word;
    }
    core_hooks->receive_all_singles();
  }
  if (countdown >= 0) {
    nodes_reported = 0;
    for (int n = 0; n < network_on && n < 16; ++n) {
      if (node_frame_state[n]) ++nodes_reported;
      // A leaving node still counts as reported, so it does not hold up the frame. The active test
      // flags its car only once.
      if (node_frame_state[n] == 666 && node_active[n]) {
        control_ring[w][node_car[n] & 15] |= CONTROL_LEFT;
        node_active[n] = 0;
      }
    }
  }
  // A pause stops new frames, but a frame already partly sent is still finished, so that no node
  // is left without it.
  if (nodes_reported != network_on || (paused && send_done)) return;
  if (!paused && player_controls_on && net_race_over && numcars > 0)
    for (int i = 0; i < numcars && i < 16; ++i) control_ring[w][i] |= CONTROL_HALT;
  core_hooks->send_multiple();
  if (multiple_send_cursor != network_on - 1) return;
  for (int i = 0; i < numcars && i < 16; ++i) {
    if (control_ring[w][i] & CONTROL_LEFT) {
      node_active[car_node[i] & 15] = 0;
      net_master_heard = now_ticks();
    }
  }
  const tControlWord own = control_ring[w][player1_car & 15];
  if (own & CONTROL_LEFT_MASTER) {
    forget_sync_history();
    node_active[master_node & 15] = 0;
    const int32_t next = next_master();
    if (next < 0) {
      master_gone = -1;
      net_master_heard = now_ticks();
      return;  // the frame stays uncommitted
    }
    master_node = next;
    every_node_heard();
    // Keeps the flags, drops the steering and adds the ordinary leave flag for the frame after the
    // handover.
    control_ring[next_ring(w)][player1_car & 15] = (own & 0xFFFF0000u) ^ CONTROL_LEFT;
    net_master_heard = now_ticks();
  }
  // Only here does the frame become visible to the tick; each earlier return leaves ring_write
  // where it was.
  ring_write = next_ring(w);
  ++frames_sampled;
}

void sample_controls() {
  int32_t sampled = 0;
  int count = 1;
  bool run_body = true;
  bool modern = false;
  const int p1 = player1_car & 15, p2 = player2_car & 15;
  if (!tick_io_on || replay_mode == 2 || game_type > 2 || frontend_active) {
    sampled = 0;
  } else if (!network_on || show_race) {
    if (player_controls_on && !paused) {
      read_player_controls(0);
      control_ring[ring_write][p1] = last_control_word;
      local_control_words[0] = last_control_word;
      if (player_mode == 2) {
        read_player_controls(1);
        control_ring[ring_write][p2] = last_control_word;
        local_control_words[1] = last_control_word;
      }
      ring_write = next_ring(ring_write);
    }
    sampled = player_controls_on;
  } else if (net_mode == NET_MODE_MODERN) {
    int frame = 0;
    // Returns without running a tick or sounds when the network race has no frame due.
    if (core_hooks->net_race_paused() || !core_hooks->NetRaceRunNextFrame(&frame)) return;
    const int n = core_hooks->net_local_player_count();
    if (n != 1 && n != 2) {
      racing = 0;
      return;
    }
    // While paused or without player controls, neutral words are still submitted for the frame.
    uint32_t words[2] = {0, 0};
    if (player_controls_on && !paused) {
      for (int i = 0; i < n; ++i) {
        read_player_controls(i);
        words[i] = last_control_word;
        local_control_words[i] = last_control_word;
      }
    }
    if (!core_hooks->net_submit_local_input(frame, words, n)) {
      racing = 0;
      return;
    }
    run_body = false;
    modern = true;
    sampled = player_controls_on;
  } else if (player_controls_on) {
    frames_sampled = 0;
    if (master_node < wConsoleNode && node_active[wConsoleNode & 15]) {
      const int n = receive_controls();
      // Several received frames run as several ticks, so a node that lags catches up; with none
      // received the body still runs once.
      count = n > 1 ? n : 1;
    } else if (master_node != wConsoleNode) {
      // This node was dropped: it drives on alone as a leaver.
      sync_read = sync_write = -1;
      read_player_controls(0);
      control_ring[ring_write][p1] = last_control_word | CONTROL_LEFT;
      local_control_words[0] = last_control_word;
      ring_write = next_ring(ring_write);
    } else if (!master_gone) {
      legacy_master_frame();
    }
    sampled = frames_sampled > 0;
  }

  for (int i = 0; i < count; ++i) {
    if (run_body) {
      if (finish_stage > 15)
        step_finish_effect();
      else
        control_tick_once();
      if (network_on && net_mode == NET_MODE_LEGACY) core_hooks->net_legacy_tick_done();
    }
    if (sampled || (replay_mode == 2 && replay_speed == 256)) playrecordedcarsounds();
  }
  if (modern) core_hooks->NetRaceRunOnGameFrame(race_tick_count);
}
