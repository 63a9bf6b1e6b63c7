#include "core/collisions.h"

#include <cmath>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/computer_drivers.h"
#include "core/driving.h"
#include "core/race_helpers.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "platform/settings.h"
#include "sound/sound.h"
#include "track/track_data.h"
#include "track/view_transform.h"

float car_contact_table[CONTACT_TABLE_SIZE][CONTACT_TABLE_SIZE];
// The largest entry: cars further apart than this touch at no heading.
static float contact_reach = 1600;

namespace {

// The table never holds more than its starting distance: cars further
// apart than this cannot touch.
constexpr float CONTACT_START = 1600;
const float IMPACT_FACTORS[4] = {1.0f, 2.0f, 4.0f, 8.0f};
// Two cars whose centres are this far apart in the world are not tested:
// within the contact distance in a chunk's plane, they would be more than
// 1750 apart across it, where no two model boxes (about 410 high, 1320
// long) meet however they are tilted.
constexpr float FAR_APART = 2400;

bool on_chunks(const tCar* car) { return chunk_valid(car->cur_chunk); }
bool airborne(const tCar* car) { return car->drive_state == DRIVE_AIRBORNE && car->cur_chunk == -1; }

int wrap_chunk(int chunk) { return ((chunk % chunk_count) + chunk_count) % chunk_count; }

// The chunk a car is compared in: its own, or the one it left while in the air.
int collision_chunk(const tCar* car) {
  if (on_chunks(car)) return car->cur_chunk;
  if (chunk_count <= 0) return -1;
  return wrap_chunk(car->last_chunk != -1 ? car->last_chunk : car->ref_chunk);
}

// A point of the car (its position or its position at the start of the
// tick) in chunk `to`.
void point_in_chunk(const tCar* car, const float p[3], int from, int to, float out[3]) {
  if (!on_chunks(car)) {
    world_point_to_chunk(to, p, out);
  } else if (from == to) {
    for (int i = 0; i < 3; ++i) out[i] = p[i];
  } else {
    float world[3];
    chunk_point_to_world(from, p, world);
    world_point_to_chunk(to, world, out);
  }
}

// A horizontal vector of chunk `from` in chunk `to`.
void vector_between(int from, int to, float vx, float vy, float* ox, float* oy) {
  if (from == to) {
    *ox = vx;
    *oy = vy;
    return;
  }
  const float v[3] = {vx, vy, 0};
  float world[3], local[3];
  chunk_vector_to_world(from, v, world);
  world_vector_to_chunk(to, world, local);
  *ox = local[0];
  *oy = local[1];
}

// The car's yaw, pitch and roll in chunk `to`.
void angles_in_chunk(const tCar* car, int from, int to, int* yaw, int* pitch, int* roll) {
  if (on_chunks(car) && from == to) {
    *yaw = car->rel_yaw & ANGLE_MASK;
    *pitch = car->pitch & ANGLE_MASK;
    *roll = car->roll & ANGLE_MASK;
    return;
  }
  int wy = car->rel_yaw, wp = car->pitch, wr = car->roll;
  if (on_chunks(car)) chunk_to_world_angles(car->rel_yaw, car->pitch, car->roll, from, &wy, &wp, &wr);
  world_to_chunk_angles(wy, wp, wr, to, yaw, pitch, roll);
  *yaw &= ANGLE_MASK;
  *pitch &= ANGLE_MASK;
  *roll &= ANGLE_MASK;
}

// A relative heading folded into -4096..4095 (front and back alike) as a
// row of the contact table.
int contact_index(int32_t relative) {
  const int32_t folded = ((relative + 4096) & 8191) - 4096;
  // floor(x / 256 + 0.5) of the non-negative x, in integers.
  return (folded + 4096 + 128) >> 8;
}

bool heights_apart(const tCar* a, int a_from, const float pa[3], const tCar* b, int b_from, const float pb[3], int f) {
  float a_low, a_high, b_low, b_high;
  car_tilt_in_chunk(a, a_from, f, pa[2], &a_low, &a_high);
  car_tilt_in_chunk(b, b_from, f, pb[2], &b_low, &b_high);
  return a_low > b_high || b_low > a_high;
}

// A bump knocks a computer driver off its line for a moment.
void driver_reaction(tCar* car, const tCar* other, int32_t normal) {
  int knock = 0;
  if (car->behaviour != 0) {
    if (car->behaviour != 2) ai_pick_behaviour(car);
  } else {
    const float s = angle_sin(car->travel_yaw - normal);
    if (s == 1.0f || s == -1.0f) knock = 18;
  }
  if (human_flags[other->car_index & 15] && car->design != 13) knock += 18;
  if (car->ai_delay < 144) car->ai_delay = knock > 0 ? knock : 0;
}

void hit_announcements(const tCar* a, const tCar* b, float damage_a, float damage_b) {
  const bool local_a = is_local_player_car(a->car_index), local_b = is_local_player_car(b->car_index);
  if (damage_a >= 1) {
    if (local_b)
      queueannouncementidle(48, 0x8000, 18, a->car_index);
    else if (local_a)
      queueannouncementidle(47, 0x8000, 18, a->car_index);
  }
  if (damage_b >= 1) {
    if (local_a)
      queueannouncementidle(48, 0x8000, 18, b->car_index);
    else if (local_b)
      queueannouncementidle(47, 0x8000, 18, b->car_index);
  }
}

// Puts a car moved in chunk f's frame back on the right chunk.
void relocate(tCar* car) {
  if (on_chunks(car) && std::fabs(car->pos[0]) > track_chunks[car->cur_chunk].fHalfLength) locate_chunk(car);
}

}  // namespace

