// The driving model, engine and track contact on code-built rings.
#include <gtest/gtest.h>

#include <cmath>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/driving.h"
#include "core/lap_progress.h"
#include "core/race_helpers.h"
#include "core/respawn.h"
#include "core/scripted_driver.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"
#include "track/view_transform.h"

namespace {

class Driving : public ::testing::Test {
 protected:
  void SetUp() override { build_test_track(); }
  void TearDown() override {
    for (int32_t& h : human_flags) h = 0;
  }
  // Car 0 is a human car driven by `word` (with the scripted steering when
  // asked), the race already started.
  static void start_human_race(int cars = 1) {
    setup_test_race(cars);
    racers = cars;  // a lone car is not the last one left on the track
    human_flags[0] = 1;
    race_started = -1;
    race_tick_count = START_RELEASE_TICK;
    countdown = -10;
    for (int i = 0; i < cars; ++i) {
      Car[i].gear = 0;
      Car[i].throttle = 255;
    }
  }
  static void tick(tControlWord word, bool steer_by_script) {
    if (steer_by_script) word = (word & 0xFFFF0000u) | (scripted_control_word(&Car[0]) & 0xFFFF);
    control_ring[ring_write][0] = word;
    ring_write = (ring_write + 1) & 511;
    control_tick_once();
  }
};

TEST_F(Driving, SetCarSpeedChoosesTheAutomaticGear) {
  setup_test_race(1);
  tCar& c = Car[0];
  const float* top = car_designs[0].top_speeds;
  for (float v : {1.0f, top[0] * 0.5f, top[0], top[2] * 0.9f, top[5], top[5] * 1.2f}) {
    SCOPED_TRACE(v);
    set_car_speed(&c, v);
    EXPECT_NEAR(c.speed, v, 1e-3);
    ASSERT_GE(c.gear, 0);
    EXPECT_LE(v, top[c.gear] * 1.0001f + (c.gear == 5 ? v : 0));
    EXPECT_LE(c.rpm, 1);
    EXPECT_NEAR(c.base_speed, c.rpm * top[c.gear], 1e-3);
  }
  set_car_speed(&c, -50);
  EXPECT_EQ(c.gear, -2);
  EXPECT_FLOAT_EQ(c.base_speed, -50);
  EXPECT_FLOAT_EQ(c.rpm, 50 / top[0]);
  set_car_speed(&c, -1000);
  EXPECT_FLOAT_EQ(c.base_speed, -top[0]);
  EXPECT_FLOAT_EQ(c.speed_adjust, -1000 + top[0]);
  EXPECT_EQ(c.rpm, 1);
  set_car_speed(&c, -0.4f);  // standing: gear 0 and every engine value 0
  EXPECT_EQ(c.gear, 0);
  EXPECT_EQ(c.speed, 0);
  EXPECT_EQ(c.base_speed, 0);
  EXPECT_EQ(c.rpm, 0);
  EXPECT_EQ(c.power, 0);
}

TEST_F(Driving, FullThrottleClimbsThroughTheGearsToTheTopSpeed) {
  tTestTrack big;
  big.iChunks = 200;
  build_test_track(big);
  start_human_race();
  const tCarDesign& d = car_designs[Car[0].design];
  int top_gear = 0;
  float fastest = 0;
  for (int t = 0; t < 1500; ++t) {
    const float before = Car[0].speed;
    tick(CONTROL_ACCELERATE, true);
    ASSERT_EQ(Car[0].drive_state, DRIVE_ON_ROAD) << t;
    if (t > 10) {
      EXPECT_GT(Car[0].speed, before - 3) << t;  // shifts keep the speed
    }
    top_gear = Car[0].gear > top_gear ? Car[0].gear : top_gear;
    fastest = Car[0].speed > fastest ? Car[0].speed : fastest;
  }
  EXPECT_EQ(top_gear, d.gear_count - 1);
  EXPECT_GT(fastest, d.top_speeds[d.gear_count - 1] * 0.9f);
  EXPECT_LE(fastest, d.top_speeds[d.gear_count - 1] + 2);

  // A manual gearbox changes gear only on the gear keys.
  start_human_race();
  human_flags[0] = 2;
  for (int t = 0; t < 300; ++t) tick(CONTROL_ACCELERATE, true);
  EXPECT_EQ(Car[0].gear, 0);
  EXPECT_LE(Car[0].speed, d.top_speeds[0] + 2);
  tick(CONTROL_ACCELERATE | CONTROL_GEAR_UP, true);
  EXPECT_EQ(Car[0].gear, 1);
}

TEST_F(Driving, AWallImpactBouncesTheCarAndTurnsItsBodyAtMost256) {
  setup_test_race(1);
  tCar& c = Car[0];
  c.rel_yaw = 1500;
  c.travel_yaw = 1500;  // toward the left wall
  set_car_speed(&c, 250);
  c.pos[1] = verge_outer_edge_at(c.cur_chunk, c.pos[0], true) - car_half_width;
  wall_angles_for(c.cur_chunk);
  wall_impact_pos(&c, 12, 0);
  EXPECT_EQ(c.wall_hit_timer, 18);
  EXPECT_LT(c.health, 100);
  EXPECT_LT(angle_sin(c.travel_yaw - wall_angle_left), 0);  // away from the wall
  EXPECT_LT(c.speed, 250);
  EXPECT_LE(std::abs(signed_angle(c.rel_yaw - 1500)), 256);
  const float health = c.health;
  c.travel_yaw = 1500;
  wall_impact_pos(&c, 12, 0);  // within 18 ticks of the last: no damage
  EXPECT_EQ(c.health, health);
}

TEST_F(Driving, ACarPassingChunkZeroBackwardsKeepsItsPlaceAndHeading) {
  setup_test_race(1);
  tCar& c = Car[0];
  c.cur_chunk = 0;
  c.pos[0] = -track_chunks[0].fHalfLength - 30;
  c.pos[1] = 100;
  c.rel_yaw = c.travel_yaw = 8192;
  float before[3];
  chunk_point_to_world(0, c.pos, before);
  int yaw, pitch, roll;
  chunk_to_world_angles(c.rel_yaw, 0, 0, 0, &yaw, &pitch, &roll);
  EXPECT_EQ(locate_chunk(&c), chunk_count - 1);
  float after[3];
  chunk_point_to_world(c.cur_chunk, c.pos, after);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i], 0.05) << i;
  EXPECT_EQ(c.rel_yaw, (8192 + track_chunks[chunk_count - 1].iNextYaw) & ANGLE_MASK);
  int yaw_after;
  chunk_to_world_angles(c.rel_yaw, 0, 0, c.cur_chunk, &yaw_after, &pitch, &roll);
  EXPECT_LE(std::abs(signed_angle(yaw_after - yaw)), 2);
}

