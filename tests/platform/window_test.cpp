// The real desktop path under an X display (Xvfb in CI) with the software
// Vulkan device: InitSDL opens the hidden 640x400 window, present_frame shows
// a known 8-bit frame, and the pixels read back from the X server prove the
// palette conversion, the letterbox and the source region. A close from the
// window manager's side ends in the exit state.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/screen.h"
#include "gpu/debug_overlay.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "tests/support/run_program.h"
#include "track/frontend_renderer.h"

namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct tRgb {
  int r, g, b;
  bool operator==(const tRgb&) const = default;
};

// Eight palette entries in stored order (red, blue, green) and the colours
// the screen must show for them.
const uint8_t STORED[8][3] = {{63, 0, 32}, {0, 63, 0},  {0, 0, 63},    {32, 16, 8},
                              {63, 63, 63}, {1, 2, 3},  {10, 20, 30}, {50, 40, 45}};
const tRgb SHOWN[8] = {{255, 129, 0}, {0, 0, 255},   {0, 255, 0},   {129, 32, 64},
                       {255, 255, 255}, {4, 12, 8}, {40, 121, 80}, {202, 182, 161}};

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_dir_ = here;
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    // The software Vulkan driver keeps some state for good; held loaded, it
    // can be named in the leak suppressions of the sanitizer build.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    std::string root = make_temp_dir("window");
    std::snprintf(data_root_, sizeof data_root_, "%s", root.c_str());
    ASSERT_EQ(InitSDL(data_root_, nullptr), 0);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler(ignore_x_error);
    xwindow_ = static_cast<Window>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(g_window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    ASSERT_NE(xwindow_, 0u);

    for (int i = 0; i < 8; ++i) std::memcpy(palette_ + 3 * (i + 1), STORED[i], 3);
    screen_buffer = frame_;
    working_palette = palette_;
    g_screen_ready = 1;
    g_vsync = g_vsync_applied = 0;
  }
  void TearDown() override {
    g_crt_filter_setting = 0;
    screen_buffer = nullptr;
    working_palette = nullptr;
    g_screen_ready = 0;
    if (display_) XCloseDisplay(display_);
    shutdown_platform();
    if (!previous_dir_.empty() && chdir(previous_dir_.c_str()) != 0) ADD_FAILURE() << previous_dir_;
  }

  // Eight regions: four columns, two rows, colour 1 + column + 4 x row.
  void draw_frame(int w, int h) {
    screen_width = w;
    screen_height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) frame_[y * w + x] = static_cast<uint8_t>(1 + x * 4 / w + 4 * (y * 2 / h));
  }

  tRgb window_pixel(XImage* image, int x, int y) {
    unsigned long p = XGetPixel(image, x, y);
    auto component = [p](unsigned long mask) {
      int shift = __builtin_ctzl(mask);
      return static_cast<int>((p & mask) >> shift);
    };
    return tRgb{component(image->red_mask), component(image->green_mask), component(image->blue_mask)};
  }

  // Presents until the window shows the frame in `picture` (the letterboxed
  // rectangle) with black around it, or a couple of seconds pass; the
  // mismatches of the last look.
  std::string present_and_compare(int win_w, int win_h, SDL_Rect picture) {
    std::string report;
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Other tests' windows share the display; the one read must be on top.
      SDL_RaiseWindow(g_window);
      present_frame();
      SDL_WaitForGPUIdle(g_gpu_device);
      XSync(display_, False);
      XImage* image = XGetImage(display_, xwindow_, 0, 0, win_w, win_h, AllPlanes, ZPixmap);
      report.clear();
      if (!image) {
        report = "no image";
      } else {
        for (int row = 0; row < 2; ++row)
          for (int col = 0; col < 4; ++col) {
            // The centre of each region, then points just inside its corners.
            int x = picture.x + (picture.w * (2 * col + 1)) / 8, y = picture.y + (picture.h * (2 * row + 1)) / 4;
            int x0 = picture.x + (picture.w * col) / 4 + 2, y0 = picture.y + (picture.h * row) / 2 + 2;
            for (auto [px, py] : {std::pair{x, y}, std::pair{x0, y0}}) {
              tRgb got = window_pixel(image, px, py);
              if (!(got == SHOWN[col + 4 * row]))
                report += "at " + std::to_string(px) + "," + std::to_string(py) + " got " +
                          std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) + "; ";
            }
          }
        const tRgb black{0, 0, 0};
        if (picture.x > 0) {
          for (int px : {0, picture.x - 1, picture.x + picture.w, win_w - 1})
            if (!(window_pixel(image, px, win_h / 2) == black)) report += "bar not black at x " + std::to_string(px) + "; ";
        }
        XDestroyImage(image);
      }
      if (report.empty()) return report;
      SDL_Delay(20);
    }
    return report;
  }

  std::string previous_dir_;
  char data_root_[PLATFORM_PATH_SIZE] = "";
  Display* display_ = nullptr;
  Window xwindow_ = 0;
  uint8_t frame_[640 * 400] = {};
  uint8_t palette_[768] = {};
};

