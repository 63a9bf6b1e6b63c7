/*
 * Routes the race's drawing to a software back end or to a GPU back end borrowed from the retained
 * scene. A mode change is noted when it is requested and takes effect in game_render_begin_frame,
 * so that one frame is not split between two back ends. In GPU mode game_render_end_frame lays the
 * 8-bit frame over the 3-D view as the HUD. Camera, projection and textures are handed to the
 * software back end and to the retained scene in either mode, which lets a switch happen without
 * setting them up again. Captured views and insets travel through one pointer each, filled when
 * the view is captured and emptied when it is drawn.
 */
#include "track/game_renderer.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/angle_tables.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/settings_owners.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer_sw.h"
#include "track/gpu_backend.h"
#include "track/horizon.h"
#include "track/palette.h"
#include "track/renderer_inputs.h"
#include "track/retained_scene.h"
#include "track/track_hooks.h"

// game_render_create does not set this pointer. game_render_destroy clears it when it names the
// object being freed, so toggle_rendering_mode and game_render_pace_mode then find null instead of
// a dangling pointer.
tGameRenderer* renderer = nullptr;

// Software has to stay 1 and GPU 0: game_render_is_software returns the current mode itself as its
// yes or no answer, and toggle_rendering_mode compares the requested mode with a plain 0.
constexpr uint32_t MODE_SOFTWARE = 1, MODE_GPU = 0;

namespace {

// GPU-only operations need GPU mode and a back end.
tSceneGpuBackend* gpu_if_active(const tGameRenderer* r) {
  // Null covers three cases at once: no renderer, software mode, and GPU mode without a back end.
  // Callers therefore need one test before they use the result.
  return r && r->uiCurrentMode == MODE_GPU ? r->pGpu : nullptr;
}

// Pixel coordinates to the GPU's normalised coordinates.
float normal_x(float px, float width) { return 2.0f * px / width - 1.0f; }
// Pixel rows count downwards while normalised y counts upwards, hence the reversed sign: in a
// height of 400, row 0 gives 1, row 200 gives 0 and row 400 gives -1.
float normal_y(float py, float height) { return 1.0f - 2.0f * py / height; }

// The rectangle x0..x1, y0..y1 (pixels) as the GPU's 2-D quads take it:
// corners top-right, top-left, bottom-left, bottom-right, so that a texture
// shows the right way round.
void quad_corners(float x0, float y0, float x1, float y1, float width, float height, float* qx, float* qy) {
  // On a 640 by 400 output the rectangle 160..480, 100..300 gives x from -0.5 to 0.5 and y from
  // 0.5 at the top to -0.5 at the bottom. Callers may swap x values afterwards to mirror a
  // picture, so the corner order matters to them too.
  qx[0] = qx[3] = normal_x(x1, width);
  qx[1] = qx[2] = normal_x(x0, width);
  qy[0] = qy[1] = normal_y(y0, height);
  qy[2] = qy[3] = normal_y(y1, height);
}

// Palette components run from 0 to 63, and the second and third bytes of an entry change places on
// the way out. An entry of 63, 0, 31 becomes 1, 0.49, 0. The index is masked to 0..255, so a
// larger number wraps instead of reading past the table.
void palette_colour(int index, float* rgb) {
  const uint8_t* c = master_palette + 3 * (index & 0xFF);
  rgb[0] = c[0] / 63.0f;
  rgb[1] = c[2] / 63.0f;
  rgb[2] = c[1] / 63.0f;
}

// Texture handles are 1..32, one more than the texture index, which leaves 0 free to mean no
// texture. A handle outside the range becomes slot 0 as well.
int sw_slot_of_handle(const tGameRenderer* r, int handle) {
  return handle >= 1 && handle <= 32 ? game_render_sw_texture_slot(r->pSw, handle - 1) : 0;
}

}  // namespace

// ---- life and modes ----

tGameRenderer* game_render_create(SDL_GPUDevice* device, SDL_Window* window) {
  // The zeroed allocation makes the flags, target sizes and texture pointers start out empty, so
  // only the fields that need another value are set below.
  tGameRenderer* r = static_cast<tGameRenderer*>(std::calloc(1, sizeof(tGameRenderer)));
  if (!r) return nullptr;
  r->pSw = game_render_sw_create(device, window);
  r->pScene = retained_scene_create(device, window);
  // The software back end and the scene are both required. Either may be null here, and both are
  // passed to their destroy functions regardless.
  if (!r->pSw || !r->pScene) {
    retained_scene_destroy(r->pScene);
    game_render_sw_destroy(r->pSw);
    std::free(r);
    return nullptr;
  }
  r->pDevice = device;
  r->pWindow = window;
  // This pointer is borrowed from the scene and is not released on its own. It may be null, which
  // is why GPU calls test it and why game_render_claim_gpu can fill it in later.
  r->pGpu = retained_scene_gpu_backend(r->pScene);
  // Both modes start as software with no switch pending, so the GPU draws nothing until
  // game_render_set_software asks for it and a new frame begins.
  r->uiCurrentMode = r->uiRequestedMode = MODE_SOFTWARE;
  r->pGameGpu = gpu_backend->game_gpu_backend_create(device);
  return r;
}

// The car back end goes first, then the scene, which takes the GPU scene back end with it. A null
// renderer is ignored.
void game_render_destroy(tGameRenderer* r) {
  if (!r) return;
  if (r->pGameGpu) gpu_backend->game_gpu_backend_destroy(r->pGameGpu);
  retained_scene_destroy(r->pScene);
  game_render_sw_destroy(r->pSw);
  if (renderer == r) renderer = nullptr;
  std::free(r);
}

