// The race grid: players' choices to car slots, and the cars' start places
// and lanes on the track.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/race_grid.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

namespace {

// Runs a table of player setups through build_race_grid and checks the slot tables it leaves, then
// checks the design counts of count_car_types and the start places that init_cars gives on a
// generated track. Settings go in and results come out through globals, so a test writes its
// inputs first, makes the call and then reads the tables back. The parameterised fixture puts the
// changed settings back afterwards. The start tests build the test track afresh, since one of them
// replaces it with a short one.
struct tGridCase {
  const char* szName;
  // Mode 0 rows have one player and mode 2 rows two; the mode 1 row takes its eight players from
  // iNetworkOn.
  int32_t iPlayerMode;
  int32_t iNetworkOn;
  std::vector<int> aDesigns;  // per player slot
  int32_t iRacers;
  int32_t iCheats;
  // Needs at least one entry, as the test reads element 0 unasked, and no more entries than
  // aDesigns, which is read with the same index.
  std::vector<int> aHumanSlots;  // per player, -1 none
  int iPresent;                  // cars in the race
};

class RaceGrid : public ::testing::TestWithParam<tGridCase> {
 protected:
  void TearDown() override {
    cheat_flags = 0;
    network_on = 0;
    player_mode = 0;
    racers = 16;
  }
};

TEST_P(RaceGrid, PlacesThePlayersAndFillsTheField) {
  const tGridCase& c = GetParam();
  player_mode = c.iPlayerMode;
  network_on = c.iNetworkOn;
  net_mode = NET_MODE_LEGACY;
  racers = c.iRacers;
  cheat_flags = c.iCheats;
  game_type = 0;
  wConsoleNode = 0;
  player2_car = 1;
  for (int i = 0; i < 16; ++i) {
    player_cars[i] = i < static_cast<int>(c.aDesigns.size()) ? c.aDesigns[i] : 0;
    // Player 1 alone gets 2 here, and player 0 alone gets -1 below, so a value carried to the
    // wrong slot shows up.
    manual[i] = i == 1 ? 2 : 1;
    player_no_damage[i] = i == 0 ? -1 : 0;
    copy_name(player_names[i], ("P" + std::to_string(i)).c_str());
  }
  build_race_grid();
  EXPECT_EQ(numcars, 16);
  int present = 0;
  // Zero means the car is in the race; any other value marks the slot absent.
  for (int s = 0; s < 16; ++s) present += absent_cars[s] == 0;
  EXPECT_EQ(present, c.iPresent);
  int humans = 0;
  for (int s = 0; s < 16; ++s) humans += human_flags[s] != 0;
  int expected_humans = 0;
  for (size_t i = 0; i < c.aHumanSlots.size(); ++i) {
    const int slot = c.aHumanSlots[i];
    if (slot < 0) continue;
    ++expected_humans;
    SCOPED_TRACE(i);
    EXPECT_EQ(human_flags[slot], i == 1 ? 2 : 1);
    EXPECT_EQ(std::string(driver_names[slot]), "P" + std::to_string(i));
    EXPECT_EQ(race_designs[slot], c.aDesigns[i]);
    // car_node leads from slot to player and node_car from player to slot, so the two must stay
    // inverse.
    EXPECT_EQ(car_node[slot], static_cast<int>(i));
    EXPECT_EQ(node_car[i], slot);
    EXPECT_EQ(absent_cars[slot], 0);
    EXPECT_EQ(no_damage[slot], i == 0 ? -1 : 0);
  }
  // Catches a human flag left in a slot the row does not name.
  EXPECT_EQ(humans, expected_humans);
  if (c.aHumanSlots[0] >= 0) {
    EXPECT_EQ(player1_car, c.aHumanSlots[0]);
  }
  // Every computer car in the race is in slots 0..7 when the field was filled.
  if (c.iRacers == 2 || c.iRacers == 8) {
    for (int s = 8; s < 16; ++s) {
      // Humans may sit above slot 7: design 5 puts its player in slot 10 even with two racers.
      if (human_flags[s]) continue;
      EXPECT_NE(absent_cars[s], 0) << s;
    }
  }
  // Only computer cars change; the human's own design and name were already checked above.
  if (c.iCheats & 0x200) {
    for (int s = 0; s < 16; ++s) {
      if (human_flags[s]) continue;
      EXPECT_EQ(race_designs[s], 13);
      EXPECT_EQ(std::string(driver_names[s]), "MR EVIL");
    }
  }
}

// Designs 0 to 7 own the slot pair 2d and 2d + 1, so design 3 gives 6 and 7. Designs 9 and 12 have
// no pair in the 16 slots and go to 0 and 1, while -1 and 14 give no car.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaceGrid,
    ::testing::Values(
        tGridCase{"TwoPlayersOfOneDesignTakeItsPair", 2, 0, {3, 3}, 16, 0, {6, 7}, 16},
        tGridCase{"OnePlayerWithRacersTwoMeetsOneComputerCar", 0, 0, {5}, 2, 0, {10}, 2},
        tGridCase{"RacersEightWithEightHumansAddsNoComputerCar", 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 0,
                  {0, 2, 4, 6, 8, 10, 12, 14}, 8},
        tGridCase{"RacersEightFillsUpToEightCars", 0, 0, {2}, 8, 0, {4}, 8},
        tGridCase{"SpecialDesignsTakeTheFirstFreeSlots", 2, 0, {9, 12}, 16, 0, {0, 1}, 16},
        tGridCase{"APlayerWithoutADesignHasNoCar", 2, 0, {-1, 14}, 1, 0, {-1, -1}, 0},
        tGridCase{"TheEvilCheatMakesEveryComputerCarTheEvilOne", 0, 0, {1}, 16, 0x200, {2}, 16}),
    [](const ::testing::TestParamInfo<tGridCase>& info) { return std::string(info.param.szName); });

