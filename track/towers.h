// Trackside camera towers: up to 32 points a track names as the stands of
// the trackside television cameras. Their world positions are computed
// after a track load; a tower shows as a small camera-facing square, drawn
// by the editor overlay and, for towers of a non-negative kind, by the race
// view. Main thread only.
#pragma once
#include <cstdint>

#include "track/track_data.h"

extern float tower_pos[3][MAX_TOWERS];  // x, y, z arrays
extern int32_t camera_tower;            // tower whose camera the view uses, -1 none

void towers_init();
// Emits tower i as a camera-facing quad of constant screen size.
void draw_tower(int32_t tower, float scale);
// The race view's test: draws the tower at scale 1 when it is in view.
void project_tower(int32_t tower);
