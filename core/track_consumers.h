// What a track load hands its records over to: the car grid, the trackside
// towers and buildings, the cameras, the repair-bay list and the moving
// sections. The towers, buildings and cameras are not built yet: their
// bodies here are the least the loader calls, and give way to the real ones.
#pragma once
#include <cstdint>

#include "core/car_records.h"      // clear_car_records, init_cars
#include "core/moving_sections.h"  // create_moving_section, free_moving_sections
#include "core/race_helpers.h"     // collect_flagged_chunks

// Places the trackside camera towers of the loaded track.
void towers_init();
// Places the trackside buildings of the loaded track.
void place_buildings();
// Resets a view row's camera for a car (negative: team-mate view of ~car).
void camera_init_view(int32_t car, int32_t row);
// Sets view 1's team view up again when `car` is the team-mate it shows.
void refresh_team_view(int32_t car);

extern int32_t view_inset;      // 1 while view 1 shows the team-mate view
extern int32_t watched_car[2];  // car each local view watches

// The chase camera's two presets, {trail distance, a spare value, height on
// the road, height with control_off, height airborne, look-at height}, and
// the height each view row's chase camera has now.
constexpr int CHASE_ROAD_HEIGHT = 2, CHASE_CONTROL_OFF_HEIGHT = 3, CHASE_AIRBORNE_HEIGHT = 4;
extern const float chase_presets[2][6];
extern float chase_height[2];
