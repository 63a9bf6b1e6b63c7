// The starting grid of the race preparation: how many cars start, where the
// humans stand by the opponents' level, the network game's shuffle that
// every peer repeats without touching the shared seed, and the rounds of a
// cup after the first, which start in the standings' order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "frontend/championship.h"
#include "frontend/frontend_globals.h"
#include "frontend/main_menu.h"

namespace {

class RaceGrid : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    network_on = 0;
    net_mode = NET_MODE_MODERN;
    player_mode = 0;
    human_players = 1;
    cheat_flags = 0;
    difficulty = 3;
    racers = 16;
    game_type = 0;
    track_number = 1;
    replay_mode = 0;
    attract_demo = 0;
    quit_requested = 0;
    for (int k = 0; k < 16; ++k) {
      player_cars[k] = k % 8;
      manual[k] = 1;
    }
    player1_car = 0;
    player2_car = 1;
    main_menu_item = MAIN_ITEM_START;
  }
  // Prepares the race and gives the grid places of the human cars.
  static std::vector<int> human_places() {
    race_ready = 45;
    prepare_race();
    std::vector<int> places;
    for (int p = 0; p < 16; ++p)
      if (grid_order[p] >= 0 && grid_order[p] < 16 && human_flags[grid_order[p]]) places.push_back(p);
    return places;
  }
};

TEST_F(RaceGrid, TheLevelDecidesHowFarBackTheHumansStart) {
  struct tCase {
    int32_t iPlayerMode, iDifficulty, iCheat, iRacers;
    int iCars;      // race_car_count
    int iFirst;     // every human at this place or behind
  };
  const tCase cases[] = {
      {0, 0, 0, 16, 16, 15},  // level 0: one place of penalty, the last place
      {0, 5, 0, 16, 16, 6},   // level 5: ten places per human
      {0, 3, 0, 16, 16, 10},
      {0, 5, 0x2, 16, 16, 15},  // the fixed-level cheat: one place per human
      {2, 1, 0, 16, 16, 12},  // two humans at level 1: four places
      {0, 2, 0, 8, 8, 4},
      {0, 4, 0, 2, 2, 0},     // more penalty than places: anywhere
  };
  for (const tCase& c : cases) {
    for (uint32_t seed : {1u, 77u, 4242u}) {
      seed_random(seed);
      player_mode = c.iPlayerMode;
      difficulty = c.iDifficulty;
      cheat_flags = c.iCheat;
      racers = c.iRacers;
      const std::vector<int> places = human_places();
      ASSERT_EQ(places.size(), c.iPlayerMode == 2 ? 2u : 1u) << "level " << c.iDifficulty;
      EXPECT_EQ(race_car_count, c.iCars);
      for (int p : places) {
        EXPECT_GE(p, c.iFirst) << "level " << c.iDifficulty << " racers " << c.iRacers << " seed " << seed;
        EXPECT_LT(p, c.iCars);
      }
      // The grid holds every car slot once: the present cars first.
      std::set<int32_t> slots(grid_order, grid_order + 16);
      EXPECT_EQ(slots.size(), 16u);
      for (int p = 0; p < 16; ++p) EXPECT_EQ(absent_cars[grid_order[p]] != 0, p >= c.iCars) << p;
    }
  }
}

TEST_F(RaceGrid, TimeTrialsAndTwoRacersCountTheHumans) {
  struct tCase {
    int32_t iPlayerMode, iRacers;
    int iCars;
  };
  const tCase cases[] = {{0, 1, 1}, {2, 1, 2}, {0, 2, 2}, {2, 2, 2}, {0, 8, 8}};
  for (const tCase& c : cases) {
    player_mode = c.iPlayerMode;
    racers = c.iRacers;
    human_places();
    EXPECT_EQ(race_car_count, c.iCars) << "player mode " << c.iPlayerMode << " racers " << c.iRacers;
  }
}

TEST_F(RaceGrid, TheNetworkShuffleIsTheSameOnEveryPeerAndKeepsTheSeed) {
  player_mode = 1;
  network_on = 3;
  net_seed = 123457;
  racers = 16;
  difficulty = 0;
  seed_random(1);
  human_places();
  int32_t first[16];
  std::copy(grid_order, grid_order + 16, first);
  seed_random(999);  // another machine's own generator
  human_places();
  EXPECT_TRUE(std::equal(first, first + 16, grid_order));
  EXPECT_EQ(net_seed, 123457);
  net_seed = 5;
  human_places();
  EXPECT_FALSE(std::equal(first, first + 16, grid_order)) << "another seed, another grid";
  net_seed = 0;
}

TEST_F(RaceGrid, ACupStartsClearedAndLaterRoundsStartInStandingsOrder) {
  game_type = 1;
  const int32_t standings[16] = {5, 3, 0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::copy(standings, standings + 16, champ_order);
  champ_points[3] = 40;
  track_number = 12;  // the fourth round of the second cup
  human_places();
  EXPECT_EQ(champ_round, 3);
  EXPECT_TRUE(std::equal(standings, standings + 16, grid_order));
  EXPECT_EQ(champ_points[3], 40);

  track_number = 9;  // its first round
  human_places();
  EXPECT_EQ(champ_round, 0);
  EXPECT_EQ(champ_points[3], 0) << "the tables start anew";
}

TEST_F(RaceGrid, ReplaysAndTheAttractDemoKeepTheirGrid) {
  for (int k = 0; k < 16; ++k) grid_order[k] = 15 - k;
  replay_mode = 2;
  attract_demo = -1;
  human_places();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(grid_order[k], 15 - k);
}

}  // namespace
