/*
 * Keeps the table through which the GPU is reached callable whether or not a GPU renderer exists.
 * One macro list of entry names drives both the building of the placeholder table and the filling
 * of gaps in an installed one. gpu_backend points either to the placeholders or to a private copy
 * of the installed table, so callers need no null checks on entries.
 */
#include "track/gpu_backend.h"

#include <SDL3/SDL_error.h>

#include <type_traits>

// The placeholders of a build without a GPU back end: every entry answers
// "nothing" of its result type.

namespace {

// Left undefined, so a table member that is not a plain function pointer fails to compile.
template <typename F>
struct tPlaceholder;
template <typename R, typename... A>
struct tPlaceholder<R (*)(A...)> {
  // Arguments are ignored and outputs are never written, so callers must preset whatever they pass
  // by pointer.
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Asked for a GPU object: none, and (when a device was given) why.
template <typename R, typename... A>
R* no_back_end(SDL_GPUDevice* device, A...) {
  // Without a device the SDL error is left alone, since the caller did not ask for a GPU.
  if (device) SDL_SetError("no GPU back end in this build");
  return nullptr;
}

// Each entry of tGpuBackendInterface must be listed here. One left out would stay null in the
// placeholder table and would not be filled on install.
#define GPU_BACKEND_ENTRIES(X) \
  X(menu_renderer_create) X(menu_renderer_destroy) X(menu_load_sheet) \
  X(menu_renderer_begin_frame) X(menu_renderer_set_draw_layer) X(menu_renderer_flush) \
  X(menu_draw_picture) X(menu_draw_block) X(menu_draw_box) \
  X(menu_fill_rect) X(menu_draw_text) X(menu_draw_text_clipped) \
  X(menu_fade) X(menu_fade_running) X(menu_car_model_build) \
  X(menu_car_model_free) X(menu_car_model_draw) X(menu_track_preview_build) \
  X(menu_track_preview_draw) X(scene_gpu_backend_create) X(scene_gpu_backend_destroy) \
  X(game_gpu_backend_create) X(game_gpu_backend_destroy) X(scene_textures_upload) \
  X(scene_texture_free) X(scene_count_texture_sets) X(scene_count_tile_textures) \
  X(scene_begin_frame) X(scene_submit_world) X(scene_present_frame) X(scene_cancel_frame) \
  X(scene_invalidate_state_cache) X(fps_counter_draw) X(scene_take_frame_fence) \
  X(scene_render_offscreen) X(scene_set_hud_source) X(scene_get_hud_texture) \
  X(scene_get_draw_stats) X(scene_dump_texture_png) X(scene_begin_view) \
  X(scene_capture_view) X(scene_set_viewport) X(scene_set_reference_height) \
  X(scene_set_view_projection) X(scene_set_camera) X(scene_get_camera) \
  X(scene_set_projection) X(scene_get_projection) X(scene_set_sky_color) \
  X(scene_set_horizon) X(scene_set_quad_depth) X(scene_set_quad_corner_depths) \
  X(scene_push_colour_quad) X(scene_push_textured_quad) X(scene_push_dim_quad) \
  X(scene_slot_texture) X(scene_slot_texture_alt) X(scene_quads_build) \
  X(scene_draw_car) X(scene_draw_car_tags) X(scene_set_split_view) \
  X(scene_set_debug_overlay) X(scene_set_texture_filter) X(scene_set_trilinear) \
  X(scene_set_disable_mipmaps) X(scene_set_anisotropy) X(scene_set_lod_bias) \
  X(scene_set_render_scale) X(scene_set_fog_density) X(scene_set_fog_color) \
  X(scene_set_gamma) X(scene_set_antialiasing) X(scene_set_fog_start) \
  X(scene_set_saturation) X(scene_set_contrast) X(scene_set_vignette) \
  X(scene_set_fov) X(scene_set_transparent_borders) X(scene_set_wireframe) \
  X(scene_set_culling) X(scene_set_brightness) X(scene_set_vsync) \
  X(scene_set_crt_filter) X(scene_render_frame_readback) X(scene_shader_formats) \
  X(scene_quad_diag_set_eye) X(scene_take_eye_stats) X(scene_take_quad_stats)

bool no_readback(tSceneGpuBackend*, uint8_t*, size_t, int, int, int) {
  SDL_SetError("no GPU back end in this build");
  return false;
}

// The generic placeholders go in first; the creators and the readback then replace theirs, because
// they also have to set an SDL error.
tGpuBackendInterface placeholder_table() {
  tGpuBackendInterface t{};
#define PLACEHOLDER(name) t.name = &tPlaceholder<decltype(t.name)>::call;
  GPU_BACKEND_ENTRIES(PLACEHOLDER)
#undef PLACEHOLDER
  t.menu_renderer_create = &no_back_end<tMenuRenderer, SDL_Window*>;
  t.scene_gpu_backend_create = &no_back_end<tSceneGpuBackend, SDL_Window*>;
  t.game_gpu_backend_create = &no_back_end<tGameGpuBackend>;
  t.scene_render_frame_readback = &no_readback;
  return t;
}

// May be filled during static initialisation, so no table should be installed or called from
// another file's static initialiser.
const tGpuBackendInterface placeholders = placeholder_table();
tGpuBackendInterface installed;

}  // namespace

const tGpuBackendInterface* gpu_backend = &placeholders;

// A second install overwrites the first, but nothing here destroys objects the earlier back end
// created; release those through their own table before switching.
void gpu_backend_install(const tGpuBackendInterface* api) {
  if (!api) {
    gpu_backend = &placeholders;
    return;
  }
  installed = *api;
#define KEEP_PLACEHOLDER(name) \
  if (!installed.name) installed.name = placeholders.name;
  GPU_BACKEND_ENTRIES(KEEP_PLACEHOLDER)
#undef KEEP_PLACEHOLDER
  gpu_backend = &installed;
}

// Compares only the pointer: a table with all entries null still counts as installed, and
// installing null makes this false again.
bool gpu_backend_installed() { return gpu_backend != &placeholders; }
