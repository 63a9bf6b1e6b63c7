// A race frame of the demo race (16 cars on the demo track, the chase view
// 230 ticks after the start, the HUD over it) at 640x400, drawn by the
// software renderer and by the GPU renderer on a windowless device in the
// same run. The GPU frame is timed until its fence signals, so the GPU's
// own work is counted. Run under the virtual X display:
//   xvfb-run -a build/tests/gpu/gpu_race_benchmark
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <string>

#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/tables.h"
#include "core/track_consumers.h"
#include "frontend/frontend_globals.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "platform/settings_owners.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "track/game_renderer.h"
#include "track/palette.h"

namespace {

SDL_GPUDevice* device() {
  static SDL_GPUDevice* made = [] {
    SDL_GPUDevice* d = nullptr;
    for (int attempt = 0; attempt < 5 && !d; ++attempt) {
      if (SDL_Init(SDL_INIT_VIDEO))
        d = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
      else
        SDL_Delay(50);
    }
    return d;
  }();
  return made;
}

// The demo race in software or on the GPU, up to the measured frame.
bool begin_race(bool gpu) {
  gpu_renderers_install();
  svga_setting = -1;
  view_size = 128;
  hires = -1;
  set_display_mode();
  g_gpu_device = gpu ? device() : nullptr;
  g_window = nullptr;
  settings_request_renderer_gpu(gpu);
  names_mode = 1;
  const std::string& data = generated_data_folder();
  static std::string path;
  path = data.substr(0, data.rfind('/')) + "/DEMO.TRK";
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 16;
  setup.iScriptedPlayers = 1;
  if (!headless_race_begin(setup) || !renderer) return false;
  for (int i = 0; i < 200; ++i) headless_race_step();
  watched_car[0] = 0;
  view_mode[0] = 1;
  apply_view_mode(0);
  camera_init_view(0, 0);
  g_game_timer_period_ns = 0;
  for (int i = 0; i < 30; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  return game_render_is_software(renderer) == (gpu ? 0 : 1);
}

void end_race() {
  headless_race_end();
  g_gpu_device = nullptr;
  settings_request_renderer_gpu(false);
}

void BM_SoftwareRaceFrame640x400(benchmark::State& state) {
  tInDataFolder in_data;
  if (!begin_race(false)) {
    state.SkipWithError("the demo race did not start in software");
    return;
  }
  for (auto _ : state) draw_race_frame();
  end_race();
}

void BM_GpuRaceFrame640x400(benchmark::State& state) {
  if (!device()) {
    state.SkipWithError("no GPU device (run under xvfb-run)");
    return;
  }
  tInDataFolder in_data;
  if (!begin_race(true)) {
    state.SkipWithError("the demo race did not start on the GPU");
    return;
  }
  for (auto _ : state) {
    draw_race_frame();
    if (SDL_GPUFence* fence = game_render_take_frame_fence(renderer)) {
      SDL_WaitForGPUFences(device(), true, &fence, 1);
      SDL_ReleaseGPUFence(device(), fence);
    }
  }
  end_race();
}

}  // namespace

BENCHMARK(BM_SoftwareRaceFrame640x400)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GpuRaceFrame640x400)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