int car_collides(const tCar* car) {
  if (car->status_flags & CAR_REMOVED) return 0;
  if (car->drive_state == DRIVE_ON_ROAD) return car->cur_chunk >= 0 && car->cur_chunk < chunk_count;
  return airborne(car) && car->lives > 0 && g_airborne_collisions && chunk_count > 0;
}

namespace {

// The cars' world positions, one array per axis, and the cars that take
// part (bits).
struct tWorldSpots {
  float x[CAR_SLOTS], y[CAR_SLOTS], z[CAR_SLOTS];
  uint32_t taking_part;
};

void place_in_world(const tCar& car, int i, tWorldSpots* w) {
  float p[3];
  chunk_point_to_world(car.cur_chunk, car.pos, p);
  w->x[i] = p[0];
  w->y[i] = p[1];
  w->z[i] = p[2];
}

// A quick look before the full test: two cars on the chunks whose distance
// in the rear car's chunk plane (from the world positions, a little
// generously for the rounding) is beyond every contact distance cannot
// touch. Airborne pairs always get the full test.
bool may_touch(int rear, int front, const tWorldSpots& w) {
  if (!on_chunks(&Car[rear]) || !on_chunks(&Car[front])) return true;
  const float (*r)[3] = track_chunks[Car[rear].cur_chunk].fRotation;
  const float dx = w.x[front] - w.x[rear], dy = w.y[front] - w.y[rear], dz = w.z[front] - w.z[rear];
  const float along = r[0][0] * dx + r[1][0] * dy + r[2][0] * dz;
  const float across = r[0][1] * dx + r[1][1] * dy + r[2][1] * dz;
  const float reach = contact_reach + 1;
  return along * along + across * across < reach * reach;
}

}  // namespace

void car_collisions() {
  const int n = numcars < CAR_SLOTS ? numcars : CAR_SLOTS;
  if (chunk_count <= 0) return;
  tWorldSpots spots = {};
  for (int i = 0; i < n; ++i) {
    if (car_collides(&Car[i])) spots.taking_part |= 1u << i;
    place_in_world(Car[i], i, &spots);
  }
  const int half = chunk_count / 2;
  for (int i = 0; i < n; ++i) {
    if (!(spots.taking_part & (1u << i))) continue;
    for (int j = i + 1; j < n; ++j) {
      // Cars far apart in the world are not tested; the positions are
      // where the pairs resolved so far this tick left the cars.
      const float dx = spots.x[j] - spots.x[i], dy = spots.y[j] - spots.y[i], dz = spots.z[j] - spots.z[i];
      if (!(spots.taking_part & (1u << j)) || !(dx * dx + dy * dy + dz * dz < FAR_APART * FAR_APART)) continue;
      // A pair resolved earlier this tick may have moved a car off the chunks.
      if (!car_collides(&Car[i]) || !car_collides(&Car[j])) continue;
      int d = collision_chunk(&Car[j]) - collision_chunk(&Car[i]);
      if (d > half) d -= chunk_count;
      if (d < -half) d += chunk_count;
      if (!g_no_collision_limit && (d > 3 || d < -3)) continue;
      if (!may_touch(d >= 0 ? i : j, d >= 0 ? j : i, spots)) continue;
      const bool touched = d >= 0 ? resolve_car_collision(&Car[i], &Car[j], d) : resolve_car_collision(&Car[j], &Car[i], -d);
      if (!touched) continue;
      // The two cars were pushed apart: the pairs still to come see them where they are now.
      place_in_world(Car[i], i, &spots);
      place_in_world(Car[j], j, &spots);
    }
  }
}

