/*
 * Runs headless races and prints what happened in them; the only assertion in each test is that
 * the race started, so the numbers are for reading and not for passing or failing. Each test
 * enters the data folder, fills a set-up, begins a race, steps it or reads its tables, and ends
 * it. The race lives in globals such as Car, race_order and track_chunks, so a test ends its race
 * before the next one begins. Environment variables choose the track, the traced car and the tick
 * count.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "frontend/frontend_globals.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

TEST(Diag, Race) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = getenv("DIAG_TRACK") ? atoi(getenv("DIAG_TRACK")) : 1;
  setup.iLaps = 3;
  setup.uiSeed = 2024;
  ASSERT_TRUE(headless_race_begin(setup));
  int ticks = 0;
  int air[16] = {0}, off[16] = {0}, wrong[16] = {0};
  float maxspeed[16] = {0};
  // The tick limit ends a race that does not finish by itself; the totals below are then those of
  // an unfinished race.
  for (; ticks < 40000 && !headless_race_finished(); ++ticks) {
    headless_race_step();
    for (int i = 0; i < 16; ++i) {
      // These are counts of ticks, not of events: a car that stays in drive_state 0 for 50 ticks
      // adds 50 to its air total.
      if (Car[i].drive_state == 0) ++air[i];
      if (Car[i].drive_state == 2) ++off[i];
      if (Car[i].wrong_way) ++wrong[i];
      if (Car[i].speed > maxspeed[i]) maxspeed[i] = Car[i].speed;
    }
    // DIAG_TRACE holds the index of the car to follow and goes into Car[] as it is, so it must be
    // a valid car number. One line is printed every 36 ticks.
    if (getenv("DIAG_TRACE") && ticks % 36 == 0) {
      const tCar& c = Car[atoi(getenv("DIAG_TRACE"))];
      printf("t=%d chunk=%d x=%.0f y=%.0f speed=%.0f gear=%d yaw=%d ty=%d steer=%d lane=%d state=%d health=%.0f lap=%d beh=%d ww=%d coff=%d delay=%d tx=%.0f tyy=%.0f\n", ticks, c.cur_chunk, c.pos[0], c.pos[1], c.speed, c.gear, c.rel_yaw, c.travel_yaw, c.steer_input, c.lane, c.drive_state, c.health, c.lap, c.behaviour, c.wrong_way, c.control_off, c.ai_delay, c.plan_target_x, c.plan_target_y);
    }
  }
  extern long g_plan_calls, g_wall_hits, g_resolves, g_contacts; printf("plans %ld walls %ld resolves %ld contacts %ld\n", g_plan_calls, g_wall_hits, g_resolves, g_contacts);
  printf("chunks %d ticks %d finished %d out %d\n", chunk_count, ticks, cars_finished, cars_out);
  for (int p = 0; p < 16; ++p) {
    // race_order turns a position into a car number, so the lines come out in race order while the
    // per-car totals are still looked up by car.
    int i = race_order[p];
    const tCar& c = Car[i];
    printf("pos %2d car %2d design %d laps %d lap %d lives %d health %.0f best %.2f race_time %.1f air %d off %d wrong %d max %.0f out %d\n", p, i, c.design, c.laps_done, c.lap, c.lives, c.health, c.best_lap, c.race_time, air[i], off[i], wrong[i], maxspeed[i], out_flags[i]);
  }
  headless_race_end();
}
#include <chrono>
#include "core/computer_drivers.h"
TEST(Diag, PlanCost) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = 0;
  ASSERT_TRUE(headless_race_begin(setup));
  for (int t = 0; t < 400; ++t) headless_race_step();
  auto t0 = std::chrono::steady_clock::now();
  tAiLine line;
  // r & 15 walks through cars 0 to 15 again and again, so the average covers 16 different
  // situations and not one car's.
  for (int r = 0; r < 100000; ++r) ai_plan_line(&Car[r & 15], &line);
  auto t1 = std::chrono::steady_clock::now();
  printf("plan ns %.1f\n", std::chrono::duration<double, std::nano>(t1 - t0).count() / 100000);
  t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < 10000; ++r) headless_race_step();
  t1 = std::chrono::steady_clock::now();
  printf("tick ns %.1f\n", std::chrono::duration<double, std::nano>(t1 - t0).count() / 10000);
  headless_race_end();
}
TEST(Diag, Shapes) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = 0;
  ASSERT_TRUE(headless_race_begin(setup));
  // Every fourth chunk is printed: a track of 64 chunks gives 16 lines.
  for (int k = 0; k < chunk_count; k += 4)
    printf("k %d hl %.0f hw %.0f verge %.0f/%.0f walls %d/%d words %x %x %x %x %x ai %.0f yaw %d lanes %.0f %.0f %.0f %.0f\n", k, track_chunks[k].fHalfLength, track_chunks[k].fHalfWidth, chunk_shapes[k].fLeftVergeWidth, chunk_shapes[k].fRightVergeWidth, chunk_shapes[k].iLeftWallType, chunk_shapes[k].iRightWallType, chunk_surface_words[k][0], chunk_surface_words[k][1], chunk_surface_words[k][2], chunk_surface_words[k][3], chunk_surface_words[k][4], track_chunks[k].fAiSpeed, track_chunks[k].iNextYaw, track_chunks[k].fLaneOffset[0], track_chunks[k].fLaneOffset[1], track_chunks[k].fLaneOffset[2], track_chunks[k].fLaneOffset[3]);
  headless_race_end();
}
TEST(Diag, Ticks) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = 0;
  setup.iCars = 16;
  ASSERT_TRUE(headless_race_begin(setup));
  const int n = getenv("DIAG_TICKS") ? atoi(getenv("DIAG_TICKS")) : 100000;
  double total = 0;
  int races = 1;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    headless_race_step();
    if (headless_race_finished()) {
      // The clock is stopped before the finished race is ended and started again after the next
      // one has begun, so total holds stepping time without the cost of loading.
      auto t1 = std::chrono::steady_clock::now();
      total += std::chrono::duration<double>(t1 - t0).count();
      headless_race_end();
      headless_race_begin(setup);
      ++races;
      t0 = std::chrono::steady_clock::now();
    }
  }
  auto t1 = std::chrono::steady_clock::now();
  total += std::chrono::duration<double>(t1 - t0).count();
  printf("ticks/s %.0f races %d\n", n / total, races);
  headless_race_end();
}
