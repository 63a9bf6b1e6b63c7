// Trackside buildings: up to 256 static shapes (solid buildings, flat signs
// and camera-facing billboards) that a track places beside its chunks, at
// most one per chunk. After a track load they are placed in the world; per
// view a depth list of the buildings in the visible stretch is kept; a
// building is drawn by turning its polygons into surface requests for the
// surface emission, so that it sorts in depth with the track. The editor's
// geometry export walks the same transform and requests. Main thread only.
#pragma once
#include <cstdint>

#include "base/car_models.h"
#include "track/track_data.h"

struct tSurfaceRequest;

constexpr int BUILDING_TYPES = 17;
constexpr int BUILDING_MAX_POINTS = 32;

// A building shape: the polygon record of the car models (four point
// indices, a surface word, a group key) over points in the building's frame
// (x forward, y left, z up).
struct tBuildingModel {
  uint8_t polygon_count;
  uint8_t point_count;
  const tCarPolygon* polygons;
  const tCarModelPoint* points;
};
extern const tBuildingModel building_models[BUILDING_TYPES];

// Placement of the loaded track's buildings.
extern int32_t chunk_building[MAX_TRACK_CHUNKS];  // building index on each chunk, -1 none
extern float building_pos[3][MAX_BUILDINGS];      // x, y, z arrays
extern float building_boxes[MAX_BUILDINGS][8][3]; // world corners of each rotated bounding box

struct tBuildingViewEntry {
  int32_t iBuilding;  // -1 ends the list while there is room
  float fDepth;
};
extern tBuildingViewEntry building_view_list[MAX_BUILDINGS];
extern int32_t building_view_count;

// After a track load: fills the placement tables.
void place_buildings();
// Per view: the buildings of the visible stretch with their depths.
void building_draw_list();
// Draws one building (a negative index draws nothing).
void draw_building(int32_t building);
// The building's points in world coordinates; the point count, or 0 for a
// bad index, no output, a type above 16 or a shape without points (or more
// than 32). Billboards face the camera unless `canonical` is set.
int32_t transform_building(int32_t building, int32_t canonical, float (*out)[3]);
// The surface request of one of the building's polygons; 0 for a bad index,
// a missing pointer or a type above 16.
int32_t building_surface(int32_t building, const tCarPolygon* polygon, uint8_t flat_shading, tSurfaceRequest* out);

// Draw-scratch entry and its order: smaller group key first, equal keys
// deeper first.
struct tBuildingPolyEntry {
  float fDepth;
  int32_t iGroup;
  int32_t iPolygon;
};
int building_poly_compare(const void* a, const void* b);
