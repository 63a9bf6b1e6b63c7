/*
 * Advances one car by one tick, 36 to the second. drive_car runs the timers, engine start,
 * announcements and speed first, and then one mover chosen by drive_state: on the road, off the
 * road or in flight. On the road pos is local to cur_chunk, while the off-road mover treats it as
 * a world position and takes its bearings from last_chunk. Speed is kept as base_speed plus
 * speed_adjust, and travel_yaw, the way the car moves, is separate from rel_yaw, the way its body
 * points, so that it can slide.
 */
#include "core/driving.h"

#include <cmath>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/player_control.h"
#include "core/race_helpers.h"
#include "core/respawn.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "sound/sound.h"
#include "track/track_data.h"
#include "track/view_transform.h"

const tGripRow grip_table[GRIP_ROWS] = {
    {50, 100, 500, 75}, {50, 95, 500, 65}, {50, 90, 500, 55}, {50, 85, 500, 50}, {50, 80, 500, 45},
    {50, 75, 500, 40},  {50, 70, 500, 35}, {50, 65, 500, 30}, {50, 60, 500, 25}, {50, 55, 500, 20},
    {50, 50, 500, 15},  {50, 40, 500, 10}, {30, 30, 500, 5},  {10, 20, 500, 0},
};

constexpr float FLOAT_EPSILON = 1.1920929e-7f;

bool is_local_player_car(int car) { return car == player1_car || (player_mode == 2 && car == player2_car); }

// Full strength is reached at about health 66; health 16 gives 0.5 and health 0 gives 0.34, so for
// health of 0 or more the divisions by this factor never meet zero.
static float health_factor(const tCar* car) {
  const float h = (car->health + 34) * 0.01f;
  return h < 1 ? h : 1;
}

// Works back from a wanted speed to the gear, rpm and power that fit it. With factor 0.5, v 100
// and a gear topping out at 250, rpm is 100 / 0.5 / 250 = 0.8 and base_speed is again 100.
void set_car_speed(tCar* car, float v) {
  const tCarDesign& d = design_record(car->design);
  const float h = health_factor(car);
  const float* top = d.top_speeds;
  const int top_gear = d.gear_count - 1;
  car->speed_adjust = 0;
  if (v >= 0.5f) {
    // top_speeds hold for full health, so v is divided by the health factor before the comparison.
    int i = 0;
    while (i <= top_gear && v / h > top[i]) ++i;
    float rpm;
    // Beyond the top gear rpm stays at 1 and the surplus goes to speed_adjust: with a limit of 300
    // at full health, v 320 splits into 300 and 20.
    if (i > top_gear) {
      i = top_gear;
      rpm = 1;
      car->power = static_cast<float>(gear_curve(car->design, i, 1.0));
    } else {
      rpm = v / h / top[i];
      car->power = static_cast<float>(gear_curve(car->design, i, rpm));
      // Shifts up early while the power is more than a fifth above the shift point; rpm is worked
      // out anew, so the speed stays the same.
      while (i < top_gear && car->power > 1.2f * d.shift_points[2 * i]) {
        ++i;
        rpm = v / h / top[i];
        car->power = static_cast<float>(gear_curve(car->design, i, rpm));
      }
    }
    car->rpm = rpm;
    car->gear = static_cast<int8_t>(i);
    car->base_speed = h * rpm * top[i];
    car->speed_adjust = v - car->base_speed;
  } else if (v <= -0.5f) {
    // Reverse is bounded by the first gear's top speed: with b at 60, v -75 becomes base_speed -60
    // and speed_adjust -15.
    car->gear = -2;
    const float b = h * top[0];
    if (-v <= b) {
      car->base_speed = v;
      car->speed_adjust = 0;
      car->rpm = -v / b;
    } else {
      car->base_speed = -b;
      car->speed_adjust = v + b;
      car->rpm = 1;
    }
    car->power = static_cast<float>(gear_curve(car->design, 0, car->rpm));
  } else {
    // Speeds between -0.5 and 0.5 become an exact 0, which the stop timers and car_can_respawn
    // test for.
    car->base_speed = car->speed_adjust = car->rpm = car->power = 0;
    car->gear = 0;
  }
  car->speed = car->base_speed + car->speed_adjust;
}

// The across part of gravity on the car's side: the verges pull by their bank.
static float side_gravity_y(const tCar* car) {
  // lane_side is 0 for the left verge, 1 for the road and 2 for the right verge. cur_chunk must be
  // valid here, as it is used as an index unchecked.
  const int k = car->cur_chunk;
  if (car->lane_side == 0) return -3 * angle_sin(chunk_shapes[k].iLeftBankAngle);
  if (car->lane_side == 2) return 3 * angle_sin(chunk_shapes[k].iRightBankAngle);
  return track_chunks[k].fGravity[1];
}

