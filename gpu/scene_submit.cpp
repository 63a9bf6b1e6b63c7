#include "gpu/scene_submit.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/crt_filter.h"
#include "gpu/debug_overlay.h"
#include "gpu/gpu_resources.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_projection.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_textures.h"

namespace {

constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Copies the whole of a width x height texture into the readback buffer.
void download_to_readback(const tSceneGpuBackend* b, SDL_GPUCopyPass* pass, SDL_GPUTexture* texture, int width,
                          int height) {
  SDL_GPUTextureRegion region{};
  region.texture = texture;
  region.w = static_cast<Uint32>(width);
  region.h = static_cast<Uint32>(height);
  region.d = 1;
  SDL_GPUTextureTransferInfo target{};
  target.transfer_buffer = b->pReadbackTransfer;
  target.pixels_per_row = static_cast<Uint32>(width);
  target.rows_per_layer = static_cast<Uint32>(height);
  SDL_DownloadFromGPUTexture(pass, &region, &target);
}

SDL_GPUSampler* scene_sampler(const tSceneGpuBackend* b) {
  return b->pSceneSampler ? b->pSceneSampler : b->pNoMipSampler;
}

// Takes the next frame's command buffer while the driver works on the one
// just submitted (see pNextCommandBuffer).
void take_next_command_buffer(tSceneGpuBackend* b) {
  if (!b->pNextCommandBuffer) b->pNextCommandBuffer = SDL_AcquireGPUCommandBuffer(b->pDevice);
}

// Drops the frame's command buffer unsubmitted.
int cancel_frame(tSceneGpuBackend* b) {
  scene_cancel_frame(b);
  return 0;
}

// The depth target and its copy at the frame's size; false without a depth
// target (the copy alone may be missing: signs then skip the depth copy).
bool ensure_depth(tSceneGpuBackend* b, int width, int height) {
  if (b->pDepthTarget && b->nDepthWidth == width && b->nDepthHeight == height) return true;
  gpu_texture_release(b->pDevice, &b->pDepthTarget);
  gpu_texture_release(b->pDevice, &b->pDepthCopy);
  b->nDepthWidth = b->nDepthHeight = 0;
  b->pDepthTarget = gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                              SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height,
                                              SDL_GPU_SAMPLECOUNT_1);
  b->pDepthCopy = gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                            SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET,
                                            width, height, SDL_GPU_SAMPLECOUNT_1);
  if (!b->pDepthTarget) return false;
  b->nDepthWidth = width;
  b->nDepthHeight = height;
  return true;
}

bool ensure_scene_colour(tSceneGpuBackend* b, int width, int height) {
  if (b->pSceneColour && b->nSceneWidth == width && b->nSceneHeight == height) return true;
  gpu_texture_release(b->pDevice, &b->pSceneColour);
  b->nSceneWidth = b->nSceneHeight = 0;
  b->pSceneColour = gpu_target_texture_create(b->pDevice, b->eColourFormat,
                                              SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width,
                                              height, SDL_GPU_SAMPLECOUNT_1);
  if (!b->pSceneColour) return false;
  b->nSceneWidth = width;
  b->nSceneHeight = height;
  return true;
}

bool ensure_readback(tSceneGpuBackend* b, uint32_t bytes) {
  if (b->pReadbackTransfer && b->uiReadbackSize >= bytes) return true;
  if (b->pReadbackTransfer) SDL_ReleaseGPUTransferBuffer(b->pDevice, b->pReadbackTransfer);
  b->pReadbackTransfer = nullptr;
  b->uiReadbackSize = 0;
  SDL_GPUTransferBufferCreateInfo info{};
  info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  info.size = bytes;
  b->pReadbackTransfer = SDL_CreateGPUTransferBuffer(b->pDevice, &info);
  if (!b->pReadbackTransfer) return false;
  b->uiReadbackSize = bytes;
  return true;
}

// The HUD texture, its upload buffer and the tile quads' buffers at the HUD
// source's size.
bool ensure_hud(tSceneGpuBackend* b, int width, int height) {
  if (b->pHudTexture && b->pHudTransfer && b->pHudPalette && b->pHudPaletteTransfer && b->pHudTileBuffer &&
      b->pHudTileTransfer && b->pHudTiles && b->nHudWidth == width && b->nHudHeight == height)
    return true;
  gpu_texture_release(b->pDevice, &b->pHudTexture);
  gpu_texture_release(b->pDevice, &b->pHudPalette);
  b->bHudPaletteUploaded = 0;
  for (SDL_GPUTransferBuffer** t : {&b->pHudTransfer, &b->pHudPaletteTransfer, &b->pHudTileTransfer}) {
    if (*t) SDL_ReleaseGPUTransferBuffer(b->pDevice, *t);
    *t = nullptr;
  }
  if (b->pHudTileBuffer) SDL_ReleaseGPUBuffer(b->pDevice, b->pHudTileBuffer);
  b->pHudTileBuffer = nullptr;
  b->nHudWidth = b->nHudHeight = 0;
  b->pHudTexture = gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_R8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                             width, height, SDL_GPU_SAMPLECOUNT_1);
  b->pHudPalette = gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                             SDL_GPU_TEXTUREUSAGE_SAMPLER, 256, 1, SDL_GPU_SAMPLECOUNT_1);
  SDL_GPUTransferBufferCreateInfo info{};
  info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  info.size = static_cast<Uint32>(width) * static_cast<Uint32>(height);
  b->pHudTransfer = SDL_CreateGPUTransferBuffer(b->pDevice, &info);
  info.size = sizeof b->aHudPalette;
  b->pHudPaletteTransfer = SDL_CreateGPUTransferBuffer(b->pDevice, &info);
  const Uint32 tile_bytes =
      static_cast<Uint32>(scene_hud_tile_capacity(width, height)) * static_cast<Uint32>(sizeof(tSceneHudVertex));
  info.size = tile_bytes;
  b->pHudTileTransfer = SDL_CreateGPUTransferBuffer(b->pDevice, &info);
  SDL_GPUBufferCreateInfo buffer{};
  buffer.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
  buffer.size = tile_bytes;
  b->pHudTileBuffer = SDL_CreateGPUBuffer(b->pDevice, &buffer);
  std::free(b->pHudTiles);
  b->pHudTiles = static_cast<tSceneHudVertex*>(std::malloc(tile_bytes));
  if (!b->pHudTexture || !b->pHudTransfer || !b->pHudPalette || !b->pHudPaletteTransfer || !b->pHudTileTransfer ||
      !b->pHudTileBuffer || !b->pHudTiles)
    return false;
  b->nHudWidth = width;
  b->nHudHeight = height;
  return true;
}

// The vignette darkens the clear pixels too: it takes the whole frame, as a
// HUD wider than the tiles' reach does.
bool hud_by_tiles(const tSceneGpuBackend* b) {
  return !(b->fVignette > 0.0f) && b->nHudWidth <= SCENE_HUD_TILE * SCENE_HUD_TILE_COLUMNS;
}

void set_viewport(SDL_GPURenderPass* pass, int width, int height) {
  const SDL_GPUViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  SDL_SetGPUViewport(pass, &viewport);
}

// Calls `run(first, end)` for each run of HUD rows that the tile quads
// reach (the quads come a row of tiles after another, top to bottom).
template <typename F>
void for_each_hud_row_run(const tSceneHudVertex* quads, int vertices, int height, F run) {
  int first = -1, end = -1;
  for (int v = 0; v + 5 < vertices; v += 6) {
    const int top = static_cast<int>(std::lround(quads[v].v * static_cast<float>(height)));
    const int bottom = static_cast<int>(std::lround(quads[v + 2].v * static_cast<float>(height)));
    if (first >= 0 && top <= end) {
      // Runs of one tile row reach as far as their own pixels: a later one
      // may start above an earlier one.
      first = std::min(first, top);
      end = std::max(end, bottom);
      continue;
    }
    if (first >= 0) run(first, end);
    first = top;
    end = bottom;
  }
  if (first >= 0) run(first, end);
}

