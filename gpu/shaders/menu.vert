#version 450
// Menu quads: positions in pixels of the 640x400 menu frame, mapped to clip
// space by the renderer's projection.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUV;

layout(set = 1, binding = 0) uniform VertexUniforms {
  mat4 projectionMatrix;
};

layout(location = 0) out vec2 outUV;

void main() {
  gl_Position = projectionMatrix * vec4(inPosition, 0.0, 1.0);
  outUV = inUV;
}
