// Car drawing: per view, which cars are visible and how deep they lie (so
// that the track scene can place them among the chunks), and the software
// drawing of one car through the game renderer facade: its shadow, its body
// polygons, its smoke and fire particles and its name label. The GPU path
// draws the body itself and leaves the particles to draw_car_gpu. Main
// thread only.
#pragma once
#include <cstdint>

#include "track/render_types.h"
#include "track/track_scene.h"  // car_view_entries

struct tCar;


// Colour variant pair (colour, replacement) and name-label colour by design.
extern const int16_t car_variant_pairs[14][2];
extern const uint8_t car_label_colours[14];

// Fills car_view_entries for the view of `viewing_car` and its camera type.
void car_draw_list(int32_t viewing_car, int32_t camera_type);
// Draws one car in software through the game renderer facade.
void draw_car(int car, uint8_t* target, float distance, tCarDrawPose pose, const tCarDrawOptions* options);
// The world corners of the shadow that car `c` casts at the draw pose on the
// ground under it; false when it casts none there.
bool car_shadow_corners(const tCar& c, const tCarDrawPose& pose, float world_corners[4][3]);
// Draws the car's effect particles through the facade's GPU calls.
void draw_car_gpu(int car, tCarDrawPose pose);

// Draw-scratch entry and its order (larger depth first).
struct tCarPolyEntry {
  int32_t iKey;    // a polygon's link, -2 a particle
  int32_t iIndex;  // polygon (complemented: its back side) or particle index
  float fDepth;
};
int car_poly_compare(const void* a, const void* b);
// Sorts by car_poly_compare in the order of a top-down merge sort that takes
// the left run's entry on a tie (as the C library's qsort here sorts: equal
// depths, and a NaN against anything, keep their order), without its
// comparator calls or allocation. At most 288 entries.
void sort_car_polys(tCarPolyEntry* entries, int count);
