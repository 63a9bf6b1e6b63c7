#version 450
#extension GL_GOOGLE_include_directive : require
// Darkening quads with the software renderer's visible borders: within half
// a screen pixel of the quad's edge the colour is squared (darker).
layout(location = 0) in vec2 inUV;
layout(location = 1) in float inViewDepth;
layout(set = 2, binding = 0) uniform sampler2D sceneTexture;
#include "scene_grading.glsl"
layout(location = 0) out vec4 outColour;

void main() {
  vec4 texel = texture(sceneTexture, inUV);
  if (texel.a < 0.5) discard;
  vec3 c = scene_grade(texel.rgb, inViewDepth);
  vec2 e = min(inUV, 1.0 - inUV);
  vec2 w = max(fwidth(inUV), vec2(0.000001));
  float r = min(e.x / w.x, e.y / w.y);
  if (r < 0.5) c = c * c;
  outColour = vec4(c, 1.0);
}
