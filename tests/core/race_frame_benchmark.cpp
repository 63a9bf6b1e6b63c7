// One 640x400 software race frame (chase view) with 16 cars on the demo
// track of the generated data: the frame of the race view test (the field
// 230 ticks after the start), drawn again and again.
#include <benchmark/benchmark.h>

#include <string>

#include "core/car_records.h"
#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/tables.h"
#include "core/track_consumers.h"
#include "tests/core/race_fixture.h"
#include "track/game_renderer.h"

static void BM_SoftwareRaceFrame640x400(benchmark::State& state) {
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
  for (int i = 0; i < 30; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  for (auto _ : state) draw_race_frame();
  headless_race_end();
}
BENCHMARK(BM_SoftwareRaceFrame640x400)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
