// The front-end renderer facade: every menu and result screen draws its
// pictures, sprite blocks, text, rectangles, fades and 3-D previews through
// it. It holds a current and a requested mode (1 software, 0 GPU), applies a
// requested switch at the start of the next frame, and forwards each call to
// the GPU menu renderer (track/gpu_backend.h) or to its software back end,
// which draws into the 8-bit frame. Every operation ignores a missing facade.
// Main thread only.
#pragma once
#include <cstdint>

#include "base/screen.h"

struct SDL_GPUDevice;
struct SDL_Window;
struct tMenuRenderer;
struct tRetainedScene;

constexpr int FRONTEND_IMAGE_SLOTS = 16;

// The software back end: the car preview's retained scene and texture cache,
// and a pending fade-in.
struct tFrontendRenderSw {
  tRetainedScene* pScene;
  int32_t nPreviewDesign;   // 0..13, -1 none
  uint32_t uiCarSlot;       // car texture set 1..16 of the cached texture
  const uint8_t* pCachedPack;
  uint32_t uiCachedHalf;
  uint32_t uiFadeInPending;
};

struct tFrontendRenderer {
  uint32_t uiCurrentMode;    // 1 software, 0 GPU
  uint32_t uiRequestedMode;
  tMenuRenderer* pMenu;
  tFrontendRenderSw* pSw;
  SDL_GPUDevice* pDevice;
  SDL_Window* pWindow;
  // Image slots: the caller's picture and its size, a private copy for the
  // GPU uploads, and a copy of the palette it is converted with.
  const uint8_t* aPictures[FRONTEND_IMAGE_SLOTS];
  uint32_t aSizes[FRONTEND_IMAGE_SLOTS];
  uint8_t* aCopies[FRONTEND_IMAGE_SLOTS];
  uint8_t aPalettes[FRONTEND_IMAGE_SLOTS][PALETTE_BYTES];
  uint8_t aHasPalette[FRONTEND_IMAGE_SLOTS];
  uint32_t aUploaded[FRONTEND_IMAGE_SLOTS];
  uint32_t aDirty[FRONTEND_IMAGE_SLOTS];
};

// A GPU menu renderer is made only when both handles exist.
tFrontendRenderer* frontend_render_create(SDL_GPUDevice* device, SDL_Window* window);
void frontend_render_destroy(tFrontendRenderer* r);
// Requests a mode for the next frame; GPU only when a menu renderer exists.
void frontend_render_set_software(tFrontendRenderer* r, int software);
int frontend_render_is_software(const tFrontendRenderer* r);
int frontend_render_wants_software(const tFrontendRenderer* r);
// 1 when the facade has a GPU menu renderer to switch to.
int frontend_render_gpu_available(const tFrontendRenderer* r);
int frontend_render_set_image(tFrontendRenderer* r, int slot, const uint8_t* picture, const uint8_t* palette);
void frontend_render_begin_frame(tFrontendRenderer* r);
void frontend_render_present(tFrontendRenderer* r);
void frontend_render_set_draw_layer(tFrontendRenderer* r, int layer);
void frontend_render_draw_picture(tFrontendRenderer* r, int slot);
void frontend_render_draw_block(tFrontendRenderer* r, int slot, int block, int x, int y, int tint,
                                const uint8_t* palette);
void frontend_render_draw_box(tFrontendRenderer* r, int x, int y, int width, int height, int colour,
                              const uint8_t* palette);
void frontend_render_fill_rect(tFrontendRenderer* r, int x, int y, int width, int height, int colour,
                               const uint8_t* palette);
void frontend_render_fade(tFrontendRenderer* r, int fade_in, int steps);
int frontend_render_fade_running(const tFrontendRenderer* r);
void frontend_render_print_text(tFrontendRenderer* r, int slot, const char* text, const uint8_t* map,
                                const int32_t* offsets, int x, int y, int colour, int align, const uint8_t* palette);
void frontend_render_print_text_clipped(tFrontendRenderer* r, int slot, const char* text, const uint8_t* map,
                                        const int32_t* offsets, int x, int y, int colour, int align, int left,
                                        int right, const uint8_t* palette);
void frontend_render_set_car_model(tFrontendRenderer* r, int design, const uint8_t* palette);
void frontend_render_clear_car_models(tFrontendRenderer* r);
void frontend_render_draw_car_model(tFrontendRenderer* r, float view_a, float view_b, int view_c, int x, int y,
                                    int width, int height);
void frontend_render_prepare_track_preview(tFrontendRenderer* r, const uint8_t* palette);
void frontend_render_draw_track_preview(tFrontendRenderer* r, float view_a, int view_b, int view_c, int x, int y,
                                        int width, int height);

// The current screen's .bm pictures (tracked buffers, null = empty); the
// front-end renderer's software side draws image slot n from entry n.
constexpr int FRONT_PICTURE_SLOTS = 16;
extern uint8_t* front_pictures[FRONT_PICTURE_SLOTS];
// Releases the front-end picture slots: each picture and its image slot.
void release_frontend_buffers();
