// Graphics pipelines of the screen renderers (menus, menu previews, debug
// overlay, CRT filter), made from the few things in which they differ:
// shaders, vertex layout, blending, culling, depth and target format. Every
// one draws triangle lists, filled, counter-clockwise front faces, into one
// colour target.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tGpuPipelineDesc {
  SDL_GPUShader* pVertexShader = nullptr;
  SDL_GPUShader* pFragmentShader = nullptr;
  SDL_GPUTextureFormat eColourFormat = SDL_GPU_TEXTUREFORMAT_INVALID;
  // Source-alpha blending (the colour over what is there, alpha added up to
  // one); off, the fragment replaces the target.
  bool bAlphaBlend = false;
  // One interleaved vertex buffer in slot 0 of this pitch and these
  // attributes; none (0) for shaders that make their own vertices.
  uint32_t uiVertexPitch = 0;
  const SDL_GPUVertexAttribute* pAttributes = nullptr;
  uint32_t uiAttributeCount = 0;
  SDL_GPUCullMode eCull = SDL_GPU_CULLMODE_NONE;
  // A D32 depth target in the pass; the depth test and write only apply with
  // it.
  bool bDepthTarget = false;
  bool bDepthTest = false;
  bool bDepthWrite = false;
  SDL_GPUCompareOp eDepthCompare = SDL_GPU_COMPAREOP_INVALID;
};

// The pipeline, or null (SDL_GetError says why).
SDL_GPUGraphicsPipeline* gpu_pipeline_create(SDL_GPUDevice* device, const tGpuPipelineDesc& desc);
