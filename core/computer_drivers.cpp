/*
 * Steers every computer car that is on the road, one tick at a time. ai_control first lets a car
 * reconsider its behaviour and lane, then takes a target speed from the track, a target point and
 * the nearest neighbours from the line planner. The chosen mode shifts that point sideways or
 * changes the speed wish to pass, block, ram or pit, and the result ends as a steering input and
 * one pedal call. Plans are kept in the car between ticks, because a car plans afresh only when
 * its group comes up. Distances along the lap come from the chunk_start table, which has to match
 * the loaded track before span_to is used.
 */
#include "core/computer_drivers.h"

#include <cmath>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/moving_sections.h"
#include "core/player_control.h"
#include "core/race_helpers.h"
#include "core/track_contact.h"
#include "sound/sound.h"
#include "track/track_data.h"
#include "track/view_transform.h"

// The four weights of each row add up to 100, which the draw in ai_pick_behaviour relies on. A far
// time may equal its near time (the third row has 1.6 and 1.6): the blend then becomes a plain
// switch.
const tAiProfile ai_profiles[16] = {
    {{20, 40, 40, 0}, 2, 2.5f, 1.0f, 3.0f, 1.0f, 5000},   {{50, 30, 10, 10}, 0, 4.0f, 1.0f, 2.8f, 1.0f, 5000},
    {{70, 20, 5, 5}, 0, 2.0f, 1.0f, 1.6f, 1.6f, 5000},    {{90, 5, 0, 5}, 0, 1.4f, 1.0f, 4.0f, 3.0f, 5000},
    {{10, 50, 35, 5}, 2, 1.4f, 1.0f, 3.1f, 1.0f, 9000},   {{30, 45, 5, 20}, 0, 2.0f, 1.0f, 2.0f, 1.0f, 9000},
    {{10, 20, 70, 0}, 4, 2.0f, 2.0f, 4.3f, 1.0f, 8000},   {{30, 30, 5, 35}, 2, 2.5f, 1.2f, 2.8f, 1.0f, 8000},
    {{25, 25, 25, 25}, 40, 3.0f, 2.0f, 3.0f, 2.0f, 5000}, {{20, 70, 5, 5}, 0, 1.4f, 1.0f, 2.0f, 1.0f, 5000},
    {{70, 5, 5, 20}, 0, 2.0f, 1.0f, 4.0f, 1.4f, 5000},    {{15, 75, 5, 5}, 0, 1.4f, 1.0f, 3.4f, 1.0f, 5000},
    {{70, 20, 10, 0}, 0, 3.0f, 1.0f, 4.0f, 1.0f, 11000},  {{85, 5, 5, 5}, 0, 3.0f, 1.0f, 4.0f, 1.4f, 11000},
    {{20, 60, 5, 15}, 0, 4.0f, 1.2f, 4.0f, 1.4f, 9000},   {{20, 40, 0, 40}, 1, 3.0f, 2.0f, 3.4f, 1.0f, 9000},
};
// Percent of the design's top speed in its highest gear. Index this and the next two tables
// through level(), which keeps the difficulty inside 0..5.
const int32_t ai_top_speed_percent[6] = {100, 97, 94, 90, 85, 80};
// Full slow-down for a car 80 or more chunks ahead of the best human; ai_control eases toward it
// from 20 chunks on.
const float ai_far_ahead_factor[6] = {1.0f, 0.96f, 0.92f, 0.88f, 0.84f, 0.8f};
// Chance that a drawn behaviour other than racing is turned back into racing: none at difficulty
// 0, certain at 5.
const int32_t ai_behaviour_veto_percent[6] = {0, 20, 40, 60, 80, 100};

