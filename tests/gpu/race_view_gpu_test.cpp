// The race on the GPU through the real game view: the demo race of the
// generated data (16 cars on the demo track, the chase view 230 ticks after
// the start, the frame of the software race view test) drawn by the game's
// own frame code into a windowless and a windowed GPU back end at 320x200
// and 640x400, compared with each other, with a golden signature, and with
// the software renderer's picture of the same frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/headless_race.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/track_consumers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_submit.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/png_writer.h"
#include "platform/settings.h"
#include "platform/settings_owners.h"
#include "tests/core/race_fixture.h"
#include "tests/gpu/gpu_test_support.h"
#include "track/game_renderer.h"

namespace {

std::string demo_track_path() {
  const std::string& data = generated_data_folder();
  return data.substr(0, data.rfind('/')) + "/DEMO.TRK";
}

// Beside the zantor binary, where the lead and CI can look at it.
std::string output_path(const std::string& name) {
  const std::string zantor = ZANTOR_BINARY;
  return zantor.substr(0, zantor.rfind('/')) + "/" + name;
}

struct tPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

class GpuRaceView : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    gpu_renderers_install();
    in_data_ = std::make_unique<tInDataFolder>();
  }
  void TearDown() override {
    end_race();
    g_mirror_fov = 0.75f;
    if (window_) {
      SDL_ReleaseWindowFromGPUDevice(device_, window_);
      SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    in_data_.reset();
    GpuTest::TearDown();
  }

  // The demo race in software (no device) or on the GPU, windowed or not,
  // at 640x400 (hires) or 320x200, up to the compared frame.
  void race(bool gpu, bool windowed, bool high) {
    end_race();
    if (windowed && !window_) {
      window_ = SDL_CreateWindow("GPU race view", 640, 400, 0);
      ASSERT_NE(window_, nullptr) << SDL_GetError();
      ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device_, window_)) << SDL_GetError();
    }
    // The race takes its display mode from the settings.
    svga_setting = high ? -1 : 0;
    view_size = high ? 128 : 64;
    hires = svga_setting;
    set_display_mode();
    g_gpu_device = gpu ? device_ : nullptr;
    g_window = gpu && windowed ? window_ : nullptr;
    settings_request_renderer_gpu(gpu);
    names_mode = 1;
    path_ = demo_track_path();
    tHeadlessRaceSetup setup;
    setup.szTrackPath = path_.c_str();
    setup.iCars = 16;
    setup.iScriptedPlayers = 1;
    ASSERT_TRUE(headless_race_begin(setup));
    racing_ = true;
    ASSERT_NE(renderer, nullptr);
    for (int i = 0; i < 200; ++i) headless_race_step();
    watched_car[0] = 0;
    watched_car[1] = 1;
    view_mode[0] = 1;
    apply_view_mode(0);
    camera_init_view(0, 0);
    g_game_timer_period_ns = 0;
    for (int i = 0; i < 30; ++i) {
      headless_race_step();
      draw_race_frame();
    }
    ASSERT_EQ(game_render_is_software(renderer), gpu ? 0 : 1);
  }
  // The race as above in 640x400, then two frames of a split screen (the
  // second half in view mode `second_mode`) or of view mode `mode` (2: the
  // mirror, 7: the team-mate's inset).
  void race_views(bool gpu, bool split, int mode, int second_mode = 0) {
    race(gpu, false, true);
    detail_flags |= 0x200;
    if (split) {
      player_mode = 2;
      view_mode[1] = second_mode;
      apply_view_mode(1);
    }
    view_mode[0] = mode;
    apply_view_mode(0);
    camera_init_view(0, 0);
    for (int i = 0; i < 2; ++i) {
      headless_race_step();
      draw_race_frame();
    }
  }
  void end_race() {
    detail_flags &= ~0x200;
    player_mode = 3;
    view_inset = 0;
    if (racing_) headless_race_end();
    racing_ = false;
    g_gpu_device = nullptr;
    g_window = nullptr;
    settings_request_renderer_gpu(false);
  }

  // The last frame: the GPU's scene colour target, or the 8-bit frame
  // through the palette.
  tPicture picture() {
    tPicture p;
    tSceneGpuBackend* b = game_render_gpu_backend(renderer);
    if (!game_render_is_software(renderer) && b) {
      SDL_WaitForGPUIdle(device_);
      p.width = b->nSceneWidth;
      p.height = b->nSceneHeight;
      std::vector<uint8_t> raw(static_cast<size_t>(p.width) * p.height * 4);
      EXPECT_TRUE(gpu_texture_download_rgba(device_, b->pSceneColour, 0, p.width, p.height, raw.data()));
      p.rgba.resize(raw.size());
      scene_copy_pixels_rgba(p.rgba.data(), static_cast<uint32_t>(p.width) * 4u, raw.data(), p.width, p.height,
                             b->eColourFormat);
    } else {
      p.width = screen_mode_width;
      p.height = screen_mode_height;
      p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
      for (int i = 0; i < p.width * p.height; ++i) {
        const uint8_t* e = master_palette + 3 * screen_buffer[i];
        uint8_t* out = &p.rgba[4 * static_cast<size_t>(i)];
        out[0] = static_cast<uint8_t>(e[0] * 255 / 63);
        out[1] = static_cast<uint8_t>(e[2] * 255 / 63);
        out[2] = static_cast<uint8_t>(e[1] * 255 / 63);
        out[3] = 255;
      }
    }
    return p;
  }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<tInDataFolder> in_data_;
  std::string path_;
  bool racing_ = false;
};

