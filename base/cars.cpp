/*
 * Storage for the car records and start objects, with two lookups that answer 0 for a slot outside
 * 0..15.
 */
#include "base/cars.h"

tCar Car[CAR_SLOTS];
int32_t out_flags[CAR_SLOTS];
tStartObject start_objects[2][3];
int32_t view_count = 1;
char driver_names[16][9];

int car_design(int car) { return car >= 0 && car < CAR_SLOTS ? Car[car].design : 0; }
int car_laps_done(int car) { return car >= 0 && car < CAR_SLOTS ? Car[car].laps_done : 0; }
