#include "core/car_records.h"

#include <cmath>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/player_control.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "track/track_data.h"

void clear_car_records(int32_t count) {
  if (count > CAR_SLOTS) count = CAR_SLOTS;
  if (count > 0) std::memset(Car, 0, sizeof(tCar) * static_cast<size_t>(count));
}

int32_t grid_chunk(int32_t place) {
  const int32_t chunk = finish_stage == 0 ? chunk_count - 2 - 4 * place : chunk_count - 56 - 2 * place;
  if (chunk_count <= 0) return chunk;
  // A track shorter than the grid wraps it round, so that every car stands
  // on a chunk of the track.
  return ((chunk % chunk_count) + chunk_count) % chunk_count;
}

// Lateral offset of grid lane 0..3 on a chunk: the left verge, two road
// lanes, the right verge.
static float grid_lane_offset(int chunk, int lane) {
  const float half = track_chunks[chunk].fHalfWidth;
  const tChunkShape& s = chunk_shapes[chunk];
  switch (lane) {
    case 0: return s.fLeftVergeWidth * 0.5f + half;
    case 1: return half * 0.5f;
    case 2: return -(half * 0.5f);
    default: return -(s.fRightVergeWidth * 0.5f) - half;
  }
}

// The three start objects of a view fly in from ahead of its watched car.
static void setup_start_objects(int view) {
  const int watched = watched_car[view];
  const tCar& car = Car[watched >= 0 && watched < CAR_SLOTS ? watched : 0];
  const float x = car.pos[0], y = car.pos[1], z = car.pos[2];
  const float lateral[3] = {0, -1, 1};
  for (int i = 0; i < 3; ++i) {
    tStartObject& o = start_objects[view][i];
    const float from[3] = {x + 12000, y + 1500 * lateral[i], z + 5500};
    const float to[3] = {x + 2000, y + 500 * lateral[i], z + 500};
    chunk_point_to_world(car.cur_chunk, from, o.current);
    chunk_point_to_world(car.cur_chunk, to, o.target);
    o.step[0] = std::fabs(o.target[0] - o.current[0]) / 72;
    o.step[1] = std::fabs(o.target[1] - o.current[1]) / 72;
    o.step[2] = std::fabs(o.target[2] - o.current[2]) / 36;
    o.spin = 0;
    o.extra[0] = o.extra[1] = 0;
  }
}

void roll_at_top_speed(tCar& car) {
  const tCarDesign& d = design_record(car.design);
  const int top = d.gear_count - 1;
  car.rpm = 1;
  car.gear = static_cast<int8_t>(top);
  car.speed = car.base_speed = d.top_speeds[top];
  car.power = static_cast<float>(gear_curve(car.design, top, 1.0));
  car.speed_adjust = 0;
  car.throttle = 255;
  car.engine_start_timer = 36;
}

void init_cars() {
  const int count = numcars < CAR_SLOTS ? (numcars > 0 ? numcars : 0) : CAR_SLOTS;
  clear_car_records(count);
  for (int i = 0; i < count; ++i) std::memset(car_effects[i], 0, sizeof car_effects[i]);
  std::memset(car_effects[CAR_SLOTS], 0, sizeof car_effects[CAR_SLOTS] * 2);

  static const int lane_kinds[4] = {0, 1, 1, 2};  // left verge, road, road, right verge
  int lane = 1;
  for (int k = 0; k < count; ++k) {
    const int c = grid_order[k] >= 0 && grid_order[k] < CAR_SLOTS ? grid_order[k] : k;
    tCar& car = Car[c];
    const int32_t chunk = grid_chunk(k);
    car.cur_chunk = car.ref_chunk = static_cast<int16_t>(chunk);
    car.last_chunk = chunk;

    const bool valid_design = car_design_valid(race_designs[c]);
    car.car_index = c;
    car.design = static_cast<uint8_t>(valid_design ? race_designs[c] : 0);
    car.pos[0] = 0;
    car.pos[1] = (k % 2 == 0) ? -500.0f : 500.0f;
    car.pos[2] = 0;
    car.best_lap = 9999.99f;
    car.gear = -1;
    car.health = 100;
    car.damage_factor = design_record(car.design).damage_factor;
    car.drive_state = DRIVE_ON_ROAD;
    car.lives = 3;
    car.race_position = static_cast<uint8_t>(k);
    car.lane = random_scale(4, rand_next());
    car.avoided_car = car.wanted_lane = car.repair_bay = -1;
    car.stop_timer = car.announced_chunk = -1;
    car.behaviour_hold = 1080;
    car.ability_charges = 8;
    out_flags[c] = 0;
    race_order[k] = c;

    if (absent_cars[c] || !valid_design) {
      // No car: parked out of the way above its grid chunk.
      car.lives = -1;
      out_flags[c] = -1;
      car.drive_state = DRIVE_AIRBORNE;
      const float centre[3] = {0, 0, 0};
      chunk_point_to_world(chunk, centre, car.pos);
      car.pos[2] += 1000;
      car.speed = car.speed_adjust = 0;
      car.ref_chunk = static_cast<int16_t>(chunk);
      car.cur_chunk = -1;
    }

    if (finish_stage && c == watched_car[0]) {
      // The closing race starts rolling.
      roll_at_top_speed(car);
    }

    if (chunk_valid(car.cur_chunk)) {
      // Flagged lanes are skipped; with every lane flagged the cursor's stands.
      for (int tries = 0; tries < 4 && (chunk_surface_words[chunk][lane_kinds[lane]] & SURFACE_NO_GRID); ++tries)
        lane = (lane + 1) & 3;
      car.pos[1] = grid_lane_offset(chunk, lane);
      settle_car_on_chunk(&car);
    }
    lane = (lane + 1) & 3;
  }
  for (int v = 0; v < view_count && v < 2; ++v) setup_start_objects(v);
  // In the closing race the rolling car leads off the cars that follow it.
  reset_closing_race(finish_stage ? watched_car[0] : -1);
  wreck_saved_view[0] = wreck_saved_view[1] = -1;
}
