#version 450
#extension GL_GOOGLE_include_directive : require
// The sky fan: every pixel in the fan's colour (the pixel uniforms' fog
// colour), which the graded programs would reach through their fog at any
// depth.
layout(location = 0) in vec2 inUV;
layout(location = 1) in float inViewDepth;
#define SCENE_UNGRADED
#include "scene_grading.glsl"
layout(location = 0) out vec4 outColour;

void main() { outColour = vec4(fogColor.rgb, 1.0); }
