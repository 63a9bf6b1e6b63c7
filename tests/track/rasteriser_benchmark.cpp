// The rasteriser filling a 640 x 400 race-like scene of a few thousand
// textured quads (trapezoids of mixed sizes over the whole frame, drawn back
// to front as the draw list would; about 2.5 times overdraw). Reports frame
// time and pixels a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/buffers.h"
#include "base/screen.h"
#include "track/rasteriser.h"

namespace {

constexpr int QUADS = 3000;

struct tScene {
  std::vector<uint8_t> page;
  std::vector<tPolygonRecord> quads;
  int64_t pixels = 0;  // pixels written per frame, overdraw included
};

tScene& scene() {
  static tScene s = [] {
    tScene s;
    if (!screen_buffer) screen_buffer = static_cast<uint8_t*>(getbuffer(SCREEN_BUFFER_SIZE));
    screen_width = 640;
    screen_height = 400;
    s.page.resize(4 * 16384);
    for (size_t i = 0; i < s.page.size(); ++i) s.page[i] = static_cast<uint8_t>(1 + (i * 7 + i / 256) % 250);
    clear_texture_tables();
    set_texture_tile_pointers(s.page.data(), 0, 0, 16);
    track_texture_count = 16;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> x(-20, 640), y(-10, 400), w(6, 30), h(4, 20), skew(-6, 6), tile(0, 15);
    for (int i = 0; i < QUADS; ++i) {
      int x0 = x(rng), y0 = y(rng), ww = w(rng), hh = h(rng), k = skew(rng);
      tPolygonRecord r{};
      r.uiFlags = static_cast<uint32_t>(tile(rng));
      r.nPoints = 4;
      r.aPoints[0] = {x0 + ww + k, y0};
      r.aPoints[1] = {x0 - k, y0};
      r.aPoints[2] = {x0, y0 + hh};
      r.aPoints[3] = {x0 + ww, y0 + hh};
      s.quads.push_back(r);
    }
    // Count what a frame writes: each quad flat on its own, counted and
    // cleared again in the rows it can reach.
    std::memset(screen_buffer, 0, SCREEN_BUFFER_SIZE);
    for (const tPolygonRecord& q : s.quads) {
      tPolygonRecord r = q;
      r.uiFlags = 1;
      draw_polygon(screen_buffer, &r);
      int top = std::max(0, q.aPoints[0].y), bottom = std::min(400, q.aPoints[2].y + 1);
      for (int row = top; row < bottom; ++row)
        for (int col = 0; col < 640; ++col) {
          s.pixels += screen_buffer[row * 640 + col];
          screen_buffer[row * 640 + col] = 0;
        }
    }
    return s;
  }();
  return s;
}

void BM_TexturedScene(benchmark::State& state) {
  tScene& s = scene();
  texture_corner_uvs(0, 0);
  for (auto _ : state) {
    for (const tPolygonRecord& q : s.quads) {
      tPolygonRecord r = q;
      draw_polygon_textured(s.page.data(), screen_buffer, &r, 0, 0);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.pixels);
  state.counters["pixels_per_frame"] = static_cast<double>(s.pixels);
  state.counters["polygons"] = QUADS;
}
BENCHMARK(BM_TexturedScene)->Unit(benchmark::kMillisecond);

void BM_FlatScene(benchmark::State& state) {
  tScene& s = scene();
  for (auto _ : state) {
    for (const tPolygonRecord& q : s.quads) {
      tPolygonRecord r = q;
      draw_polygon(screen_buffer, &r);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * s.pixels);
}
BENCHMARK(BM_FlatScene)->Unit(benchmark::kMillisecond);

}  // namespace
