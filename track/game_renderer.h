// The game renderer facade: the only door to the 3-D view's renderers. The
// race view, its HUD, trackside objects, cars, the horizon, the editor's
// render-to-buffer and the VR eye views all draw through it. It holds a
// current and a requested mode (1 software, 0 GPU) and switches only at the
// start of a frame; software mode draws into the 8-bit frame through the
// software game renderer, GPU mode through the GPU scene back end
// (track/gpu_backend.h). World objects always pass the retained scene.
// Every operation ignores a missing facade; GPU-only operations do nothing in
// software mode or without a GPU back end. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "track/rasteriser.h"
#include "track/render_types.h"

struct SDL_GPUDevice;
struct SDL_GPUFence;
struct SDL_GPUTexture;
struct SDL_Window;
struct tCrtFilter;
struct tDebugOverlay;
struct tGameGpuBackend;
struct tGameRenderSw;
struct tRetainedScene;
struct tSceneGpuBackend;

struct tGameRenderer {
  uint32_t uiCurrentMode;    // 1 software, 0 GPU
  uint32_t uiRequestedMode;
  uint8_t bSwitchPending;
  tGameRenderSw* pSw;
  tRetainedScene* pScene;
  tSceneGpuBackend* pGpu;    // the retained scene's, or none
  SDL_GPUDevice* pDevice;
  SDL_Window* pWindow;
  tGameGpuBackend* pGameGpu; // car-mesh cache
  int32_t nTargetWidth, nTargetHeight;  // 0 = not set
  uint8_t bInsetActive;
  int32_t nInsetViewportWidth, nInsetViewportHeight;  // the GPU viewport of the inset being drawn
  SDL_GPUTexture* pInsetTexture;
  SDL_GPUTexture* pCapturedView;
  uint8_t bSplitView;        // software and GPU drawn side by side
  uint8_t bTexturesAlways;   // keep textures on the GPU in software mode
  uint32_t uiViewPlayer;     // player of the view being drawn (name tags)
  float fFrameDim;           // the dimming this frame laid over the view (its black's alpha), 0 none
};

// The race's facade; null in the pure software path of older screens.
extern tGameRenderer* renderer;

struct tGameRenderTextureStats {
  int32_t nRetainedSlots;
  int32_t nGpuTextureSets;
  int32_t nGpuTileTextures;
};

// Life and modes.
tGameRenderer* game_render_create(SDL_GPUDevice* device, SDL_Window* window);
void game_render_destroy(tGameRenderer* r);
void game_render_set_software(tGameRenderer* r, int value);
void game_render_set_split_view(tGameRenderer* r, int flag);
void game_render_set_textures_always(tGameRenderer* r, int flag);
void game_render_set_debug_overlay(tGameRenderer* r, tDebugOverlay* overlay);
int game_render_is_software(const tGameRenderer* r);
int game_render_is_split_view(const tGameRenderer* r);
// Gives a facade made without a device (a headless editor) a GPU back end.
bool game_render_claim_gpu(tGameRenderer* r, SDL_GPUDevice* device);
tSceneGpuBackend* game_render_gpu_backend(const tGameRenderer* r);
SDL_GPUDevice* game_render_gpu_device(const tGameRenderer* r);

// Frame.
void game_render_begin_frame(tGameRenderer* r);
// The frame's views are drawn and only its HUD and overlays follow: on the
// GPU the world goes to the driver now, which works on it while the HUD is
// drawn (nothing in software).
void game_render_views_drawn(tGameRenderer* r);
void game_render_end_frame(tGameRenderer* r);
void game_render_cancel_frame(tGameRenderer* r);
void game_render_set_view_projection(tGameRenderer* r, const float* matrix);
SDL_GPUTexture* game_render_render_offscreen(tGameRenderer* r, int width, int height);
SDL_GPUFence* game_render_take_frame_fence(tGameRenderer* r);
void game_render_get_draw_stats(tGameRenderer* r, int* commands, int* vertices);
// The headset's quad diagnostics (GPU scene only; without a back end the
// ten counters stay 0).
void game_render_quad_diag_set_eye(int on);
void game_render_take_eye_quad_stats(int32_t* out);
// The GPU scene's quads per draw kind (eleven counters) since the last take.
void game_render_take_quad_kind_stats(int32_t* out);
int game_render_dump_texture(tGameRenderer* r, SDL_GPUTexture* texture, int width, int height, const char* path);
int game_render_copy_rgba(tGameRenderer* r, const uint8_t* source, int source_stride, int source_width,
                          int source_height, uint8_t* destination, size_t destination_size, int destination_stride,
                          int destination_width, int destination_height);
// GPU mode without a window (the editor): renders the frame begun and reads
// it back into an RGBA8 buffer; false (with the SDL error) without a GPU
// back end or when the readback fails.
bool game_render_frame_readback(tGameRenderer* r, uint8_t* pixels, size_t size, int stride, int width, int height);
// The SDL shader formats the installed GPU back end has shaders for; 0 none.
uint32_t game_render_gpu_shader_formats();

// Views, insets and 2-D quads (GPU only).
void game_render_begin_view(tGameRenderer* r);
void game_render_set_viewport_size(tGameRenderer* r, int width, int height);
void game_render_set_aspect_viewport(tGameRenderer* r, int height);
void game_render_reset_viewport(tGameRenderer* r);
void game_render_end_player_views(tGameRenderer* r);
void game_render_set_top_half_viewport(tGameRenderer* r);
// An inset's view is projected as onto a screen of 640 x 400 times the
// fraction and the mirror setting (MirrorFov): the viewport the GPU keeps
// until the inset ends, while the view's target rectangle is the inset's.
void game_render_begin_inset(tGameRenderer* r, float fraction);
void game_render_end_inset(tGameRenderer* r, int width, int height);
void game_render_draw_inset(tGameRenderer* r, int x, int y, int width, int height, int mirrored, int border_colour);
void game_render_capture_view(tGameRenderer* r, int width, int height);
void game_render_draw_captured_view(tGameRenderer* r, int x, int y, int width, int height);
void game_render_compose_player_view(tGameRenderer* r, int target, int capture_width, int capture_height,
                                     int output_width, int output_height, int x, int y, int width, int height);
