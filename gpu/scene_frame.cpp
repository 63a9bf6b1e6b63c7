/*
 * Opens a GPU frame and hands it on for rendering, and keeps two helpers beside it: a cache with
 * one small texture per palette entry and a frame-time counter. The frame begin has to run before
 * anything is queued, because it empties the queues and obtains the command buffer that later
 * passes record into. Its palette hash guards the cache: after a change the cached textures are
 * dropped, and the next request for an entry builds it from the new colours. The counter keeps its
 * state in two file-level variables and borrows the HUD's global target and scale while it prints.
 */
#include "gpu/scene_frame.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

#include "gpu/debug_overlay.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_submit.h"
#include "gpu/scene_textures.h"

// The multiplication comes before each XOR, so the position of an entry matters and not just its
// value. A null palette gives 0, the same value a zeroed back end holds before its first frame.
uint32_t scene_palette_hash(const uint8_t* palette) {
  uint32_t h = 0;
  if (!palette) return h;
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = palette + 3 * i;
    // Packs the bytes in the order 0, 2, 1: an entry with the bytes 1, 2, 3 contributes 0x010302.
    h = (h * 0x9E3779B1u) ^ (static_cast<uint32_t>(e[0]) << 16 | static_cast<uint32_t>(e[2]) << 8 | e[1]);
  }
  return h;
}

SDL_GPUPresentMode scene_present_mode(bool vsync, bool mailbox_supported) {
  if (!vsync) return SDL_GPU_PRESENTMODE_IMMEDIATE;
  return mailbox_supported ? SDL_GPU_PRESENTMODE_MAILBOX : SDL_GPU_PRESENTMODE_VSYNC;
}

namespace {

// An empty pass on a 1 x 1 target that binds a single-sampled pipeline
// before the scene pass begins. Lavapipe forgets the sample count with each
// command buffer and learns it from the first pipeline bound; learning it
// inside the scene pass makes it rasterise the pass's clear on its own,
// one more round of all its raster threads in every frame. Any other
// driver sees an empty pass. It comes first in the command buffer, so that
// it also comes before the passes of views captured during the frame.
void prime_sample_count(tSceneGpuBackend* b) {
  // The HUD pipeline fits this pass because it is built for one sample and without a depth target;
  // a pipeline that expects depth would not match a pass with a colour target alone.
  if (!b->pHudPipeline) return;
  if (!b->pPrimeTarget)
    b->pPrimeTarget = gpu_target_texture_create(b->pDevice, b->eColourFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, 1, 1,
                                                SDL_GPU_SAMPLECOUNT_1);
  if (!b->pPrimeTarget) return;
  SDL_GPUColorTargetInfo target{};
  target.texture = b->pPrimeTarget;
  // Nothing is drawn into the target and nothing reads it, so its contents need neither loading
  // nor storing.
  target.load_op = SDL_GPU_LOADOP_DONT_CARE;
  target.store_op = SDL_GPU_STOREOP_DONT_CARE;
  if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(b->pCommandBuffer, &target, 1, nullptr)) {
    SDL_BindGPUGraphicsPipeline(pass, b->pHudPipeline);
    SDL_EndGPURenderPass(pass);
  }
}

}  // namespace

void scene_begin_frame(tSceneGpuBackend* b) {
  if (!b) return;
  b->ulFrameStartNs = SDL_GetTicksNS();

  const uint32_t hash = scene_palette_hash(master_palette);
  if (hash != b->uiPaletteHash) {
    b->uiPaletteHash = hash;
    // Waiting for an idle GPU stalls the frame, so it is done only when at least one cached
    // texture exists.
    bool any = false;
    for (SDL_GPUTexture* texture : b->apPaletteTextures) any = any || texture;
    if (any) {
      // Frames still in flight may sample them.
      SDL_WaitForGPUIdle(b->pDevice);
      for (SDL_GPUTexture*& texture : b->apPaletteTextures) {
        if (texture) SDL_ReleaseGPUTexture(b->pDevice, texture);
        texture = nullptr;
      }
    }
  }

  b->pCommandBuffer = nullptr;
  b->pSwapchainTexture = nullptr;
  b->bWorldSubmitted = 0;

  if (b->pWindow && b->bPresentModePending) {
    const bool mailbox = SDL_WindowSupportsGPUPresentMode(b->pDevice, b->pWindow, SDL_GPU_PRESENTMODE_MAILBOX);
    const SDL_GPUPresentMode mode = scene_present_mode(b->bVsync != 0, mailbox);
    if (!SDL_SetGPUSwapchainParameters(b->pDevice, b->pWindow, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode))
      SDL_Log("scene_render_gpu: SDL_SetGPUSwapchainParameters failed: %s", SDL_GetError());
    // Cleared even when the call above failed, so a refused mode is logged once and not tried
    // again in the next frame.
    b->bPresentModePending = 0;
  }

  scene_draw_reset(b);
  b->nMeshCount = 0;
  b->nShadowQuadCount = 0;
  b->nCarVertexCount = 0;
  b->nCarRunCount = 0;
  b->nCarDrawCount = 0;
  b->pHudSource = nullptr;
  b->nHudSourceWidth = b->nHudSourceHeight = 0;

  debug_overlay_clear_labels();
  scene_pick_frame_begin();

  // A command buffer already acquired ahead of time is used up first. Its pointer is cleared
  // below, so that the same buffer is not taken again next frame or cancelled by the destroy
  // function.
  b->pCommandBuffer = b->pNextCommandBuffer ? b->pNextCommandBuffer : SDL_AcquireGPUCommandBuffer(b->pDevice);
  b->pNextCommandBuffer = nullptr;
  if (b->pCommandBuffer) prime_sample_count(b);
}

