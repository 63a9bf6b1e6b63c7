#include "frontend/render_helpers.h"

// Not built yet: the turntable renderers draw nothing (the minimap line is
// frontend/minimap.cpp's).

void draw_turntable_car(tRetainedScene*, int, float, int, int) {}
void draw_turntable_car_sw(float, int, int) {}
