/*
 * Brings the game's 8-bit screen buffer to the window. A frame is expanded through the working
 * palette into a transfer buffer, uploaded to the frame texture, and drawn into a letterboxed
 * rectangle of the swapchain texture by the CRT filter or a plain blit, with the debug overlay
 * rendered over it. Snapshot mode and the VR focus window branch off before any GPU work; the
 * latter gets its picture through SDL surfaces. The GPU paths share the redraw countdown and give
 * a frame up without a retry when the window cannot take it.
 */
#include "platform/present.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <algorithm>

#include "base/game_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/platform_hooks.h"
#include "platform/settings.h"

// Set once the main window has yielded a swapchain texture; nothing here clears it again.
bool g_window_frame_shown = false;

// Expands a 6-bit entry to 8 bits and swaps the stored red, blue, green order: 63 becomes 255 and
// 32 becomes 32 * 255 / 63 = 129. Components must not exceed 63, since 64 would give 259 and wrap
// to 3 in a byte.
void palette_colour(const uint8_t* palette, uint8_t index, uint8_t out[4]) {
  const uint8_t* entry = palette + index * 3;
  out[0] = static_cast<uint8_t>(entry[0] * 255 / 63);
  out[1] = static_cast<uint8_t>(entry[2] * 255 / 63);
  out[2] = static_cast<uint8_t>(entry[1] * 255 / 63);
  out[3] = 255;
}

void convert_pixels(const uint8_t* pixels, size_t count, const uint8_t* palette, uint8_t* out) {
  // One table of the 256 colours, then one 4-byte copy a pixel.
  uint8_t colours[256][4];
  for (int i = 0; i < 256; ++i) palette_colour(palette, static_cast<uint8_t>(i), colours[i]);
  for (size_t i = 0; i < count; ++i) std::copy_n(colours[pixels[i]], 4, out + i * 4);
}

