#version 450
#extension GL_GOOGLE_include_directive : require
// Car meshes and their shadows: texel times vertex colour, graded like the scene.
layout(location = 0) in vec2 inUV;
layout(location = 1) in vec4 inColour;
layout(location = 2) in float inViewDepth;
layout(set = 2, binding = 0) uniform sampler2D meshTexture;
#include "scene_grading.glsl"
layout(location = 0) out vec4 outColour;

void main() {
  vec4 t = texture(meshTexture, inUV) * inColour;
  if (t.a < 0.01) discard;
  outColour = vec4(scene_grade(t.rgb, inViewDepth), t.a);
}
