/*
 * Renders what the game queued for one view into an offscreen texture, recording into the frame's
 * own command buffer. A view is bracketed by scene_begin_view, which notes how many textured quads
 * already wait, and scene_capture_view, which draws only those added since and then cuts the
 * queues back. In between, the capture sizes its target, sorts and uploads the queued data, and
 * records one render pass. The returned texture stays owned by the back end's view target.
 */
#include "gpu/scene_view_capture.h"

#include <algorithm>
#include <cmath>

#include "gpu/gpu_resources.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_submit.h"

namespace {

// Empties what a view queued: the 3-D queues and colour quads, and the
// textured quads back to the view's start; the next view sets its own sky.
void empty_view_queues(tSceneGpuBackend* b) {
  b->nVertexCount = 0;
  b->nCommandCount = 0;
  b->nMeshCount = 0;
  b->nShadowQuadCount = 0;
  b->nCarVertexCount = 0;
  b->nCarRunCount = 0;
  b->nCarDrawCount = 0;
  b->nColourQuadVertices = 0;
  b->nTexturedQuadVertices = b->nViewStartTexturedVertices;
  b->nQuadGroups = b->nViewStartGroups;
  b->nHorizonColour = -1;
}

}  // namespace

// Call this before queueing the view's quads. With 2 groups and 12 vertices waiting and 1 group of
// 6 added, the capture draws from group 2 and cuts back to 12 vertices. Without fresh marks,
// earlier quads would be drawn into the view and dropped from the frame.
void scene_begin_view(tSceneGpuBackend* b) {
  if (!b) return;
  b->nViewStartTexturedVertices = b->nTexturedQuadVertices;
  b->nViewStartGroups = b->nQuadGroups;
}

void scene_capture_size(const tSceneGpuBackend* b, int width, int height, int* out_width, int* out_height) {
  const double w = std::max(width, 1), h = std::max(height, 1);
  // A scale of 0.25 or less, or no back end, counts as 1.
  const double scale = b && b->fRenderScale > 0.25f ? b->fRenderScale : 1.0;
  // The cap is applied in double before the cast, so a huge size cannot overflow int. Adding 0.5
  // rounds: 321 at scale 0.5 gives 161.
  if (out_width) *out_width = std::max(1, static_cast<int>(std::min(w * scale + 0.5, 8192.0)));
  if (out_height) *out_height = std::max(1, static_cast<int>(std::min(h * scale + 0.5, 8192.0)));
}