void game_render_fill_bar(tGameRenderer* r, int output_width, int output_height, int y, int bar_height);
void game_render_dim(tGameRenderer* r);
// The alpha of the black that game_render_dim laid over this frame's view
// (0 when it did not): the headset's HUD layer lays the same under the HUD.
float game_render_frame_dim(const tGameRenderer* r);
void game_render_set_quad_depth(tGameRenderer* r, float depth);
void game_render_set_quad_corner_depths(tGameRenderer* r, const float* depths);
void game_render_set_view_player(tGameRenderer* r, int index);

// Targets, camera, projection, textures.
void game_render_set_target_rect(tGameRenderer* r, int x, int y, int width, int height);
void game_render_set_reference_height(tGameRenderer* r, int height);
void game_render_set_frame_buffer(tGameRenderer* r, uint8_t* buffer, int stride, int width, int height);
uint8_t game_render_set_camera(tGameRenderer* r, const tSceneCamera* camera);
void game_render_get_camera(tGameRenderer* r, tSceneCamera* camera);
void game_render_set_projection(tGameRenderer* r, const tSceneProjection* projection);
void game_render_get_projection(tGameRenderer* r, tSceneProjection* projection);
// Loads a pack as texture index 0..31 into both paths; the handle index + 1,
// or 0 when nothing was loaded.
int game_render_load_texture(tGameRenderer* r, const uint8_t* pack, int width, int height, int index, int half);
void game_render_free_texture(tGameRenderer* r, int handle);
// index + 1 when texture index 0..31 is loaded in either path, else 0.
int game_render_has_texture(const tGameRenderer* r, int index);
void game_render_get_texture_stats(tGameRenderer* r, tGameRenderTextureStats* stats);
int game_render_set_block_slot(tGameRenderer* r, int slot, const uint8_t* picture);
void game_render_clear_block_slot(tGameRenderer* r, int slot);
void game_render_draw_block(tGameRenderer* r, int slot, int block, int x, int y, int tint);
void game_render_print_block(tGameRenderer* r, int slot, int block, uint8_t* destination);
void game_render_set_palette(tGameRenderer* r, const uint8_t* palette);

// Drawing. Texture handles are 1..32 (texture index + 1); 0 draws flat.
void game_render_draw_polygon(tGameRenderer* r, tPolygonRecord* record, int handle, const uint8_t* remap);
void game_render_draw_polygon_sw(tGameRenderer* r, tPolygonRecord* record, int handle);
void game_render_gpu_polygon(tGameRenderer* r, uint32_t flags, const float* x, const float* y, int handle,
                             const uint8_t* remap);
void game_render_draw_quad(tGameRenderer* r, uint32_t colour_flags, const float* x, const float* y, int handle);
void game_render_draw_object(tGameRenderer* r, const tSurfaceRecord* record, int handle, uint32_t colour_flags,
                             float whole_depth);
void game_render_draw_object_mode(tGameRenderer* r, const tSurfaceRecord* record, int handle, uint32_t colour_flags,
                                  uint32_t mode, float whole_depth);
void game_render_draw_car(tGameRenderer* r, int car, const tCarDrawPose* pose, const tCarDrawOptions* options);
void game_render_draw_horizon(tGameRenderer* r, const tSceneCamera* camera, const tSceneProjection* projection);
void game_render_fade(tGameRenderer* r, int fade_in);
int game_render_fade_running(const tGameRenderer* r);

// GPU settings, forwarded to the GPU scene back end.
void game_render_set_texture_filter(tGameRenderer* r, int filter);
void game_render_set_trilinear(tGameRenderer* r, int flag);
void game_render_set_disable_mipmaps(tGameRenderer* r, int flag);
void game_render_set_anisotropy(tGameRenderer* r, int level);
void game_render_set_lod_bias(tGameRenderer* r, float bias);
void game_render_set_render_scale(tGameRenderer* r, float scale);
void game_render_set_fog_density(tGameRenderer* r, float density);
void game_render_set_fog_color(tGameRenderer* r, float red, float green, float blue);
void game_render_set_gamma(tGameRenderer* r, float gamma);
void game_render_set_antialiasing(tGameRenderer* r, int level);
void game_render_set_fog_start(tGameRenderer* r, float start);
void game_render_set_saturation(tGameRenderer* r, float saturation);
void game_render_set_contrast(tGameRenderer* r, float contrast);
void game_render_set_vignette(tGameRenderer* r, float strength);
void game_render_set_fov(tGameRenderer* r, float fov);
void game_render_set_transparent_borders(tGameRenderer* r, int flag);
void game_render_set_wireframe(tGameRenderer* r, int flag);
void game_render_set_culling(tGameRenderer* r, int mode);
void game_render_set_brightness(tGameRenderer* r, float brightness);
void game_render_set_vsync(tGameRenderer* r, int flag);
void game_render_set_crt_filter(tGameRenderer* r, tCrtFilter* filter);

// The rendering-mode key: menus and race view between software and GPU
// drawing (menus without a GPU path stay in software, and the race view's
// own wish decides), kept in ZANTOR.INI.
void toggle_rendering_mode();
// How the frame pacer paces: 1 software drawing (a frame per game tick), 0
// GPU drawing (a frame per display refresh), -1 no game renderer.
int game_render_pace_mode();