// The palette as the HUD layer's colours, uploaded when it differs from
// the one the texture holds (palette fades change it from frame to frame,
// a race mostly keeps it).
bool upload_hud_palette(tSceneGpuBackend* b, SDL_GPUCopyPass* copy) {
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = scene_palette_rgba(master_palette, i);
  if (b->bHudPaletteUploaded && std::memcmp(colours, b->aHudPalette, sizeof colours) == 0) return true;
  void* mapped = SDL_MapGPUTransferBuffer(b->pDevice, b->pHudPaletteTransfer, true);
  if (!mapped) return false;
  std::memcpy(mapped, colours, sizeof colours);
  SDL_UnmapGPUTransferBuffer(b->pDevice, b->pHudPaletteTransfer);
  SDL_GPUTextureTransferInfo source{};
  source.transfer_buffer = b->pHudPaletteTransfer;
  source.pixels_per_row = 256;
  source.rows_per_layer = 1;
  SDL_GPUTextureRegion region{};
  region.texture = b->pHudPalette;
  region.w = 256;
  region.h = 1;
  region.d = 1;
  // Cycled: a frame still in flight reads the palette it was drawn with.
  SDL_UploadToGPUTexture(copy, &source, &region, true);
  std::memcpy(b->aHudPalette, colours, sizeof colours);
  b->bHudPaletteUploaded = 1;
  return true;
}

// Uploads the 8-bit HUD frame; false when there is none (or it cannot be
// uploaded): the frame then has no HUD layer. Drawn by tiles, only the rows
// the tile quads reach are converted and uploaded (they are all the layer
// reads; most of a race HUD's rows are clear).
bool upload_hud(tSceneGpuBackend* b, SDL_GPUCopyPass* copy) {
  const int width = b->nHudSourceWidth, height = b->nHudSourceHeight;
  b->nHudPixels = 0;
  if (!b->pHudSource || width <= 0 || height <= 0) return false;
  const uint64_t start = SDL_GetTicksNS();
  if (!ensure_hud(b, width, height)) return false;
  const bool by_tiles = hud_by_tiles(b);
  b->nHudTileVertices = by_tiles ? scene_hud_tile_quads(b->pHudSource, width, height, b->pHudTiles) : 0;
  uint64_t t = SDL_GetTicksNS();
  void* mapped = SDL_MapGPUTransferBuffer(b->pDevice, b->pHudTransfer, true);
  b->aFrameSpans[SCENE_SPAN_HUD_MAP] = SDL_GetTicksNS() - t;
  if (!mapped) return false;
  t = SDL_GetTicksNS();
  const auto copy_rows = [&](int first, int end) {
    const size_t at = static_cast<size_t>(first) * static_cast<size_t>(width);
    std::memcpy(static_cast<uint8_t*>(mapped) + at, b->pHudSource + at,
                static_cast<size_t>(end - first) * static_cast<size_t>(width));
  };
  if (by_tiles)
    for_each_hud_row_run(b->pHudTiles, b->nHudTileVertices, height, copy_rows);
  else
    copy_rows(0, height);
  b->aFrameSpans[SCENE_SPAN_HUD_COPY] = SDL_GetTicksNS() - t;
  SDL_UnmapGPUTransferBuffer(b->pDevice, b->pHudTransfer);
  if (!upload_hud_palette(b, copy)) return false;
  // The first upload cycles the texture; the others must not (they would
  // drop what came before them in this frame).
  bool cycle = true;
  const auto upload = [&](int first, int end) {
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = b->pHudTransfer;
    source.offset = static_cast<Uint32>(first) * static_cast<Uint32>(width);
    source.pixels_per_row = static_cast<Uint32>(width);
    source.rows_per_layer = static_cast<Uint32>(end - first);
    SDL_GPUTextureRegion region{};
    region.texture = b->pHudTexture;
    region.y = static_cast<Uint32>(first);
    region.w = static_cast<Uint32>(width);
    region.h = static_cast<Uint32>(end - first);
    region.d = 1;
    SDL_UploadToGPUTexture(copy, &source, &region, cycle);
    cycle = false;
  };
  if (by_tiles)
    for_each_hud_row_run(b->pHudTiles, b->nHudTileVertices, height, upload);
  else
    upload(0, height);
  if (b->nHudTileVertices > 0 &&
      !scene_upload_bytes(b->pDevice, copy, b->pHudTileTransfer, b->pHudTileBuffer, b->pHudTiles,
                          static_cast<uint32_t>(b->nHudTileVertices) * static_cast<uint32_t>(sizeof(tSceneHudVertex))))
    return false;
  b->nHudPixels = width * height;
  b->aFrameSpans[SCENE_SPAN_HUD] = SDL_GetTicksNS() - start;
  return true;
}

// The HUD layer into an open pass on the scene colour target (width x
// height) with a pipeline made for that pass.
void draw_hud(tSceneGpuBackend* b, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline, int width,
              int height) {
  const bool tiles = hud_by_tiles(b);
  if (tiles && b->nHudTileVertices <= 0) return;  // not a pixel to draw
  SDL_GPUViewport viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  // A target wider than the HUD keeps the HUD's shape, centred.
  if (b->nHudWidth > 0 && b->nHudHeight > 0 &&
      static_cast<double>(width) / height > static_cast<double>(b->nHudWidth) / b->nHudHeight) {
    viewport.w = static_cast<float>(static_cast<double>(b->nHudWidth) / b->nHudHeight * height);
    viewport.x = (static_cast<float>(width) - viewport.w) / 2.0f;
  }
  SDL_SetGPUViewport(pass, &viewport);
  if (b->bSplitView == 1) {
    const SDL_Rect scissor{0, 0, width / 2, height};
    SDL_SetGPUScissor(pass, &scissor);
  }
  SDL_BindGPUGraphicsPipeline(pass, pipeline);
  const tSceneHudPixelUniforms uniforms{b->fVignette, {0, 0, 0}};
  SDL_PushGPUFragmentUniformData(b->pCommandBuffer, 0, &uniforms, sizeof uniforms);
  const SDL_GPUBufferBinding quad{tiles ? b->pHudTileBuffer : b->pHudQuadBuffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &quad, 1);
  SDL_GPUSampler* nearest = b->pNoMipSampler ? b->pNoMipSampler : scene_sampler(b);
  const SDL_GPUTextureSamplerBinding textures[2] = {{b->pHudTexture, nearest}, {b->pHudPalette, nearest}};
  SDL_BindGPUFragmentSamplers(pass, 0, textures, 2);
  SDL_DrawGPUPrimitives(pass, tiles ? static_cast<Uint32>(b->nHudTileVertices) : 6u, 1, 0, 0);
  ++b->uiDrawCalls;
  ++b->uiTextureBinds;
}

// The HUD layer in a pass of its own over the scene colour target.
void draw_hud_layer(tSceneGpuBackend* b, int width, int height) {
  if (hud_by_tiles(b) && b->nHudTileVertices <= 0) return;
  SDL_GPUColorTargetInfo colour{};
  colour.texture = b->pSceneColour;
  colour.load_op = SDL_GPU_LOADOP_LOAD;
  colour.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(b->pCommandBuffer, &colour, 1, nullptr);
  if (!pass) return;
  draw_hud(b, pass, b->pHudPipeline, width, height);
  SDL_EndGPURenderPass(pass);
}

// The blit of the picture into the window, or the CRT filter's pass.
void present_picture(tSceneGpuBackend* b, int width, int height, uint32_t window_width, uint32_t window_height,
                     bool supersample) {
  const SDL_Rect r = scene_letterbox(b, static_cast<int>(window_width), static_cast<int>(window_height));
  if (b->pCrtFilter) {
    crt_filter_apply(b->pCrtFilter, b->pCommandBuffer, b->pSceneColour, static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height), b->pSwapchainTexture, static_cast<uint32_t>(r.x),
                     static_cast<uint32_t>(r.y), static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h));
    return;
  }
  SDL_GPUBlitInfo blit{};
  blit.source.texture = b->pSceneColour;
  blit.source.w = static_cast<Uint32>(width);
  blit.source.h = static_cast<Uint32>(height);
  blit.destination.texture = b->pSwapchainTexture;
  blit.destination.x = static_cast<Uint32>(r.x);
  blit.destination.y = static_cast<Uint32>(r.y);
  blit.destination.w = static_cast<Uint32>(r.w);
  blit.destination.h = static_cast<Uint32>(r.h);
  blit.load_op = SDL_GPU_LOADOP_CLEAR;
  blit.clear_color = SDL_FColor{0, 0, 0, 1};
  blit.flip_mode = SDL_FLIP_NONE;
  blit.filter = supersample ? SDL_GPU_FILTER_LINEAR : SDL_GPU_FILTER_NEAREST;
  SDL_BlitGPUTexture(b->pCommandBuffer, &blit);
}

