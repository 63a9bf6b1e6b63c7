// The GPU back ends as the render facades see them: one table of entry points
// that a GPU renderer fills and installs. The facades (front end, game view)
// and the retained scene reach the GPU only through this table, so a GPU back
// end plugs in without any caller changing. Until one is installed every entry
// is a placeholder: creation yields none and sets the SDL error "no GPU back
// end in this build", queries answer 0 or none, everything else does nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "track/render_types.h"

struct SDL_GPUDevice;
struct SDL_GPUFence;
struct SDL_GPUTexture;
struct SDL_Window;

// Opaque objects of the GPU renderer.
struct tMenuRenderer;     // the GPU menu renderer behind the front-end facade
struct tSceneGpuBackend;  // the GPU scene behind the game facade and the retained scene
struct tGameGpuBackend;   // the car-mesh cache
struct tCrtFilter;
struct tDebugOverlay;

struct tGpuBackendInterface {
  // GPU menu renderer.
  tMenuRenderer* (*menu_renderer_create)(SDL_GPUDevice* device, SDL_Window* window);
  void (*menu_renderer_destroy)(tMenuRenderer* menu);
  // A 640 x 400 picture or a block sheet of up to 256 blocks into slot 0..15,
  // converted with the 768-byte palette; nonzero on success.
  int (*menu_load_sheet)(tMenuRenderer* menu, int slot, const uint8_t* picture, const uint8_t* palette, uint32_t size);
  void (*menu_renderer_begin_frame)(tMenuRenderer* menu);
  void (*menu_renderer_set_draw_layer)(tMenuRenderer* menu, int layer);
  void (*menu_renderer_flush)(tMenuRenderer* menu);
  void (*menu_draw_picture)(tMenuRenderer* menu, int slot);
  void (*menu_draw_block)(tMenuRenderer* menu, int slot, int block, int x, int y, int tint, const uint8_t* palette);
  void (*menu_draw_box)(tMenuRenderer* menu, int x, int y, int width, int height, int colour, const uint8_t* palette);
  void (*menu_fill_rect)(tMenuRenderer* menu, int x, int y, int width, int height, int colour, const uint8_t* palette);
  void (*menu_draw_text)(tMenuRenderer* menu, int slot, const char* text, const uint8_t* map, const int32_t* offsets,
                         int x, int y, int colour, int align, const uint8_t* palette);
  void (*menu_draw_text_clipped)(tMenuRenderer* menu, int slot, const char* text, const uint8_t* map,
                                 const int32_t* offsets, int x, int y, int colour, int align, int left, int right,
                                 const uint8_t* palette);
  void (*menu_fade)(tMenuRenderer* menu, int fade_in, int steps);
  int (*menu_fade_running)(tMenuRenderer* menu);
  void (*menu_car_model_build)(tMenuRenderer* menu, int design, const uint8_t* palette);
  void (*menu_car_model_free)(tMenuRenderer* menu);
  void (*menu_car_model_draw)(tMenuRenderer* menu, float view_a, float view_b, int view_c, int x, int y, int width,
                              int height);
  void (*menu_track_preview_build)(tMenuRenderer* menu, const uint8_t* palette);
  void (*menu_track_preview_draw)(tMenuRenderer* menu, float view_a, int view_b, int view_c, int x, int y, int width,
                                  int height);

  // Scene back end and car-mesh cache.
  tSceneGpuBackend* (*scene_gpu_backend_create)(SDL_GPUDevice* device, SDL_Window* window);
  void (*scene_gpu_backend_destroy)(tSceneGpuBackend* scene);
  tGameGpuBackend* (*game_gpu_backend_create)(SDL_GPUDevice* device);
  void (*game_gpu_backend_destroy)(tGameGpuBackend* game);
  // A band-layout pack as tile textures bound to texture index 0..31; nonzero on success.
  int (*scene_textures_upload)(tSceneGpuBackend* scene, const uint8_t* pack, int width, int height, int index,
                               int half);
  void (*scene_texture_free)(tSceneGpuBackend* scene, int set);
  int (*scene_count_texture_sets)(tSceneGpuBackend* scene);
  int (*scene_count_tile_textures)(tSceneGpuBackend* scene);

  // Frame control.
  void (*scene_begin_frame)(tSceneGpuBackend* scene);
  int (*scene_submit_world)(tSceneGpuBackend* scene);
  void (*scene_present_frame)(tSceneGpuBackend* scene);
  void (*scene_cancel_frame)(tSceneGpuBackend* scene);
  void (*scene_invalidate_state_cache)(tSceneGpuBackend* scene);
  void (*fps_counter_draw)(tSceneGpuBackend* scene);
  SDL_GPUFence* (*scene_take_frame_fence)(tSceneGpuBackend* scene);
  SDL_GPUTexture* (*scene_render_offscreen)(tSceneGpuBackend* scene, int width, int height);
  void (*scene_set_hud_source)(tSceneGpuBackend* scene, const uint8_t* frame, int width, int height);
  SDL_GPUTexture* (*scene_get_hud_texture)(tSceneGpuBackend* scene, int* width, int* height);
  void (*scene_get_draw_stats)(tSceneGpuBackend* scene, int* commands, int* vertices);
  int (*scene_dump_texture_png)(tSceneGpuBackend* scene, SDL_GPUTexture* texture, int width, int height,
                                const char* path);