namespace {

constexpr float FLOAT_EPSILON = 1.1920929e-7f;
// Negative and far beyond any blend time, so a test for time >= 0 fails and the blends leave the
// target where it is.
constexpr float NO_CONTACT = -10000;
// The race runs 36 ticks a second, so the hold of 1080 ticks used below lasts 30 seconds.
constexpr float TICK_SECONDS = 1.0f / 36;
// Road-word bits the computer drivers read.
constexpr int32_t SURFACE_NO_OVERTAKING = 0x00800000;
constexpr int32_t SURFACE_NO_SPEED_CAP = 0x10000000;

// Callers use the result as a lane or bay index, so it has to stay in 0..n-1. Each call takes a
// number from the shared generator, so adding or dropping a call shifts the draws that follow.
int random_below(int n) { return random_scale(n, rand_next()); }

// The mask keeps the slot inside the 16 profile rows.
int slot_of(const tCar* car) { return car->car_index & 15; }

int level() { return difficulty < 0 ? 0 : difficulty > 5 ? 5 : difficulty; }

const tAiProfile& profile_of(const tCar* car) { return ai_profiles[slot_of(car)]; }

// The last gear in use holds the top speed; a design needs at least one gear, or the index would
// be -1.
float top_speed_of(const tCarDesign& d) { return d.top_speeds[d.gear_count - 1]; }

// Chunks from `from` to `to` the short way round the loop, -n/2 .. n/2.
int chunk_distance(int from, int to) {
  // On a loop of 100 chunks, going from 95 to 3 gives -92, which wraps to 8 ahead; from 3 to 95
  // gives 92, which wraps to -8.
  int d = to - from;
  if (d > chunk_count / 2) d -= chunk_count;
  if (d < -(chunk_count / 2)) d += chunk_count;
  return d;
}

// Length along the track from the start of chunk 0 to the start of each
// chunk, [chunk_count] the whole lap (see ai_measure_track), and the
// chunk count and the tick it was measured for.
double chunk_start[MAX_TRACK_CHUNKS + 1];
// No track has -1 chunks, so the first plan measures the track even if nothing did so before.
int measured_chunks = -1;
int32_t measured_tick = -1;

// Length along the track from the start of chunk `from` to the start of
// the chunk `chunks` (-n/2 .. n/2) away, negative behind.
float span_to(int from, int chunks) {
  int to = from + chunks;
  if (to >= chunk_count) to -= chunk_count;
  if (to < 0) to += chunk_count;
  // Across the start line the raw difference has the wrong sign and needs one lap added or taken
  // off. With a lap of 1000, from a start at 950 to one at 30 ahead: -920 + 1000 = 80.
  double span = chunk_start[to] - chunk_start[from];
  if (chunks >= 0 && to < from) span += chunk_start[chunk_count];
  if (chunks < 0 && to > from) span -= chunk_start[chunk_count];
  return static_cast<float>(span);
}

// The last lap's last 200 chunks: no more pit stops.
bool on_last_stretch(const tCar* car) {
  // On a track of fewer than 200 chunks the whole last lap counts.
  return car->laps_done >= race_laps && chunk_count - car->cur_chunk < 200;
}

bool has_finished(const tCar* car) { return out_flags[slot_of(car)] != 0; }

bool alive(const tCar* car) { return car->lives > 0 && car->health > 0; }

// A computer car of player 1's design tells player 1 what it does.
void announce_to_player1(const tCar* car, int type) {
  // The range check on player1_car has to come before Car is indexed with it.
  if (player_mode == 2 || (cheat_flags & 0x4000) || player1_car < 0 || player1_car >= CAR_SLOTS) return;
  if (car->design > 7 || car->design != Car[player1_car].design) return;
  // Two messages are queued in order, the first chosen by the design and the second by the event:
  // 61 plus the behaviour, 69 for turning round, 70 for starting a pit stop.
  queueannouncement(car->design + 71, 0x8000, 18, car->car_index);
  queueannouncement(type, 0x8000, 18, car->car_index);
}

// The present human car with the best race position, or null.
const tCar* best_human() {
  // The result is null when no human car is left in the race, so callers have to test it. On equal
  // positions the lower slot is kept.
  const tCar* best = nullptr;
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    const tCar& c = Car[i];
    if (!human_flags[i] || absent_cars[i] || c.lives < 0) continue;
    if (!best || c.race_position < best->race_position) best = &c;
  }
  return best;
}

int laps_and_chunks(const tCar* car) {
  // A car off the track has no valid chunk and is counted at the last one it was on. In lap 3 of a
  // 100-chunk track, chunk 20 gives 320.
  const int chunk = chunk_valid(car->cur_chunk) ? car->cur_chunk : car->last_chunk;
  return car->lap * chunk_count + chunk;
}

// Lateral target, speed difference and brake request of one tick.
struct tAiAim {
  // Both are in the frame of the car's current chunk: x along the track, y across it with left
  // positive.
  float x, y;
  float speed;     // target speed
  // Only its sign and whether it reaches 1 matter in the end, as it is truncated to choose between
  // accelerating, coasting and braking.
  float h;         // speed difference the pedal follows
  // Overrides h. Helpers set it to true, so it has to start as false.
  bool brake;
};

void pick_repair_bay(tCar* car) {
  if (repair_bay_count <= 0) return;
  // The search starts at a random bay and goes round once: with four bays and a start of 2 it
  // tries 2, 3, 0, 1. If other cars hold them all, repair_bay stays unset and ai_control tries
  // again on a later tick.
  const int start = random_below(repair_bay_count);
  for (int i = 0; i < repair_bay_count; ++i) {
    const int bay = repair_bays[(start + i) % repair_bay_count];
    bool held = false;
    for (int j = 0; j < numcars && j < CAR_SLOTS; ++j)
      if (j != slot_of(car) && Car[j].repair_bay == bay) held = true;
    if (!held) {
      car->repair_bay = bay;
      return;
    }
  }
}

