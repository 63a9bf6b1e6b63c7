#version 450
// 2-D colour quads: position already in normalised device coordinates with depth.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColour;
layout(location = 0) out vec4 outColour;

void main() {
  gl_Position = vec4(inPosition, 1.0);
  outColour = inColour;
}
