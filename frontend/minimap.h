// The minimap in the lower left of the dashboard: the track outline of every
// n-th chunk, the start point and a dot for every car in the race, turned so
// that the view car's direction of travel points up (its lines are
// track/hud_lines.h). Main thread only.
#pragma once
#include <cstdint>

// The dot colour of each car design 0..15.
extern const uint8_t car_map_colours[16];

// The minimap of the view whose top-left pixel is `frame`, for `car`.
void draw_minimap(uint8_t* frame, int car);