// The mean colour of each cell of a 40 x 25 grid over the picture, three
// numbers a cell.
std::vector<int> signature(const tPicture& p) {
  std::vector<int> cells;
  const int cw = p.width / 40, ch = p.height / 25;
  for (int cy = 0; cy < 25; ++cy)
    for (int cx = 0; cx < 40; ++cx)
      for (int k = 0; k < 3; ++k) {
        long sum = 0;
        for (int y = cy * ch; y < (cy + 1) * ch; ++y)
          for (int x = cx * cw; x < (cx + 1) * cw; ++x) sum += p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + k];
        cells.push_back(static_cast<int>(sum / (cw * ch)));
      }
  return cells;
}

std::string size_name(const tPicture& p) { return std::to_string(p.width) + "x" + std::to_string(p.height); }

// The golden signature of the demo race frame, kept in the source tree; a
// cell may differ by 3 in a channel, and 5 cells of the 1000 by more.
void expect_golden(const tPicture& p) {
  const std::vector<int> got = signature(p);
  const std::string name = "gpu_race_" + size_name(p);
  {
    std::ofstream out(output_path(name + ".signature"));
    for (size_t i = 0; i < got.size(); ++i) out << got[i] << ((i % 3 == 2) ? "\n" : " ");
  }
  std::ifstream in(std::string(ZANTOR_SOURCE_DIR) + "/tests/gpu/golden/" + name + ".txt");
  std::vector<int> golden;
  for (int v; in >> v;) golden.push_back(v);
  ASSERT_EQ(golden.size(), got.size()) << "no golden signature for " << name << "; the picture's is in "
                                       << output_path(name + ".signature");
  int off = 0;
  for (size_t c = 0; c < got.size(); c += 3) {
    bool near = true;
    for (int k = 0; k < 3; ++k) near = near && std::abs(got[c + k] - golden[c + k]) <= 3;
    off += near ? 0 : 1;
  }
  EXPECT_LE(off, 5) << name << ": " << off << " cells differ from the golden signature; look at "
                    << output_path(name + ".png") << " (its signature: " << output_path(name + ".signature") << ")";
}

TEST_F(GpuRaceView, WindowedAndWindowlessAgreeAndMatchTheGoldenSignature) {
  for (bool high : {false, true}) {
    race(true, false, high);
    const tPicture windowless = picture();
    EXPECT_EQ(windowless.width, high ? 640 : 320);
    race(true, true, high);
    const tPicture windowed = picture();
    ASSERT_EQ(windowed.width, windowless.width);
    ASSERT_EQ(windowed.height, windowless.height);
    int max_delta = 0;
    size_t differing = 0;
    for (size_t i = 0; i < windowed.rgba.size(); i += 4) {
      bool same = true;
      for (int k = 0; k < 4; ++k) {
        const int d = std::abs(windowed.rgba[i + k] - windowless.rgba[i + k]);
        max_delta = std::max(max_delta, d);
        same = same && d == 0;
      }
      differing += same ? 0 : 1;
    }
    EXPECT_LE(max_delta, 1) << size_name(windowed);
    EXPECT_LE(differing, windowed.rgba.size() / 4 / 1000) << size_name(windowed);
    const std::string name = "gpu_race_" + size_name(windowless);
    write_png_rgba(output_path(name + ".png").c_str(), windowless.rgba.data(), windowless.width, windowless.height);
    expect_golden(windowless);
  }
}

