// Snapshot mode of the 16-car attract replay INTRO1.GSS at 640x400: PNG
// frames per second, measured two ways. BM_SnapshotRun times the real
// program writing the 64 consecutive frames 300..363, well after the start
// (start-up, race set-up and teardown included; every frame up to the last
// listed one is drawn, so the frames before 300 cost their drawing too),
// into a fresh folder on every run, and the rate of those 64 frames alone; BM_SnapshotFrame times what the program
// does per written frame in that run: one playback step, the race frame of
// the replay and its indexed PNG.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/screen.h"
#include "core/headless_race.h"
#include "core/race_frame.h"
#include "core/replay.h"
#include "platform/png_writer.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"

// One run of the program into a fresh folder, in seconds of real time; a
// negative value when it failed (the error in `error`).
static double snapshot_run_seconds(const std::string& root, const std::string& frames, std::string* error) {
  const std::string out = make_temp_dir("snapshot-bench-out");
  const auto start = std::chrono::steady_clock::now();
  tProgramResult r = run_zantor(
      {"--quindlet-root", root + "/DIDUDAR", "--snapshot", "INTRO1.GSS", "--frames", frames, "--out", out});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove_all(out);
  if (r.exit_code != 0) {
    *error = r.err;
    return -1;
  }
  return seconds;
}

// The time of the 64-frame run; the counter png_frames_per_second is the
// rate of the 64 frames themselves: 64 over what the run takes beyond a run
// that stops at frame 299 (start-up, the lead-in frames and teardown).
static void BM_SnapshotRun(benchmark::State& state) {
  const std::string root = make_demo_data_root("snapshot-bench");
  std::string frames;
  for (int i = 0; i < 64; ++i) frames += (i ? "," : "") + std::to_string(300 + i);
  double full = 0, lead = 0;
  std::string error;
  for (auto _ : state) {
    const double lead_in = snapshot_run_seconds(root, "299", &error);
    const double seconds = snapshot_run_seconds(root, frames, &error);
    if (lead_in < 0 || seconds < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    full += seconds;
    lead += lead_in;
  }
  state.SetItemsProcessed(state.iterations() * 64);
  state.counters["lead_in_ms"] = 1000 * lead / static_cast<double>(state.iterations());
  state.counters["png_frames_per_second"] = full > lead ? 64 * static_cast<double>(state.iterations()) / (full - lead) : 0;
}
BENCHMARK(BM_SnapshotRun)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(4.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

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
  const std::string folder = make_temp_dir("snapshot-frame");
  const std::string path = folder + "/frame.png";
  // The stretch of the replay that BM_SnapshotRun writes.
  const int32_t first = replay_frames > 364 ? 300 : 0;
  int32_t f = first;
  for (auto _ : state) {
    frame_ticks.store(f);
    replay_frame();
    f = f + 1 < replay_frames && f < first + 63 ? f + 1 : first;
    draw_race_frame();
    if (write_png_indexed(path.c_str(), screen_buffer, master_palette, 640, 400) != 0) {
      state.SkipWithError("PNG write failed");
      break;
    }
  }
  replay_close();
  headless_race_end();
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotFrame)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
