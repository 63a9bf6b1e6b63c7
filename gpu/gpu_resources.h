// GPU objects made in one step from CPU data, shared by the scene renderer,
// the menu renderer, the frame code and the parity checks: RGBA8 textures
// (optionally with a generated mip chain), vertex and index buffers, and the
// download of a texture's pixels back to the CPU.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

// Mip levels of a full chain: floor(log2(max(width, height))) + 1 (1 for a
// size below 1).
int gpu_texture_mip_levels(int width, int height);

// An RGBA8 texture holding width x height pixels of four bytes (red, green,
// blue, alpha), or null (no device or pixels, a size <= 0, any GPU failure).
// Mipmapped: a full chain, generated from level 0 (and colour-target usage,
// which the generation needs).
SDL_GPUTexture* gpu_texture_create_rgba(SDL_GPUDevice* device, const uint8_t* pixels, int width, int height,
                                        bool mipmapped);

// Records the generation of every mip level after the first of a texture of
// that size (sampler and colour-target usage) from the level above it, with
// a linear filter; nothing for a one-level texture. Used in place of SDL's
// own generation, which halves each side down to 0 and so never writes the
// last levels of a texture that is not square.
void gpu_texture_generate_mipmaps(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture, int width, int height);

// A one-level 2-D texture to draw into: the format and usage given (colour
// or depth target, sampled too where the usage says so), `samples` an
// SDL_GPUSampleCount; null on failure.
SDL_GPUTexture* gpu_target_texture_create(SDL_GPUDevice* device, SDL_GPUTextureFormat format,
                                          SDL_GPUTextureUsageFlags usage, int width, int height, int samples);
// Releases *texture where there is one and clears the pointer.
void gpu_texture_release(SDL_GPUDevice* device, SDL_GPUTexture** texture);

constexpr int GPU_BUFFER_VERTEX = 1;
constexpr int GPU_BUFFER_INDEX = 2;
// A buffer of that usage (GPU_BUFFER_VERTEX or GPU_BUFFER_INDEX) holding the
// data, or null (size 0 included).
SDL_GPUBuffer* gpu_buffer_create_with_data(SDL_GPUDevice* device, int usage, const void* data, uint32_t size);

// Copies mip level `level` of an RGBA8 texture (its size at that level given)
// into `pixels` (width x height x 4 bytes, rows packed) and waits for the
// copy; false on any failure.
bool gpu_texture_download_rgba(SDL_GPUDevice* device, SDL_GPUTexture* texture, int level, int width, int height,
                               uint8_t* pixels);
