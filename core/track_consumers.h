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