// The software picture of the same frame beside the GPU's, written side by
// side beside the program. The measure: the cells of a 40 x 25 grid whose
// mean colours differ by less than 60 (the three channels' differences
// summed). At least 70 % agree; what differs (about a quarter, as built) is
// a building face near the camera, which the GPU draws in depth order where
// the software's painter's order lays the grass over it, with the wheels it
// hides, and the texture filtering of far surfaces.
TEST_F(GpuRaceView, SoftwareFrameBesideTheGpuFrame) {
  for (bool high : {false, true}) {
    race(false, false, high);
    const tPicture software = picture();
    race(true, false, high);
    const tPicture gpu = picture();
    ASSERT_EQ(software.width, gpu.width);
    const std::vector<int> a = signature(software), b = signature(gpu);
    int agree = 0;
    for (size_t c = 0; c < a.size(); c += 3)
      agree += std::abs(a[c] - b[c]) + std::abs(a[c + 1] - b[c + 1]) + std::abs(a[c + 2] - b[c + 2]) < 60 ? 1 : 0;
    std::vector<uint8_t> beside(software.rgba.size() * 2);
    const size_t row = static_cast<size_t>(gpu.width) * 4;
    for (int y = 0; y < gpu.height; ++y) {
      std::memcpy(&beside[y * 2 * row], &software.rgba[y * row], row);
      std::memcpy(&beside[y * 2 * row + row], &gpu.rgba[y * row], row);
    }
    const std::string name = output_path("gpu_race_beside_software_" + size_name(gpu) + ".png");
    write_png_rgba(name.c_str(), beside.data(), 2 * gpu.width, gpu.height);
    EXPECT_GE(agree, 700) << agree << " of 1000 cells agree; look at " << name;
  }
}

// The views rendered offscreen: the two halves of a split screen and the
// rear-view mirror inset, beside the software's pictures of the same frame,
// without the buildings (whose faces near these cameras the GPU draws in
// depth order and the software paints over, see above).
TEST_F(GpuRaceView, SplitScreenAndMirrorThroughOffscreenViews) {
  struct tCase {
    const char* name;
    bool split;
    int mode;
    int inset;
  };
  for (const tCase& c : {tCase{"split", true, 0, 0}, tCase{"mirror", false, 2, 2}}) {
    tPicture pictures[2];
    for (int gpu = 0; gpu < 2; ++gpu) {
      race_views(gpu == 1, c.split, c.mode);
      EXPECT_EQ(view_inset, c.inset);
      pictures[gpu] = picture();
    }
    const tPicture& gpu = pictures[1];
    ASSERT_EQ(gpu.width, 640) << c.name;
    ASSERT_EQ(gpu.height, 400);
    if (c.split) {
      // The bar between the halves is black, and both halves hold a view.
      for (int y = 198; y < 202; ++y) {
        const uint8_t* p = &gpu.rgba[(static_cast<size_t>(y) * 640 + 320) * 4];
        EXPECT_LT(p[0] + p[1] + p[2], 30) << "row " << y;
      }
    }
    const std::vector<int> a = signature(pictures[0]), b = signature(gpu);
    int agree = 0;
    for (size_t i = 0; i < a.size(); i += 3)
      agree += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) < 60 ? 1 : 0;
    std::vector<uint8_t> beside(gpu.rgba.size() * 2);
    const size_t row = 640 * 4;
    for (int y = 0; y < 400; ++y) {
      std::memcpy(&beside[y * 2 * row], &pictures[0].rgba[y * row], row);
      std::memcpy(&beside[y * 2 * row + row], &gpu.rgba[y * row], row);
    }
    const std::string name = output_path(std::string("gpu_race_beside_software_") + c.name + ".png");
    write_png_rgba(name.c_str(), beside.data(), 1280, 400);
    EXPECT_GE(agree, 600) << c.name << ": " << agree << " of 1000 cells agree; look at " << name;
  }
}

// The name tags of those views (and of the team-mate's inset) sit where the
// software's labels sit, in every view. The race
// is then held still for some frames (the GPU's tags ease into their place),
// and a tag's pixels are those that change when the names are switched off.
// Nearly every pixel of a software label must have a GPU tag pixel within 3
// pixels, and the other way round, but for labels that reach past the left
// or right edge: the GPU shows those in part, the software not at all.
TEST_F(GpuRaceView, NameTagsSitOnTheCarsInSplitScreenAndBesideInsets) {
  struct tCase {
    const char* name;
    bool split;
    int mode;
  };
  // The split screen's second half looks at the cars from another camera.
  for (const tCase& c : {tCase{"split", true, 0}, tCase{"mirror", false, 2}, tCase{"team-mate", false, 7}}) {
    const char* name = c.name;
    std::vector<bool> tags[2];
    for (int gpu = 0; gpu < 2; ++gpu) {
      race_views(gpu == 1, c.split, c.mode, 1);
      for (int i = 0; i < 12; ++i) draw_race_frame();
      const tPicture named = picture();
      names_mode = 0;
      draw_race_frame();
      const tPicture bare = picture();
      names_mode = 1;
      ASSERT_EQ(named.width, 640);
      tags[gpu].resize(640 * 400);
      for (size_t i = 0; i < tags[gpu].size(); ++i) tags[gpu][i] = std::memcmp(&named.rgba[4 * i], &bare.rgba[4 * i], 3);
    }
    const auto near = [](const std::vector<bool>& mask, int x, int y) {
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px >= 0 && px < 640 && py >= 0 && py < 400 && mask[py * 640 + px]) return true;
        }
      return false;
    };
    int counted[2] = {0, 0}, matched[2] = {0, 0};
    for (int from = 0; from < 2; ++from)
      for (int y = 0; y < 400; ++y)
        for (int x = from == 1 ? 60 : 0; x < (from == 1 ? 580 : 640); ++x) {
          if (!tags[from][y * 640 + x]) continue;
          ++counted[from];
          matched[from] += near(tags[1 - from], x, y) ? 1 : 0;
        }
    EXPECT_GT(counted[0], 200) << name << ": the software frame shows labels";
    EXPECT_GE(matched[0], counted[0] * 9 / 10) << name << ": " << matched[0] << " of " << counted[0]
                                               << " software label pixels have a GPU tag beside them";
    EXPECT_GE(matched[1], counted[1] * 9 / 10) << name << ": " << matched[1] << " of " << counted[1]
                                               << " GPU tag pixels have a software label beside them";
  }
}

