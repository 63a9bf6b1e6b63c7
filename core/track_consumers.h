// The race's side of a track load: what the loader hands its records over to
// through its hook table (the car grid, the cameras, the repair-bay list and
// the moving sections); the trackside towers and buildings it places
// itself (track/towers.h, track/buildings.h).
#pragma once
#include <cstdint>

#include "core/car_records.h"      // clear_car_records, init_cars
#include "core/moving_sections.h"  // create_track_moving_sections, free_moving_sections
#include "core/race_helpers.h"     // collect_flagged_chunks

// Resets a view row's camera for a car (negative: team-mate view of ~car).
void camera_init_view(int32_t car, int32_t row);
// Sets view 1's team view up again when `car` is the team-mate it shows.
void refresh_team_view(int32_t car);
