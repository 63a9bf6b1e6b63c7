/*
 * Places the camera for one car and view row. camera_place_view picks the method by camera type:
 * mounted on the car, trailing behind it, or standing in the world. Each method builds the view
 * matrix and leaves its angles in worlddirn, camera_pitch and camera_roll; a head pose from the VR
 * hook goes on last. The trailing camera keeps a ring of past positions per row, which
 * camera_init_view fills and camera_chase extends. The results are globals, so placing the next
 * view overwrites them.
 */
#include "core/camera.h"

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/views.h"

#include <cmath>

#include "core/core_hooks.h"
#include "core/race_helpers.h"
#include "core/replay.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "track/towers.h"
#include "track/track_data.h"
#include "track/view_transform.h"

float camera_offset[3] = {0, 0, 3};
float fixed_camera_pos[3] = {0, 0, 0};

const tChasePreset chase_presets[2] = {{4500, 500, 640, -240, 200, 160}, {2000, 500, 450, 350, 200, 100}};
float chase_distance[2] = {4500, 4500}, chase_height[2] = {640, 640}, chase_look_height[2] = {160, 160};
tChaseTrailPoint chase_trails[2][CHASE_TRAIL_POINTS];
int32_t chase_trail_head[2] = {1, 1};
int32_t noclip_view_yaw = 0, noclip_view_pitch = 0;

