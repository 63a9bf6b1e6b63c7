// The PNG writers, read back through SDL3_image.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/png_writer.h"
#include "tests/support/run_program.h"

namespace {

// The picture at `path` as RGBA bytes, with its size; empty when unreadable.
std::vector<uint8_t> read_png_rgba(const std::string& path, int* w, int* h) {
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return {};
  // The conversion gives one layout to compare whatever format the loader chose. ABGR8888 names a
  // packed 32-bit value, so on a little-endian machine its bytes lie in memory as R, G, B, A.
  SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888);
  SDL_DestroySurface(loaded);
  if (!rgba) return {};
  *w = rgba->w;
  *h = rgba->h;
  std::vector<uint8_t> bytes(static_cast<size_t>(rgba->w) * rgba->h * 4);
  // Rows are copied one at a time because the surface's pitch may be larger than w * 4; the
  // returned bytes have no gaps.
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(&bytes[static_cast<size_t>(y) * rgba->w * 4], static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                static_cast<size_t>(rgba->w) * 4);
  SDL_DestroySurface(rgba);
  return bytes;
}

TEST(PngWriter, IndexedPictureShowsTheScreenColours) {
  std::string dir = make_temp_dir("png");
  uint8_t palette[768] = {};
  const uint8_t stored[3][3] = {{63, 63, 0}, {63, 0, 32}, {1, 2, 3}};  // red, blue, green
  // The three colours go to entries 1 to 3, so entry 0 stays black and pixel value 0 tests it.
  for (int i = 0; i < 3; ++i) std::memcpy(palette + 3 * (i + 1), stored[i], 3);
  // 3 x 2, odd width: the surface's rows are padded, the file's are not.
  const uint8_t pixels[6] = {1, 2, 3, 3, 0, 1};
  std::string path = dir + "/frame.png";
  ASSERT_EQ(write_png_indexed(path.c_str(), pixels, palette, 3, 2), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = read_png_rgba(path, &w, &h);
  // A failed read leaves both sizes at 0 and ends the test here, before the loop below indexes an
  // empty vector.
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  // Components 0..63 become v * 255 / 63 rounded down, and the stored second and third change
  // places: {63, 0, 32} gives red 255, green 32 * 255 / 63 = 129, blue 0. Alpha is 255 throughout.
  const uint8_t expected[6][4] = {{255, 0, 255, 255}, {255, 129, 0, 255}, {4, 12, 8, 255},
                                  {4, 12, 8, 255},    {0, 0, 0, 255},     {255, 0, 255, 255}};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(rgba[i * 4 + c], expected[i][c]) << "pixel " << i << " component " << c;
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);

  ASSERT_EQ(write_png_indexed((dir + "/one.png").c_str(), pixels, palette, 1, 1), 0);
  EXPECT_EQ(read_png_rgba(dir + "/one.png", &w, &h).size(), 4u);
}

TEST(PngWriter, RgbaPictureKeepsItsBytes) {
  std::string dir = make_temp_dir("png-rgba");
  // Alphas of 40 and 0 are among the pixels, so a writer that dropped or premultiplied alpha would
  // fail the comparison.
  const uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 255, 10, 20, 30, 40, 200, 100, 50, 255, 0, 0, 0, 0};
  std::string path = dir + "/rgba.png";
  ASSERT_EQ(write_png_rgba(path.c_str(), pixels, 2, 2), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> back = read_png_rgba(path, &w, &h);
  // The size must match first, since memcmp reads that many bytes from the vector.
  ASSERT_EQ(back.size(), sizeof pixels);
  EXPECT_EQ(std::memcmp(back.data(), pixels, sizeof pixels), 0);
}

TEST(PngWriter, BadArgumentsWriteNothing) {
  std::string dir = make_temp_dir("png-bad");
  std::string path = dir + "/bad.png";
  uint8_t pixels[16] = {}, palette[768] = {};
  EXPECT_EQ(write_png_indexed(path.c_str(), pixels, palette, 0, 10), 1);
  EXPECT_EQ(write_png_indexed(path.c_str(), pixels, nullptr, 1, 1), 1);
  EXPECT_EQ(write_png_indexed(nullptr, pixels, palette, 1, 1), 1);
  EXPECT_EQ(write_png_rgba(path.c_str(), pixels, 2, -1), 1);
  EXPECT_EQ(write_png_rgba(path.c_str(), nullptr, 1, 1), 1);
  // The rejected calls that were given a path all share this one, so a single check covers them.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // A folder that does not exist: the save fails and leaves nothing behind.
  EXPECT_EQ(write_png_rgba((dir + "/none/x.png").c_str(), pixels, 1, 1), 1);
}

}  // namespace