double ms(uint64_t ns) { return static_cast<double>(ns) / 1000000.0; }

void log_statistics(tSceneGpuBackend* b) {
  if (!g_render_stats_log) return;
  if (++b->nStatsFrames < 60) return;
  b->nStatsFrames = 0;
  const uint64_t* s = b->aFrameSpans;
  SDL_Log("RENDER STATS: drawcmds=%d verts=%d (peak dc=%d v=%d) gpu-draws=%d gpu-binds=%d", b->nCommandCount,
          b->nVertexCount, b->nPeakCommands, b->nPeakVertices, static_cast<int>(b->uiDrawCalls),
          static_cast<int>(b->uiTextureBinds));
  const uint64_t total = s[SCENE_SPAN_QUEUE] + s[SCENE_SPAN_SORT] + s[SCENE_SPAN_UPLOAD] + s[SCENE_SPAN_DRAW] +
                         s[SCENE_SPAN_HUD_POST] + s[SCENE_SPAN_SUBMIT];
  SDL_Log("RENDER CPU TIME (ms): queue=%.3f sort/repack=%.3f upload=%.3f [vtx=%.3f(map-wait=%.3f) hud=%.3f(px=%d "
          "map-wait=%.3f copy=%.3f) sky=%.3f particle=%.3f texParticle=%.3f] draw=%.3f hud/post=%.3f submit=%.3f "
          "total=%.3f",
          ms(s[SCENE_SPAN_QUEUE]), ms(s[SCENE_SPAN_SORT]), ms(s[SCENE_SPAN_UPLOAD]), ms(s[SCENE_SPAN_VERTICES]),
          ms(s[SCENE_SPAN_VERTEX_MAP]), ms(s[SCENE_SPAN_HUD]), b->nHudPixels, ms(s[SCENE_SPAN_HUD_MAP]),
          ms(s[SCENE_SPAN_HUD_COPY]), ms(s[SCENE_SPAN_SKY]), ms(s[SCENE_SPAN_COLOUR_QUADS]),
          ms(s[SCENE_SPAN_TEXTURED_QUADS]), ms(s[SCENE_SPAN_DRAW]), ms(s[SCENE_SPAN_HUD_POST]), ms(s[SCENE_SPAN_SUBMIT]),
          ms(total));
}

}  // namespace

// ---- rules ----

bool scene_readback_format_supported(SDL_GPUTextureFormat format) {
  return format == SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ||
         format == SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM_SRGB || format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
}

void scene_frame_target_size(const tSceneGpuBackend* b, bool readback, int width, int height, int* out_width,
                             int* out_height, bool* supersample) {
  int w = width, h = height;
  bool super = false;
  if (!readback && b) {
    const int vw = b->nViewportWidth > 0 ? b->nViewportWidth : 640;
    const int vh = b->nViewportHeight > 0 ? b->nViewportHeight : 400;
    const float scale = b->fRenderScale > 0.25f ? b->fRenderScale : 1.0f;
    w = static_cast<int>(static_cast<float>(vw) * scale + 0.5f);
    h = static_cast<int>(static_cast<float>(vh) * scale + 0.5f);
    super = scale > 1.0f;
  }
  if (out_width) *out_width = std::max(1, w);
  if (out_height) *out_height = std::max(1, h);
  if (supersample) *supersample = super;
}

float scene_fog_factor(const tSceneGpuBackend* b) {
  if (!b) return 0.0f;
  const float f = 1.0f - std::exp(b->fFogDensity * -100000.0f);
  return std::clamp(f, 0.0f, 1.0f);
}

void scene_fan_colour(const tSceneGpuBackend* b, float out[3]) {
  const float f = scene_fog_factor(b);
  for (int i = 0; i < 3; ++i) out[i] = b->aSkyColour[i] + (b->aFogColour[i] - b->aSkyColour[i]) * f;
}

void scene_clear_colour(const tSceneGpuBackend* b, float out[4]) {
  const float f = scene_fog_factor(b);
  float base[3] = {b->aSkyColour[0], b->aSkyColour[1], b->aSkyColour[2]};
  if (b->nHorizonColour >= 0 && b->bHorizonFill == 1) {
    const uint8_t* e = master_palette + 3 * (b->nHorizonColour & 0xFF);
    base[0] = e[0] / 63.0f;
    base[1] = e[2] / 63.0f;
    base[2] = e[1] / 63.0f;
  }
  for (int i = 0; i < 3; ++i) out[i] = base[i] + (b->aFogColour[i] - base[i]) * f;
  out[3] = 1.0f;
}

SDL_Rect scene_letterbox(const tSceneGpuBackend* b, int window_width, int window_height) {
  const int w0 = b && b->nViewportWidth > 0 ? b->nViewportWidth : 640;
  const int h0 = b && b->nViewportHeight > 0 ? b->nViewportHeight : 400;
  const double s = std::min(static_cast<double>(window_width) / w0, static_cast<double>(window_height) / h0);
  const int fw = std::max(1, static_cast<int>(w0 * s));
  const int fh = std::max(1, static_cast<int>(h0 * s));
  return SDL_Rect{(window_width - fw) / 2, (window_height - fh) / 2, fw, fh};
}

void scene_frame_pixel_uniforms(const tSceneGpuBackend* b, tScenePixelUniforms* out) {
  *out = {};
  out->fogDensity = b->fFogDensity;
  out->gamma = b->fGamma > 0.0f ? b->fGamma : 1.0f;
  out->fogStart = b->fFogStart;
  out->saturation = b->fSaturation > 0.0f ? b->fSaturation : 1.0f;
  out->fogColor[0] = b->aFogColour[0];
  out->fogColor[1] = b->aFogColour[1];
  out->fogColor[2] = b->aFogColour[2];
  out->fogColor[3] = 1.0f;
  out->contrast = b->fContrast > 0.0f ? b->fContrast : 1.0f;
  out->brightness = b->fBrightness;
}

// ---- shared drawing steps ----

bool scene_upload_bytes(SDL_GPUDevice* device, SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* transfer,
                        SDL_GPUBuffer* buffer, const void* data, uint32_t bytes) {
  if (!copy || !transfer || !buffer || bytes == 0) return false;
  void* mapped = SDL_MapGPUTransferBuffer(device, transfer, true);
  if (!mapped) return false;
  std::memcpy(mapped, data, bytes);
  SDL_UnmapGPUTransferBuffer(device, transfer);
  SDL_GPUTransferBufferLocation source{};
  source.transfer_buffer = transfer;
  SDL_GPUBufferRegion region{};
  region.buffer = buffer;
  region.size = bytes;
  // Cycled: a view captured earlier in the frame still reads its own data.
  SDL_UploadToGPUBuffer(copy, &source, &region, true);
  return true;
}

