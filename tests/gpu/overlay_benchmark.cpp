// The overlay's CPU cost per presented frame with both settings windows
// shown: BM_OverlayFrameUnchanged builds the GUI and hashes its command list
// (what every frame costs while nothing changes), BM_OverlayFrameRedrawn
// also clears and rasterises the 1280x800 canvas (a frame whose GUI
// changed). No GPU: the upload and the composite are left out.
#include <benchmark/benchmark.h>

#include "gpu/debug_overlay_record.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"

namespace {

struct tOverlayFixture {
  tOverlayFixture() {
    settings_reset_defaults();
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    renderer = game_render_create(nullptr, nullptr);
    overlay = debug_overlay_create(nullptr, nullptr);
    debug_overlay_set_visible(overlay, true);
    debug_overlay_render(overlay, nullptr, nullptr, 0, 0);
  }
  ~tOverlayFixture() {
    debug_overlay_destroy(overlay);
    game_render_destroy(renderer);
    renderer = nullptr;
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
  }
  tDebugOverlay* overlay;
};

void BM_OverlayFrameUnchanged(benchmark::State& state) {
  tOverlayFixture f;
  for (auto _ : state) debug_overlay_render(f.overlay, nullptr, nullptr, 0, 0);
  if (f.overlay->uiRasterised != 1) state.SkipWithError("the canvas was redrawn");
}
BENCHMARK(BM_OverlayFrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_OverlayFrameRedrawn(benchmark::State& state) {
  tOverlayFixture f;
  for (auto _ : state) {
    f.overlay->bHashKnown = 0;
    debug_overlay_render(f.overlay, nullptr, nullptr, 0, 0);
  }
}
BENCHMARK(BM_OverlayFrameRedrawn)->Unit(benchmark::kMicrosecond);

}  // namespace
