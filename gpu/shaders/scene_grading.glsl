// The scene's colour grading, shared by the scene and mesh fragment programs:
// gamma, depth fog, saturation about Rec.709 luma, contrast about mid grey,
// then brightness.
layout(set = 3, binding = 0) uniform ScenePixelUniforms {
  float fogDensity;
  float gamma;
  float fogStart;
  float saturation;
  vec4 fogColor;
  float contrast;
  float brightness;
  vec2 _pad;
};

#ifdef SCENE_UNGRADED
// The programs built with SCENE_UNGRADED serve while every setting leaves
// the colour as it is: the software rasteriser runs both ways of a branch
// under a mask, so the steps skipped below still cost it their work.
vec3 scene_grade(vec3 c, float depth) { return c; }
#else
// Each step is skipped while its setting leaves the colour as it is.
vec3 scene_grade(vec3 c, float depth) {
  if (gamma != 1.0) c = pow(max(c, vec3(0.00001)), vec3(1.0 / gamma));
  if (fogDensity > 0.0) {
    float distance = max(0.0, depth - fogStart);
    float f = clamp(1.0 - exp(-fogDensity * fogDensity * distance * distance), 0.0, 1.0);
    c = mix(c, fogColor.rgb, f);
  }
  if (saturation != 1.0) {
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = mix(vec3(luma), c, saturation);
  }
  c = clamp((c - 0.5) * contrast + 0.5, 0.0, 1.0);
  return clamp(c + brightness, 0.0, 1.0);
}
#endif