void game_render_set_software(tGameRenderer* r, int value) {
  if (!r) return;
  if (value) {
    // The value is stored as the mode itself, so it has to be 1 to match the software constant
    // that the rest of the code compares with.
    r->uiRequestedMode = static_cast<uint32_t>(value);
    r->bSwitchPending = 1;
    // Split view is left at once, without waiting for the next frame as the mode does.
    if (r->bSplitView) {
      r->bSplitView = 0;
      retained_scene_set_split_view(r->pScene, 0);
    }
    return;
  }
  // Without a GPU scene back end there is nothing to draw the race on: the
  // request is refused, as the front-end facade refuses one without its
  // menu renderer, rather than leave the view frozen on an empty GPU path.
  if (!r->pGpu) return;
  // Textures loaded while software was drawing may be held back from the GPU. The scene is brought
  // up to date here, before the switch is marked as pending.
  if (!retained_scene_gpu_in_sync(r->pScene)) retained_scene_resync_gpu(r->pScene);
  r->uiRequestedMode = MODE_GPU;
  r->bSwitchPending = 1;
}

// Split view changes the GPU path: polygons go to the software back end, cars are drawn by both,
// and game_render_draw_quad does nothing.
void game_render_set_split_view(tGameRenderer* r, int flag) {
  if (!r) return;
  r->bSplitView = flag ? 1 : 0;
  retained_scene_set_split_view(r->pScene, flag);
}

void game_render_set_textures_always(tGameRenderer* r, int flag) {
  if (r) r->bTexturesAlways = flag ? 1 : 0;
}

void game_render_set_debug_overlay(tGameRenderer* r, tDebugOverlay* overlay) {
  if (r) retained_scene_set_debug_overlay(r->pScene, overlay);
}

int game_render_is_software(const tGameRenderer* r) { return r ? static_cast<int>(r->uiCurrentMode) : 1; }

int game_render_is_split_view(const tGameRenderer* r) { return r ? r->bSplitView : 0; }

// Gives a renderer made without a GPU back end one afterwards. If it already has one, nothing is
// replaced and the result says whether it is on the same device. The new car back end is made
// before the scene is attached, so a failure at either step leaves the renderer's fields as they
// were. The mode does not change here.
bool game_render_claim_gpu(tGameRenderer* r, SDL_GPUDevice* device) {
  if (!r || !device) return false;
  if (r->pGpu) return r->pDevice == device;
  tGameGpuBackend* game = gpu_backend->game_gpu_backend_create(device);
  if (!game) {
    SDL_SetError("game GPU backend allocation failed");
    return false;
  }
  if (!retained_scene_attach_gpu(r->pScene, device)) {
    // The message is copied before the clean-up, because a call made while destroying the back end
    // could overwrite SDL's error text. It is then put back for the caller.
    char message[256];
    std::snprintf(message, sizeof message, "%s", SDL_GetError());
    gpu_backend->game_gpu_backend_destroy(game);
    SDL_SetError("%s", message);
    return false;
  }
  // The earlier car back end was made for the previous device, so it is replaced once the scene
  // has accepted the new one.
  if (r->pGameGpu) gpu_backend->game_gpu_backend_destroy(r->pGameGpu);
  r->pGameGpu = game;
  r->pGpu = retained_scene_gpu_backend(r->pScene);
  r->pDevice = device;
  return r->pGpu != nullptr;
}

tSceneGpuBackend* game_render_gpu_backend(const tGameRenderer* r) { return r ? r->pGpu : nullptr; }

SDL_GPUDevice* game_render_gpu_device(const tGameRenderer* r) { return r ? r->pDevice : nullptr; }

// ---- frame ----

void game_render_begin_frame(tGameRenderer* r) {
  if (!r) return;
  // The dimming lasts one frame: game_render_dim has to be called again in each frame that should
  // be dark.
  r->fFrameDim = 0.0f;
  if (r->bSwitchPending) {
    // Leaving the GPU drops its unfinished frame. The palette level returns to full unless a fade
    // is running, which keeps its own level.
    if (r->uiRequestedMode == MODE_SOFTWARE) {
      gpu_backend->scene_cancel_frame(r->pGpu);
      if (!fade_palette_running()) palette_level = PALETTE_FULL_LEVEL;
    }
    r->uiCurrentMode = r->uiRequestedMode;
    r->bSwitchPending = 0;
    // The scene learns the new mode before the frame is begun below, and the cached GPU state is
    // thrown away so that nothing from before the switch is relied on.
    retained_scene_set_gpu_active(r->pScene, r->uiCurrentMode == MODE_GPU);
    gpu_backend->scene_invalidate_state_cache(r->pGpu);
  }
  if (r->uiCurrentMode == MODE_GPU) {
    // The 8-bit frame becomes the HUD layer over the GPU view: colour 0 is clear.
    if (screen_buffer) std::memset(screen_buffer, 0, SCREEN_BUFFER_SIZE);
    gpu_backend->scene_begin_frame(r->pGpu);
  } else {
    game_render_sw_begin_frame(r->pSw);
  }
}

// Submits the 3-D part of the frame in GPU mode; the HUD is handed over later, in
// game_render_end_frame. Software mode has nothing to submit here.
void game_render_views_drawn(tGameRenderer* r) {
  if (r && r->uiCurrentMode == MODE_GPU && r->pGpu) gpu_backend->scene_submit_world(r->pGpu);
}

