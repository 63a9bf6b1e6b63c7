// A race frame of the demo race (16 cars on the demo track, the chase view
// 230 ticks after the start, the HUD over it) at 640x400, drawn by the
// software renderer and by the GPU renderer on a windowless device in the
// same run. The GPU frame is timed until its fence signals, so the GPU's
// own work is counted; its counters are the spans the frame records (ms a
// frame: the frame's queueing until its submission, sorting, uploads,
// recording the passes, the HUD layer and presentation, submission) and the
// wait for the fence, in which the GPU driver does the frame's work, and
// the processor time a frame of this thread (`main_cpu`), of the driver's
// raster threads (`raster_cpu`, all of them) and of the process's other
// threads (`driver_thread_cpu`: the driver's command thread); on a software
// driver the three run one after another. The in-flight variant waits for
// each frame's fence only when the next frame is submitted, as a windowed
// game does: the CPU's work on a frame and the driver's on the frame before
// overlap. The Tab variant times the switch of
// a race run in software to the GPU, with its first GPU frame. The paired
// variant (GpuAgainstSoftware) draws both frames in turn, round after round,
// and gives the ratio of the two as each round met it. Run under
// the virtual X display, interleaved:
//   scripts/private-x-display build/tests/gpu/gpu_race_benchmark --benchmark_enable_random_interleaving=true
// The device gets the game's number of software raster threads unless
// LP_NUM_THREADS is set, which compares other numbers; the RasterThreads
// variant compares a few numbers with the game's in one process. On a
// virtual machine the host can take processors away while a frame is timed;
// each run's `host_steal_cpus` counter says how many it took on average
// (missing where the kernel does not count it). A run it took from was not
// on a quiet machine; 0 does not prove one: the host's load shows in other
// ways too.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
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
#include "gpu/scene_gpu_backend.h"
#include "platform/platform.h"
#include "platform/settings_owners.h"
#include "tests/core/race_fixture.h"
#include "track/game_renderer.h"

