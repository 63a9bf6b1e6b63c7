// The race helpers: planning groups, damage and wrecks, time gaps, the
// lane-change and drop-off edge tests, team orders, the chase height and
// the fireworks of the closing race.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/car_particles.h"
#include "core/computer_drivers.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "core/race_helpers.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"
#include "track/view_transform.h"

namespace {

// Tests the race helpers one by one on a generated track with a four-car race. A test writes the
// global car records and flags directly, calls a helper and reads the same globals back. Track and
// cars are rebuilt before each test, and the human and no-damage flags are cleared after it,
// because these globals outlive the fixture. The damage tests follow a hit from health to the
// wreck, the lost life and the new race order. The truncation test at the end needs no race and
// stands outside the fixture.
class RaceHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(4);
  }
  void TearDown() override {
    for (int32_t& h : human_flags) h = 0;
    for (int32_t& n : no_damage) n = 0;
    build_test_track();  // the edge tests change surfaces and walls
  }
};

TEST_F(RaceHelpers, TheComputerCarsAreSplitIntoFourPlanningGroups) {
  struct tCase {
    int cars;
    std::set<int> humans;
    // With n computer cars in the race, group g holds (n + g) / 4 rounded down, so the later
    // groups take the remainder: 5 cars give 1, 1, 1, 2, and 16 cars with 2 humans give 3, 3, 4,
    // 4.
    int sizes[4];
  };
  const tCase cases[] = {
      {15, {}, {3, 4, 4, 4}}, {16, {}, {4, 4, 4, 4}}, {5, {}, {1, 1, 1, 2}},
      {1, {}, {0, 0, 0, 1}},  {0, {}, {0, 0, 0, 0}},  {16, {0, 2}, {3, 3, 4, 4}},
  };
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.cars << " cars, " << t.humans.size() << " human");
    numcars = 16;
    for (int s = 0; s < 16; ++s) {
      absent_cars[s] = s < t.cars ? 0 : -1;
      human_flags[s] = t.humans.count(s) ? 1 : 0;
    }
    // 7 is a valid car number, so an entry that is not overwritten would be counted as a member
    // and upset the sizes. Unused entries must end up negative.
    for (auto& g : ai_groups)
      for (int32_t& e : g) e = 7;  // an earlier grouping
    // Starts off zero so that the reset by the grouping can be seen.
    ai_tick_group = 2;
    group_ai_cars();
    EXPECT_EQ(ai_tick_group, 0);
    std::multiset<int> seen;
    for (int g = 0; g < 4; ++g) {
      int size = 0;
      for (int32_t e : ai_groups[g])
        if (e >= 0) {
          ++size;
          seen.insert(e);
          EXPECT_FALSE(absent_cars[e] || human_flags[e]) << "car " << e;
        }
      EXPECT_EQ(size, t.sizes[g]) << "group " << g;
    }
    EXPECT_EQ(seen.size(), std::set<int>(seen.begin(), seen.end()).size());  // no car twice
  }
}

TEST_F(RaceHelpers, AWreckedCarLosesOneLifeHoweverOftenItIsHit) {
  tCar& c = Car[1];
  c.health = 5;
  apply_car_damage(&c, 10);
  // Damage of 10 on a health of 5 stops at 0 and does not go negative.
  EXPECT_EQ(c.health, 0);
  EXPECT_EQ(c.lives, 2);
  EXPECT_TRUE(c.status_flags & CAR_WRECKED);
  EXPECT_EQ(c.life_timer, 18);
  // The car is already wrecked, so neither a heavy nor a light hit may take a second life.
  apply_car_damage(&c, 10);
  apply_car_damage(&c, 0.1f);
  EXPECT_EQ(c.lives, 2);
  // Counts cars without any life left, and this one still has two.
  EXPECT_EQ(cars_out, 0);
}

