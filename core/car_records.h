// The functions over the car records (base/cars.h holds the records):
// clearing them, the start values of each track load, the flying start.
// Main thread only.
#pragma once
#include <cstdint>

#include "base/cars.h"  // tCar

// Zero-fills the first `count` car records.
void clear_car_records(int32_t count);
// Every track load: the cars' start values, grid places and lanes, and the
// start objects of each view.
void init_cars();
// The closing race's flying start: the car rolls in its top gear at that
// gear's top speed with full throttle.
void roll_at_top_speed(tCar& car);
// The grid chunk of grid place `place` on the loaded track, wrapped into
// 0..chunk_count-1 (a track shorter than the grid wraps round).
int32_t grid_chunk(int32_t place);