TEST_F(Driving, OffAnOpenEdgeTheCarFliesLandsBesideTheTrackAndIsPutBack) {
  tTestTrack open;
  open.iWallWord = 0;
  open.iWallType = 0;
  build_test_track(open);
  start_human_race();
  bool flew = false, landed_off = false, back = false;
  for (int t = 0; t < 2000 && !back; ++t) {
    // Hard left until the car has left the track.
    const tControlWord steer = flew ? 0 : static_cast<uint16_t>(car_designs[0].steer_limit << 8);
    tick(CONTROL_ACCELERATE | steer, false);
    flew = flew || Car[0].drive_state == DRIVE_AIRBORNE;
    landed_off = landed_off || Car[0].drive_state == DRIVE_OFF_ROAD;
    back = landed_off && Car[0].drive_state == DRIVE_ON_ROAD;
  }
  EXPECT_TRUE(flew);
  EXPECT_TRUE(landed_off);
  ASSERT_TRUE(back);
  EXPECT_TRUE(chunk_valid(Car[0].cur_chunk));
  EXPECT_GE(Car[0].lane_side, 0);
  EXPECT_LE(Car[0].lane_side, 2);
  EXPECT_EQ(Car[0].speed, 0);
  EXPECT_EQ(Car[0].stop_timer, -1);
}

TEST_F(Driving, ARespawnWaitsWhileACarStandsJustBehindItsPlace) {
  for (int k = 0; k < chunk_count; ++k) chunk_surface_words[k][0] = chunk_surface_words[k][2] = SURFACE_WALL;
  setup_test_race(2);
  tCar& c = Car[0];
  c.ref_chunk = 40;
  c.drive_state = DRIVE_OFF_ROAD;
  seed_random(77);
  const int e = 40 + random_scale(10, rand_next());
  tCar& other = Car[1];
  other.drive_state = DRIVE_ON_ROAD;
  other.lane_side = 1;
  other.cur_chunk = static_cast<int16_t>(e - 2);
  seed_random(77);
  respawn_car(&c);
  EXPECT_EQ(c.drive_state, DRIVE_OFF_ROAD);  // waits
  other.cur_chunk = static_cast<int16_t>(e - 3);
  seed_random(77);
  respawn_car(&c);
  EXPECT_EQ(c.drive_state, DRIVE_ON_ROAD);
  EXPECT_EQ(c.cur_chunk, e);
  EXPECT_EQ(c.lane_side, 1);
  EXPECT_EQ(c.pos[1], 0);
}

