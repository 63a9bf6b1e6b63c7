// Lines on the 8-bit frame of a view or of the menus: the minimap's outline
// and the retained scene's software outlines. draw_line_clipped clips a line
// to screen_width x screen_height of the frame it is given, draw_line draws
// one whose ends lie inside. Main thread only.
#pragma once
#include <cstdint>

// Bresenham's line between two points inside the drawable area (nothing
// when an end lies outside).
void draw_line(uint8_t* frame, int x1, int y1, int x2, int y2, int colour);
// The line between two points, clipped to the drawable area first.
void draw_line_clipped(uint8_t* frame, int x1, int y1, int x2, int y2, int colour);
