// Software race frames as a player gets them: 16 cars on the demo track of
// the generated data, the race going on one tick between two frames, with
// the dashboard and the minimap (and a two-line message while it shows),
// over a stretch of the race in which the whole field smokes (every car's
// health is set to 30 at its start: plain and fire-coloured puffs, 14 to 56
// alive in a frame).
// Arguments: the view (0 in the car, the game's first view, which draws the
// watched car's smoke over the picture; 1 the chase view, which draws the
// cars' smoke in the scene), the band threads of the rasteriser (0: the
// default) and the height (400: 640x400, 200: 320x200, the view size halved
// as the configure screen pairs it with the low resolution).
//
// Each repetition sets the same race up again and draws the same frames, so
// repetitions and rows compare the same work; the rows' repetitions run in
// random order (see main below), so that no row pays for the load of the
// moment alone. The time is the mean frame; the counters per frame: p50_us
// and p90_us, cpu_us (the CPU time of every thread of the process while the
// frames were drawn, the workers' waits between two frames included; the
// ticks' own time left out), floor_us (a memset of one frame of the same
// size with the frame in the cache, timed between the frames), x_floor (p50
// over the floor) and particles (live particles per frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_particles.h"
#include "core/headless_race.h"
#include "core/messages.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/track_consumers.h"
#include "frontend/hud.h"
#include "tests/core/race_fixture.h"
#include "track/band_threads.h"
#include "track/font_maps.h"
#include "track/game_renderer.h"
#include "track/picture.h"

namespace {

constexpr int LEAD_IN_TICKS = 200;    // the field has spread out of the grid
constexpr int WARM_UP_FRAMES = 30;    // the band split and the caches settle
constexpr int STRETCH_FRAMES = 600;   // 16.7 s of the race
constexpr int FLOOR_EVERY = 10;       // frames between two memsets of the floor

double seconds_of(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int live_particles() {
  int n = 0;
  for (const auto& record : car_effects)
    for (const tParticle& p : record) n += p.life > 0;
  return n;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The race of the frames, at the given height, watched from `view`; false
// when it did not start.
bool begin_race(int view, int height) {
  const std::string& data = generated_data_folder();
  static const std::string path = data.substr(0, data.rfind('/')) + "/DEMO.TRK";
  // The race set-up takes the resolution from the setting and the view's
  // scale from the view size; the configure screen halves the size with the
  // low resolution.
  svga_setting = hires = height == 400 ? -1 : 0;
  view_size = height == 400 ? 128 : 64;
  set_display_mode();
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 16;
  setup.iScriptedPlayers = 1;
  if (!headless_race_begin(setup) || !renderer || !game_render_is_software(renderer)) return false;
  for (int i = 0; i < LEAD_IN_TICKS; ++i) headless_race_step();
  watched_car[0] = 0;
  view_mode[0] = view;
  apply_view_mode(0);
  camera_init_view(0, 0);
  g_game_timer_period_ns = 0;
  for (int i = 0; i < numcars; ++i) Car[i].health = 30;
  for (tMessageSlot& m : message_slots) {
    m.iState = -2;
    m.fTargetScale = m.fStartScale = MESSAGE_SCALE_HIDDEN;
  }
  set_big_message("LAP RECORD");
  set_sub_message("00:59:12");
  set_message_scale(0, MESSAGE_SCALE_FULL);
  return true;
}

void end_race() {
  headless_race_end();
  band_threads_set_count(0);
  svga_setting = hires = -1;
  view_size = 128;
  set_display_mode();
}

void BM_MovingRaceFrame(benchmark::State& state) {
  tInDataFolder in_data;
  const int view = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(2));
  band_threads_set_count(static_cast<int>(state.range(1)));
  if (!begin_race(view, height)) {
    state.SkipWithError("the demo race did not start with the software renderer");
    return;
  }
  for (int i = 0; i < WARM_UP_FRAMES; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  std::vector<uint8_t> floor_frame(static_cast<size_t>(height == 400 ? 640 * 400 : 320 * 200));
  std::vector<double> frames, floors;
  frames.reserve(STRETCH_FRAMES);
  double tick_cpu = 0, particles = 0;
  const double cpu_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) {
    const double tick_start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    headless_race_step();
    tick_cpu += seconds_of(CLOCK_THREAD_CPUTIME_ID) - tick_start;
    particles += live_particles();
    const auto start = std::chrono::steady_clock::now();
    draw_race_frame();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    frames.push_back(took);
    if (frames.size() % FLOOR_EVERY == 0) {
      // The second of two memsets: the frame in the cache, as a frame's
      // own memory is while it is drawn.
      for (int k = 0; k < 2; ++k) {
        const auto floor_start = std::chrono::steady_clock::now();
        std::memset(floor_frame.data(), static_cast<int>((frames.size() + k) & 0xFF), floor_frame.size());
        benchmark::DoNotOptimize(floor_frame.data());
        benchmark::ClobberMemory();
        if (k == 1)
          floors.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - floor_start).count());
      }
    }
  }
  const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu_start - tick_cpu;
  end_race();
  const double n = static_cast<double>(frames.size());
  const double p50 = percentile(frames, 0.5), floor = percentile(floors, 0.5);
  state.counters["p50_us"] = 1e6 * p50;
  state.counters["p90_us"] = 1e6 * percentile(frames, 0.9);
  state.counters["cpu_us"] = 1e6 * cpu / n;
  state.counters["floor_us"] = 1e6 * floor;
  state.counters["x_floor"] = p50 / floor;
  state.counters["particles"] = particles / n;
}

}  // namespace

