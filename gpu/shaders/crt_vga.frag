#version 450
// The "VGA" CRT look: a sharp-bilinear upscale (each texel stays flat, only
// a band of one target pixel at its edges blends with the neighbour),
// alternate-line scanlines and a checkerboard phosphor mask.
layout(location = 0) in vec2 inUV;
layout(set = 2, binding = 0) uniform sampler2D srcTex;

layout(set = 3, binding = 0) uniform CRTVgaUniforms {
  vec2 srcSize;
  vec2 dstSize;
  float phosphorLayout;
  float scanlineMin;
  float scanlineMax;
  float colorBoostEven;
  float colorBoostOdd;
  float maskStrength;
  float gammaInput;
  float gammaOutput;
};

layout(location = 0) out vec4 outColour;

// Texel `i` of the source region (clamped into it), linearised. The region
// may be the top-left part of a larger texture (a 320x200 frame in the
// 640x400 frame texture), so coordinates are normalised by the texture's
// own size.
vec3 source_texel(vec2 i) {
  vec2 texel = clamp(i, vec2(0.0), srcSize - 1.0);
  vec2 size = vec2(textureSize(srcTex, 0));
  return pow(abs(texture(srcTex, (texel + 0.5) / size).rgb), vec3(gammaInput));
}

void main() {
  vec2 k = ceil(dstSize / srcSize);
  vec2 p = inUV * srcSize;
  vec2 h = 0.5 / k;
  vec2 f = fract(p) - 0.5;
  vec2 q = min(floor(p) + 0.5 + (f - clamp(f, h - 0.5, 0.5 - h)) * k, srcSize - 0.5) - 0.5;
  vec2 i = floor(q);
  vec2 r = fract(q);
  vec3 top = mix(source_texel(i), source_texel(i + vec2(1.0, 0.0)), r.x);
  vec3 bottom = mix(source_texel(i + vec2(0.0, 1.0)), source_texel(i + vec2(1.0, 1.0)), r.x);
  vec3 c = mix(top, bottom, r.y);

  float o = floor(mod(gl_FragCoord.y, 2.0));
  float l = dot(vec3(0.2126, 0.7152, 0.0722), c);
  float factor = clamp(o + mix(1.0 - scanlineMax, 1.0 - scanlineMin, l), 0.0, 1.0);
  vec3 c2 = c * factor * mix(colorBoostEven, colorBoostOdd, o);
  vec3 g = pow(abs(c2) + 1e-7, vec3(mix(1.2, 1.03, o)));

  float m = 1.0 - maskStrength;
  vec3 green = vec3(m, 1.0, m);
  vec3 magenta = vec3(1.0, m, 1.0);
  float cp = floor(mod(gl_FragCoord.x, 2.0));
  vec3 mask = vec3(1.0);
  if (phosphorLayout == 1.0 || phosphorLayout == 2.0) {
    bool even = cp < 0.5;
    if (phosphorLayout == 2.0 && o > 0.5) even = !even;
    mask = even ? magenta : green;
  }

  vec3 rgb = normalize(g) * length(c2) * mask;
  outColour = vec4(clamp(pow(rgb, vec3(1.0 / gammaOutput)), 0.0, 1.0), 1.0);
}
