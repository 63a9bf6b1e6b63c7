/*
 * Stores the scene's view, sampler, grading and pipeline settings in the back end and rebuilds the
 * GPU objects that depend on them. Plain values are just written for later readers, while sampler
 * settings replace the sampler at once. Wireframe, culling, antialiasing and a switch of grading
 * wait for the GPU to go idle and build pipelines anew. The mesh and quad rebuild calls get
 * nothing but the back end, so a new value has to be stored before they run. The public functions
 * accept a null back end and then do nothing or return a fixed result.
 */
#include "gpu/scene_settings.h"

#include <SDL3/SDL_log.h>

#include <cstring>

#include "gpu/gpu_resources.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_submit.h"

namespace {

// Clearing the pointer makes a second release harmless and shows that the pipeline needs building.
void release_pipeline(SDL_GPUDevice* device, SDL_GPUGraphicsPipeline** pipeline) {
  if (*pipeline) SDL_ReleaseGPUGraphicsPipeline(device, *pipeline);
  *pipeline = nullptr;
}

void rebuild_sampler(tSceneGpuBackend* b) {
  // SDL frees a sampler only once submitted work is done with it, so no idle wait is needed here.
  if (b->pSceneSampler) SDL_ReleaseGPUSampler(b->pDevice, b->pSceneSampler);
  // A failure leaves no sampler; the frame then skips what needs it.
  b->pSceneSampler = scene_sampler_from_settings(b, false);
}

void release_msaa_targets(tSceneGpuBackend* b) {
  gpu_texture_release(b->pDevice, &b->pMsaaColour);
  gpu_texture_release(b->pDevice, &b->pMsaaDepth);
  // A size of zero can never match a request in scene_msaa_targets_ensure, which rejects sizes
  // below 1.
  b->nMsaaWidth = b->nMsaaHeight = 0;
}

// Sets the MSAA level (already supported) and rebuilds what depends on it.
void apply_msaa_level(tSceneGpuBackend* b, int level) {
  // The wait comes first so that no submitted frame is still using the pipelines and targets
  // released below.
  SDL_WaitForGPUIdle(b->pDevice);
  scene_pipelines_release(b);
  release_pipeline(b->pDevice, &b->pMeshPipeline);
  release_pipeline(b->pDevice, &b->pCarBodyPipeline);
  release_pipeline(b->pDevice, &b->pShadowMeshPipeline);
  release_pipeline(b->pDevice, &b->pColourQuadPipeline);
  release_pipeline(b->pDevice, &b->pTexturedQuadPipeline);
  release_msaa_targets(b);
  // The view targets go too, including the single-sample ones, and their recorded sizes are zeroed
  // so that none describes a released texture.
  for (tSceneViewTarget& view : b->aViewTargets) {
    gpu_texture_release(b->pDevice, &view.pColour);
    gpu_texture_release(b->pDevice, &view.pDepth);
    gpu_texture_release(b->pDevice, &view.pMsaaColour);
    gpu_texture_release(b->pDevice, &view.pMsaaDepth);
    view.nWidth = view.nHeight = view.nMsaaWidth = view.nMsaaHeight = 0;
  }
  // The level must be stored before the mesh and quad rebuilds, which receive no level of their
  // own.
  b->nMsaaLevel = level;
  scene_pipelines_build(b, level, b->bWireframe);
  scene_rebuild_mesh_pipelines(b);
  scene_rebuild_quad_pipelines(b);
}

}  // namespace

// ---- view state ----

void scene_set_viewport(tSceneGpuBackend* b, int x, int y, int width, int height) {
  // Sizes are stored unchecked; the projection code replaces a width or height of zero or less
  // with 640 or 400.
  if (!b) return;
  b->nViewportX = x;
  b->nViewportY = y;
  b->nViewportWidth = width;
  b->nViewportHeight = height;
}

void scene_set_reference_height(tSceneGpuBackend* b, int height) {
  // Zero means no reference, and the projection then leaves out the height ratio.
  if (b) b->nReferenceHeight = height > 0 ? height : 0;
}

uint8_t scene_set_camera(tSceneGpuBackend* b, const tSceneCamera* camera) {
  if (!b || !camera) return 0;
  b->camera = *camera;
  return 1;
}

void scene_get_camera(tSceneGpuBackend* b, tSceneCamera* camera) {
  if (b && camera) *camera = b->camera;
}

int32_t scene_get_camera_word(const tSceneGpuBackend* b) { return b ? b->camera.nChunk : -1; }

void scene_set_projection(tSceneGpuBackend* b, const tSceneProjection* projection) {
  if (b && projection) b->projection = *projection;
}

void scene_get_projection(tSceneGpuBackend* b, tSceneProjection* projection) {
  if (b && projection) *projection = b->projection;
}

