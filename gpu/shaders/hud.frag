#version 450
// The 8-bit frame as a layer over the GPU view (colour 0 is clear), with the
// vignette darkening towards the corners.
layout(location = 0) in vec2 inUV;
layout(set = 2, binding = 0) uniform sampler2D hudTexture;
layout(set = 3, binding = 0) uniform HUDPixelUniforms {
  float vigStrength;
  float _pad0;
  float _pad1;
  float _pad2;
};
layout(location = 0) out vec4 outColour;

void main() {
  vec2 p = inUV * 2.0 - 1.0;
  float v = clamp(vigStrength * dot(p, p), 0.0, 1.0);
  vec4 texel = texture(hudTexture, inUV);
  if (texel.a < 0.5) {
    if (vigStrength <= 0.0) discard;
    outColour = vec4(0.0, 0.0, 0.0, v);
  } else {
    outColour = vec4(texel.rgb * (1.0 - v), texel.a);
  }
}
