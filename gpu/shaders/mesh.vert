#version 450
// Car mesh vertices: world position, UV and a colour that tints the texel.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColour;

layout(set = 1, binding = 0) uniform MeshVertexUniforms {
  mat4 mvpMatrix;
};

layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColour;
layout(location = 2) out float outViewDepth;

void main() {
  gl_Position = mvpMatrix * vec4(inPosition, 1.0);
  outUV = inUV;
  outColour = inColour;
  outViewDepth = gl_Position.w;
}