// A car that runs out of lives leaves the race; view 1 (row 0) that showed
// it or its team-mate in the team view goes back to the first view.
TEST_F(Driving, ACarOutOfLivesEndsTheTeamViewOnIt) {
  chunk_surface_words[20][1] |= SURFACE_REPAIR_BAY;
  collect_flagged_chunks();
  for (int watched : {0, 1}) {
    SCOPED_TRACE(watched);
    setup_test_race(2);
    human_flags[0] = 1;
    human_players = 1;
    view_mode[0] = 7;
    watched_car[0] = static_cast<int16_t>(watched);
    apply_view_mode(0);
    announce_speech_ticks = -200;
    tCar& c = Car[1];
    c.health = 0;
    c.lives = 0;
    c.life_timer = -100;
    respawn_car(&c);
    EXPECT_EQ(c.lives, -1);
    EXPECT_EQ(view_mode[0], 0);
  }
  chunk_surface_words[20][1] &= ~SURFACE_REPAIR_BAY;
  collect_flagged_chunks();
}

TEST_F(Driving, ALandingRolledAQuarterTurnOrMoreIsOnTheRoof) {
  struct {
    int32_t iRoll;
    bool bRoof;
  } cases[] = {{4095, false}, {4096, true}, {12288, true}, {12289, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.iRoll);
    setup_test_race(1);
    race_started = -1;
    tCar& c = Car[0];
    c.drive_state = DRIVE_AIRBORNE;
    c.last_chunk = 10;
    c.cur_chunk = -1;
    c.pos[0] = c.pos[1] = 1e6f;  // far from the track
    c.pos[2] = chunk_floor_heights[10] - 1;
    c.roll = static_cast<int16_t>(k.iRoll);
    drive_car(&c);
    EXPECT_EQ(c.drive_state, DRIVE_OFF_ROAD);
    EXPECT_EQ(c.control_off != 0, k.bRoof);
    EXPECT_EQ(c.roll, k.bRoof ? 8192 : 0);
  }
}

TEST_F(Driving, TheLastCarOnTheTrackRetiresOnceItStands) {
  start_human_race(2);
  race_laps = 3;
  cars_finished = 1;  // the other car has finished
  out_flags[1] = -1;
  Car[0].laps_done = 1;
  set_car_speed(&Car[0], 30);
  for (int t = 0; t < 200 && !out_flags[0]; ++t) tick(CONTROL_ACCELERATE, true);  // it may only brake
  EXPECT_EQ(out_flags[0], -1);
  EXPECT_EQ(Car[0].speed, 0);
  EXPECT_EQ(cars_finished, 2);
  EXPECT_EQ(humans_finished, 1);
}

TEST_F(Driving, TheStrikingCarHitsTheCarAheadUntilItsChargesAreGone) {
  start_human_race(2);
  race_designs[0] = 8;
  Car[0].design = 8;
  Car[1].cur_chunk = static_cast<int16_t>(Car[0].cur_chunk + 1);  // just ahead
  set_car_speed(&Car[1], 100);
  tick(CONTROL_CHEAT_KEY, true);
  EXPECT_EQ(Car[0].ability_charges, 7);
  EXPECT_EQ(Car[0].effect_timer, 35);  // 36, less this tick's count
  EXPECT_EQ(Car[1].speed, 0);
  EXPECT_EQ(Car[1].health, 0);
  EXPECT_EQ(Car[1].last_hit_by, 0);
  EXPECT_EQ(Car[1].last_hit_timer, 216);
  // Held on, nothing happens until the pause is over; without charges a
  // press only starts the pause again.
  for (int t = 0; t < 30; ++t) tick(CONTROL_CHEAT_KEY, true);
  EXPECT_EQ(Car[0].ability_charges, 7);
  Car[0].ability_charges = 0;
  Car[0].effect_timer = 0;
  tick(CONTROL_CHEAT_KEY, true);
  EXPECT_EQ(Car[0].ability_charges, 0);
  EXPECT_EQ(Car[0].effect_timer, 35);
}

}  // namespace

