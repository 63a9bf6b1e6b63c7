#version 450
// The "Hyllian" CRT look: a Catmull-Rom horizontal filter with anti-ringing,
// two Gaussian scanline beams whose width grows with brightness, and an
// aperture-grille phosphor mask.
layout(location = 0) in vec2 inUV;
layout(set = 2, binding = 0) uniform sampler2D srcTex;

layout(set = 3, binding = 0) uniform CRTUniforms {
  vec2 srcSize;
  vec2 dstSize;
  float scanlines;
  float beamMin;
  float beamMax;
  float colorBoost;
  float phosphorLayout;
  float maskIntensity;
  float inputGamma;
  float outputGamma;
  float antiRinging;
  float _pad;
};

layout(location = 0) out vec4 outColour;

// Texel `i` of the source region (clamped into it), linearised; normalised
// by the texture's own size, as the region may be part of it.
vec3 source_texel(vec2 i) {
  vec2 texel = clamp(i, vec2(0.0), srcSize - 1.0);
  vec2 size = vec2(textureSize(srcTex, 0));
  return pow(abs(texture(srcTex, (texel + 0.5) / size).rgb), vec3(inputGamma));
}

vec3 filter_row(vec2 base, vec4 w) {
  vec3 s0 = source_texel(base + vec2(-1.0, 0.0));
  vec3 s1 = source_texel(base);
  vec3 s2 = source_texel(base + vec2(1.0, 0.0));
  vec3 s3 = source_texel(base + vec2(2.0, 0.0));
  vec3 v = w.x * s0 + w.y * s1 + w.z * s2 + w.w * s3;
  vec3 clamped = clamp(v, min(s1, s2), max(s1, s2));
  vec3 ringing = step(vec3(0.0), (s0 - s1) * (s2 - s3));
  return mix(v, clamped, antiRinging * ringing);
}

void main() {
  vec2 p = inUV * srcSize + vec2(-0.5, 0.5);
  vec2 base = floor(p);  // the texel whose centre is c0
  vec2 f = fract(p);

  float x = f.x;
  vec4 w = vec4(-0.5 * x * x * x + x * x - 0.5 * x, 1.5 * x * x * x - 2.5 * x * x + 1.0,
                -1.5 * x * x * x + 2.0 * x * x + 0.5 * x, 0.5 * x * x * x - 0.5 * x * x);
  vec3 upper = filter_row(base + vec2(0.0, -1.0), w);
  vec3 lower = filter_row(base, w);

  float k = 4.0 * scanlines;
  float y = f.y;
  vec3 du = k * y / (mix(vec3(beamMin), vec3(beamMax), upper) + 1e-7);
  vec3 dw = k * (1.0 - y) / (mix(vec3(beamMin), vec3(beamMax), lower) + 1e-7);
  vec3 colour = (upper * exp(-du * du) + lower * exp(-dw * dw)) * colorBoost;

  float m = 1.0 - maskIntensity;
  vec3 magenta = vec3(1.0, m, 1.0);
  vec3 green = vec3(m, 1.0, m);
  float cp = floor(mod(gl_FragCoord.x, 2.0));
  vec3 mask = vec3(1.0);
  if (phosphorLayout == 1.0 || phosphorLayout == 2.0) {
    bool even = cp < 0.5;
    if (phosphorLayout == 2.0 && mod(base.y, 2.0) > 0.5) even = !even;
    mask = even ? magenta : green;
  }

  outColour = vec4(clamp(pow(colour * mask, vec3(1.0 / outputGamma)), 0.0, 1.0), 1.0);
}