namespace {

// The shadow quads as triangles of half-black vertices (the mesh program
// multiplies the texture's black by the vertex colour).
bool upload_shadow_quads(tSceneGpuBackend* b, SDL_GPUCopyPass* copy) {
  if (b->nShadowQuadCount <= 0) return true;
  constexpr int TRIANGLES[6] = {0, 1, 2, 0, 2, 3};
  tSceneMeshVertex vertices[SCENE_MESH_QUEUE * 6];
  int n = 0;
  for (int q = 0; q < b->nShadowQuadCount; ++q)
    for (int corner : TRIANGLES) {
      const float* p = b->aShadowQuads[q].aCorners[corner];
      vertices[n++] = {p[0], p[1], p[2], 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
    }
  return scene_upload_bytes(b->pDevice, copy, b->pShadowTransfer, b->pShadowBuffer, vertices,
                            static_cast<uint32_t>(sizeof(tSceneMeshVertex)) * static_cast<uint32_t>(n));
}

// The car bodies, runs that share an atlas and a view-projection put side
// by side so that each such group is one draw (cars write depth and drop
// their clear texels, so their order does not show).
bool upload_car_bodies(tSceneGpuBackend* b, SDL_GPUCopyPass* copy) {
  b->nCarDrawCount = 0;
  if (b->nCarRunCount <= 0) return true;
  if (!copy || !b->pCarTransfer || !b->pCarBuffer) return false;
  auto* mapped = static_cast<tSceneMeshVertex*>(SDL_MapGPUTransferBuffer(b->pDevice, b->pCarTransfer, true));
  if (!mapped) return false;
  bool placed[SCENE_MESH_QUEUE] = {};
  int32_t n = 0;
  for (int i = 0; i < b->nCarRunCount; ++i) {
    if (placed[i]) continue;
    const tSceneCarRun& first = b->aCarRuns[i];
    tSceneCarRun& draw = b->aCarDraws[b->nCarDrawCount++];
    draw = first;
    draw.nFirstVertex = n;
    draw.nVertexCount = 0;
    for (int j = i; j < b->nCarRunCount; ++j) {
      const tSceneCarRun& run = b->aCarRuns[j];
      if (placed[j] || run.pTexture != first.pTexture ||
          std::memcmp(run.aMatrix, first.aMatrix, sizeof run.aMatrix) != 0)
        continue;
      placed[j] = true;
      std::memcpy(mapped + n, b->pCarVertices + run.nFirstVertex, sizeof(tSceneMeshVertex) * run.nVertexCount);
      n += run.nVertexCount;
      draw.nVertexCount += run.nVertexCount;
    }
  }
  SDL_UnmapGPUTransferBuffer(b->pDevice, b->pCarTransfer);
  SDL_GPUTransferBufferLocation source{};
  source.transfer_buffer = b->pCarTransfer;
  SDL_GPUBufferRegion region{};
  region.buffer = b->pCarBuffer;
  region.size = static_cast<uint32_t>(sizeof(tSceneMeshVertex)) * static_cast<uint32_t>(n);
  // Cycled: a view captured earlier in the frame still reads its own data.
  SDL_UploadToGPUBuffer(copy, &source, &region, true);
  return true;
}

}  // namespace

bool scene_upload_scene_vertices(tSceneGpuBackend* b, SDL_GPUCopyPass* copy) {
  if (!upload_shadow_quads(b, copy)) b->nShadowQuadCount = 0;
  if (!upload_car_bodies(b, copy)) b->nCarDrawCount = 0;
  if (b->nVertexCount <= 0) return true;
  const uint64_t t = SDL_GetTicksNS();
  const bool ok = scene_upload_bytes(b->pDevice, copy, b->pVertexTransfer, b->pVertexBuffer, b->pVertices,
                                     static_cast<uint32_t>(sizeof(tSceneVertex)) * static_cast<uint32_t>(b->nVertexCount));
  b->aFrameSpans[SCENE_SPAN_VERTEX_MAP] = SDL_GetTicksNS() - t;
  return ok;
}

void scene_draw_sky(tSceneGpuBackend* b, SDL_GPURenderPass* pass, int sky_vertices) {
  if (sky_vertices <= 0 || b->nHorizonColour < 0 || b->nHorizonColour > 255) return;
  SDL_GPUGraphicsPipeline* pipeline = b->apPipelines[SCENE_PIPELINE_SKY];
  if (!pipeline) return;
  SDL_BindGPUGraphicsPipeline(pass, pipeline);
  SDL_PushGPUVertexUniformData(b->pCommandBuffer, 0, IDENTITY, sizeof IDENTITY);
  // The sky's program puts down the fog colour, the fan's, as the graded
  // programs would at this fog density; the fan needs no texture.
  tScenePixelUniforms uniforms{};
  uniforms.fogDensity = 1e9f;
  uniforms.gamma = 1.0f;
  uniforms.fogStart = 0.0f;
  uniforms.saturation = 1.0f;
  scene_fan_colour(b, uniforms.fogColor);
  uniforms.fogColor[3] = 1.0f;
  uniforms.contrast = 1.0f;
  uniforms.brightness = 0.0f;
  SDL_PushGPUFragmentUniformData(b->pCommandBuffer, 0, &uniforms, sizeof uniforms);
  const SDL_GPUBufferBinding sky{b->pSkyBuffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &sky, 1);
  SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(sky_vertices), 1, 0, 0);
  ++b->uiDrawCalls;
}

void scene_draw_kinds(tSceneGpuBackend* b, SDL_GPURenderPass* pass, const uint32_t* index, const int* kinds,
                      int kind_count, const SDL_GPUTextureSamplerBinding* depth_copy) {
  tScenePixelUniforms uniforms;
  scene_frame_pixel_uniforms(b, &uniforms);
  float mvp[16];
  scene_view_projection(b, mvp);
  const SDL_GPUBufferBinding vertices{b->pVertexBuffer, 0};
  SDL_GPUTextureSamplerBinding scratch[2]{};
  // Pushed uniforms stay with the command buffer through pipeline binds:
  // the kinds share one push (each costs the software driver a copy of the
  // uniform block).
  bool pushed = false;
  const auto draw = [&](SDL_GPUGraphicsPipeline* pipeline, int kind, int whole) {
    if (!pipeline || !scene_kind_has_draws(b, kind, whole)) return;
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    if (!pushed) {
      SDL_PushGPUFragmentUniformData(b->pCommandBuffer, 0, &uniforms, sizeof uniforms);
      SDL_PushGPUVertexUniformData(b->pCommandBuffer, 0, mvp, sizeof mvp);
      pushed = true;
    }
    scene_draw_batches(b, pass, scratch, depth_copy, index, kind, whole);
  };
  for (int k = 0; k < kind_count; ++k) {
    SDL_GPUGraphicsPipeline* pipeline = scene_kind_pipeline(b, kinds[k], depth_copy != nullptr);
    // Surfaces with whole textures take a pipeline without the cut-out
    // test where their kind has one, the rest the kind's own.
    SDL_GPUGraphicsPipeline* whole = scene_kind_whole_pipeline(b, kinds[k]);
    if (pipeline && whole) {
      draw(whole, kinds[k], 1);
      draw(pipeline, kinds[k], 0);
    } else {
      draw(pipeline, kinds[k], -1);
    }
  }
}