namespace {

// The eye offsets every view starts from (view axes right, up, forward).
constexpr float EYE_OFFSET[3] = {0, 0, 0};

bool car_index_valid(int32_t car) { return car >= 0 && car < CAR_SLOTS; }

void chunk_centre(int32_t chunk, float* out) {
  // Wraps the index both ways round the track: with 100 chunks, -1 becomes 99 and 101 becomes 1.
  // Without chunks it is 0, which avoids a division by zero.
  const int32_t c = chunk_count > 0 ? ((chunk % chunk_count) + chunk_count) % chunk_count : 0;
  for (int k = 0; k < 3; ++k) out[k] = -track_chunks[c].fNegCentre[k];
}

// The car's up axis from its roll r, pitch p and yaw y.
void car_up(const tCar& c, float* u) {
  const float sr = sin_table[c.roll & ANGLE_MASK], cr = cos_table[c.roll & ANGLE_MASK];
  const float sp = sin_table[c.pitch & ANGLE_MASK], cp = cos_table[c.pitch & ANGLE_MASK];
  const float sy = sin_table[c.rel_yaw & ANGLE_MASK], cy = cos_table[c.rel_yaw & ANGLE_MASK];
  u[0] = -sr * sy - cr * sp * cy;
  u[1] = sr * cy - cr * sp * sy;
  u[2] = cr * cp;
}

float distance3(const float* a, const float* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void finish_world_view(const float* c, int heading, int pitch) {
  build_view_matrix(-1, heading, pitch, 0, c[0], c[1], c[2], EYE_OFFSET[0], EYE_OFFSET[1], EYE_OFFSET[2]);
  worlddirn = heading & ANGLE_MASK;
  camera_pitch = pitch & ANGLE_MASK;
  camera_roll = 0;
}

// Handles types -2 to 1, with the eye fixed to the car. Type 0 looks ahead, the others back, and
// the negative ones are drawn mirrored.
void car_mounted(int32_t type, const tCar& c) {
  int pitch, roll;
  if (type == 0 || type == 1) {
    // Only types 0 and 1 add the offsets to the wobble, and the pitch offset drops out while
    // control_off is set. 455 of 16384 units is about ten degrees.
    pitch = c.pitch + c.pitch_wobble + (c.control_off ? 0 : c.pitch_offset) + (type == 0 ? 455 : 0);
    roll = c.roll + c.roll_wobble + c.roll_offset;
  } else {
    pitch = c.pitch + c.pitch_wobble;
    roll = c.roll + c.roll_wobble;
  }
  if (type != 0) {
    // Flipping bit 8192 adds half a turn: 100 becomes 8292. On pitch and roll together it reverses
    // the forward axis while a level car's up axis stays up.
    pitch ^= 8192;
    roll ^= 8192;
  }
  pitch &= ANGLE_MASK;
  roll &= ANGLE_MASK;
  const bool back = type == 1 || type == -2;
  camera_offset[0] = back ? 11.0f : 0.0f;
  camera_offset[1] = 0;
  camera_offset[2] = back ? 9.0f : 3.0f;
  mirror_view = type < 0 ? -1 : 0;
  VIEWDIST = type == 1 ? 120 : 200;
  const int32_t chunk = chunk_valid(c.cur_chunk) ? c.cur_chunk : -1;
  // The eye offset goes in as right, up, forward: 11 and 9 above give 0, 288 and -704, while 0 and
  // 3 give 0, 96 and 0.
  build_view_matrix(chunk, c.rel_yaw & ANGLE_MASK, pitch, roll, c.pos[0], c.pos[1], c.pos[2],
                    camera_offset[1] * 64 + EYE_OFFSET[0], camera_offset[2] * 32 + EYE_OFFSET[1],
                    -camera_offset[0] * 64 + EYE_OFFSET[2]);
  // On a chunk the car's angles are relative to it and must be converted; off the track they are
  // world angles already.
  if (chunk < 0) {
    worlddirn = c.rel_yaw & ANGLE_MASK;
    camera_pitch = pitch;
    camera_roll = roll;
  } else {
    chunk_to_world_angles(c.rel_yaw, pitch, roll, chunk, &worlddirn, &camera_pitch, &camera_roll);
  }
}

// The tower nearest in chunks to the car's chunk; the first of equal
// distances wins.
int32_t nearest_tower(int32_t chunk) {
  int32_t best = -1, best_distance = 0;
  for (int32_t i = 0; i < tower_count && i < MAX_TOWERS; ++i) {
    const int32_t a = std::abs(chunk - towers[i].iChunk);
    const int32_t b = std::abs(chunk - towers[i].iChunk - chunk_count);
    const int32_t d = a < b ? a : b;
    if (best < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Handles types 3 to 6: chooses an eye and a target in world coordinates, then derives heading and
// pitch from the line between them.
void world_placed(int32_t type, const tCar& c) {
  float p[3];
  chunk_point_to_world(chunk_valid(c.cur_chunk) ? c.cur_chunk : -1, c.pos, p);
  float cam[3] = {p[0], p[1], p[2]};
  float target[3] = {p[0], p[1], p[2]};
  if (type == 3) {
    // A car that is on no valid chunk still gets a tower, by its last_chunk.
    const int32_t chunk = chunk_valid(c.cur_chunk) ? c.cur_chunk : c.last_chunk;
    const int32_t t = tower_count > 0 ? nearest_tower(chunk) : -1;
    if (t < 0) {
      cam[2] = p[2] + 16384;
      camera_tower = -1;
    } else {
      for (int k = 0; k < 3; ++k) cam[k] = tower_pos[k][t];
      static const int32_t DISTANCES[4] = {120, 75, 500, 750};
      const int32_t value = towers[t].iValue;
      VIEWDIST = value >= 1 && value <= 4 ? DISTANCES[value - 1] : 200;
      switch (towers[t].iKind) {
        case 0: cam[2] += 3200; break;
        case -5:
          cam[0] = p[0];
          cam[1] = p[1];
          cam[2] = p[2] + 128.0f * static_cast<float>(towers[t].iHeight);
          break;
        // Looks at the track two chunks before the tower instead of at the car.
        case -4: chunk_centre(towers[t].iChunk - 2, target); break;
        case -3:
        case 2: {
          // Puts the eye 2560 from the car on the line to the tower; a zero distance cannot be
          // divided by.
          const float d = distance3(cam, p);
          if (d > 0)
            for (int k = 0; k < 3; ++k) cam[k] = p[k] + 2560.0f * (cam[k] - p[k]) / d;
          break;
        }
        case -2:
        case 1:
          for (int k = 0; k < 3; ++k) cam[k] = p[k] + (cam[k] - p[k]) * 0.25f;
          break;
        default: break;
      }
      camera_tower = t;
      for (int k = 0; k < 3; ++k) tv_camera_pos[k] = cam[k];
    }
  } else if (type == 4 || type == 5) {
    cam[2] = p[2] + 12288;
  } else {
    chunk_centre(2, cam);
    cam[2] += 1024;
    VIEWDIST = 400;
  }
  for (int k = 0; k < 3; ++k) fixed_camera_pos[k] = cam[k];
  const float dx = target[0] - cam[0], dy = target[1] - cam[1], dz = target[2] - cam[2];
  const int heading = vector_angle(dx, dy);
  const float horizontal = std::sqrt(dx * dx + dy * dy);
  // With eye and target at one point there is no direction to take, so the pitch is 0.
  const int pitch = (std::fabs(horizontal) < 1.1920929e-7f && std::fabs(dz) < 1.1920929e-7f)
                        ? 0
                        : vector_angle(horizontal, dz);
  finish_world_view(cam, heading, pitch);
}

}  // namespace

void camera_place_view(int32_t type, int32_t car, int32_t row) {
  VIEWDIST = 200;
  if (!car_index_valid(car)) return;
  if (type < -2 || type > 6) type = 0;
  if (type != 3) camera_tower = -1;
  const tCar& c = Car[car];
  if (type <= 1) {
    car_mounted(type, c);
  } else if (type == 2) {
    mirror_view = 0;
    camera_chase(car, row);
  } else {
    world_placed(type, c);
  }
  // In the headset the eye sees from the head: its pose goes onto the
  // placed camera, while the car's own camera stays the base of the view.
  float position[3] = {camera_pos[0], camera_pos[1], camera_pos[2]};
  int32_t yaw = 0, pitch = 0, roll = 0;
  // The hook gets a copy of the position, taken over only when it returns true. camera_chase has
  // already saved its own angles, so head movement stays out of its fallback.
  if (core_hooks->vr_head_apply_to_camera(&view_matrix[0][0], position, &yaw, &pitch, &roll)) {
    for (int k = 0; k < 3; ++k) camera_pos[k] = position[k];
    worlddirn = yaw;
    camera_pitch = pitch;
    camera_roll = roll;
  }
}

// Records the car's path as a trail and puts the eye chase_distance back along it, so the camera
// follows the path taken. Any row but 1 counts as row 0.
void camera_chase(int32_t car, int32_t row) {
  if (!car_index_valid(car)) return;
  const int r = row == 1 ? 1 : 0;
  const tCar& c = Car[car];
  float u[3];
  car_up(c, u);
  float a_local[3], t_local[3];
  for (int k = 0; k < 3; ++k) {
    a_local[k] = c.pos[k] + chase_height[r] * u[k];
    t_local[k] = c.pos[k] + chase_look_height[r] * u[k];
  }
  const int32_t chunk = chunk_valid(c.cur_chunk) ? c.cur_chunk : -1;
  float anchor[3], target[3];
  chunk_point_to_world(chunk, a_local, anchor);
  chunk_point_to_world(chunk, t_local, target);

  tChaseTrailPoint* trail = chase_trails[r];
  // The masks wrap the index correctly only while CHASE_TRAIL_POINTS is a power of two.
  int32_t h = chase_trail_head[r] & (CHASE_TRAIL_POINTS - 1);
  const int32_t q = h == 0 ? CHASE_TRAIL_POINTS - 1 : h - 1;
  const float previous[3] = {trail[q].fX, trail[q].fY, trail[q].fZ};
  // The head entry moves with the car until the car is 3200 from the entry before; then it stays
  // and a new head starts. Each fLength is the distance to the entry before.
  if (distance3(anchor, previous) >= 3200) {
    const float old_head[3] = {trail[h].fX, trail[h].fY, trail[h].fZ};
    h = (h + 1) & (CHASE_TRAIL_POINTS - 1);
    trail[h] = {anchor[0], anchor[1], anchor[2], distance3(old_head, anchor)};
  } else {
    trail[h] = {anchor[0], anchor[1], anchor[2], distance3(anchor, previous)};
  }
  chase_trail_head[r] = h;

  // Back along the trail by the chase distance.
  const int32_t oldest = (h + 1) & (CHASE_TRAIL_POINTS - 1);
  // The eye stays at this point when the walk below does not reach the chase distance, as when all
  // lengths are zero.
  float cam[3] = {trail[oldest].fX, trail[oldest].fY, trail[oldest].fZ};
  float sum = 0;
  int32_t newer = h;
  for (int step = 0; step < 61; ++step) {
    const int32_t older = newer == 0 ? CHASE_TRAIL_POINTS - 1 : newer - 1;
    const float length = trail[newer].fLength;
    sum += length;
    if (length > 0 && sum >= chase_distance[r]) {
      // f counts from the older end. With distance 4500 and lengths 1000, 3200 and 3200 the sum
      // reaches 7400, f is 2900 / 3200 = 0.906, and the eye lies 300 behind the newer point.
      const float f = (sum - chase_distance[r]) / length;
      cam[0] = trail[older].fX + (trail[newer].fX - trail[older].fX) * f;
      cam[1] = trail[older].fY + (trail[newer].fY - trail[older].fY) * f;
      cam[2] = trail[older].fZ + (trail[newer].fZ - trail[older].fZ) * f;
      break;
    }
    newer = older;
  }

  const float dx = target[0] - cam[0], dy = target[1] - cam[1], dz = target[2] - cam[2];
  // Directly over or under the target no heading can be computed, so the last chase heading stays;
  // both rows share it.
  const int heading = (dx == 0 && dy == 0) ? noclip_view_yaw : vector_angle(dx, dy);
  const float horizontal = std::sqrt(dx * dx + dy * dy);
  const int pitch = (horizontal == 0 && dz == 0) ? noclip_view_pitch : vector_angle(horizontal, dz);
  finish_world_view(cam, heading, pitch);
  noclip_view_yaw = worlddirn;
  noclip_view_pitch = camera_pitch;
}

void camera_reset_rows() {
  for (int r = 0; r < 2; ++r) {
    chase_distance[r] = chase_presets[0].fDistance;
    chase_height[r] = chase_presets[0].fRoadHeight;
    chase_look_height[r] = chase_presets[0].fLookHeight;
    for (tChaseTrailPoint& p : chase_trails[r]) p = {0, 0, 0, 0};
    chase_trail_head[r] = 1;
  }
}

void camera_init_view(int32_t car, int32_t row) {
  int r = row == 1 ? 1 : 0;
  const tChasePreset* preset;
  if (car < 0) {
    // A negative car asks for preset 1 in row 0 whatever the view mode: ~ turns -1 into car 0 and
    // -3 into car 2.
    car = ~car;
    r = 0;
    preset = &chase_presets[1];
  } else {
    // Rows in other view modes keep their trail and distances untouched.
    if (view_mode[r] != 1 && view_mode[r] != 3) return;
    preset = &chase_presets[camera_lane_follow[r] == 1 ? 1 : 0];
  }
  if (!car_index_valid(car)) return;
  const tCar& c = Car[car];
  chase_distance[r] = preset->fDistance;
  chase_look_height[r] = preset->fLookHeight;
  // Other drive states keep the height the row already has.
  switch (c.drive_state) {
    case 0: chase_height[r] = preset->fAirborneHeight; break;
    case 2:
    case 3: chase_height[r] = c.control_off ? preset->fControlOffHeight : preset->fRoadHeight; break;
    default: break;
  }
  // Played backwards, the camera starts ahead of the car.
  const float distance = replay_mode == 2 && replay_speed < 0 ? -chase_distance[r] : chase_distance[r];
  float local[3];
  int32_t chunk = -1;
  if (chunk_valid(c.cur_chunk)) {
    chunk = c.cur_chunk;
    // Twice the distance, because the first camera_chase joins this point to the car with one
    // segment: for 4500 and a level car it is 9000 long, and walking back 4500 puts the eye in its
    // middle.
    local[0] = c.pos[0] - 2 * distance;
    local[1] = c.pos[1];
    local[2] = c.pos[2] + chase_height[r];
  } else {
    const float sy = sin_table[c.rel_yaw & ANGLE_MASK], cy = cos_table[c.rel_yaw & ANGLE_MASK];
    const float sp = sin_table[c.pitch & ANGLE_MASK], cp = cos_table[c.pitch & ANGLE_MASK];
    const float forward[3] = {cy * cp, sy * cp, sp};
    float u[3];
    car_up(c, u);
    for (int k = 0; k < 3; ++k) local[k] = c.pos[k] - 2 * distance * forward[k] + chase_height[r] * u[k];
  }
  float start[3];
  chunk_point_to_world(chunk, local, start);
  // Every entry holds the start point, so that the camera stands there until
  // the car has moved.
  for (tChaseTrailPoint& p : chase_trails[r]) p = {start[0], start[1], start[2], 0};
  chase_trail_head[r] = 1;
}