// The rear-view mirror's field of view (`MirrorFov`) is the GPU's alone. Its
// inset view is projected as onto a screen of 640 x 400 pixels times half
// the setting (Wv x Hv), with the top row and the centre column in place, so
// the inset shows more of the view as the setting grows; the software mirror
// shows the top 100 rows of the 640 x 400 view at the main view's scale,
// whatever the setting, its centre 2 pixels from the inset's left edge once
// mirrored. Where both show one place of the view they show the same thing:
// a GPU inset pixel u columns from the centre and v rows from the top shows
// the view u x Wv / 320 columns and v x Hv / 100 rows from there. Held on the
// pixels that are not sky, both ways, within 2 pixels.
TEST_F(GpuRaceView, TheMirrorSettingSetsTheGpuMirrorsFieldOfView) {
  constexpr int X = 159, Y = 22, W = 320, H = 100;  // the inset in the 640 x 400 frame
  const auto at = [](const tPicture& p, int x, int y) {
    return &p.rgba[(static_cast<size_t>(Y + y) * p.width + X + x) * 4];
  };
  const auto alike = [](const uint8_t* a, const uint8_t* b, int tolerance) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= tolerance;
  };
  const auto near = [&](const tPicture& other, double px, double py, const uint8_t* colour) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = static_cast<int>(std::floor(px)) + dx, y = static_cast<int>(std::floor(py)) + dy;
        if (x >= 0 && x < W && y >= 0 && y < H && alike(at(other, x, y), colour, 60)) return true;
      }
    return false;
  };
  tPicture software[2];
  for (int i = 0; i < 2; ++i) {
    g_mirror_fov = i == 0 ? 0.5f : 2.0f;
    race_views(false, false, 2);
    software[i] = picture();
  }
  int changed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) changed += alike(at(software[0], x, y), at(software[1], x, y), 0) ? 0 : 1;
  EXPECT_EQ(changed, 0) << "the software mirror reads the setting";
  const uint8_t* sky = at(software[0], W / 2, 0);
  for (float fov : {0.5f, 1.0f}) {
    g_mirror_fov = fov;
    race_views(true, false, 2);
    const tPicture gpu = picture();
    const double wv = 320.0 * fov, hv = 200.0 * fov;
    // [0]: GPU pixels found in the software inset, [1] the other way round.
    int counted[2] = {}, matched[2] = {};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double sx = 2.0 - (160.0 - px) * wv / 320.0, sy = py * hv / 100.0;
        if (sx >= 2 && sx < W - 2 && sy < H - 2 && !alike(at(gpu, x, y), sky, 40)) {
          ++counted[0];
          matched[0] += near(software[0], sx, sy, at(gpu, x, y)) ? 1 : 0;
        }
        const double gx = 160.0 - (2.0 - px) * 320.0 / wv, gy = py * 100.0 / hv;
        if (gx >= 2 && gx < W - 2 && gy < H - 2 && !alike(at(software[0], x, y), sky, 40)) {
          ++counted[1];
          matched[1] += near(gpu, gx, gy, at(software[0], x, y)) ? 1 : 0;
        }
      }
    for (int k = 0; k < 2; ++k) {
      EXPECT_GT(counted[k], 300) << "MirrorFov " << fov << ": the views hold clouds and signs";
      EXPECT_GE(matched[k], counted[k] * 9 / 10)
          << "MirrorFov " << fov << ": " << matched[k] << " of " << counted[k] << (k == 0 ? " GPU" : " software")
          << " mirror pixels have their like in the other renderer's mirror";
    }
  }
}

}  // namespace
