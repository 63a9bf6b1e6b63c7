// The scene renderer's shader programs as the build embeds them (sources in
// gpu/shaders/): SPIR-V (entry point "main") and MSL text (entry point
// "main0"). The DXIL forms are empty: no DXIL compiler runs where this
// program is built, so a device that accepts DXIL only gets no shader.
// Besides the thirteen programs of the scene, each fragment program that
// grades its colour comes once more without the grading, for the frames
// whose settings leave the colour as it is; the sky fan has a program that
// only puts down its colour, and the cars' shadows one that reads no
// texture (with and without the grading).
#pragma once
#include <cstddef>
#include <cstdint>

struct tShaderProgram {
  const char* pName;
  const uint8_t* pSpirv;
  size_t uiSpirvSize;
  const char* pMsl;
  size_t uiMslLength;
  const uint8_t* pDxil;
  size_t uiDxilSize;
};

// In the order of the build's program list (gpu/CMakeLists.txt).
enum tSceneShader {
  SCENE_SHADER_SCENE_VERTEX,
  SCENE_SHADER_CUTOUT_FRAGMENT,
  SCENE_SHADER_PLAIN_FRAGMENT,
  SCENE_SHADER_BORDER_FRAGMENT,
  SCENE_SHADER_DEPTH_TESTED_FRAGMENT,
  SCENE_SHADER_MESH_VERTEX,
  SCENE_SHADER_MESH_FRAGMENT,
  SCENE_SHADER_HUD_VERTEX,
  SCENE_SHADER_HUD_FRAGMENT,
  SCENE_SHADER_COLOUR_QUAD_VERTEX,
  SCENE_SHADER_COLOUR_QUAD_FRAGMENT,
  SCENE_SHADER_TEXTURED_QUAD_VERTEX,
  SCENE_SHADER_TEXTURED_QUAD_FRAGMENT,
  SCENE_SHADER_CUTOUT_FRAGMENT_UNGRADED,
  SCENE_SHADER_PLAIN_FRAGMENT_UNGRADED,
  SCENE_SHADER_BORDER_FRAGMENT_UNGRADED,
  SCENE_SHADER_DEPTH_TESTED_FRAGMENT_UNGRADED,
  SCENE_SHADER_MESH_FRAGMENT_UNGRADED,
  SCENE_SHADER_SKY_FRAGMENT,
  SCENE_SHADER_MESH_SHADOW_FRAGMENT,
  SCENE_SHADER_MESH_SHADOW_FRAGMENT_UNGRADED,
  SCENE_SHADER_COUNT
};

extern const tShaderProgram scene_shader_programs[SCENE_SHADER_COUNT];
