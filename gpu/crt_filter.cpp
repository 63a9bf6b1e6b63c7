/*
 * Draws a source texture into a rectangle of a target with one of two fragment shaders that share
 * a vertex shader and a sampler. Creation builds both pipelines up front, so switching the variant
 * changes only a flag, which the next apply reads to choose the pipeline and its uniform block.
 * The blocks are worked out from the sizes at each apply, so no size is kept between frames. The
 * filter owns its pipelines and sampler but borrows the device, which must outlive it.
 */
#include "gpu/crt_filter.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cstdlib>

#include "gpu/pipelines.h"
#include "gpu/screen_shaders.h"

namespace {

SDL_GPUGraphicsPipeline* make_pipeline(SDL_GPUDevice* device, SDL_GPUTextureFormat format, SDL_GPUShader* vertex,
                                       SDL_GPUShader* fragment) {
  tGpuPipelineDesc desc;
  desc.pVertexShader = vertex;
  desc.pFragmentShader = fragment;
  desc.eColourFormat = format;
  return gpu_pipeline_create(device, desc);
}

// Skips null entries, so that a partly loaded set can be handed over whole.
void release_shaders(SDL_GPUDevice* device, std::initializer_list<SDL_GPUShader*> shaders) {
  for (SDL_GPUShader* shader : shaders)
    if (shader) SDL_ReleaseGPUShader(device, shader);
}

// Either pipeline may be null, as on creation's failure paths; both pointers end null, so a second
// call releases nothing twice.
void release_pipelines(tCrtFilter* f) {
  if (f->pHyllianPipeline) SDL_ReleaseGPUGraphicsPipeline(f->pDevice, f->pHyllianPipeline);
  if (f->pVgaPipeline) SDL_ReleaseGPUGraphicsPipeline(f->pDevice, f->pVgaPipeline);
  f->pHyllianPipeline = f->pVgaPipeline = nullptr;
}

}  // namespace

tCrtVgaUniforms crt_vga_uniforms(uint32_t source_width, uint32_t source_height, uint32_t width, uint32_t height) {
  tCrtVgaUniforms u{};
  u.srcSize[0] = static_cast<float>(source_width);
  u.srcSize[1] = static_cast<float>(source_height);
  u.dstSize[0] = static_cast<float>(width);
  u.dstSize[1] = static_cast<float>(height);
  u.phosphorLayout = 2.0f;
  u.scanlineMin = 0.8f;
  u.scanlineMax = 0.85f;
  u.colorBoostEven = 4.8f;
  u.colorBoostOdd = 1.4f;
  u.maskStrength = 0.1f;
  u.gammaInput = 2.4f;
  u.gammaOutput = 2.62f;
  return u;
}

tCrtHyllianUniforms crt_hyllian_uniforms(uint32_t source_width, uint32_t source_height, uint32_t width,
                                         uint32_t height) {
  tCrtHyllianUniforms u{};
  u.srcSize[0] = static_cast<float>(source_width);
  u.srcSize[1] = static_cast<float>(source_height);
  u.dstSize[0] = static_cast<float>(width);
  u.dstSize[1] = static_cast<float>(height);
  u.scanlines = 0.4f;
  u.beamMin = 0.86f;
  u.beamMax = 1.0f;
  u.colorBoost = 1.4f;
  u.phosphorLayout = 1.0f;
  // The mask keeps its strength up to 2.7 target lines per source line and
  // fades in proportion beyond.
  const float t = source_height ? 2.7f / (static_cast<float>(height) / static_cast<float>(source_height)) : 1.0f;
  // With 400 source lines on 1080 target lines the scale is 2.7, t is 1 and the mask stays at 0.2;
  // on 2160 lines t is 0.5 and the mask 0.1. A source height of 0 takes t = 1 instead of dividing
  // by it.
  u.maskIntensity = 0.2f * std::min(1.0f, t);
  u.inputGamma = 2.4f;
  u.outputGamma = 2.2f;
  u.antiRinging = 1.0f;
  u._pad = 0;
  return u;
}

