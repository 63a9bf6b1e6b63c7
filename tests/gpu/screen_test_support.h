// Helpers of the tests of the menu renderer, the CRT filter and the overlay:
// an offscreen RGBA8 target that the frame code can draw into and the test
// can read back, and PNG output of what was drawn for looking at.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <string>
#include <vector>

// An R8G8B8A8 texture usable as colour target and sampler.
SDL_GPUTexture* make_rgba_target(SDL_GPUDevice* device, int width, int height);
// Its pixels (rows packed, 4 bytes each); empty on failure.
std::vector<uint8_t> read_rgba(SDL_GPUDevice* device, SDL_GPUTexture* texture, int width, int height);

struct tRgba {
  int r, g, b, a;
  bool operator==(const tRgba&) const = default;
};
tRgba pixel_at(const std::vector<uint8_t>& pixels, int width, int x, int y);
std::string to_string(const tRgba& c);

// Writes the pixels as a PNG into the folder named by ZANTOR_TEST_PICTURES
// (nothing when it is unset): pictures of the GPU paths to look at.
void keep_picture(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height);
