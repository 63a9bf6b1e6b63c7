#include "frontend/render_helpers.h"

// Not built yet: the minimap line draws nothing. The turntable car and the
// track preview are turntable_car.cpp and track_preview.cpp.

void draw_line_clipped(uint8_t*, int, int, int, int, int) {}