// Projects gravity onto the way the body points; a positive result speeds the car up. At rel_yaw 0
// only the part along the chunk counts, at a quarter turn (4096) only the part across.
float car_slope_pull(const tCar* car) {
  if (!chunk_valid(car->cur_chunk)) return 0;
  return track_chunks[car->cur_chunk].fGravity[0] * angle_cos(car->rel_yaw) +
         side_gravity_y(car) * angle_sin(car->rel_yaw);
}

// The wobbles must have died down and stop_timer must have run to 0. Its value -1 means the wait
// hasn't begun, so that blocks the respawn as well.
static bool car_can_respawn(const tCar* car) {
  return (car->speed == 0 || (car->health == 0 && car->life_timer < -54)) && car->pitch_wobble == 0 &&
         car->roll_wobble == 0 && car->stop_timer == 0;
}

// Progress is counted in chunks over all laps. With 100 chunks, a leader on lap 3 at chunk 50
// stands at 350; a car on lap 2 at chunk 40 is given a lap's credit and stands at 340, so it
// counts as lapped.
static void lapped_announcement(tCar* car) {
  if (car->drive_state != DRIVE_ON_ROAD || car->cur_chunk < 0) return;
  int leader = -1;
  int32_t lead = 0;
  for (int i = 0; i < numcars; ++i) {
    const tCar& c = Car[i];
    if (c.lives < 0) continue;
    // The whole check waits while a car still in play is in the first or last three chunks, where
    // the chunk index wraps round.
    if (c.last_chunk < 3 || c.last_chunk > chunk_count - 4) return;
    const int32_t distance = c.last_chunk + chunk_count * c.lap;
    if (leader < 0 || distance > lead) {
      leader = i;
      lead = distance;
    }
  }
  // Leaving here while speech is recent also leaves the lapped flag unchanged, so the message can
  // still come on a later tick.
  if (leader < 0 || leader == car->car_index || announce_speech_ticks >= -18) return;
  const tCar& l = Car[leader];
  if (l.drive_state != DRIVE_ON_ROAD || l.lives <= 0) return;
  const int32_t v = chunk_count * (car->lap + 1) + car->cur_chunk;
  const int32_t o = (l.cur_chunk >= 0 ? l.cur_chunk : l.last_chunk) + chunk_count * l.lap;
  const bool local = is_local_player_car(car->car_index);
  // The margin of one chunk on both sides keeps the flag from flipping while the two cars run
  // level.
  if (!car->lapped && o > v + 1) {
    car->lapped = 255;
    if (local) queueannouncement(51, 0x8000, 18, car->car_index);
  } else if (car->lapped && o < v - 1) {
    car->lapped = 0;
    if (local) queueannouncement(52, 0x8000, 18, car->car_index);
  }
}

static void car_announcements(tCar* car) {
  const int k = car->cur_chunk;
  const bool on_chunk = chunk_valid(k);
  // A hint to the pit lane for a damaged car entering it.
  if (on_chunk && car->drive_state == DRIVE_ON_ROAD && car->health < 50 && k != car->ref_chunk) {
    // The hint is held back in the last 200 chunks of the final lap. ref_chunk is renewed later in
    // the tick, so the test above passes only on the first tick in a new chunk.
    const bool last_lap_end = car->laps_done >= race_laps && chunk_count - k < 200;
    const bool pit = chunk_surface_words[k][1] & SURFACE_PIT_LANE;
    const bool pit_before = chunk_surface_words[prev_chunk_of(k)][1] & SURFACE_PIT_LANE;
    if (!last_lap_end && pit && !pit_before) queueannouncementidle(46, 0x8000, 18, car->car_index);
  }
  // Wrong way.
  if (car->wrong_way_timer > 0) --car->wrong_way_timer;
  // 4097 to 12287 is the half turn that faces backwards. Driving forwards keeps the timer at 180,
  // so the first warning needs 5 s of wrong heading, and the next one follows after 360 ticks, or
  // 10 s.
  const int32_t heading = car->travel_yaw & ANGLE_MASK;
  if (heading >= 4097 && heading <= 12287) {
    if (on_chunk && car->speed >= 200 && car->wrong_way_timer == 0) {
      queueannouncement(26, 0x8000, 18, car->car_index);
      car->wrong_way_timer = 360;
    }
  } else if (heading < 4097 || car->speed > 0) {
    car->wrong_way_timer = 180;
  }
  // Corners, once per chunk.
  const bool forward = heading < 4097 || heading > 12287;
  // The corner tables hold the message number plus one, so 0 means no message. chunk_flags serves
  // as the speed from which the fast message is chosen.
  int announcement = 0;
  if (on_chunk && forward) {
    if (car->speed >= chunk_flags[k])
      announcement = chunk_corner_fast[k];
    else if (car->speed > 80)
      announcement = chunk_corner_slow[k];
  }
  if (!on_chunk && heading > 12288) car->announced_chunk = -1;
  if (car->speed <= 80 || (on_chunk && announcement == 0)) {
    car->announced_chunk = -1;
  } else if (on_chunk && announcement > 0 && car->announced_chunk != k) {
    car->announced_chunk = static_cast<int16_t>(k);
    queueannouncementidle(announcement - 1, 0x8000, 18, car->car_index);
  }
}