void game_render_end_frame(tGameRenderer* r) {
  if (!r) return;
  if (r->uiCurrentMode != MODE_GPU) {
    game_render_sw_end_frame(r->pSw);
    return;
  }
  // The HUD layer is the whole 8-bit frame (a smaller view, or the two views
  // of a split screen, were laid out in it).
  const int width = screen_mode_width > 0 ? screen_mode_width : r->nTargetWidth > 0 ? r->nTargetWidth : 640;
  // Width and height fall back separately: first the screen mode, then the last target rectangle,
  // then 640 by 400. A zero or negative size is thus not passed on.
  const int height = screen_mode_height > 0 ? screen_mode_height : r->nTargetHeight > 0 ? r->nTargetHeight : 400;
  // A GPU fade advances one step per finished frame here, so it stops moving if frames are not
  // ended.
  if (fade_palette_running()) fade_palette_step();
  gpu_backend->fps_counter_draw(r->pGpu);
  gpu_backend->scene_set_hud_source(r->pGpu, screen_buffer, width, height);
  gpu_backend->scene_present_frame(r->pGpu);
}

void game_render_cancel_frame(tGameRenderer* r) {
  if (r) gpu_backend->scene_cancel_frame(r->pGpu);
}

// The global copy is updated even without a GPU back end. A null matrix leaves that copy unchanged
// but is still passed to the back end.
void game_render_set_view_projection(tGameRenderer* r, const float* matrix) {
  if (!r) return;
  if (matrix) std::memcpy(g_vr_view_proj, matrix, sizeof g_vr_view_proj);
  if (r->pGpu) gpu_backend->scene_set_view_projection(r->pGpu, matrix);
}

SDL_GPUTexture* game_render_render_offscreen(tGameRenderer* r, int width, int height) {
  return r && r->pGpu ? gpu_backend->scene_render_offscreen(r->pGpu, width, height) : nullptr;
}

SDL_GPUFence* game_render_take_frame_fence(tGameRenderer* r) {
  return r && r->pGpu ? gpu_backend->scene_take_frame_fence(r->pGpu) : nullptr;
}

// The counts are cleared first, so a caller gets zeros when there is no back end. Either pointer
// may be null.
void game_render_get_draw_stats(tGameRenderer* r, int* commands, int* vertices) {
  if (commands) *commands = 0;
  if (vertices) *vertices = 0;
  if (r && r->pGpu) gpu_backend->scene_get_draw_stats(r->pGpu, commands, vertices);
}

void game_render_quad_diag_set_eye(int on) { gpu_backend->scene_quad_diag_set_eye(on); }

// The caller's array must hold 10 integers. It is cleared before the back end is asked, so entries
// that are not filled in read as zero.
void game_render_take_eye_quad_stats(int32_t* out) {
  if (out) std::memset(out, 0, sizeof(int32_t) * 10);
  gpu_backend->scene_take_eye_stats(out);
}

// Works like the eye statistics, but this array must hold 11 integers.
void game_render_take_quad_kind_stats(int32_t* out) {
  if (out) std::memset(out, 0, sizeof(int32_t) * 11);
  gpu_backend->scene_take_quad_stats(out);
}

int game_render_dump_texture(tGameRenderer* r, SDL_GPUTexture* texture, int width, int height, const char* path) {
  return r && r->pGpu ? gpu_backend->scene_dump_texture_png(r->pGpu, texture, width, height, path) : 0;
}

int game_render_copy_rgba(tGameRenderer* r, const uint8_t* source, int source_stride, int source_width,
                          int source_height, uint8_t* destination, size_t destination_size, int destination_stride,
                          int destination_width, int destination_height) {
  // Copying through the software back end is refused in GPU mode. game_render_frame_readback is
  // the counterpart, which refuses in software mode.
  if (!r || r->uiCurrentMode != MODE_SOFTWARE) return 0;
  return game_render_sw_copy_rgba(r->pSw, source, source_stride, source_width, source_height, destination,
                                  destination_size, destination_stride, destination_width, destination_height);
}

bool game_render_frame_readback(tGameRenderer* r, uint8_t* pixels, size_t size, int stride, int width, int height) {
  if (!r || !r->pGpu || r->uiCurrentMode != MODE_GPU) {
    SDL_SetError("no GPU frame to read back");
    return false;
  }
  return gpu_backend->scene_render_frame_readback(r->pGpu, pixels, size, stride, width, height);
}

uint32_t game_render_gpu_shader_formats() { return gpu_backend->scene_shader_formats(); }

// ---- views, insets and 2-D quads ----

void game_render_begin_view(tGameRenderer* r) {
  if (tSceneGpuBackend* gpu = gpu_if_active(r)) gpu_backend->scene_begin_view(gpu);
}

void game_render_set_viewport_size(tGameRenderer* r, int width, int height) {
  if (tSceneGpuBackend* gpu = gpu_if_active(r)) {
    gpu_backend->scene_begin_view(gpu);
    gpu_backend->scene_set_viewport(gpu, 0, 0, width, height);
  }
}

// Keeps the given height and derives the width from the window's shape in pixels. With a height of
// 400 and a window of 1920 by 1080 the width is 400 * 1920 / 1080 = 711.1, rounded to 711. A
// window that reports no size leaves the viewport as it was.
void game_render_set_aspect_viewport(tGameRenderer* r, int height) {
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu || !r->pWindow || height <= 0) return;
  int window_width = 0, window_height = 0;
  SDL_GetWindowSizeInPixels(r->pWindow, &window_width, &window_height);
  if (window_width <= 0 || window_height <= 0) return;
  int width = static_cast<int>(std::lround(static_cast<double>(height) * window_width / window_height));
  gpu_backend->scene_set_viewport(gpu, 0, 0, width < 1 ? 1 : width, height);
}

