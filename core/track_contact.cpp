#include "core/track_contact.h"

#include <cmath>

#include "base/cars.h"
#include "base/net_state.h"
#include "base/sim_math.h"
#include "core/car_designs.h"
#include "core/driving.h"
#include "core/race_helpers.h"
#include "platform/settings.h"
#include "sound/sound.h"
#include "track/track_data.h"
#include "track/view_transform.h"

int32_t wall_angle_left = 0, wall_angle_right = 0;
static int wall_angle_chunk = -1;
static bool wall_angles_due = false;

float verge_outer_edge_at(int chunk, float x, bool left) {
  if (!chunk_valid(chunk)) return 0;
  const tChunkShape& a = chunk_shapes[chunk];
  const tChunkShape& b = chunk_shapes[next_chunk_of(chunk)];
  const float v0 = left ? a.fLeftVergeWidth : a.fRightVergeWidth;
  const float v1 = left ? b.fLeftVergeWidth : b.fRightVergeWidth;
  return road_half_width_at(chunk, x) + v0 + (v1 - v0) * along_fraction(chunk, x);
}

int surface_zone(int chunk, float x, float y) {
  const float q = road_half_width_at(chunk, x);
  if (y > q) return 0;
  if (y < -q) return 2;
  return 1;
}

int locate_chunk(tCar* car) {
  int k = car->cur_chunk;
  if (!chunk_valid(k)) return k;
  float world[3];
  chunk_point_to_world(k, car->pos, world);
  float p[3] = {car->pos[0], car->pos[1], car->pos[2]};
  int32_t turned = 0;
  // At most one round of the track, whatever the chunk lengths are.
  for (int steps = 0; steps < chunk_count; ++steps) {
    const float hl = track_chunks[k].fHalfLength;
    if (p[0] < -hl) {
      k = prev_chunk_of(k);
      turned -= track_chunks[k].iNextYaw;
    } else if (p[0] > hl) {
      turned += track_chunks[k].iNextYaw;
      k = next_chunk_of(k);
    } else {
      break;
    }
    world_point_to_chunk(k, world, p);
  }
  if (k != car->cur_chunk) {
    for (int i = 0; i < 3; ++i) car->pos[i] = p[i];
    car->rel_yaw = static_cast<int16_t>((car->rel_yaw - turned) & ANGLE_MASK);
    car->travel_yaw = (car->travel_yaw - turned) & ANGLE_MASK;
    car->cur_chunk = static_cast<int16_t>(k);
  }
  return k;
}

static bool has_roof(int chunk) { return chunk_surface_words_ext[chunk][2] >= 0; }

// A chunk shorter than the car: a hole in it cannot swallow the car.
static bool chunk_shorter_than_car(int chunk) { return 2 * track_chunks[chunk].fHalfLength < 2 * car_half_length; }

// Whether a car at p (chunk k's frame) meets the surface of the road or a
// verge there: over a zone with a floor (or on a chunk shorter than the
// car), at or below the surface height and no more than 250 + twice its
// fall per tick below it.
static bool meets_surface(int k, const float p[3], float fall) {
  const float q = road_half_width_at(k, p[0]);
  const bool beyond_road = p[1] > q || p[1] < -q;
  const float edge = beyond_road ? verge_outer_edge_at(k, p[0], p[1] > 0) : q;
  const int zone = surface_zone(k, p[0], p[1]);
  const bool floor = !(chunk_surface_words[k][zone] & SURFACE_NO_FLOOR) || chunk_shorter_than_car(k);
  const float surface = chunk_height_offset(p[0], p[1], k);
  return std::fabs(p[1]) <= edge && floor && p[2] <= surface && p[2] >= surface - (250 + 2 * fall);
}