static void body_wobble(tCar* car, const tCarDesign& d) {
  if (car->drive_state != DRIVE_AIRBORNE) ++car->wobble_phase;
  // The damping slides from bounce_damp_low towards bounce_damp_high as the swing grows: an
  // amplitude of 2048 gives a share of 0.5, the midpoint.
  float share = std::fabs(static_cast<float>(car->pitch_wobble_amp)) / 4096;
  if (share > 1) share = 1;
  const float damping = car->drive_state == DRIVE_OFF_ROAD
                            ? 0.9f
                            : d.bounce_damp_low - (d.bounce_damp_low - d.bounce_damp_high) * share;
  car->pitch_wobble_amp = trunc_int(car->pitch_wobble_amp * damping);
  // The product is taken in 64 bits because wobble_phase keeps counting up and would in time
  // overflow 32 bits.
  const float wave = angle_cos(static_cast<int32_t>((static_cast<int64_t>(car->wobble_phase) * d.bounce_rate) & ANGLE_MASK));
  car->pitch_wobble = trunc_int(car->pitch_wobble_amp * wave);
  // Cutting to a whole number lets the fading swing end at exactly 0 (1 * 0.9 becomes 0), which
  // car_can_respawn waits for.
  car->roll_wobble_amp = trunc_int(car->roll_wobble_amp * 0.9f);
  car->roll_wobble = trunc_int(0.9f * car->roll_wobble_amp * wave);
}

static void wheel_frame_step(tCar* car) {
  const float v = std::fabs(car->speed);
  if (!(v > 0)) return;
  if (v >= 300) {
    car->wheel_frame = 4;
    return;
  }
  // The distance left until the next frame change runs down by the speed. At 120 a frame lasts 300
  // units, or 2.5 ticks on average; below 100 a frame lasts 50, so one tick can need two changes,
  // hence the loop.
  car->wheel_distance -= v;
  while (car->wheel_distance < 0) {
    if (v >= 100) {
      car->wheel_frame = car->wheel_frame == 2 ? 3 : 2;
      car->wheel_distance += 300;
    } else {
      car->wheel_frame = car->wheel_frame == 0 ? 1 : 0;
      car->wheel_distance += 50;
    }
  }
}

static void body_lean(tCar* car, const tCarDesign& d) {
  int32_t s = std::fabs(car->speed) < d.lean_min_speed ? 0 : car->steer_input;
  int32_t step = d.lean_step, limit = d.lean_limit, back = d.lean_return;
  if (cheat_flags & 0x8000) {
    s = -s;  // the shrunken cars lean the other way, eight times as far
    step *= 8;
    limit *= 8;
    back *= 4;
  }
  // The lean moves against the sign of the steering by one step a tick and stops at the limit:
  // with limit 100 and step 30, 90 goes to 100. Without steering it returns to 0 and doesn't swing
  // past it.
  int32_t& lean = car->roll_offset;
  if (s < 0) {
    lean = lean + step < limit ? lean + step : limit;
  } else if (s > 0) {
    lean = lean - step > -limit ? lean - step : -limit;
  } else if (lean > 0) {
    lean = lean - back > 0 ? lean - back : 0;
  } else if (lean < 0) {
    lean = lean + back < 0 ? lean + back : 0;
  }
}

// The car's steering in the last two control words of its slot.
static bool steering_eased(const tCar* car) {
  // The low 16 bits of a control word are the signed steering. The mask wraps the ring, so with
  // ring_read 0 the earlier word is in slot 511. Going from -40 to -20 counts as eased, from 20 to
  // -20 doesn't.
  if (ring_read < 0 || car->car_index < 0 || car->car_index >= CAR_SLOTS) return false;
  const int16_t now = static_cast<int16_t>(control_ring[ring_read & 511][car->car_index] & 0xFFFF);
  const int16_t before = static_cast<int16_t>(control_ring[(ring_read - 1) & 511][car->car_index] & 0xFFFF);
  return std::abs(static_cast<int>(now)) < std::abs(static_cast<int>(before));
}

