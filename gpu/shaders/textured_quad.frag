#version 450
// Only the vertex colour's alpha is used: it fades the texture.
layout(location = 0) in vec2 inUV;
layout(location = 1) in vec4 inColour;
layout(set = 2, binding = 0) uniform sampler2D g_tex;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 texel = texture(g_tex, inUV);
  outColour = vec4(texel.rgb, texel.a * inColour.a);
}
