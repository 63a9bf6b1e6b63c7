// Ticks per second of the headless race: 1, 4, 8 or 16 computer cars (the
// argument) on the 64-chunk generated track 0, the race set up again
// whenever it ends.
#include <benchmark/benchmark.h>

#include "core/headless_race.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

static void BM_HeadlessRaceTicks(benchmark::State& state) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = 0;
  setup.iCars = static_cast<int>(state.range(0));
  if (!headless_race_begin(setup) || chunk_count != 64) {
    state.SkipWithError("the generated track 0 did not load as a 64-chunk track");
    return;
  }
  for (auto _ : state) {
    headless_race_step();
    if (headless_race_finished()) {
      state.PauseTiming();
      headless_race_end();
      headless_race_begin(setup);
      state.ResumeTiming();
    }
  }
  headless_race_end();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessRaceTicks)->Arg(16)->Arg(8)->Arg(4)->Arg(1)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
// The same ticks, a fixed number of them from the first race's start, for
// comparing instruction counts (callgrind) between two builds.
BENCHMARK(BM_HeadlessRaceTicks)->Name("BM_HeadlessRaceTicksCounted")->Arg(16)->Iterations(20000);