// The 16 floats are copied, so the caller's array may go away. From then on scene_view_projection
// returns them instead of its own matrix, until a null matrix or the clear function ends the
// override.
void scene_set_view_projection(tSceneGpuBackend* b, const float* matrix) {
  if (!b) return;
  if (!matrix) {
    scene_clear_view_projection_override(b);
    return;
  }
  std::memcpy(b->aViewProjectionOverride, matrix, sizeof b->aViewProjectionOverride);
  b->bViewProjectionOverride = 1;
}

void scene_clear_view_projection_override(tSceneGpuBackend* b) {
  // Only the flag is dropped. The camera and projection kept being stored during the override, so
  // the computed matrix is current at once.
  if (b) b->bViewProjectionOverride = 0;
}

void scene_set_sky_color(tSceneGpuBackend* b, float red, float green, float blue) {
  if (!b) return;
  b->aSkyColour[0] = red;
  b->aSkyColour[1] = green;
  b->aSkyColour[2] = blue;
}

void scene_set_horizon(tSceneGpuBackend* b, int colour, int fill, const float* points, int count) {
  if (!b) return;
  b->nHorizonColour = colour;
  b->bHorizonFill = fill ? 1 : 0;
  // Too many points are cut to the array's size, and a negative count or null pointer becomes
  // zero. Each point is two floats, so the copy below is 2 x count floats.
  if (count > SCENE_HORIZON_POINTS) count = SCENE_HORIZON_POINTS;
  if (count < 0 || !points) count = 0;
  b->nHorizonCount = count;
  if (count > 0) std::memcpy(b->aHorizonPoints, points, sizeof(float) * 2 * static_cast<size_t>(count));
}

// ---- sampler settings ----

SDL_GPUSampler* scene_sampler_from_settings(const tSceneGpuBackend* b, bool no_mip) {
  // The caller owns the returned sampler and must release it; null means no device or a failed
  // creation.
  if (!b || !b->pDevice) return nullptr;
  SDL_GPUSamplerCreateInfo info;
  scene_sampler_info(b, no_mip, &info);
  return SDL_CreateGPUSampler(b->pDevice, &info);
}

void scene_sampler_info(const tSceneGpuBackend* b, bool no_mip, SDL_GPUSamplerCreateInfo* out) {
  if (!b || !out) return;
  SDL_GPUSamplerCreateInfo& info = *out;
  info = {};
  // Filter 0 or less is nearest, above 0 is linear, and exactly 2 adds anisotropy below. The
  // no_mip variant ignores these settings and stays nearest.
  const bool linear = !no_mip && b->nTextureFilter > 0;
  info.min_filter = info.mag_filter = linear ? SDL_GPU_FILTER_LINEAR : SDL_GPU_FILTER_NEAREST;
  info.mipmap_mode = !no_mip && b->bTrilinear ? SDL_GPU_SAMPLERMIPMAPMODE_LINEAR : SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
  info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
  info.mip_lod_bias = no_mip ? 0.0f : b->fLodBias;
  info.enable_anisotropy = !no_mip && b->nTextureFilter == 2;
  if (info.enable_anisotropy) {
    // The level is limited to 0..3 and then doubled up from 2: levels 0, 1, 2 and 3 give 2, 4, 8
    // and 16.
    const int index = b->nAnisotropy < 0 ? 0 : b->nAnisotropy > 3 ? 3 : b->nAnisotropy;
    info.max_anisotropy = static_cast<float>(2 << index);
  } else {
    info.max_anisotropy = 1.0f;
  }
  info.enable_compare = false;
  info.min_lod = 0.0f;
  // A maximum of 0 pins sampling to the base level; 1000 lies beyond any real mip chain and so
  // sets no limit.
  info.max_lod = no_mip || b->bMipmapsOff ? 0.0f : 1000.0f;
}

// Like the other sampler setters, this rebuilds even when the value is unchanged, so it is best
// not called every frame.
void scene_set_texture_filter(tSceneGpuBackend* b, int filter) {
  if (!b) return;
  b->nTextureFilter = filter;
  rebuild_sampler(b);
}

void scene_set_trilinear(tSceneGpuBackend* b, int flag) {
  if (!b) return;
  b->bTrilinear = flag ? 1 : 0;
  rebuild_sampler(b);
}

void scene_set_disable_mipmaps(tSceneGpuBackend* b, int flag) {
  if (!b) return;
  b->bMipmapsOff = flag ? 1 : 0;
  rebuild_sampler(b);
}

void scene_set_anisotropy(tSceneGpuBackend* b, int level) {
  if (!b) return;
  b->nAnisotropy = level;
  rebuild_sampler(b);
}

