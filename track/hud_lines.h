// Lines on the 8-bit frame of a view or of the menus: the minimap's outline
// and the retained scene's software outlines, clipped to screen_width x
// screen_height of the frame they are drawn into. Main thread only.
#pragma once
#include <cstdint>

// The line between two points, clipped to the drawable area first.
void draw_line_clipped(uint8_t* frame, int x1, int y1, int x2, int y2, int colour);