// Passing the car ahead, or the one being passed that is now behind.
void race_past(tCar* car, const tAiLine& line, const tAiProfile& prof, tAiAim* aim) {
  const int slot = slot_of(car);
  // A time of zero or more means the gap is closing or the cars are level; a car ahead that is
  // drawing away is not avoided.
  if (line.ahead >= 0 && line.ahead_time >= 0) {
    aim->y = ai_avoid_car(slot, line.ahead, line.ahead_time, aim->y, prof.avoid_far_time, prof.avoid_near_time,
                          &aim->brake);
    // Remembered so that, once passed and now behind, the same car is still given room until its
    // time leaves the avoiding range. Otherwise this car would cut back across its nose.
    car->avoided_car = line.ahead;
  } else if (line.behind >= 0 && line.behind == car->avoided_car) {
    aim->y = ai_avoid_car(slot, line.behind, line.behind_time, aim->y, prof.avoid_far_time, prof.avoid_near_time,
                          &aim->brake);
  }
}

// Blocking the car behind; true when it did.
bool block(const tCar* car, const tAiLine& line, const tAiProfile& prof, tAiAim* aim) {
  // Cars of the same design do not block one another.
  if (line.behind < 0 || Car[line.behind].design == car->design) return false;
  aim->y = blend_towards_car(line.behind, line.behind_time, prof.far_time, prof.near_time, aim->y);
  return true;
}

void pit_stop(tCar* car, const tAiLine& line, const tAiProfile& prof, const tCarDesign& d, tAiAim* aim) {
  // Runs once per visit, while in_pit_lane is still clear. The hold keeps ai_pick_behaviour from
  // changing the behaviour or the direction during the stop.
  if (!car->in_pit_lane) {
    car->in_pit_lane = 255;
    car->behaviour_hold = 1080;
    announce_to_player1(car, 70);
  }
  race_past(car, line, prof, aim);
  const int k = car->cur_chunk;
  const bool on_repair = chunk_surface_words[k][car->lane_side & 3] & SURFACE_REPAIR;
  if (chunk_valid(car->repair_bay)) {
    const int chunks = chunk_distance(k, car->repair_bay);
    const float forward = car->speed * angle_cos(car->travel_yaw);
    // The bay has been overshot, so the car brakes at once.
    if (chunks < 0) {
      aim->brake = true;
    } else if (std::fabs(forward) > FLOAT_EPSILON) {
      // Assumes braking from top speed takes brake_time seconds and scales with speed: at 100 of a
      // top speed of 200 with brake_time 2 it needs 36 ticks. Three chunks of length 1000 are
      // covered in 30 ticks at that speed, so braking starts; five chunks take 50, so it can wait.
      const float stop_ticks = forward * d.brake_time * 36 / top_speed_of(d);
      const float reach_ticks = std::fabs(chunks * 2 * track_chunks[k].fHalfLength / forward);
      if (stop_ticks > reach_ticks) aim->brake = true;
    }
  }
  // Repair begins only at a standstill on the repair surface.
  if (std::fabs(car->speed) <= FLOAT_EPSILON && on_repair) car->repairing = 255;
  // Braking for the bay may stop the car too early. Cancelling the brake and asking for speed 40
  // lets it creep on: at speed 15, h becomes 25 and the car accelerates.
  if (car->speed < 40 && !on_repair && !car->repairing) {
    // Short of the repair area it rolls on slowly.
    aim->brake = false;
    aim->h = 40 - car->speed;
  }
}

// The steering toward a point (dx, dy) away: the angle to it less the
// car's heading, within the design's limit.
int32_t steer_towards(const tCar* car, float dx, float dy, int32_t limit) {
  // Too close to give a direction: both parts become exactly zero and the heading is taken as 0
  // below.
  if (std::fabs(dx) < FLOAT_EPSILON && std::fabs(dy) < FLOAT_EPSILON) dx = dy = 0;
  // Most ticks a computer car steers at its limit: when the point lies
  // ahead more than two units beyond the limit either way, the limit is
  // the answer whatever the exact angle, and no arctangent is needed.
  const float c = angle_cos(car->rel_yaw), s = angle_sin(car->rel_yaw);
  // The offset turned into the car's own axes, so the test compares slopes instead of angles.
  const float ahead = dx * c + dy * s, across = dy * c - dx * s;
  // A quarter turn is 4096 angle units, so a limit below 4000 keeps the tangent finite and
  // positive. A point behind the car has to take the exact path, because the slope alone cannot
  // tell it from one in front.
  if (limit >= 0 && limit < 4000 && ahead > 0 && std::fabs(across) > ahead * angle_tan(limit + 2))
    return across > 0 ? limit : -limit;
  const int32_t heading = dx == 0 && dy == 0 ? 0 : vector_angle(dx, dy);
  // The difference has to be signed before the clamp, or a slight turn to one side would read as
  // almost a full turn to the other.
  const int32_t turn = signed_angle(heading - car->rel_yaw);
  return turn > limit ? limit : turn < -limit ? -limit : turn;
}

}  // namespace

void ai_measure_track() {
  // A chunk count that does not fit the table measures nothing, so the loop cannot write past its
  // end.
  const int n = chunk_count > 0 && chunk_count <= MAX_TRACK_CHUNKS ? chunk_count : 0;
  measured_chunks = chunk_count;
  measured_tick = race_tick_count;
  chunk_start[0] = 0;
  // The entry after the last chunk ends up as the lap length, which span_to needs when it crosses
  // the start line. Half lengths of 500 give 0, 1000, 2000 and so on.
  for (int k = 0; k < n; ++k) chunk_start[k + 1] = chunk_start[k] + 2 * track_chunks[k].fHalfLength;
}

