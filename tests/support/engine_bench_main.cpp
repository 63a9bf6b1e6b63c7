// The main of every benchmark program: the engine is wired as the game
// wires it, then the benchmarks run.
#include <benchmark/benchmark.h>

#include "app/hooks.h"

int main(int argc, char** argv) {
  install_engine_hooks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
