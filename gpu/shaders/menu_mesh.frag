#version 450
// Texel times vertex colour, without the race's colour grading.
layout(location = 0) in vec2 inUV;
layout(location = 1) in vec4 inColour;
layout(set = 2, binding = 0) uniform sampler2D meshTexture;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 t = texture(meshTexture, inUV) * inColour;
  if (t.a < 0.01) discard;
  outColour = t;
}
