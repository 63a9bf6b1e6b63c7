#include "gpu/gpu.h"

#include "gpu/menu_previews.h"
#include "gpu/menu_renderer.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_textures.h"
#include "track/gpu_backend.h"

// The menu renderer with its previews, and the scene back end's creation,
// textures, view state, 2-D quads and settings are filled in; the scene's
// frame, car meshes, offscreen views and the quad builder keep their
// placeholders for now.

void gpu_renderers_install() {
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
  gpu_backend_install(&api);
}
