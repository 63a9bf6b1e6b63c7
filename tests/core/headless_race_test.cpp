// Whole races without a window on the generated tracks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

TEST(HeadlessRace, Probe) {
  tInDataFolder in_data;
  for (int track : {0, 1, 5, 12}) {
    tHeadlessRaceSetup setup;
    setup.iTrack = track;
    ASSERT_TRUE(headless_race_begin(setup));
    int t = 0;
    auto t0 = std::chrono::steady_clock::now();
    int airborne = 0, offroad = 0;
    for (; t < 40000 && !headless_race_finished(); ++t) {
      headless_race_step();
      for (int i = 0; i < 16; ++i) {
        airborne += Car[i].drive_state == 0;
        offroad += Car[i].drive_state == 2;
      }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("track %d chunks %d laps %d ticks %d finished %d  %.0f ticks/s air %d off %d hash %llx\n", track,
                chunk_count, race_laps, t, cars_finished, t / s, airborne, offroad,
                (unsigned long long)headless_car_hash());
    headless_race_end();
  }
}