// A size of 0 by 0 is what this code passes wherever a view's own viewport ends, including after
// an inset or a capture.
void game_render_reset_viewport(tGameRenderer* r) {
  if (tSceneGpuBackend* gpu = gpu_if_active(r)) gpu_backend->scene_set_viewport(gpu, 0, 0, 0, 0);
}

void game_render_end_player_views(tGameRenderer* r) { game_render_reset_viewport(r); }

void game_render_set_top_half_viewport(tGameRenderer* r) {
  if (tSceneGpuBackend* gpu = gpu_if_active(r)) gpu_backend->scene_set_viewport(gpu, 0, 0, 640, 200);
}

void game_render_begin_inset(tGameRenderer* r, float fraction) {
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu) return;
  // While this flag is set, game_render_set_target_rect puts the inset's viewport back and car
  // tags are drawn without a player index. game_render_end_inset must follow to clear it.
  r->bInsetActive = 1;
  gpu_backend->scene_begin_view(gpu);
  // The size is a share of a 640 by 400 view, scaled by the mirror's field of view and rounded.
  // With a fraction of 0.25 and a factor of 1 it is 160 by 100. A result of 0 becomes 1, so the
  // viewport does not collapse.
  const int w = static_cast<int>(640.0f * fraction * g_mirror_fov + 0.5f);
  const int h = static_cast<int>(400.0f * fraction * g_mirror_fov + 0.5f);
  r->nInsetViewportWidth = w < 2 ? 1 : w;
  r->nInsetViewportHeight = h < 2 ? 1 : h;
  gpu_backend->scene_set_viewport(gpu, 0, 0, r->nInsetViewportWidth, r->nInsetViewportHeight);
}

void game_render_end_inset(tGameRenderer* r, int width, int height) {
  if (!r) return;
  // The flag is cleared before the mode is tested, so an inset does not stay open if the GPU is no
  // longer active.
  r->bInsetActive = 0;
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu) {
    r->pInsetTexture = nullptr;
    return;
  }
  r->pInsetTexture = gpu_backend->scene_capture_view(gpu, 0, width, height);
  gpu_backend->scene_set_viewport(gpu, 0, 0, 0, 0);
}

void game_render_draw_inset(tGameRenderer* r, int x, int y, int width, int height, int mirrored, int border_colour) {
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu) return;
  SDL_GPUTexture* texture = r->pInsetTexture;
  // The texture is taken out of the renderer before the size test, so a captured inset is used for
  // one draw at most, even when that draw is skipped.
  r->pInsetTexture = nullptr;
  if (!texture || screen_width <= 0 || screen_height <= 0) return;
  const float sw = static_cast<float>(screen_width), sh = static_cast<float>(screen_height);
  float qx[4], qy[4], rgb[3];
  gpu_backend->scene_set_quad_depth(gpu, 0.0f);
  // The border is a filled rectangle reaching 2 pixels beyond the picture on each side. It is
  // pushed first so that the picture covers its middle.
  quad_corners(x - 2.0f, y - 2.0f, x + width + 2.0f, y + height + 2.0f, sw, sh, qx, qy);
  palette_colour(border_colour, rgb);
  gpu_backend->scene_push_colour_quad(gpu, qx, qy, rgb[0], rgb[1], rgb[2], 1.0f);
  quad_corners(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
               static_cast<float>(y + height), sw, sh, qx, qy);
  // Swapping left and right positions while the texture keeps its corner order turns the picture
  // round, as a mirror shows it. Only the lowest bit counts.
  if (mirrored & 1) {
    std::swap(qx[0], qx[1]);
    std::swap(qx[2], qx[3]);
  }
  gpu_backend->scene_push_textured_quad(gpu, qx, qy, texture, 1.0f, 1.0f, 1.0f, 1.0f);
}

void game_render_capture_view(tGameRenderer* r, int width, int height) {
  if (!r) return;
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu) {
    r->pCapturedView = nullptr;
    return;
  }
  // The texture waits here for game_render_draw_captured_view. A second capture before that
  // replaces the pointer.
  r->pCapturedView = gpu_backend->scene_capture_view(gpu, 0, width, height);
  gpu_backend->scene_set_viewport(gpu, 0, 0, 0, 0);
}

