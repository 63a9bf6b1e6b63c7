// The computer drivers on a code-built ring: the line planner's target and
// nearest cars, the cached plans between planning ticks, passing another
// car, and the random choices of behaviour.
#include <gtest/gtest.h>

#include <cmath>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/computer_drivers.h"
#include "core/control_tick.h"
#include "core/race_helpers.h"
#include "core/track_contact.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

namespace {

class ComputerDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(4);
    difficulty = 0;
    cheat_flags = 0;
    for (int i = 0; i < 4; ++i) place(i, 40 + 10 * i, 0, 0, 0);  // far apart, standing
  }
  void TearDown() override {
    difficulty = 0;
    build_test_track();
  }
  static tCar& place(int car, int chunk, float x, float y, float speed) {
    tCar& c = Car[car];
    c.cur_chunk = c.ref_chunk = c.last_chunk = static_cast<int16_t>(chunk);
    c.pos[0] = x;
    c.pos[1] = y;
    c.rel_yaw = 0;
    c.travel_yaw = 0;
    c.speed = speed;
    c.drive_state = DRIVE_ON_ROAD;
    c.wrong_way = 0;
    c.lane_side = 1;
    return c;
  }
};

TEST_F(ComputerDrivers, TheBlendMovesFromTheLineToTheOtherCarBetweenTheFarAndNearTimes) {
  struct tCase {
    float time, expected;
  };
  const tCase cases[] = {{3.0f, 0}, {2.5f, 0}, {1.75f, 50}, {-1.75f, 50}, {1.0f, 100}, {0.2f, 100}, {-0.2f, 100}};
  for (const tCase& t : cases) EXPECT_FLOAT_EQ(blend_by_distance(t.time, 2.5f, 1.0f, 0, 100), t.expected) << t.time;
  Car[2].pos[1] = -800;
  EXPECT_FLOAT_EQ(blend_towards_car(2, 0.5f, 2.5f, 1.0f, 300), -800);
  EXPECT_FLOAT_EQ(blend_towards_car(-1, 0.5f, 2.5f, 1.0f, 300), 300);
}

TEST_F(ComputerDrivers, ACarWithNoOtherCarWithin8SecondsFollowsItsLaneLine) {
  for (int lane = 0; lane < 4; ++lane) {
    SCOPED_TRACE(lane);
    tCar& c = place(0, 10, -500, 0, 0);
    c.lane = lane;
    tAiLine line;
    ai_plan_line(&c, &line);
    // Standing, it looks 1000 ahead: still on its own chunk.
    EXPECT_NEAR(line.x, 500, 1e-3);
    EXPECT_NEAR(line.y, track_chunks[10].fLaneOffset[lane], 1e-3);
    EXPECT_EQ(line.ahead, -1);
    EXPECT_EQ(line.behind, -1);
    EXPECT_EQ(line.ahead_time, -10000);
    EXPECT_EQ(line.behind_time, -10000);
    // Driving the wrong way round it looks the other way.
    c.wrong_way = -1;
    c.pos[0] = 500;
    ai_plan_line(&c, &line);
    EXPECT_NEAR(line.x, -500, 1e-3);
  }
  // At speed it looks as far as its profile says: here several chunks on.
  tCar& c = place(0, 10, 0, 0, 450);
  c.lane = 1;
  tAiLine line;
  ai_plan_line(&c, &line);
  EXPECT_NEAR(std::hypot(line.x, line.y), ai_profiles[0].look_ahead, 150);
}