TEST_F(DesktopWindow, StartsHiddenAt640x400WithEverythingThatDrawsThePicture) {
  int w = 0, h = 0;
  SDL_GetWindowSize(g_window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  EXPECT_STREQ(SDL_GetWindowTitle(g_window), "ZANTOR");
  EXPECT_TRUE(SDL_GetWindowFlags(g_window) & SDL_WINDOW_HIDDEN);
  EXPECT_TRUE(SDL_GetWindowFlags(g_window) & SDL_WINDOW_RESIZABLE);
  EXPECT_NE(ZANTORGetGPUDevice(), nullptr);
  EXPECT_NE(g_frame_texture, nullptr);
  EXPECT_NE(g_frame_transfer_buffer, nullptr);
  EXPECT_NE(ZANTORGetFrontendRenderer(), nullptr);
  EXPECT_NE(ZANTORGetDebugOverlay(), nullptr);
  EXPECT_NE(g_timer_mutex, nullptr);
  EXPECT_NE(g_sample_mutex, nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, data_root_);  // every data path is relative to the data root
  shutdown_platform();
  EXPECT_EQ(ZANTORGetWindow(), nullptr);
  EXPECT_EQ(ZANTORGetGPUDevice(), nullptr);
  EXPECT_EQ(g_timer_mutex, nullptr);
}

TEST_F(DesktopWindow, PresentsTheFrameThroughThePaletteIntoTheLetterbox) {
  SDL_ShowWindow(g_window);
  SDL_SyncWindow(g_window);
  g_crt_filter_setting = 0;  // the plain blit (the CRT filter has tests of its own)
  draw_frame(640, 400);
  EXPECT_EQ(present_and_compare(640, 400, SDL_Rect{0, 0, 640, 400}), "");

  // A wider window: black bars left and right of a 640x400 picture.
  SDL_SetWindowSize(g_window, 800, 400);
  SDL_SyncWindow(g_window);
  EXPECT_EQ(present_and_compare(800, 400, SDL_Rect{80, 0, 640, 400}), "");

  // The low-detail 320x200 frame fills only part of the frame texture, and
  // exactly that part is stretched over the picture.
  draw_frame(320, 200);
  EXPECT_EQ(present_and_compare(800, 400, SDL_Rect{80, 0, 640, 400}), "");
}

// A remembered window size larger than the display opens at most as large
// as the display can show.
TEST_F(DesktopWindow, ARememberedSizeIsHeldToTheDisplay) {
  FILE* f = std::fopen("ZANTOR.INI", "w");  // the data root is the working folder
  ASSERT_NE(f, nullptr);
  std::fputs("KeepWindowSize=1\nWindowWidth=9000\nWindowHeight=7000\n", f);
  std::fclose(f);
  ASSERT_EQ(load_settings_file(), 1);
  SDL_SyncWindow(g_window);
  SDL_Rect usable;
  ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(g_window), &usable)) << SDL_GetError();
  int w = 0, h = 0;
  SDL_GetWindowSize(g_window, &w, &h);
  EXPECT_LE(w, usable.w);
  EXPECT_LE(h, usable.h);
  EXPECT_GE(w, 320);
  settings_reset_defaults();
}

TEST_F(DesktopWindow, ClosingTheWindowLeadsToTheExitState) {
  SDL_ShowWindow(g_window);
  SDL_SyncWindow(g_window);
  quit_requested = 0;
  next_game_state = GAME_STATE_MAIN_MENU;
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = xwindow_;
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, xwindow_, False, NoEventMask, &close);
  XFlush(display_);
  for (int i = 0; i < 200 && !quit_requested; ++i) {
    pump_events();
    SDL_Delay(10);
  }
  EXPECT_EQ(quit_requested, 1);
  EXPECT_EQ(next_game_state, static_cast<uint32_t>(GAME_STATE_EXIT));
}

}  // namespace
