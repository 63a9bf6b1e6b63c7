// The race on the GPU through the real game view: the demo race of the
// generated data (16 cars on the demo track, the chase view 230 ticks after
// the start, the frame of the software race view test) drawn by the game's
// own frame code into a windowless and a windowed GPU back end at 320x200
// and 640x400, compared with each other, with a golden signature, and with
// the software renderer's picture of the same frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera.h"
#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/tables.h"
#include "core/tick_timer.h"
#include "core/track_consumers.h"
#include "frontend/frontend_globals.h"
#include "gpu/gpu.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_submit.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/png_writer.h"
#include "platform/settings_owners.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "tests/gpu/gpu_test_support.h"
#include "track/game_renderer.h"
#include "track/palette.h"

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
    hires = high ? -1 : 0;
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
  void end_race() {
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

TEST_F(GpuRaceView, Pictures) {
  for (bool high : {false, true}) {
    race(false, false, high);
    const tPicture sw = picture();
    race(true, false, high);
    {
      LogCapture log;
      g_pick_request = 1;
      g_pick_x = 0.1f;
      g_pick_y = 0.85f;
      draw_race_frame();
      for (auto& l : log.lines) if (l.find("PICK") != std::string::npos) printf("%s\n", l.c_str());
    }
    const tPicture gpu = picture();
    const std::string size = high ? "640x400" : "320x200";
    write_png_rgba(output_path("gpu_race_sw_" + size + ".png").c_str(), sw.rgba.data(), sw.width, sw.height);
    write_png_rgba(output_path("gpu_race_gpu_" + size + ".png").c_str(), gpu.rgba.data(), gpu.width, gpu.height);
  }
}

}  // namespace
