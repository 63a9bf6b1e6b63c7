#version 450
#extension GL_GOOGLE_include_directive : require
// Textured scene surfaces with holes: texels below half alpha are cut out.
layout(location = 0) in vec2 inUV;
layout(location = 1) in float inViewDepth;
layout(set = 2, binding = 0) uniform sampler2D sceneTexture;
#include "scene_grading.glsl"
layout(location = 0) out vec4 outColour;

void main() {
  vec4 texel = texture(sceneTexture, inUV);
  if (texel.a < 0.5) discard;
  outColour = vec4(scene_grade(texel.rgb, inViewDepth), texel.a);
}
