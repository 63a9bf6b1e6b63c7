// Frame presentation: the 8-bit frame (screen_buffer, screen_width x
// screen_height) through the working palette onto the screen. On the desktop
// through the GPU (palette conversion into the upload buffer, the 640x400
// frame texture, letterboxed at aspect 1.6, drawn by the CRT filter or a
// plain nearest blit, the overlay on top), in VR menu mode as a software
// mirror into the focus window, in snapshot mode by handing the frame to the
// snapshot writer. Main thread only.
#pragma once
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_rect.h>

#include <cstdint>

constexpr float FRAME_ASPECT = 1.6f;  // the 640x400 picture, also shown for 320x200

// Palette conversion: entry `index` of a 768-byte palette (6-bit components
// stored red, blue, green) as red, green, blue, alpha bytes, each component
// c x 255 / 63 with integer division (63 -> 255, 32 -> 129, 1 -> 4).
void palette_colour(const uint8_t* palette, uint8_t index, uint8_t out[4]);
// `count` pixels of palette indices into `count` x 4 bytes RGBA.
void convert_pixels(const uint8_t* pixels, size_t count, const uint8_t* palette, uint8_t* out);

// The letterbox for a target of w x h: the largest rectangle of aspect
// `aspect` centred in it (depths 0 and 1). When the game window's pixel size
// differs from w x h, the aspect is corrected by their ratio.
void letterbox_rect(unsigned w, unsigned h, float aspect, SDL_GPUViewport* out);
// The same rule for a window of pixel size pw x ph (0 x 0 = no window).
void letterbox_rect_in_window(unsigned w, unsigned h, float aspect, int pw, int ph, SDL_GPUViewport* out);
// The blit rectangle on a swapchain of sw x sh: the letterbox rounded to whole
// pixels, at least 1 x 1 and inside the swapchain.
SDL_Rect present_destination(unsigned sw, unsigned sh, int pw, int ph);

// A frame has gone to the game window (its swapchain) since start-up.
extern bool g_window_frame_shown;

// Shows one frame (see above); a frame that cannot be shown is skipped.
void present_frame();
// Clears the window and draws only the overlay (long operations, the
// data-folder dialog).
void present_overlay_only();
// True when a present would show nothing now (no window, a redraw countdown,
// hidden or minimised, no pixel size); takes one off the redraw countdown.
bool present_should_skip();
// SDL_AcquireGPUSwapchainTexture with guards: the out texture is null first,
// false without a command buffer or window.
bool acquire_swapchain_texture(SDL_GPUCommandBuffer* command_buffer, SDL_Window* window, SDL_GPUTexture** texture,
                               uint32_t* width, uint32_t* height);