tCrtFilter* crt_filter_create(SDL_GPUDevice* device, SDL_Window* window) {
  if (!device) return nullptr;
  SDL_GPUShader* vertex =
      screen_shader_create(device, SCREEN_SHADER_FULLSCREEN_VERTEX, SDL_GPU_SHADERSTAGE_VERTEX, 0, 0);
  // The last two arguments count samplers and uniform buffers: apply binds one sampler and pushes
  // one block at slot 0.
  SDL_GPUShader* hyllian =
      screen_shader_create(device, SCREEN_SHADER_CRT_HYLLIAN_FRAGMENT, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 1);
  SDL_GPUShader* vga = screen_shader_create(device, SCREEN_SHADER_CRT_VGA_FRAGMENT, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 1);
  if (!vertex || !hyllian || !vga) {
    SDL_Log("crt_filter: failed to load shaders: %s", SDL_GetError());
    release_shaders(device, {vertex, hyllian, vga});
    return nullptr;
  }
  // The zeroed memory lets the clean-up paths tell which objects exist; it has to be given back
  // with free.
  tCrtFilter* f = static_cast<tCrtFilter*>(std::calloc(1, sizeof(tCrtFilter)));
  if (!f) {
    release_shaders(device, {vertex, hyllian, vga});
    return nullptr;
  }
  f->pDevice = device;
  // A pipeline's colour format must match the texture it draws into, so targets passed to apply
  // need this same format.
  const SDL_GPUTextureFormat format =
      window ? SDL_GetGPUSwapchainTextureFormat(device, window) : SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  f->pHyllianPipeline = make_pipeline(device, format, vertex, hyllian);
  f->pVgaPipeline = make_pipeline(device, format, vertex, vga);
  // SDL allows shaders to be released once the pipelines are made, so they go here on success and
  // failure alike.
  release_shaders(device, {vertex, hyllian, vga});
  if (!f->pHyllianPipeline || !f->pVgaPipeline) {
    SDL_Log("crt_filter: failed to create pipeline: %s", SDL_GetError());
    release_pipelines(f);
    std::free(f);
    return nullptr;
  }
  SDL_GPUSamplerCreateInfo sampler{};
  // Nearest filtering returns whole source texels, and clamping repeats the border texel instead
  // of wrapping to the opposite edge.
  sampler.min_filter = sampler.mag_filter = SDL_GPU_FILTER_NEAREST;
  sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
  sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  f->pSampler = SDL_CreateGPUSampler(device, &sampler);
  if (!f->pSampler) {
    SDL_Log("crt_filter: failed to create sampler: %s", SDL_GetError());
    release_pipelines(f);
    std::free(f);
    return nullptr;
  }
  // VGA is the variant until crt_filter_set_mode is called.
  f->nVga = 1;
  return f;
}

void crt_filter_destroy(tCrtFilter* f) {
  if (!f) return;
  if (f->pSampler) SDL_ReleaseGPUSampler(f->pDevice, f->pSampler);
  release_pipelines(f);
  std::free(f);
}

void crt_filter_set_mode(tCrtFilter* f, int vga) {
  if (f) f->nVga = vga;
}

int crt_filter_get_mode(const tCrtFilter* f) { return f ? f->nVga : 0; }

void crt_filter_apply(tCrtFilter* f, SDL_GPUCommandBuffer* command_buffer, SDL_GPUTexture* source,
                      uint32_t source_width, uint32_t source_height, SDL_GPUTexture* target, uint32_t x, uint32_t y,
                      uint32_t width, uint32_t height) {
  // An empty rectangle returns before the pass opens, so the target is then not even cleared.
  if (!f || !command_buffer || !source || !target || width == 0 || height == 0) return;
  SDL_GPUColorTargetInfo colour{};
  colour.texture = target;
  colour.clear_color = SDL_FColor{0, 0, 0, 1};
  colour.load_op = SDL_GPU_LOADOP_CLEAR;
  colour.store_op = SDL_GPU_STOREOP_STORE;
  // SDL passes do not nest, so the caller must have no other pass open on this command buffer.
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(command_buffer, &colour, 1, nullptr);
  if (!pass) return;
  const SDL_GPUViewport viewport{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                 static_cast<float>(height), 0, 1};
  SDL_SetGPUViewport(pass, &viewport);
  const SDL_Rect scissor{static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)};
  // The clear ignores the scissor, the draw obeys it: the area around the rectangle stays black.
  SDL_SetGPUScissor(pass, &scissor);
  SDL_GPUTextureSamplerBinding binding{source, f->pSampler};
  // The two blocks differ in size and layout, so each branch pushes the one its own shader reads.
  if (f->nVga == 1) {
    SDL_BindGPUGraphicsPipeline(pass, f->pVgaPipeline);
    const tCrtVgaUniforms u = crt_vga_uniforms(source_width, source_height, width, height);
    SDL_PushGPUFragmentUniformData(command_buffer, 0, &u, sizeof u);
  } else {
    SDL_BindGPUGraphicsPipeline(pass, f->pHyllianPipeline);
    const tCrtHyllianUniforms u = crt_hyllian_uniforms(source_width, source_height, width, height);
    SDL_PushGPUFragmentUniformData(command_buffer, 0, &u, sizeof u);
  }
  SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
  // No vertex buffer is bound; the vertex shader makes the covering triangle from the vertex index
  // alone.
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
}
