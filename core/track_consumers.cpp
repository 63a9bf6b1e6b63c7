#include "core/track_consumers.h"

// The towers (core/towers.cpp), the buildings (core/buildings.cpp) and the
// cameras (core/camera.cpp, core/messages.cpp) keep their own bodies; the
// view rows' watched cars and the inset live here, beside the hand-overs.

int32_t view_inset = 0;
int32_t watched_car[2] = {0, 1};