float blend_by_distance(float time, float far_time, float near_time, float from, float to) {
  const float t = std::fabs(time);
  // Testing the near time first and then the far time keeps the division away from zero when the
  // two are equal. With far 3, near 1 and a time of 2 or -2, a blend from 0 to 400 gives 200.
  if (t <= near_time) return to;
  if (t >= far_time) return from;
  return from + (to - from) * (far_time - t) / (far_time - near_time);
}

float blend_towards_car(int other, float time, float far_time, float near_time, float y) {
  // Without a valid other car the target stays as it is.
  if (other < 0 || other >= CAR_SLOTS) return y;
  return blend_by_distance(time, far_time, near_time, y, Car[other].pos[1]);
}

void car_lateral_extent(const tCar* car, float* right, float* left) {
  const int k = car->cur_chunk;
  // Off the track there is no known free space, so both limits collapse onto the car.
  if (!chunk_valid(k)) {
    *right = *left = car->pos[1];
    return;
  }
  const float x = car->pos[0];
  const float w = road_half_width_at(k, x);
  // Left is positive and right negative, so the right edge changes sign.
  const float left_edge = verge_outer_edge_at(k, x, true), right_edge = -verge_outer_edge_at(k, x, false);
  const int32_t* words = chunk_surface_words[k];
  const tChunkShape& s = chunk_shapes[k];
  // A verge counts as free space only if it has a floor and no barrier stands between it and the
  // road.
  const bool left_open = !(words[0] & SURFACE_NO_FLOOR) && !road_edge_barrier(s.iLeftWallType);
  const bool right_open = !(words[2] & SURFACE_NO_FLOOR) && !road_edge_barrier(s.iRightWallType);
  const bool road_floor = !(words[1] & SURFACE_NO_FLOOR);
  // The same barrier that keeps cars off a verge shuts in a car already on it. With a road half
  // width of 1000 and a left verge out to 1500, a car on that verge has 1000..1500 behind a
  // barrier; without one, and with a road floor, it may cross to -1000 or to the far edge of an
  // open right verge.
  switch (car->lane_side) {
    case 0:  // left verge
      *left = left_edge;
      *right = !road_edge_barrier(s.iLeftWallType) && road_floor ? (right_open ? right_edge : -w) : w;
      break;
    case 2:  // right verge
      *right = right_edge;
      *left = !road_edge_barrier(s.iRightWallType) && road_floor ? (left_open ? left_edge : w) : -w;
      break;
    default:
      *left = left_open ? left_edge : w;
      *right = right_open ? right_edge : -w;
      break;
  }
}

float ai_avoid_car(int car, int other, float time, float target_y, float far_time, float near_time, bool* brake) {
  // Written as a negated comparison so that a time that is not a number also leaves the target
  // alone.
  if (other < 0 || other >= CAR_SLOTS || !(std::fabs(time) < far_time)) return target_y;
  const tCar& me = Car[car & 15];
  const tCar& o = Car[other];
  const float w = car_half_width, r = o.car_reach[0], oy = o.pos[1];
  // The passing lines leave the other car's reach, half of this car's width and a margin of 200.
  // With 300 each and the other car at 0 they lie at 800 and -800; a target already outside them
  // needs no change.
  const float left_line = oy + r + w + 200, right_line = oy - r - w - 200;
  if (target_y >= left_line || target_y <= right_line) return target_y;
  float right, left;
  car_lateral_extent(&me, &right, &left);
  const float middle = (right + left) * 0.5f;
  // The side with more free space wins. The shift of 100 settles near ties by slot: with the other
  // car in the exact middle, the pass goes left if just one of the two slots is odd, otherwise
  // right.
  const float side = ((car ^ other) & 1) ? oy - 100 : oy + 100;
  float pass = middle >= side ? left_line : right_line;
  bool cut = false;
  // The passing line is pulled back into the free space, and cut records that the full margin does
  // not fit.
  if (pass > left) {
    pass = left;
    cut = true;
  }
  if (pass < right) {
    pass = right;
    cut = true;
  }
  // Brakes only for a car still to be reached and clearly slower: at speed 300 it brakes behind
  // one doing 170 (limit 290) but not behind one doing 190 (limit 310). The flag is only ever set
  // here, so the caller has to clear it first.
  if (cut && time > 0 && me.speed > 80 && me.speed > o.speed * angle_cos(o.travel_yaw) + 120) *brake = true;
  return blend_by_distance(time, far_time, near_time, target_y, pass);
}