static void repair_area(tCar* car, int32_t side_word) {
  if (net_sim_authority || out_flags[car->car_index]) return;
  const bool wrecked = car->status_flags & CAR_WRECKED;
  if ((side_word & SURFACE_REPAIR) && std::fabs(car->speed) <= FLOAT_EPSILON && !wrecked) {
    car->repairing = 255;
    car->status_flags |= CAR_REPAIRING;
    const bool local = is_local_player_car(car->car_index);
    if (local && car->health < 100 && !car->repair_announced) {
      queueannouncement(41, 0x8000, 18, car->car_index);
      car->repair_announced = 255;
    }
    const int k = car->cur_chunk;
    // A repair bay belongs to one car at a time, so claiming it takes it away from the others.
    if (chunk_surface_words[k][1] & SURFACE_REPAIR_BAY) {
      for (int i = 0; i < numcars; ++i)
        if (i != car->car_index && Car[i].repair_bay == k) Car[i].repair_bay = -1;
      car->repair_bay = k;
    }
    // Half a point a tick brings health from 40 to 100 in 120 ticks.
    car->health += 0.5f;
    if (car->health >= 100) {
      car->health = 100;
      if (car->repair_announced) {
        if (local) queueannouncement(42, 0x8000, 18, car->car_index);
        car->repair_announced = 0;
      }
      car->repairing = 0;
      car->status_flags = 0;
    }
  } else {
    car->repairing = 0;
    if (!NetSimIsPuppet(car)) car->status_flags &= static_cast<uint8_t>(~CAR_REPAIRING);
  }
  // Moving off forgets the announcement, so the next stop can announce a repair again.
  if (std::fabs(car->speed) > FLOAT_EPSILON) car->repair_announced = 0;
}

// Settles the car, or lets it take off from a launching surface when it is
// clearly above it.
static void settle_or_launch(tCar* car, bool launch) {
  // The gap needed for a launch grows with speed, so small bumps don't lift a fast car: at 200 it
  // must be more than 3 units above the surface.
  const float surface = chunk_height_offset(car->pos[0], car->pos[1], car->cur_chunk);
  if (launch && car->pos[2] > surface + 0.015f * std::fabs(car->speed))
    car_takeoff(car);
  else
    settle_car_on_chunk(car);
}

// A wall at the outer edge of the verge on the car's side; true when hit.
static bool outer_wall(tCar* car, bool left, float edge, float reach) {
  // Positive y is the left side. With the edge at 500 and a reach of 30, a car at 480 is set back
  // to 470 so that its side just touches the wall.
  if (left && car->pos[1] + reach > edge) {
    car->pos[1] = edge - reach;
    wall_impact_pos(car, 12, 0);
    return true;
  }
  if (!left && car->pos[1] - reach < -edge) {
    car->pos[1] = reach - edge;
    wall_impact_neg(car, 12, 1);
    return true;
  }
  return false;
}

// A barrier at the road edge: the car stays on the side of the edge that
// its lane side names.
static void road_barrier(tCar* car, bool left, float q, float reach) {
  float& y = car->pos[1];
  // lane_side was set before the car moved, so it tells which side the car came from. With q 400
  // and a reach of 30, a road car at 380 goes back to 370 and a verge car at 420 goes out to 430.
  const bool on_road = car->lane_side == 1;
  if (left) {
    if (on_road && y + reach > q) {
      y = q - reach;
      wall_impact_pos(car, 12, 0);
    } else if (!on_road && y - reach < q) {
      y = q + reach;
      wall_impact_neg(car, 12, 0);
    }
  } else {
    if (on_road && y - reach < -q) {
      y = reach - q;
      wall_impact_neg(car, 12, 1);
    } else if (!on_road && y + reach > -q) {
      y = -q - reach;
      wall_impact_pos(car, 12, 1);
    }
  }
}