SDL_GPUTexture* scene_capture_view(tSceneGpuBackend* b, int target, int width, int height) {
  // These early exits leave the queues untouched, unlike a failure to make the textures.
  if (!b || target < 0 || target >= SCENE_VIEW_TARGETS || !b->pCommandBuffer) return nullptr;
  tSceneViewTarget& view = b->aViewTargets[target];
  int tw, th;
  scene_capture_size(b, width, height, &tw, &th);

  // The MSAA pair follows the resolve pair's size.
  if (!(view.pColour && view.nWidth == tw && view.nHeight == th)) {
    gpu_texture_release(b->pDevice, &view.pMsaaColour);
    gpu_texture_release(b->pDevice, &view.pMsaaDepth);
    view.nMsaaWidth = tw;
    view.nMsaaHeight = th;
    if (b->nMsaaLevel != 0) {
      view.pMsaaColour = gpu_target_texture_create(b->pDevice, b->eColourFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, tw, th,
                                      b->nMsaaLevel);
      view.pMsaaDepth = gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                     SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, tw, th, b->nMsaaLevel);
    }
    gpu_texture_release(b->pDevice, &view.pColour);
    gpu_texture_release(b->pDevice, &view.pDepth);
    view.pColour = gpu_target_texture_create(b->pDevice, b->eColourFormat,
                                SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, tw, th, 0);
    view.pDepth =
        gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, tw, th, 0);
    view.nWidth = tw;
    view.nHeight = th;
  }
  if (!view.pColour || !view.pDepth) {
    gpu_texture_release(b->pDevice, &view.pColour);
    gpu_texture_release(b->pDevice, &view.pDepth);
    // A capture size is at least 1, so 0 never matches and the next call tries to create the
    // textures again.
    view.nWidth = view.nHeight = 0;
    empty_view_queues(b);
    return nullptr;
  }
  // Both multisampled textures are needed; otherwise the view is drawn straight into the resolve
  // pair.
  const bool msaa = b->nMsaaLevel != 0 && view.pMsaaColour && view.pMsaaDepth;

  // The same index array runs from the sort through the repacking to the world draw, so these
  // calls must keep this order.
  uint32_t index[SCENE_MAX_COMMANDS];
  scene_sort_draws(b, index);
  scene_repack_draws(b, index);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(b->pCommandBuffer);
  scene_upload_scene_vertices(b, copy);
  // Every textured quad so far is uploaded (the view draws only its own);
  // colour quads queued until now are dropped.
  const bool textured_quads =
      b->nQuadGroups > b->nViewStartGroups && b->pTexturedQuadPipeline && b->pTexturedQuads &&
      scene_upload_bytes(b->pDevice, copy, b->pTexturedQuadTransfer, b->pTexturedQuadBuffer, b->pTexturedQuads,
                         static_cast<uint32_t>(sizeof(tSceneTexturedQuadVertex)) *
                             static_cast<uint32_t>(b->nTexturedQuadVertices));
  b->nColourQuadVertices = 0;
  // SDL does not allow a render pass to begin while a copy pass is open, so all uploads are
  // recorded first.
  if (copy) SDL_EndGPUCopyPass(copy);
  int sky_vertices = 0;
  scene_upload_sky(b, &sky_vertices);  // 0 vertices: no sky

  float clear[4];
  scene_clear_colour(b, clear);
  SDL_GPUColorTargetInfo colour{};
  colour.texture = msaa ? view.pMsaaColour : view.pColour;
  colour.resolve_texture = msaa ? view.pColour : nullptr;
  colour.clear_color = SDL_FColor{clear[0], clear[1], clear[2], 1.0f};
  colour.load_op = SDL_GPU_LOADOP_CLEAR;
  // With MSAA only the resolved image is kept; without it the colour texture itself must be
  // stored, as it is sampled later.
  colour.store_op = msaa ? SDL_GPU_STOREOP_RESOLVE : SDL_GPU_STOREOP_STORE;
  SDL_GPUDepthStencilTargetInfo depth{};
  depth.texture = msaa ? view.pMsaaDepth : view.pDepth;
  depth.clear_depth = 1.0f;
  depth.load_op = SDL_GPU_LOADOP_CLEAR;
  // Depth serves only this pass, so its contents may be discarded afterwards.
  depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
  depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
  depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
  if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(b->pCommandBuffer, &colour, 1, &depth)) {
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(tw), static_cast<float>(th), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);
    // Opaque car bodies before the world, the ground after the kinds that
    // write depth with "less or equal" (see the frame's own pass).
    static constexpr int VIEW_KINDS[] = {SCENE_KIND_WALL,    SCENE_KIND_BF_WALL, SCENE_KIND_BUILDING,
                                         SCENE_KIND_BF_BUILDING, SCENE_KIND_SIGN,    SCENE_KIND_SIGN_BK,
                                         SCENE_KIND_OPAQUE,  SCENE_KIND_TREE,    SCENE_KIND_DARKEN,
                                         SCENE_KIND_BLEND};
    // The count 10 must match the entries of VIEW_KINDS.
    scene_draw_world_and_car_bodies(b, pass, index, VIEW_KINDS, 10, sky_vertices);
    scene_draw_meshes(b, pass);
    scene_draw_shadow_kind(b, pass);
    // Drawn last, so the view's 2-D quads land over its 3-D scene.
    if (textured_quads) scene_draw_textured_quads(b, pass, b->nViewStartGroups);
    SDL_EndGPURenderPass(pass);
  }
  // Only now may the counts go back, since the uploads and draws above read them. This also
  // happens when no render pass could be begun.
  empty_view_queues(b);
  return view.pColour;
}