namespace {

SDL_GPUDevice* device() {
  static SDL_GPUDevice* made = [] {
    SDL_GPUDevice* d = nullptr;
    platform_software_gpu_thread_default();  // as the game makes its device
    // SDL's own handlers would take Ctrl+C and SIGTERM as a quit event that
    // the benchmark never reads, leaving the run going on (and skewing the
    // next run's figures).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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

// The demo race in software or on the GPU, up to the measured frame; with
// `device_only`, in software on a machine with a GPU device (its textures
// wait in the retained scene until the GPU is asked for). `on` is the
// device, the benchmarks' own by default.
bool begin_race(bool gpu, bool device_only = false, SDL_GPUDevice* on = nullptr) {
  gpu_renderers_install();
  svga_setting = -1;
  view_size = 128;
  hires = -1;
  set_display_mode();
  g_gpu_device = gpu || device_only ? (on ? on : device()) : nullptr;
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

// A processor-time clock in ms: CLOCK_PROCESS_CPUTIME_ID counts every
// thread of the process (the GPU driver's raster threads do the frame's work
// there, which the benchmark's own figure leaves out), CLOCK_THREAD_CPUTIME_ID
// this thread's.
double cpu_clock_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The processor time of the GPU driver's raster threads (ms; the software
// rasteriser names them "llvmpipe-N"), read from each thread's schedstat.
double raster_threads_cpu_ms() {
  double ms = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (const dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::ifstream(dir + "/comm") >> name;
    unsigned long long ns = 0;
    if (name.rfind("llvmpipe", 0) == 0 && std::ifstream(dir + "/schedstat") >> ns) ms += static_cast<double>(ns) / 1e6;
  }
  closedir(tasks);
  return ms;
}

// The processor time the host took from this machine (ms, all processors),
// from the kernel's "steal" column; -1 where there is none.
double host_steal_ms() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = -1;
  if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu" ||
      steal < 0)
    return -1;
  return static_cast<double>(steal) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// How many processors the host took on average while a run was timed.
class tHostSteal {
 public:
  tHostSteal() : fStartMs(host_steal_ms()), ulStartNs(SDL_GetTicksNS()) {}
  void report(benchmark::State& state) const {
    const double end = host_steal_ms();
    const double wall_ms = static_cast<double>(SDL_GetTicksNS() - ulStartNs) / 1e6;
    if (fStartMs >= 0 && end >= fStartMs && wall_ms > 0) state.counters["host_steal_cpus"] = (end - fStartMs) / wall_ms;
  }

 private:
  double fStartMs;
  uint64_t ulStartNs;
};

void end_race() {
  headless_race_end();
  g_gpu_device = nullptr;
  settings_request_renderer_gpu(false);
}

// Waits for the fence of the GPU frame just drawn, on the race's device.
void wait_for_frame_fence() {
  if (SDL_GPUFence* fence = game_render_take_frame_fence(renderer)) {
    SDL_WaitForGPUFences(g_gpu_device, true, &fence, 1);
    SDL_ReleaseGPUFence(g_gpu_device, fence);
  }
}

// The mean ms of `frames` race frames drawn in a row, each until its fence
// or (each_fence false) with one in flight, the last one's fence included.
double frames_ms(int frames, bool each_fence) {
  const uint64_t start = SDL_GetTicksNS();
  for (int f = 0; f < frames; ++f) {
    draw_race_frame();
    if (each_fence) wait_for_frame_fence();
  }
  wait_for_frame_fence();
  return static_cast<double>(SDL_GetTicksNS() - start) / 1e6 / frames;
}

// The median of a run of figures (0 for none).
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_SoftwareRaceFrame640x400(benchmark::State& state) {
  tInDataFolder in_data;
  if (!begin_race(false)) {
    state.SkipWithError("the demo race did not start in software");
    return;
  }
  const double cpu_start = cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID);
  const tHostSteal steal;
  for (auto _ : state) draw_race_frame();
  steal.report(state);
  state.counters["all_threads_cpu"] =
      benchmark::Counter(cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_start, benchmark::Counter::kAvgIterations);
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
  const tSceneGpuBackend* b = game_render_gpu_backend(renderer);
  constexpr int SPANS[] = {SCENE_SPAN_QUEUE, SCENE_SPAN_SORT,     SCENE_SPAN_UPLOAD,
                           SCENE_SPAN_DRAW,  SCENE_SPAN_HUD_POST, SCENE_SPAN_SUBMIT};
  constexpr const char* NAMES[] = {"queue", "sort", "upload", "draw", "hud_post", "submit"};
  double spans[6] = {}, wait = 0;
  const double cpu_start = cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID), raster_start = raster_threads_cpu_ms(),
               main_start = cpu_clock_ms(CLOCK_THREAD_CPUTIME_ID);
  const tHostSteal steal;
  for (auto _ : state) {
    draw_race_frame();
    for (int i = 0; i < 6; ++i) spans[i] += static_cast<double>(b->aFrameSpans[SPANS[i]]);
    const uint64_t start = SDL_GetTicksNS();
    wait_for_frame_fence();
    wait += static_cast<double>(SDL_GetTicksNS() - start);
  }
  steal.report(state);
  for (int i = 0; i < 6; ++i) state.counters[NAMES[i]] = benchmark::Counter(spans[i] / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["fence_wait"] = benchmark::Counter(wait / 1e6, benchmark::Counter::kAvgIterations);
  const double all = cpu_clock_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
  const double raster = raster_threads_cpu_ms() - raster_start;
  const double main = cpu_clock_ms(CLOCK_THREAD_CPUTIME_ID) - main_start;
  state.counters["all_threads_cpu"] = benchmark::Counter(all, benchmark::Counter::kAvgIterations);
  state.counters["raster_cpu"] = benchmark::Counter(raster, benchmark::Counter::kAvgIterations);
  state.counters["main_cpu"] = benchmark::Counter(main, benchmark::Counter::kAvgIterations);
  state.counters["driver_thread_cpu"] = benchmark::Counter(all - raster - main, benchmark::Counter::kAvgIterations);
  end_race();
}

// What the Tab key costs a race run in software: the switch to the GPU (the
// race's textures go up to it) and the first GPU frame, until its fence.
void BM_TabToGpu640x400(benchmark::State& state) {
  if (!device()) {
    state.SkipWithError("no GPU device (run under xvfb-run)");
    return;
  }
  tInDataFolder in_data;
  for (auto _ : state) {
    state.PauseTiming();
    const bool started = begin_race(false, true);
    state.ResumeTiming();
    if (!started) {
      state.SkipWithError("the demo race did not start in software");
      break;
    }
    game_render_set_software(renderer, 0);
    draw_race_frame();
    wait_for_frame_fence();
    state.PauseTiming();
    if (game_render_is_software(renderer)) state.SkipWithError("the race did not switch to the GPU");
    end_race();
    state.ResumeTiming();
  }
}

void BM_GpuRaceFrameInFlight640x400(benchmark::State& state) {
  if (!device()) {
    state.SkipWithError("no GPU device (run under xvfb-run)");
    return;
  }
  tInDataFolder in_data;
  if (!begin_race(true)) {
    state.SkipWithError("the demo race did not start on the GPU");
    return;
  }
  // A frame's submission waits for the frame before it (the back end keeps
  // one fence), so one frame is in flight while the next is made.
  const tHostSteal steal;
  for (auto _ : state) draw_race_frame();
  steal.report(state);
  wait_for_frame_fence();
  end_race();
}

// The game's number of software raster threads against others, in one
// process, so that each comparison meets one host load: a device for each
// number (the driver reads LP_NUM_THREADS when a device is made), then in
// each round a race of GPU frames, each until its fence, on every device in
// turn, the order turned by one from round to round. Its counters: each
// number's median ms a frame over the rounds (`threads_N_ms`), and for each
// other number the median over the rounds of its frame against the game's
// number's in the same round (`threads_N_ratio`, under 1 where it is
// faster). Separate runs of the GPU benchmark for two numbers, a minute
// apart, meet different hosts on a virtual machine.
void BM_RasterThreads640x400(benchmark::State& state) {
  if (!device()) {
    state.SkipWithError("no GPU device (run under xvfb-run)");
    return;
  }
  constexpr int COUNTS[] = {6, PLATFORM_SOFTWARE_GPU_THREADS, 10, 12};
  constexpr int DEVICES = 4, GAME = 1, ROUNDS = 8, FRAMES = 200;
  const char* set = SDL_getenv("LP_NUM_THREADS");
  const bool was_set = set != nullptr;
  const std::string before = was_set ? set : "";
  SDL_GPUDevice* devices[DEVICES] = {};
  for (int i = 0; i < DEVICES; ++i) {
    SDL_setenv_unsafe("LP_NUM_THREADS", std::to_string(COUNTS[i]).c_str(), 1);
    devices[i] = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
  }
  // The variable goes back as it was, so that a device made later in the
  // process gets what the user or the game chose.
  if (was_set)
    SDL_setenv_unsafe("LP_NUM_THREADS", before.c_str(), 1);
  else
    SDL_unsetenv_unsafe("LP_NUM_THREADS");
  tInDataFolder in_data;
  std::vector<double> ms[DEVICES], ratio[DEVICES];
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS && !state.error_occurred(); ++round) {
      double frame_ms[DEVICES] = {};
      for (int k = 0; k < DEVICES; ++k) {
        const int i = (k + round) % DEVICES;
        if (!devices[i] || !begin_race(true, false, devices[i])) {
          state.SkipWithError("the demo race did not start on the GPU");
          break;
        }
        frame_ms[i] = frames_ms(FRAMES, true);
        end_race();
      }
      if (state.error_occurred()) break;
      for (int i = 0; i < DEVICES; ++i) {
        ms[i].push_back(frame_ms[i]);
        ratio[i].push_back(frame_ms[i] / frame_ms[GAME]);
      }
    }
  }
  for (int i = 0; i < DEVICES; ++i) {
    const std::string name = "threads_" + std::to_string(COUNTS[i]);
    state.counters[name + "_ms"] = median_of(ms[i]);
    if (i != GAME) state.counters[name + "_ratio"] = median_of(ratio[i]);
    if (devices[i]) SDL_DestroyGPUDevice(devices[i]);
  }
}

