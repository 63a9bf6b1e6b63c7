/*
 * Advances the race in fixed ticks, each using one frame of the control ring. control_tick repeats
 * one_tick until its count is reached or ring_read catches up with ring_write. Within a tick the
 * order matters: timers and control words, then replay or drivers, then movement, collisions and
 * lap progress, and last sounds, race order and the end test. Network puppets are left out of the
 * driving, and their poses are compared before and after to prove that nothing here moved them.
 */
#include "core/control_tick.h"

#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/collisions.h"
#include "core/computer_drivers.h"
#include "core/core_hooks.h"
#include "core/driving.h"
#include "core/lap_progress.h"
#include "core/messages.h"
#include "core/moving_sections.h"
#include "core/player_control.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/track_consumers.h"
#include "sound/car_sounds.h"
#include "sound/sound.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/race_messages.h"
#include "track/track_data.h"

// Raised at the start of a tick, so the first tick is number 0.
int32_t race_tick_count = -1;
int32_t race_started = 0;
int32_t racing = 0;
// Negative while the race runs. Once set, cars no longer move, and the tick that reads this ring
// index ends the race on the master.
int32_t race_stop_index = -1;
int32_t anim_angle = 0;
int32_t ticks_this_frame = 0;
int32_t ai_tick_group = 0;
int32_t finish_stage = 0;
int32_t race_car_count = 0;

namespace {

// The wheel frame of every car at the start of the last tick.
uint8_t wheel_frame_before[CAR_SLOTS];

// A broken invariant of the network puppets: the program stops with it.
void puppet_assert(bool ok, const char* what) {
  // Unlike the standard assert this also works in release builds, which matters because the tested
  // expressions contain calls that fill in the poses.
  if (ok) return;
  SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "Assertion failed: %s", what);
  std::abort();
}

int cars_in_race() { return numcars < CAR_SLOTS ? numcars : CAR_SLOTS; }

// Everything a car's world pose is worked out from: its chunk, position and
// angles, and that chunk's frame. Where none of it changed over the tick,
// the pose is the same one; only a changed place needs the pose again.
struct tPoseInputs {
  int32_t iChunk, iChunks;
  float fPos[3];
  int32_t iYaw, iPitch, iRoll, iTravelYaw;
  float fRotation[3][3], fNegCentre[3];
};

tPoseInputs pose_inputs(const tCar& c) {
  tPoseInputs in;
  // Structs are compared byte by byte, so padding and the frame of an invalid chunk have to be
  // zero and not left over from the stack.
  std::memset(&in, 0, sizeof in);
  in.iChunk = c.cur_chunk;
  in.iChunks = chunk_count;
  std::memcpy(in.fPos, c.pos, sizeof in.fPos);
  in.iYaw = c.rel_yaw;
  in.iPitch = c.pitch;
  in.iRoll = c.roll;
  in.iTravelYaw = c.travel_yaw;
  if (c.cur_chunk >= 0 && c.cur_chunk < chunk_count) {
    std::memcpy(in.fRotation, track_chunks[c.cur_chunk].fRotation, sizeof in.fRotation);
    std::memcpy(in.fNegCentre, track_chunks[c.cur_chunk].fNegCentre, sizeof in.fNegCentre);
  }
  return in;
}

void count_down(int32_t& delay) {
  if (delay > 0) --delay;
}

// The legacy network's 6-bit checksum of the cars' positions and states.
void sync_checksum() {
  uint32_t sum = 0;
  for (int j = 0; j < cars_in_race(); ++j) {
    if (absent_cars[j]) continue;
    const tCar& c = Car[j];
    for (float v : c.pos) {
      uint32_t bits;
      // Adds the raw bits of each coordinate instead of its rounded value, so tiny differences
      // between machines can show up.
      std::memcpy(&bits, &v, sizeof bits);
      sum += bits;
    }
    sum += static_cast<uint32_t>(std::abs(static_cast<int>(c.cur_chunk)));
    const int32_t health = trunc_int(c.health);
    // Negating as unsigned avoids overflow for the lowest integer.
    sum += health < 0 ? 0u - static_cast<uint32_t>(health) : static_cast<uint32_t>(health);
    sum += static_cast<uint8_t>(c.lives);
  }
  // Only the low six bits are kept: a sum of 200 is stored as 8.
  net_frame_table[sync_write & 511][player1_car & 15] = static_cast<uint16_t>(sum & 0x3F);
  sync_write = (sync_write + 1) & 511;
}

