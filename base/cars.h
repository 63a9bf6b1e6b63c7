// The 16 car records of a race and the start objects of each view. A car's
// position is relative to its current chunk (x along it, y to the left, z
// up) while it is on the chunks, and in world coordinates while cur_chunk is
// -1. Angles are 14-bit. The fields and their order are those of the game's
// records; every byte is a named field, so that two records with the same
// values are the same bytes. Main thread only.
#pragma once
#include <cstdint>

constexpr int CAR_SLOTS = 16;

// status_flags bits.
constexpr uint8_t CAR_REMOVED = 0x2;    // taken out of the race
constexpr uint8_t CAR_WRECKED = 0x4;    // burning, life timer runs
constexpr uint8_t CAR_REPAIRING = 0x8;  // standing in a repair area

// drive_state values.
constexpr int32_t DRIVE_AIRBORNE = 0;
constexpr int32_t DRIVE_OFF_ROAD = 2;  // on the floor beside the track
constexpr int32_t DRIVE_ON_ROAD = 3;

struct tCar {
  float pos[3];
  int16_t cur_chunk;  // -1 while off the chunks
  int16_t ref_chunk;  // the chunk, or the one left behind while off them
  int16_t roll;
  int16_t pitch;
  int16_t rel_yaw;  // heading of the body
  uint8_t spare_a[2];
  float speed;  // along travel_yaw, negative backwards
  float health;
  int32_t car_index;
  float air_speed;
  float air_vel_x, air_vel_y, air_vel_z;
  float prev_pos[3];
  int32_t travel_yaw;
  int32_t spin_rate;
  int32_t drive_state;
  int32_t steer_input;
  int32_t slope_steer;
  float car_reach[2];  // half extents at the car's yaw: across, along
  int32_t avoided_car;
  int16_t life_timer;
  uint8_t design;
  int8_t lives;  // -1 = not in the race
  int8_t lap;
  uint8_t spare_b;
  int16_t fire_sound_timer;
  float wheel_distance;
  float base_speed;    // the speed the gear and rpm give
  float speed_adjust;  // speed = base_speed + speed_adjust
  float rpm;           // 0..1
  float power;
  int8_t gear;  // 0.. forward, -1 neutral, -2 reverse
  uint8_t laps_done;
  uint8_t race_position;
  uint8_t status_flags;
  int32_t pitch_offset;
  int32_t roll_offset;
  int32_t pitch_wobble_amp;
  int32_t wobble_phase;
  int32_t pitch_wobble;
  int32_t roll_wobble_amp;
  int32_t roll_wobble;
  int32_t lane;
  int32_t shake_x, shake_y, shake_z;
  int32_t ai_delay;
  float damage_factor;
  uint8_t repairing;
  uint8_t last_hit_by;
  uint8_t kills;
  uint8_t last_hit_timer;
  int32_t wrong_way;
  int32_t behaviour;
  int32_t wanted_lane;
  int32_t air_roll_rate;
  int32_t control_off;
  int32_t repair_bay;
  int32_t lane_side;  // 0 left verge, 1 road, 2 right verge
  int32_t last_chunk;
  float lap_time;
  float best_lap;
  float shown_lap_time;
  float race_time;
  int16_t stop_timer;
  int16_t behaviour_hold;
  uint8_t throttle;
  uint8_t accelerating;
  int8_t ai_pedal;
  uint8_t engine_start_timer;
  uint8_t in_pit_lane;
  uint8_t spare_c[3];
  // The computer driver's last planned line.
  int32_t plan_car_behind;
  float plan_time_behind;
  int32_t plan_car_ahead;
  float plan_time_ahead;
  float plan_target_x;
  float plan_target_y;
  uint8_t wall_hit_timer;
  uint8_t puff_toggle;
  uint8_t puff_seen;
  uint8_t puff_density;
  uint8_t ability_charges;
  uint8_t effect_timer;
  uint8_t wheel_frame;
  uint8_t spare_d;
  int32_t respawn_toggle;
  int16_t announced_chunk;
  int16_t wrong_way_timer;
  int32_t pedal_state;  // 6 braking, 8 coasting, 10 accelerating
  float over_rev;
  float rev_step;
  int32_t engine_wobble;
  uint8_t repair_announced;
  uint8_t lapped;
  uint8_t bump_timer;
  uint8_t spare_e;
};
static_assert(sizeof(tCar) == 304, "every byte of a car record is a field");

extern tCar Car[CAR_SLOTS];
extern int32_t out_flags[CAR_SLOTS];  // -1 once the car is classified or out

// The three animated start objects of each view.
struct tStartObject {
  float current[3];
  float target[3];
  float step[3];  // largest step per tick
  int32_t spin;
  int32_t extra[2];
};
extern tStartObject start_objects[2][3];
extern int32_t view_count;  // 1, or 2 on a split screen

// Design 0..13 of the car in slot `car`.
int car_design(int car);
// Start-line crossings of the car in slot `car`.
int car_laps_done(int car);

// Every car slot's driver name (the race grid fills them; replays store them).
extern char driver_names[16][9];
