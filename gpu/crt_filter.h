// The CRT filter that frame presentation draws the frame through.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tCrtFilter;

// The filter, or null when it cannot be made.
tCrtFilter* crt_filter_create(SDL_GPUDevice* device, SDL_Window* window);
void crt_filter_destroy(tCrtFilter* filter);
// Nonzero selects the VGA variant, 0 the Hyllian variant.
void crt_filter_set_mode(tCrtFilter* filter, int vga);
// One render pass that clears the target and draws the source region
// (0, 0, width, height) into the target rectangle.
void crt_filter_apply(tCrtFilter* filter, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* source,
                      uint32_t source_width, uint32_t source_height, SDL_GPUTexture* target, uint32_t x, uint32_t y,
                      uint32_t width, uint32_t height);
