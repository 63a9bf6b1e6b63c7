// The maths of presentation (palette conversion, letterbox, destination
// rectangle) and the paths that need no GPU: the VR menu mirror on the
// dummy video driver and the skip rules.
#include <gtest/gtest.h>

#include <cstring>

#include "base/game_state.h"
#include "base/screen.h"
#include "platform/platform.h"
#include "tests/platform/platform_test_support.h"

namespace {

TEST(PaletteConversion, TakesTheStoredComponentsInTheOrderZeroTwoOne) {
  struct Case {
    uint8_t stored[3];  // red, blue, green
    uint8_t rgba[4];
  };
  const Case cases[] = {
      {{63, 0, 32}, {255, 129, 0, 255}},
      {{1, 63, 0}, {4, 0, 255, 255}},
      {{0, 0, 0}, {0, 0, 0, 255}},
      {{62, 31, 16}, {250, 64, 125, 255}},
  };
  for (const Case& c : cases) {
    uint8_t palette[768] = {};
    std::memcpy(palette + 3 * 200, c.stored, 3);
    uint8_t out[4];
    palette_colour(palette, 200, out);
    EXPECT_EQ(std::memcmp(out, c.rgba, 4), 0)
        << int(out[0]) << "," << int(out[1]) << "," << int(out[2]) << "," << int(out[3]);
  }
  uint8_t palette[768] = {};
  palette[3] = 63;
  const uint8_t pixels[3] = {1, 0, 1};
  uint8_t rgba[12];
  convert_pixels(pixels, 3, palette, rgba);
  const uint8_t expected[12] = {255, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255};
  EXPECT_EQ(std::memcmp(rgba, expected, 12), 0);
}

TEST(Letterbox, CentresThePictureAtItsAspect) {
  struct Case {
    unsigned w, h;
    int pw, ph;  // the window's pixel size; 0 = no window
    float x, y, width, height;
  };
  const Case cases[] = {
      {1920, 1080, 0, 0, 96, 0, 1728, 1080},
      {640, 800, 0, 0, 0, 200, 640, 400},
      {640, 400, 0, 0, 0, 0, 640, 400},
      {1920, 1080, 1920, 1080, 96, 0, 1728, 1080},  // the swapchain is the window
      // A target of another size keeps the aspect the window shows: here
      // twice as wide as the window, so the picture is stretched to match.
      {1280, 800, 640, 800, 0, 200, 1280, 400},
      {0, 400, 0, 0, 0, 0, 0, 400},  // nothing to fit: the whole target
  };
  for (const Case& c : cases) {
    SDL_GPUViewport v;
    letterbox_rect_in_window(c.w, c.h, FRAME_ASPECT, c.pw, c.ph, &v);
    EXPECT_FLOAT_EQ(v.x, c.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.y, c.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.w, c.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.h, c.height) << c.w << "x" << c.h;
    EXPECT_EQ(v.min_depth, 0);
    EXPECT_EQ(v.max_depth, 1);
  }
  SDL_GPUViewport v;
  letterbox_rect_in_window(800, 400, 0, 0, 0, &v);  // no aspect: the whole target
  EXPECT_FLOAT_EQ(v.w, 800);
}

TEST(Letterbox, DestinationIsWholePixelsInsideTheSwapchain) {
  struct Case {
    unsigned sw, sh;
    SDL_Rect r;
  };
  const Case cases[] = {
      {1920, 1080, {96, 0, 1728, 1080}},
      {640, 800, {0, 200, 640, 400}},
      {641, 400, {1, 0, 640, 400}},  // half a pixel of bar rounds up
      {1, 1, {0, 0, 1, 1}},          // never 0 pixels
  };
  for (const Case& c : cases) {
    SDL_Rect r = present_destination(c.sw, c.sh, 0, 0);
    EXPECT_EQ(r.x, c.r.x) << c.sw << "x" << c.sh;
    EXPECT_EQ(r.y, c.r.y) << c.sw << "x" << c.sh;
    EXPECT_EQ(r.w, c.r.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(r.h, c.r.h) << c.sw << "x" << c.sh;
  }
}

class PresentWithoutGpu : public DummyVideoTest {
 protected:
  void SetUp() override {
    DummyVideoTest::SetUp();
    std::memset(frame, 0, sizeof frame);
    std::memset(palette, 0, sizeof palette);
    palette[3 * 5] = 63;  // colour 5 red
    palette[3 * 9 + 1] = 63;  // colour 9 blue (stored second)
    screen_buffer = frame;
    working_palette = palette;
    screen_width = 640;
    screen_height = 400;
    g_screen_ready = 1;
  }
  void TearDown() override {
    screen_buffer = nullptr;
    working_palette = nullptr;
    g_screen_ready = 0;
    if (g_vr_focus_window) SDL_DestroyWindow(g_vr_focus_window);
    g_vr_focus_window = nullptr;
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    DummyVideoTest::TearDown();
  }
  uint8_t frame[640 * 400];
  uint8_t palette[768];
};

uint32_t surface_pixel(SDL_Surface* s, int x, int y) {
  uint8_t r = 0, g = 0, b = 0;
  SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, nullptr);
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

TEST_F(PresentWithoutGpu, VrMenuModeMirrorsTheFrameIntoTheFocusWindow) {
  // Left half red, right half blue.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) frame[y * 640 + x] = x < 320 ? 5 : 9;
  g_vr_focus_window = SDL_CreateWindow("focus", 1000, 800, 0);
  ASSERT_NE(g_vr_focus_window, nullptr) << SDL_GetError();
  SDL_Surface* surface = SDL_GetWindowSurface(g_vr_focus_window);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  SDL_FillSurfaceRect(surface, nullptr, SDL_MapSurfaceRGB(surface, 255, 255, 255));

  game_state = GAME_STATE_RACE;  // nothing is mirrored while a race runs
  present_frame();
  EXPECT_EQ(surface_pixel(surface, 500, 400), 0xFFFFFFu);

  game_state = GAME_STATE_MAIN_MENU;
  present_frame();
  // 640x400 scaled by 1000/640 to 1000x625, centred: rows 87..711.
  EXPECT_EQ(surface_pixel(surface, 10, 50), 0x000000u);
  EXPECT_EQ(surface_pixel(surface, 10, 750), 0x000000u);
  EXPECT_EQ(surface_pixel(surface, 10, 90), 0xFF0000u);
  EXPECT_EQ(surface_pixel(surface, 490, 400), 0xFF0000u);
  EXPECT_EQ(surface_pixel(surface, 510, 400), 0x0000FFu);
  EXPECT_EQ(surface_pixel(surface, 999, 709), 0x0000FFu);
  game_state = GAME_STATE_NONE;
}

TEST_F(PresentWithoutGpu, SkipRules) {
  EXPECT_TRUE(present_should_skip());  // no window
  g_window = SDL_CreateWindow("ZANTOR", 640, 400, SDL_WINDOW_HIDDEN);
  ASSERT_NE(g_window, nullptr);
  EXPECT_TRUE(present_should_skip());  // hidden
  SDL_ShowWindow(g_window);
  EXPECT_FALSE(present_should_skip());
  // After a fullscreen switch the next three presents show nothing, whichever
  // path presents.
  g_redraw_countdown = 3;
  EXPECT_TRUE(present_should_skip());
  present_frame();
  EXPECT_EQ(g_redraw_countdown, 1);
  EXPECT_TRUE(present_should_skip());
  EXPECT_FALSE(present_should_skip());
}

}  // namespace