// The GPU frame against the software frame, paired: each round draws a
// block of software frames and a block of GPU frames (each until its
// fence, then as many with one in flight), one after the other, the order
// turned from round to round, so that both blocks of a round meet the same
// host. Separate benchmarks a minute apart met hosts whose software frame
// differed by nearly 2x on a virtual machine. Counters: the medians over
// the rounds of each frame (`software_ms`, `gpu_ms`, `gpu_in_flight_ms`)
// and of their ratios in a round (`ratio`: the GPU frame until its fence
// in software frames; `ratio_in_flight`), the lowest and highest round
// ratio until the fence, and the host's steal over the whole run.
void BM_GpuAgainstSoftware640x400(benchmark::State& state) {
  if (!device()) {
    state.SkipWithError("no GPU device (run under xvfb-run)");
    return;
  }
  constexpr int ROUNDS = 9, FRAMES = 300;
  tInDataFolder in_data;
  std::vector<double> software, gpu, in_flight, ratio, ratio_in_flight;
  const tHostSteal steal;
  // The block's frame until its fence, and with one in flight (GPU only).
  const auto block = [&](bool on_gpu, double* flight) {
    if (!begin_race(on_gpu)) {
      state.SkipWithError(on_gpu ? "the demo race did not start on the GPU" : "the demo race did not start in software");
      return 0.0;
    }
    const double ms = frames_ms(FRAMES, true);
    if (on_gpu) *flight = frames_ms(FRAMES, false);
    end_race();
    return ms;
  };
  for (auto _ : state) {
    for (int round = 0; round < ROUNDS && !state.error_occurred(); ++round) {
      const bool gpu_first = round % 2 == 1;
      double sw = 0, hw = 0, flight = 0;
      if (gpu_first) hw = block(true, &flight);
      sw = block(false, nullptr);
      if (!gpu_first) hw = block(true, &flight);
      if (state.error_occurred()) break;
      software.push_back(sw);
      gpu.push_back(hw);
      in_flight.push_back(flight);
      ratio.push_back(hw / sw);
      ratio_in_flight.push_back(flight / sw);
    }
  }
  steal.report(state);
  if (ratio.empty()) return;
  state.counters["software_ms"] = median_of(software);
  state.counters["gpu_ms"] = median_of(gpu);
  state.counters["gpu_in_flight_ms"] = median_of(in_flight);
  state.counters["ratio"] = median_of(ratio);
  state.counters["ratio_in_flight"] = median_of(ratio_in_flight);
  state.counters["ratio_lowest"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_highest"] = *std::max_element(ratio.begin(), ratio.end());
}

}  // namespace

BENCHMARK(BM_GpuAgainstSoftware640x400)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SoftwareRaceFrame640x400)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GpuRaceFrame640x400)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
// A fixed 300 GPU frames, for instruction counts of the whole process on a
// busy machine: perf stat -e instructions ... --benchmark_filter=Counted
BENCHMARK(BM_GpuRaceFrame640x400)->Name("BM_GpuRaceFrameCounted640x400")->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_TabToGpu640x400)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GpuRaceFrameInFlight640x400)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RasterThreads640x400)->Unit(benchmark::kMillisecond)->Iterations(1);
