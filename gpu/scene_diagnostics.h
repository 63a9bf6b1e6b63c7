// Services beside the scene's quad builder and frame: the mesh queues (car
// bodies, their shadow quads, the parity checks' reference mesh), texture
// picking (a right click with "Pick Textures" on makes the next frame find
// the nearest surface under the pointer, log it, outline it and optionally
// write its tile as a PNG), the UV diagnostics of the surface UV rules with
// the texture UV map that the event pump prints, and the VR quad
// diagnostics (per-kind quad counts and the frame-to-frame change tracking of
// one eye's quads). All tables are module-level single instances shared by
// every back end; rendering thread only. The diagnostics cost nothing while
// their switches are off.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tSceneGpuBackend;
struct tSceneMeshVertex;

// ---- mesh queues ----

// Appends a mesh draw (32-bit indices, a column-major matrix); a full queue
// (32) or a null back end ignores the call. A mesh without a texture is
// skipped when drawn.
void scene_queue_mesh(tSceneGpuBackend* b, SDL_GPUBuffer* vertices, SDL_GPUBuffer* indices, SDL_GPUTexture* texture,
                      uint32_t first_index, uint32_t index_count, const float* matrix);
// Room for `vertex_count` world-space car body vertices (triangles, in the
// mesh pipeline's winding) that sample `texture` through a column-major
// view-projection matrix, for the caller to fill; none when a view's room
// (SCENE_CAR_VERTICES vertices, 32 runs) is spent, or for a null argument.
tSceneMeshVertex* scene_queue_car_body(tSceneGpuBackend* b, SDL_GPUTexture* texture, int vertex_count,
                                       const float* view_projection);
// Appends a car's shadow: a half-black quad of four world-space corners (two
// triangles, corners 0 1 2 and 0 2 3) seen through a column-major
// view-projection matrix; a full queue (32) or a null argument ignores it.
void scene_queue_shadow_quad(tSceneGpuBackend* b, const float corners[4][3], const float* view_projection);

// ---- UV diagnostics ----

// What the last UV rule reported about its quad.
struct tSceneUvDiag {
  uint8_t bValid;
  char szClass[16];  // "PAIR-X", "PAIR-Z", "BLDG", "SIGN", "WALL", "GEN"
  int32_t nSet;
  uint8_t aFlags[5];  // printed as flipV, efV, efH, p03L, row01Bot
  float fCu0, fCv0, fCv2;
  float fBcross;
  uint8_t bIsFloorLike, bWzRowBot, bWzSpans, bUseRowDetect;
  int32_t nBackwards;
  float fAdjSum01, fAdjSum23;
  uint8_t bSpansCC;
  float aCam[3];
  uint8_t bBackTexApplied;
  float fBackDot;
  int32_t nBackOrigIdx, nBackNewIdx;
  uint8_t bUWindingFlip;
  float fUWindingArea;
  uint8_t bVSwap;
  float fVNrmY;
  uint8_t bSplitAValid;  // 1: triangles 0-1-2, 0-2-3; 0: 1-2-3, 1-3-0
  float fSplitArea012, fSplitArea023;
  float fCv1, fCv3;
};
extern tSceneUvDiag scene_uv_diag;
// The reset at the start of every quad.
void scene_uv_diag_reset();

// What a rule reports (the arguments of scene_uv_diag_log).
struct tSceneUvReport {
  const char* pRule;
  int32_t nSet;
  int32_t nTile;
  uint32_t uiFlags;
  uint8_t aFlags[5];
  float fCu0, fCv0, fCv2, fBcross;
  float aCorner0[3], aCorner2[3];
  float aScreenY[4];  // the corners' projected vertical positions
};
// Fills the diagnostics record, logs the rule under the Surface Log switches
// and records the surface in the texture UV map (texture_uv_map and
// texture_uv_map_reset, declared with the overlay's switches, print and
// clear that map).
void scene_uv_diag_log(const tSceneUvReport& report);

// ---- texture picking ----

struct tScenePickResult {
  uint8_t bHit;
  int32_t nIndex;     // the tile, after a back-texture swap
  uint32_t uiFlags;   // surface flags
  char szClass[8];    // "flat", "pair", "cloud", "bldg", "sign", "wall", "gen"
  float fDepth;       // mean view depth of the corners in front
  float aCorners[4][3];
  tSceneUvDiag uv;
  float aOutlineX[4], aOutlineY[4];  // projected corners, 0..1 of the picture
  uint8_t aInFront[4];
};
extern tScenePickResult g_pick_result;
extern uint8_t g_pick_this_frame;  // the frame's copy of the pick request

// Frame begin: the hit is cleared and the request taken for this frame.
void scene_pick_frame_begin();
// The pick test of one queued quad: corners in the world, their pick points
// (0..1 of the picture) and view depths; the nearest hit is kept (an equal
// depth keeps the earlier quad).
void scene_pick_test(const float corners[4][3], const float x[4], const float y[4], const float depth[4], int tile,
                     uint32_t flags, const char* quad_class);
// The frame's report: the PICK lines, the PNG with "Pick Textures as PNG",
// the overlay's outline; clears the request.
void scene_pick_report(tSceneGpuBackend* b);
// Writes tile `tile` of texture set `set` (and with `with_pair` what its
// pair texture holds beside it) as "<base>TEXTURES/debug_tile_<tile>[_pair].png".
void scene_pick_png_dump(tSceneGpuBackend* b, int set, int tile, bool with_pair);

// ---- quad statistics and the VR quad diagnostics ----

// Counts one queued quad of draw kind 0..10.
void scene_count_quad_kind(int kind);
// Copies the 11 per-kind counters and clears them.
void scene_take_quad_stats(int32_t* out);
// Sets the "eye 0" flag; the first call reads ZANTOR_VR_QUAD_DIAG_LOG.
void scene_quad_diag_set_eye(int on);
// Copies the eye statistics (class 0 and 1 of in view, matched, new,
// changed, uv-changed, as five pairs; out may be null), clears them, swaps
// the quad tables and advances the diagnostics frame.
void scene_take_eye_stats(int32_t* out);
// Called for every queued quad: tracks the quads of eye 0 from frame to
// frame while the view-projection override is set.
void scene_quad_change_log(const tSceneGpuBackend* b, const float corners[4][3], int card, SDL_GPUTexture* texture,
                           int kind, const float* cu, const float* cv);
// Forgets every diagnostics table, counter, budget and switch cache (tests).
void scene_diagnostics_reset();

// Shift+Tab: the race view between split (software and GPU side by side)
// and whole; split view starts from the GPU renderers. With the surface log
// on it also logs where the watched car stands and the texture UV map.
void toggle_split_view();