bool resolve_car_collision(tCar* rear, tCar* front, int n) {
  const bool in_air = airborne(rear) || airborne(front);
  const int f = collision_chunk(rear), c = collision_chunk(front);
  if (!chunk_valid(f) || !chunk_valid(c)) return false;
  const bool converted = in_air || (n > 3 && f != c);

  // Both cars in the frame of chunk f.
  float pa[3], pb[3];
  if (!in_air) {
    for (int i = 0; i < 3; ++i) pa[i] = rear->pos[i];
    point_in_chunk(front, front->pos, c, f, pb);
  } else {
    car_pos_in_chunk(rear, f, f, pa);
    car_pos_in_chunk(front, c, f, pb);
  }
  const float dx = pb[0] - pa[0], dy = pb[1] - pa[1];
  const float dist2 = dx * dx + dy * dy;
  if (!(dist2 < contact_reach * contact_reach)) return false;
  if ((in_air || (n >= 4 && f != c)) && heights_apart(rear, f, pa, front, c, pb, f)) return false;
  int32_t a, b;
  if (!in_air) {
    a = rear->rel_yaw & ANGLE_MASK;
    b = front->rel_yaw;
    for (int i = 0, k = f; i < n; ++i, k = next_chunk_of(k)) b += track_chunks[k].iNextYaw;
    b &= ANGLE_MASK;
  } else {
    a = car_yaw_in_chunk(rear, f, f);
    b = car_yaw_in_chunk(front, c, f);
  }

  const int32_t normal = vector_angle(dx, dy);
  const float contact = car_contact_table[contact_index(a - normal)][contact_index(b - normal)];
  if (!(contact > std::sqrt(dist2))) return false;

  // A puppet is moved by its owner: from here on, where the cars change,
  // it is worked on as a copy (two puppets are left alone).
  const bool puppet_a = NetSimIsPuppet(rear), puppet_b = NetSimIsPuppet(front);
  if (puppet_a && puppet_b) return false;
  tCar copy_a, copy_b;
  tCar* A = rear;
  tCar* B = front;
  if (puppet_a) {
    copy_a = *rear;
    A = &copy_a;
  }
  if (puppet_b) {
    copy_b = *front;
    B = &copy_b;
  }

  float prev_a[3], prev_b[3];
  point_in_chunk(A, A->prev_pos, f, f, prev_a);
  point_in_chunk(B, B->prev_pos, c, f, prev_b);
  const int32_t approach = vector_angle(prev_b[0] - prev_a[0], prev_b[1] - prev_a[1]);

  // Velocities along and across the approach, taken before the cars move.
  float va[2], vb[2];
  if (!converted) {
    va[0] = A->speed * angle_cos(a - approach);
    va[1] = A->speed * angle_sin(a - approach);
    vb[0] = B->speed * angle_cos(b - approach);
    vb[1] = B->speed * angle_sin(b - approach);
  } else {
    float wx, wy;
    const float ca = angle_cos(approach), sa = angle_sin(approach);
    car_velocity_in_chunk(A, f, f, &wx, &wy);
    va[0] = wx * ca + wy * sa;
    va[1] = -wx * sa + wy * ca;
    car_velocity_in_chunk(B, c, f, &wx, &wy);
    vb[0] = wx * ca + wy * sa;
    vb[1] = -wx * sa + wy * ca;
  }

  // Pushed apart along the normal to the contact distance and a little more.
  const float apart = contact + 60;
  const float mx = (pa[0] + pb[0]) * 0.5f, my = (pa[1] + pb[1]) * 0.5f;
  const float ux = angle_cos(normal) * apart * 0.5f, uy = angle_sin(normal) * apart * 0.5f;
  if (!converted) {
    A->pos[0] = mx - ux;
    A->pos[1] = my - uy;
    set_car_pos_from_chunk(B, f, f, mx + ux, my + uy, pb[2]);
  } else {
    set_car_pos_from_chunk(A, f, f, mx - ux, my - uy, pa[2]);
    set_car_pos_from_chunk(B, f, n > 3 ? c : f, mx + ux, my + uy, pb[2]);
  }
  relocate(A);
  relocate(B);

  if (!(va[0] > vb[0])) return true;  // not closing in

  const float ma = design_record(A->design).mass, mb = design_record(B->design).mass;
  const float total = ma + mb > 0 ? ma + mb : 1;
  const float along_a = ((ma - 0.6f * mb) * va[0] + 1.6f * mb * vb[0]) / total;
  const float along_b = ((mb - 0.6f * ma) * vb[0] + 1.6f * ma * va[0]) / total;
  A->spin_rate = B->spin_rate = 0;

  const float closing = std::fabs(va[0] - vb[0]);
  const tCar* heard = watched_car[0] == B->car_index ? B : A;
  queuecarsound(closing >= 100 ? 8 : 7, heard->car_index, trunc_int(closing * 32768 * 0.025));

  const float ca = angle_cos(approach), sa = angle_sin(approach);
  set_car_velocity_from_chunk(A, f, on_chunks(A) ? A->cur_chunk : f, along_a * ca - va[1] * sa,
                              along_a * sa + va[1] * ca);
  set_car_velocity_from_chunk(B, f, on_chunks(B) ? B->cur_chunk : f, along_b * ca - vb[1] * sa,
                              along_b * sa + vb[1] * ca);

  driver_reaction(A, B, normal);
  driver_reaction(B, A, normal);

  const int mode = damage_mode < 0 ? 0 : damage_mode > 3 ? 3 : damage_mode;
  const float factor = IMPACT_FACTORS[mode];
  float p = -vb[0] > 0.01f ? -vb[0] : 0.01f;
  float q = va[0] > 0.01f ? va[0] : 0.01f;
  p = p < 9 * q ? p : 9 * q;
  q = q < 9 * p ? q : 9 * p;
  const float impact = closing + factor;
  const float damage_a = p * impact * 0.006f / (p + q), damage_b = q * impact * 0.006f / (p + q);
  hit_announcements(A, B, damage_a, damage_b);
  if (!net_sim_authority) {
    if (A->health > 0) A->last_hit_by = static_cast<uint8_t>(B->car_index);
    if (B->health > 0) B->last_hit_by = static_cast<uint8_t>(A->car_index);
    A->last_hit_timer = B->last_hit_timer = 216;
  }
  apply_car_damage(A, damage_a * factor);
  apply_car_damage(B, damage_b * factor);
  return true;
}