void scene_set_lod_bias(tSceneGpuBackend* b, float bias) {
  if (!b) return;
  b->fLodBias = bias;
  rebuild_sampler(b);
}

// ---- per-frame values ----

void scene_set_render_scale(tSceneGpuBackend* b, float scale) {
  // Values of 0.25 or less are not raised to the limit but fall back to full scale: 0.2 gives 1.0,
  // while 0.3 stays 0.3.
  if (b) b->fRenderScale = scale > 0.25f ? scale : 1.0f;
}

namespace {

// The pipelines follow the grading settings (see the header).
void refresh_grading(tSceneGpuBackend* b) {
  // Pipelines are rebuilt only when grading as a whole goes on or off. If gamma is the only
  // grading in use, going from 1.0 to 1.2 rebuilds, but 1.2 to 1.4 merely changes a uniform.
  const uint8_t graded = scene_grading_wanted(b) ? 1 : 0;
  if (graded == b->bGradedPipelines) return;
  SDL_WaitForGPUIdle(b->pDevice);
  scene_pipelines_release(b);
  // Stored before the build calls, which are not passed the flag.
  b->bGradedPipelines = graded;
  scene_pipelines_build(b, b->nMsaaLevel, b->bWireframe);
  scene_rebuild_mesh_pipelines(b);
}

}  // namespace

bool scene_grading_wanted(const tSceneGpuBackend* b) {
  if (!b) return false;
  tScenePixelUniforms u;
  scene_frame_pixel_uniforms(b, &u);
  // Each term is compared with its exact neutral value. Fog start, fog colour and vignette are not
  // tested, so their setters need no pipeline refresh.
  return u.gamma != 1.0f || u.fogDensity > 0.0f || u.saturation != 1.0f || u.contrast != 1.0f ||
         u.brightness != 0.0f;
}

void scene_set_fog_density(tSceneGpuBackend* b, float density) {
  if (!b) return;
  // Written so that a NaN also fails the comparison and ends up as the default; the other checked
  // setters work the same way.
  b->fFogDensity = density > 0.0f ? density : 0.0f;
  refresh_grading(b);
}

void scene_set_fog_color(tSceneGpuBackend* b, float red, float green, float blue) {
  if (!b) return;
  b->aFogColour[0] = red;
  b->aFogColour[1] = green;
  b->aFogColour[2] = blue;
  b->aFogColour[3] = 1.0f;
}

void scene_set_gamma(tSceneGpuBackend* b, float gamma) {
  if (!b) return;
  b->fGamma = gamma > 0.0f ? gamma : 1.0f;
  refresh_grading(b);
}

void scene_set_fog_start(tSceneGpuBackend* b, float start) {
  if (b) b->fFogStart = start > 0.0f ? start : 0.0f;
}

void scene_set_saturation(tSceneGpuBackend* b, float saturation) {
  if (!b) return;
  b->fSaturation = saturation >= 0.0f ? saturation : 1.0f;
  refresh_grading(b);
}

void scene_set_contrast(tSceneGpuBackend* b, float contrast) {
  if (!b) return;
  b->fContrast = contrast >= 0.0f ? contrast : 1.0f;
  refresh_grading(b);
}

void scene_set_vignette(tSceneGpuBackend* b, float strength) {
  if (b) b->fVignette = strength >= 0.0f ? strength : 0.0f;
}

void scene_set_brightness(tSceneGpuBackend* b, float brightness) {
  if (!b) return;
  // Unlike its neighbours this takes any value, since negative brightness is meaningful and 0 is
  // neutral.
  b->fBrightness = brightness;
  refresh_grading(b);
}

void scene_set_fov(tSceneGpuBackend* b, float fov) {
  // The value multiplies the focal length, so 2 doubles the size of things on screen and narrows
  // the view. Anything up to 0.1 becomes 1, which keeps the focal length from collapsing.
  if (b) b->fFov = fov > 0.1f ? fov : 1.0f;
}

void scene_set_transparent_borders(tSceneGpuBackend* b, int flag) {
  if (b) b->bTransparentBorders = flag ? 1 : 0;
}

void scene_set_vsync(tSceneGpuBackend* b, int flag) {
  if (!b) return;
  b->bVsync = flag ? 1 : 0;
  // The present mode is not changed here; the flag leaves the switch to later code.
  b->bPresentModePending = 1;
}

void scene_set_split_view(tSceneGpuBackend* b, int flag) {
  if (b) b->bSplitView = flag ? 1 : 0;
}

void scene_set_debug_overlay(tSceneGpuBackend* b, tDebugOverlay* overlay) {
  // Only the pointer is stored. The previous overlay is not released, so its lifetime stays with
  // the caller.
  if (b) b->pOverlay = overlay;
}

