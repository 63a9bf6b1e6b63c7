// Car-to-car collisions on code-built rings: the contact table, the
// momentum exchange and its damage, the pairing across the start line, the
// height test of far-apart chunks and who takes part.
#include <gtest/gtest.h>

#include <cmath>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "core/car_designs.h"
#include "core/collisions.h"
#include "core/track_contact.h"
#include "platform/settings.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

namespace {

class Collisions : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(2);
    build_car_contact_table();
    damage_mode = 0;
    g_no_collision_limit = 1;
    g_airborne_collisions = 0;
  }
  void TearDown() override {
    g_no_collision_limit = 1;
    g_airborne_collisions = 0;
  }
  // A car on the road at (x, y) of `chunk`, heading and travelling along
  // the chunk at `speed`, where it also was at the start of the tick.
  static tCar& place(int car, int chunk, float x, float y, float speed, int design = 0) {
    tCar& c = Car[car];
    c.cur_chunk = c.ref_chunk = c.last_chunk = static_cast<int16_t>(chunk);
    c.pos[0] = c.prev_pos[0] = x;
    c.pos[1] = c.prev_pos[1] = y;
    c.pos[2] = c.prev_pos[2] = 0;
    c.rel_yaw = 0;
    c.travel_yaw = 0;
    c.pitch = c.roll = 0;
    c.speed = speed;
    c.drive_state = DRIVE_ON_ROAD;
    c.design = static_cast<int8_t>(design);
    c.status_flags = 0;
    c.health = 100;
    c.spin_rate = 77;
    return c;
  }
  static float centre_distance(const tCar& a, const tCar& b) {
    float pa[3], pb[3];
    car_pos_in_chunk(&a, a.cur_chunk, a.cur_chunk, pa);
    car_pos_in_chunk(&b, b.cur_chunk, a.cur_chunk, pb);
    return std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
  }
};

TEST_F(Collisions, TheContactTableHoldsTheTouchingDistanceOfTheTwoOutlines) {
  // Index 16 is heading 0 (along the joining line), index 0 heading -4096 (across it).
  EXPECT_NEAR(car_contact_table[16][16], 2 * car_half_length, 1.0f);
  EXPECT_NEAR(car_contact_table[0][0], 2 * car_half_width, 1.0f);
  EXPECT_NEAR(car_contact_table[16][0], car_half_length + car_half_width, 1.0f);
  EXPECT_EQ(car_contact_table[16][0], car_contact_table[0][16]);
  EXPECT_EQ(car_contact_table[0][16], car_contact_table[32][16]);  // -4096 and +4096 are one outline
  // Outlines that overlap at every distance tried keep the starting distance.
  const float keep_length = car_half_length;
  car_half_length = 5000;
  build_car_contact_table();
  EXPECT_EQ(car_contact_table[16][16], 1600.0f);
  car_half_length = keep_length;
  build_car_contact_table();
}

TEST_F(Collisions, TheRearCarClosingInExchangesMomentumByTheMassesAndBothTakeTheirShareOfDamage) {
  struct tCase {
    int design_a, design_b;
    float va, vb;
  };
  const tCase cases[] = {{0, 0, 300, 100}, {0, 5, 400, 50}, {7, 2, 250, 200}, {3, 3, 120, -60}};
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.design_a << "/" << t.design_b << " " << t.va << "/" << t.vb);
    SetUp();
    tCar& a = place(0, 10, 0, 0, t.va, t.design_a);
    tCar& b = place(1, 10, 1000, 0, t.vb, t.design_b);
    ASSERT_TRUE(resolve_car_collision(&a, &b, 0));

    const float ma = car_designs[t.design_a].mass, mb = car_designs[t.design_b].mass;
    const float along_a = ((ma - 0.6f * mb) * t.va + 1.6f * mb * t.vb) / (ma + mb);
    const float along_b = ((mb - 0.6f * ma) * t.vb + 1.6f * ma * t.va) / (ma + mb);
    // A backward velocity is a speed with the travel heading turned round.
    EXPECT_NEAR(a.speed, std::fabs(along_a), 0.05f);
    EXPECT_NEAR(b.speed, std::fabs(along_b), 0.05f);
    EXPECT_EQ(a.spin_rate, 0);
    EXPECT_EQ(b.spin_rate, 0);
    // Pushed apart to the contact distance and 60 more.
    EXPECT_NEAR(centre_distance(a, b), car_contact_table[16][16] + 60, 1.0f);

    float p = std::max(-t.vb, 0.01f), q = std::max(t.va, 0.01f);
    p = std::min(p, 9 * q);
    q = std::min(q, 9 * p);
    const float d = std::fabs(t.va - t.vb) + 1;
    EXPECT_NEAR(100 - a.health, p * d * 0.006f / (p + q) * car_designs[t.design_a].damage_factor, 1e-3f);
    EXPECT_NEAR(100 - b.health, q * d * 0.006f / (p + q) * car_designs[t.design_b].damage_factor, 1e-3f);
    EXPECT_EQ(a.last_hit_by, 1);
    EXPECT_EQ(b.last_hit_by, 0);
    EXPECT_EQ(a.last_hit_timer, 216);
  }
}