// The order counts: the surface under the start position sets grip and gravity, the car then turns
// and moves, the walls of the chunk it ends in correct it, and only then is the direction of
// travel fitted to the grip. cur_chunk must be valid.
static void drive_on_road(tCar* car, const tCarDesign& d) {
  int k = car->cur_chunk;
  const float q0 = road_half_width_at(k, car->pos[0]);
  wall_angles_for(k);
  car->lane_side = car->pos[1] > q0 ? 0 : car->pos[1] < -q0 ? 2 : 1;
  repair_area(car, chunk_surface_words[k][car->lane_side]);

  const tTrackChunk& t = track_chunks[k];
  int grip_row = car->lane_side == 1 ? t.iGripRoad : car->lane_side == 0 ? t.iGripLeft : t.iGripRight;
  // This cheat bit gives all surfaces the grip of row 10; the clamp below keeps a grip index from
  // the track inside grip_table.
  if (cheat_flags & 0x400) grip_row = 10;
  if (grip_row < 0) grip_row = 0;
  if (grip_row >= GRIP_ROWS) grip_row = GRIP_ROWS - 1;
  const float grip_most = (car->status_flags & CAR_WRECKED) ? 10.0f : d.grip_limit;

  const float gx = t.fGravity[0], gy = side_gravity_y(car), gz = t.fGravity[2];
  const float pull = car_slope_pull(car);
  // With the engine at its limit, or on level ground, the extra speed fades by 1 a tick and the
  // rest is dropped: 2.5, 1.5, 0.5, 0.
  if ((car->rpm == 1 && car->gear != -1) || pull == 0) {
    float& a = car->speed_adjust;
    a = a > 1 ? a - 1 : a < -1 ? a + 1 : 0;
    if (std::fabs(a) < 0.1f) a = 0;
  }

  // Steering turns the body; impacts spin it.
  const float v = std::fabs(car->speed);
  const int32_t steer = car->steer_input;
  int32_t turn = 0;
  // Steering bites harder at low speed: steer 100 turns the body by 160 near standstill, 130 at
  // 180 and 100 from 360 up. In reverse the sign flips, giving -88 at speed 100.
  if (steer != 0) {
    if (car->speed < 0)
      turn = trunc_int(-steer * (4500 - 23 * v) * 0.0004);
    else if (v >= 360)
      turn = steer;
    else
      turn = trunc_int((360 - v) * 6 * steer / 3600 + steer);
  }
  if (v < d.lean_min_speed)
    car->rel_yaw = static_cast<int16_t>((car->rel_yaw + car->spin_rate) & ANGLE_MASK);
  else
    car->rel_yaw = static_cast<int16_t>((car->rel_yaw + car->spin_rate + turn + car->slope_steer) & ANGLE_MASK);
  // The spin loses 50 a tick and ends at exactly 0, which the realignment of the body further down
  // requires.
  car->spin_rate = car->spin_rate > 50 ? car->spin_rate - 50 : car->spin_rate < -50 ? car->spin_rate + 50 : 0;

  const float yc = std::fabs(angle_cos(car->rel_yaw)), ys = std::fabs(angle_sin(car->rel_yaw));
  // Index 0 is how far the car extends across the chunk, index 1 along it. A straight car extends
  // across by its half width, a car standing sideways by its half length.
  car->car_reach[0] = ys * car_half_length + yc * car_half_width;
  car->car_reach[1] = yc * car_half_length + ys * car_half_width;
  int32_t drift = trunc_int((v < 100 ? v : 100) * (gy * angle_cos(car->rel_yaw) - gx * angle_sin(car->rel_yaw)) / 6);
  // Used on the next tick, since rel_yaw has already been turned in this one.
  car->slope_steer = drift > 16 ? 16 : drift < -16 ? -16 : drift;

  if (!race_started || car->repairing)
    car->speed_adjust = 0;
  else if ((pull > 0 || v > 2) && car->health > 0)
    car->speed_adjust += pull * 0.125f;

  // Move, and pass into the next or previous chunk.
  float step = car->speed;
  if (car->gear >= 0 && car->power > 0 && step < 1) step = 1;
  car->pos[0] += step * angle_cos(car->travel_yaw);
  car->pos[1] += step * angle_sin(car->travel_yaw);
  if (car->speed < 200) car->pos[2] += step * angle_sin(car->pitch);
  car->pos[2] += gz;
  // The car has left the chunk by its end, so k and the wall angles must be renewed before the
  // edges are tested. t and grip_row still belong to the chunk where the tick began.
  if (std::fabs(car->pos[0]) > track_chunks[k].fHalfLength) {
    k = locate_chunk(car);
    wall_angles_for(k);
  }

  const float x = car->pos[0];
  const int zone = surface_zone(k, x, car->pos[1]);
  const int32_t side_word = chunk_surface_words[k][zone];
  const bool launch = (side_word & SURFACE_LAUNCH) && car->speed >= 0 &&
                      !((side_word & SURFACE_SPEED_LIMITED_LAUNCH) && car->speed > 240);

  // Walls and edges.
  const float reach = car->car_reach[0];
  const float q = road_half_width_at(k, x);
  float& y = car->pos[1];
  // Here the road itself is closed, so a car on the verge is pushed outwards: with q 400 and a
  // reach of 30, y 420 becomes 430. The next two branches close a verge and push the car back onto
  // the road.
  if ((chunk_surface_words[k][1] & SURFACE_WALL) && q >= std::fabs(y) - reach) {
    if (y < 0) {
      y = -q - reach;
      wall_impact_pos(car, 12, 1);
    } else {
      y = q + reach;
      wall_impact_neg(car, 12, 0);
    }
  } else if ((chunk_surface_words[k][0] & SURFACE_WALL) && q <= y + reach) {
    y = q - reach;
    wall_impact_pos(car, 12, 0);
  } else if ((chunk_surface_words[k][2] & SURFACE_WALL) && -q >= y - reach) {
    y = reach - q;
    wall_impact_neg(car, 12, 1);
  } else {
    const bool left = y > 0;
    const tChunkShape& sh = chunk_shapes[k];
    const int type = left ? sh.iLeftWallType : sh.iRightWallType;
    const float edge = verge_outer_edge_at(k, x, left);
    const float across = std::fabs(y);
    switch (type) {
      case 5:
        outer_wall(car, left, edge, reach);
        road_barrier(car, left, q, reach);
        settle_or_launch(car, launch);
        break;
      case 6:
      case 9:
        // These types let go early: with the edge at 500 and a reach of 40 the car falls beyond
        // 480, while on an open edge of the default case it holds on up to 520.
        if (across > edge - reach / 2) {
          car_takeoff(car);
          return;
        }
        road_barrier(car, left, q, reach);
        settle_or_launch(car, launch);
        break;
      case 1:
      case 3:
      case 4:
      case 7:
      case 8:
        if (!outer_wall(car, left, edge, reach)) settle_or_launch(car, launch);
        break;
      default:  // 0, 2 and no wall type: the edge is open
        if (edge < across - reach / 2) {
          car_takeoff(car);
          return;
        }
        settle_or_launch(car, launch);
        break;
    }
  }
  // After a launch cur_chunk is negative, and the lines below would use it as an array index.
  if (car->cur_chunk < 0) return;  // launched

  // Holes.
  k = car->cur_chunk;
  const int hole_zone = surface_zone(k, car->pos[0], car->pos[1]);
  if (track_chunks[k].fHalfLength > car_half_length && (chunk_surface_words[k][hole_zone] & SURFACE_NO_FLOOR)) {
    car_takeoff(car);
    return;
  }
  wall_side_test(car);

  // Grip: the direction of travel follows the body, within the grip.
  const tGripRow& row = grip_table[grip_row];
  const float m = health_factor(car);
  // Damage lowers grip: the divisor is 1 at full strength and about 2 at health 0.
  const float divisor = 2.5f - 1.5f * m;
  float g0 = (row.low_grip + d.grip_bonus) / divisor;
  g0 = g0 < 0 ? 0 : g0 > grip_most ? grip_most : g0;
  float w;
  if (v <= row.low_limit) {
    // From standstill to low_limit the grip runs in a straight line from 200 * m to g0: with m 1,
    // g0 100 and a limit of 50, speed 25 gives 150.
    w = (g0 - 200 * m) / row.low_limit * v + 200 * m;
  } else {
    float g1 = (row.high_grip + d.grip_bonus) / divisor;
    g1 = g1 < 0 ? 0 : g1 > grip_most / 2 ? grip_most / 2 : g1;
    const float high = row.high_limit * m;
    // From low_limit on it runs from g0 to g1: with limits 50 and 500, g0 100 and g1 75, speed 275
    // gives 87.5. Equal limits would divide by zero, so they take g0. Past the high limit the line
    // runs on and can turn negative, which the floor on allowed catches.
    w = high == row.low_limit ? g0
                              : (v - high) / (row.low_limit - high) * g0 + (v - row.low_limit) / (high - row.low_limit) * g1;
  }
  const int32_t slip = signed_angle(car->rel_yaw - car->travel_yaw);
  // The greatest turn per tick in angle units; it grows with the slide, up to five times w when
  // the car moves square to its body.
  int32_t allowed = trunc_int((4 * std::fabs(angle_sin(slip)) + 1) * w);
  if (allowed < 0) allowed = 0;
  if (!car->control_off) car->travel_yaw = turn_toward(car->travel_yaw, car->rel_yaw, allowed);
  if (human_flags[car->car_index] && car->spin_rate == 0 && (car->steer_input == 0 || steering_eased(car)))
    car->rel_yaw = static_cast<int16_t>(turn_toward(car->rel_yaw, car->travel_yaw, allowed));

  // A car out of control or wrecked rolls to a stop and is put back.
  if (car->control_off || (car->status_flags & CAR_WRECKED)) {
    car->speed = car->speed - 2 > 0 ? car->speed - 2 : 0;
    // The wait is armed by -1 and starts only at standstill: 72 ticks, or 2 s, before
    // car_can_respawn can pass.
    if (car->speed == 0 && car->stop_timer == -1) car->stop_timer = 72;
    set_car_speed(car, car->speed);
    if (car_can_respawn(car)) respawn_car(car);
    if (car->stop_timer > 0) --car->stop_timer;
  }
}