// A car rolling over the floor beside the track that reaches the road or a
// verge of chunk k at their height drives onto it: its place and headings
// into the chunk's frame, settled on the surface.
static void drive_back_onto_chunk(tCar* car, int k) {
  float p[3];
  world_point_to_chunk(k, car->pos, p);
  if (!meets_surface(k, p, 0)) return;
  for (int i = 0; i < 3; ++i) car->pos[i] = p[i];
  int yaw, pitch, roll;
  world_to_chunk_angles(car->rel_yaw, car->pitch, car->roll, k, &yaw, &pitch, &roll);
  car->rel_yaw = static_cast<int16_t>(yaw & ANGLE_MASK);
  const float heading[3] = {angle_cos(car->travel_yaw), angle_sin(car->travel_yaw), 0};
  float along[3];
  world_vector_to_chunk(k, heading, along);
  car->travel_yaw = vector_angle(along[0], along[1]);
  car->cur_chunk = static_cast<int16_t>(k);  // ref_chunk: as for a landing
  car->last_chunk = k;
  car->lane_side = surface_zone(k, p[0], p[1]);
  car->drive_state = DRIVE_ON_ROAD;
  car->stop_timer = -1;  // it is not standing beside the track any more
  settle_car_on_chunk(car);
}

int locate_car_chunk(tCar* car, int* candidate) {
  if (candidate) *candidate = -1;
  const int last = car->last_chunk;
  if (!chunk_valid(last)) return -1;
  const float vel[3] = {car->air_vel_x, car->air_vel_y, car->air_vel_z};
  float best_last_r = 0, best_r = 0;
  int best_last = -1, best = -1;
  auto consider = [&](int c, bool link) {
    if (!chunk_valid(c)) return;
    float p[3], v[3];
    world_point_to_chunk(c, car->pos, p);
    world_vector_to_chunk(c, vel, v);
    float r = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    if (link) r -= track_chunks[c].fHalfLength;
    const bool roof = has_roof(c);
    if ((p[2] >= -400 || roof) && (best_last < 0 || r < best_last_r)) {
      best_last = c;
      best_last_r = r;
    }
    if ((p[2] >= 4 * v[2] - 500 || roof) && (best < 0 || r < best_r)) {
      best = c;
      best_r = r;
    }
  };
  const tChunkLink& link = chunk_links[last];
  consider(last, false);
  const int ahead = link.uAheadSpan < chunk_count ? link.uAheadSpan : chunk_count - 1;
  const int behind = link.uBehindSpan < chunk_count ? link.uBehindSpan : chunk_count - 1;
  for (int i = 1, c = last; i <= ahead; ++i) consider(c = next_chunk_of(c), false);
  for (int i = 1, c = last; i <= behind; ++i) consider(c = prev_chunk_of(c), false);
  if (!(chunk_surface_words[last][1] & SURFACE_NO_LINKS)) {
    if (chunk_valid(link.iAheadChunk))
      for (int i = 0, c = link.iAheadChunk; i < link.uAheadLinkSpan && i < chunk_count; ++i, c = next_chunk_of(c))
        consider(c, true);
    if (chunk_valid(link.iBehindChunk))
      for (int i = 0, c = link.iBehindChunk; i < link.uBehindLinkSpan && i < chunk_count; ++i, c = prev_chunk_of(c))
        consider(c, true);
  }
  if (best_last >= 0) car->last_chunk = best_last;
  if (candidate) *candidate = best;
  if (best >= 0 && car->drive_state == DRIVE_OFF_ROAD) drive_back_onto_chunk(car, best);
  return best;
}

void car_takeoff(tCar* car) {
  car->drive_state = DRIVE_AIRBORNE;
  car->last_chunk = car->cur_chunk != -1 ? car->cur_chunk : car->ref_chunk;
  const int k = car->cur_chunk;
  if (chunk_valid(k)) {
    car->air_roll_rate += trunc_int(car->speed * track_chunks[k].iNextRoll / 720.0f);
    int yaw, pitch, roll;
    chunk_to_world_angles(car->travel_yaw, car->pitch, car->roll, k, &yaw, &pitch, &roll);
    car->pitch = static_cast<int16_t>(pitch & ANGLE_MASK);
    car->roll = static_cast<int16_t>(roll & ANGLE_MASK);
    car->travel_yaw = yaw & ANGLE_MASK;
    car->rel_yaw = static_cast<int16_t>(car->travel_yaw);
    float world[3];
    chunk_point_to_world(k, car->pos, world);
    for (int i = 0; i < 3; ++i) car->pos[i] = world[i];
  }
  const float cp = angle_cos(car->pitch), sp = angle_sin(car->pitch);
  car->air_vel_x = cp * angle_cos(car->travel_yaw) * car->speed;
  car->air_vel_y = cp * angle_sin(car->travel_yaw) * car->speed;
  car->air_vel_z = sp * car->speed;
  car->air_speed = cp * car->speed;
  car->speed_adjust = 0;
  car->ref_chunk = car->cur_chunk;
  car->cur_chunk = -1;
}