namespace {

// The mesh pipelines' common start: the pipeline, and the frame's pixel
// uniforms (fog, grading) with the first of them (`pushed` tells; they stay
// through the pipeline binds after it).
void bind_mesh_pipeline(tSceneGpuBackend* b, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline,
                        bool* pushed) {
  SDL_BindGPUGraphicsPipeline(pass, pipeline);
  if (*pushed) return;
  tScenePixelUniforms uniforms;
  scene_frame_pixel_uniforms(b, &uniforms);
  SDL_PushGPUFragmentUniformData(b->pCommandBuffer, 0, &uniforms, sizeof uniforms);
  *pushed = true;
}

void draw_mesh_queue(tSceneGpuBackend* b, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline,
                     const tSceneMeshDraw* meshes, int count, bool* pushed) {
  if (count <= 0 || !pipeline) return;
  bind_mesh_pipeline(b, pass, pipeline, pushed);
  for (int i = 0; i < count; ++i) {
    const tSceneMeshDraw& m = meshes[i];
    if (!m.pTexture || !m.pVertexBuffer || !m.pIndexBuffer || m.uiIndexCount == 0) continue;
    SDL_PushGPUVertexUniformData(b->pCommandBuffer, 0, m.aMatrix, sizeof m.aMatrix);
    const SDL_GPUBufferBinding vertices{m.pVertexBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    const SDL_GPUBufferBinding indices{m.pIndexBuffer, 0};
    SDL_BindGPUIndexBuffer(pass, &indices, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    const SDL_GPUTextureSamplerBinding texture{m.pTexture, scene_sampler(b)};
    SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
    SDL_DrawGPUIndexedPrimitives(pass, m.uiIndexCount, 1, m.uiFirstIndex, 0, 0);
    ++b->uiDrawCalls;
    ++b->uiTextureBinds;
  }
}

}  // namespace

namespace {

void draw_car_bodies(tSceneGpuBackend* b, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* bodies) {
  bool pushed = false;
  if (b->nCarDrawCount > 0 && bodies) {
    bind_mesh_pipeline(b, pass, bodies, &pushed);
    const SDL_GPUBufferBinding vertices{b->pCarBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
    const float* matrix = nullptr;
    SDL_GPUTexture* bound = nullptr;
    for (int i = 0; i < b->nCarDrawCount; ++i) {
      const tSceneCarRun& draw = b->aCarDraws[i];
      if (!matrix || std::memcmp(matrix, draw.aMatrix, sizeof draw.aMatrix) != 0) {
        matrix = draw.aMatrix;
        SDL_PushGPUVertexUniformData(b->pCommandBuffer, 0, matrix, sizeof draw.aMatrix);
      }
      if (draw.pTexture != bound) {
        bound = draw.pTexture;
        const SDL_GPUTextureSamplerBinding texture{bound, scene_sampler(b)};
        SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
        ++b->uiTextureBinds;
      }
      SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(draw.nVertexCount), 1, static_cast<Uint32>(draw.nFirstVertex),
                            0);
      ++b->uiDrawCalls;
    }
  }
}

}  // namespace

void scene_draw_world_and_car_bodies(tSceneGpuBackend* b, SDL_GPURenderPass* pass, const uint32_t* index,
                                     const int* kinds, int kind_count, int sky_vertices) {
  const bool opaque = b->nTextureFilter == 0;
  if (opaque) draw_car_bodies(b, pass, b->pCarBodyPipeline);
  int writers = 0;
  while (writers < kind_count && scene_kind_writes_depth(kinds[writers])) ++writers;
  scene_draw_kinds(b, pass, index, kinds, writers, nullptr);
  scene_draw_sky(b, pass, sky_vertices);
  scene_draw_kinds(b, pass, index, kinds + writers, kind_count - writers, nullptr);
  if (!opaque) draw_car_bodies(b, pass, b->pMeshPipeline);
}

void scene_draw_meshes(tSceneGpuBackend* b, SDL_GPURenderPass* pass) {
  bool pushed = false;
  draw_mesh_queue(b, pass, b->pMeshPipeline, b->aMeshes, b->nMeshCount, &pushed);
  // The shadows' program reads no texture: they are black.
  if (b->nShadowQuadCount <= 0 || !b->pShadowMeshPipeline) return;
  bind_mesh_pipeline(b, pass, b->pShadowMeshPipeline, &pushed);
  const SDL_GPUBufferBinding vertices{b->pShadowBuffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
  for (int first = 0; first < b->nShadowQuadCount;) {
    const float* matrix = b->aShadowQuads[first].aMatrix;
    int end = first + 1;
    while (end < b->nShadowQuadCount &&
           std::memcmp(b->aShadowQuads[end].aMatrix, matrix, sizeof b->aShadowQuads[end].aMatrix) == 0)
      ++end;
    SDL_PushGPUVertexUniformData(b->pCommandBuffer, 0, matrix, sizeof b->aShadowQuads[first].aMatrix);
    SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(6 * (end - first)), 1, static_cast<Uint32>(6 * first), 0);
    ++b->uiDrawCalls;
    first = end;
  }
}

void scene_draw_shadow_kind(tSceneGpuBackend* b, SDL_GPURenderPass* pass) {
  SDL_GPUGraphicsPipeline* pipeline = b->apPipelines[SCENE_PIPELINE_SHADOW];
  if (!pipeline || !scene_kind_has_draws(b, SCENE_KIND_SHADOW, -1)) return;
  const SDL_GPUBufferBinding vertices{b->pVertexBuffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &vertices, 1);
  SDL_BindGPUGraphicsPipeline(pass, pipeline);
  float mvp[16];
  scene_view_projection(b, mvp);
  SDL_PushGPUVertexUniformData(b->pCommandBuffer, 0, mvp, sizeof mvp);
  // Its own push of the frame's pixel uniforms: the kinds and meshes before
  // it may have had nothing to draw, and the sky's are others.
  tScenePixelUniforms uniforms;
  scene_frame_pixel_uniforms(b, &uniforms);
  SDL_PushGPUFragmentUniformData(b->pCommandBuffer, 0, &uniforms, sizeof uniforms);
  for (int i = 0; i < b->nCommandCount; ++i) {
    const tSceneDrawCommand& c = b->pCommands[i];
    if (c.nKind != SCENE_KIND_SHADOW || !c.pTexture) continue;
    const SDL_GPUTextureSamplerBinding texture{c.pTexture, scene_sampler(b)};
    SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
    ++b->uiDrawCalls;
    ++b->uiTextureBinds;
    SDL_DrawGPUPrimitives(pass, c.uiVertexCount, 1, c.uiFirstVertex, 0);
  }
}

void scene_draw_textured_quads(tSceneGpuBackend* b, SDL_GPURenderPass* pass, int first_group) {
  if (!b->pTexturedQuadPipeline || first_group >= b->nQuadGroups) return;
  SDL_BindGPUGraphicsPipeline(pass, b->pTexturedQuadPipeline);
  const SDL_GPUBufferBinding quads{b->pTexturedQuadBuffer, 0};
  SDL_BindGPUVertexBuffers(pass, 0, &quads, 1);
  for (int g = first_group < 0 ? 0 : first_group; g < b->nQuadGroups; ++g) {
    const tSceneQuadGroup& group = b->aQuadGroups[g];
    if (!group.pTexture || group.nVertexCount <= 0) continue;
    const SDL_GPUTextureSamplerBinding texture{group.pTexture, scene_sampler(b)};
    SDL_BindGPUFragmentSamplers(pass, 0, &texture, 1);
    SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(group.nVertexCount), 1, static_cast<Uint32>(group.nFirstVertex),
                          0);
    ++b->uiDrawCalls;
    ++b->uiTextureBinds;
  }
}

// ---- the frame ----

namespace {

// The scene pass over the frame's targets: cleared at the frame's start, or
// loaded where the world went to the GPU ahead (scene_submit_world). The
// depth is stored for the signs' copy and a pass after this one.
SDL_GPURenderPass* begin_scene_pass(tSceneGpuBackend* b, bool msaa, bool clear, int width, int height) {
  float clear_colour[4];
  scene_clear_colour(b, clear_colour);
  SDL_GPUColorTargetInfo colour{};
  colour.texture = msaa ? b->pMsaaColour : b->pSceneColour;
  colour.resolve_texture = msaa ? b->pSceneColour : nullptr;
  colour.clear_color = SDL_FColor{clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]};
  colour.load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
  colour.store_op = msaa ? SDL_GPU_STOREOP_RESOLVE : SDL_GPU_STOREOP_STORE;
  SDL_GPUDepthStencilTargetInfo depth{};
  depth.texture = msaa ? b->pMsaaDepth : b->pDepthTarget;
  depth.clear_depth = 1.0f;
  depth.load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
  depth.store_op = msaa ? SDL_GPU_STOREOP_DONT_CARE : SDL_GPU_STOREOP_STORE;
  depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
  depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(b->pCommandBuffer, &colour, 1, &depth);
  if (pass) set_viewport(pass, width, height);
  return pass;
}

// The world in the open scene pass: the surfaces that write depth and the
// car bodies, the sky fan, the rest of the surfaces, the meshes, the shadow
// kind.
void draw_world(tSceneGpuBackend* b, SDL_GPURenderPass* pass, int sky_vertices) {
  // Opaque car bodies come before the world (a chase view's own car
  // covers a quarter of the frame), and the ground after the walls and
  // buildings, so that the pixels behind them fail the depth test before
  // they are shaded. The picture stays where depth decides: the ground's
  // test and the cars' are "less", the others' "less or equal", so the
  // world wins a tie in either order. The sky fan follows the kinds that
  // write depth and fills only what they left (drawn first, its pixels
  // under a building were shaded twice). The kinds that write no depth
  // come after what they lie over, the sky too; in front of a car they
  // show over it, as in the software renderer's painter's order.
  static constexpr int WORLD_KINDS[] = {SCENE_KIND_WALL,        SCENE_KIND_BF_WALL, SCENE_KIND_BUILDING,
                                        SCENE_KIND_BF_BUILDING, SCENE_KIND_OPAQUE,  SCENE_KIND_TREE,
                                        SCENE_KIND_DARKEN,      SCENE_KIND_BLEND};
  scene_draw_world_and_car_bodies(b, pass, b->auDrawOrder, WORLD_KINDS, 8, sky_vertices);
  scene_draw_meshes(b, pass);
  scene_draw_shadow_kind(b, pass);
}

// The frame's draws in their order (auDrawOrder), their vertices in it.
void sort_draws(tSceneGpuBackend* b) {
  const uint64_t t = SDL_GetTicksNS();
  scene_sort_draws(b, b->auDrawOrder);
  scene_repack_draws(b, b->auDrawOrder);
  b->aFrameSpans[SCENE_SPAN_SORT] += SDL_GetTicksNS() - t;
}

}  // namespace

