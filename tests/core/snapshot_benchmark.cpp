// Snapshot mode of the 16-car attract replay INTRO1.GSS at 640x400: PNG
// frames per second, measured two ways. BM_SnapshotRun times the real
// program writing 64 consecutive frames (start-up, race set-up and teardown
// included; every frame up to the last listed one is drawn, so a sparse list
// costs the frames between too); BM_SnapshotFrame times what the program does per frame in
// that run (one playback step and the indexed PNG of a busy 640x400
// frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/replay.h"
#include "core/tick_timer.h"
#include "platform/png_writer.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/palette.h"

static void BM_SnapshotRun(benchmark::State& state) {
  const std::string root = make_demo_data_root("snapshot-bench");
  const std::string out = make_temp_dir("snapshot-bench-out");
  std::string frames;
  for (int i = 0; i < 64; ++i) frames += (i ? "," : "") + std::to_string(1 + i);
  for (auto _ : state) {
    tProgramResult r = run_zantor(
        {"--quindlet-root", root + "/DIDUDAR", "--snapshot", "INTRO1.GSS", "--frames", frames, "--out", out});
    if (r.exit_code != 0) {
      state.SkipWithError(r.err.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_SnapshotRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

static void BM_SnapshotFrame(benchmark::State& state) {
  tInDataFolder in_data;
  replay_mode = 2;
  std::snprintf(replay_file_name, sizeof replay_file_name, "%s", "INTRO1.GSS");
  // The cars and the track of the replay, as the race set-up makes them.
  tHeadlessRaceSetup setup;
  setup.iTrack = 1;
  if (!headless_race_begin(setup)) {
    state.SkipWithError("track 1 did not load");
    return;
  }
  replay_mode = 2;
  replay_open();
  if (!replay_file || replay_frames < 2) {
    state.SkipWithError("INTRO1.GSS did not open");
    return;
  }
  const std::string path = make_temp_dir("snapshot-frame") + "/frame.png";
  int32_t f = 0;
  uint8_t texture[64];
  for (int i = 0; i < 64; ++i) texture[i] = static_cast<uint8_t>((i * 37 + 11) % 13);
  for (auto _ : state) {
    frame_ticks.store(f);
    replay_frame();
    f = (f + 1) % replay_frames;
    // Until the race view draws, a textured synthetic picture stands for
    // the race frame (shaded bands under an 8x8 texture that moves with
    // the frame), so that the PNG is not all one colour.
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x)
        screen_buffer[y * 640 + x] = static_cast<uint8_t>((x / 16 + y / 8) * 3 + texture[((x + f) & 7) + (y & 7) * 8]);
    if (write_png_indexed(path.c_str(), screen_buffer, master_palette, 640, 400) != 0) {
      state.SkipWithError("PNG write failed");
      break;
    }
  }
  replay_close();
  headless_race_end();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotFrame)->MinTime(2.0);
