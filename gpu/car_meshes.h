// The cars on the GPU path: each car slot gets a GPU mesh built once from its
// car design (points, four-corner polygons, animated textures) and its
// texture sheet, cached in the game GPU back end. Each frame its body is
// moved into world space and queued with the view's other cars, drawn in
// one call for each atlas (cars of one texture pack share theirs), and its
// shadow quad with the others.
// Five vertex arrays, one per animation variant, share one index array; a
// polygon that an animation frame hides stays in every variant as a quad of
// no area, so each variant has the vertices the shared indices address.
// Rendering thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "base/car_models.h"
#include "track/render_types.h"

struct tSceneGpuBackend;

constexpr int CAR_MESH_SLOTS = 16;
constexpr int CAR_MESH_VARIANTS = 5;

struct tSceneMeshVertex;

struct tCarMeshEntry {
  SDL_GPUBuffer* apVertexBuffers[CAR_MESH_VARIANTS];
  SDL_GPUBuffer* pIndexBuffer;  // 32-bit indices
  // Each variant's body as model-space triangles (nBodyIndices vertices),
  // moved into the world on the processor when the car is queued.
  tSceneMeshVertex* apBodyTriangles[CAR_MESH_VARIANTS];
  // The corners of the box around each variant's body (model space): the
  // view's test of a car asks these eight points, not every corner.
  float aBodyBoxes[CAR_MESH_VARIANTS][8][3];
  // Shared by the cars whose sheet is the same pack and texture number.
  SDL_GPUTexture* pAtlas;
  const uint8_t* pAtlasPack;
  int32_t nAtlasTiles;
  int32_t nAtlasHalf;
  int32_t nTextureNumber;
  int32_t nTotalIndices;        // body indices + 6 (the shadow quad)
  int32_t nBodyIndices;
  uint8_t bBuilt;
  uint8_t bColourSwap;          // bit 16 of detail_flags at build time
  uint32_t uiDesign;            // design at build time
  int32_t nVertices;            // per variant
  int32_t nAtlasWidth, nAtlasHeight;
};

struct tGameGpuBackend {
  SDL_GPUDevice* pDevice;
  tCarMeshEntry aEntries[CAR_MESH_SLOTS];
};

// A zeroed back end on the device, or none when memory runs out.
tGameGpuBackend* game_gpu_backend_create(SDL_GPUDevice* device);
// Releases every built entry and the name-tag textures; none is ignored.
void game_gpu_backend_destroy(tGameGpuBackend* game);

// Builds or reuses the slot's mesh and queues its body and (on the ground)
// its shadow. `variant` points to an animation variant (5 or more, or none,
// mean 0). Nothing for a slot above 15 or a missing back end or pose.
void scene_draw_car(tGameGpuBackend* game, tSceneGpuBackend* scene, int car, const tCarDrawPose* pose,
                    const uint32_t* variant);

// The design the tables use for a car's design value (14 or more count as 0).
int car_mesh_design(int design);
// The palette index an untextured polygon of `design` shows for `colour`
// (the alternative colours of detail bit 16, when `swap` is set).
int car_mesh_colour(int design, int colour, bool swap);
// The vertices and indices of one variant as the cache builds them (for the
// tests): false when the design has no polygons. `vertices` gets
// vertex count x 9 floats (tSceneMeshVertex), `indices` the shared index
// array (variant 0's), `body` its body index count.
// `atlas_tiles` 0 stands for the 1x1 white atlas; otherwise the atlas is
// that of gpu/car_atlas.h, `atlas_height` rows of texels in all.
bool car_mesh_geometry(int car, int design, int variant, int atlas_tiles, int atlas_height, bool swap,
                       float* vertices, int vertex_capacity, int* vertex_count, uint32_t* indices, int index_capacity,
                       int* index_count, int* body);
// The same for a model of one's own, with the design's colours and box.
bool car_mesh_model_geometry(const tCarModel& model, int car, int design, int variant, int atlas_tiles,
                             int atlas_height, bool swap, float* vertices, int vertex_capacity, int* vertex_count,
                             uint32_t* indices, int index_capacity, int* index_count, int* body);
// A car's body angles at a pose, in radians: the pose's own with the car's
// wobble and offsets, and its shake while it is on a chunk and the game runs.
void car_mesh_body_angles(int car, const tCarDrawPose* pose, float* yaw_radians, float* pitch_radians,
                          float* roll_radians);
// The model matrix of a car's body at a pose (column-major 4x4): the car's
// own angles with its shake and wobble offsets, lifted by its ground offset,
// then into the world through its chunk while it is on one.
void car_mesh_body_matrix(int car, const tCarDrawPose* pose, float* matrix);
