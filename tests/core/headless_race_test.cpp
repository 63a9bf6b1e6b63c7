// Whole races without a window on the generated tracks: from the start to
// every car's finish, the same race every time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "core/race.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/track_contact.h"
#include "sound/music.h"
#include "sound/sound.h"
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

// `prepare` runs once the race is set up; `watch` after every tick, with
// the car records as they were before it.
tRaceOutcome run_whole_race(const tHeadlessRaceSetup& setup, const std::function<void()>& prepare = {},
                            const std::function<void(const tCar* before)>& watch = {}) {
  tRaceOutcome out;
  EXPECT_TRUE(headless_race_begin(setup));
  if (prepare) prepare();
  tCar before[CAR_SLOTS];
  for (; out.iTicks < 30000 && !headless_race_finished(); ++out.iTicks) {
    std::memcpy(before, Car, sizeof before);
    headless_race_step();
    if (watch) watch(before);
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

// What the race on the feature track ran through, as the car records show it
// from tick to tick.
struct tPathsRun {
  int iTakeOffs = 0, iRoadLandings = 0, iFloorLandings = 0, iBackOnRoad = 0;
  int iAirWallHits = 0, iRoofHits = 0, iPitStops = 0, iRepairTicks = 0, iRepairsDone = 0;
  std::set<int> aWallTypesHit;
  bool bRoadWordWallHit = false, bVergeWordWallHit = false;
};

// An airborne car's velocity change over a tick in the frame of chunk k,
// less what gravity gave it.
void air_velocity_change(const tCar& before, const tCar& after, int k, float change[3]) {
  const float was[3] = {before.air_vel_x, before.air_vel_y, before.air_vel_z};
  const float now[3] = {after.air_vel_x, after.air_vel_y, after.air_vel_z - -3.0f};
  float a[3], b[3];
  world_vector_to_chunk(k, was, a);
  world_vector_to_chunk(k, now, b);
  for (int i = 0; i < 3; ++i) change[i] = b[i] - a[i];
}

void note_paths(const tCar* before, tPathsRun* seen) {
  for (int i = 0; i < CAR_SLOTS; ++i) {
    const tCar& b = before[i];
    const tCar& c = Car[i];
    if (c.lives < 0) continue;
    const bool put_back = b.respawn_toggle != c.respawn_toggle;
    const int from = b.drive_state, to = c.drive_state;
    if (from == DRIVE_ON_ROAD && to == DRIVE_AIRBORNE) ++seen->iTakeOffs;
    if (from == DRIVE_AIRBORNE && to == DRIVE_ON_ROAD && !put_back) ++seen->iRoadLandings;
    if (from == DRIVE_AIRBORNE && to == DRIVE_OFF_ROAD) ++seen->iFloorLandings;
    if (from == DRIVE_OFF_ROAD && to == DRIVE_ON_ROAD && !put_back) ++seen->iBackOnRoad;
    if (from == DRIVE_AIRBORNE && to == DRIVE_AIRBORNE && chunk_valid(c.last_chunk)) {
      float change[3];
      air_velocity_change(b, c, c.last_chunk, change);
      if (std::fabs(change[1]) > 1) ++seen->iAirWallHits;  // only a side wall turns a car across
      if (change[2] < -5) ++seen->iRoofHits;                // only a roof sends it down
    }
    // A wall impact this tick (the timer runs down from 18).
    if (from == DRIVE_ON_ROAD && to == DRIVE_ON_ROAD && c.wall_hit_timer == 18) {
      const int k = c.cur_chunk;
      const bool left = c.pos[1] > 0;
      if (chunk_surface_words[k][1] & SURFACE_WALL)
        seen->bRoadWordWallHit = true;
      else if (chunk_surface_words[k][left ? 0 : 2] & SURFACE_WALL)
        seen->bVergeWordWallHit = true;
      else
        seen->aWallTypesHit.insert(left ? chunk_shapes[k].iLeftWallType : chunk_shapes[k].iRightWallType);
    }
    if (!human_flags[i] && c.repairing && !b.repairing && c.in_pit_lane) ++seen->iPitStops;
    if ((c.status_flags & CAR_REPAIRING) && c.health > b.health) ++seen->iRepairTicks;
    if (b.repairing && !c.repairing && c.health == 100) ++seen->iRepairsDone;
  }
}

TEST(HeadlessRace, OnTheFeatureTrackCarsFlyLandHitEveryWallAndPitTheSameWayTwice) {
  tInDataFolder in_data;
  const std::string& data = generated_data_folder();
  const std::string path = data.substr(0, data.rfind('/')) + "/TRACKS/VERTIGO.TRK";
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iLaps = 3;
  setup.uiSeed = 7;
  // Four cars start damaged, so that the pit lane is used within the race.
  const auto damage = [] {
    for (int i = 12; i < 16; ++i) Car[i].health = static_cast<float>(40 + 4 * (i - 12));
  };
  tPathsRun seen;
  const tRaceOutcome first =
      run_whole_race(setup, damage, [&seen](const tCar* before) { note_paths(before, &seen); });
  EXPECT_GT(seen.iTakeOffs, 16);
  EXPECT_GT(seen.iRoadLandings, 16);
  EXPECT_GT(seen.iFloorLandings, 0);
  EXPECT_GT(seen.iBackOnRoad, 0);
  EXPECT_GT(seen.iAirWallHits, 0);
  EXPECT_GT(seen.iRoofHits, 0);
  EXPECT_GT(seen.iPitStops, 0);
  EXPECT_GT(seen.iRepairsDone, 0);
  EXPECT_GE(seen.iRepairTicks, 80);  // 0.5 a tick, from below 60 to 100
  EXPECT_EQ(seen.aWallTypesHit, (std::set<int>{1, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(seen.bRoadWordWallHit);
  EXPECT_TRUE(seen.bVergeWordWallHit);

  const tRaceOutcome second = run_whole_race(setup, damage);
  EXPECT_EQ(second.iTicks, first.iTicks);
  EXPECT_EQ(second.uiHash, first.uiHash);
}

// What the race set-up clears and starts, and what the teardown gives back.
TEST(RaceSetUp, ClearsTheLastRaceAndTheTeardownGivesThePlayersBack) {
  tInDataFolder in_data;
  capture_mode = -1;  // a binding capture left open on the last race's options page
  player_steer_rate[0] = 77;
  g_vr_freeze_request = 1;
  tHeadlessRaceSetup setup;
  setup.iTrack = 2;
  setup.iScriptedPlayers = 1;
  track_number = 2;
  ASSERT_TRUE(headless_race_begin(setup));
  EXPECT_EQ(capture_mode, 0);
  EXPECT_EQ(player_steer_rate[0], 0);
  EXPECT_EQ(race_song, 2);  // no replay, no community track: the track's song
  // The menus changed player 1's choice meanwhile: the car raced is kept.
  const int player = car_node[player1_car];
  ASSERT_GE(player, 0);
  player_cars[player] = 5;
  headless_race_end();
  EXPECT_EQ(g_vr_freeze_request, 0);
  EXPECT_EQ(player_cars[player], Car[player1_car].design);

  // After a network race player 1 (slot 0 again) takes back this node's own
  // record.
  ASSERT_TRUE(headless_race_begin(setup));
  network_on = 2;
  wConsoleNode = 1;
  car_node[player1_car] = 1;
  net_node_records[1] = {"NETNAME", 3, 1};
  headless_race_end();
  EXPECT_STREQ(player_names[0], "NETNAME");
  EXPECT_EQ(player_cars[0], 3);
  EXPECT_EQ(champ_car_flags[0], 1);
  EXPECT_EQ(wConsoleNode, 0);
  network_on = 0;
  net_node_records[1] = {};
  champ_car_flags[0] = 0;
  copy_name(player_names[0], "HUMAN");
  track_number = 1;
}

// The race's song: the replay song while a replay plays, else the track's,
// and for the community track a random song of the table when it has one.
TEST(RaceSetUp, TheSongOfTheRace) {
  const int32_t mode = replay_mode, count = g_song_count, replay_song = g_song_replay;
  g_song_count = 3;
  g_song_replay = -3;
  replay_mode = 2;
  EXPECT_EQ(choose_race_song(7), -3);
  replay_mode = 0;
  EXPECT_EQ(choose_race_song(7), 7);
  for (int i = 0; i < 20; ++i) {
    const int32_t song = choose_race_song(25);
    EXPECT_GE(song, 1);
    EXPECT_LE(song, 3);
  }
  g_song_count = 0;
  EXPECT_EQ(choose_race_song(25), 25);
  replay_mode = mode;
  g_song_count = count;
  g_song_replay = replay_song;
}

}  // namespace
