// Loading and validating a track of 64, 250 or 500 chunks from memory:
// staging (decode, fingerprint, structure check) and the load into the
// track arrays with the chunk frames and the texture packs of the generated
// data (the benchmark works in a data folder of its own, so it runs from any
// folder). The cold rows decode the texture packs every time, as the first
// load of a track does (what a player waits for); the reload rows find them
// kept from the last load. Run by hand: build/tests/track/track_load_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/angle_tables.h"
#include "tests/core/race_fixture.h"
#include "tools/mkdata/packer.h"
#include "track/texture_packs.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

namespace {
// A closed ring of n chunks with hills, banking, walls, buildings and a
// moving section.
std::string ring_text(int n) {
  std::string out = "  " + std::to_string(n) + " 0 0 0\n";
  char line[512];
  for (int i = 0; i < n; ++i) {
    const double t = 2 * M_PI * i / n;
    std::snprintf(line, sizeof line,
                  "250 520 520 250 %d %d 640 %.3f %.3f %.3f 420 160 -160 -420 0 2 2 %.1f -200 0 0 0\n"
                  "258 257 258 %d %d -1 -1 -1 -1 -1 -1 101 %d %d 0 %d 0 0\n"
                  "0 0 0 0 0 0 0 0 0 0 0 0 180 32 -1 0 0 20 0 0 0 0 0 0 0 0 0 32 -1 0\n",
                  40 + i % 40, 40 + i % 30, 360.0 * i / n + 12 * std::sin(3 * t), 2 * std::sin(4 * t),
                  4 * std::cos(3 * t), 2000.0 + i % 300, i % 50 < 20 ? 261 : -2, i % 50 < 30 ? 261 : -2,
                  i % 8 == 0 ? i / 8 % 17 : -1, i % 16 ? 80 : -80, (i * 45) % 360);
    out += line;
  }
  out += "0 261\n-1 -1\n" + std::to_string(n / 2) + " 4 24 0 32 1 72 72 1024 63\n-1 0 0 0 0 0 0 0 0 0\n";
  out += "TEX:TEXTURE.DRH\nBLD:BUILDING.DRH\nBACKS:\n3 4\n-1 -1\n1\n12 10 8 6 4 2\n6000 10 400000\n";
  return out;
}

struct tBenchTrack {
  explicit tBenchTrack(int chunks) : sText(ring_text(chunks)) { make(); }
  std::string sText;
  std::vector<uint8_t> aPacked = pack_data(reinterpret_cast<const uint8_t*>(sText.data()), sText.size());
  char szPath[64] = "/tmp/zantor-bench-track-XXXXXX";

  void make() {
    build_angle_tables();
    const int fd = mkstemp(szPath);  // the loader opens the staged path once more
    if (fd < 0 || write(fd, sText.data(), sText.size()) != static_cast<ssize_t>(sText.size())) std::abort();
    close(fd);
  }
  ~tBenchTrack() { unlink(szPath); }
};

tBenchTrack& bench_track(int chunks) {
  static tBenchTrack t64(64), t250(250), t500(500);
  return chunks == 64 ? t64 : chunks == 250 ? t250 : t500;
}

enum class tPacks { COLD, KEPT };

void load_from_memory(benchmark::State& state, const std::vector<uint8_t>& bytes, tPacks packs) {
  tInDataFolder in_data;  // the texture packs
  tBenchTrack& t = bench_track(static_cast<int>(state.range(0)));
  char message[256] = "", error[256] = "";
  for (auto _ : state) {
    if (packs == tPacks::COLD) {
      state.PauseTiming();
      texture_pack_cache_clear();
      state.ResumeTiming();
    }
    tTrackStage stage;
    track_stage_init(&stage);
    if (stage_track_memory(bytes.data(), bytes.size(), &stage, message, sizeof message) != TRACK_STAGE_OK ||
        load_track(25, 0, t.szPath, &stage, "TEXTURE.DRH", "BUILDING.DRH", 0, error, sizeof error) != 0) {
      state.SkipWithError((std::string("the track did not load: ") + message + error).c_str());
      break;
    }
    track_stage_free(&stage);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.sText.size()));
}

std::vector<uint8_t> plain_text(int chunks) {
  const tBenchTrack& t = bench_track(chunks);
  return std::vector<uint8_t>(t.sText.begin(), t.sText.end());
}

void BM_ColdLoadPlain(benchmark::State& state) {
  load_from_memory(state, plain_text(static_cast<int>(state.range(0))), tPacks::COLD);
}
void BM_ColdLoadPacked(benchmark::State& state) {
  load_from_memory(state, bench_track(static_cast<int>(state.range(0))).aPacked, tPacks::COLD);
}
void BM_ReloadPlain(benchmark::State& state) {
  load_from_memory(state, plain_text(static_cast<int>(state.range(0))), tPacks::KEPT);
}
void BM_ReloadPacked(benchmark::State& state) {
  load_from_memory(state, bench_track(static_cast<int>(state.range(0))).aPacked, tPacks::KEPT);
}

void BM_StageOnly(benchmark::State& state) {
  const std::string& text = bench_track(static_cast<int>(state.range(0))).sText;
  char message[256];
  for (auto _ : state) {
    tTrackStage stage;
    track_stage_init(&stage);
    stage_track_memory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &stage, message, sizeof message);
    track_stage_free(&stage);
  }
}
}  // namespace

BENCHMARK(BM_ColdLoadPlain)->Arg(500)->Arg(250)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ColdLoadPacked)->Arg(500)->Arg(250)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReloadPlain)->Arg(500)->Arg(250)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReloadPacked)->Arg(500)->Arg(250)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StageOnly)->Arg(500)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