TEST(CarTypeCounts, CountPlayersPerDesign) {
  player_mode = 2;
  network_on = 0;
  cheat_flags = 0;
  player_cars[0] = 4;
  player_cars[1] = 4;
  int32_t* counts = count_car_types();
  EXPECT_EQ(counts[4], 2);
  // Counting also hands out the slots: design 4 starts at slot 8, and the second player of that
  // design gets 9.
  EXPECT_EQ(car_node[8], 0);
  EXPECT_EQ(car_node[9], 1);
  cheat_flags = 0x4000;  // one-make: nothing counted, both on the pair's second slot
  counts = count_car_types();
  EXPECT_EQ(counts[4], 0);
  EXPECT_EQ(car_node[9], 1);
  cheat_flags = 0;
  player_mode = 0;
}

class CarStart : public ::testing::Test {
 protected:
  void SetUp() override { build_test_track(); }
};

TEST_F(CarStart, GridPlacesAndLanesOnTheTrack) {
  absent_cars[5] = -1;
  setup_test_race(16);
  // Marked again after the setup, so that init_cars sees car 5 absent whatever the setup did with
  // the flag.
  absent_cars[5] = -1;
  init_cars();
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    const tCar& c = Car[k];
    EXPECT_EQ(race_order[k], k);
    EXPECT_EQ(c.race_position, k);
    // Place 0 stands two chunks before the end of the lap and each further place four chunks back.
    EXPECT_EQ(c.ref_chunk, chunk_count - 2 - 4 * k);
    EXPECT_EQ(c.last_chunk, chunk_count - 2 - 4 * k);
    if (k == 5) {
      EXPECT_EQ(c.lives, -1);
      EXPECT_EQ(c.cur_chunk, -1);
      EXPECT_EQ(out_flags[5], -1);
      EXPECT_FLOAT_EQ(c.pos[2], -track_chunks[c.ref_chunk].fNegCentre[2] + 1000);
      // The lane checks below index by cur_chunk, which is -1 for the absent car.
      continue;
    }
    EXPECT_EQ(c.cur_chunk, chunk_count - 2 - 4 * k);
    EXPECT_EQ(c.lives, 3);
    EXPECT_EQ(c.gear, -1);
    EXPECT_EQ(c.health, 100);
    EXPECT_EQ(c.drive_state, DRIVE_ON_ROAD);
    // The lane cursor starts at 1 and advances for every place, the absent one too.
    const float q = track_chunks[c.cur_chunk].fHalfWidth, verge = chunk_shapes[c.cur_chunk].fLeftVergeWidth;
    // From left to right: left verge, left road half, right road half, right verge. Place 0 takes
    // entry 1, and place 3 comes round to entry 0.
    const float lane_y[4] = {verge * 0.5f + q, q * 0.5f, -(q * 0.5f), -(verge * 0.5f) - q};
    EXPECT_FLOAT_EQ(c.pos[1], lane_y[(k + 1) % 4]);
  }
  EXPECT_EQ(Car[15].cur_chunk, chunk_count - 62);
}

TEST_F(CarStart, AShortTrackWrapsTheGridAndFlaggedLanesAreSkipped) {
  tTestTrack shortish;
  // On 20 chunks the places run 18, 14, 10, 6, 2, and place 5 would come to -2 without wrapping.
  shortish.iChunks = 20;
  build_test_track(shortish);
  chunk_surface_words[18][1] |= SURFACE_NO_GRID;  // place 0's two road lanes
  setup_test_race(16);
  for (int k = 0; k < 16; ++k) {
    EXPECT_GE(Car[k].cur_chunk, 0) << k;
    EXPECT_LT(Car[k].cur_chunk, chunk_count) << k;
  }
  EXPECT_EQ(Car[0].cur_chunk, 18);
  EXPECT_LT(Car[0].pos[1], -track_chunks[18].fHalfWidth);  // on to lane 3, the right verge
  // With every lane of a chunk flagged the search still ends.
  for (int w = 0; w < 3; ++w) chunk_surface_words[18][w] |= SURFACE_NO_GRID;
  // Returning at all is the main point here; the car also keeps its chunk instead of moving to a
  // free one.
  init_cars();
  EXPECT_EQ(Car[0].cur_chunk, 18);
}

}  // namespace
