// Small operations of the race that several parts of the simulation call:
// the view-mode setter, car damage, team orders, the computer drivers'
// planning groups, the repair-bay list, the edge tests and the chase
// camera's height target, and the finish effect's tick. Main thread only.
#pragma once
#include <cstdint>

struct tCar;

constexpr int MAX_REPAIR_BAYS = 500;

extern int32_t camera_type[2];        // camera type of each view row (0 = in the car)
extern int32_t camera_lane_follow[2]; // chase preset of each view row
extern int32_t repair_bays[MAX_REPAIR_BAYS];
extern int32_t repair_bay_count;
extern int32_t ai_groups[4][4];       // car slots planning together, -1 none

// Camera type and inset of view row `row` from its view mode.
void apply_view_mode(int row);
// Damage `amount` (times the design's damage factor); a car below 1 health
// is wrecked and loses a life.
void apply_car_damage(tCar* car, float amount);
// The player in slot `car` orders its partner car (car XOR 1).
void team_order(int car, int order);
// Splits the computer cars into the four planning groups.
void group_ai_cars();
// The repair bays of the loaded track (road words with the repair-bay bit).
void collect_flagged_chunks();
// A car tipping over a drop-off edge gets its roll.
void wall_side_test(tCar* car);
// Moves view row `row`'s chase height toward its target for the car.
void update_lane_target(tCar* car, int steps, int row);
// One tick of the closing race's finish effect, in place of the control tick.
void step_finish_effect();
