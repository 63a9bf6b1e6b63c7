// The computer drivers: every computer car on the road chooses a target
// speed and a target point on the track, steers for the point and presses
// one of the three pedal steps. Each car slot has a personality (a row of
// ai_profiles), a lane, a behaviour that changes now and then (race, block,
// brake test, ram, follow the line) and may turn to drive the wrong way
// round. The difficulty caps the speed and the catch-up. The line planning
// is spread over four ticks: only the planning group of ai_tick_group plans
// afresh each tick. Main thread only, inside the control tick.
#pragma once
#include <cstdint>

struct tCar;

// Behaviours (the car's `behaviour`) and the driving modes beyond them.
constexpr int32_t AI_RACE = 0;
constexpr int32_t AI_BLOCK = 1;
constexpr int32_t AI_BRAKE_TEST = 2;
constexpr int32_t AI_RAM = 3;
constexpr int32_t AI_LINE = 4;
constexpr int32_t AI_PIT = 5;

struct tAiProfile {
  int32_t weights[4];      // chances in percent of behaviours 0..3
  int32_t wrong_way;       // per mille chance to turn at a high difficulty
  float far_time;          // seconds: the blend toward another car starts
  float near_time;         // seconds: the blend is complete
  float avoid_far_time;
  float avoid_near_time;
  float look_ahead;        // distance of the target point at speed 450 and above
};
extern const tAiProfile ai_profiles[16];
// By difficulty 0..5.
extern const int32_t ai_top_speed_percent[6];
extern const float ai_far_ahead_factor[6];
extern const int32_t ai_behaviour_veto_percent[6];

// What the line planner found: the nearest car behind and ahead with their
// contact times in seconds (-1 and -10000 when none), and the target point
// in the frame of the car's chunk.
struct tAiLine {
  int32_t behind;
  float behind_time;
  int32_t ahead;
  float ahead_time;
  float x, y;
};

// Measures the loaded track for the line planner: where each chunk starts
// along the lap. Run with every track load (the planner measures a track
// with moving sections afresh each tick).
void ai_measure_track();
// One tick of a computer car on the road: steering, target speed and pedal.
void ai_control(tCar* car);
// The planned line: afresh for the cars of this tick's planning group,
// else the car's last plan with its times run on by a tick.
void ai_line_cached(tCar* car, tAiLine* line);
void ai_plan_line(const tCar* car, tAiLine* line);
// The lateral target that passes car `other`, `time` seconds away; sets
// *brake when the car cannot get by.
float ai_avoid_car(int car, int other, float time, float target_y, float far_time, float near_time, bool* brake);
// The free space beside the car on its chunk: the lateral limits to its
// right (negative) and left, stopping at holes and road-edge barriers.
void car_lateral_extent(const tCar* car, float* right, float* left);
// The random choices: a new behaviour now and then, the wrong-way decision,
// and the lane.
void ai_pick_behaviour(tCar* car);
void ai_route_choice(tCar* car);
// `from` moved toward `to` as |time| falls from `far_time` to `near_time`:
// `from` at far_time and beyond, `to` at near_time and below.
float blend_by_distance(float time, float far_time, float near_time, float from, float to);
// The blend from lateral position y toward car `other`'s.
float blend_towards_car(int other, float time, float far_time, float near_time, float y);