int car_boxes_overlap(double x1, double y1, double heading1, double x2, double y2, double heading2, double length,
                      double width) {
  constexpr double RADIANS_PER_UNIT = 0.0003834951969714356;
  const double h[2] = {heading1 * RADIANS_PER_UNIT, heading2 * RADIANS_PER_UNIT};
  const double cx[2] = {x1, x2}, cy[2] = {y1, y2};
  for (int self = 0; self < 2; ++self) {
    const int other = 1 - self;
    const double cs = std::cos(h[self]), ss = std::sin(h[self]);
    const double co = std::cos(h[other]), so = std::sin(h[other]);
    for (int corner = 0; corner < 4; ++corner) {
      const double lx = corner & 1 ? length : -length, ly = corner & 2 ? width : -width;
      // The corner in the world, then in the other rectangle's frame.
      const double wx = cx[self] + lx * cs - ly * ss - cx[other];
      const double wy = cy[self] + lx * ss + ly * cs - cy[other];
      const double ox = wx * co + wy * so, oy = -wx * so + wy * co;
      if (std::fabs(ox) <= length && std::fabs(oy) <= width) return 1;
    }
  }
  return 0;
}

void build_car_contact_table() {
  for (int i = 0; i < CONTACT_TABLE_SIZE; ++i) {
    for (int j = 0; j < CONTACT_TABLE_SIZE; ++j) {
      const double h1 = -4096 + 256 * i, h2 = -4096 + 256 * j;
      double d = CONTACT_START;
      for (int e = 1024; e >= 1; e /= 2)
        if (!car_boxes_overlap(0, 0, h1, d - e, 0, h2, car_half_length, car_half_width)) d -= e;
      car_contact_table[i][j] = static_cast<float>(d);
    }
  }
  contact_reach = 0;
  for (const auto& row : car_contact_table)
    for (float d : row) contact_reach = d > contact_reach ? d : contact_reach;
}

