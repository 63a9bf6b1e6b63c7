// The minimap in the lower left of the dashboard: the track outline of every
// n-th chunk, the start point and a dot for every car in the race, turned so
// that the view car's direction of travel points up. Its lines also serve the
// retained scene's software outlines: draw_line_clipped (declared in
// frontend/render_helpers.h) clips a line to screen_width x screen_height of
// the frame it is given, draw_line draws one whose ends lie inside. Main
// thread only.
#pragma once
#include <cstdint>

// The dot colour of each car design 0..15.
extern const uint8_t car_map_colours[16];

// The minimap of the view whose top-left pixel is `frame`, for `car`.
void draw_minimap(uint8_t* frame, int car);
// Bresenham's line between two points inside the drawable area (nothing
// when an end lies outside).
void draw_line(uint8_t* frame, int x1, int y1, int x2, int y2, int colour);
