// The start and end of every GPU game-view frame: the frame begin (palette
// check, present mode, counters, pick state, the frame's command buffer),
// the present call, the cache of small palette colour textures that the
// palette check guards, and the FPS counter that the end-of-frame path
// prints into the 8-bit frame (which becomes the frame's HUD layer). Main
// thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tSceneGpuBackend;

// Starts a frame: stores the start time; when the palette changed since the
// last frame (its hash), waits for the GPU and drops every palette colour
// texture; applies a pending present mode (windowed only); resets the
// queues and counters, the overlay's labels and the pick hit; copies the
// pick request; acquires the frame's command buffer (none: the frame draws
// and submits nothing).
void scene_begin_frame(tSceneGpuBackend* b);
// Records and submits the frame to the window's swapchain (a windowless back
// end keeps the picture in its scene colour target).
void scene_present_frame(tSceneGpuBackend* b);

// The hash the frame begin compares: h = h x 0x9E3779B1 XOR (b0 << 16 |
// b2 << 8 | b1) over the 256 entries' stored bytes b0, b1, b2.
uint32_t scene_palette_hash(const uint8_t* palette);
// The present mode for a V-sync wish: IMMEDIATE without V-sync; with it
// MAILBOX when the window offers it, else VSYNC.
SDL_GPUPresentMode scene_present_mode(bool vsync, bool mailbox_supported);

// The 4x4 mipmapped texture of palette entry 0..255 (alpha 255) for the
// quad builder and the sky, made on first use; none for other indices or
// when it cannot be made (the next request tries again).
SDL_GPUTexture* scene_surface_colour_texture(tSceneGpuBackend* b, int index);

// Measures the frame time and prints "N FPS" into the 8-bit screen buffer
// in the corner the FpsDisplay setting names (nothing while it is 0).
void fps_counter_draw();
// Where the counter's text of `length` characters goes on a W x H screen:
// false when it does not fit.
bool fps_counter_position(int setting, int length, int screen_w, int screen_h, bool split, int* x, int* y);
// One sample of the smoothed frame time: ms is taken when 0.1 < ms < 2000
// (directly when nothing was smoothed yet, else 0.9 old + 0.1 new).
float fps_counter_smooth(float smoothed, float ms);
// Forgets the counter's last reading and smoothed time.
void fps_counter_reset();
