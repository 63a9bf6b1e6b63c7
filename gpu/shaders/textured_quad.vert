#version 450
// 2-D textured quads (captured views, insets, name tags, the dim quad).
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColour;
layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColour;

void main() {
  gl_Position = vec4(inPosition, 1.0);
  outUV = inUV;
  outColour = inColour;
}
