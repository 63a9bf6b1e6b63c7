// The scene back end's view state and picture settings: every setter takes
// the back end first (none does nothing), applies its clamp or default and
// stores the value; the settings baked into GPU objects rebuild them at once
// (the sampler, or the pipelines after waiting for the GPU to be idle), so
// they are called between frames, never while one is being recorded.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "track/render_types.h"

struct tCrtFilter;
struct tDebugOverlay;
struct tSceneGpuBackend;
struct tScenePixelUniforms;

// View state.
void scene_set_viewport(tSceneGpuBackend* b, int x, int y, int width, int height);
void scene_set_reference_height(tSceneGpuBackend* b, int height);  // <= 0 stored as 0
// Copies the record in; 1 when stored, 0 for no back end or record.
uint8_t scene_set_camera(tSceneGpuBackend* b, const tSceneCamera* camera);
void scene_get_camera(tSceneGpuBackend* b, tSceneCamera* camera);
// The camera's last word, -1 without a back end.
int32_t scene_get_camera_word(const tSceneGpuBackend* b);
void scene_set_projection(tSceneGpuBackend* b, const tSceneProjection* projection);
void scene_get_projection(tSceneGpuBackend* b, tSceneProjection* projection);
// Stores a column-major 4x4 view-projection that replaces the one built from
// camera and projection (the VR eyes); null clears the override as
// scene_clear_view_projection_override does.
void scene_set_view_projection(tSceneGpuBackend* b, const float* matrix);
void scene_clear_view_projection_override(tSceneGpuBackend* b);

// Sky colour (0..1) and the horizon: palette index (-1 no sky), flag and up
// to five points in normalised device coordinates (more are cut to five).
void scene_set_sky_color(tSceneGpuBackend* b, float red, float green, float blue);
void scene_set_horizon(tSceneGpuBackend* b, int colour, int fill, const float* points, int count);

// Sampler settings: each makes a new scene sampler (the no-mip sampler stays).
void scene_set_texture_filter(tSceneGpuBackend* b, int filter);  // 0 nearest, 1 bilinear, 2 anisotropic
void scene_set_trilinear(tSceneGpuBackend* b, int flag);
void scene_set_disable_mipmaps(tSceneGpuBackend* b, int flag);
void scene_set_anisotropy(tSceneGpuBackend* b, int level);       // 0..3 = 2x..16x, more counts as 3
void scene_set_lod_bias(tSceneGpuBackend* b, float bias);
// A sampler of the current sampler settings; `no_mip` limits it to level 0
// and uses the creation defaults (nearest, no anisotropy, no bias).
SDL_GPUSampler* scene_sampler_from_settings(const tSceneGpuBackend* b, bool no_mip);
// What that sampler is made from.
void scene_sampler_info(const tSceneGpuBackend* b, bool no_mip, SDL_GPUSamplerCreateInfo* info);

// Per-frame values, read when the frame pushes its uniforms. Gamma, fog
// density, saturation, contrast and brightness also choose the programs of
// the scene and mesh pipelines: while all of them leave the colour as it is,
// the pipelines are built from the programs without the grading (cheaper for
// a software rasteriser); a change across that line waits for the GPU to be
// idle and rebuilds them.
void scene_set_render_scale(tSceneGpuBackend* b, float scale);  // x if x > 0.25, else 1.0
void scene_set_fog_density(tSceneGpuBackend* b, float density); // x if x > 0, else 0
void scene_set_fog_color(tSceneGpuBackend* b, float red, float green, float blue);
void scene_set_gamma(tSceneGpuBackend* b, float gamma);         // x if x > 0, else 1.0
void scene_set_fog_start(tSceneGpuBackend* b, float start);     // x if x > 0, else 0
void scene_set_saturation(tSceneGpuBackend* b, float saturation);  // x if x >= 0, else 1.0
void scene_set_contrast(tSceneGpuBackend* b, float contrast);      // x if x >= 0, else 1.0
void scene_set_vignette(tSceneGpuBackend* b, float strength);      // x if x >= 0, else 0
void scene_set_brightness(tSceneGpuBackend* b, float brightness);
void scene_set_fov(tSceneGpuBackend* b, float fov);                // x if x > 0.1, else 1.0
void scene_set_transparent_borders(tSceneGpuBackend* b, int flag);
void scene_set_vsync(tSceneGpuBackend* b, int flag);               // applied at the next frame start
void scene_set_split_view(tSceneGpuBackend* b, int flag);
void scene_set_debug_overlay(tSceneGpuBackend* b, tDebugOverlay* overlay);
void scene_set_crt_filter(tSceneGpuBackend* b, tCrtFilter* filter);

// True when a grading setting changes the colour of what is drawn.
bool scene_grading_wanted(const tSceneGpuBackend* b);

// Pipeline settings: a change waits for the GPU to be idle and rebuilds.
void scene_set_wireframe(tSceneGpuBackend* b, int flag);  // scene, mesh and shadow-mesh pipelines
void scene_set_culling(tSceneGpuBackend* b, int mode);    // 0 default, 1 none, 2 back, 3 front; scene pipelines
// 1, 2, 3 (2x, 4x, 8x) or anything else for off, lowered to the highest
// sample count that both the colour format and the 32-bit depth format
// support; a change rebuilds every render-pass pipeline but the HUD's and
// drops the MSAA and view targets.
void scene_set_antialiasing(tSceneGpuBackend* b, int level);
// The level scene_set_antialiasing stores for a request on this back end.
int scene_supported_msaa_level(const tSceneGpuBackend* b, int level);

// The main frame's MSAA colour and depth targets at the pipelines' sample
// count, made or remade for that size. When they cannot be made the back end
// drops to 1 sample (rebuilding its pipelines), so that no frame binds a
// multisampled pipeline to a single-sampled target; false then (and for a
// level of 0, where no MSAA target is used).
bool scene_msaa_targets_ensure(tSceneGpuBackend* b, int width, int height);

// The fragment uniforms of the scene and mesh programs from the settings
// (saturation and contrast 0 render as 1).
void scene_pixel_uniforms(const tSceneGpuBackend* b, tScenePixelUniforms* out);