void scene_set_crt_filter(tSceneGpuBackend* b, tCrtFilter* filter) {
  if (b) b->pCrtFilter = filter;
}

// ---- pipeline settings ----

void scene_set_wireframe(tSceneGpuBackend* b, int flag) {
  if (!b) return;
  const uint8_t value = flag ? 1 : 0;
  // Setting the same value again returns before the idle wait and the rebuild.
  if (value == b->bWireframe) return;
  b->bWireframe = value;
  SDL_WaitForGPUIdle(b->pDevice);
  scene_pipelines_release(b);
  scene_pipelines_build(b, b->nMsaaLevel, value);
  scene_rebuild_mesh_pipelines(b);
}

void scene_set_culling(tSceneGpuBackend* b, int mode) {
  if (!b || mode == b->nCullMode) return;
  b->nCullMode = mode;
  SDL_WaitForGPUIdle(b->pDevice);
  scene_pipelines_release(b);
  // Unlike the wireframe setter, this leaves the mesh pipelines as they are.
  scene_pipelines_build(b, b->nMsaaLevel, b->bWireframe);
}

int scene_supported_msaa_level(const tSceneGpuBackend* b, int level) {
  // Levels are powers of two: 1, 2 and 3 mean 2, 4 and 8 samples, matching SDL's enum values. If 3
  // is asked for and colour or depth stops at 4 samples, the loop below returns 2.
  if (level < 1 || level > 3) level = 0;
  if (!b || !b->pDevice) return 0;
  // SDL would quietly lower the sample count of a target it cannot make;
  // pipelines built for the asked count would then not fit their targets.
  while (level > 0 &&
         !(SDL_GPUTextureSupportsSampleCount(b->pDevice, b->eColourFormat, static_cast<SDL_GPUSampleCount>(level)) &&
           SDL_GPUTextureSupportsSampleCount(b->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                             static_cast<SDL_GPUSampleCount>(level))))
    --level;
  return level;
}

void scene_set_antialiasing(tSceneGpuBackend* b, int level) {
  if (!b) return;
  // Lowering comes before the comparison, so asking for 8 samples on a device already running at
  // its limit of 4 triggers no rebuild.
  level = scene_supported_msaa_level(b, level);
  if (level == b->nMsaaLevel) return;
  apply_msaa_level(b, level);
}

bool scene_msaa_targets_ensure(tSceneGpuBackend* b, int width, int height) {
  // False tells the caller to draw without multisampling.
  if (!b || b->nMsaaLevel == 0 || width <= 0 || height <= 0) return false;
  if (b->pMsaaColour && b->pMsaaDepth && b->nMsaaWidth == width && b->nMsaaHeight == height) return true;
  release_msaa_targets(b);
  // A sample count the formats do not take makes no valid target, even where
  // the driver hands one out.
  if (scene_supported_msaa_level(b, b->nMsaaLevel) == b->nMsaaLevel) {
    b->pMsaaColour =
        gpu_target_texture_create(b->pDevice, b->eColourFormat, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height, b->nMsaaLevel);
    b->pMsaaDepth = gpu_target_texture_create(b->pDevice, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, width, height, b->nMsaaLevel);
  } else {
    // Sets the reason that the log message below prints, which would otherwise be an unrelated
    // earlier error.
    SDL_SetError("%d samples are not supported", 1 << b->nMsaaLevel);
  }
  // The size is recorded only when both textures exist, so a half-made pair is never reused.
  if (b->pMsaaColour && b->pMsaaDepth) {
    b->nMsaaWidth = width;
    b->nMsaaHeight = height;
    return true;
  }
  SDL_Log("scene_render_gpu: no %dx%d MSAA targets at %d samples (%s); drawing with 1 sample", width, height,
          1 << b->nMsaaLevel, SDL_GetError());
  // Releases whichever target was made and rebuilds the pipelines for one sample. The level is now
  // 0, so later calls return false at the first check instead of retrying, and callers must read
  // the level again.
  apply_msaa_level(b, 0);
  return false;
}

void scene_pixel_uniforms(const tSceneGpuBackend* b, tScenePixelUniforms* out) {
  if (!out) return;
  *out = {};
  // The output is already zeroed, so a null back end yields zeros throughout, not neutral grading
  // values.
  if (!b) return;
  out->fogDensity = b->fFogDensity;
  out->gamma = b->fGamma;
  out->fogStart = b->fFogStart;
  out->saturation = b->fSaturation == 0.0f ? 1.0f : b->fSaturation;
  std::memcpy(out->fogColor, b->aFogColour, sizeof out->fogColor);
  out->contrast = b->fContrast == 0.0f ? 1.0f : b->fContrast;
  out->brightness = b->fBrightness;
}
