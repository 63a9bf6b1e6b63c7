#version 450
// The 8-bit frame as a layer over the GPU view (colour 0 is clear), with the
// vignette darkening towards the corners. The frame holds palette indices,
// each taken whole (the sampler is the nearest one: a blend of two indices
// is no colour) and looked up in the palette's texture.
layout(location = 0) in vec2 inUV;
layout(set = 2, binding = 0) uniform sampler2D hudTexture;
layout(set = 2, binding = 1) uniform sampler2D hudPalette;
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
  float index = texture(hudTexture, inUV).r * 255.0;
  vec4 texel = texture(hudPalette, vec2((index + 0.5) / 256.0, 0.5));
  if (texel.a < 0.5) {
    if (vigStrength <= 0.0) discard;
    outColour = vec4(0.0, 0.0, 0.0, v);
  } else {
    outColour = vec4(texel.rgb * (1.0 - v), texel.a);
  }
}