TEST_F(RaceHelpers, ProtectedAndClassifiedCarsKeepTheirHealth) {
  no_damage[0] = -1;
  out_flags[2] = -1;
  for (int i : {0, 2}) {
    apply_car_damage(&Car[i], 500);
    EXPECT_EQ(Car[i].health, 100) << "car " << i;
    EXPECT_EQ(Car[i].lives, 3) << "car " << i;
  }
  // A heavy hit still puffs smoke from a protected car.
  EXPECT_EQ(Car[0].puff_toggle, 1);
  // A hit of 1.0 gives a density of 16 in the next test, so 255 for a hit of 500 is the upper
  // limit.
  EXPECT_EQ(Car[0].puff_density, 255);
}

TEST_F(RaceHelpers, AHeavyHitPuffsSmokeAndFallingBelow30HoldsTheBehaviour) {
  tCar& c = Car[3];
  // Just above 30, so that the light hit leaves the hold alone and the heavy one crosses the mark
  // and sets it.
  c.health = 31;
  c.behaviour_hold = 0;
  apply_car_damage(&c, 0.5f);  // not heavy
  EXPECT_EQ(c.puff_toggle, 0);
  EXPECT_EQ(c.behaviour_hold, 0);
  apply_car_damage(&c, 1.0f);
  EXPECT_EQ(c.puff_toggle, 1);
  EXPECT_EQ(c.puff_density, 16);
  EXPECT_LT(c.health, 30);
  EXPECT_EQ(c.behaviour_hold, 1080);
}

TEST_F(RaceHelpers, TheLastLifeLostPutsTheCarLastAmongTheCarsStillIn) {
  for (int i = 0; i < 16; ++i) race_order[i] = i;
  for (int i = 0; i < 4; ++i) Car[i].race_position = static_cast<uint8_t>(i);
  // Car 3 (last) goes out first, then the leader.
  for (int car : {3, 0}) {
    // One life and one point of health make the next hit the final one.
    Car[car].lives = 1;
    Car[car].health = 1;
    apply_car_damage(&Car[car], 10);
  }
  // Car 3 is already last and stays there. Car 0 then drops behind cars 1 and 2, which are still
  // in, but stays ahead of car 3, which went out earlier: 1, 2, 0, 3.
  EXPECT_EQ(race_order[0], 1);
  EXPECT_EQ(race_order[1], 2);
  EXPECT_EQ(race_order[2], 0);
  EXPECT_EQ(race_order[3], 3);
  // race_order and race_position describe the same ranking from both sides and must agree after
  // every move.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(Car[race_order[p]].race_position, p);
  EXPECT_EQ(cars_out, 2);
  // A car that is out counts as finished too, so both counters rise together.
  EXPECT_EQ(cars_finished, 2);
  EXPECT_EQ(out_flags[0], -1);
  EXPECT_EQ(out_flags[3], -1);
}

TEST_F(RaceHelpers, TimeGapsAreSecondsWithinALapAndAbove1e7FromALapOn) {
  for (int i = 0; i < 16; ++i) race_order[i] = i;
  // Cars 0 and 1 are one chunk apart in the same lap; car 2 is a whole lap and 9 chunks behind car
  // 1.
  const int laps[3] = {1, 1, 0}, chunks[3] = {20, 19, 10};
  const float speeds[3] = {200, 50, 60};
  for (int i = 0; i < 3; ++i) {
    Car[i].race_position = static_cast<uint8_t>(i);
    Car[i].lap = static_cast<int8_t>(laps[i]);
    Car[i].cur_chunk = static_cast<int16_t>(chunks[i]);
    // With no offset inside the chunk, the distance is a whole number of mean chunk lengths.
    Car[i].pos[0] = 0;
    Car[i].speed = speeds[i];
  }
  Car[3].lives = 0;
  float ahead, behind;
  car_time_gaps(0, &ahead, &behind);
  EXPECT_EQ(ahead, -1);
  // The gap uses the 200 of the car in front, not the 50 of the one behind, and a speed of 200
  // covers 200 x 36 units a second. Asking from car 1 must give the same figure.
  EXPECT_NEAR(behind, mean_chunk_length / 200 / 36, 1e-4);
  car_time_gaps(1, &ahead, &behind);
  EXPECT_NEAR(ahead, mean_chunk_length / 200 / 36, 1e-4);
  // From a lap on, the result is laps times 1e7 instead of seconds: one lap and 9 chunks give a
  // little over 1e7, which callers can tell from a time. The tolerance is wide because the values
  // are so large.
  EXPECT_NEAR(behind, (track_length + 9 * mean_chunk_length) * 1e7 / track_length, 1e3);
  EXPECT_GE(behind, 1e7);
  car_time_gaps(2, &ahead, &behind);
  EXPECT_GE(ahead, 1e7);
  EXPECT_EQ(behind, -1);  // the car behind has no lives
  // Slow cars count as speed 100.
  Car[0].speed = 30;
  Car[1].speed = 20;
  car_time_gaps(0, &ahead, &behind);
  EXPECT_NEAR(behind, mean_chunk_length / 100 / 36, 1e-4);
  car_time_gaps(3, &ahead, &behind);
  // Car 3 has no lives, so it gets no gap even to car 2, which is running ahead of it.
  EXPECT_EQ(ahead, -1);
  EXPECT_EQ(behind, -1);
}

