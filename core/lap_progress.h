// Lap progress and race order: laps counted at the start line, finishers
// classified, and the race order kept sorted by distance. Main thread only,
// inside the control tick.
#pragma once
#include <cstdint>

struct tCar;

extern int32_t cars_finished;    // cars classified (finished or out)
extern int32_t cars_out;         // cars that lost all their lives
extern int32_t humans_finished;  // human players classified
extern float lap_time_table[16][6];

// The car's laps, lap times and classification after it moved.
void car_race_progress(tCar* car);
// One pass of sorting race_order; every car's race_position.
void update_race_order();
