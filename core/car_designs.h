// The 14 car designs: the driving constants of every design (gears and their
// power curves, top speeds, braking, body motion, steering, grip, damage and
// mass), the tables derived from them and from the car models at start-up
// and per race, and the designs and texture slots of the race's car slots.
// Main thread only.
#pragma once
#include <cstdint>

#include "base/car_models.h"
#include "track/texture_packs.h"  // car_texture_map, car_texture_slot, car_texture_count

constexpr int MAX_GEARS = 6;

// One point of a gear's power curve: the engine power value reached at an
// engine-speed fraction (rpm 0..1).
struct tGearPoint {
  float value;
  float fraction;
};

// The fields and their order are those of the game's design records.
struct tCarDesign {
  int32_t gear_count;                // 4, 5 or 6 forward gears
  const tGearPoint (*gear_curves)[4];  // four points per gear
  float* top_speeds;                 // per gear; game units after start-up
  float brake_time;                  // seconds from the top speed to 0
  const int32_t* shift_points;       // lower and upper engine value per gear below the top one
  int32_t bounce_rate;
  float bounce_damp_high;
  float bounce_damp_low;
  int32_t shake_divisor;
  int32_t pitch_accel_step;
  int32_t pitch_accel_limit;
  int32_t pitch_brake_step;
  int32_t pitch_brake_limit;
  int32_t pitch_return_up;
  int32_t pitch_return_down;
  int32_t lean_step;
  int32_t lean_limit;
  int32_t lean_return;
  int32_t steer_step;    // digital steering: largest change per tick, x 256
  int32_t steer_ramp;    // digital steering: growth of the rate per tick, x 32
  int32_t steer_spare;   // nothing reads it
  int32_t steer_centre;  // digital steering: return to the centre per tick, x 256
  int32_t lean_min_speed;
  int32_t steer_limit;   // largest steering value, x 256
  float grip_bonus;
  float grip_limit;
  float damage_factor;
  float mass;
};

extern tCarDesign car_designs[CAR_DESIGN_COUNT];

// The design record of `design`; a value outside 0..13 reads design 0's
// record, so that no table is ever indexed out of range.
inline const tCarDesign& design_record(int design) {
  return car_designs[car_design_valid(design) ? design : 0];
}

// Derived at start-up (scale_car_models) and per race (setup_race_cars).
extern float design_top_speeds[CAR_DESIGN_COUNT][MAX_GEARS];
extern float gear_shift_fractions[CAR_DESIGN_COUNT][2 * MAX_GEARS];
// Bounding-box corners per model: the four bottom corners (min x min y, max x
// min y, max x max y, min x max y), then the same four at the top.
extern float car_model_boxes[CAR_DESIGN_COUNT][8][3];
extern float car_half_length;
extern float car_half_width;
extern float car_half_diagonal;

// Per car slot of the coming race.
extern int32_t race_designs[16];       // default 0, 0, 1, 1, ..., 7, 7
extern int32_t grid_order[16];         // car slot on each grid place, place 0 first

// Once at start-up: scales the stored top speeds into game units, derives
// the gear-change table and the model bounds.
void scale_car_models();
// The model boxes and the half sizes of model 0 (shrunk with cheat bit 0x8000).
void car_model_bounds();
// Every race set-up: refreshes the top speeds (x 1.03 with detail bit
// 0x10000), gives each present car its design and texture slot (a texture
// shared by two designs is loaded once), then the model bounds.
void setup_race_cars();
