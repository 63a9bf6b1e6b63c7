// The CRT filter on the software Vulkan device, drawn into offscreen
// targets and read back: the cleared target around its rectangle, the VGA
// variant's darker scanline rows, the Hyllian variant's phosphor columns,
// the variant flag, the uniform values and the mask intensity table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/crt_filter.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_gpu_backend.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/gpu/screen_test_support.h"

namespace {

class CrtTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    filter_ = crt_filter_create(device_, nullptr);
    ASSERT_NE(filter_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    crt_filter_destroy(filter_);
    GpuTest::TearDown();
  }
  // The filter with flag `vga` from a texture of sw x sh RGBA pixels (its
  // region rw x rh, the whole texture when 0) into the rectangle of a w x h
  // target; the target's pixels.
  std::vector<uint8_t> apply(int vga, const std::vector<uint8_t>& source, int sw, int sh, int w, int h, SDL_Rect r,
                             int rw = 0, int rh = 0) {
    SDL_GPUTexture* src = gpu_texture_create_rgba(device_, source.data(), sw, sh, false);
    SDL_GPUTexture* target = make_rgba_target(device_, w, h);
    EXPECT_TRUE(src && target);
    crt_filter_set_mode(filter_, vga);
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device_);
    crt_filter_apply(filter_, commands, src, rw ? rw : sw, rh ? rh : sh, target, r.x, r.y, r.w, r.h);
    SDL_SubmitGPUCommandBuffer(commands);
    std::vector<uint8_t> pixels = read_rgba(device_, target, w, h);
    SDL_ReleaseGPUTexture(device_, src);
    SDL_ReleaseGPUTexture(device_, target);
    return pixels;
  }
  tCrtFilter* filter_ = nullptr;
};

// A flat colour of w x h.
std::vector<uint8_t> flat(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = r;
    p[i + 1] = g;
    p[i + 2] = b;
    p[i + 3] = 255;
  }
  return p;
}

// A test card: colour bars, a grey ramp, a checkerboard and a thin grid.
std::vector<uint8_t> test_card(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4, 255);
  const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                              {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p.data() + (static_cast<size_t>(y) * w + x) * 4;
      if (y < h / 2) {
        std::memcpy(q, bars[x * 8 / w], 3);
      } else if (y < 3 * h / 4) {
        q[0] = q[1] = q[2] = static_cast<uint8_t>(x * 255 / (w - 1));
      } else {
        const bool on = ((x / 8) + (y / 8)) % 2 == 0 || x % 32 == 0;
        q[0] = q[1] = q[2] = on ? 230 : 20;
      }
    }
  return p;
}

double row_light(const std::vector<uint8_t>& p, int w, int y, int x0, int x1) {
  double sum = 0;
  for (int x = x0; x < x1; ++x) {
    const tRgba c = pixel_at(p, w, x, y);
    sum += c.r + c.g + c.b;
  }
  return sum / (x1 - x0);
}

TEST(CrtUniforms, ValuesOfBothVariantsAndTheMaskIntensityTable) {
  const tCrtVgaUniforms vga = crt_vga_uniforms(640, 400, 1280, 800);
  EXPECT_EQ((std::vector<float>{vga.srcSize[0], vga.srcSize[1], vga.dstSize[0], vga.dstSize[1], vga.phosphorLayout,
                                vga.scanlineMin, vga.scanlineMax, vga.colorBoostEven, vga.colorBoostOdd,
                                vga.maskStrength, vga.gammaInput, vga.gammaOutput}),
            (std::vector<float>{640, 400, 1280, 800, 2.0f, 0.8f, 0.85f, 4.8f, 1.4f, 0.1f, 2.4f, 2.62f}));
  const tCrtHyllianUniforms h = crt_hyllian_uniforms(640, 400, 1728, 1080);
  EXPECT_EQ((std::vector<float>{h.scanlines, h.beamMin, h.beamMax, h.colorBoost, h.phosphorLayout, h.inputGamma,
                                h.outputGamma, h.antiRinging, h._pad}),
            (std::vector<float>{0.4f, 0.86f, 1.0f, 1.4f, 1.0f, 2.4f, 2.2f, 1.0f, 0}));
  // Full strength up to 2.7 target lines per source line, then in proportion.
  struct Case {
    uint32_t source_height, height;
    float mask;
  };
  const Case cases[] = {{400, 1080, 0.2f}, {400, 2160, 0.1f}, {400, 400, 0.2f},
                        {200, 1080, 0.1f}, {400, 1600, 0.135f}, {0, 1080, 0.2f}};
  for (const Case& c : cases)
    EXPECT_NEAR(crt_hyllian_uniforms(640, c.source_height, 1920, c.height).maskIntensity, c.mask, 1e-6)
        << c.source_height << " -> " << c.height;
}

