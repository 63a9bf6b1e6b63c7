/*
 * Collects the entry points of the menu renderer and the scene back end in one function table and
 * passes it to gpu_backend_install. Entries whose functions fit are assigned directly; the others
 * go through small lambdas that drop an argument, pack one, or add error reporting, and since
 * these capture nothing they can convert to plain function pointers. A separate step, meant to run
 * again and again after the renderer exists, gives the game renderer the current overlay and CRT
 * filter from globals. That step keeps no state of its own, so a changed setting takes effect on
 * its next call.
 */
#include "gpu/gpu.h"

#include <SDL3/SDL_error.h>

#include <cstdint>

#include "gpu/car_meshes.h"
#include "gpu/car_tags.h"
#include "gpu/crt_filter.h"
#include "gpu/menu_previews.h"
#include "gpu/menu_renderer.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_quads.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_submit.h"
#include "gpu/scene_textures.h"
#include "gpu/scene_view_capture.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "track/game_renderer.h"
#include "track/gpu_backend.h"

// Both GPU renderers fill the whole table: the menu renderer with its
// previews, and the scene back end with its frame, offscreen views, quad
// builder, car meshes and name tags.

void gpu_renderers_install() {
  // The empty braces initialise the whole table, so an entry not assigned below holds the struct's
  // default or null, never an indeterminate pointer.
  tGpuBackendInterface api{};
  api.menu_renderer_create = menu_renderer_create;
  api.menu_renderer_destroy = menu_renderer_destroy;
  api.menu_load_sheet = menu_load_sheet;
  api.menu_renderer_begin_frame = menu_renderer_begin_frame;
  api.menu_renderer_set_draw_layer = menu_renderer_set_draw_layer;
  api.menu_renderer_flush = menu_renderer_flush;
  api.menu_draw_picture = menu_draw_picture;
  api.menu_draw_block = menu_draw_block;
  api.menu_draw_box = menu_draw_box;
  api.menu_fill_rect = menu_fill_rect;
  api.menu_draw_text = menu_draw_text;
  api.menu_draw_text_clipped = menu_draw_text_clipped;
  api.menu_fade = menu_fade;
  api.menu_fade_running = menu_fade_running;
  api.menu_car_model_build = menu_car_model_build;
  api.menu_car_model_free = menu_car_model_free;
  api.menu_car_model_draw = menu_car_model_draw;
  api.menu_track_preview_build = menu_track_preview_build;
  api.menu_track_preview_draw = menu_track_preview_draw;

  api.scene_gpu_backend_create = scene_gpu_backend_create;
  api.scene_gpu_backend_destroy = scene_gpu_backend_destroy;
  api.scene_textures_upload = scene_textures_upload;
  api.scene_texture_free = scene_texture_free;
  api.scene_count_texture_sets = [](tSceneGpuBackend* b) { return scene_count_texture_sets(b); };
  api.scene_count_tile_textures = [](tSceneGpuBackend* b) { return scene_count_tile_textures(b); };

  api.scene_set_viewport = scene_set_viewport;
  api.scene_set_reference_height = scene_set_reference_height;
  api.scene_set_view_projection = scene_set_view_projection;
  api.scene_set_camera = scene_set_camera;
  api.scene_get_camera = scene_get_camera;
  api.scene_set_projection = scene_set_projection;
  api.scene_get_projection = scene_get_projection;
  api.scene_set_sky_color = scene_set_sky_color;
  api.scene_set_horizon = scene_set_horizon;

  api.scene_set_quad_depth = scene_set_quad_depth;
  api.scene_set_quad_corner_depths = scene_set_quad_corner_depths;
  api.scene_push_colour_quad = scene_push_colour_quad;
  api.scene_push_textured_quad = scene_push_textured_quad;
  // The block body has no return, so this entry yields nothing, unlike the two slot lookups after
  // it, which pass their result back.
  api.scene_push_dim_quad = [](tSceneGpuBackend* b, float alpha) { scene_push_dim_quad(b, alpha); };
  api.scene_slot_texture = [](tSceneGpuBackend* b, int slot, int tile) { return scene_slot_texture(b, slot, tile); };
  api.scene_slot_texture_alt = [](tSceneGpuBackend* b, int slot, int tile) {
    return scene_slot_texture_alt(b, slot, tile);
  };
  api.scene_set_split_view = scene_set_split_view;
  api.scene_set_debug_overlay = scene_set_debug_overlay;

  api.scene_set_texture_filter = scene_set_texture_filter;
  api.scene_set_trilinear = scene_set_trilinear;
  api.scene_set_disable_mipmaps = scene_set_disable_mipmaps;
  api.scene_set_anisotropy = scene_set_anisotropy;
  api.scene_set_lod_bias = scene_set_lod_bias;
  api.scene_set_render_scale = scene_set_render_scale;
  api.scene_set_fog_density = scene_set_fog_density;
  api.scene_set_fog_color = scene_set_fog_color;
  api.scene_set_gamma = scene_set_gamma;
  api.scene_set_antialiasing = scene_set_antialiasing;
  api.scene_set_fog_start = scene_set_fog_start;
  api.scene_set_saturation = scene_set_saturation;
  api.scene_set_contrast = scene_set_contrast;
  api.scene_set_vignette = scene_set_vignette;
  api.scene_set_fov = scene_set_fov;
  api.scene_set_transparent_borders = scene_set_transparent_borders;
  api.scene_set_wireframe = scene_set_wireframe;
  api.scene_set_culling = scene_set_culling;
  api.scene_set_brightness = scene_set_brightness;
  api.scene_set_vsync = scene_set_vsync;
  api.scene_set_crt_filter = scene_set_crt_filter;

  api.game_gpu_backend_create = game_gpu_backend_create;
  api.game_gpu_backend_destroy = game_gpu_backend_destroy;
  api.scene_begin_frame = scene_begin_frame;
  api.scene_submit_world = scene_submit_world;
  api.scene_present_frame = scene_present_frame;
  api.scene_cancel_frame = scene_cancel_frame;
  // The cache call takes no argument, so the back end passed in is ignored and the call is not
  // limited to that one. The FPS counter entry below works the same way.
  api.scene_invalidate_state_cache = [](tSceneGpuBackend*) { scene_invalidate_state_cache(); };
  api.fps_counter_draw = [](tSceneGpuBackend*) { fps_counter_draw(); };
  api.scene_take_frame_fence = scene_take_frame_fence;
  api.scene_render_offscreen = scene_render_offscreen;
  api.scene_set_hud_source = scene_set_hud_source;
  api.scene_get_hud_texture = scene_get_hud_texture;
  api.scene_get_draw_stats = scene_get_draw_stats;
  api.scene_quad_diag_set_eye = scene_quad_diag_set_eye;
  api.scene_take_eye_stats = scene_take_eye_stats;
  api.scene_take_quad_stats = scene_take_quad_stats;
  api.scene_dump_texture_png = scene_dump_texture_png;
  api.scene_begin_view = scene_begin_view;
  api.scene_capture_view = scene_capture_view;
  // Packs the optional object mode into the single 64-bit word that scene_quads_build takes: mode
  // flags in the low 32 bits, the bits of the whole-object depth in the high 32. A null mode sends
  // OBJECT_MODE_DEFAULT alone, with no depth added.
  api.scene_quads_build = [](tSceneGpuBackend* b, const tSurfaceRecord* record, int set, uint32_t flags,
                             const tObjectMode* mode) {
    // The whole-object depth rides in the mode's high half, which the
    // builder does not read.
    uint64_t word = mode ? mode->uiMode : OBJECT_MODE_DEFAULT;
    // With a depth of 1.0 the float's bits are 0x3F800000, so the word becomes 0x3F80000000000000
    // combined with uiMode. The OR relies on uiMode leaving the high half clear.
    if (mode) {
      uint32_t depth_bits;
      static_assert(sizeof depth_bits == sizeof mode->fWholeDepth);
      // Copies the bit pattern; a cast would convert the value instead, turning 0.5 into 0. The
      // assertion above stops the build if the two sizes ever differ.
      __builtin_memcpy(&depth_bits, &mode->fWholeDepth, sizeof depth_bits);
      word |= static_cast<uint64_t>(depth_bits) << 32;
    }
    scene_quads_build(b, record, set, flags, word);
  };
  // Reduces the options to a plain variant number: null options or a negative nVariant give 0,
  // while 3 stays 3. The callee gets a pointer to a local, which is valid only until the call
  // returns.
  api.scene_draw_car = [](tGameGpuBackend* game, tSceneGpuBackend* scene, int car, const tCarDrawPose* pose,
                          const tCarDrawOptions* options) {
    const uint32_t variant = options && options->nVariant >= 0 ? static_cast<uint32_t>(options->nVariant) : 0;
    scene_draw_car(game, scene, car, pose, &variant);
  };
  api.scene_draw_car_tags = scene_draw_car_tags;
  api.scene_render_frame_readback = [](tSceneGpuBackend* b, uint8_t* pixels, size_t size, int stride, int width,
                                       int height) {
    // Clears any older SDL error first, so that the check after a failed readback sees only a
    // message set during this call.
    SDL_ClearError();
    // The callee takes a 32-bit size. Capping keeps a larger buffer usable, where a bare cast
    // would wrap and turn 4294967296 bytes into 0.
    const uint32_t capped = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    // Rejected before the cast below, which would turn a stride of -1 into 4294967295.
    if (stride < 0 || !pixels) {
      SDL_SetError("invalid readback buffer");
      return false;
    }
    if (scene_render_frame_readback(b, pixels, capped, static_cast<uint32_t>(stride), width, height)) return true;
    // Keeps a more specific message from further down and fills in this general one only when none
    // was set, so a false result comes with some text.
    if (!*SDL_GetError()) SDL_SetError("the GPU frame could not be read back at %dx%d", width, height);
    return false;
  };
  // SPIR-V and MSL are built; the DXIL forms are empty.
  api.scene_shader_formats = [] {
    return static_cast<uint32_t>(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_MSL);
  };
  // The table lives on this function's stack, so the pointer handed over is good only for the
  // duration of this call.
  gpu_backend_install(&api);
}

// Expects the renderer to exist already. The overlay is passed on each call, whatever the filter
// setting, and the filter is set or withdrawn on each call too, so the order of earlier calls does
// not matter.
void hand_over_to_renderer() {
  game_render_set_debug_overlay(renderer, g_debug_overlay);
  // A setting that is on while no filter object exists takes the same path as a setting of 0.
  if (g_crt_filter_setting != 0 && g_crt_filter) {
    // Setting 2 passes false and any other nonzero setting passes true, so 1 gives true. The mode
    // is set before the renderer receives the filter.
    crt_filter_set_mode(g_crt_filter, g_crt_filter_setting != 2);
    game_render_set_crt_filter(renderer, g_crt_filter);
  } else {
    // Passing null, rather than skipping the call, withdraws a filter handed over by an earlier
    // pass.
    game_render_set_crt_filter(renderer, nullptr);
  }
}
