// What a track load hands its records over to: the car grid, the trackside
// towers and buildings, the cameras, the pit-lane list and the moving
// sections. The modules behind these are not built yet: the bodies here are
// the least the loader calls, and give way to the real ones.
#pragma once
#include <cstdint>

// Zero-fills the first `count` car records.
void clear_car_records(int32_t count);
// Sets the cars up for the start of a race on the loaded track.
void init_cars();
// Places the trackside camera towers of the loaded track.
void towers_init();
// Places the trackside buildings of the loaded track.
void place_buildings();
// Resets a view row's camera for a car (negative: team-mate view of ~car).
void camera_init_view(int32_t car, int32_t row);
// Sets view 1's team view up again when `car` is the team-mate it shows.
void refresh_team_view(int32_t car);
// Collects the pit-lane chunks of the loaded track.
void collect_flagged_chunks();

extern int32_t view_inset;      // 1 while view 1 shows the team-mate view
extern int32_t watched_car[2];  // car each local view watches

struct tMovingSection;
extern tMovingSection* moving_sections[50];
extern int32_t moving_section_count;
// A section from the track file's ten values (step angle and start direction
// already in parameter order); null when it cannot be made.
tMovingSection* create_moving_section(int32_t centre_chunk, int32_t half_span, int32_t step_count, int32_t start_step,
                                      int32_t start_direction, int32_t step_angle, int32_t top_pause,
                                      int32_t bottom_pause, int32_t end_scale, int32_t point_mask);
// Releases every section and clears the table.
void free_moving_sections();