void scene_present_frame(tSceneGpuBackend* b) { scene_render_frame(b, nullptr, 0, 0, 0, 0); }

// ---- palette colour textures ----

SDL_GPUTexture* scene_surface_colour_texture(tSceneGpuBackend* b, int index) {
  if (!b || index < 0 || index >= SCENE_PALETTE_COLOURS) return nullptr;
  if (b->apPaletteTextures[index]) return b->apPaletteTextures[index];
  // The OR forces the top byte to 255, which makes the entry opaque whatever the conversion put
  // there.
  const uint32_t colour = scene_palette_rgba(master_palette, index) | 0xFF000000u;
  uint8_t pixels[4 * 4 * 4];
  for (int p = 0; p < 16; ++p) std::memcpy(pixels + 4 * p, &colour, 4);
  b->apPaletteTextures[index] = gpu_texture_create_rgba(b->pDevice, pixels, 4, 4, true);
  return b->apPaletteTextures[index];
}

// ---- FPS counter ----

namespace {

// 0 stands for "no reading yet": the next call then stores a reading without measuring.
uint64_t fps_last_reading = 0;
float fps_smoothed_ms = 0.0f;

constexpr int FPS_CHARACTER_WIDTH = 5;
constexpr int FPS_TEXT_HEIGHT = 7;

}  // namespace

// Written as a negated range so that NaN is refused too. With 16 ms smoothed, a sample of 26 ms
// gives 0.9 x 16 + 0.1 x 26 = 17 ms; a sample of 3000 ms, such as after a pause, leaves 16.
float fps_counter_smooth(float smoothed, float ms) {
  if (!(ms > 0.1f && ms < 2000.0f)) return smoothed;
  return smoothed == 0.0f ? ms : 0.9f * smoothed + 0.1f * ms;
}

void fps_counter_reset() {
  fps_last_reading = 0;
  fps_smoothed_ms = 0.0f;
}

// Six characters are 30 pixels wide. On a 640 x 400 screen setting 4 gives x = 640 - 30 - 4 = 606
// and y = 389, so the 7-pixel text ends 4 pixels above the edge. The position is written even when
// the result is false.
bool fps_counter_position(int setting, int length, int screen_w, int screen_h, bool split, int* x, int* y) {
  const int w = FPS_CHARACTER_WIDTH * length;
  int px = 4, py = 4;
  if (setting == 2) {
    px = screen_w - w - 4;
  } else if (setting == 3) {
    py = screen_h - 11;
  } else if (setting == 4) {
    px = screen_w - w - 4;
    py = screen_h - 11;
  }
  // A split screen replaces the horizontal position alone; top or bottom still follows the
  // setting.
  if (split) px = (screen_w - w) / 2;
  if (x) *x = px;
  if (y) *y = py;
  return px >= 0 && py >= 0 && px + w <= screen_w && py + FPS_TEXT_HEIGHT <= screen_h;
}

void fps_counter_draw() {
  if (g_fps_display == 0 || !screen_buffer) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  if (fps_last_reading != 0 && frequency != 0) {
    const float ms = static_cast<float>(static_cast<double>(now - fps_last_reading) * 1000.0 /
                                        static_cast<double>(frequency));
    fps_smoothed_ms = fps_counter_smooth(fps_smoothed_ms, ms);
  }
  fps_last_reading = now;
  // Also guards the division below: after a reset there is no smoothed time until a second call
  // brings an accepted sample.
  if (fps_smoothed_ms <= 0.0f) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f FPS", 1000.0f / fps_smoothed_ms);
  int x, y;
  if (!fps_counter_position(g_fps_display, static_cast<int>(std::strlen(text)), screen_width, screen_height,
                            player_mode == 2, &x, &y))
    return;
  // The print routine works through globals, so the caller's target and scale are saved here and
  // put back after the text.
  uint8_t* const saved_target = hud_target;
  const int32_t saved_scale = scr_size;
  hud_target = screen_buffer;
  scr_size = 64;
  hud_print(hud_pictures[0], text, x, y);
  hud_target = saved_target;
  scr_size = saved_scale;
}