void start_release(tCar& c, int j) {
  // Acts on a single tick and only on cars still waiting in gear -1.
  if (race_tick_count != START_RELEASE_TICK || c.gear >= 0) return;
  c.gear = 0;
  race_started = -1;
  if (!human_flags[j]) {
    // Every computer car leaves with the power of its revs.
    c.throttle = 255;
    c.ai_pedal = 1;
    c.engine_start_timer = 0;
    c.power = static_cast<float>(gear_curve(c.design, 0, c.rpm));
  } else {
    c.power = 0;
  }
}

void control_bits(tCar& c, int j) {
  const tControlWord w = control_ring[ring_read & 511][j];
  if (w & CONTROL_HALT) {
    c.gear = -1;
    c.speed = c.base_speed = c.speed_adjust = c.rpm = c.power = 0;
    // Only the first halt sets the index. It points to the next frame, so this tick still
    // finishes, but without moving the cars.
    if (race_stop_index < 0) race_stop_index = (ring_read + 1) & 511;
    stopallsounds();
  }
  if (control_ring[ring_read & 511][j] & CONTROL_LEFT) {
    std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
    --human_players;
    sync_read = sync_write = 0;
    // Keeps both counts in step: if one of two finishers among four humans leaves, 1 of 3 remain
    // finished and the end test still waits for the other two.
    if (out_flags[j]) --humans_finished;
    if (j == player1_car) {
      master_gone = -1;
    } else {
      set_player_message(front_texts[59], 0);
      set_sub_message(driver_names[j]);
    }
    // The flag is cleared before the cars are regrouped, since ai_line_cached plans afresh only
    // for slots listed in a group.
    human_flags[j] = 0;  // a computer driver takes the car over
    group_ai_cars();
  }
}

void move_start_objects() {
  for (int v = 0; v < view_count && v < 2; ++v) {
    for (tStartObject& o : start_objects[v]) {
      // A full turn takes 128 ticks.
      o.spin = (o.spin + 128) & 0x3FFF;
      for (int i = 0; i < 3; ++i) {
        const float d = o.target[i] - o.current[i];
        if (!(std::fabs(d) > 1.1920929e-7f)) continue;
        // The last step is cut to the distance left, so nothing overshoots: toward 50 in steps of
        // 20 it goes 20, 40, 50.
        const float step = std::fabs(d) < o.step[i] ? std::fabs(d) : o.step[i];
        o.current[i] += d > 0 ? step : -step;
        // Late in the countdown the third axis slows by 2.5 a tick, down to a step of 20.
        if (i == 2 && countdown <= 125) o.step[i] = o.step[i] - 2.5f > 20 ? o.step[i] - 2.5f : 20;
      }
    }
  }
}

void shake_cars() {
  for (int j = 0; j < cars_in_race(); ++j) {
    tCar& c = Car[j];
    if (NetSimIsPuppet(&c)) continue;
    // From 66 health up the factor is 1 and the shake amount 1; at 0 health the factor is 0.34 and
    // the amount 5.62.
    const float f = (c.health + 34) * 0.01f < 1 ? (c.health + 34) * 0.01f : 1;
    const float amount = static_cast<float>(8.0 - 7.0 * f);
    const int32_t divisor = design_record(c.design).shake_divisor;
    int32_t* shakes[3] = {&c.shake_x, &c.shake_y, &c.shake_z};
    for (int32_t* s : shakes) {
      // Drawn even when the divisor is zero, so a car's design does not change how many random
      // numbers are used.
      const int r = next_random_scaled();
      *s = divisor ? trunc_int(c.speed * amount * (r - 16384) / divisor) : 0;
    }
  }
}