int scene_submit_world(tSceneGpuBackend* b) {
  if (!b || !b->pCommandBuffer || b->bWorldSubmitted || b->bViewProjectionOverride || b->nMsaaLevel > 0) return 0;
  uint64_t* spans = b->aFrameSpans;
  std::memset(spans, 0, sizeof b->aFrameSpans);
  const uint64_t start = SDL_GetTicksNS();
  spans[SCENE_SPAN_QUEUE] = start - b->ulFrameStartNs;
  int tw, th;
  scene_frame_target_size(b, false, 0, 0, &tw, &th, nullptr);
  if (!ensure_depth(b, tw, th) || !ensure_scene_colour(b, tw, th)) return 0;
  sort_draws(b);

  const uint64_t upload_start = SDL_GetTicksNS();
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(b->pCommandBuffer);
  scene_upload_scene_vertices(b, copy);
  if (copy) SDL_EndGPUCopyPass(copy);
  spans[SCENE_SPAN_VERTICES] = SDL_GetTicksNS() - upload_start;
  int sky_vertices = 0;
  uint64_t t = SDL_GetTicksNS();
  scene_upload_sky(b, &sky_vertices);
  spans[SCENE_SPAN_SKY] = SDL_GetTicksNS() - t;
  spans[SCENE_SPAN_UPLOAD] = SDL_GetTicksNS() - upload_start;

  t = SDL_GetTicksNS();
  SDL_GPURenderPass* pass = begin_scene_pass(b, false, true, tw, th);
  if (!pass) {
    // The frame's uploads are recorded already: the frame is gone, and its
    // end says so.
    SDL_Log("scene_render_gpu: the world's pass did not begin: %s", SDL_GetError());
    return cancel_frame(b);
  }
  draw_world(b, pass, sky_vertices);
  SDL_EndGPURenderPass(pass);
  spans[SCENE_SPAN_DRAW] = SDL_GetTicksNS() - t;

  t = SDL_GetTicksNS();
  // The world goes to the driver before the frame's end takes its command
  // buffer: taking one frees a reused buffer's old recording on this
  // thread, and the driver would wait for that to start on the world.
  SDL_GPUCommandBuffer* world = b->pCommandBuffer;
  b->pCommandBuffer = nullptr;
  if (!SDL_SubmitGPUCommandBuffer(world)) {
    SDL_Log("scene_render_gpu: the world's submission failed: %s", SDL_GetError());
    return cancel_frame(b);
  }
  b->pCommandBuffer = b->pNextCommandBuffer ? b->pNextCommandBuffer : SDL_AcquireGPUCommandBuffer(b->pDevice);
  b->pNextCommandBuffer = nullptr;
  spans[SCENE_SPAN_SUBMIT] = SDL_GetTicksNS() - t;
  b->bWorldSubmitted = 1;
  b->ulWorldSubmittedNs = SDL_GetTicksNS();
  return 1;
}