TEST_F(ComputerDrivers, ThePlannerKeepsTheNearestCarAheadAndBehindByTheTimeToContact) {
  const float length = 2 * car_half_length;
  tCar& me = place(0, 10, 0, 0, 200);
  place(1, 11, 0, 0, 100);     // one chunk ahead in the same lane, 100 slower
  place(2, 8, 0, 0, 300);      // two chunks behind, 100 faster
  place(3, 12, 0, 1000, 120);  // further ahead, due later
  tAiLine line;
  ai_plan_line(&me, &line);
  EXPECT_EQ(line.ahead, 1);
  auto hl = [](int k) { return track_chunks[k].fHalfLength; };
  EXPECT_NEAR(line.ahead_time, (hl(10) + hl(11) - length) / (100.0f * 36), 1e-4);
  EXPECT_EQ(line.behind, 2);
  EXPECT_NEAR(line.behind_time, (-(hl(8) + 2 * hl(9) + hl(10)) + length) / (-100.0f * 36), 1e-4);

  // Wrong way round, ahead and behind change places.
  me.wrong_way = -1;
  ai_plan_line(&me, &line);
  EXPECT_EQ(line.ahead, 2);
  EXPECT_EQ(line.behind, 1);

  // Cars off the road, without lives or more than 8 s away count for nothing.
  me.wrong_way = 0;
  Car[1].drive_state = DRIVE_OFF_ROAD;
  Car[2].lives = 0;
  Car[3].speed = 200;  // no closing speed: no contact
  ai_plan_line(&me, &line);
  EXPECT_EQ(line.ahead, -1);
  EXPECT_EQ(line.behind, -1);
  place(1, 10 + 30, 0, 0, 190);  // 30 chunks at a closing speed of 10
  ai_plan_line(&me, &line);
  EXPECT_EQ(line.ahead, -1);
}

TEST_F(ComputerDrivers, BetweenItsPlanningTicksACarRunsItsPlanOnByATick) {
  tCar& c = Car[0];
  for (auto& g : ai_groups)
    for (int32_t& e : g) e = -1;
  ai_groups[1][0] = 0;
  ai_tick_group = 2;  // not car 0's group
  c.plan_target_x = 123;
  c.plan_target_y = -45;
  struct tCase {
    int other;
    bool other_left;
    float time, expected;
  };
  const tCase cases[] = {{1, false, 1.0f, 1.0f - 1 / 36.0f},
                         {1, false, -1.0f, -1.0f + 1 / 36.0f},
                         {1, false, 0.01f, 0},
                         {1, false, -0.01f, 0},
                         {2, true, 0.5f, -10000},
                         {-1, false, 0.5f, -10000}};
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.other << " " << t.time);
    Car[2].cur_chunk = t.other_left ? -1 : 30;
    c.plan_car_ahead = c.plan_car_behind = t.other;
    c.plan_time_ahead = c.plan_time_behind = t.time;
    tAiLine line;
    ai_line_cached(&c, &line);
    EXPECT_FLOAT_EQ(line.ahead_time, t.expected);
    EXPECT_FLOAT_EQ(line.behind_time, t.expected);
    EXPECT_EQ(line.ahead, t.expected == -10000 ? -1 : t.other);
    EXPECT_EQ(line.x, 123);
    EXPECT_EQ(line.y, -45);
    EXPECT_FLOAT_EQ(c.plan_time_ahead, t.expected);  // the cache runs on too
  }
  // In its own group's tick it plans afresh.
  ai_tick_group = 1;
  place(0, 10, -500, 0, 0);
  tAiLine line;
  ai_line_cached(&c, &line);
  EXPECT_NEAR(line.x, 500, 1e-3);
  EXPECT_NEAR(c.plan_target_x, 500, 1e-3);
}

