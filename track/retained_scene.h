// The retained scene: keeps what a GPU scene back end needs and may not have
// had when it was made (texture sets, camera, projection, frame buffer,
// viewport), and draws world quads either through the GPU quad builder or
// itself in software, subdividing them for perspective. A GPU back end can be
// attached later; every retained texture is then uploaded. Main thread only
// (or the editor's render thread).
#pragma once
#include <cstdint>

#include "track/render_types.h"

struct SDL_GPUDevice;
struct SDL_Window;
struct tSceneGpuBackend;
struct tDebugOverlay;

constexpr int TEXTURE_TABLE_SLOTS = 32;  // slots 1..31 are used
constexpr int TEXTURE_INDEX_COUNT = 32;  // texture indices 0..31

// A table of loaded texture packs, shared by the retained scene and the
// software game renderer: texture index (the texture set) -> slot 1..31.
struct tTextureSlot {
  const uint8_t* pPack;
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiIndex;  // texture set 0..31 the pack was loaded as
  uint32_t uiHalf;
  uint32_t uiInUse;
};
struct tTextureTable {
  tTextureSlot aSlots[TEXTURE_TABLE_SLOTS];
  uint32_t aSlotOfIndex[TEXTURE_INDEX_COUNT];  // 0 = not loaded
};
// Loads a pack into the lowest free slot (a texture index already loaded
// gives up its old slot first); the slot, or 0 for no pack or a full table.
int texture_table_load(tTextureTable* table, const uint8_t* pack, int width, int height, int index, int half);
void texture_table_free(tTextureTable* table, int slot);
int texture_table_slot(const tTextureTable* table, int index);
int texture_table_in_use(const tTextureTable* table);
// The slot's record when it holds a pack, else null.
const tTextureSlot* texture_table_record(const tTextureTable* table, int slot);

struct tRetainedSceneSw {
  tSceneCamera camera;
  tSceneProjection projection;
  uint8_t* pFrame;
  int32_t nStride, nWidth, nHeight;
  int32_t nViewX, nViewY, nViewWidth, nViewHeight;
  tTextureTable textures;
};

struct tRetainedScene {
  tRetainedSceneSw* pSw;
  tSceneGpuBackend* pGpu;
  int32_t aGpuSets[TEXTURE_INDEX_COUNT];  // per texture index the GPU's set number, 0 = none
  SDL_GPUDevice* pDevice;
  SDL_Window* pWindow;
  uint8_t bGpuActive;
  uint8_t bSplitView;
  uint8_t bGpuInStep;
};

// Subdivision limits set by race set-up and each view: the texture range
// (1/16 texels) below which a quad is not split, and the screen length of its
// edges above which a textured quad still is.
extern int32_t subdivide_min_extent;
extern int32_t subdivide_screen_limit;
extern int32_t wide_texture_option;  // texture pairs (0x10000) drawn twice as wide
extern int32_t surface_outlines;     // debug: outline every drawn quad

tRetainedScene* retained_scene_create(SDL_GPUDevice* device, SDL_Window* window);
void retained_scene_destroy(tRetainedScene* scene);
tSceneGpuBackend* retained_scene_gpu_backend(const tRetainedScene* scene);
void retained_scene_set_gpu_upload(tRetainedScene* scene, int flag);
int retained_scene_gpu_in_sync(const tRetainedScene* scene);
void retained_scene_resync_gpu(tRetainedScene* scene);
bool retained_scene_attach_gpu(tRetainedScene* scene, SDL_GPUDevice* device);
void retained_scene_set_frame_buffer(tRetainedScene* scene, uint8_t* buffer, int stride, int width, int height);
void retained_scene_set_viewport(tRetainedScene* scene, int x, int y, int width, int height);
void retained_scene_set_reference_height(tRetainedScene* scene, int height);
uint8_t retained_scene_set_camera(tRetainedScene* scene, const tSceneCamera* camera);
void retained_scene_set_projection(tRetainedScene* scene, const tSceneProjection* projection);
int retained_scene_load_texture(tRetainedScene* scene, const uint8_t* pack, int width, int height, int index, int half);
void retained_scene_free_texture(tRetainedScene* scene, int slot);
int retained_scene_texture_slot(const tRetainedScene* scene, int index);
int retained_scene_texture_slots_in_use(const tRetainedScene* scene);
void retained_scene_set_gpu_active(tRetainedScene* scene, int flag);
void retained_scene_set_split_view(tRetainedScene* scene, int flag);
void retained_scene_set_debug_overlay(tRetainedScene* scene, tDebugOverlay* overlay);
// A world quad: to the GPU quad builder while the GPU is active, drawn in
// software while it is not (or in split view).
void retained_scene_draw_object(tRetainedScene* scene, const tSurfaceRecord* record, int slot, uint32_t colour_flags,
                                const tObjectMode* mode);
void retained_scene_sw_draw_object(tRetainedScene* scene, const tSurfaceRecord* record, int slot,
                                   uint32_t colour_flags, const tObjectMode* mode);