int scene_render_frame(tSceneGpuBackend* b, uint8_t* destination, uint32_t size, uint32_t pitch, int width,
                       int height) {
  if (!b || !b->pCommandBuffer) return 0;
  uint64_t* spans = b->aFrameSpans;
  const bool world_done = b->bWorldSubmitted != 0;
  b->bWorldSubmitted = 0;
  const uint64_t frame_start = SDL_GetTicksNS();
  if (world_done) {
    spans[SCENE_SPAN_QUEUE] += frame_start - b->ulWorldSubmittedNs;
  } else {
    std::memset(spans, 0, sizeof b->aFrameSpans);
    spans[SCENE_SPAN_QUEUE] = frame_start - b->ulFrameStartNs;
  }

  if (g_pick_this_frame) scene_pick_report(b);

  const bool readback = destination != nullptr;
  if (readback) {
    const bool valid = width >= 1 && height >= 1 && static_cast<uint64_t>(pitch) >= 4ull * width &&
                       static_cast<uint64_t>(pitch) * height <= size &&
                       static_cast<uint64_t>(width) * height < (1ull << 30) &&
                       scene_readback_format_supported(b->eColourFormat);
    if (!valid) return cancel_frame(b);
  }

  int tw, th;
  bool supersample;
  scene_frame_target_size(b, readback, width, height, &tw, &th, &supersample);
  // The world drawn ahead lies in the scene colour target as it was made
  // for it; a frame of another size would make it again.
  if (world_done && (tw != b->nSceneWidth || th != b->nSceneHeight)) {
    SDL_Log("scene_render_gpu: a %dx%d frame after a %dx%d world", tw, th, b->nSceneWidth, b->nSceneHeight);
    return cancel_frame(b);
  }
  if (!ensure_depth(b, tw, th) || !ensure_scene_colour(b, tw, th)) return cancel_frame(b);
  if (readback && !ensure_readback(b, static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u))
    return cancel_frame(b);
  const bool msaa = !world_done && b->nMsaaLevel > 0 && scene_msaa_targets_ensure(b, tw, th);
  if (!world_done) sort_draws(b);

  // Uploads: the scene's vertices (unless the world took them), the HUD
  // frame, the sky fan, the two quad batches.
  const uint64_t upload_start = SDL_GetTicksNS();
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(b->pCommandBuffer);
  uint64_t t = SDL_GetTicksNS();
  if (!world_done) scene_upload_scene_vertices(b, copy);
  spans[SCENE_SPAN_VERTICES] += SDL_GetTicksNS() - t;
  const bool hud = copy && upload_hud(b, copy);
  t = SDL_GetTicksNS();
  const bool colour_quads = b->nColourQuadVertices > 0 && b->pColourQuadPipeline && b->pColourQuads &&
                            scene_upload_bytes(b->pDevice, copy, b->pColourQuadTransfer, b->pColourQuadBuffer,
                                               b->pColourQuads,
                                               static_cast<uint32_t>(sizeof(tSceneColourQuadVertex)) *
                                                   static_cast<uint32_t>(b->nColourQuadVertices));
  spans[SCENE_SPAN_COLOUR_QUADS] = SDL_GetTicksNS() - t;
  t = SDL_GetTicksNS();
  const bool textured_quads = b->nTexturedQuadVertices > 0 && b->nQuadGroups >= 1 && b->pTexturedQuadPipeline &&
                              b->pTexturedQuads &&
                              scene_upload_bytes(b->pDevice, copy, b->pTexturedQuadTransfer, b->pTexturedQuadBuffer,
                                                 b->pTexturedQuads,
                                                 static_cast<uint32_t>(sizeof(tSceneTexturedQuadVertex)) *
                                                     static_cast<uint32_t>(b->nTexturedQuadVertices));
  spans[SCENE_SPAN_TEXTURED_QUADS] = SDL_GetTicksNS() - t;
  if (copy) SDL_EndGPUCopyPass(copy);
  t = SDL_GetTicksNS();
  int sky_vertices = 0;
  if (!world_done) scene_upload_sky(b, &sky_vertices);
  spans[SCENE_SPAN_SKY] += SDL_GetTicksNS() - t;
  spans[SCENE_SPAN_UPLOAD] += SDL_GetTicksNS() - upload_start;

  // The scene pass.
  const uint64_t draw_start = SDL_GetTicksNS();
  SDL_GPURenderPass* pass = begin_scene_pass(b, msaa, !world_done, tw, th);
  if (pass) {
    if (!world_done) draw_world(b, pass, sky_vertices);
    if (colour_quads) {
      SDL_BindGPUGraphicsPipeline(pass, b->pColourQuadPipeline);
      const SDL_GPUBufferBinding quads{b->pColourQuadBuffer, 0};
      SDL_BindGPUVertexBuffers(pass, 0, &quads, 1);
      SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(b->nColourQuadVertices), 1, 0, 0);
      ++b->uiDrawCalls;
    }
    if (textured_quads) scene_draw_textured_quads(b, pass, 0);

    // Signs: over a copy of the depth so far, unless MSAA is on (its depth
    // is not kept) or a piece of that path is missing.
    static constexpr int SIGN_KINDS[] = {SCENE_KIND_SIGN, SCENE_KIND_SIGN_BK};
    bool signs = false;
    for (int i = 0; i < b->nCommandCount && !signs; ++i)
      signs = b->pCommands[i].nKind == SCENE_KIND_SIGN || b->pCommands[i].nKind == SCENE_KIND_SIGN_BK;
    // Without signs the depth copy and its second pass would draw nothing.
    const bool depth_copy = signs && !msaa && b->apPipelines[SCENE_PIPELINE_SIGN_DEPTH] &&
                            b->apPipelines[SCENE_PIPELINE_SIGN_BK_DEPTH] && b->pDepthCopy;
    if (depth_copy) {
      SDL_EndGPURenderPass(pass);
      pass = nullptr;
      if (SDL_GPUCopyPass* depth_pass = SDL_BeginGPUCopyPass(b->pCommandBuffer)) {
        SDL_GPUTextureLocation from{};
        from.texture = b->pDepthTarget;
        SDL_GPUTextureLocation to{};
        to.texture = b->pDepthCopy;
        SDL_CopyGPUTextureToTexture(depth_pass, &from, &to, static_cast<Uint32>(tw), static_cast<Uint32>(th), 1,
                                    false);
        SDL_EndGPUCopyPass(depth_pass);
      }
      pass = begin_scene_pass(b, false, false, tw, th);
      if (pass) {
        const SDL_GPUTextureSamplerBinding copy_binding{b->pDepthCopy,
                                                        b->pNoMipSampler ? b->pNoMipSampler : b->pSceneSampler};
        scene_draw_kinds(b, pass, b->auDrawOrder, SIGN_KINDS, 2, &copy_binding);
      }
    } else {
      scene_draw_kinds(b, pass, b->auDrawOrder, SIGN_KINDS, 2, nullptr);
    }
  }
  spans[SCENE_SPAN_DRAW] += SDL_GetTicksNS() - draw_start;

  const uint64_t post_start = SDL_GetTicksNS();
  // VR eyes (an override) get no HUD layer. Over a single-sampled scene it
  // ends the scene's last pass: a pass of its own would make the software
  // rasteriser finish the scene and start again.
  const bool hud_layer = hud && !b->bViewProjectionOverride;
  if (pass && hud_layer && !msaa && b->pHudScenePassPipeline) {
    draw_hud(b, pass, b->fVignette > 0.0f ? b->pHudScenePassPipeline : b->pHudScenePassOpaquePipeline, tw, th);
  } else if (hud_layer && b->pHudPipeline) {
    if (pass) SDL_EndGPURenderPass(pass);
    pass = nullptr;
    draw_hud_layer(b, tw, th);
  }
  if (pass) SDL_EndGPURenderPass(pass);

  if (readback) {
    if (SDL_GPUCopyPass* download = SDL_BeginGPUCopyPass(b->pCommandBuffer)) {
      download_to_readback(b, download, b->pSceneColour, width, height);
      SDL_EndGPUCopyPass(download);
    }
  } else if (b->pWindow) {
    uint32_t sw = 0, sh = 0;
    if (!acquire_swapchain_texture(b->pCommandBuffer, b->pWindow, &b->pSwapchainTexture, &sw, &sh) ||
        !b->pSwapchainTexture)
      return cancel_frame(b);
    present_picture(b, tw, th, sw, sh, supersample);
    if (b->pOverlay) debug_overlay_render(b->pOverlay, b->pCommandBuffer, b->pSwapchainTexture, sw, sh);
  }
  spans[SCENE_SPAN_HUD_POST] += SDL_GetTicksNS() - post_start;

  const uint64_t submit_start = SDL_GetTicksNS();
  int result = 1;
  SDL_GPUCommandBuffer* commands = b->pCommandBuffer;
  b->pCommandBuffer = nullptr;
  b->pSwapchainTexture = nullptr;
  if (b->pWindow && !readback) {
    result = SDL_SubmitGPUCommandBuffer(commands) ? 1 : 0;
    take_next_command_buffer(b);
  } else {
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    take_next_command_buffer(b);
    if (!fence) {
      SDL_Log("scene_render_gpu: command submission failed: %s", SDL_GetError());
      result = 0;
    } else if (!readback) {
      // Nobody may take a frame's fence; the next frame's replaces it. SDL
      // hands a released fence out again at once, even one still in flight,
      // so the old one is waited for first (frames run in order: it is as
      // good as done).
      if (b->pFrameFence) {
        SDL_WaitForGPUFences(b->pDevice, true, &b->pFrameFence, 1);
        SDL_ReleaseGPUFence(b->pDevice, b->pFrameFence);
      }
      b->pFrameFence = fence;
    } else {
      if (!SDL_WaitForGPUFences(b->pDevice, true, &fence, 1)) {
        SDL_Log("scene_render_gpu: readback fence wait failed: %s", SDL_GetError());
        result = 0;
      } else if (void* mapped = SDL_MapGPUTransferBuffer(b->pDevice, b->pReadbackTransfer, false)) {
        scene_copy_pixels_rgba(destination, pitch, static_cast<const uint8_t*>(mapped), width, height,
                               b->eColourFormat);
        SDL_UnmapGPUTransferBuffer(b->pDevice, b->pReadbackTransfer);
      } else {
        SDL_Log("scene_render_gpu: readback transfer map failed: %s", SDL_GetError());
        result = 0;
      }
      SDL_ReleaseGPUFence(b->pDevice, fence);
    }
  }
  spans[SCENE_SPAN_SUBMIT] += SDL_GetTicksNS() - submit_start;

  b->nPeakCommands = std::max(b->nPeakCommands, b->nCommandCount);
  b->nPeakVertices = std::max(b->nPeakVertices, b->nVertexCount);
  log_statistics(b);
  return result;
}

int scene_render_frame_readback(tSceneGpuBackend* b, uint8_t* destination, uint32_t size, uint32_t pitch, int width,
                                int height) {
  if (!destination) return 0;
  return scene_render_frame(b, destination, size, pitch, width, height);
}

SDL_GPUTexture* scene_render_offscreen(tSceneGpuBackend* b, int width, int height) {
  if (!b || b->pWindow) return nullptr;
  scene_set_viewport(b, 0, 0, width, height);
  b->fRenderScale = 1.0f;
  const int ok = scene_render_frame(b, nullptr, 0, 0, 0, 0);
  scene_clear_view_projection_override(b);
  return ok ? b->pSceneColour : nullptr;
}

SDL_GPUTexture* scene_last_target_texture(tSceneGpuBackend* b) { return b ? b->pSceneColour : nullptr; }

SDL_GPUFence* scene_take_frame_fence(tSceneGpuBackend* b) {
  if (!b) return nullptr;
  SDL_GPUFence* fence = b->pFrameFence;
  b->pFrameFence = nullptr;
  return fence;
}

void scene_cancel_frame(tSceneGpuBackend* b) {
  if (!b) return;
  if (b->pCommandBuffer) SDL_CancelGPUCommandBuffer(b->pCommandBuffer);
  b->pCommandBuffer = nullptr;
  b->pSwapchainTexture = nullptr;
  b->bWorldSubmitted = 0;
}