TEST_F(ComputerDrivers, ACarPassesOnTheSideTheParityOfTheTwoSlotsGivesAndBrakesWhenItCannotGetBy) {
  const float w = car_half_width;
  struct tCase {
    int me, other;
    float reach, time;
    float expected;
    bool brake;
  };
  const float r = 400;
  const float verge = verge_outer_edge_at(10, 0, true);
  const tCase cases[] = {
      {0, 1, r, 0.5f, r + w + 200, false},    // slots of different parity pass on the left
      {0, 2, r, 0.5f, -(r + w + 200), false},  // of the same parity on the right
      {0, 1, r, 3.5f, 0, false},               // beyond the far time nothing changes
      {0, 1, r, 2.0f, (r + w + 200) / 2, false},
      {0, 1, 3000, 0.5f, verge, true},  // the line is cut to the outer verge edge
      {0, 1, 3000, -0.5f, verge, false},  // the car is already level: no braking
  };
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.me << "/" << t.other << " reach " << t.reach << " time " << t.time);
    SetUp();
    place(t.me, 10, 0, 0, 300);
    tCar& o = place(t.other, 11, 0, 0, 100);
    o.car_reach[0] = t.reach;
    bool brake = false;
    const float y = ai_avoid_car(t.me, t.other, t.time, 0, 3.0f, 1.0f, &brake);
    EXPECT_NEAR(y, t.expected, 1e-2);
    EXPECT_EQ(brake, t.brake);
  }
  // A target already beyond a passing line is kept.
  bool brake = false;
  Car[1].car_reach[0] = r;
  EXPECT_EQ(ai_avoid_car(0, 1, 0.5f, r + w + 250, 3.0f, 1.0f, &brake), r + w + 250);
}

TEST_F(ComputerDrivers, TheBehaviourChangesOnlyAfter40SecondsByTheProfileAndTheDifficulty) {
  tCar& c = Car[0];  // profile 0: behaviours 0, 1 and 2, never 3
  c.race_position = 0;
  random_set_seed(99);
  auto run = [&](float race_time, int calls, bool* seen) {
    c.race_time = race_time;
    for (int i = 0; i < calls; ++i) {
      c.behaviour_hold = 0;
      ai_pick_behaviour(&c);
      seen[c.behaviour & 7] = true;
    }
  };
  bool seen[8] = {};
  c.behaviour = AI_RACE;
  run(39.9f, 50000, seen);
  EXPECT_TRUE(seen[AI_RACE]);
  EXPECT_FALSE(seen[AI_BLOCK] || seen[AI_BRAKE_TEST] || seen[AI_RAM]);

  // Among the first four the brake test becomes blocking.
  run(100, 50000, seen);
  EXPECT_TRUE(seen[AI_BLOCK]);
  EXPECT_FALSE(seen[AI_BRAKE_TEST] || seen[AI_RAM]);
  EXPECT_EQ(c.wrong_way, 0);  // at difficulty 0 the leaders never turn round
  c.race_position = 8;
  run(100, 50000, seen);
  EXPECT_TRUE(seen[AI_BRAKE_TEST]);
  EXPECT_FALSE(seen[AI_RAM]);

  // The top difficulty vetoes every behaviour but racing.
  difficulty = 5;
  c.behaviour = AI_RACE;
  bool seen_top[8] = {};
  run(100, 50000, seen_top);
  EXPECT_FALSE(seen_top[AI_BLOCK] || seen_top[AI_BRAKE_TEST] || seen_top[AI_RAM]);
}

TEST_F(ComputerDrivers, ACarTakesItsLaneOnlyWhereTheEdgeTestLetsIt) {
  tCar& c = place(0, 10, 0, 0, 100);
  c.race_position = 0;  // the first five want lane 3
  c.lane = 1;
  c.wanted_lane = -1;
  c.lane_side = 1;
  ai_route_choice(&c);
  EXPECT_EQ(c.lane, 3);
  EXPECT_EQ(c.wanted_lane, -1);
  // A barrier between the car on the left verge and the road's lanes keeps it waiting.
  c.lane = 0;
  c.pos[1] = track_chunks[10].fHalfWidth + 200;
  chunk_shapes[10].iLeftWallType = 5;
  ai_route_choice(&c);
  EXPECT_EQ(c.lane, 0);
  EXPECT_GE(c.wanted_lane, 0);
}

}  // namespace
