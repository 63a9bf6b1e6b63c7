// The demo-data generator's whole run, as the tests and the default build
// run it: a fresh folder each time. It should take well under a second of
// processor time on a quiet machine (reported as cpu_s).
#include <benchmark/benchmark.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

void BM_GenerateDemoData(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const std::string root = make_temp_dir("mkdata-bench");
    const tProgramResult r = run_program(ZANTOR_MKDATA_BINARY, {root});
    if (r.exit_code != 0) state.SkipWithError("zantor-mkdata failed");
    cpu += r.cpu_seconds;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GenerateDemoData)->Unit(benchmark::kMillisecond);

}  // namespace
