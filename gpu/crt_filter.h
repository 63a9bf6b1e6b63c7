// The CRT filter (`crt_filter`): the post-process that makes the finished
// picture look like a cathode-ray screen. It draws a source texture into a
// rectangle of a target texture in one render pass, in one of two variants:
// "VGA" (a sharp-bilinear upscale with alternate-line scanlines and a
// phosphor mask) or "Hyllian" (a cubic horizontal filter with anti-ringing,
// Gaussian scanline beams and a phosphor mask). Frame presentation and the
// scene renderer's frame submission use it; the CRTFilter setting picks the
// variant. Main thread only.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tCrtFilter {
  SDL_GPUDevice* pDevice;  // borrowed
  SDL_GPUGraphicsPipeline* pHyllianPipeline;
  SDL_GPUGraphicsPipeline* pVgaPipeline;
  SDL_GPUSampler* pSampler;
  int32_t nVga;  // 1 selects VGA, any other value Hyllian
};

// The fragment uniform blocks as the shaders declare them.
struct tCrtVgaUniforms {  // CRTVgaUniforms, 48 bytes
  float srcSize[2];
  float dstSize[2];
  float phosphorLayout, scanlineMin, scanlineMax, colorBoostEven, colorBoostOdd, maskStrength, gammaInput,
      gammaOutput;
};
static_assert(sizeof(tCrtVgaUniforms) == 48);
struct tCrtHyllianUniforms {  // CRTUniforms, 56 bytes
  float srcSize[2];
  float dstSize[2];
  float scanlines, beamMin, beamMax, colorBoost, phosphorLayout, maskIntensity, inputGamma, outputGamma,
      antiRinging, _pad;
};
static_assert(sizeof(tCrtHyllianUniforms) == 56);

// The filter for the window's swapchain format (R8G8B8A8 without window), or
// null: no device, missing shaders ("crt_filter: failed to load shaders: %s"),
// pipelines ("crt_filter: failed to create pipeline: %s") or sampler
// ("crt_filter: failed to create sampler: %s").
tCrtFilter* crt_filter_create(SDL_GPUDevice* device, SDL_Window* window);
void crt_filter_destroy(tCrtFilter* filter);
// Callers pass 1 for VGA, 0 for Hyllian; the flag is stored as given.
void crt_filter_set_mode(tCrtFilter* filter, int vga);
int crt_filter_get_mode(const tCrtFilter* filter);
// One render pass that clears the whole target to black and draws the source
// region (0, 0, source width, source height) into the target rectangle.
void crt_filter_apply(tCrtFilter* filter, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* source,
                      uint32_t source_width, uint32_t source_height, SDL_GPUTexture* target, uint32_t x, uint32_t y,
                      uint32_t width, uint32_t height);

// The values the two variants are drawn with.
tCrtVgaUniforms crt_vga_uniforms(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height);
tCrtHyllianUniforms crt_hyllian_uniforms(uint32_t source_width, uint32_t source_height, uint32_t width,
                                         uint32_t height);
