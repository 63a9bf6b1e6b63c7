/*
 * Holds starting values for the views and cameras; its functions are empty, so calling them
 * changes nothing.
 */
#include "core/track_consumers.h"

int32_t view_inset = 0;
int32_t watched_car[2] = {0, 1};
const float chase_presets[2][6] = {{4500, 500, 640, -240, 200, 160}, {2000, 500, 450, 350, 200, 100}};
float chase_height[2] = {640, 640};

void towers_init() {}
void place_buildings() {}
void camera_init_view(int32_t, int32_t) {}
void refresh_team_view(int32_t) {}
