#version 450
#extension GL_GOOGLE_include_directive : require
// Signs drawn over everything but what lies clearly in front of them: the
// fragment is compared with a copy of the scene's depth in linear units.
layout(location = 0) in vec2 inUV;
layout(location = 1) in float inViewDepth;
layout(set = 2, binding = 0) uniform sampler2D sceneTexture;
layout(set = 2, binding = 1) uniform sampler2D depthCopy;
#include "scene_grading.glsl"
layout(location = 0) out vec4 outColour;

float linear_depth(float z) { return 1.6e9 / (2e7 - z * 19999920.0); }

void main() {
  float scene_depth = texelFetch(depthCopy, ivec2(gl_FragCoord.xy), 0).r;
  if (linear_depth(gl_FragCoord.z) - linear_depth(scene_depth) > 15000.0) discard;
  vec4 texel = texture(sceneTexture, inUV);
  if (texel.a < 0.5) discard;
  outColour = vec4(scene_grade(texel.rgb, inViewDepth), texel.a);
}