TEST_F(Collisions, TouchingCarsThatAreNotClosingInAreOnlyPushedApart) {
  tCar& a = place(0, 10, 0, 0, 100);
  tCar& b = place(1, 10, 1000, 0, 300);
  ASSERT_TRUE(resolve_car_collision(&a, &b, 0));
  EXPECT_NEAR(centre_distance(a, b), car_contact_table[16][16] + 60, 1.0f);
  EXPECT_EQ(a.speed, 100);
  EXPECT_EQ(b.speed, 300);
  EXPECT_EQ(a.health, 100);
  EXPECT_EQ(b.health, 100);
  EXPECT_EQ(a.spin_rate, 77);
  EXPECT_EQ(a.last_hit_timer, 0);
}

TEST_F(Collisions, ACarFacingBackwardsTouchesAtTheSameDistanceAsFacingForwards) {
  for (int yaw : {0, 8192}) {
    for (float gap : {1300.0f, 1340.0f}) {
      SCOPED_TRACE(testing::Message() << "yaw " << yaw << " gap " << gap);
      SetUp();
      tCar& a = place(0, 10, -gap / 2, 0, 0);
      tCar& b = place(1, 10, gap / 2, 0, 0);
      b.rel_yaw = static_cast<int16_t>(yaw);
      EXPECT_EQ(resolve_car_collision(&a, &b, 0), gap < car_contact_table[16][16]);
    }
  }
}

TEST_F(Collisions, TheCarOnTheLastChunkIsTheRearCarOfAPairAcrossTheLine) {
  for (uint8_t limit : {0, 1}) {
    SCOPED_TRACE(limit);
    SetUp();
    g_no_collision_limit = limit;
    // 800 apart across the start line; the car behind it is the faster.
    tCar& behind = place(1, chunk_count - 1, 600, 0, 300);
    tCar& ahead = place(0, 0, -600, 0, 100);
    car_collisions();
    EXPECT_LT(behind.speed, 300);  // the exchange happened: the rear car closed in
    EXPECT_GT(ahead.speed, 100);
    EXPECT_LT(behind.health, 100);
  }
}

TEST_F(Collisions, CarsFourOrMoreChunksApartTouchOnlyWhenTheirHeightsOverlap) {
  // Short chunks: four chunks are 400 along the road, well within a car's length.
  tTestTrack t;
  t.iChunks = 400;
  t.fChunkLength = 100;
  build_test_track(t);
  setup_test_race(2);
  build_car_contact_table();
  for (float height : {0.0f, 150.0f, 3000.0f}) {
    SCOPED_TRACE(height);
    tCar& a = place(0, 20, 0, 0, 0);
    tCar& b = place(1, 24, 0, 0, 0);
    b.pos[2] = b.prev_pos[2] = height;
    EXPECT_EQ(resolve_car_collision(&a, &b, 4), height < 1000);
  }
}

TEST_F(Collisions, AirborneCarsTakePartOnlyWithTheSetting) {
  struct tCase {
    int32_t drive_state;
    int16_t chunk;
    int8_t lives;
    uint8_t flags;
    uint8_t setting;
    int expected;
  };
  const tCase cases[] = {
      {DRIVE_ON_ROAD, 5, 3, 0, 0, 1},           {DRIVE_ON_ROAD, -1, 3, 0, 0, 0},
      {DRIVE_ON_ROAD, 5, 3, CAR_REMOVED, 0, 0}, {DRIVE_AIRBORNE, -1, 3, 0, 0, 0},
      {DRIVE_AIRBORNE, -1, 3, 0, 1, 1},         {DRIVE_AIRBORNE, -1, 0, 0, 1, 0},
      {DRIVE_AIRBORNE, 5, 3, 0, 1, 0},          {DRIVE_OFF_ROAD, 5, 3, 0, 1, 0},
  };
  for (const tCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.drive_state << " chunk " << t.chunk << " lives " << int(t.lives)
                                    << " flags " << int(t.flags) << " setting " << int(t.setting));
    tCar c = Car[0];
    c.drive_state = t.drive_state;
    c.cur_chunk = t.chunk;
    c.lives = t.lives;
    c.status_flags = t.flags;
    g_airborne_collisions = t.setting;
    EXPECT_EQ(car_collides(&c) != 0, t.expected != 0);
  }
}

TEST_F(Collisions, AnAirborneCarHitsACarOnTheRoadBelowWithTheSetting) {
  for (uint8_t setting : {0, 1}) {
    SCOPED_TRACE(int(setting));
    SetUp();
    g_airborne_collisions = setting;
    tCar& road = place(0, 10, 0, 0, 100);
    tCar& air = place(1, 10, 700, 0, 300);
    // In the air its position and velocity are in the world.
    float world[3];
    chunk_point_to_world(10, air.pos, world);
    for (int i = 0; i < 3; ++i) air.pos[i] = air.prev_pos[i] = world[i];
    air.cur_chunk = -1;
    air.drive_state = DRIVE_AIRBORNE;
    air.air_vel_x = air.air_vel_y = 0;
    air.air_speed = 0;
    car_collisions();
    if (setting) {
      EXPECT_NE(road.health, 100);
      EXPECT_GT(centre_distance(road, air), 1300);
    } else {
      EXPECT_EQ(road.health, 100);
      EXPECT_EQ(air.health, 100);
    }
  }
}

}  // namespace
