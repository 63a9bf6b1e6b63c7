// The windowed program's start-up as a player waits for it: from starting
// the program to the window's first presented frame (the logo fading in),
// on the X display of the run (run it under scripts/private-x-display).
// Every run starts on the same fresh demo data; the program is asked to end
// once the frame is shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

static void BM_WindowedStartUpToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display: run under scripts/private-x-display");
    return;
  }
  static const std::string root = make_demo_data_root("startup-bench");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double first_frame = -1;
    tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 60,
                                          [&](const std::string& err, int pid) {
                                            if (first_frame >= 0 || err.find("first frame presented") == err.npos)
                                              return;
                                            first_frame = std::chrono::duration<double>(
                                                              std::chrono::steady_clock::now() - start)
                                                              .count();
                                            kill(pid, SIGTERM);
                                          });
    if (first_frame < 0) {
      state.SkipWithError(("no frame was presented: " + r.err).c_str());
      return;
    }
    state.SetIterationTime(first_frame);
  }
}
BENCHMARK(BM_WindowedStartUpToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond);
