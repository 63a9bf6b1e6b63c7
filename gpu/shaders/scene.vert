#version 450
// World-space scene vertices through the view's view-projection; the clip w
// (the view depth) goes on for the fog.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUV;

layout(set = 1, binding = 0) uniform SceneVertexUniforms {
  mat4 mvpMatrix;
};

layout(location = 0) out vec2 outUV;
layout(location = 1) out float outViewDepth;

void main() {
  gl_Position = mvpMatrix * vec4(inPosition, 1.0);
  outUV = inUV;
  outViewDepth = gl_Position.w;
}