namespace {

// A car of the race put on the floor beside chunk `k` (local y, height
// `up` above the road), rolling at `speed` along local direction `yaw`.
void put_on_floor(tCar& c, int k, float y, float up, int32_t yaw, float speed) {
  const float local[3] = {0, y, up};
  float world[3];
  chunk_point_to_world(k, local, world);
  for (int i = 0; i < 3; ++i) c.pos[i] = world[i];
  int wy, wp, wr;
  chunk_to_world_angles(yaw, 0, 0, k, &wy, &wp, &wr);
  c.rel_yaw = static_cast<int16_t>(wy);
  c.travel_yaw = wy;
  c.pitch = c.roll = 0;
  c.cur_chunk = -1;
  c.last_chunk = c.ref_chunk = static_cast<int16_t>(k);
  c.drive_state = DRIVE_OFF_ROAD;
  c.stop_timer = -1;
  set_car_speed(&c, speed);
}

}  // namespace

TEST_F(Driving, ACarRollingOverTheFloorDrivesBackOntoTheRoadWhereItMeetsIt) {
  // Beyond the right verge, rolling toward the road: back on where the
  // floor lies at the road's height and the road has a floor; not over a
  // hole, nor from a floor far below the road.
  struct {
    const char* szCase;
    float fFloor;  // below the road
    bool bHole;
    bool bBackOn;
  } cases[] = {{"floor at the road", -10, false, true},
               {"a hole in the right verge", -10, true, false},
               {"the floor far below", -400, false, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.szCase);
    build_test_track();
    for (int c = 0; c < chunk_count; ++c) {
      chunk_floor_heights[c] = k.fFloor;
      if (k.bHole) chunk_surface_words[c][2] |= SURFACE_NO_FLOOR;
    }
    setup_test_race(1);
    race_started = -1;
    tCar& c = Car[0];
    const float edge = verge_outer_edge_at(10, 0, false);
    put_on_floor(c, 10, -(edge + 300), k.fFloor, 4096, 100);
    const int32_t heading = c.travel_yaw;
    bool back = false;
    for (int t = 0; t < 30 && !back; ++t) {
      drive_car(&c);
      back = c.drive_state == DRIVE_ON_ROAD;
    }
    ASSERT_EQ(back, k.bBackOn);
    if (!back) continue;
    EXPECT_TRUE(chunk_valid(c.cur_chunk));
    EXPECT_EQ(c.lane_side, 2);  // on the right verge
    EXPECT_LT(c.pos[1], -track_chunks[c.cur_chunk].fHalfWidth);
    EXPECT_GE(c.pos[1], -verge_outer_edge_at(c.cur_chunk, c.pos[0], false));
    EXPECT_EQ(c.stop_timer, -1);
    EXPECT_GT(c.speed, 0);
    EXPECT_FLOAT_EQ(c.pos[2], chunk_height_offset(c.pos[0], c.pos[1], c.cur_chunk));
    // It goes on the way it rolled.
    int yaw, pitch, roll;
    chunk_to_world_angles(c.travel_yaw, 0, 0, c.cur_chunk, &yaw, &pitch, &roll);
    EXPECT_LE(std::abs(signed_angle(yaw - heading)), 2);
    // And is driven again: the next tick moves it on the chunks.
    drive_car(&c);
    EXPECT_EQ(c.drive_state, DRIVE_ON_ROAD);
  }
}

TEST_F(Driving, AFlyingCarPassesOverARoadEdgeWallOnlyWhereItCouldLandBeyondIt) {
  // A barrier at the road edge (negative wall word) before a verge without
  // a floor: a car above the verge is put back against the barrier, unless
  // the chunk is shorter than the car (a hole there cannot take it).
  setup_test_race(1);  // the car sizes
  struct {
    float fChunkLength;
    bool bPassesOver;
  } cases[] = {{2000, false}, {car_half_length, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fChunkLength);
    tTestTrack t;
    t.iChunks = 400;
    t.fChunkLength = k.fChunkLength;
    t.iWallWord = -0x106;
    t.iWallType = 5;
    build_test_track(t);
    for (int c = 0; c < chunk_count; ++c) chunk_surface_words[c][0] |= SURFACE_NO_FLOOR;
    setup_test_race(1);
    tCar& c = Car[0];
    const float q = track_chunks[10].fHalfWidth;
    put_on_floor(c, 10, q + 200, 100, 0, 300);
    c.drive_state = DRIVE_AIRBORNE;
    c.air_vel_x = c.air_vel_y = c.air_vel_z = 0;
    car_track_contact(&c);
    float local[3];
    world_point_to_chunk(10, c.pos, local);
    if (k.bPassesOver)
      EXPECT_NEAR(local[1], q + 200, 0.1);
    else
      EXPECT_NEAR(local[1], q - car_half_width, 0.1);
  }
}