void replayed_car_sounds() {
  for (int j = 0; j < cars_in_race(); ++j) {
    const int8_t b = static_cast<int8_t>(replay_sound_event[j]);
    if (b == 0) continue;
    int8_t& p = replay_sound_last[j];
    const int volume = replay_sound_volume[j] * 256;
    // A sound is queued only when the sign flips, so a held event does not repeat. Positive values
    // carry the sound number plus one, negative ones its complement: -3 means sound 2.
    if (p < 0 && b > 0) queuecarsound(b - 1, j, volume);
    if (p > 0 && b < 0) queuecarsound(static_cast<uint8_t>(~b), j, volume);
    p = b;
  }
}

void end_of_race_test() {
  if (attract_demo || net_sim_authority || humans_finished < human_players) return;
  if (!network_on && !race_over_announced) return;
  bool running = false;
  // A human car still rolling keeps the race open after all humans have finished.
  for (int j = 0; j < cars_in_race(); ++j)
    if (Car[j].lives >= 0 && Car[j].speed > 0 && human_flags[j]) running = true;
  if (network_on) {
    if (net_mode == NET_MODE_LEGACY && master_node == wConsoleNode)
      net_race_over = running ? 0 : -1;
    else
      racing = running ? -1 : 0;
  } else if (announce_speech_ticks <= -73) {
    racing = running ? -1 : 0;
  }
}

void one_tick() {
  const bool playback = replay_mode == 2;
  count_down(view_key_delay[0]);
  count_down(view_key_delay[1]);
  count_down(quit_prompt_delay);
  anim_angle = (anim_angle + 512) & 0x3FFF;
  if (ring_read == race_stop_index && master_node == wConsoleNode) racing = 0;
  ++race_tick_count;
  --countdown;
  // Taken before this tick moves anything, so it covers the state the previous tick left.
  if (network_on && net_mode == NET_MODE_LEGACY && !playback && sync_write >= 0) sync_checksum();
  for (int j = 0; j < cars_in_race(); ++j) {
    if (NetSimIsPuppet(&Car[j])) continue;
    Car[j].rev_step = 1.0f;
    // Overwritten every tick, so turn_slow_wheels compares with the last tick only.
    wheel_frame_before[j] = Car[j].wheel_frame;
  }
  if (!paused) ++ticks_this_frame;
  animate_messages(0);
  if (player_mode == 2) animate_messages(1);

  // Playback sets ring_read to -10000, which skips the control words.
  if (ring_read >= 0) {
    for (int j = 0; j < cars_in_race(); ++j) {
      tCar& c = Car[j];
      if (NetSimIsPuppet(&c)) continue;
      start_release(c, j);
      if (human_flags[j]) control_bits(c, j);
    }
  }
  if (playback && !net_resimulating) replay_frame();
  update_moving_sections();
  if (net_tick_hook) net_tick_hook();

  tNetSimPose puppet_poses[CAR_SLOTS];
  tPoseInputs puppet_places[CAR_SLOTS];
  // Taken after the hook, which may still place the puppets, and before any driving.
  for (int j = 0; j < cars_in_race(); ++j)
    if (NetSimIsPuppet(&Car[j])) {
      puppet_assert(core_hooks->NetSimLegacyToWorld(&Car[j], &puppet_poses[j]) != 0,
                    "NetSimLegacyToWorld(&Car[iPuppet], &aPuppetPoses[iPuppet])");
      puppet_places[j] = pose_inputs(Car[j]);
    }

  if (!playback) {
    std::memset(replay_sound_event, 0, sizeof replay_sound_event);
    for (int j = 0; j < cars_in_race(); ++j) {
      tCar& c = Car[j];
      if (NetSimIsPuppet(&c)) continue;
      c.accelerating = 0;
      // The timers of a wrecked car start once it stands still, and then run on below 126 even if
      // it is pushed. Below zero the car is marked as removed.
      if (!net_sim_authority && ((c.status_flags & CAR_WRECKED) || c.lives == 0) &&
          (c.speed == 0 || c.life_timer < 126)) {
        if (c.fire_sound_timer > -32000) --c.fire_sound_timer;
        if (c.life_timer > -32000) --c.life_timer;
        if (c.life_timer < 0) c.status_flags |= CAR_REMOVED;
      }
      if (c.lives < 0) continue;
      if (human_flags[j]) {
        if (c.drive_state != DRIVE_OFF_ROAD && !c.control_off) player_control(j);
      } else if (c.drive_state == DRIVE_ON_ROAD && !c.control_off) {
        ai_control(&c);
      }
    }
    // Cars move in a second pass, so every driver decides from the positions at the start of the
    // tick and slot order gives no advantage.
    for (int j = 0; j < cars_in_race(); ++j) {
      tCar& c = Car[j];
      if (NetSimIsPuppet(&c) || c.lives < 0) continue;
      if (race_stop_index < 0) drive_car(&c);
      if (!net_sim_authority && c.last_hit_timer && c.health > 0) --c.last_hit_timer;
    }
    if (countdown >= -71) move_start_objects();
    if (race_stop_index < 0) {
      car_collisions();
      for (int j = 0; j < cars_in_race() && race_stop_index < 0; ++j) car_race_progress(&Car[j]);
    }
    // Recording comes after movement and progress, while playback loads its frame before them.
    if (replay_mode == 1 && race_stop_index < 0 && !net_resimulating) replay_frame();
  }

  if (!(playback && !replay_frame_moved)) shake_cars();
  if (playback && replay_speed == 256) replayed_car_sounds();
  process_announcements();
  update_race_order();
  if (!playback) {
    if (paused) {
      stopallsounds();
      carsound_write_frame = carsound_play_frame + 6;
    } else if (player_mode == 2) {
      resetcarsoundpair(watched_car[0], watched_car[1]);
    } else {
      updatecarsounds(watched_car[0]);
    }
  }
  end_of_race_test();

  for (int j = 0; j < cars_in_race(); ++j) {
    if (!NetSimIsPuppet(&Car[j])) continue;
    // Unchanged inputs give the same pose, which saves the conversion. Changed inputs are allowed
    // only if the resulting pose is identical to the bit.
    const tPoseInputs place = pose_inputs(Car[j]);
    if (std::memcmp(&place, &puppet_places[j], sizeof place) == 0) continue;  // the same pose
    tNetSimPose pose;
    puppet_assert(core_hooks->NetSimLegacyToWorld(&Car[j], &pose) != 0, "NetSimLegacyToWorld(&Car[iPuppet], &pose)");
    puppet_assert(std::memcmp(&pose, &puppet_poses[j], sizeof(pose)) == 0,
                  "memcmp(&pose, &aPuppetPoses[iPuppet], sizeof(pose)) == 0");
  }
  ai_tick_group = (ai_tick_group + 1) % 4;
  // The mask needs a ring size that is a power of two. In playback the read index jumps to the
  // write index, which ends the loop in control_tick after one tick.
  ring_read = playback ? ring_write : (ring_read + 1) & (CONTROL_RING_FRAMES - 1);
}