  // Views, camera and projection.
  void (*scene_begin_view)(tSceneGpuBackend* scene);
  SDL_GPUTexture* (*scene_capture_view)(tSceneGpuBackend* scene, int target, int width, int height);
  void (*scene_set_viewport)(tSceneGpuBackend* scene, int x, int y, int width, int height);
  void (*scene_set_reference_height)(tSceneGpuBackend* scene, int height);
  void (*scene_set_view_projection)(tSceneGpuBackend* scene, const float* matrix);  // 4 x 4 or null
  uint8_t (*scene_set_camera)(tSceneGpuBackend* scene, const tSceneCamera* camera);
  void (*scene_get_camera)(tSceneGpuBackend* scene, tSceneCamera* camera);
  void (*scene_set_projection)(tSceneGpuBackend* scene, const tSceneProjection* projection);
  void (*scene_get_projection)(tSceneGpuBackend* scene, tSceneProjection* projection);
  void (*scene_set_sky_color)(tSceneGpuBackend* scene, float red, float green, float blue);
  // Fill colour index or -1, fill flag, up to 8 (x, y) points in normalised coordinates.
  void (*scene_set_horizon)(tSceneGpuBackend* scene, int colour, int fill, const float* points, int count);

  // 2-D quads in normalised coordinates and world quads.
  void (*scene_set_quad_depth)(tSceneGpuBackend* scene, float depth);
  void (*scene_set_quad_corner_depths)(tSceneGpuBackend* scene, const float* depths);
  void (*scene_push_colour_quad)(tSceneGpuBackend* scene, const float* x, const float* y, float red, float green,
                                 float blue, float alpha);
  bool (*scene_push_textured_quad)(tSceneGpuBackend* scene, const float* x, const float* y, SDL_GPUTexture* texture,
                                   float red, float green, float blue, float alpha);
  void (*scene_push_dim_quad)(tSceneGpuBackend* scene, float alpha);
  SDL_GPUTexture* (*scene_slot_texture)(tSceneGpuBackend* scene, int index, int number);
  SDL_GPUTexture* (*scene_slot_texture_alt)(tSceneGpuBackend* scene, int index, int number);
  void (*scene_quads_build)(tSceneGpuBackend* scene, const tSurfaceRecord* record, int slot, uint32_t colour_flags,
                            const tObjectMode* mode);
  void (*scene_draw_car)(tGameGpuBackend* game, tSceneGpuBackend* scene, int car, const tCarDrawPose* pose,
                         const tCarDrawOptions* options);
  void (*scene_draw_car_tags)(int car, const tCarDrawPose* pose, int view_player);
  void (*scene_set_split_view)(tSceneGpuBackend* scene, int flag);
  void (*scene_set_debug_overlay)(tSceneGpuBackend* scene, tDebugOverlay* overlay);
  // The headset's quad diagnostics: eye 0 compares its quads with the last
  // frame's; the take copies ten counters (in view, matched, new, texture
  // changed, UV changed; track then building each) and starts a new frame.
  void (*scene_quad_diag_set_eye)(int on);
  // The quads built per draw kind (eleven counters) since the last take.
  void (*scene_take_quad_stats)(int32_t* out);
  void (*scene_take_eye_stats)(int32_t* out);

  // Settings (each keeps its own clamps).
  void (*scene_set_texture_filter)(tSceneGpuBackend* scene, int filter);
  void (*scene_set_trilinear)(tSceneGpuBackend* scene, int flag);
  void (*scene_set_disable_mipmaps)(tSceneGpuBackend* scene, int flag);
  void (*scene_set_anisotropy)(tSceneGpuBackend* scene, int level);
  void (*scene_set_lod_bias)(tSceneGpuBackend* scene, float bias);
  void (*scene_set_render_scale)(tSceneGpuBackend* scene, float scale);
  void (*scene_set_fog_density)(tSceneGpuBackend* scene, float density);
  void (*scene_set_fog_color)(tSceneGpuBackend* scene, float red, float green, float blue);
  void (*scene_set_gamma)(tSceneGpuBackend* scene, float gamma);
  void (*scene_set_antialiasing)(tSceneGpuBackend* scene, int level);
  void (*scene_set_fog_start)(tSceneGpuBackend* scene, float start);
  void (*scene_set_saturation)(tSceneGpuBackend* scene, float saturation);
  void (*scene_set_contrast)(tSceneGpuBackend* scene, float contrast);
  void (*scene_set_vignette)(tSceneGpuBackend* scene, float strength);
  void (*scene_set_fov)(tSceneGpuBackend* scene, float fov);
  void (*scene_set_transparent_borders)(tSceneGpuBackend* scene, int flag);
  void (*scene_set_wireframe)(tSceneGpuBackend* scene, int flag);
  void (*scene_set_culling)(tSceneGpuBackend* scene, int mode);
  void (*scene_set_brightness)(tSceneGpuBackend* scene, float brightness);
  void (*scene_set_vsync)(tSceneGpuBackend* scene, int flag);
  void (*scene_set_crt_filter)(tSceneGpuBackend* scene, tCrtFilter* filter);

  // Windowless frames (the editor): renders the frame begun and reads it
  // back as RGBA8 rows into the caller's buffer; false with the SDL error.
  bool (*scene_render_frame_readback)(tSceneGpuBackend* scene, uint8_t* pixels, size_t size, int stride, int width,
                                      int height);
  // The SDL shader formats this back end carries shaders for; 0 none.
  uint32_t (*scene_shader_formats)();
};

// The installed table; never null.
extern const tGpuBackendInterface* gpu_backend;
// Installs a GPU back end's table (copied; entries left null keep their
// placeholders). Null goes back to the placeholders.
void gpu_backend_install(const tGpuBackendInterface* api);
// True once a table was installed.
bool gpu_backend_installed();