// The mean height of the road's edge points of a chunk and the next one.
static float road_edge_height(int k) {
  const int n = next_chunk_of(k);
  return (chunk_points[k].fPoint[2][2] + chunk_points[k].fPoint[3][2] + chunk_points[n].fPoint[2][2] +
          chunk_points[n].fPoint[3][2]) *
         0.25f;
}

static void drive_off_road(tCar* car) {
  if (car->stop_timer == -1 && car->speed == 0)
    car->stop_timer = 143;
  else if (car->stop_timer > 0)
    --car->stop_timer;
  car->pos[0] += car->speed * angle_cos(car->travel_yaw);
  car->pos[1] += car->speed * angle_sin(car->travel_yaw);
  const int last = car->last_chunk;
  if (chunk_valid(last)) {
    // Under a raised road ahead or behind there is no way on.
    int ahead = next_chunk_of(next_chunk_of(last)), behind = prev_chunk_of(prev_chunk_of(last));
    if (road_edge_height(ahead) > chunk_floor_heights[ahead] + 20 ||
        road_edge_height(behind) > chunk_floor_heights[behind] + 20)
      car->speed = 0;
    // Across the chunk the car stays inside the outermost profile points.
    float lo = 0, hi = 0;
    for (int i = 0; i < 6; ++i) {
      float p[3];
      world_point_to_chunk(last, chunk_profile_points[last].fPoint[i], p);
      if (i == 0 || p[1] < lo) lo = p[1];
      if (i == 0 || p[1] > hi) hi = p[1];
    }
    // The car's half length is kept free on both sides whichever way it faces. On ground narrower
    // than that, lo passes hi and the limit is skipped.
    lo += car_half_length;
    hi -= car_half_length;
    if (lo < hi) {
      float local[3];
      world_point_to_chunk(last, car->pos, local);
      if (local[1] < lo || local[1] > hi) {
        local[1] = local[1] < lo ? lo : hi;
        chunk_point_to_world(last, local, car->pos);
        car->speed = 0;
      }
    }
  }
  int candidate = -1;
  locate_car_chunk(car, &candidate);
  car->speed = car->speed - 6 > 0 ? car->speed - 6 : 0;
  set_car_speed(car, car->speed);
  if (car_can_respawn(car)) respawn_car(car);
}

