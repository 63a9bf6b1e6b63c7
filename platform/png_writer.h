// PNG files of pictures in memory: indexed ones through libpng, RGBA ones
// through SDL3_image. Both write a
// temporary file beside the target and rename it, so a failed write never
// leaves a broken picture under the name. 0 on success, 1 on failure
// (nothing is logged here; callers log).
#pragma once
#include <cstdint>

// One byte a pixel (rows of `width` bytes) with a 768-byte palette of 6-bit
// components stored red, blue, green, as master_palette; the PNG shows the
// colours of the screen.
int write_png_indexed(const char* path, const uint8_t* pixels, const uint8_t* palette, int width, int height);
// Four bytes a pixel in memory order red, green, blue, alpha (rows of
// `width` x 4 bytes).
int write_png_rgba(const char* path, const uint8_t* pixels, int width, int height);