void ai_plan_line(const tCar* car, tAiLine* line) {
  // Defaults are written before the early return, so a car off the track gets its own position as
  // the target and no neighbours.
  line->behind = line->ahead = -1;
  line->behind_time = line->ahead_time = NO_CONTACT;
  line->x = car->pos[0];
  line->y = car->pos[1];
  const int k0 = car->cur_chunk;
  if (!chunk_valid(k0)) return;

  // The target point: the look-ahead distance along the track on the lane.
  const float v = std::fabs(car->speed);
  const float look = profile_of(car).look_ahead;
  // The look-ahead grows from 1000 at rest to the profile's value at speed 450. With 5000 in the
  // profile, speed 225 gives 3000.
  float remaining = v < 450 ? 1000 + (look - 1000) * v / 450 : look;
  const bool backwards = car->wrong_way != 0;
  int k = k0;
  float x = car->pos[0];
  // Walks chunk by chunk until the distance is used up; the step limit ends the loop even if
  // chunks have no length. From x = 100 with half lengths of 500, a distance of 3000 uses 400,
  // 1000 and 1000, and ends at x = 100 in the third chunk on.
  for (int steps = 0; steps <= chunk_count; ++steps) {
    const float hl = track_chunks[k].fHalfLength;
    const float room = backwards ? x + hl : hl - x;
    if (remaining <= room) {
      x += backwards ? -remaining : remaining;
      break;
    }
    // A car slightly past the end of its chunk has negative room, which must not lengthen the
    // remaining distance.
    remaining -= room > 0 ? room : 0;
    k = backwards ? prev_chunk_of(k) : next_chunk_of(k);
    x = backwards ? track_chunks[k].fHalfLength : -track_chunks[k].fHalfLength;
  }
  const int lane = car->lane & 3;
  const float hl = track_chunks[k].fHalfLength;
  // Fraction of the way through the chunk, used to blend the lane from this chunk's offset to the
  // next one's so that the target does not jump at chunk borders.
  float along = hl > 0 ? (x + hl) / (2 * hl) : 0.5f;
  along = along < 0 ? 0 : along > 1 ? 1 : along;
  const float y0 = track_chunks[k].fLaneOffset[lane], y1 = track_chunks[next_chunk_of(k)].fLaneOffset[lane];
  const float point[3] = {x, y0 + (y1 - y0) * along, 0};
  // Chunk frames turn with the track, so a point in another chunk goes through world coordinates
  // to reach the frame of the car's own chunk.
  if (k == k0) {
    line->x = point[0];
    line->y = point[1];
  } else {
    float world[3], local[3];
    chunk_point_to_world(k, point, world);
    world_point_to_chunk(k0, world, local);
    line->x = local[0];
    line->y = local[1];
  }

  // The nearest cars behind and ahead by the time to contact. A moving
  // section changes the length of its chunks as it moves (once a tick,
  // before the cars are driven): such a track is measured afresh each tick.
  if (measured_chunks != chunk_count || (moving_section_count > 0 && measured_tick != race_tick_count))
    ai_measure_track();
  // Only the speed along the track counts for contact times, so a car sliding sideways closes more
  // slowly.
  const float my_forward = car->speed * angle_cos(car->travel_yaw);
  const float my_along = track_chunks[k0].fHalfLength + car->pos[0];
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    const tCar& o = Car[i];
    if (&o == car || o.lives <= 0 || o.drive_state != DRIVE_ON_ROAD || !chunk_valid(o.cur_chunk)) continue;
    const float closing = my_forward - o.speed * angle_cos(o.travel_yaw);
    if (std::fabs(closing) < 0.0001f) continue;  // no contact (-10000)
    const int n = chunk_distance(k0, o.cur_chunk);
    // Both positions are measured from the start of their chunks. With a span of 2000, half
    // lengths of 500, the other car at -100 and this one at 100, the gap is 2000 + 400 - 600 =
    // 1800.
    float gap = span_to(k0, n) + track_chunks[o.cur_chunk].fHalfLength + o.pos[0] - my_along;
    // Most cars are far more than 8 s away, even a car length nearer: they
    // go before the edge test and the division.
    const float length = 2 * car_half_length;
    // Slightly more than 8 seconds, so rounding here cannot drop a car that the exact test below
    // would keep.
    const float reach = 8.01f * 36 * std::fabs(closing);
    if (std::fabs(gap) - length > reach) continue;
    // |n / closing| < 0.2, without the division.
    if (std::fabs(static_cast<float>(n)) < 0.2f * std::fabs(closing) && chunk_edge_test(k0, car->pos[1], o.pos[1]))
      gap = gap > length ? gap - length : gap < -length ? gap + length : 0;
    if (std::fabs(gap) > reach) continue;
    // Speeds are length per tick, hence the 36: a gap of 1800 closing at 10 gives 5 seconds. A
    // negative time means the cars are drawing apart.
    const float time = gap / (closing * 36);
    if (!(std::fabs(time) <= 8)) continue;
    int32_t& best = gap < 0 ? line->behind : line->ahead;
    float& best_time = gap < 0 ? line->behind_time : line->ahead_time;
    // The least non-negative time wins; without one the negative time nearest 0.
    const bool better = best < 0 || (time >= 0 ? best_time < 0 || time < best_time : best_time < 0 && time > best_time);
    if (better) {
      best = i;
      best_time = time;
    }
  }
  // Gaps were measured in lap direction, so for a car going the other way round ahead and behind
  // change places. The times keep their signs, as gap and closing speed were taken in the same
  // direction.
  if (backwards) {
    const int32_t c = line->ahead;
    const float t = line->ahead_time;
    line->ahead = line->behind;
    line->ahead_time = line->behind_time;
    line->behind = c;
    line->behind_time = t;
  }
}

