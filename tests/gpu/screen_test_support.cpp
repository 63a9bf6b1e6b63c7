/*
 * Gives a test a texture to draw into, copies mip level 0 back to CPU memory and turns single
 * pixels into values that compare and print. The caller owns the created texture. A failed
 * download travels on as an empty vector: keep_picture skips it, but pixel_at indexes without a
 * check, so a test must rule out an empty result first.
 */
#include "tests/gpu/screen_test_support.h"

#include <cstdlib>

#include "gpu/gpu_resources.h"
#include "platform/png_writer.h"

SDL_GPUTexture* make_rgba_target(SDL_GPUDevice* device, int width, int height) {
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = static_cast<Uint32>(width);
  info.height = static_cast<Uint32>(height);
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  info.sample_count = SDL_GPU_SAMPLECOUNT_1;
  return SDL_CreateGPUTexture(device, &info);
}

std::vector<uint8_t> read_rgba(SDL_GPUDevice* device, SDL_GPUTexture* texture, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  if (!gpu_texture_download_rgba(device, texture, 0, width, height, pixels.data())) pixels.clear();
  return pixels;
}

tRgba pixel_at(const std::vector<uint8_t>& pixels, int width, int x, int y) {
  // For width 320, pixel (2, 1) starts at byte (1 * 320 + 2) * 4 = 1288.
  const size_t i = (static_cast<size_t>(y) * width + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::string to_string(const tRgba& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

void keep_picture(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height) {
  // A variable set to the empty string counts as unset, so no picture lands in the root folder.
  const char* folder = std::getenv("ZANTOR_TEST_PICTURES");
  if (!folder || !*folder || pixels.empty()) return;
  write_png_rgba((std::string(folder) + "/" + name + ".png").c_str(), pixels.data(), width, height);
}