void letterbox_rect_in_window(unsigned w, unsigned h, float aspect, int pw, int ph, SDL_GPUViewport* out) {
  if (!out) return;
  *out = SDL_GPUViewport{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
  // Without a usable size or aspect the result stays the whole target set above; the negated test
  // also catches an aspect that is not a number.
  if (w == 0 || h == 0 || !(aspect > 0)) return;
  float a = aspect;
  float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // For a 640 x 400 target shown in a 1280 x 720 window with aspect 1.6, the corrected aspect is
  // 720 * 640 * 1.6 / (1280 * 400) = 1.44. The picture becomes 576 x 400 at x = 32, and stretching
  // the target to the window makes it 1152 x 720, which is 1.6 again.
  if (pw > 0 && ph > 0 && (w != static_cast<unsigned>(pw) || h != static_cast<unsigned>(ph))) {
    // The target is not the window's size: keep the picture's aspect as the
    // window shows it.
    float corrected = static_cast<float>(ph) * fw * aspect / (static_cast<float>(pw) * fh);
    if (corrected > 0) a = corrected;
  }
  if (fw / fh > a) {
    out->h = fh;
    out->w = fh * a;
    out->x = (fw - fh * a) * 0.5f;
  } else {
    out->w = fw;
    out->h = fw / a;
    out->y = (fh - fw / a) * 0.5f;
  }
}

static bool window_pixel_size(SDL_Window* window, int* pw, int* ph) {
  *pw = *ph = 0;
  return window && SDL_GetWindowSizeInPixels(window, pw, ph) && *pw > 0 && *ph > 0;
}

void letterbox_rect(unsigned w, unsigned h, float aspect, SDL_GPUViewport* out) {
  int pw, ph;
  // Sizes of 0 switch the window correction off, so the aspect then applies to the target itself.
  if (!window_pixel_size(g_window, &pw, &ph)) pw = ph = 0;
  letterbox_rect_in_window(w, h, aspect, pw, ph, out);
}

// Rounds the letterbox to whole pixels and keeps it inside the target. The order of the clamps
// matters: x and y are brought below the target size first, so that the unsigned subtractions at
// the end cannot wrap.
SDL_Rect present_destination(unsigned sw, unsigned sh, int pw, int ph) {
  SDL_GPUViewport v;
  letterbox_rect_in_window(sw, sh, FRAME_ASPECT, pw, ph, &v);
  unsigned x = static_cast<unsigned>(v.x + 0.5f), y = static_cast<unsigned>(v.y + 0.5f);
  unsigned w = static_cast<unsigned>(v.w + 0.5f), h = static_cast<unsigned>(v.h + 0.5f);
  if (x >= sw) x = 0;
  if (y >= sh) y = 0;
  // A very thin picture could round to 0, so it keeps at least one pixel; for a target of size 0
  // the clamps below bring it back to 0.
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  if (x + w > sw) w = sw - x;
  if (y + h > sh) h = sh - y;
  return SDL_Rect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
}

static bool window_hidden_or_minimised(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

// A redraw countdown above 0 drops this present and counts one off.
static bool take_redraw_countdown() {
  if (g_redraw_countdown <= 0) return false;
  --g_redraw_countdown;
  return true;
}

// Not a pure question: while the redraw countdown runs, each call uses up one count, so ask once
// for each frame. The count goes down even when the window is hidden, because it is tested first.
bool present_should_skip() {
  if (!g_window) return true;
  if (take_redraw_countdown()) return true;
  if (window_hidden_or_minimised(g_window)) return true;
  int pw, ph;
  return !window_pixel_size(g_window, &pw, &ph);
}

// True does not promise a texture: SDL also succeeds with a null one, for instance while too many
// frames are in flight. Callers must test both.
bool acquire_swapchain_texture(SDL_GPUCommandBuffer* command_buffer, SDL_Window* window, SDL_GPUTexture** texture,
                               uint32_t* width, uint32_t* height) {
  if (texture) *texture = nullptr;
  if (!command_buffer || !window) return false;
  const bool acquired = SDL_AcquireGPUSwapchainTexture(command_buffer, window, texture, width, height);
  if (acquired && texture && *texture && window == g_window) g_window_frame_shown = true;
  return acquired;
}

// The frame's size when it is one the frame texture and the upload buffer can
// hold; false otherwise.
static bool frame_size(int* w, int* h) {
  *w = screen_width;
  *h = screen_height;
  return *w > 0 && *h > 0 && *w <= static_cast<int>(FRAME_TEXTURE_WIDTH) && *h <= static_cast<int>(FRAME_TEXTURE_HEIGHT);
}

// Kept from frame to frame and made anew when the frame size changes.
static SDL_Surface* vr_mirror_surface = nullptr;
static bool vr_mirror_logged = false;

static void mirror_to_focus_window() {
  // During these states the focus window is left as it is and keeps the last picture it was given.
  if (game_state == GAME_STATE_RACE || game_state == GAME_STATE_PAUSE_MENU || game_state == GAME_STATE_WINNER_RACE)
    return;
  int w, h;
  if (!screen_buffer || !working_palette || !frame_size(&w, &h)) return;
  if (!vr_mirror_surface || vr_mirror_surface->w != w || vr_mirror_surface->h != h) {
    // SDL ignores a null surface here, so the first frame takes the same path. If the creation
    // below fails the pointer is null and the next frame tries again.
    SDL_DestroySurface(vr_mirror_surface);
    vr_mirror_surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);
    if (!vr_mirror_surface) return;
  }
  if (!SDL_LockSurface(vr_mirror_surface)) return;
  uint8_t* pixels = static_cast<uint8_t*>(vr_mirror_surface->pixels);
  // With packed rows the frame converts in one call and builds the colour table once; padded rows
  // need a call, and a table, for each row.
  if (vr_mirror_surface->pitch == w * 4) {
    convert_pixels(screen_buffer, static_cast<size_t>(w) * h, working_palette, pixels);
  } else {
    for (int y = 0; y < h; ++y)
      convert_pixels(screen_buffer + static_cast<size_t>(y) * w, static_cast<size_t>(w), working_palette,
                     pixels + static_cast<size_t>(y) * vr_mirror_surface->pitch);
  }
  SDL_UnlockSurface(vr_mirror_surface);

  SDL_Surface* target = SDL_GetWindowSurface(g_vr_focus_window);
  if (!target) return;
  // The smaller ratio makes the whole frame fit: 640 x 400 in 1000 x 800 gives 1.5625, a picture
  // of 1000 x 625 that starts at y = 87.
  double s = std::min(static_cast<double>(target->w) / w, static_cast<double>(target->h) / h);
  int dw = std::max(1, static_cast<int>(w * s));
  int dh = std::max(1, static_cast<int>(h * s));
  SDL_Rect destination{(target->w - dw) / 2, (target->h - dh) / 2, dw, dh};
  // The scaled blit covers just the centred picture, so the surface is blackened first; otherwise
  // the bars would keep old content.
  SDL_FillSurfaceRect(target, nullptr, SDL_MapSurfaceRGB(target, 0, 0, 0));
  SDL_BlitSurfaceScaled(vr_mirror_surface, nullptr, target, &destination, SDL_SCALEMODE_NEAREST);
  SDL_UpdateWindowSurface(g_vr_focus_window);
  if (!vr_mirror_logged) {
    vr_mirror_logged = true;
    SDL_Log("VR menu mode: mirroring menu frames to the focus window (%dx%d -> %dx%d in %dx%d, frontend state %d)", w,
            h, dw, dh, target->w, target->h, static_cast<int>(game_state));
  }
}

// Records the upload into the caller's command buffer; the texture changes only when that buffer
// is submitted. The caller must have checked w and h with frame_size, since the conversion writes
// w * h * 4 bytes into the transfer buffer.
static void upload_frame(SDL_GPUCommandBuffer* command_buffer, int w, int h) {
  // The true asks SDL to cycle the buffer, so that an earlier frame the GPU is still reading is
  // not overwritten.
  void* mapped = SDL_MapGPUTransferBuffer(g_gpu_device, g_frame_transfer_buffer, true);
  if (mapped) {
    if (screen_buffer && working_palette)
      convert_pixels(screen_buffer, static_cast<size_t>(w) * h, working_palette, static_cast<uint8_t*>(mapped));
    SDL_UnmapGPUTransferBuffer(g_gpu_device, g_frame_transfer_buffer);
  }
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(command_buffer);
  // The row length is left at 0, which SDL takes as rows packed to the region's width, just as
  // convert_pixels writes them.
  SDL_GPUTextureTransferInfo source{};
  source.transfer_buffer = g_frame_transfer_buffer;
  SDL_GPUTextureRegion destination{};
  destination.texture = g_frame_texture;
  destination.w = static_cast<Uint32>(w);
  destination.h = static_cast<Uint32>(h);
  destination.d = 1;
  SDL_UploadToGPUTexture(copy, &source, &destination, false);
  SDL_EndGPUCopyPass(copy);
}

static void draw_frame(SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* target, SDL_Rect r, int w, int h) {
  Uint32 x = static_cast<Uint32>(r.x), y = static_cast<Uint32>(r.y);
  Uint32 dw = static_cast<Uint32>(r.w), dh = static_cast<Uint32>(r.h);
  if (g_crt_filter_setting != 0 && g_crt_filter) {
    // Setting 2 passes 0 as the mode, and every other nonzero setting passes 1.
    platform_hooks->crt_filter_set_mode(g_crt_filter, g_crt_filter_setting != 2);
    platform_hooks->crt_filter_apply(g_crt_filter, command_buffer, g_frame_texture, static_cast<Uint32>(w), static_cast<Uint32>(h),
                     target, x, y, dw, dh);
    return;
  }
  // The blit clears the whole target, so black bars stay around the picture.
  SDL_GPUBlitInfo blit{};
  blit.source.texture = g_frame_texture;
  blit.source.w = static_cast<Uint32>(w);
  blit.source.h = static_cast<Uint32>(h);
  blit.destination.texture = target;
  blit.destination.x = x;
  blit.destination.y = y;
  blit.destination.w = dw;
  blit.destination.h = dh;
  blit.load_op = SDL_GPU_LOADOP_CLEAR;
  blit.clear_color = SDL_FColor{0, 0, 0, 1};
  blit.flip_mode = SDL_FLIP_NONE;
  blit.filter = SDL_GPU_FILTER_NEAREST;
  blit.cycle = false;
  SDL_BlitGPUTexture(command_buffer, &blit);
}

void present_frame() {
  if (g_snapshot_mode) {
    snapshot_steps->snapshot_write_frame();
    return;
  }
  // Any value other than 1 leaves the window untouched, and the redraw countdown is not used up
  // either.
  if (g_screen_ready != 1) return;
  if (g_vr_focus_window) {
    mirror_to_focus_window();
    return;
  }
  if (!g_window) return;
  if (take_redraw_countdown()) return;
  // Without its frame texture (a window the platform did not set up) there
  // is nothing to show the frame with.
  if (!g_frame_texture || !g_frame_transfer_buffer) return;
  int pw, ph;
  if (window_hidden_or_minimised(g_window) || !window_pixel_size(g_window, &pw, &ph)) return;
  int w, h;
  if (!frame_size(&w, &h)) return;

  SDL_GPUCommandBuffer* command_buffer = SDL_AcquireGPUCommandBuffer(g_gpu_device);
  if (!command_buffer) return;
  // Recorded before the swapchain texture is acquired; if that fails, cancelling the command
  // buffer drops the upload with it.
  upload_frame(command_buffer, w, h);
  SDL_GPUTexture* target = nullptr;
  Uint32 sw = 0, sh = 0;
  if (!acquire_swapchain_texture(command_buffer, g_window, &target, &sw, &sh) || !target) {
    // SDL forbids cancelling once a swapchain texture has been acquired, so this is right only on
    // the path that got none. Later exits have to submit.
    SDL_CancelGPUCommandBuffer(command_buffer);
    return;
  }
  draw_frame(command_buffer, target, present_destination(sw, sh, pw, ph), w, h);
  // The overlay hooks in last, over the whole picture.
  platform_hooks->debug_overlay_render(g_debug_overlay, command_buffer, target, sw, sh);
  SDL_SubmitGPUCommandBuffer(command_buffer);
  // How long a player waits for the window's first picture.
  static bool first_presented = false;
  if (!first_presented) {
    first_presented = true;
    SDL_Log("first frame presented %llu ms after SDL's start", static_cast<unsigned long long>(SDL_GetTicks()));
  }
}

// For frames whose game picture is not drawn here: the window is cleared to black and gets the
// overlay alone. It needs no frame texture and no screen buffer, but it counts the redraw
// countdown down like present_frame.
void present_overlay_only() {
  if (!g_gpu_device || !g_window || !g_debug_overlay) return;
  if (take_redraw_countdown()) return;
  int pw, ph;
  if (window_hidden_or_minimised(g_window) || !window_pixel_size(g_window, &pw, &ph)) return;
  SDL_GPUCommandBuffer* command_buffer = SDL_AcquireGPUCommandBuffer(g_gpu_device);
  if (!command_buffer) return;
  SDL_GPUTexture* target = nullptr;
  Uint32 sw = 0, sh = 0;
  if (!acquire_swapchain_texture(command_buffer, g_window, &target, &sw, &sh) || !target) {
    SDL_CancelGPUCommandBuffer(command_buffer);
    return;
  }
  SDL_GPUColorTargetInfo colour{};
  colour.texture = target;
  colour.clear_color = SDL_FColor{0, 0, 0, 1};
  colour.load_op = SDL_GPU_LOADOP_CLEAR;
  colour.store_op = SDL_GPU_STOREOP_STORE;
  // The pass holds no draw calls; starting it with the clear load operation is what blackens the
  // target. It ends before the overlay is called, because SDL allows one open pass at a time in a
  // command buffer.
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(command_buffer, &colour, 1, nullptr);
  SDL_EndGPURenderPass(pass);
  platform_hooks->debug_overlay_render(g_debug_overlay, command_buffer, target, sw, sh);
  SDL_SubmitGPUCommandBuffer(command_buffer);
}
