// The championship's bookkeeping on hand-made races: how a stopped race is
// classified, what the drivers' and makers' tables add and how they sort,
// what a champion earns, and that no count or entry from a race or a save
// reads or writes past the 16-entry tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "frontend/champ_over.h"
#include "frontend/championship.h"
#include "frontend/race_results.h"
#include "track/lap_records.h"

namespace {

// A car of a hand-made race: its place, and where it stood when the race
// stopped.
struct tRaceCar {
  int iCar;
  bool bHuman;
  int iLaps;
  int iLives;
  float fRaceTime;
  bool bClassified;
};

class Championship : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(Car, 0, sizeof Car);
    for (int c = 0; c < 16; ++c) {
      race_order[c] = c;
      out_flags[c] = -1;  // slots outside the race count as classified
      human_flags[c] = 0;
      absent_cars[c] = -1;
      Car[c].car_index = c;
      Car[c].lives = -1;
      Car[c].best_lap = 9999.99f;
      champ_order[c] = c;
    }
    numcars = 16;
    cars_finished = 0;
    player_mode = 0;
    game_type = 0;
    champ_round = 0;
    track_number = 3;
    reset_lap_record_slots();
    clear_championship_tables();
    seed_random(77);
  }
  void TearDown() override {
    game_type = 0;
    champ_round = 0;
    player_mode = 0;
    track_number = 1;
    difficulty = 0;
    detail_flags = 0;
    reset_lap_record_slots();
  }
  // The race as the cars stood in race order when it stopped.
  static void race(int laps, const std::vector<tRaceCar>& cars) {
    race_laps = laps;
    race_car_count = static_cast<int32_t>(cars.size());
    int place = 0;
    bool placed[16] = {};
    for (const tRaceCar& r : cars) {
      race_order[place++] = r.iCar;
      placed[r.iCar] = true;
      tCar& c = Car[r.iCar];
      c.laps_done = static_cast<uint8_t>(r.iLaps);
      c.lives = static_cast<int8_t>(r.iLives);
      c.race_time = r.fRaceTime;
      human_flags[r.iCar] = r.bHuman ? 1 : 0;
      absent_cars[r.iCar] = 0;
      out_flags[r.iCar] = r.bClassified ? -1 : 0;
      if (r.bClassified) ++cars_finished;
    }
    for (int c = 0; c < 16; ++c)
      if (!placed[c]) race_order[place++] = c;
  }
  static std::vector<int> order(int n) { return std::vector<int>(race_order, race_order + n); }
};

TEST_F(Championship, ALeaderWhoFinishedClassifiesTheOthersWhereTheyRan) {
  race(3, {{2, false, 4, 3, 120.0f, true},
           {0, true, 3, 2, 118.5f, false},
           {3, false, 2, 1, 100.0f, false},
           {1, false, 1, 0, 40.0f, true}});
  complete_race_classification();
  EXPECT_EQ(order(4), (std::vector<int>{2, 0, 3, 1}));
  EXPECT_EQ(cars_finished, 4);
  for (int c : {0, 1, 2, 3}) EXPECT_EQ(out_flags[c], -1) << c;
  // The car on its last lap finishes 0.02 s and 0..11 steps of 0.1..0.2 s
  // behind its own time; the car further back gains a lap and stays out of
  // the finish.
  EXPECT_EQ(Car[0].laps_done, 4);
  EXPECT_GE(Car[0].race_time, 118.52f - 1e-3f);
  EXPECT_LE(Car[0].race_time, 118.52f + 11 * 0.2f + 1e-3f);
  EXPECT_EQ(Car[3].laps_done, 3);
  EXPECT_EQ(Car[3].race_time, 100.0f);
  EXPECT_EQ(Car[0].lives, 2);
}

TEST_F(Championship, ARaceStoppedInItsLastLapsRetiresTheHumansBehindTheRunningComputerCars) {
  // Five laps: the race counts as run from the leader's third crossing on.
  race(5, {{4, false, 3, 3, 50, false},
           {0, true, 3, 3, 49, false},
           {5, false, 3, 2, 51, false},
           {1, true, 2, 1, 30, false},
           {6, false, 2, 3, 40, false},
           {7, false, 1, 0, 20, true}});
  lap_records.time[3] = 30.0f;
  complete_race_classification();
  // Each human in slot order takes the last place not yet classified: the
  // second human ends ahead of the first.
  EXPECT_EQ(order(6), (std::vector<int>{4, 5, 6, 1, 0, 7}));
  EXPECT_EQ(Car[0].lives, -1);
  EXPECT_EQ(Car[1].lives, -1);
  EXPECT_EQ(Car[7].lives, 0);  // out before, and stays below
  // The running computer cars ran five simulated laps of the record's
  // length, each place 0.02..1.02 s a lap slower than the one ahead.
  EXPECT_EQ(Car[4].laps_done, 6);
  EXPECT_GT(Car[4].race_time, 5 * 30.02f - 1e-3f);
  EXPECT_LT(Car[4].race_time, 5 * 31.02f);
  EXPECT_GE(Car[5].race_time - Car[4].race_time, 5 * 0.02f - 1e-3f);
  EXPECT_GE(Car[6].race_time - Car[5].race_time, 5 * 0.02f - 1e-3f);
  EXPECT_LT(Car[4].best_lap, 31.03f);
  // The humans keep their times and laps.
  EXPECT_EQ(Car[0].race_time, 49.0f);
  EXPECT_EQ(Car[1].laps_done, 2);
}