TEST_F(Driving, ARoofSendsACarDownThatRisesIntoItOrMeetsItsSlopingEnd) {
  constexpr float ROOF = 1000;
  // A roof 1000 above the road over chunks 10..14; chunk 15 is its end,
  // where it slopes down to the verge tops (surface word 8 of -2), and over
  // chunks 20..24 a roof that stops without an end at chunk 25.
  build_test_track();
  for (int k = 10; k <= 24; ++k) {
    if (k > 15 && k < 20) continue;
    for (int p = 0; p < 6; ++p) {
      const float* row = chunk_points[k].fPoint[p == 0 ? 0 : p == 5 ? 4 : p < 3 ? 2 : 3];
      set_chunk_upper_point(k, p, row[0], row[1], ROOF);
    }
    chunk_surface_words_ext[k][2] = 0x109;
  }
  chunk_surface_words_ext[15][2] = -2;
  setup_test_race(1);
  const float top = car_model_boxes[Car[0].design][4][2];
  ASSERT_LT(top, ROOF - 300);
  // On chunk 14 the roof falls from 1000 to 0 along the chunk: at this x it
  // lies at the middle of a car whose underside is 300 up.
  const float at_end = 1 - 2 * (300 + top / 2) / ROOF;
  struct {
    const char* szCase;
    int iChunk;
    float fAlong;  // x as a share of the half length
    float fHeight, fRise;
    float fRiseAfter;  // 0: untouched (gravity only)
  } cases[] = {
      {"rising into the roof", 12, 0, ROOF - top + 5, 60, -60},
      {"rising slowly into the roof", 12, 0, ROOF - top + 5, 10, -40},
      {"rising below it", 12, 0, ROOF - top - 100, 30, 0},
      {"level, into the sloping end", 14, at_end, 300, 0, -40},
      {"level, where the roof stops without an end", 24, at_end, 300, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.szCase);
    tCar& c = Car[0];
    c.health = 100;
    c.bump_timer = 0;
    c.air_roll_rate = 100;
    put_on_floor(c, k.iChunk, 0, k.fHeight, 0, 200);
    const float along[3] = {k.fAlong * track_chunks[k.iChunk].fHalfLength, 0, k.fHeight};
    chunk_point_to_world(k.iChunk, along, c.pos);
    c.drive_state = DRIVE_AIRBORNE;
    const float v[3] = {200, 0, k.fRise};
    float w[3];
    chunk_vector_to_world(k.iChunk, v, w);
    c.air_vel_x = w[0], c.air_vel_y = w[1], c.air_vel_z = w[2];
    car_track_contact(&c);
    ASSERT_EQ(c.drive_state, DRIVE_AIRBORNE);
    const float now[3] = {c.air_vel_x, c.air_vel_y, c.air_vel_z};
    float local[3];
    world_vector_to_chunk(k.iChunk, now, local);
    if (k.fRiseAfter == 0) {
      EXPECT_NEAR(local[2], k.fRise, 0.01);
      EXPECT_EQ(c.air_roll_rate, 100);
    } else {
      EXPECT_NEAR(local[2], k.fRiseAfter, 0.01);
      EXPECT_EQ(c.air_roll_rate, -100);
      EXPECT_NEAR(local[0], 200, 0.01);  // the roof takes only the rise
    }
  }
}

TEST_F(Driving, AJumpOverTheStartLineCountsTheLap) {
  start_human_race();
  tCar& c = Car[0];
  ASSERT_EQ(c.cur_chunk, chunk_count - 2);
  const int lap = c.lap;
  set_car_speed(&c, 400);
  car_takeoff(&c);
  c.air_vel_z = 60;  // over the line and a few chunks beyond
  int t = 0;
  for (; t < 200 && c.drive_state != DRIVE_ON_ROAD; ++t) tick(0, false);
  ASSERT_EQ(c.drive_state, DRIVE_ON_ROAD);
  EXPECT_GT(c.cur_chunk, 0);
  EXPECT_LT(c.cur_chunk, chunk_count / 2);
  EXPECT_EQ(c.lap, lap + 1);
}