void game_render_draw_captured_view(tGameRenderer* r, int x, int y, int width, int height) {
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu) return;
  SDL_GPUTexture* texture = r->pCapturedView;
  r->pCapturedView = nullptr;
  if (!texture || screen_mode_width <= 0 || screen_mode_height <= 0) return;
  const float mw = static_cast<float>(screen_mode_width), mh = static_cast<float>(screen_mode_height);
  float qx[4], qy[4];
  gpu_backend->scene_set_quad_depth(gpu, 0.0f);
  // A black quad over the whole screen comes first, so a picture smaller than the screen gets
  // black surroundings. Positions are measured against the screen mode's size, unlike insets,
  // which use the current view's size.
  quad_corners(0.0f, 0.0f, mw, mh, mw, mh, qx, qy);
  gpu_backend->scene_push_colour_quad(gpu, qx, qy, 0.0f, 0.0f, 0.0f, 1.0f);
  quad_corners(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
               static_cast<float>(y + height), mw, mh, qx, qy);
  gpu_backend->scene_push_textured_quad(gpu, qx, qy, texture, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Captures and places a view in one call, so the texture is not kept in the renderer. The capture
// happens before the output size is tested, which means it takes place even when nothing is then
// drawn. The position is in output pixels.
void game_render_compose_player_view(tGameRenderer* r, int target, int capture_width, int capture_height,
                                     int output_width, int output_height, int x, int y, int width, int height) {
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu) return;
  SDL_GPUTexture* texture = gpu_backend->scene_capture_view(gpu, target, capture_width, capture_height);
  if (!texture || output_width <= 0 || output_height <= 0) return;
  float qx[4], qy[4];
  gpu_backend->scene_set_quad_depth(gpu, 0.0f);
  quad_corners(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
               static_cast<float>(y + height), static_cast<float>(output_width), static_cast<float>(output_height),
               qx, qy);
  gpu_backend->scene_push_textured_quad(gpu, qx, qy, texture, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Draws an opaque black strip over the full output width. With an output height of 1080, a y of 0
// and a bar height of 108, it spans normalised y from 1 down to 0.8.
void game_render_fill_bar(tGameRenderer* r, int output_width, int output_height, int y, int bar_height) {
  tSceneGpuBackend* gpu = gpu_if_active(r);
  if (!gpu || output_width <= 0 || output_height <= 0) return;
  float qx[4], qy[4];
  gpu_backend->scene_set_quad_depth(gpu, 0.0f);
  quad_corners(0.0f, static_cast<float>(y), static_cast<float>(output_width), static_cast<float>(y + bar_height),
               static_cast<float>(output_width), static_cast<float>(output_height), qx, qy);
  gpu_backend->scene_push_colour_quad(gpu, qx, qy, 0.0f, 0.0f, 0.0f, 1.0f);
}

void game_render_dim(tGameRenderer* r) {
  if (tSceneGpuBackend* gpu = gpu_if_active(r)) {
    // The strength is kept as well as drawn, so game_render_frame_dim can report it until the next
    // frame begins.
    r->fFrameDim = 0.8f;
    gpu_backend->scene_set_quad_depth(gpu, 0.0f);
    gpu_backend->scene_push_dim_quad(gpu, r->fFrameDim);
  }
}

float game_render_frame_dim(const tGameRenderer* r) { return r ? r->fFrameDim : 0.0f; }

// Depth is set whenever a back end exists, without regard to the mode. The inset, capture, bar and
// dim functions set it back to 0 themselves before they push their quads.
void game_render_set_quad_depth(tGameRenderer* r, float depth) {
  if (r && r->pGpu) gpu_backend->scene_set_quad_depth(r->pGpu, depth);
}

void game_render_set_quad_corner_depths(tGameRenderer* r, const float* depths) {
  if (r && r->pGpu) gpu_backend->scene_set_quad_corner_depths(r->pGpu, depths);
}

void game_render_set_view_player(tGameRenderer* r, int index) {
  if (r) r->uiViewPlayer = static_cast<uint32_t>(index);
}

// ---- targets, camera, projection, textures ----

void game_render_set_target_rect(tGameRenderer* r, int x, int y, int width, int height) {
  if (!r) return;
  // The size is also kept in the renderer, because game_render_end_frame falls back on it when the
  // screen mode has no size.
  r->nTargetWidth = width;
  r->nTargetHeight = height;
  game_render_sw_set_target(r->pSw, x, y, width, height);
  retained_scene_set_viewport(r->pScene, x, y, width, height);
  // A view drawn into an inset keeps the inset's viewport (its field of view).
  if (r->bInsetActive && r->pGpu)
    gpu_backend->scene_set_viewport(r->pGpu, 0, 0, r->nInsetViewportWidth, r->nInsetViewportHeight);
}

void game_render_set_reference_height(tGameRenderer* r, int height) {
  if (r) retained_scene_set_reference_height(r->pScene, height);
}

void game_render_set_frame_buffer(tGameRenderer* r, uint8_t* buffer, int stride, int width, int height) {
  if (r) retained_scene_set_frame_buffer(r->pScene, buffer, stride, width, height);
}

// The software back end receives the camera first, but the result comes from the scene. Without a
// renderer the result is 0.
uint8_t game_render_set_camera(tGameRenderer* r, const tSceneCamera* camera) {
  if (!r) return 0;
  game_render_sw_set_camera(r->pSw, camera);
  return retained_scene_set_camera(r->pScene, camera);
}

void game_render_get_camera(tGameRenderer* r, tSceneCamera* camera) {
  if (r && r->pGpu && camera) gpu_backend->scene_get_camera(r->pGpu, camera);
}

void game_render_set_projection(tGameRenderer* r, const tSceneProjection* projection) {
  if (!r) return;
  game_render_sw_set_projection(r->pSw, projection);
  retained_scene_set_projection(r->pScene, projection);
}

void game_render_get_projection(tGameRenderer* r, tSceneProjection* projection) {
  if (r && r->pGpu && projection) gpu_backend->scene_get_projection(r->pGpu, projection);
}

int game_render_load_texture(tGameRenderer* r, const uint8_t* pack, int width, int height, int index, int half) {
  if (!r) return 0;
  // A pending switch counts as already made. A texture loaded between a request for the GPU and
  // the next frame is therefore uploaded, not held back.
  const uint32_t effective = r->bSwitchPending ? r->uiRequestedMode : r->uiCurrentMode;
  // Textures loaded while the GPU is not drawing wait in the retained scene
  // until the next switch to GPU (unless they are kept there anyway).
  retained_scene_set_gpu_upload(r->pScene, effective == MODE_GPU || r->bTexturesAlways);
  int sw_slot = game_render_sw_load_texture(r->pSw, pack, width, height, index, half);
  int scene_slot = retained_scene_load_texture(r->pScene, pack, width, height, index, half);
  // One successful back end is enough for a handle. Index 0 returns 1 and index 31 returns 32,
  // while 0 reports failure.
  return index >= 0 && index < 32 && (sw_slot || scene_slot) ? index + 1 : 0;
}

void game_render_free_texture(tGameRenderer* r, int handle) {
  if (!r || handle < 1 || handle > 32) return;
  const int index = handle - 1;
  // The two back ends number their slots separately, so the index is looked up in each instead of
  // one slot number being shared.
  retained_scene_free_texture(r->pScene, retained_scene_texture_slot(r->pScene, index));
  game_render_sw_free_texture(r->pSw, game_render_sw_texture_slot(r->pSw, index));
}

int game_render_has_texture(const tGameRenderer* r, int index) {
  if (!r || index < 0 || index >= 32) return 0;
  return retained_scene_texture_slot(r->pScene, index) || game_render_sw_texture_slot(r->pSw, index) ? index + 1 : 0;
}

void game_render_get_texture_stats(tGameRenderer* r, tGameRenderTextureStats* stats) {
  if (!stats) return;
  *stats = {};
  // The figures are already cleared here, so a missing renderer or GPU back end reports zeros.
  if (!r) return;
  stats->nRetainedSlots = retained_scene_texture_slots_in_use(r->pScene);
  if (r->pGpu) {
    stats->nGpuTextureSets = gpu_backend->scene_count_texture_sets(r->pGpu);
    stats->nGpuTileTextures = gpu_backend->scene_count_tile_textures(r->pGpu);
  }
}

int game_render_set_block_slot(tGameRenderer* r, int slot, const uint8_t* picture) {
  return r ? game_render_sw_set_block_slot(r->pSw, slot, picture) : 0;
}

void game_render_clear_block_slot(tGameRenderer* r, int slot) {
  if (r) game_render_sw_clear_block_slot(r->pSw, slot);
}

void game_render_draw_block(tGameRenderer* r, int slot, int block, int x, int y, int tint) {
  if (r) game_render_sw_draw_block(r->pSw, slot, block, x, y, tint);
}

void game_render_print_block(tGameRenderer* r, int slot, int block, uint8_t* destination) {
  if (r) game_render_sw_print_block(r->pSw, slot, block, destination);
}

// In GPU mode the palette is ignored here; palette_colour reads the master palette each time it
// needs a colour.
void game_render_set_palette(tGameRenderer* r, const uint8_t* palette) {
  if (r && r->uiCurrentMode == MODE_SOFTWARE) game_render_sw_set_palette(r->pSw, palette);
}

// ---- drawing ----

void game_render_draw_polygon(tGameRenderer* r, tPolygonRecord* record, int handle, const uint8_t* remap) {
  if (!r || !record) return;
  // Split view takes the software path although the mode is GPU, and so does a missing GPU back
  // end.
  if (r->uiCurrentMode == MODE_SOFTWARE || !r->pGpu || r->bSplitView) {
    game_render_sw_draw_polygon(r->pSw, record, sw_slot_of_handle(r, handle));
    return;
  }
  const float w = static_cast<float>(screen_width), h = static_cast<float>(screen_height);
  float qx[4], qy[4];
  // The record's points are in pixels of the current view and are converted in the order in which
  // they are stored.
  for (int i = 0; i < 4; ++i) {
    qx[i] = normal_x(static_cast<float>(record->aPoints[i].x), w);
    qy[i] = normal_y(static_cast<float>(record->aPoints[i].y), h);
  }
  game_render_gpu_polygon(r, record->uiFlags, qx, qy, handle, remap);
}

void game_render_draw_polygon_sw(tGameRenderer* r, tPolygonRecord* record, int handle) {
  if (r && record) game_render_sw_draw_polygon(r->pSw, record, sw_slot_of_handle(r, handle));
}

void game_render_gpu_polygon(tGameRenderer* r, uint32_t flags, const float* x, const float* y, int handle,
                             const uint8_t* remap) {
  if (!r || !r->pGpu) return;
  const int number = static_cast<int>(flags & POLY_COLOUR_MASK);
  float rgb[3];
  // The low bits of the flags serve twice: as a palette index, optionally passed through the remap
  // table, and unmapped as the picture number within a texture.
  palette_colour(remap ? remap[number] : number, rgb);
  const float alpha = (flags & POLY_SHADE_MODE) ? 0.5f : 1.0f;
  if (handle) {
    // Handle 19, texture index 18, is fetched through a separate call. The other handles use the
    // plain lookup with their index.
    SDL_GPUTexture* texture = handle == 19 ? gpu_backend->scene_slot_texture_alt(r->pGpu, 18, number)
                                           : gpu_backend->scene_slot_texture(r->pGpu, handle - 1, number);
    if (texture && gpu_backend->scene_push_textured_quad(r->pGpu, x, y, texture, rgb[0], rgb[1], rgb[2], alpha))
      return;
  }
  // This is reached for a handle of 0, and also when the texture is missing or the textured quad
  // is refused, so the polygon still appears in its flat colour.
  gpu_backend->scene_push_colour_quad(r->pGpu, x, y, rgb[0], rgb[1], rgb[2], alpha);
}

void game_render_draw_quad(tGameRenderer* r, uint32_t colour_flags, const float* x, const float* y, int handle) {
  if (gpu_if_active(r) && !r->bSplitView) game_render_gpu_polygon(r, colour_flags, x, y, handle, nullptr);
}

// There is no mode test here, because objects go to the retained scene in both modes. A handle
// without a usable texture is passed on as slot 0.
void game_render_draw_object_mode(tGameRenderer* r, const tSurfaceRecord* record, int handle, uint32_t colour_flags,
                                  uint32_t mode, float whole_depth) {
  if (!r) return;
  const int slot = handle >= 1 && handle <= 32 ? retained_scene_texture_slot(r->pScene, handle - 1) : 0;
  const tObjectMode object_mode = {mode, whole_depth};
  retained_scene_draw_object(r->pScene, record, slot, colour_flags, &object_mode);
}

void game_render_draw_object(tGameRenderer* r, const tSurfaceRecord* record, int handle, uint32_t colour_flags,
                             float whole_depth) {
  game_render_draw_object_mode(r, record, handle, colour_flags, OBJECT_MODE_DEFAULT, whole_depth);
}

void game_render_draw_car(tGameRenderer* r, int car, const tCarDrawPose* pose, const tCarDrawOptions* options) {
  if (!r || !pose) return;
  if (r->uiCurrentMode == MODE_SOFTWARE) {
    game_render_sw_draw_car(r->pSw, car, pose, options);
    return;
  }
  // In split view the car is drawn by the software back end as well, and then the GPU path below
  // runs too.
  if (r->bSplitView) game_render_sw_draw_car(r->pSw, car, pose, options);
  if (r->pGameGpu && r->pGpu) {
    gpu_backend->scene_draw_car(r->pGameGpu, r->pGpu, car, pose, options);
    // An inset's tags stay out of its player view's smoothing.
    gpu_backend->scene_draw_car_tags(car, pose, r->bInsetActive ? -1 : static_cast<int>(r->uiViewPlayer));
  }
  track_hooks->draw_car_gpu(car, *pose);
}

namespace {

// The part of the square -1..1 where f(x, y) = (x - px) dx + (y - py) dy >= 0,
// as up to 8 points (x, y).
int horizon_clip_polygon(float px, float py, float dx, float dy, float* points) {
  // Walks the square's edges in order, keeping corners on the wanted side and adding a point where
  // an edge crosses the line. Four edges with at most two points each give the limit of 8, so the
  // caller's array needs 16 floats. A corner exactly on the line can be written twice.
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  auto f = [&](const float* c) { return (c[0] - px) * dx + (c[1] - py) * dy; };
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    const float* a = corners[i];
    const float* b = corners[(i + 1) % 4];
    const float fa = f(a), fb = f(b);
    if (fa >= 0) {
      points[2 * n] = a[0];
      points[2 * n + 1] = a[1];
      ++n;
    }
    if ((fa > 0) != (fb > 0)) {
      // The two values lie on different sides, so they differ and the division has a non-zero
      // divisor. With -0.5 and 1.5 the crossing is at t = -0.5 / -2 = 0.25 along the edge.
      const float t = fa / (fa - fb);
      points[2 * n] = a[0] + t * (b[0] - a[0]);
      points[2 * n + 1] = a[1] + t * (b[1] - a[1]);
      ++n;
    }
  }
  return n;
}

int ground_colour() { return horizon_ground_colour(); }

}  // namespace

// Software mode hands over the whole job. In GPU mode the horizon becomes a ground colour, a fill
// flag and a polygon for the non-ground side. With the defaults of -1, 0 and no points, no ground
// is passed on.
void game_render_draw_horizon(tGameRenderer* r, const tSceneCamera* camera, const tSceneProjection* projection) {
  if (!r || !camera || !projection) return;
  if (r->uiCurrentMode == MODE_SOFTWARE) {
    game_render_sw_draw_horizon(r->pSw, camera, projection);
    return;
  }
  float sky[3];
  palette_colour(145, sky);
  gpu_backend->scene_set_sky_color(r->pGpu, sky[0], sky[1], sky[2]);
  game_render_sw_set_camera(r->pSw, camera);
  game_render_sw_set_projection(r->pSw, projection);

  int colour = -1, fill = 0, count = 0;
  float points[16];
  if (!(detail_flags & 0x10)) {
    if (g_vr_horizon_plane.eye_rendering == 1) {
      const float a = g_vr_horizon_plane.a, b = g_vr_horizon_plane.b, c = g_vr_horizon_plane.c;
      const float corner_x[4] = {-1, 1, 1, -1}, corner_y[4] = {-1, -1, 1, 1};
      // A corner with a negative value lies on the ground side. Counting them separates three
      // cases: 0 means no ground in sight, 4 means nothing but ground, and 1 to 3 means that the
      // line crosses the view.
      int negative = 0;
      for (int i = 0; i < 4; ++i) negative += (a * corner_x[i] + b * corner_y[i] + c) < 0 ? 1 : 0;
      if (negative > 0) {
        colour = ground_colour();
        fill = 1;
        const float norm = a * a + b * b;
        // The point passed in is the one on the line nearest to the centre, which makes the clip
        // function equal a x + b y + c. With a = 0, b = 1 and c = 0.5 the point is (0, -0.5), two
        // corners are negative, and the part from y = -0.5 up to 1 is kept.
        if (negative < 4 && norm > 0) count = horizon_clip_polygon(-a * c / norm, -b * c / norm, a, b, points);
      }
    } else {
      const int pitch = camera_pitch & ANGLE_MASK, roll = camera_roll & ANGLE_MASK;
      const float s = sin_table[pitch];
      // Looking steeply down fills the view with ground and needs no polygon. Looking steeply up,
      // above 0.7, matches neither branch and leaves the defaults. This also keeps the tangent
      // used below away from its very large values.
      if (s < -0.7f) {
        colour = ground_colour();
        fill = 1;
      } else if (s <= 0.7f) {
        const float t = tan_table[pitch] * static_cast<float>(VIEWDIST);
        const float sr = sin_table[roll], cr = cos_table[roll];
        // The horizon's reference point is worked out in view pixels and then normalised. With no
        // roll, xbase 160, scr_size 64 and a width of 320, x is 160 * 2 / 320 - 1 = 0. A view
        // without a size uses 0 instead of dividing by it.
        const float ex = screen_width > 0
                             ? ((xbase - sr * t) * scr_size / 64.0f) * 2.0f / screen_width - 1.0f
                             : 0.0f;
        const float ey = screen_height > 0
                             ? 1.0f - ((t * cr + 199 - ybase) * scr_size / 64.0f) * 2.0f / screen_height
                             : 0.0f;
        // The direction across the horizon is scaled by the view's width and height because
        // normalised coordinates stretch the two axes differently. Without this a rolled horizon
        // would have the wrong slope in a view that is not square.
        float dx = sr * screen_width, dy = cr * screen_height;
        // A negative cosine means that the pitch has gone past the vertical and the view is upside
        // down, so the ground and sky sides change places.
        if (cos_table[pitch] < 0) {
          dx = -dx;
          dy = -dy;
        }
        count = horizon_clip_polygon(ex, ey, dx, dy, points);
        const float corner_x[4] = {-1, 1, 1, -1}, corner_y[4] = {-1, -1, 1, 1};
        // One corner on the ground side is enough to need the fill. If there is none, the polygon
        // covers the whole square and the flag stays 0.
        for (int i = 0; i < 4; ++i)
          if ((corner_x[i] - ex) * dx + (corner_y[i] - ey) * dy < 0) fill = 1;
        colour = ground_colour();
      }
    }
  }
  gpu_backend->scene_set_horizon(r->pGpu, colour, fill, count ? points : nullptr, count);
  if (!(detail_flags & 0x8)) draw_sky_objects();
}

// In GPU mode fading in just restores the sound volume, while fading out starts a palette fade
// that game_render_end_frame advances. Callers can follow it with game_render_fade_running.
void game_render_fade(tGameRenderer* r, int fade_in) {
  if (!r) return;
  if (r->uiCurrentMode == MODE_SOFTWARE) {
    game_render_sw_fade(r->pSw, fade_in);
  } else if (fade_in) {
    restore_sample_volume();
  } else {
    fade_palette(0);
  }
}

int game_render_fade_running(const tGameRenderer* r) {
  if (!r) return 0;
  return r->uiCurrentMode == MODE_SOFTWARE ? game_render_sw_fade_running(r->pSw) : fade_palette_running();
}

// ---- GPU settings ----

#define FORWARD_SETTING(name, type)                       \
  void game_render_##name(tGameRenderer* r, type value) { \
    if (r) gpu_backend->scene_##name(r->pGpu, value);     \
  }
