// Ticks per second of the headless race (16 computer cars on the 64-chunk
// generated track 0), without sound and with it: every car's engine worked
// out and played through SDL's disk driver, which mixes on its own thread
// in real time. Each step is one game tick as the game runs it, the
// recorded car sounds played after it. The tick with sound should stay
// within 10 % of the tick without.
#include <benchmark/benchmark.h>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

#include <string>

#include "base/settings.h"
#include "core/headless_race.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/track_data.h"

static bool open_disk_device() {
  static bool open = false;
  if (open) return true;
  static const std::string file = make_temp_dir("sound-bench") + "/played.raw";
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
  SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, file.c_str());
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return false;
  open = sample_mixer_open(nullptr, nullptr, 0);
  return open;
}

static void BM_HeadlessRaceTicks(benchmark::State& state) {
  const bool sound = state.range(0) != 0;
  tInDataFolder in_data;
  load_sound_table();
  SoundCard = -1;
  soundon = sound ? -1 : 0;
  allengines = -1;
  if (sound && !open_disk_device()) {
    state.SkipWithError("SDL's disk audio driver did not open");
    return;
  }
  tHeadlessRaceSetup setup;
  setup.iTrack = 0;
  setup.iCars = 16;
  if (!headless_race_begin(setup) || chunk_count != 64) {
    state.SkipWithError("the generated track 0 did not load as a 64-chunk track");
    return;
  }
  int busy = 0;
  uint64_t t_step = 0, t_play = 0;
  for (auto _ : state) {
    uint64_t a = SDL_GetPerformanceCounter();
    headless_race_step();
    uint64_t b = SDL_GetPerformanceCounter();
    playrecordedcarsounds();
    t_play += SDL_GetPerformanceCounter() - b; t_step += b - a;
    if (headless_race_finished()) {
      state.PauseTiming();
      headless_race_end();
      headless_race_begin(setup);
      state.ResumeTiming();
    }
  }
  for (int c = 0; c < SAMPLE_CHANNELS; ++c) busy += DIGISampleDone(c) ? 0 : 1;
  headless_race_end();
  DIGIShutdown();
  state.counters["channels"] = busy;
  state.counters["step_ns"] = double(t_step) * 1e9 / SDL_GetPerformanceFrequency() / state.iterations();
  state.counters["play_ns"] = double(t_play) * 1e9 / SDL_GetPerformanceFrequency() / state.iterations();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessRaceTicks)->Arg(0)->Arg(1)->MinTime(3.0);
