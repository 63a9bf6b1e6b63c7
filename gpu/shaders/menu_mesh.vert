#version 450
// The menus' turning car and track outline: model-space vertices with UV and
// a colour that tints the texel.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColour;

layout(set = 1, binding = 0) uniform MeshVertexUniforms {
  mat4 mvpMatrix;
};

layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColour;

void main() {
  gl_Position = mvpMatrix * vec4(inPosition, 1.0);
  outUV = inUV;
  outColour = inColour;
}
