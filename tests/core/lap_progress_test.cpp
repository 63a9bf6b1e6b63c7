// Laps counted at the line, best laps against the lap record, the
// classification of the finishers and the race order's bubble pass.
#include <gtest/gtest.h>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/settings.h"
#include "core/lap_progress.h"
#include "core/race.h"
#include "tests/core/race_fixture.h"
#include "track/lap_records.h"
#include "track/track_data.h"

namespace {

// Each test hands car_race_progress a chunk change directly, so laps, records and finishes are
// checked without running race ticks. The state is global: gtest calls SetUp once per test, and
// the table-driven tests call it again for each case so that no case inherits laps, flags or
// finish counts from the one before.
class LapProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(4);
    for (int i = 0; i < 4; ++i) {
      Car[i].lap = 1;
      Car[i].laps_done = 1;  // the start crossing is behind them
    }
  }
  void TearDown() override { reset_lap_record_slots(); }
  // The car moved from chunk `from` to chunk `to` this tick.
  static void move(int car, int from, int to) {
    Car[car].ref_chunk = static_cast<int16_t>(from);
    Car[car].cur_chunk = static_cast<int16_t>(to);
    car_race_progress(&Car[car]);
  }
  // The line lies between the last chunk and chunk 0, so a crossing is a jump between the two ends
  // of the chunk numbers.
  static void forward_over_line(int car) { move(car, chunk_count - 1, 0); }
  static void backward_over_line(int car) { move(car, 0, chunk_count - 1); }
};

// The lap number follows the car both ways over the line, while laps_done only rises when the lap
// passes it. Here lap goes 2, 1, 2 with laps_done held at 2, and the next crossing takes both to
// 3.
TEST_F(LapProgress, DrivingBackOverTheLineAndForwardAgainCountsNoLap) {
  tCar& c = Car[0];
  c.lap_time = 31;
  forward_over_line(0);
  EXPECT_EQ(c.laps_done, 2);
  EXPECT_EQ(c.lap, 2);
  EXPECT_EQ(c.lap_time, 0);
  EXPECT_EQ(c.shown_lap_time, 31);

  // A time other than 0 shows whether the crossing restarted the lap clock.
  c.lap_time = 2;
  backward_over_line(0);
  EXPECT_EQ(c.lap, 1);
  forward_over_line(0);
  EXPECT_EQ(c.lap, 2);
  EXPECT_EQ(c.laps_done, 2);  // the lap was not driven
  EXPECT_EQ(c.lap_time, 2);   // and its time runs on

  move(0, 10, 11);  // an ordinary chunk change counts nothing
  EXPECT_EQ(c.lap, 2);
  forward_over_line(0);
  EXPECT_EQ(c.laps_done, 3);
  EXPECT_EQ(c.lap, 3);
}

// Lap stops at 0 instead of going negative, so the next forward crossing still counts as the
// first.
TEST_F(LapProgress, ALapBackwardsFromTheFirstLapStaysAtLapZero) {
  Car[0].lap = 0;
  Car[0].laps_done = 0;
  backward_over_line(0);
  EXPECT_EQ(Car[0].lap, 0);
  forward_over_line(0);
  EXPECT_EQ(Car[0].laps_done, 1);
  EXPECT_EQ(Car[0].lap, 1);
}

TEST_F(LapProgress, OnlyALapFasterThanTheRecordIsARecord) {
  struct tCase {
    float record, lap;
    bool is_record;
  };
  // Equalling the record is not enough, as the first case shows. The car's own best lap is set in
  // all three cases, whether or not the record falls.
  const tCase cases[] = {{30.0f, 30.0f, false}, {30.0f, 29.99f, true}, {30.0f, 30.5f, false}};
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.record << " " << t.lap);
    SetUp();
    race_track_loaded = 3;
    reset_lap_record_slots();
    set_lap_record(3, t.record, 6, "OLD");
    tCar& c = Car[1];
    c.laps_done = c.lap = 2;
    c.lap_time = t.lap;
    forward_over_line(1);
    EXPECT_EQ(c.best_lap, t.lap);
    EXPECT_EQ(lap_record_time(3), t.is_record ? t.lap : t.record);
    EXPECT_EQ(lap_record_car(3), t.is_record ? Car[1].design : 6);
  }
}

TEST_F(LapProgress, TheFirstCountedLapNeverSetsTheBestLap) {
  Car[0].lap = Car[0].laps_done = 0;
  // The 12 would beat the initial 9999.99 if the start crossing were taken for a timed lap.
  Car[0].lap_time = 12;
  forward_over_line(0);  // the start crossing
  EXPECT_EQ(Car[0].best_lap, 9999.99f);
}