void ai_line_cached(tCar* car, tAiLine* line) {
  const int slot = slot_of(car);
  const int group = ai_tick_group & 3;
  bool planning = false;
  for (int i = 0; i < 4; ++i)
    if (ai_groups[group][i] == slot) planning = true;
  if (planning) {
    ai_plan_line(car, line);
  } else {
    // Outside its planning tick a car works with its stored plan.
    line->behind = car->plan_car_behind;
    line->behind_time = car->plan_time_behind;
    line->ahead = car->plan_car_ahead;
    line->ahead_time = car->plan_time_ahead;
    line->x = car->plan_target_x;
    line->y = car->plan_target_y;
    auto run_on = [](int32_t* other, float* time) {
      // A neighbour that has left the track is dropped instead of being followed to a stale place.
      if (*other < 0 || *other >= CAR_SLOTS || Car[*other].cur_chunk == -1) {
        *other = -1;
        *time = NO_CONTACT;
        return;
      }
      // Times move toward zero and stop there instead of changing sign: 0.02 is less than a tick
      // and becomes 0.
      if (*time > 0)
        *time = *time > TICK_SECONDS ? *time - TICK_SECONDS : 0;
      else if (*time < 0)
        *time = *time < -TICK_SECONDS ? *time + TICK_SECONDS : 0;
    };
    run_on(&line->behind, &line->behind_time);
    run_on(&line->ahead, &line->ahead_time);
  }
  // Written back on every call, so the next tick runs the times on from here and not from the
  // original plan.
  car->plan_car_behind = line->behind;
  car->plan_time_behind = line->behind_time;
  car->plan_car_ahead = line->ahead;
  car->plan_time_ahead = line->ahead_time;
  car->plan_target_x = line->x;
  car->plan_target_y = line->y;
}

void ai_pick_behaviour(tCar* car) {
  // No new choice while a hold runs or until race_time passes 40.
  if (car->behaviour_hold > 0 || !(car->race_time > 40)) return;
  const tAiProfile& prof = profile_of(car);
  const int32_t before = car->behaviour;
  // One tick in 800 on average, about every 22 seconds.
  if (random_below(800) == 0) {
    const int r = random_below(100);
    int chosen = 3, sum = 0;
    // Picks by running sum: with weights 20, 40, 40, 0 a draw of 55 is not below 20 but is below
    // 60, so behaviour 1 is chosen.
    for (int i = 0; i < 4; ++i) {
      sum += prof.weights[i];
      if (r < sum) {
        chosen = i;
        break;
      }
    }
    // The first four cars block instead of brake testing. This comes before the veto, which may
    // still turn the block into racing.
    if (chosen == AI_BRAKE_TEST && car->race_position < 4) chosen = AI_BLOCK;
    if (chosen != AI_RACE && ((cheat_flags & 0x2) || random_below(100) < ai_behaviour_veto_percent[level()]))
      chosen = AI_RACE;
    car->behaviour = chosen;
  }
  if (!show_race && random_below(720) == 0) {
    bool turn;
    if (difficulty < 4 || (cheat_flags & 0x2)) {
      const int place = car->race_position + 1;
      int threshold = -1;
      // Cars placed better than this keep the threshold of -1 and so never turn. With
      // race_position 9, wrong_way 2 and difficulty 1 it is 10 + 2 * 9 / 2 - 1 = 18 in a thousand.
      if (car->race_position >= 7)
        threshold = (cheat_flags & 0x2) ? place * 50 - 250
                                         : place + prof.wrong_way * (place - difficulty) / 2 - difficulty;
      turn = random_below(1000) < threshold;
    } else {
      turn = random_below(1000) < prof.wrong_way;
    }
    if (turn) {
      // A toggle: the same draw later turns a wrong-way car back.
      car->wrong_way = car->wrong_way ? 0 : -1;
      announce_to_player1(car, 69);
    }
  }
  // A draw that lands on the current behaviour is neither announced nor held.
  if (car->behaviour != before) {
    announce_to_player1(car, 61 + car->behaviour);
    car->behaviour_hold = 1080;
  }
}