TEST_F(RaceHelpers, TheEdgeTestBlocksOnlyBarriersAndHolesBetweenTheTwoPositions) {
  const float w = track_chunks[5].fHalfWidth;
  struct tCase {
    // Positions across the road, positive to the left; the road reaches from -w to w.
    float from, to;
    int left_wall, right_wall;
    bool road_hole;
    int allowed;
  };
  // On the crossed edge, types 5, 6 and 9 block, while 7, 10 and -100 let the car pass. The wall
  // counts in both directions, so coming back from the verge is blocked as well. Going from verge
  // to verge tests the road between too, and a hole there blocks it. A move that stays on one
  // verge crosses nothing, so walls and hole do not matter.
  const tCase cases[] = {
      {0, w, 5, 5, false, 1},            // exactly on the edge is still the road
      {0, w + 1, 5, 7, false, 0},        {0, w + 1, 6, 7, false, 0},  {0, w + 1, 9, 7, false, 0},
      {0, w + 1, 7, 5, false, 1},        {0, w + 1, 10, 5, false, 1}, {0, w + 1, -100, 5, false, 1},
      {w + 1, 0, 5, 7, false, 0},        {0, -w - 1, 7, 9, false, 0}, {0, -w - 1, 9, 7, false, 1},
      {w + 1, -w - 1, 7, 7, false, 1},   {w + 1, -w - 1, 7, 7, true, 0},
      {-w - 1, w + 1, 5, 7, false, 0},   {-w - 1, w + 1, 7, 6, false, 0},
      {w + 1, w + 500, 5, 5, true, 1},  // along one verge
  };
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.from << " to " << t.to << " walls " << t.left_wall << "/" << t.right_wall
                                    << (t.road_hole ? " hole" : ""));
    // All rows share chunk 5, so each sets both walls and the road word, clearing what the row
    // before left.
    chunk_shapes[5].iLeftWallType = t.left_wall;
    chunk_shapes[5].iRightWallType = t.right_wall;
    chunk_surface_words[5][1] = t.road_hole ? (0x101 | SURFACE_NO_FLOOR) : 0x101;
    EXPECT_EQ(chunk_edge_test(5, t.from, t.to), t.allowed);
  }
}

