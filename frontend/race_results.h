// What the race's show races read of the captured race results and of the
// championship tables (by car slot). Until the result screens are built the
// race's values stay empty (race_results_placeholder.cpp): nobody wrecked
// anyone, no lap was timed. The championship's tables are
// frontend/championship.cpp's.
#pragma once
#include <cstdint>

extern int32_t result_kills[16];      // opponents each car wrecked in the last race
extern int32_t fastest_lap_car;       // car of the race's fastest lap, -1 none
extern float fastest_lap_time;        // seconds
extern int32_t champ_wins[16];        // races won in the cup
extern int32_t champ_kills[16];       // opponents wrecked in the cup
