#include "frontend/race_results.h"

// Waiting for the race result screens, which capture these values. The
// championship's tables are frontend/championship.cpp's.
int32_t result_kills[16];
int32_t fastest_lap_car = -1;
float fastest_lap_time = 0;