BENCHMARK(BM_MovingRaceFrame)
    ->ArgNames({"view", "threads", "height"})
    ->Args({0, 0, 400})
    ->Args({1, 0, 400})
    ->Args({1, 1, 400})
    ->Args({0, 1, 400})
    ->Args({0, 2, 400})
    ->Args({0, 4, 400})
    ->Args({0, 8, 400})
    ->Args({0, 0, 200})
    ->Args({0, 1, 200})
    ->UseManualTime()
    ->Iterations(STRETCH_FRAMES)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The memset of one frame on its own (the rows above time it between their
// frames too).
static void BM_FrameFloor(benchmark::State& state) {
  std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)) * (state.range(0) == 400 ? 640 : 320));
  for (auto _ : state) {
    std::memset(frame.data(), static_cast<int>(state.iterations() & 0xFF), frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameFloor)->Arg(400)->Arg(200)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The HUD alone over a race frame: the dashboard, the minimap and the
// two-line message drawn over a copy of the frame without them (the copy of
// 256000 bytes is counted too).
static void BM_RaceHud640x400(benchmark::State& state) {
  tInDataFolder in_data;
  if (!begin_race(1, 400)) {
    state.SkipWithError("the demo race did not start with the software renderer");
    return;
  }
  detail_flags |= 0x20;
  for (int i = 0; i < WARM_UP_FRAMES; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  detail_flags &= ~0x20;
  std::vector<uint8_t> view(screen_buffer, screen_buffer + 640 * 400);
  // What the frame's HUD pass draws of it, as the race frame calls it.
  const tMessageSlot& m = message_slots[0];
  for (auto _ : state) {
    std::memcpy(screen_buffer, view.data(), view.size());
    draw_view_particles(screen_buffer, watched_car[0]);
    draw_hud(screen_buffer, watched_car[0]);
    hud_target = screen_buffer;
    draw_zoom_message(m.szText, font2_ascii, hud_pictures[1], 0, font2_ascii_offsets);
    draw_zoom_submessage(m.szSecond, font2_ascii, hud_pictures[1], 0, font2_ascii_offsets);
  }
  end_race();
}
BENCHMARK(BM_RaceHud640x400)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

// The rows' repetitions run interleaved in random order unless the command
// line says otherwise: one row run after another would give the later rows
// another machine (load, clock, caches) than the earlier ones.
int main(int argc, char** argv) {
  install_engine_hooks();
  std::vector<char*> args(argv, argv + argc);
  bool chosen = false;
  for (char* a : args) chosen = chosen || std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!chosen) args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
