// The track scene of one player view: which stretch of the track is
// visible (the view range), the key points of those chunks projected once,
// every visible primitive (chunk surfaces, cars, buildings, the start
// objects) collected into the depth-sorted draw list, sorted and drawn
// farthest first through the game renderer. Per view the race frame places
// the camera, calls setup_view_camera, builds the car and building lists
// (which read the view range) and then draw_track_scene. Main thread only.
#pragma once
#include <cstdint>

#include "track/render_types.h"
#include "track/track_data.h"

// The view range, written by setup_view_camera.
extern int32_t view_first_chunk;  // chunk at offset 0
extern int32_t view_last_offset;  // offsets 0..this are visited; -1 until set
extern int32_t view_gap_first;    // offsets above this and below view_gap_end are skipped
extern int32_t view_gap_end;      // 6 x chunk_count without a gap
extern int32_t view_backwards;    // -1 against the track direction (view type 1: 1 heading forwards)
extern int32_t camera_chunk;      // the chunk the range is anchored at
extern int32_t view_main_end;     // last chunk of the near stretch with a linked stretch, else -1
extern int32_t view_range_end;    // last chunk of the far end
extern int32_t view_link_chunk;   // chunk of the linked stretch, or -1

// Which cars the view shows and how deep they lie, so that the scene places
// them among the chunks; the race's car drawing fills it per view.
struct tCarViewEntry {
  int32_t iChunk;  // cur_chunk, last_chunk off the chunks, -2 not drawn in this view
  int32_t iCar;
  float fDepth;    // nearest view depth of the car's box; -1 when hidden
};
extern tCarViewEntry car_view_entries[16];
// Labels and cars the car drawing may still draw in this view.
extern int32_t car_name_count;
extern int32_t near_human_cars;

// One projected point: screen position, view x and y, and the rounded
// (unclamped) depth.
struct tProjectedPoint {
  int32_t iScreenX, iScreenY;
  float fViewX, fViewY, fDepth;
};
// A chunk's point row in the cache: its near-clip count and six slots. The
// first row's slots hold points 0, 2, 3, 4, then the wall tops 1 and 5 (or
// the point each wall falls back to); the second row's slots points 0..5.
struct tChunkProjection {
  int32_t iNear;
  tProjectedPoint aSlot[6];
};
extern tChunkProjection chunk_projection_row1[MAX_TRACK_CHUNKS];
extern tChunkProjection chunk_projection_row2[MAX_TRACK_CHUNKS];
// Slot of first-row point 0..5.
constexpr int ROW1_SLOT[6] = {0, 4, 1, 2, 3, 5};

// The view range of the car's view for a camera type.
void setup_view_camera(int32_t car, int32_t view_type);
// Projects a world point for the view as the track scene does.
void project_scene_point(const float* p, tProjectedPoint* out, int32_t* near_count);
// Draws the scene of view 0 or 1 into the game renderer's frame.
void draw_track_scene(uint8_t* frame, int32_t view, int32_t watched_car, const tSceneCamera* camera,
                      const tSceneProjection* projection);
// The facing test of the upper surfaces: A, B the surface's two points of
// this chunk and C, D those of the next, each (view x, view y, depth).
bool surface_facing_camera(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz,
                           float dx, float dy, float dz);