TEST_F(LapProgress, ACarIsClassifiedOnceItHasDrivenTheLapsOfTheRace) {
  struct tCase {
    int laps;
    int laps_done;
    bool classified;
  };
  // The start crossing counts as one, so a car finishes when laps_done goes above race_laps: with
  // 3 laps, 3 done becomes 4 and finishes, 2 done becomes 3 and does not. With race_laps at 0 the
  // count finishes nobody.
  const tCase cases[] = {{3, 3, true}, {3, 2, false}, {0, 3, false}, {0, 1, false}, {1, 1, true}};
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << "laps " << t.laps << " done " << t.laps_done);
    SetUp();
    race_laps = t.laps;
    Car[2].laps_done = Car[2].lap = static_cast<int8_t>(t.laps_done);
    forward_over_line(2);
    EXPECT_EQ(out_flags[2], t.classified ? -1 : 0);
    EXPECT_EQ(cars_finished, t.classified ? 1 : 0);
    if (!t.classified) continue;
    // Classified is final: the next crossing counts it no more.
    forward_over_line(2);
    EXPECT_EQ(cars_finished, 1);
  }
}

TEST_F(LapProgress, OnceACarHasFinishedTheOthersAreClassifiedAtTheirNextCrossing) {
  struct tCase {
    int racers;
    bool forward;
    bool classified;
  };
  // After the first finish even a backward crossing classifies a car, but not when racers is 1.
  const tCase cases[] = {{4, true, true}, {4, false, true}, {1, true, false}, {1, false, false}};
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << "racers " << t.racers << (t.forward ? " forward" : " backward"));
    SetUp();
    racers = t.racers;
    race_laps = 1;
    forward_over_line(0);
    ASSERT_EQ(out_flags[0], -1);
    // Car 3 has at most 2 laps done after its crossing, so only car 0's finish can classify it.
    race_laps = 5;  // car 3 is laps from its finish
    if (t.forward)
      forward_over_line(3);
    else
      backward_over_line(3);
    EXPECT_EQ(out_flags[3], t.classified ? -1 : 0);
    EXPECT_EQ(cars_finished, t.classified ? 2 : 1);
  }
}

TEST_F(LapProgress, TheRaceOrderSwapsANeighbourThatIsFurtherRound) {
  struct tCase {
    int lap_a, chunk_a;
    float x_a;
    int lap_b, chunk_b;
    float x_b;
    bool swapped;
  };
  // Lap decides first, then chunk, then x within the same chunk: chunk 21 at x -900 is still ahead
  // of chunk 20 at 0.
  const tCase cases[] = {
      {1, 50, 0, 2, 10, 0, true},     {2, 10, 0, 1, 50, 0, false},  {1, 20, 0, 1, 21, -900, true},
      {1, 21, -900, 1, 20, 0, false}, {1, 20, -5, 1, 20, 5, true},  {1, 20, 5, 1, 20, -5, false},
      {1, 20, 5, 1, 20, 5, false},  // a tie keeps the order
  };
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.lap_a << "/" << t.chunk_a << "/" << t.x_a << " against " << t.lap_b << "/"
                                    << t.chunk_b << "/" << t.x_b);
    SetUp();
    for (int i = 0; i < 16; ++i) race_order[i] = i;
    // Lap 0 keeps cars 2 and 3 behind the compared pair, so they cannot move into the first two
    // places.
    Car[2].lap = Car[3].lap = 0;
    Car[2].cur_chunk = Car[3].cur_chunk = 0;
    Car[0].lap = static_cast<int8_t>(t.lap_a);
    Car[0].cur_chunk = static_cast<int16_t>(t.chunk_a);
    Car[0].pos[0] = t.x_a;
    Car[1].lap = static_cast<int8_t>(t.lap_b);
    Car[1].cur_chunk = static_cast<int16_t>(t.chunk_b);
    Car[1].pos[0] = t.x_b;
    update_race_order();
    EXPECT_EQ(race_order[0], t.swapped ? 1 : 0);
    EXPECT_EQ(race_order[1], t.swapped ? 0 : 1);
    EXPECT_EQ(Car[race_order[0]].race_position, 0);
    EXPECT_EQ(Car[race_order[1]].race_position, 1);
  }
}

TEST_F(LapProgress, OnePassMovesACarUpOnePlaceAndDownSeveral) {
  for (int i = 0; i < 16; ++i) race_order[i] = i;
  const int chunks[4] = {5, 10, 20, 40};  // car 0 is last on the road, car 3 first
  for (int i = 0; i < 4; ++i) {
    Car[i].lap = 1;
    Car[i].cur_chunk = static_cast<int16_t>(chunks[i]);
  }
  // The pass runs from the front, and car 0 loses each comparison: 0 1 2 3 becomes 1 0 2 3, then 1
  // 2 0 3, then 1 2 3 0. The order is not yet sorted, as car 3 leads on the road but has gained
  // only one place.
  update_race_order();
  EXPECT_EQ(race_order[0], 1);
  EXPECT_EQ(race_order[1], 2);
  EXPECT_EQ(race_order[2], 3);
  EXPECT_EQ(race_order[3], 0);
  // A classified car keeps its place.
  out_flags[1] = -1;
  // Car 2 is further round than car 1 but cannot pass it. Cars 2 and 3 still swap behind it,
  // giving 1 3 2 0.
  update_race_order();
  EXPECT_EQ(race_order[0], 1);
  EXPECT_EQ(race_order[1], 3);
  EXPECT_EQ(race_order[2], 2);
  out_flags[1] = 0;
}

}  // namespace