float chunk_camber_height(float x, float y, int chunk) {
  if (!chunk_valid(chunk)) return 0;
  const tTrackChunk& t = track_chunks[chunk];
  if (!(t.fHalfLength > 0)) return 0;
  const int32_t a = trunc_int(x * static_cast<double>(t.iTwist) / (2 * t.fHalfLength));
  return -y * angle_tan(a);
}

// The surface height with the road half-width at x already known.
static float height_offset_at(float x, float y, int chunk, float w) {
  float z = chunk_camber_height(x, y, chunk);
  const tChunkShape& s = chunk_shapes[chunk];
  if (y >= w && s.fLeftVergeWidth != 0) z += (y - w) * s.fLeftBankHeight / s.fLeftVergeWidth;
  if (-y >= w && s.fRightVergeWidth != 0) z += (-y - w) * s.fRightBankHeight / s.fRightVergeWidth;
  return z;
}

float chunk_height_offset(float x, float y, int chunk) {
  if (!chunk_valid(chunk)) return chunk_camber_height(x, y, chunk);
  return height_offset_at(x, y, chunk, road_half_width_at(chunk, x));
}

// The share (0..1) of a verge's bank under a car at lateral distance `d`
// from the centre line: none while the car is clear of the edge by its
// reach, all of it once it is past the edge by its reach.
static float bank_share(float d, float edge, float reach) {
  if (!(reach > 0)) return d > edge ? 1.0f : 0.0f;
  const float f = (d - (edge - reach)) / (2 * reach);
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

void settle_car_on_chunk(tCar* car) {
  const int k = car->cur_chunk;
  if (!chunk_valid(k)) return;
  const tTrackChunk& t = track_chunks[k];
  const float x = car->pos[0], y = car->pos[1];
  const float hl = t.fHalfLength > 0 ? t.fHalfLength : 1.0f;
  const float q = road_half_width_at(k, x);
  const int zone = y > q ? 0 : y < -q ? 2 : 1;
  const int from = x >= 0 ? k : prev_chunk_of(k);
  const int next = next_chunk_of(k);

  // Pitch: half of the slope toward the neighbouring chunk at the ends.
  int32_t slope = zone == 1 ? track_chunks[from].iNextPitch
                            : zone == 0 ? track_chunks[from].iLeftSlope : track_chunks[from].iRightSlope;
  if (x >= 0 && car->speed > 50 && slope < -512 && (chunk_surface_words[k][zone] & SURFACE_LAUNCH)) slope = 0;
  if (chunk_surface_words[k][zone] & SURFACE_NO_FLOOR) slope = 0;
  if (x >= 0 && (chunk_surface_words[next][zone] & SURFACE_NO_FLOOR)) slope = 0;
  double pitch_term = slope * static_cast<double>(x) / (2 * hl);
  if (chunk_surface_words[k][1] & SURFACE_CAMBER_PITCH) {
    const int other = x >= 0 ? next : prev_chunk_of(k);
    const double share = std::fabs(x) / hl * 0.5;
    const double twist = t.iTwist + (track_chunks[other].iTwist - t.iTwist) * share;
    pitch_term -= std::atan2(std::sin(twist * 6.283185307179586 / ANGLE_UNITS) * y, 2.0 * hl) * ANGLE_UNITS /
                  6.283185307179586;
  }

  // Height and roll: the camber, and the verges' banks near the edges.
  car->pos[2] = height_offset_at(x, y, k, q);
  double roll_term = trunc_int(x * static_cast<double>(t.iTwist) / (2 * hl));
  const tChunkShape& s = chunk_shapes[k];
  const float reach = car->car_reach[0];
  roll_term -= s.iLeftBankAngle * bank_share(y, q, reach);
  roll_term += s.iRightBankAngle * bank_share(-y, q, reach);

  const float c = angle_cos(car->rel_yaw), sn = angle_sin(car->rel_yaw);
  car->pitch = static_cast<int16_t>(trunc_int(pitch_term * c - roll_term * sn) & ANGLE_MASK);
  int32_t roll = trunc_int(pitch_term * sn + roll_term * c);
  if (car->control_off) {
    roll += 8192;
    car->pos[2] += car_model_boxes[car->design < CAR_DESIGN_COUNT ? car->design : 0][4][2];
  }
  car->roll = static_cast<int16_t>(roll & ANGLE_MASK);
}

void wall_angles_for(int chunk) {
  wall_angle_chunk = chunk;
  wall_angles_due = true;
}

static int32_t side_wall_angle(int k, bool left) {
  const tChunkShape& s = chunk_shapes[k];
  const tChunkShape& n = chunk_shapes[next_chunk_of(k)];
  const int type = left ? s.iLeftWallType : s.iRightWallType;
  const float w0 = track_chunks[k].fHalfWidth, w1 = track_chunks[next_chunk_of(k)].fHalfWidth;
  float delta;
  if (type == 1 || type == 3 || type == 4 || type == 7 || type == 8)
    delta = left ? (w1 + n.fLeftVergeWidth) - (w0 + s.fLeftVergeWidth)
                 : (w1 + n.fRightVergeWidth) - (w0 + s.fRightVergeWidth);
  else if (type == 5 || type == 6 || type == 9)
    delta = w1 - w0;
  else
    return 0;
  return vector_angle(2 * track_chunks[k].fHalfLength, left ? delta : -delta);
}

static void update_wall_angles() {
  if (!wall_angles_due) return;
  wall_angles_due = false;
  if (!chunk_valid(wall_angle_chunk)) {
    wall_angle_left = wall_angle_right = 0;
    return;
  }
  wall_angle_left = side_wall_angle(wall_angle_chunk, true);
  wall_angle_right = side_wall_angle(wall_angle_chunk, false);
}

static void wall_impact(tCar* car, int sound, int side, bool positive) {
  update_wall_angles();
  const int32_t wall = side ? wall_angle_right : wall_angle_left;
  const bool was_clear = car->wall_hit_timer == 0;
  const int32_t rel = car->travel_yaw - wall;
  float along = car->speed * angle_cos(rel), across = car->speed * angle_sin(rel);
  if (was_clear) {
    const bool into = positive ? across > 0 : car->speed * angle_sin(car->travel_yaw) < 0;
    if (into) {
      const float v = std::fabs(across);
      queuecarsound(sound, car->car_index, trunc_int(32768 * 0.005 * v));
      apply_car_damage(car, static_cast<float>(0.006 * v));
    }
    across *= -0.6f;
    along *= 0.8f;
  }
  const float bounced = static_cast<float>(std::abs(trunc_int(across)));
  across = positive ? -bounced : bounced;
  const float length = std::sqrt(along * along + across * across);
  if (car->health <= 0 && along == (positive ? -40.0f : 40.0f)) {
    car->speed = 0;
  } else {
    const int32_t direction = (wall + vector_angle(along, across)) & ANGLE_MASK;
    if (car->speed < 0) {
      car->speed = -length;
      car->travel_yaw = (direction + 8192) & ANGLE_MASK;
    } else {
      car->speed = length;
      car->travel_yaw = direction;
    }
  }
  if (positive || was_clear) {
    const float v = std::fabs(car->speed);
    const int32_t step = v >= 500 ? 512 : trunc_int(v * 512 * 0.002);
    car->rel_yaw = static_cast<int16_t>(turn_toward(car->rel_yaw, car->travel_yaw, step));
  }
  set_car_speed(car, car->speed);
  car->steer_input = 0;
  settle_car_on_chunk(car);
  car->wall_hit_timer = 18;
}

void wall_impact_pos(tCar* car, int sound, int side) { wall_impact(car, sound, side, true); }
void wall_impact_neg(tCar* car, int sound, int side) { wall_impact(car, sound, side, false); }

// The height of the roof over chunk k (the upper profile's surface between
// its points 2 and 3) at x, y in the chunk's frame: across between the two
// points, along between this chunk's end of the roof and the next chunk's.
// Where the next chunk is a roof end (its surface word 8 is -2) the roof
// slopes down to that chunk's verge tops; where the roof stops there (-1)
// it keeps this chunk's height.
static float roof_height_at(int k, float x, float y) {
  const int n = next_chunk_of(k);
  const int32_t next_kind = chunk_surface_words_ext[n][2];
  float near_left[3], near_right[3], far_left[3], far_right[3];
  world_point_to_chunk(k, chunk_profile_points[k].fPoint[2], near_left);
  world_point_to_chunk(k, chunk_profile_points[k].fPoint[3], near_right);
  if (next_kind == -1) {
    for (int i = 0; i < 3; ++i) far_left[i] = near_left[i], far_right[i] = near_right[i];
  } else if (next_kind == -2) {
    world_point_to_chunk(k, chunk_points[n].fPoint[0], far_left);
    world_point_to_chunk(k, chunk_points[n].fPoint[4], far_right);
  } else {
    world_point_to_chunk(k, chunk_profile_points[n].fPoint[2], far_left);
    world_point_to_chunk(k, chunk_profile_points[n].fPoint[3], far_right);
  }
  auto across = [y](const float* l, const float* r) {
    const float span = l[1] - r[1];
    if (!(std::fabs(span) > 0)) return (l[2] + r[2]) * 0.5f;
    float f = (y - r[1]) / span;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return r[2] + (l[2] - r[2]) * f;
  };
  const float near_height = across(near_left, near_right), far_height = across(far_left, far_right);
  return near_height + (far_height - near_height) * along_fraction(k, x);
}

// Recomputes the air velocity, heading and horizontal speed of an airborne
// car from a velocity given in a chunk's frame.
static void set_air_velocity(tCar* car, int chunk, const float v[3]) {
  float w[3];
  chunk_vector_to_world(chunk, v, w);
  car->air_vel_x = w[0];
  car->air_vel_y = w[1];
  car->air_vel_z = w[2];
  car->travel_yaw = vector_angle(w[0], w[1]);
  car->air_speed = std::sqrt(w[0] * w[0] + w[1] * w[1]);
}

static void bump_sound(tCar* car, int sound, float speed) {
  if (car->bump_timer) return;
  queuecarsound(sound, car->car_index, trunc_int(32768 * 0.025 * speed));
  car->bump_timer = 9;
}

// The side walls of a chunk against an airborne car between the road and
// the wall tops; true when the car's position or velocity changed.
static bool air_side_walls(tCar* car, int k, float p[3], float v[3]) {
  const tChunkShape& s = chunk_shapes[k];
  if (p[2] < 0 || p[2] > s.fWallHeight) return false;
  const float q = road_half_width_at(k, p[0]);
  const float reach = car_half_width;
  bool changed = false;
  for (int left = 0; left < 2; ++left) {
    const int32_t word = chunk_surface_words[k][left ? 3 : 4];
    if (word == 0) continue;
    const float sign = left ? 1.0f : -1.0f;
    const float wall = word < 0 ? q : verge_outer_edge_at(k, p[0], left != 0);
    const float m = sign * p[1];  // lateral position toward this wall
    if (m > wall) {
      // Beyond the wall: past the outer edge it is off the track; over a
      // road-edge wall it flies on above a verge with a floor, unless the
      // improved landing is off, when the wall takes it back.
      const bool verge_floor = !(chunk_surface_words[k][left ? 0 : 2] & SURFACE_NO_FLOOR) || chunk_shorter_than_car(k);
      if (word > 0 || (g_improved_jump_landing && verge_floor)) continue;
    } else if (m + reach <= wall) {
      continue;
    }
    p[1] = sign * (wall - reach);
    float towards = sign * v[1];
    if (towards > 0) {
      apply_car_damage(car, static_cast<float>((left ? 0.005 : 0.006) * towards));
      car->air_roll_rate = -car->air_roll_rate;
      if (towards > 40) bump_sound(car, 12, towards);
      towards = -towards;
    }
    if (towards > -40) towards = -40;
    v[1] = sign * towards;
    changed = true;
  }
  return changed;
}

void car_track_contact(tCar* car) {
  int k = -1;
  locate_car_chunk(car, &k);
  if (k < 0) k = car->last_chunk;
  if (!chunk_valid(k)) return;
  const float vel[3] = {car->air_vel_x, car->air_vel_y, car->air_vel_z};
  float p[3], v[3];
  world_point_to_chunk(k, car->pos, p);
  world_vector_to_chunk(k, vel, v);

  if (air_side_walls(car, k, p, v)) {
    chunk_point_to_world(k, p, car->pos);
    set_air_velocity(car, k, v);
  }

  // Landing on the road or a verge with a floor.
  const float fall = v[2] < 0 ? -v[2] : 0;
  if (meets_surface(k, p, fall)) {
    for (int i = 0; i < 3; ++i) car->pos[i] = p[i];
    // ref_chunk keeps the chunk the car took off from, so that a jump over
    // the start line counts the lap.
    car->cur_chunk = static_cast<int16_t>(k);
    car->last_chunk = k;
    int yaw, pitch, roll;
    world_to_chunk_angles(car->rel_yaw, car->pitch, car->roll, k, &yaw, &pitch, &roll);
    car->rel_yaw = static_cast<int16_t>(yaw & ANGLE_MASK);
    car->travel_yaw = vector_angle(v[0], v[1]);
    roll &= ANGLE_MASK;
    const bool upside_down = roll >= 4096 && roll <= 12288;
    if (upside_down) {
      if (!net_sim_authority) car->control_off = -1;
      car->steer_input = 0;
      roll = (roll + 8192) & ANGLE_MASK;
    } else {
      car->control_off = 0;
    }
    car->pitch = static_cast<int16_t>(pitch & ANGLE_MASK);
    car->roll = static_cast<int16_t>(roll);
    const int32_t old_pitch = car->pitch, old_roll = car->roll;
    settle_car_on_chunk(car);
    const int32_t pitch_change = signed_angle(old_pitch - car->pitch);
    const int32_t roll_change = signed_angle(old_roll - car->roll);
    car->pitch_wobble_amp = car->pitch_wobble = pitch_change;
    car->roll_wobble_amp = car->roll_wobble = roll_change;
    car->wobble_phase = 0;
    car->drive_state = DRIVE_ON_ROAD;
    if (upside_down)
      queuecarsound(13, car->car_index, 0x7FFF);
    else
      bump_sound(car, fall <= 40 ? 10 : 9, fall);
    apply_car_damage(car, std::fabs(fall * angle_sin(pitch_change) * 0.05f));
    set_car_speed(car, std::sqrt(v[0] * v[0] + v[1] * v[1]));
    return;
  }

  // Still in the air under a roof: a car whose body reaches the roof, rising
  // into it or meeting one of its sloping ends, is sent down again.
  if (has_roof(k)) {
    const float roof = roof_height_at(k, p[0], p[1]);
    const float top = car_model_boxes[car->design < CAR_DESIGN_COUNT ? car->design : 0][4][2];
    if (p[2] + top >= roof && p[2] < roof) {
      const float up = std::fabs(v[2]);
      apply_car_damage(car, 0.005f * up);
      car->air_roll_rate = -car->air_roll_rate;
      bump_sound(car, 11, up);
      v[2] = v[2] > 0 ? -v[2] : v[2];
      if (v[2] > -40) v[2] = -40;
      set_air_velocity(car, k, v);
    }
  }
}

void chunk_frame(int chunk, tChunkFrame* frame) {
  if (!frame || !chunk_valid(chunk)) return;
  const tTrackChunk& t = track_chunks[chunk];
  const int next = next_chunk_of(chunk);
  float start[3], end[3], a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    start[i] = (chunk_points[chunk].fPoint[2][i] + chunk_points[chunk].fPoint[3][i]) * 0.5f;
    end[i] = (chunk_points[next].fPoint[2][i] + chunk_points[next].fPoint[3][i]) * 0.5f;
  }
  world_point_to_chunk(chunk, start, a);
  world_point_to_chunk(chunk, end, b);
  const float length = t.fHalfLength > 0 ? 2 * t.fHalfLength : 1.0f;
  const float c = (b[0] - a[0]) / length, s = (b[1] - a[1]) / length;
  const float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) frame->rotation[i][j] = r[i][j];
    frame->neg_centre[i] = t.fNegCentre[i];
  }
  frame->half_length = t.fHalfLength;
  frame->half_width = t.fHalfWidth;
}