static void drive_in_flight(tCar* car) {
  // Gravity changes the velocity before the position moves: a rise of 10 continues as 7, 4, 1, -2.
  car->air_vel_z -= 3;
  car->pos[0] += car->air_vel_x;
  car->pos[1] += car->air_vel_y;
  car->pos[2] += car->air_vel_z;
  // A zero vector has no angle, so the pitch is set level instead.
  if (std::fabs(car->air_vel_z) < FLOAT_EPSILON && std::fabs(car->air_speed) < FLOAT_EPSILON)
    car->pitch = 0;
  else
    car->pitch = static_cast<int16_t>(vector_angle(car->air_speed, car->air_vel_z));
  car->roll = static_cast<int16_t>((car->roll + car->air_roll_rate) & ANGLE_MASK);
  car->rel_yaw = static_cast<int16_t>(turn_toward(car->rel_yaw, car->travel_yaw, 400));
  car_track_contact(car);
  // The contact call may have ended the flight, so the state is tested again.
  if (car->drive_state == DRIVE_AIRBORNE && car->health <= 0 && car->life_timer < -90) respawn_car(car);
}

static void land_off_road(tCar* car) {
  if (car->drive_state != DRIVE_AIRBORNE || car->lives <= 0 || !chunk_valid(car->last_chunk)) return;
  const float floor = chunk_floor_heights[car->last_chunk];
  if (!(car->pos[2] < floor)) return;
  // A twentieth of the falling speed becomes damage: landing at 100 costs 5.
  apply_car_damage(car, std::fabs(car->air_vel_z) * 0.05f);
  car->drive_state = DRIVE_OFF_ROAD;
  car->pos[2] = floor;
  queuecarsound(2, car->car_index, 0x7FFF);
  car->travel_yaw = car->rel_yaw & ANGLE_MASK;
  const int32_t roll = car->roll & ANGLE_MASK;
  int32_t roll_from;
  // Landing more than about a quarter turn over leaves the car on its roof at roll 8192, out of
  // control. Only the difference from that rest position rocks on: roll 9000 leaves 808.
  if (roll >= 4096 && roll <= 12288) {
    if (!net_sim_authority) car->control_off = -1;
    car->steer_input = 0;
    car->roll = 8192;
    car->pos[2] += car_model_boxes[car->design < CAR_DESIGN_COUNT ? car->design : 0][4][2];
    roll_from = roll - 8192;
  } else {
    car->roll = 0;
    car->control_off = 0;
    roll_from = roll;
  }
  // The landing tilt becomes the starting swing of body_wobble, and phase 0 starts its cosine at
  // the top, so the car rocks into place from the tilt it landed with.
  car->pitch_wobble_amp = car->pitch_wobble = signed_angle(car->pitch);
  car->roll_wobble_amp = car->roll_wobble = signed_angle(roll_from);
  car->pitch = 0;
  car->wobble_phase = 0;
}

