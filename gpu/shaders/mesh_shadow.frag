#version 450
#extension GL_GOOGLE_include_directive : require
// Car shadows: black at the vertex colour's alpha, graded like the scene. It
// is the mesh program's picture over the solid black texture, without the
// texture read and the cut-out test a software rasteriser pays for in every
// pixel a shadow covers (a shadow's alpha is never near 0).
layout(location = 0) in vec2 inUV;
layout(location = 1) in vec4 inColour;
layout(location = 2) in float inViewDepth;
#include "scene_grading.glsl"
layout(location = 0) out vec4 outColour;

void main() { outColour = vec4(scene_grade(vec3(0.0), inViewDepth), inColour.a); }