TEST_F(Championship, ARaceStoppedEarlyOrdersItsComputerCarsByTheStandingInALaterRound) {
  game_type = 1;
  champ_round = 3;
  const int32_t standing[16] = {6, 0, 5, 4, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::memcpy(champ_order, standing, sizeof standing);
  race(4, {{4, false, 1, 3, 5, false},
           {0, true, 1, 3, 5, false},
           {5, false, 1, 3, 5, false},
           {6, false, 0, 3, 5, false},
           {2, true, 0, 0, 5, true}});
  complete_race_classification();
  EXPECT_EQ(order(5), (std::vector<int>{6, 5, 4, 0, 2}));
  EXPECT_EQ(Car[0].lives, -1);
  EXPECT_EQ(Car[2].lives, 0);
}

TEST_F(Championship, ARaceStoppedEarlyOutsideALaterRoundDrawsItsComputerOrderTheSameWayForTheSameSeed) {
  auto stopped = [](uint32_t seed) {
    seed_random(seed);
    race(4, {{3, false, 0, 3, 1, false},
             {0, true, 0, 3, 1, false},
             {9, false, 0, 3, 1, false},
             {12, false, 0, 3, 1, false},
             {1, true, 0, 3, 1, false},
             {7, false, 0, 3, 1, false}});
    cars_finished = 0;
    complete_race_classification();
    return order(6);
  };
  const std::vector<int> first = stopped(5);
  EXPECT_EQ(stopped(5), first);
  // The running computer cars take the first four places (each once), the
  // two humans follow in slot order.
  EXPECT_EQ(std::set<int>(first.begin(), first.begin() + 4), (std::set<int>{3, 7, 9, 12}));
  EXPECT_EQ(first[4], 0);
  EXPECT_EQ(first[5], 1);
  // A network game draws from the shared seed, whatever the generator held.
  player_mode = 1;
  net_seed = 4242;
  const std::vector<int> network = stopped(1);
  EXPECT_EQ(stopped(999), network);
}

TEST_F(Championship, SimulatedLapsFollowTheRecordOrSixtySecondsAndLapTheSlowCars) {
  struct tCase {
    const char* szWhy;
    int iTrack;
    float fRecord;      // the slot's record (128 s when empty)
    float fLowestLap;   // what the leader's laps at least take
  };
  const tCase cases[] = {
      {"a built-in track's record", 3, 70.0f, 70.02f},
      {"the community track without a record", 25, 0, 60.02f},
  };
  for (const tCase& k : cases) {
    SetUp();
    track_number = k.iTrack;
    if (k.fRecord > 0) lap_records.time[k.iTrack] = k.fRecord;
    race(2, {{0, false, 1, 3, 0, false}, {1, false, 1, 3, 0, false}});
    complete_race_classification();
    EXPECT_GE(Car[0].best_lap, k.fLowestLap - 1e-3f) << k.szWhy;
    EXPECT_LT(Car[0].best_lap, k.fLowestLap + 1.0f) << k.szWhy;
  }
  // A record of 2 s: a lap counts 10 s at least, so that a gap of more than
  // 10 s costs a lap, more than 20 s two.
  SetUp();
  lap_records.time[3] = 2.0f;
  std::vector<tRaceCar> field;
  for (int c = 0; c < 16; ++c) field.push_back({c, false, 1, 3, 0, false});
  race(8, field);
  complete_race_classification();
  int lapped_cars = 0;
  for (int p = 0; p < 16; ++p) {
    const tCar& c = Car[race_order[p]];
    const float gap = c.race_time - Car[race_order[0]].race_time;
    const int lapped = gap > 20 ? 2 : gap > 10 ? 1 : 0;
    if (gap > 30) continue;  // further back than the cases looked at
    lapped_cars += lapped > 0;
    EXPECT_EQ(c.laps_done, 9 - lapped) << "place " << p << " gap " << gap;
  }
  EXPECT_GT(lapped_cars, 0);
}

TEST_F(Championship, TheTablesAddPositionPointsWrecksAndTheFastestLapAndSortWithTheFirstMetWinningATie) {
  game_type = 1;
  race_car_count = 4;
  const int32_t finish[4] = {5, 2, 8, 3};
  std::memcpy(result_order, finish, sizeof finish);
  for (int c = 0; c < 16; ++c) result_design[c] = c / 2;
  result_design[8] = 9;  // a design outside the teams
  std::memset(result_kills, 0, sizeof result_kills);
  result_kills[5] = 2;
  result_kills[8] = 3;
  fastest_lap_car = 5;
  champ_points[3] = 25;  // from an earlier round
  add_race_to_driver_table();
  EXPECT_EQ(champ_points[5], 25 + 2 + 1);
  EXPECT_EQ(champ_points[2], 18);
  EXPECT_EQ(champ_points[8], 16 + 3);
  EXPECT_EQ(champ_points[3], 25 + 14);
  EXPECT_EQ(champ_wins[5], 1);
  EXPECT_EQ(champ_fastest_laps[5], 1);
  EXPECT_EQ(champ_kills[8], 3);
  EXPECT_EQ(std::vector<int>(champ_order, champ_order + 4), (std::vector<int>{3, 5, 8, 2}));

  add_race_to_team_table();
  EXPECT_EQ(team_points[2], 25 + 2 + 1);  // car 5
  EXPECT_EQ(team_points[1], 18 + 14);     // cars 2 and 3
  EXPECT_EQ(team_wins[2], 1);
  EXPECT_EQ(team_fastest_laps[2], 1);
  EXPECT_EQ(team_kills[2], 2);
  EXPECT_EQ(team_kills[4], 0);  // car 8's design has no team: its wrecks count nowhere
  EXPECT_EQ(std::vector<int>(team_standings_order, team_standings_order + 8),
            (std::vector<int>{1, 2, 0, 3, 4, 5, 6, 7}));

  // Standings only shown (game type 3): nothing is added, the order is
  // rebuilt from the last finishing order and sorted again.
  game_type = 3;
  int32_t before[16];
  std::memcpy(before, champ_points, sizeof before);
  add_race_to_driver_table();
  add_race_to_team_table();
  EXPECT_EQ(std::memcmp(before, champ_points, sizeof before), 0);
  EXPECT_EQ(team_points[2], 28);
  EXPECT_EQ(std::vector<int>(champ_order, champ_order + 4), (std::vector<int>{3, 5, 8, 2}));
}

TEST_F(Championship, TheLastPlaceAndARaceWithoutAFastestLapScoreNothingExtra) {
  game_type = 1;
  race_car_count = 16;
  for (int i = 0; i < 16; ++i) result_order[i] = 15 - i;
  std::memset(result_kills, 0, sizeof result_kills);
  fastest_lap_car = -1;
  add_race_to_driver_table();
  EXPECT_EQ(champ_points[15], 25);
  EXPECT_EQ(champ_points[0], 0);  // sixteenth
  int fastest = 0;
  for (int f : champ_fastest_laps) fastest += f;
  EXPECT_EQ(fastest, 0);
}

TEST_F(Championship, TheSortKeepsTheFirstMetOfEqualPointsEvenAfterASwap) {
  struct tCase {
    std::vector<int32_t> aPoints;  // by entry, in starting order
    std::vector<int32_t> aSorted;  // the entries after the sort
  };
  const tCase cases[] = {
      {{10, 5, 5, 20}, {3, 0, 2, 1}},  // W, X, Z, Y: the swap moved Y behind Z
      {{7, 7, 7}, {0, 1, 2}},
      {{1, 2, 3, 4}, {3, 2, 1, 0}},
      {{0}, {0}},
  };
  for (const tCase& k : cases) {
    std::vector<int32_t> order;
    for (size_t i = 0; i < k.aPoints.size(); ++i) order.push_back(static_cast<int32_t>(i));
    sort_standings(order.data(), static_cast<int>(order.size()), k.aPoints.data(),
                   static_cast<int>(k.aPoints.size()));
    EXPECT_EQ(order, k.aSorted);
  }
}

TEST_F(Championship, NoCountOrEntryReachesPastTheSixteenEntryTables) {
  // What a damaged save or a race of too many cars could leave: counts
  // beyond 16, places that name no car slot, designs beyond the makers.
  game_type = 1;
  race_car_count = 31;
  numcars = 40;
  for (int i = 0; i < 16; ++i) {
    result_order[i] = i % 3 == 0 ? -5 : i % 3 == 1 ? 99 : i;
    race_order[i] = result_order[i];
    result_design[i] = 200;
  }
  fastest_lap_car = 99;
  add_race_to_driver_table();
  add_race_to_team_table();
  capture_race_results();
  complete_race_classification();
  for (int c = 0; c < 16; ++c) EXPECT_GE(champ_points[c], 0);
  EXPECT_EQ(result_car_at(16), -1);
  EXPECT_EQ(result_car_at(-1), -1);
  EXPECT_EQ(result_design_of(3), -1);
  EXPECT_EQ(result_car_count(), 16);
}

// What a local champion earns, by the rounds run (8 = a full cup), the
// level and the track after the cup; and what the track is after the
// credits. A title never takes back what an earlier one opened, and the
// bonus tracks that a message announces are open.
TEST_F(Championship, AChampionsRewardsFollowTheCupAndTheLevelAndKeepWhatWasOpened) {
  struct tCase {
    const char* szWhy;
    int32_t iRound, iLevel, iTrack, iFlags;
    int32_t iLine, iNextTrack, iNextLevel, iNextFlags, iTrackAfterCredits;
  };
  constexpr int32_t SECOND = 0x1000, CARS = 0x8000, BONUS = 0x20000;
  const tCase cases[] = {
      {"first cup at level 5", 8, 5, 9, 0, 69, 17, 4, SECOND | BONUS, 17},
      {"first cup at level 4", 8, 4, 9, 0, 69, 17, 3, SECOND | BONUS, 17},
      {"first cup at level 3", 8, 3, 9, 0, 70, 9, 3, SECOND, 9},
      {"first cup at level 2", 8, 2, 9, 0, 70, 9, 2, SECOND, 9},
      {"first cup at level 1", 8, 1, 9, 0, 70, 9, 1, SECOND | CARS, 9},
      {"first cup at level 0", 8, 0, 9, 0, 71, 9, 0, SECOND | CARS, 9},
      {"second cup at level 2", 8, 2, 17, SECOND, 69, 17, 1, SECOND | BONUS, 17},
      {"second cup at level 0", 8, 0, 17, SECOND, 71, 17, 0, SECOND | CARS | BONUS, 17},
      {"bonus cup at level 3", 8, 3, 25, SECOND | BONUS, 69, 17, 2, SECOND | BONUS, 17},
      {"earlier unlocks stay", 8, 5, 9, CARS | BONUS, 69, 17, 4, SECOND | CARS | BONUS, 17},
      // The sequence shown by option after a round: no cup was won.
      {"round 3 at level 2", 3, 2, 4, 0, 70, 4, 2, 0, 4},
      {"round 3 at level 4", 3, 4, 4, 0, 69, 17, 4, 0, 1},
  };
  for (const tCase& k : cases) {
    champ_round = k.iRound;
    difficulty = k.iLevel;
    track_number = k.iTrack;
    detail_flags = k.iFlags;
    EXPECT_EQ(champion_rewards(), k.iLine) << k.szWhy;
    EXPECT_EQ(track_number, k.iNextTrack) << k.szWhy;
    EXPECT_EQ(difficulty, k.iNextLevel) << k.szWhy;
    EXPECT_EQ(detail_flags, k.iNextFlags) << k.szWhy;
    EXPECT_EQ(champ_round, k.iRound == 8 ? 0 : k.iRound) << k.szWhy;
    track_after_credits();
    EXPECT_EQ(track_number, k.iTrackAfterCredits) << k.szWhy;
  }
  // Beyond the bonus cup there is no track: the first one follows.
  detail_flags = BONUS;
  track_number = 25;
  track_after_credits();
  EXPECT_EQ(track_number, 1);
}

TEST_F(Championship, TheLocalPlayersBestPlaceDecidesTheClosingSequence) {
  race_car_count = 4;
  const int32_t standing[16] = {6, 2, 0, 9, 1, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 15};
  std::memcpy(champ_order, standing, sizeof standing);
  struct tCase {
    int32_t iMode, iPlayer1, iPlayer2, iPlace;
  };
  const tCase cases[] = {
      {0, 2, 6, 1},   // player 2 does not count outside a split screen
      {2, 2, 6, 0},   // the better of the two
      {0, 9, 0, 3},
      {0, 5, 0, 16},  // a car beyond the race's standings is not placed
      {0, -1, 0, 16},
  };
  for (const tCase& k : cases) {
    player_mode = k.iMode;
    result_player1_car = k.iPlayer1;
    result_player2_car = k.iPlayer2;
    EXPECT_EQ(champ_local_placing(), k.iPlace) << k.iPlayer1 << "/" << k.iPlayer2;
  }
}

}  // namespace
