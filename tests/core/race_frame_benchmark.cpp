// One software race frame (chase view) with 16 cars on the demo track of
// the generated data: the frame of the race view test (the field 230 ticks
// after the start), drawn again and again. Arguments: the HUD (1: the
// dashboard, the minimap and a two-line message over it, with the view
// particles; 0: neither the dashboard nor a message), the band threads of
// the rasteriser (0: the default) and the height (400: 640x400, 200:
// 320x200). BM_FrameFloor is the floor each figure is read against: the
// memset of one frame of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/car_records.h"
#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/messages.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/tables.h"
#include "core/track_consumers.h"
#include "frontend/font_maps.h"
#include "frontend/frontend_globals.h"
#include "frontend/hud.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "track/band_threads.h"
#include "track/game_renderer.h"
#include "track/palette.h"
#include "track/picture.h"

static void BM_FrameFloor(benchmark::State& state) {
  std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)) * (state.range(0) == 400 ? 640 : 320));
  for (auto _ : state) {
    std::memset(frame.data(), static_cast<int>(state.iterations() & 0xFF), frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameFloor)->Arg(400)->Arg(200)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_SoftwareRaceFrame(benchmark::State& state) {
  tInDataFolder in_data;
  const std::string& data = generated_data_folder();
  const std::string path = data.substr(0, data.rfind('/')) + "/DEMO.TRK";
  const int32_t saved_svga = svga_setting;
  svga_setting = hires = state.range(2) == 400 ? -1 : 0;  // the race set-up takes the resolution from the setting
  set_display_mode();
  band_threads_set_count(static_cast<int>(state.range(1)));
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 16;
  setup.iScriptedPlayers = 1;
  if (!headless_race_begin(setup) || !renderer || !game_render_is_software(renderer)) {
    state.SkipWithError("the demo race did not start with the software renderer");
    return;
  }
  for (int i = 0; i < 200; ++i) headless_race_step();
  watched_car[0] = 0;
  view_mode[0] = 1;
  apply_view_mode(0);
  camera_init_view(0, 0);
  const bool hud = state.range(0) != 0;
  if (!hud) detail_flags |= 0x20;
  g_game_timer_period_ns = 0;
  for (int i = 0; i < 30; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  for (tMessageSlot& m : message_slots) {
    m.iState = -2;
    m.fTargetScale = m.fStartScale = MESSAGE_SCALE_HIDDEN;
  }
  if (hud) {
    set_big_message("LAP RECORD");
    set_sub_message("00:59:12");
    set_message_scale(0, MESSAGE_SCALE_FULL);
  }
  for (auto _ : state) draw_race_frame();
  detail_flags &= ~0x20;
  headless_race_end();
  band_threads_set_count(0);
  svga_setting = saved_svga;
  hires = -1;
  set_display_mode();
}
BENCHMARK(BM_SoftwareRaceFrame)
    ->ArgNames({"hud", "threads", "height"})
    ->Args({0, 0, 400})
    ->Args({1, 0, 400})
    ->Args({1, 1, 400})
    ->Args({1, 2, 400})
    ->Args({1, 4, 400})
    ->Args({1, 8, 400})
    ->Args({1, 0, 200})
    ->Args({1, 1, 200})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The HUD alone over the same frame: the dashboard, the minimap and the
// two-line message of BM_SoftwareRaceFrame640x400/1 drawn over a copy of
// the frame without them (the copy of 256000 bytes is counted too).
static void BM_RaceHud640x400(benchmark::State& state) {
  tInDataFolder in_data;
  const std::string& data = generated_data_folder();
  const std::string path = data.substr(0, data.rfind('/')) + "/DEMO.TRK";
  hires = -1;
  set_display_mode();
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 16;
  setup.iScriptedPlayers = 1;
  if (!headless_race_begin(setup) || !renderer || !game_render_is_software(renderer)) {
    state.SkipWithError("the demo race did not start with the software renderer");
    return;
  }
  for (int i = 0; i < 200; ++i) headless_race_step();
  watched_car[0] = 0;
  view_mode[0] = 1;
  apply_view_mode(0);
  camera_init_view(0, 0);
  g_game_timer_period_ns = 0;
  detail_flags |= 0x20;
  for (int i = 0; i < 30; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  detail_flags &= ~0x20;
  std::vector<uint8_t> view(screen_buffer, screen_buffer + 640 * 400);
  set_big_message("LAP RECORD");
  set_sub_message("00:59:12");
  set_message_scale(0, MESSAGE_SCALE_FULL);
  // What the frame's HUD pass draws of it, as the race frame calls it.
  const tMessageSlot& m = message_slots[0];
  for (auto _ : state) {
    std::memcpy(screen_buffer, view.data(), view.size());
    draw_view_particles(screen_buffer, watched_car[0]);
    draw_hud(screen_buffer, watched_car[0]);
    hud_target = screen_buffer;
    draw_zoom_message(m.szText, font2_ascii, hud_pictures[1], 0, font2_ascii_offsets);
    draw_zoom_submessage(m.szSecond, font2_ascii, hud_pictures[1], 0, font2_ascii_offsets);
  }
  headless_race_end();
}
BENCHMARK(BM_RaceHud640x400)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
