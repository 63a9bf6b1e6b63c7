// Lap progress and race order: laps counted at the start line, lap times,
// best laps and lap records, the finishers classified with their
// announcements and messages, and the race order kept sorted by distance
// one pass per tick. Main thread only, inside the control tick.
#pragma once
#include <cstdint>

struct tCar;

extern int32_t cars_finished;    // cars classified (finished or out)
extern int32_t cars_out;         // cars that lost all their lives
extern int32_t humans_finished;  // human players classified
extern float lap_time_table[16][6];  // time trials: lap times per car, element 0 the start crossing
// The closing race of a championship: the cars that still have to pass the
// camera at the line (-1), and how many are left to pass.
extern int32_t closing_flags[16];
extern int32_t closing_count;

// At every car set-up: no car has to pass; in the closing race the rolling
// car `rolling` leads off and every other present car follows in turn.
void reset_closing_race(int rolling);
// The car's laps, lap times and classification after it moved.
void car_race_progress(tCar* car);
// One pass of sorting race_order; every car's race_position.
void update_race_order();
