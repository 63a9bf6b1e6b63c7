#version 450
// The HUD layer's full-screen quad, given in normalised device coordinates.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 0) out vec2 outUV;

void main() {
  gl_Position = vec4(inPosition, 0.0, 1.0);
  outUV = inUV;
}