// Each line makes one function: set_gamma, for example, becomes game_render_set_gamma, which calls
// scene_set_gamma. There is no mode test, so settings are passed on while software is drawing too.
// A new setting needs a back-end function of the matching name and type.
FORWARD_SETTING(set_texture_filter, int)
FORWARD_SETTING(set_trilinear, int)
FORWARD_SETTING(set_disable_mipmaps, int)
FORWARD_SETTING(set_anisotropy, int)
FORWARD_SETTING(set_lod_bias, float)
FORWARD_SETTING(set_render_scale, float)
FORWARD_SETTING(set_fog_density, float)
FORWARD_SETTING(set_gamma, float)
FORWARD_SETTING(set_antialiasing, int)
FORWARD_SETTING(set_fog_start, float)
FORWARD_SETTING(set_saturation, float)
FORWARD_SETTING(set_contrast, float)
FORWARD_SETTING(set_vignette, float)
FORWARD_SETTING(set_fov, float)
FORWARD_SETTING(set_transparent_borders, int)
FORWARD_SETTING(set_wireframe, int)
FORWARD_SETTING(set_culling, int)
FORWARD_SETTING(set_brightness, float)
FORWARD_SETTING(set_vsync, int)
FORWARD_SETTING(set_crt_filter, tCrtFilter*)
#undef FORWARD_SETTING

void game_render_set_fog_color(tGameRenderer* r, float red, float green, float blue) {
  if (r) gpu_backend->scene_set_fog_color(r->pGpu, red, green, blue);
}

// Turns both facades the same way, saves the choice and leaves the switch itself to each one's
// next frame. If the menus cannot leave software but the race has asked for the GPU, the first
// step gives 0 and the race's wish turns it into 1, so the key goes back to software. At the next
// press both want software and the result stays 0, for the GPU.
void toggle_rendering_mode() {
  if (!g_frontend_renderer) return;
  int software = frontend_render_wants_software(g_frontend_renderer) ? 0 : 1;
  // Menus without a GPU path stay in software: the race view's own wish
  // then decides which way the key turns.
  if (!software && renderer && renderer->uiRequestedMode == 0) software = 1;
  settings_request_renderer_gpu(software == 0);
  frontend_render_set_software(g_frontend_renderer, software);
  game_render_set_software(renderer, software);
  save_settings_file();
}

// The renderer is tested here first because game_render_is_software answers 1 for a null one. The
// separate value -1 lets the caller tell no race renderer from software drawing.
int game_render_pace_mode() { return renderer ? (game_render_is_software(renderer) ? 1 : 0) : -1; }