TEST_F(CrtTest, BothVariantsFillTheirRectangleOfAClearedTarget) {
  const int w = 1100, h = 800;
  const SDL_Rect r{50, 100, 1000, 625};  // 640 x 400 at 1.5625 times
  const std::vector<uint8_t> grey = flat(640, 400, 128, 128, 128);
  const tRgba black{0, 0, 0, 255};
  for (int vga : {1, 0}) {
    const std::vector<uint8_t> p = apply(vga, grey, 640, 400, w, h, r);
    ASSERT_FALSE(p.empty());
    for (auto [x, y] : {std::pair{10, 400}, {49, 400}, {1050, 400}, {500, 99}, {500, 725}, {1099, 799}, {0, 0}})
      EXPECT_EQ(pixel_at(p, w, x, y), black) << "vga " << vga << " at " << x << "," << y;
    EXPECT_GT(row_light(p, w, 400, r.x, r.x + r.w), 100) << vga;
  }

  // VGA: every even window row darker than the odd row below it.
  const std::vector<uint8_t> vga = apply(1, grey, 640, 400, w, h, r);
  int darker = 0;
  for (int y = 100; y < 724; y += 2) darker += row_light(vga, w, y, r.x, r.x + r.w) < row_light(vga, w, y + 1, r.x, r.x + r.w);
  EXPECT_EQ(darker, 312);
  // The checkerboard mask: magenta on even columns of even rows (less green),
  // green on odd ones, swapped on odd rows.
  const tRgba even = pixel_at(vga, w, 500, 200), odd = pixel_at(vga, w, 501, 200);
  EXPECT_GT(even.r, even.g);
  EXPECT_GT(odd.g, odd.r);
  const tRgba even_below = pixel_at(vga, w, 500, 201);
  EXPECT_GT(even_below.g, even_below.r);

  // Hyllian: magenta columns on even window columns, green on odd ones, in
  // every row; flag 2 (anything but 1) is Hyllian too.
  const std::vector<uint8_t> hyllian = apply(0, grey, 640, 400, w, h, r);
  for (int y : {300, 301}) {
    const tRgba e = pixel_at(hyllian, w, 600, y), o = pixel_at(hyllian, w, 601, y);
    EXPECT_GT(e.r, e.g) << y;
    EXPECT_GT(o.g, o.r) << y;
  }
  EXPECT_EQ(apply(2, grey, 640, 400, w, h, r), hyllian);
  EXPECT_NE(apply(1, grey, 640, 400, w, h, r), hyllian);
}

TEST_F(CrtTest, OnlyTheSourceRegionIsShownAndMissingInputsDrawNothing) {
  // A 320x200 frame in the top-left quarter of a 640x400 texture whose rest
  // is red: no red reaches the target.
  std::vector<uint8_t> source = flat(640, 400, 255, 0, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) std::memcpy(source.data() + (static_cast<size_t>(y) * 640 + x) * 4, "\x40\xc0\x40\xff", 4);
  for (int vga : {1, 0}) {
    const std::vector<uint8_t> p = apply(vga, source, 640, 400, 640, 400, SDL_Rect{0, 0, 640, 400}, 320, 200);
    ASSERT_FALSE(p.empty());
    int red = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        const tRgba c = pixel_at(p, 640, x, y);
        red += c.r > c.g + 40;
      }
    EXPECT_EQ(red, 0) << "vga " << vga;
  }
  // The filter's mode and nulls.
  EXPECT_EQ(crt_filter_get_mode(nullptr), 0);
  crt_filter_set_mode(nullptr, 1);
  crt_filter_apply(nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, 0);
  crt_filter_destroy(nullptr);
  crt_filter_set_mode(filter_, 2);
  EXPECT_EQ(crt_filter_get_mode(filter_), 2);
}

TEST_F(CrtTest, PicturesOfBothVariants) {
  // For looking at (kept with ZANTOR_TEST_PICTURES): a test card at 2x and
  // at 2.7x, in both variants.
  const std::vector<uint8_t> card = test_card(320, 200);
  for (int vga : {1, 0})
    for (auto [w, h] : {std::pair{640, 400}, {864, 540}}) {
      const std::vector<uint8_t> p = apply(vga, card, 320, 200, w, h, SDL_Rect{0, 0, w, h});
      ASSERT_FALSE(p.empty());
      keep_picture(std::string(vga ? "crt-vga-" : "crt-hyllian-") + std::to_string(w), p, w, h);
      // The bars keep their hues: the yellow bar is red and green, no blue.
      const tRgba yellow = pixel_at(p, w, w * 3 / 16, h / 4);
      EXPECT_GT(yellow.r + yellow.g, 4 * yellow.b + 100) << vga << " " << w;
    }
}

TEST_F(GpuTest, WithoutSpirvOrMslThereIsNoCrtFilter) {
  LogCapture log;
  scene_shader_formats_override = SDL_GPU_SHADERFORMAT_DXIL;
  tCrtFilter* filter = crt_filter_create(device_, nullptr);
  scene_shader_formats_override = 0;
  EXPECT_EQ(filter, nullptr);
  EXPECT_TRUE(log.contains("crt_filter: failed to load shaders: "));
  EXPECT_EQ(crt_filter_create(nullptr, nullptr), nullptr);
}

}  // namespace