void scene_reset_counters(tSceneGpuBackend* b) {
  if (!b) return;
  b->nVertexCount = 0;
  b->nCommandCount = 0;
  b->nMeshCount = 0;
  b->nShadowQuadCount = 0;
  b->nCarVertexCount = 0;
  b->nCarRunCount = 0;
  b->nCarDrawCount = 0;
}

void scene_get_draw_stats(tSceneGpuBackend* b, int* commands, int* vertices) {
  if (commands) *commands = b ? b->nCommandCount : 0;
  if (vertices) *vertices = b ? b->nVertexCount : 0;
}

void scene_set_hud_source(tSceneGpuBackend* b, const uint8_t* pixels, int width, int height) {
  if (!b) return;
  b->pHudSource = pixels;
  b->nHudSourceWidth = width;
  b->nHudSourceHeight = height;
}

SDL_GPUTexture* scene_get_hud_texture(tSceneGpuBackend* b, int* width, int* height) {
  if (width) *width = b ? b->nHudWidth : 0;
  if (height) *height = b ? b->nHudHeight : 0;
  return b ? b->pHudTexture : nullptr;
}

int scene_hud_tile_capacity(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const int columns = (width + SCENE_HUD_TILE - 1) / SCENE_HUD_TILE;
  const int rows = (height + SCENE_HUD_TILE - 1) / SCENE_HUD_TILE;
  return rows * ((columns + 1) / 2) * 6;  // runs are at least a tile apart
}

namespace {

// The first byte of row[from..to) that is not 0, or `to`; eight at a time
// up to the word that holds it.
int first_pixel(const uint8_t* row, int from, int to) {
  int x = from;
  for (uint64_t word; x + 8 <= to; x += 8) {
    std::memcpy(&word, row + x, sizeof word);
    if (word) break;
  }
  for (; x < to; ++x)
    if (row[x]) return x;
  return to;
}

// The last byte of row[from..to) that is not 0, or from - 1.
int last_pixel(const uint8_t* row, int from, int to) {
  int x = to;
  for (uint64_t word; x - 8 >= from; x -= 8) {
    std::memcpy(&word, row + x - 8, sizeof word);
    if (word) break;
  }
  for (; x > from; --x)
    if (row[x - 1]) return x - 1;
  return from - 1;
}

}  // namespace

int scene_hud_tile_quads(const uint8_t* pixels, int width, int height, tSceneHudVertex* out) {
  if (!pixels || !out || width <= 0 || height <= 0) return 0;
  const int columns = (width + SCENE_HUD_TILE - 1) / SCENE_HUD_TILE;
  if (columns > SCENE_HUD_TILE_COLUMNS) return 0;
  int count = 0;
  // A tile row's rows ORed together, a byte a pixel column: one pass over
  // the frame, eight pixels at a time, finds which tiles hold a pixel and
  // how far left and right each run's pixels reach.
  uint8_t seen[SCENE_HUD_TILE * SCENE_HUD_TILE_COLUMNS];
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const auto row_of = [&](int y) { return pixels + static_cast<size_t>(y) * width; };
  for (int top = 0; top < height; top += SCENE_HUD_TILE) {
    const int bottom = std::min(top + SCENE_HUD_TILE, height);
    std::memcpy(seen, row_of(top), static_cast<size_t>(width));
    for (int y = top + 1; y < bottom; ++y) {
      const uint8_t* row = row_of(y);
      int x = 0;
      for (uint64_t a, b; x + 8 <= width; x += 8) {
        std::memcpy(&a, seen + x, sizeof a);
        std::memcpy(&b, row + x, sizeof b);
        a |= b;
        std::memcpy(seen + x, &a, sizeof a);
      }
      for (; x < width; ++x) seen[x] |= row[x];
    }
    const auto used = [&](int c) {
      const int from = c * SCENE_HUD_TILE, to = std::min(from + SCENE_HUD_TILE, width);
      return first_pixel(seen, from, to) < to;
    };
    for (int c = 0; c < columns; ++c) {
      if (!used(c)) continue;
      int end = c;
      while (end + 1 < columns && used(end + 1)) ++end;
      // The run's quad reaches only as far as its pixels do (a run of text
      // seldom fills its tiles): the first and last rows and columns with a
      // pixel, found from each side.
      const int left = c * SCENE_HUD_TILE, right = std::min((end + 1) * SCENE_HUD_TILE, width);
      int first_row = top, last_row = bottom - 1;
      while (first_pixel(row_of(first_row), left, right) == right) ++first_row;
      while (first_pixel(row_of(last_row), left, right) == right) --last_row;
      const int first_column = first_pixel(seen, left, right), last_column = last_pixel(seen, left, right);
      // One pixel past the pixels on each side, inside the frame.
      const float x0 = static_cast<float>(std::max(first_column - 1, 0));
      const float x1 = static_cast<float>(std::min(last_column + 2, width));
      const float y0 = static_cast<float>(std::max(first_row - 1, 0));
      const float y1 = static_cast<float>(std::min(last_row + 2, height));
      const tSceneHudVertex tl{2 * x0 / w - 1, 1 - 2 * y0 / h, x0 / w, y0 / h};
      const tSceneHudVertex tr{2 * x1 / w - 1, 1 - 2 * y0 / h, x1 / w, y0 / h};
      const tSceneHudVertex br{2 * x1 / w - 1, 1 - 2 * y1 / h, x1 / w, y1 / h};
      const tSceneHudVertex bl{2 * x0 / w - 1, 1 - 2 * y1 / h, x0 / w, y1 / h};
      const tSceneHudVertex quad[6] = {tl, tr, br, tl, br, bl};
      std::memcpy(out + count, quad, sizeof quad);
      count += 6;
      c = end;
    }
  }
  return count;
}

void scene_copy_pixels_rgba(uint8_t* destination, uint32_t pitch, const uint8_t* source, int width, int height,
                            SDL_GPUTextureFormat format) {
  if (!destination || !source || width <= 0 || height <= 0) return;
  const bool bgra = format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  for (int row = 0; row < height; ++row) {
    const uint8_t* from = source + row * row_bytes;
    uint8_t* to = destination + static_cast<size_t>(row) * pitch;
    if (!bgra) {
      std::memcpy(to, from, row_bytes);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      to[4 * x + 0] = from[4 * x + 2];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x + 0];
      to[4 * x + 3] = from[4 * x + 3];
    }
  }
}

int scene_dump_texture_png(tSceneGpuBackend* b, SDL_GPUTexture* texture, int width, int height, const char* path) {
  if (!b || !b->pDevice || !texture || !path || width <= 0 || height <= 0 ||
      !scene_readback_format_supported(b->eColourFormat))
    return 0;
  const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
  if (bytes >= (1ull << 32)) return 0;
  if (!ensure_readback(b, static_cast<uint32_t>(bytes))) return 0;
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(b->pDevice);
  if (!commands) return 0;
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
  if (!copy) {
    SDL_CancelGPUCommandBuffer(commands);
    return 0;
  }
  download_to_readback(b, copy, texture, width, height);
  SDL_EndGPUCopyPass(copy);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
  if (!fence) return 0;
  int result = 0;
  if (!SDL_WaitForGPUFences(b->pDevice, true, &fence, 1)) {
    SDL_Log("scene_render_gpu: eye dump fence wait failed: %s", SDL_GetError());
  } else if (void* mapped = SDL_MapGPUTransferBuffer(b->pDevice, b->pReadbackTransfer, false)) {
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (pixels) {
      scene_copy_pixels_rgba(pixels, static_cast<uint32_t>(width) * 4u, static_cast<const uint8_t*>(mapped), width,
                             height, b->eColourFormat);
      result = write_png_rgba(path, pixels, width, height) == 0 ? 1 : 0;
      std::free(pixels);
    }
    SDL_UnmapGPUTransferBuffer(b->pDevice, b->pReadbackTransfer);
  }
  SDL_ReleaseGPUFence(b->pDevice, fence);
  return result;
}
