#version 450
// One triangle that covers the viewport, without vertex input: texture
// coordinate (0, 0) at the top left, (1, 1) at the bottom right.
layout(location = 0) out vec2 outUV;

void main() {
  float a = float(2 * (gl_VertexIndex & 1));
  float b = float(gl_VertexIndex >> 1);
  gl_Position = vec4(2.0 * a - 1.0, 1.0 - 4.0 * b, 0.0, 1.0);
  outUV = vec2(a, 2.0 * b);
}
