#version 450
// The overlay's canvas as it stands; the pipeline blends it over the frame.
layout(location = 0) in vec2 inUV;
layout(set = 2, binding = 0) uniform sampler2D overlayTexture;
layout(location = 0) out vec4 outColour;

void main() {
  outColour = texture(overlayTexture, inUV);
}
