// The shader programs of the menu renderer, the CRT filter and the overlay
// as the build embeds them (sources in gpu/shaders/): SPIR-V (entry point
// "main") and MSL text (entry point "main0"); these have no DXIL forms.
#pragma once
#include <SDL3/SDL_gpu.h>

#include "gpu/scene_shaders.h"  // tShaderProgram

// In the order of the build's screen program list (gpu/CMakeLists.txt).
enum tScreenShader {
  SCREEN_SHADER_MENU_VERTEX,
  SCREEN_SHADER_MENU_FRAGMENT,
  SCREEN_SHADER_MENU_MESH_VERTEX,
  SCREEN_SHADER_MENU_MESH_FRAGMENT,
  SCREEN_SHADER_FULLSCREEN_VERTEX,
  SCREEN_SHADER_CRT_VGA_FRAGMENT,
  SCREEN_SHADER_CRT_HYLLIAN_FRAGMENT,
  SCREEN_SHADER_OVERLAY_FRAGMENT,
  SCREEN_SHADER_COUNT
};

extern const tShaderProgram screen_shader_programs[SCREEN_SHADER_COUNT];

// A shader of one of these programs in the device's format (SPIR-V, else
// MSL; the device's formats may be overridden as for the scene renderer's,
// scene_shader_formats_override), or none.
SDL_GPUShader* screen_shader_create(SDL_GPUDevice* device, tScreenShader program, SDL_GPUShaderStage stage,
                                    uint32_t samplers, uint32_t uniform_buffers);