void ai_route_choice(tCar* car) {
  const int k = car->cur_chunk;
  if (!chunk_valid(k)) return;
  const float* lanes = track_chunks[k].fLaneOffset;
  const float y = car->pos[1];
  int wanted = -1;
  // A lane change that could not be made earlier is tried again before any new wish is considered.
  if (car->wanted_lane >= 0) {
    wanted = car->wanted_lane & 3;
  } else if (chunk_surface_words[k][1] & SURFACE_PIT_LANE) {
    // Damaged cars ask for lane 0, which ai_control takes as the way into the pits. Healthy cars
    // already in it move out.
    if (car->health < 60 && !on_last_stretch(car))
      wanted = 0;
    else if ((car->lane & 3) == 0)
      wanted = car->race_position >= 5 ? 1 + random_below(3) : 3;
  } else if (car->race_position < 5) {
    wanted = 3;
  } else if (random_below(720) == 0) {
    wanted = random_below(4);
  }
  if (wanted >= 0 && wanted != car->lane) {
    // The change waits until the edge test between the car's position and the new lane passes;
    // until then the wish is kept in wanted_lane.
    if (chunk_edge_test(k, y, lanes[wanted])) {
      car->lane = wanted;
      car->wanted_lane = -1;
    } else {
      car->wanted_lane = wanted;
    }
  } else if (wanted == car->lane) {
    car->wanted_lane = -1;
  }
  // If even the current lane fails the test from where the car is, a random lane is tried next
  // tick.
  if (!chunk_edge_test(k, y, lanes[car->lane & 3])) car->wanted_lane = random_below(4);
}