// Slow wheels still turn: a wheel frame the tick did not advance flips.
void turn_slow_wheels() {
  for (int j = 0; j < cars_in_race(); ++j) {
    tCar& c = Car[j];
    if (NetSimIsPuppet(&c) || !(c.speed > 36 && c.speed < 100)) continue;
    // Frames above 1 fall back to 0, and a frame the last tick left unchanged swaps between 0 and
    // 1.
    if (c.wheel_frame > 1)
      c.wheel_frame = 0;
    else if (c.wheel_frame == wheel_frame_before[j])
      c.wheel_frame = c.wheel_frame ? 0 : 1;
  }
}

}  // namespace

void control_tick(int count, int stop_if_idle) {
  (void)stop_if_idle;  // idle with or without the flag: the announcements only
  if (replay_mode == 2) ring_read = -10000;
  // With no waiting frame only the announcements run, and race time stands still.
  if (ring_read == ring_write) {
    process_announcements();
    return;
  }
  int ran = 0;
  // A negative count runs until the ring is empty.
  while (count < 0 || ran < count) {
    one_tick();
    ++ran;
    if (ring_read == ring_write) break;
  }
  // Once per call and not per tick, so several ticks in one call flip a wheel at most once.
  if (replay_mode != 2 && ran > 0) turn_slow_wheels();
}

void control_tick_once() { control_tick(1, 1); }

void control_tick_all() {
  // Only this entry point restarts the count; control_tick_once adds to it.
  ticks_this_frame = 0;
  control_tick(-1, 0);
}