TEST_F(RaceHelpers, ACarCreepingOverAHoleAtTheRoadEdgeGoesOverAt40AndTipsToThatSide) {
  struct tCase {
    float sideways;  // velocity toward the edge
    float speed_after;
    int roll;
  };
  // A speed_after of 0 stands for an unchanged speed. At 10 sideways the car is raised to 40 while
  // its 300 forward stays, about 302.7 in all. At 35 it is left alone although that is under 40,
  // so the push starts at some lower speed.
  const tCase cases[] = {{10, std::sqrt(300.0f * 300 + 1600), 200}, {-5, 0, 200}, {35, 0, 200}};
  for (const tCase& t : cases) {
    SCOPED_TRACE(t.sideways);
    // The call changes the car's speed, direction and roll, so each row starts from a fresh race.
    SetUp();
    chunk_surface_words[5][0] |= SURFACE_NO_FLOOR;  // nothing beyond the left road edge
    tCar& c = Car[0];
    c.cur_chunk = 5;
    c.lane_side = 1;
    c.rel_yaw = 0;
    // Half of this 800 is the reach to the side: with the centre 300 inside the edge, 400 - 300 =
    // 100 hangs over.
    c.car_reach[0] = 800;
    c.car_reach[1] = 1400;
    c.pos[0] = 0;
    c.pos[1] = track_chunks[5].fHalfWidth - 300;  // its side is 100 over the edge
    c.travel_yaw = vector_angle(300, t.sideways);
    c.speed = std::hypot(300.0f, t.sideways);
    const float speed_before = c.speed;
    wall_side_test(&c);
    // The car tips in all three rows, even when it is moving away from the edge.
    EXPECT_EQ(c.air_roll_rate, t.roll);
    if (t.speed_after > 0) {
      EXPECT_NEAR(c.speed, t.speed_after, 0.5f);
      EXPECT_EQ(c.travel_yaw, vector_angle(300, 40));
    } else {
      EXPECT_EQ(c.speed, speed_before);  // already going over fast enough, or away from it
    }
  }
  // On the right half of the road the left edge is not reached.
  Car[0].pos[1] = 0;
  // The last row left a roll of 200, so the 0 below shows that the call itself clears it.
  wall_side_test(&Car[0]);
  EXPECT_EQ(Car[0].air_roll_rate, 0);
}

TEST_F(RaceHelpers, ATeamOrderIsKeptOrRefusedWithoutChangingAHeldBehaviour) {
  human_flags[0] = 1;
  player1_car = 0;
  tCar& partner = Car[1];
  partner.behaviour = AI_BLOCK;
  partner.behaviour_hold = 0;
  team_order(0, AI_BLOCK);  // already followed: nothing changes
  EXPECT_EQ(partner.behaviour, AI_BLOCK);
  EXPECT_EQ(partner.behaviour_hold, 0);

  // A refusal because of a hold must not restart the hold, so 500 stays 500.
  partner.behaviour_hold = 500;
  team_order(0, AI_RAM);  // held: refused
  EXPECT_EQ(partner.behaviour, AI_BLOCK);
  EXPECT_EQ(partner.behaviour_hold, 500);

  partner.behaviour_hold = 0;
  int followed = 0;
  for (int i = 0; i < 200; ++i) {
    // Both fields are set back before each order, since the last one left a hold of 1080 that
    // would refuse the next.
    partner.behaviour = AI_BLOCK;
    partner.behaviour_hold = 0;
    team_order(0, AI_RAM);
    EXPECT_EQ(partner.behaviour_hold, 1080);  // followed or refused, the partner holds
    followed += partner.behaviour == AI_RAM;
  }
  // About 150 of 200 are expected; the bounds are wide enough for chance and still require at
  // least one refusal.
  EXPECT_GT(followed, 100);  // three draws in four
  EXPECT_LT(followed, 200);

  human_flags[1] = 1;  // a human partner takes no orders
  partner.behaviour = AI_RACE;
  team_order(0, AI_RAM);
  EXPECT_EQ(partner.behaviour, AI_RACE);
  player1_car = -1;
}

TEST_F(RaceHelpers, TheChaseHeightMovesAtMost40ATickTowardItsTarget) {
  const float road = chase_presets[0].fRoadHeight, air = chase_presets[0].fAirborneHeight;
  view_mode[0] = 1;
  // Must follow the change of view_mode, so that the row's settings match the new mode.
  apply_view_mode(0);
  tCar& c = Car[0];
  c.drive_state = DRIVE_ON_ROAD;
  c.control_off = 0;
  chase_height[0] = road - 100;
  // Two ticks move the height 2 x 40 = 80 of the 100 missing. The second call has 20 left and
  // stops at the target instead of overshooting.
  update_lane_target(&c, 2, 0);
  EXPECT_EQ(chase_height[0], road - 20);
  update_lane_target(&c, 2, 0);
  EXPECT_EQ(chase_height[0], road);  // never beyond the target
  c.drive_state = DRIVE_AIRBORNE;
  update_lane_target(&c, 1, 0);
  // The airborne target lies lower; the maximum covers a preset where it is less than 40 below the
  // road height.
  EXPECT_EQ(chase_height[0], std::max(air, road - 40));
  view_mode[0] = 0;  // not a chase view
  // Fifty ticks would carry the height a long way, so an unchanged value shows that other views
  // leave it alone.
  update_lane_target(&c, 50, 0);
  EXPECT_EQ(chase_height[0], std::max(air, road - 40));
}

