#include "frontend/render_helpers.h"

// Not built yet: the turntable renderers and the minimap line draw nothing.

void draw_turntable_car(tRetainedScene*, int, float, int, int) {}
void draw_turntable_car_sw(float, int, int) {}
void draw_line_clipped(uint8_t*, int, int, int, int, int) {}