void drive_car(tCar* car) {
  const tCarDesign& d = design_record(car->design);
  lapped_announcement(car);

  // Timers; the engine start falls due when its timer was 1 or 0.
  const bool start_due = car->engine_start_timer <= 1;
  if (car->engine_start_timer) --car->engine_start_timer;
  if (car->bump_timer) --car->bump_timer;
  if (car->wall_hit_timer) --car->wall_hit_timer;
  if (car->effect_timer && !net_sim_authority) --car->effect_timer;

  const bool local = is_local_player_car(car->car_index);
  if (car->throttle == 0 && start_due && car->accelerating && car->drive_state == DRIVE_ON_ROAD) {
    // The number is drawn before driving_extra_option is looked at, so the option doesn't change
    // how many are drawn here. A start fails from 19 up at health 100, but from 10 up at health 0.
    const int r = random_scale(20, rand_next());
    if (driving_extra_option && r >= car->health * 0.09f + 10) {
      if (local) sfxsample(29, 0x8000);
      car->engine_start_timer = 72;
    } else {
      if (local) sfxsample(28, 0x8000);
      car->throttle = 255;
      car->engine_start_timer = 36;
    }
  } else if (car->throttle && start_due && car->rpm == 0 && !car->accelerating) {
    car->throttle = 0;
  }

  if (car->rpm < 1) {
    car->over_rev = 0;
  } else {
    car->over_rev += car->rev_step;
    if (car->over_rev < -1000) car->over_rev = -1000;
  }
  car->engine_wobble = (car->engine_wobble + 512 + random_scale(4, rand_next())) & ANGLE_MASK;

  if (local) car_announcements(car);
  body_wobble(car, d);

  // The speed follows the engine; on the chunks by limited steps.
  float delta = car->base_speed + car->speed_adjust - car->speed;
  // On a chunk, speed gains at most 2 and loses at most 6 a tick, so going from 100 to 110 takes
  // five ticks. Elsewhere, and for design 9, it jumps to the target.
  if (car->cur_chunk != -1 && car->design != 9) delta = delta < -6 ? -6 : delta > 2 ? 2 : delta;
  if (std::fabs(car->speed + delta) < 0.1f) {
    car->speed = 0;
    car->speed_adjust = 0;
  } else {
    car->speed += delta;
  }
  if (!race_started && car->drive_state == DRIVE_ON_ROAD) car->base_speed = car->speed = car->speed_adjust = 0;

  update_car_particles(car);
  wheel_frame_step(car);

  if (chunk_valid(car->cur_chunk)) {
    // Must follow car_announcements, which compares against the old ref_chunk. last_chunk keeps
    // its value off the chunks, where landing and off-road driving rely on it.
    car->ref_chunk = car->cur_chunk;
    car->last_chunk = car->cur_chunk;
    if (!(chunk_surface_words[car->cur_chunk][1] & SURFACE_PIT_LANE)) car->in_pit_lane = 0;
  }

  body_lean(car, d);

  for (int i = 0; i < 3; ++i) car->prev_pos[i] = car->pos[i];
  for (int v = 0; v < view_count && v < 2; ++v)
    if (watched_car[v] == car->car_index) update_lane_target(car, 1, v);

  if (car->drive_state == DRIVE_AIRBORNE)
    drive_in_flight(car);
  else if (car->drive_state == DRIVE_ON_ROAD && chunk_valid(car->cur_chunk))
    drive_on_road(car, d);
  else
    drive_off_road(car);

  // Runs after whichever mover was chosen, so a car that took off in this same tick is also tested
  // against the floor.
  land_off_road(car);

  // The lap clock; the last lap's time stays on show for 4 s.
  if (out_flags[car->car_index]) return;
  if (race_started && car->lap_time < 1000) {
    car->lap_time += 1.0f / 36;
    car->race_time += 1.0f / 36;
    if (car->lap_time > 4 || car->laps_done <= 1) car->shown_lap_time = car->lap_time;
  }
}
