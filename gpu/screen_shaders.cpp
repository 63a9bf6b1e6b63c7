#include "gpu/screen_shaders.h"

#include "gpu/scene_gpu_backend.h"

SDL_GPUShader* screen_shader_create(SDL_GPUDevice* device, tScreenShader program, SDL_GPUShaderStage stage,
                                    uint32_t samplers, uint32_t uniform_buffers) {
  if (program < 0 || program >= SCREEN_SHADER_COUNT) return nullptr;
  const tShaderProgram& p = screen_shader_programs[program];
  // These programs have no DXIL form; the scene's rule then passes DXIL over.
  return scene_shader_create(device, stage, p.pSpirv, p.uiSpirvSize, p.pMsl, p.uiMslLength, samplers, uniform_buffers);
}