TEST_F(RaceHelpers, TheFireworksClimbFromTheBottomBurstInTheirColoursAndStartOver) {
  screen_width = 320;
  screen_height = 200;
  paused = 0;
  for (auto& record : car_effects)
    for (tParticle& p : record) p = tParticle{};
  const std::set<int> colours = {231, 207, 171, 255, 243, 219, 195, 183, 159, 143};
  // Three milestones for each record: a first climb, a burst, and a climb after a burst, which
  // proves the cycle repeats.
  bool climbed[CAR_EFFECT_RECORDS] = {}, burst[CAR_EFFECT_RECORDS] = {}, again[CAR_EFFECT_RECORDS] = {};
  ring_read = 0;
  for (int step = 0; step < 600; ++step) {
    // Puts exactly one control frame in the ring for each step; the mask wraps the index at 512.
    ring_write = (ring_read + 1) & 511;
    int before[CAR_EFFECT_RECORDS];
    // States are saved before the step so that the change from waiting to climbing is caught on
    // the step where it happens.
    for (int r = 0; r < CAR_EFFECT_RECORDS; ++r) before[r] = car_effects[r][0].state;
    step_finish_effect();
    for (int r = 0; r < CAR_EFFECT_RECORDS; ++r) {
      const tParticle& head = car_effects[r][0];
      if (before[r] == FIREWORK_WAITING && head.state == FIREWORK_CLIMBING) {
        climbed[r] = true;
        if (burst[r]) again[r] = true;
        // Rockets start in the middle third: on a width of 320, above 106 and up to 215.
        EXPECT_GT(head.pos[0], 320 / 3);
        EXPECT_LE(head.pos[0], 2 * 320 / 3 + 2);
        EXPECT_EQ(head.pos[1], 200.0f);  // from the bottom of the screen
        // Screen y grows downwards, so a negative velocity climbs.
        EXPECT_LT(head.vel[1], -4.7f);
      }
      if (head.state == FIREWORK_BURST) {
        burst[r] = true;
        for (const tParticle& p : car_effects[r]) {
          EXPECT_TRUE(colours.count(p.sprite)) << p.sprite;
          EXPECT_TRUE(std::isfinite(p.pos[0]) && std::isfinite(p.pos[1]));
        }
      }
    }
  }
  for (int r = 0; r < CAR_EFFECT_RECORDS; ++r) {
    EXPECT_TRUE(climbed[r]) << "record " << r;
    EXPECT_TRUE(burst[r]) << "record " << r;
    EXPECT_TRUE(again[r]) << "record " << r;
  }
  // One frame was consumed per step: 600 wraps to 88.
  EXPECT_EQ(ring_read, 600 & 511);
  // No control frame pending: nothing moves.
  ring_write = ring_read;
  // Taken as a copy, because the step would change the record in place.
  const tParticle keep = car_effects[0][0];
  step_finish_effect();
  EXPECT_EQ(car_effects[0][0].pos[1], keep.pos[1]);
  ring_read = ring_write = 0;
}

}  // namespace

// Converting a double outside the int32_t range, or a NaN, with a plain cast is undefined in C++,
// so trunc_int has to give defined results there. The rows sit on both sides of each limit:
// 2147483647.9 still truncates to the maximum, while 2147483648.0 must be clamped to it. NaN is
// tried with both signs.
TEST(SimMath, TruncationSaturatesAtTheExtremesAndTakesNaNAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int32_t expected;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.99, 0},
      {-0.99, 0},
      {1234.9, 1234},
      {-1234.9, -1234},
      {2147483646.5, 2147483646},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {2147483648.0, 2147483647},
      {1e300, 2147483647},
      {inf, 2147483647},
      {-2147483647.5, -2147483647},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {-1e300, INT32_MIN},
      {-inf, INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(trunc_int(c.v), c.expected) << c.v;
}