void car_pos_in_chunk(const tCar* car, int from, int to, float out[3]) { point_in_chunk(car, car->pos, from, to, out); }

int car_yaw_in_chunk(const tCar* car, int from, int to) {
  int yaw, pitch, roll;
  angles_in_chunk(car, from, to, &yaw, &pitch, &roll);
  return yaw;
}

void set_car_pos_from_chunk(tCar* car, int from, int to, float x, float y, float z) {
  const float p[3] = {x, y, z};
  if (!on_chunks(car)) {
    chunk_point_to_world(from, p, car->pos);
    return;
  }
  if (from == to) {
    for (int i = 0; i < 3; ++i) car->pos[i] = p[i];
  } else {
    float world[3];
    chunk_point_to_world(from, p, world);
    world_point_to_chunk(to, world, car->pos);
  }
  if (car->cur_chunk != to) {
    // The headings are relative to the chunk: they follow the car into its new one.
    const int32_t old_yaw = car->rel_yaw;
    const int32_t new_yaw = car_yaw_in_chunk(car, car->cur_chunk, to);
    car->rel_yaw = static_cast<int16_t>(new_yaw);
    car->travel_yaw = (car->travel_yaw + new_yaw - old_yaw) & ANGLE_MASK;
    car->cur_chunk = static_cast<int16_t>(to);
  }
}

void car_velocity_in_chunk(const tCar* car, int from, int to, float* vx, float* vy) {
  if (!on_chunks(car)) {
    const float world[3] = {car->air_vel_x, car->air_vel_y, 0};
    float local[3];
    world_vector_to_chunk(to, world, local);
    *vx = local[0];
    *vy = local[1];
    return;
  }
  vector_between(from, to, car->speed * angle_cos(car->travel_yaw), car->speed * angle_sin(car->travel_yaw), vx, vy);
}

void set_car_velocity_from_chunk(tCar* car, int from, int to, float vx, float vy) {
  if (!on_chunks(car)) {
    const float v[3] = {vx, vy, 0};
    float world[3];
    chunk_vector_to_world(from, v, world);
    car->air_vel_x = world[0];
    car->air_vel_y = world[1];
    car->air_speed = std::sqrt(world[0] * world[0] + world[1] * world[1]);
    car->travel_yaw = vector_angle(world[0], world[1]);
    set_car_speed(car, car->air_speed);
    return;
  }
  float x, y;
  vector_between(from, to, vx, vy, &x, &y);
  car->travel_yaw = vector_angle(x, y);
  set_car_speed(car, std::sqrt(x * x + y * y));
}

void car_tilt_in_chunk(const tCar* car, int from, int to, float z, float* lowest, float* highest) {
  int yaw, pitch, roll;
  angles_in_chunk(car, from, to, &yaw, &pitch, &roll);
  const float cp = angle_cos(pitch), sp = angle_sin(pitch), cr = angle_cos(roll), sr = angle_sin(roll);
  const float (*box)[3] = car_model_boxes[car_design_valid(car->design) ? car->design : 0];
  for (int i = 0; i < 8; ++i) {
    const float h = box[i][2] * cp * cr + box[i][0] * sp - box[i][1] * sr * cp + z;
    if (i == 0 || h < *lowest) *lowest = h;
    if (i == 0 || h > *highest) *highest = h;
  }
}
