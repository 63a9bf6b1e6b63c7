#include "frontend/race_results.h"

// Waiting for the race result and championship screens, which capture and
// keep these tables.
int32_t result_kills[16];
int32_t fastest_lap_car = -1;
float fastest_lap_time = 0;
int32_t champ_wins[16];
int32_t champ_kills[16];
