#include "core/track_consumers.h"

int32_t view_inset = 0;
int32_t watched_car[2] = {0, 1};

void towers_init() {}
void place_buildings() {}
void camera_init_view(int32_t, int32_t) {}
void refresh_team_view(int32_t) {}