void ai_control(tCar* car) {
  // The hold runs down even while ai_delay keeps the driver from acting.
  if (car->behaviour_hold > 0) --car->behaviour_hold;
  if (car->ai_delay > 0) {
    --car->ai_delay;
    return;
  }
  const int k = car->cur_chunk;
  if (!chunk_valid(k)) return;
  // Direction and lane have to be settled before the line is planned, since the planner reads
  // both.
  ai_pick_behaviour(car);
  ai_route_choice(car);

  const int slot = slot_of(car);
  const tCarDesign& d = design_record(car->design);
  const tAiProfile& prof = profile_of(car);
  const int32_t road = chunk_surface_words[k][1];

  // Target speed: the chunk's, capped by the difficulty, eased off when far
  // ahead of the best human.
  float l = static_cast<float>(trunc_int(track_chunks[k].fAiSpeed));
  // At difficulty 3 a design with a top speed of 300 is held to 270.
  if (!(road & SURFACE_NO_SPEED_CAP) && !show_race) {
    const float cap = top_speed_of(d) * ai_top_speed_percent[level()] / 100;
    if (l > cap) l = cap;
  }
  // Only the catch-up and design 13 look for the best human car.
  const bool catching_up = car->race_time > 80 - 2 * car->race_position;
  const tCar* human = catching_up || car->design == 13 ? best_human() : nullptr;
  if (human && catching_up) {
    const int ahead = laps_and_chunks(car) - laps_and_chunks(human);
    const float factor = ai_far_ahead_factor[level()];
    // Between 20 and 80 chunks the speed eases in a straight line from full to the factor. With
    // 0.88 and a lead of 50: (-30 - 26.4) / -60 = 0.94.
    if (ahead > 79)
      l *= factor;
    else if (ahead > 20)
      l *= (ahead - 80 - factor * (ahead - 20)) * (-1.0f / 60);
  }
  if (car->design == 13) {
    // Without a human car this is 0, which leads to the speed of 100 below and keeps the null
    // pointer from being read.
    const int places = human ? human->race_position - car->race_position : 0;
    if (places >= 1 && places <= 4) {
      if (human->speed <= 200) l = human->speed - 20;
    } else {
      l = 100;
    }
  }
  const float facing = angle_cos(car->rel_yaw);
  // Facing against its chosen direction, the car slows to 25 so that it can turn round.
  if (car->wrong_way ? facing > 0 : facing < 0) l = 25;

  tAiLine line;
  ai_line_cached(car, &line);
  tAiAim aim = {line.x, line.y, l, l - car->speed, false};

  // Behaviour of this tick: damaged or human cars nearby change it.
  int32_t b = car->behaviour;
  const bool damaged_self = car->health < 30;
  if (damaged_self) car->behaviour = AI_RACE;
  // As in race_past, a time below zero is a car drawing away and does not count as near.
  const bool ahead_near = line.ahead >= 0 && line.ahead_time >= 0;
  const bool behind_near = line.behind >= 0 && line.behind_time >= 0;
  const bool special = (cheat_flags & 0x2) || car->design == 13;
  // A car ahead takes precedence; the one behind is looked at only when nothing is near in front.
  if (!ahead_near && behind_near && !damaged_self) {
    const tCar& o = Car[line.behind];
    if (o.health < 25 && !has_finished(&o)) {
      b = alive(&o) && car->health >= 40 ? AI_BLOCK : AI_RACE;
    } else if (human_flags[line.behind] && alive(&o) && !has_finished(&o) && special) {
      b = AI_BLOCK;
      if (car->design == 13 && line.behind_time < 3) {
        aim.speed = o.speed - 20;
        aim.h = aim.speed - car->speed;
      }
    }
  } else if (ahead_near) {
    const tCar& o = Car[line.ahead];
    // A badly damaged car ahead becomes a target only if this car has at least 40 health left to
    // spend on the contact.
    if (o.health < 25 && !has_finished(&o)) {
      b = car->health >= 40 && alive(&o) ? AI_RAM : AI_RACE;
    } else if (human_flags[line.ahead] && alive(&o) && special && !has_finished(&o)) {
      b = AI_RAM;
      aim.h = 1;
    }
    // Cars under repair are not rammed.
    if (b == AI_RAM && o.repairing) b = AI_RACE;
  }
  if (line.behind >= 0 && Car[line.behind].repairing && b < AI_LINE) b = AI_RACE;
  // One of the first three does not fight a computer car behind that is more than two places down,
  // as when position 1 meets position 5.
  if (car->race_position < 3 && line.behind >= 0 && !human_flags[line.behind] &&
      Car[line.behind].race_position > car->race_position + 2)
    b = AI_RACE;

  // Mode: no overtaking, the pit lane, or the behaviour.
  const bool no_overtaking = (road & SURFACE_NO_OVERTAKING) || show_race;
  int32_t mode = no_overtaking ? AI_LINE : b;
  if (road & SURFACE_PIT_LANE) {
    const bool finishing = on_last_stretch(car) || has_finished(car);
    if (car->health < 60 && !on_last_stretch(car) && car->repair_bay < 0) pick_repair_bay(car);
    // A car enters lane 0 below 60 health but stays with the pit stop until it reaches 90, so it
    // does not leave half repaired.
    if (!finishing && (car->lane & 3) == 0) mode = car->health < 90 ? AI_PIT : AI_RACE;
  } else {
    // Gives the bay up for other cars once the pit lane section is left.
    car->repair_bay = -1;
  }
  // Comes last so that a repair in progress wins over every other mode.
  if (car->repairing) mode = AI_PIT;

  switch (mode) {
    case AI_RACE:
      race_past(car, line, prof, &aim);
      break;
    case AI_BLOCK:
    case AI_BRAKE_TEST:
      if (ahead_near) {
        race_past(car, line, prof, &aim);
      } else if (block(car, line, prof, &aim) && mode == AI_BRAKE_TEST && line.behind_time > 0 &&
                 std::fabs(Car[line.behind].pos[1] - car->pos[1]) < 2 * car_half_width - 200) {
        // A fifth of the follower's speed but at least 80: 600 gives 120, while 300 gives 60 and
        // so 80. It may only lower the target speed.
        const float slow = 0.2f * Car[line.behind].speed > 80 ? 0.2f * Car[line.behind].speed : 80;
        if (slow < aim.speed) aim.speed = slow;
        aim.h = aim.speed - car->speed;
      }
      break;
    case AI_RAM: {
      // The sooner contact is the only candidate. If that car has the same design nobody is
      // rammed, even when the other one would qualify.
      const bool ahead_first = ahead_near && Car[line.ahead].design != car->design &&
                               !(behind_near && line.behind_time < line.ahead_time);
      const bool behind_first = behind_near && Car[line.behind].design != car->design &&
                                !(ahead_near && line.ahead_time < line.behind_time);
      if (ahead_first) {
        aim.y = blend_towards_car(line.ahead, line.ahead_time, prof.far_time, prof.near_time, aim.y);
        aim.h = 1;
      } else if (behind_first) {
        aim.y = blend_towards_car(line.behind, line.behind_time, prof.far_time, prof.near_time, aim.y);
      }
      break;
    }
    case AI_PIT:
      pit_stop(car, line, prof, d, &aim);
      break;
    default:
      // Forgets the passed car, so that a later change back to racing does not swerve for it.
      car->avoided_car = -1;
      break;
  }
  // Where overtaking is barred the pedal follows the target speed alone and ignores the speed
  // wishes of ramming or pitting.
  const float h = no_overtaking ? aim.speed - car->speed : aim.h;

  car->steer_input = steer_towards(car, aim.x - car->pos[0], aim.y - car->pos[1], d.steer_limit);

  // The pedal; before the start the engine is kept revving.
  int pedal;
  // Revs swing between 0.1 and 0.9, and in between the direction flips about every two seconds, so
  // the cars do not rev in step.
  if (car->gear == -1) {
    if (car->rpm < 0.1f)
      car->ai_pedal = 1;
    else if (car->rpm >= 0.9f)
      car->ai_pedal = -1;
    else if (random_below(72) == 0)
      car->ai_pedal = static_cast<int8_t>(-car->ai_pedal);
    pedal = car->ai_pedal;
  } else if (aim.brake || car->repairing) {
    pedal = -1;
  } else {
    // Truncation leaves a dead band: a difference of less than 1 either way coasts.
    pedal = trunc_int(h);
  }
  if (car->health <= 0 && pedal > 0) pedal = 0;
  // From here on a car without its closing flag brakes whatever pedal was worked out.
  if (finish_stage && !closing_flags[slot])
    brake_car(car);
  else if (pedal > 0)
    accelerate_car(car);
  else if (pedal == 0)
    coast_car(car);
  else
    brake_car(car);
}
