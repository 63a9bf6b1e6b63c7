#include "core/track_consumers.h"

int32_t view_inset = 0;
int32_t watched_car[2] = {0, 1};
tMovingSection* moving_sections[50];
int32_t moving_section_count = 0;

void clear_car_records(int32_t) {}
void init_cars() {}
void towers_init() {}
void place_buildings() {}
void camera_init_view(int32_t, int32_t) {}
void refresh_team_view(int32_t) {}
void collect_flagged_chunks() {}

tMovingSection* create_moving_section(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      int32_t) {
  return nullptr;
}

void free_moving_sections() {
  for (tMovingSection*& s : moving_sections) s = nullptr;
  moving_section_count = 0;
}
