// Whole races without a window on the generated tracks: from the start to
// every car's finish, the same race every time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/buffers.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/game_globals.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

namespace {

// Every float of a car record is a number.
bool car_is_finite(const tCar& c) {
  const std::vector<float> values = {c.pos[0], c.pos[1], c.pos[2], c.speed, c.health, c.air_speed, c.air_vel_x,
                                     c.air_vel_y, c.air_vel_z, c.prev_pos[0], c.prev_pos[1], c.prev_pos[2],
                                     c.car_reach[0], c.car_reach[1], c.wheel_distance, c.base_speed, c.speed_adjust,
                                     c.rpm, c.power, c.damage_factor, c.lap_time, c.best_lap, c.shown_lap_time,
                                     c.race_time, c.plan_time_behind, c.plan_time_ahead, c.plan_target_x,
                                     c.plan_target_y, c.over_rev, c.rev_step};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The race order holds every car slot once, and each car's race position
// is its place in it.
bool race_order_is_consistent() {
  bool seen[CAR_SLOTS] = {};
  for (int p = 0; p < CAR_SLOTS; ++p) {
    const int c = race_order[p];
    if (c < 0 || c >= CAR_SLOTS || seen[c] || Car[c].race_position != p) return false;
    seen[c] = true;
  }
  return true;
}

struct tRaceOutcome {
  int iTicks = 0;
  uint64_t uiHash = 0;
  int32_t iBlocksAfter = 0;
};

tRaceOutcome run_whole_race(const tHeadlessRaceSetup& setup) {
  tRaceOutcome out;
  EXPECT_TRUE(headless_race_begin(setup));
  for (; out.iTicks < 30000 && !headless_race_finished(); ++out.iTicks) {
    headless_race_step();
    for (int i = 0; i < CAR_SLOTS; ++i) EXPECT_TRUE(car_is_finite(Car[i])) << "car " << i << " tick " << out.iTicks;
    EXPECT_TRUE(race_order_is_consistent()) << "tick " << out.iTicks;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(headless_race_finished());
  for (int i = 0; i < CAR_SLOTS; ++i) EXPECT_EQ(out_flags[i], -1) << "car " << i << " neither finished nor out";
  EXPECT_EQ(cars_finished, 16);
  out.uiHash = headless_car_hash();
  headless_race_end();
  out.iBlocksAfter = hibuffers;
  return out;
}

TEST(HeadlessRace, SixteenComputerCarsRaceToTheFinishTheSameWayTwice) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = 1;
  setup.iLaps = 3;
  setup.uiSeed = 2024;
  const tRaceOutcome first = run_whole_race(setup);
  EXPECT_GT(first.iTicks, 3 * 64 * 2);  // the laps take their time
  const tRaceOutcome second = run_whole_race(setup);
  EXPECT_EQ(second.iTicks, first.iTicks);
  EXPECT_EQ(second.uiHash, first.uiHash);
  EXPECT_EQ(second.iBlocksAfter, first.iBlocksAfter);  // the race gave back what it took
}

TEST(HeadlessRace, TheSameSeedAndControlWordsGiveTheSameCarsAfter2000Ticks) {
  tInDataFolder in_data;
  auto hash_after = [](uint32_t seed) {
    tHeadlessRaceSetup setup;
    setup.iTrack = 0;
    setup.iScriptedPlayers = 2;
    setup.uiSeed = seed;
    EXPECT_TRUE(headless_race_begin(setup));
    for (int t = 0; t < 2000; ++t) headless_race_step();
    const uint64_t hash = headless_car_hash();
    headless_race_end();
    return hash;
  };
  const uint64_t a = hash_after(12345);
  EXPECT_EQ(hash_after(12345), a);
  EXPECT_NE(hash_after(54321), a);
}

}  // namespace
