#version 450
// Menu pictures, sprite blocks, text and rectangles: an optional cut-out of
// transparent texels (else the texel is opaque), an optional replacement of one colour (text glyphs are
// drawn in one colour and recoloured; rectangles are white recoloured), then
// the draw's alpha.
layout(location = 0) in vec2 inUV;
layout(set = 2, binding = 0) uniform sampler2D menuTexture;

layout(set = 3, binding = 0) uniform PixelUniforms {
  float alphaMul;
  float transparentColorR, transparentColorG, transparentColorB;
  float replaceFromR, replaceFromG, replaceFromB;
  float replaceToR, replaceToG, replaceToB;
  float _pad0, _pad1;
};

layout(location = 0) out vec4 outColour;

void main() {
  vec4 c = texture(menuTexture, inUV);
  // With the cut-out on, transparent texels are dropped; with it off the
  // texture is drawn opaque (palette index 0 in its own colour).
  if (transparentColorR >= 0.0 && c.a < 0.5) discard;
  c.a = 1.0;
  if (replaceFromR >= 0.0 && abs(c.r - replaceFromR) < 0.004 && abs(c.g - replaceFromG) < 0.004 &&
      abs(c.b - replaceFromB) < 0.004)
    c.rgb = vec3(replaceToR, replaceToG, replaceToB);
  c.a *= alphaMul;
  outColour = c;
}
