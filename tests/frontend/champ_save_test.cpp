// Championship save files: the exact bytes of a known championship (a
// golden file), the checksum and size checks of the reader and the slot
// scan, what a load rebuilds (car slots, cars in the race, standings order),
// every field of a crafted file with a valid sum held to what the game can
// use, and the legacy network's announced load.
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "frontend/champ_save.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/game_state.h"
#include "core/control_tick.h"
#include "core/race_grid.h"
#include "frontend/championship.h"
#include "net/net.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"

namespace {

using tRecord = std::vector<uint8_t>;

// The championship of the golden file.
void set_known_championship() {
  track_number = 11;
  racers = 8;
  detail_flags = 0x10000 | 0x40;
  cheat_flags = 0x200 | 0x8;
  human_players = 2;
  difficulty = 4;
  damage_mode = 1;
  player_mode = 2;
  spare_race_value = -1;
  for (int k = 0; k < 16; ++k) {
    player_cars[k] = k < 2 ? 3 : -1;
    player_no_damage[k] = k == 1 ? -1 : 0;
    manual[k] = k == 0 ? 2 : 1;
    absent_cars[k] = k >= 8 ? -1 : 0;
  }
  net_champ_id = 1234;
  net_slot = 3;
  legacy_link_mode = 1;
  for (int k = 0; k < 16; ++k) {
    champ_points[k] = 40 - 2 * k;
    champ_kills[k] = k % 3;
    champ_fastest_laps[k] = k == 5 ? 2 : 0;
    champ_wins[k] = k == 2 ? 1 : 0;
  }
  for (int t = 0; t < 8; ++t) {
    team_points[t] = 100 + t;
    team_kills[t] = t;
    team_fastest_laps[t] = t / 2;
    team_wins[t] = t == 7 ? 3 : 0;
  }
  for (int n = 0; n < 16; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "CPU%d", n);
    copy_name(computer_names[n], name);
    std::snprintf(name, sizeof name, "P%d", n);
    copy_name(player_names[n], name);
  }
  com_port = 3;
  modem_port = 2;
  modem_call = -5;
  modem_baud = 14400;
  std::snprintf(modem_phone, sizeof modem_phone, "%s", "555-0100");
  net_mode = NET_MODE_MODERN;
  network_on = 0;
}

tRecord known_record() {
  set_known_championship();
  tRecord r(CHAMP_SAVE_SIZE);
  build_championship_record(r.data());
  return r;
}

std::string hex_lines(const tRecord& r) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < r.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", r[i]);
    out += byte;
    out += (i % 32 == 31 || i + 1 == r.size()) ? "\n" : " ";
  }
  return out;
}

void write_bytes(const std::string& path, const tRecord& r) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(r.data(), 1, r.size(), f), r.size());
  std::fclose(f);
}

// A record with one byte changed and the sum made right again.
tRecord crafted(size_t offset, uint8_t value) {
  tRecord r = known_record();
  r[offset] = value;
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  return r;
}

class ChampSave : public ::testing::Test {
 protected:
  void SetUp() override {
    net_mode = NET_MODE_MODERN;
    std::memcpy(computer_names_before_, computer_names, sizeof computer_names_before_);
  }
  void TearDown() override {
    std::memcpy(computer_names, computer_names_before_, sizeof computer_names_before_);
    net_mode = NET_MODE_MODERN;
    network_on = 0;
    detail_flags = cheat_flags = 0;
    player_mode = 0;
    human_players = 1;
    racers = 16;
    track_number = 1;
    difficulty = 3;
    damage_mode = 0;
    net_champ_id = 0;
    clear_championship_tables();
  }
  // Writes the record as slot `slot`'s file and loads it back.
  int load(const tRecord& r, int slot = 1) {
    write_bytes(champ_save_names[slot - 1], r);
    return load_championship(slot);
  }
  tScratchFolder folder_;
  char computer_names_before_[COMPUTER_NAME_COUNT][NAME_SIZE];
};

TEST_F(ChampSave, TheKnownChampionshipIsWrittenAsTheGoldenBytes) {
  const tRecord r = known_record();
  const std::string golden_path = std::string(ZANTOR_SOURCE_DIR) + "/tests/frontend/golden/champ_save_known.hex";
  if (std::getenv("ZANTOR_UPDATE_GOLDEN")) {
    FILE* f = std::fopen(golden_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(hex_lines(r).c_str(), f);
    std::fclose(f);
  }
  const std::string golden = read_file(golden_path);
  ASSERT_FALSE(golden.empty()) << "no golden at " << golden_path << " (ZANTOR_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(hex_lines(r), golden);
  // A few fields by hand: the sum, the packed options byte, the interleaved
  // names and the phone number after the link settings.
  uint32_t sum = 0;
  for (int i = 0; i < CHAMP_SAVE_CHECKSUM; ++i) sum += r[i];
  EXPECT_EQ(r[CHAMP_SAVE_CHECKSUM], sum & 0xFF);
  EXPECT_EQ(r[CHAMP_SAVE_RACERS], 8 | 0x20 | 0x80);
  EXPECT_EQ(r[CHAMP_SAVE_PLAYER_CARS + 2], 3 | 0x40);  // player 2 takes no damage
  EXPECT_EQ(r[CHAMP_SAVE_PLAYER_CARS + 4], 0xFF);       // a player without a car
  EXPECT_EQ(r[CHAMP_SAVE_NAMES], 'C');
  EXPECT_EQ(r[CHAMP_SAVE_NAMES + 1], 'P');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[CHAMP_SAVE_MODEM_PHONE])), "555-0100");

  // The writer puts exactly these bytes into the slot's file, replacing it
  // whole; nothing else is left in the folder.
  write_text_file("champ2.sav", "an older and longer file than the record");
  save_championship(2);
  EXPECT_EQ(read_file("champ2.sav"), std::string(r.begin(), r.end()));
  EXPECT_NE(access("champ2.sav.tmp", F_OK), 0);
}

TEST_F(ChampSave, ALoadGivesTheChampionshipBackAndRebuildsTheStandings) {
  const tRecord r = known_record();
  TearDown();  // everything back to other values
  ASSERT_EQ(load(r), -1);
  EXPECT_EQ(track_number, 11);
  EXPECT_EQ(champ_round, 2);
  EXPECT_EQ(racers, 8);
  EXPECT_EQ(detail_flags & 0x10000, 0x10000);
  EXPECT_EQ(cheat_flags & 0x202, 0x200);
  EXPECT_EQ(human_players, 2);
  EXPECT_EQ(difficulty, 4);
  EXPECT_EQ(damage_mode, 1);
  EXPECT_EQ(player_mode, 2);
  EXPECT_EQ(spare_race_value, 255);
  EXPECT_EQ(player_cars[1], 3);
  EXPECT_EQ(player_no_damage[1], -1);
  EXPECT_EQ(player_cars[2], -1) << "a player without a car keeps none";
  EXPECT_EQ(net_champ_id, 1234);
  EXPECT_EQ(legacy_link_mode, 1);
  EXPECT_EQ(team_points[7], 107);
  EXPECT_STREQ(computer_names[15], "CPU15");
  EXPECT_STREQ(modem_phone, "555-0100");
  // Both humans chose maker 3: its two slots 6 and 7, with their names and
  // gearboxes; the other slots keep the computer drivers.
  EXPECT_EQ(human_flags[6], 2);
  EXPECT_EQ(human_flags[7], 1);
  EXPECT_STREQ(driver_names[6], "P0");
  EXPECT_STREQ(driver_names[7], "P1");
  EXPECT_STREQ(driver_names[0], "CPU0");
  EXPECT_EQ(result_design[9], 4);
  // Eight cars in the race; the present slots 0..7 sorted by points.
  EXPECT_EQ(race_car_count, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(champ_order[i], i);
  // The next round's grid names the computer drivers as the standings did
  // (without the cheat that names them all MR EVIL).
  cheat_flags &= ~0x200;
  build_race_grid();
  for (int s : {0, 1, 5, 8, 15}) EXPECT_STREQ(driver_names[s], computer_names[s]) << "slot " << s;
  EXPECT_STREQ(driver_names[6], "P0");
  EXPECT_STREQ(driver_names[7], "P1");
}

TEST_F(ChampSave, ABadSumOrSizeIsRefusedWhileTheScanStillShowsTheSlot) {
  tRecord r = known_record();
  r[100] ^= 0x01;  // one changed byte, the sum left as it was
  track_number = 2;
  ASSERT_EQ(load(r, 3), 0);
  EXPECT_EQ(track_number, 2) << "nothing is applied";
  scan_championship_slots();
  EXPECT_EQ(champ_slot_info[2].iValid, -1);
  EXPECT_EQ(champ_slot_info[2].iTrack, 11);
  EXPECT_EQ(champ_slot_info[2].iDifficulty, 4);
  EXPECT_EQ(champ_slot_info[2].iPlayerMode, 2);

  // Another size does not load and does not show.
  for (size_t size : {size_t{794}, size_t{796}, size_t{0}}) {
    tRecord other = known_record();
    other.resize(size, 0);
    EXPECT_EQ(load(other, 4), 0) << size;
    scan_championship_slots();
    EXPECT_EQ(champ_slot_info[3].iValid, 0) << size;
  }
  EXPECT_EQ(champ_slot_info[0].iValid, 0) << "no file";
  EXPECT_EQ(load_championship(1), 0);
  EXPECT_EQ(load_championship(0), 0);
  EXPECT_EQ(load_championship(5), 0);
}

// A file can hold any byte with the right sum: whatever indexes a table or a
// range of the game is held inside it.
TEST_F(ChampSave, EveryFieldOfACraftedFileIsHeldToWhatTheGameCanUse) {
  struct tCase {
    const char* szWhat;
    size_t uiOffset;
    uint8_t uValue;
    int32_t (*pfnRead)();
    int32_t iExpected;
  };
  const tCase cases[] = {
      {"track 0", CHAMP_SAVE_TRACK, 0, [] { return track_number; }, 1},
      {"community track", CHAMP_SAVE_TRACK, 25, [] { return track_number; }, 1},
      {"track 200", CHAMP_SAVE_TRACK, 200, [] { return track_number; }, 1},
      {"racers 31", CHAMP_SAVE_RACERS, 31, [] { return racers; }, 16},
      {"racers 0", CHAMP_SAVE_RACERS, 0, [] { return racers; }, 1},
      {"255 humans", CHAMP_SAVE_HUMANS, 255, [] { return human_players; }, 16},
      {"no human", CHAMP_SAVE_HUMANS, 0, [] { return human_players; }, 1},
      {"level 200", CHAMP_SAVE_DIFFICULTY, 200, [] { return difficulty; }, 5},
      {"damage 9", CHAMP_SAVE_DAMAGE, 9, [] { return damage_mode; }, 2},
      {"player mode 7", CHAMP_SAVE_PLAYER_MODE, 7, [] { return player_mode; }, 0},
      {"car 0x1F", CHAMP_SAVE_PLAYER_CARS, 0x1F, [] { return player_cars[0]; }, -1},
      {"car 14", CHAMP_SAVE_PLAYER_CARS, 14, [] { return player_cars[0]; }, -1},
      {"car 13", CHAMP_SAVE_PLAYER_CARS, 13 | 0x80, [] { return player_cars[0]; }, 13},
      {"gearbox 7", CHAMP_SAVE_PLAYER_CARS + 1, 7, [] { return manual[0]; }, 1},
      {"link mode", CHAMP_SAVE_LINK_MODE + 3, 0x80, [] { return legacy_link_mode; }, 0},
      {"com port", CHAMP_SAVE_COM_PORT, 99, [] { return com_port; }, 4},
      {"modem baud", CHAMP_SAVE_MODEM_BAUD + 3, 0x7F, [] { return modem_baud; }, 28800},
  };
  for (const tCase& c : cases) {
    ASSERT_EQ(load(crafted(c.uiOffset, c.uValue)), -1) << c.szWhat;
    EXPECT_EQ(c.pfnRead(), c.iExpected) << c.szWhat;
  }

  // The largest values together: 16 humans and 31 racers index nothing past
  // the 16 car slots.
  tRecord r = known_record();
  r[CHAMP_SAVE_HUMANS] = 255;
  r[CHAMP_SAVE_RACERS] = 0xFF;
  for (int k = 0; k < 16; ++k) r[CHAMP_SAVE_PLAYER_CARS + 2 * k] = static_cast<uint8_t>(8 + k % 6);
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  ASSERT_EQ(load(r), -1);
  EXPECT_EQ(race_car_count, 16);
  for (int s = 0; s < 16; ++s) EXPECT_NE(human_flags[s], 0) << "every slot a human: " << s;

  // The tables hold what eight rounds can give: the next race's additions
  // stay in range (2^31 - 1 points overflowed once the round was added).
  r = known_record();
  auto put = [&r](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) r[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  for (int k = 0; k < 24; ++k)
    for (int f = 0; f < 4; ++f) put(CHAMP_SAVE_CAR_TABLE + 16 * k + 4 * f, k == 1 ? 0x80000000u : 0x7FFFFFFFu);
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  ASSERT_EQ(load(r), -1);
  EXPECT_EQ(champ_points[0], CHAMP_MOST_POINTS);
  EXPECT_EQ(champ_points[1], 0) << "a negative count";
  EXPECT_EQ(champ_kills[0], CHAMP_MOST_KILLS);
  EXPECT_EQ(champ_fastest_laps[0], CHAMP_ROUNDS);
  EXPECT_EQ(champ_wins[0], CHAMP_ROUNDS);
  EXPECT_EQ(team_points[0], 2 * CHAMP_MOST_POINTS);
  EXPECT_EQ(team_wins[7], CHAMP_ROUNDS);
  game_type = 1;
  for (int i = 0; i < 16; ++i) {
    result_order[i] = i;
    result_kills[i] = 255;
    result_design[i] = i / 2;
  }
  fastest_lap_car = 0;
  add_race_to_driver_table();
  add_race_to_team_table();
  EXPECT_GT(champ_points[0], CHAMP_MOST_POINTS);
  EXPECT_GT(team_points[0], 2 * CHAMP_MOST_POINTS);
  game_type = 0;

  // Names and the phone number without a terminator end within their fields.
  r = known_record();
  for (int i = 0; i < 288; ++i) r[CHAMP_SAVE_NAMES + i] = 'X';
  std::memset(&r[CHAMP_SAVE_MODEM_PHONE], '7', 51);
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  ASSERT_EQ(load(r), -1);
  EXPECT_EQ(std::strlen(player_names[15]), 8u);
  EXPECT_EQ(std::strlen(computer_names[0]), 8u);
  EXPECT_EQ(std::strlen(driver_names[6]), 8u);
  EXPECT_EQ(std::strlen(modem_phone), 50u);
}

// A file of 0xFF bytes with its sum made right marks every car absent: no
// race can follow, and the load fails (the disk menu says so) without
// changing the championship.
TEST_F(ChampSave, ARecordWithoutACarInTheRaceIsRefused) {
  tRecord r(CHAMP_SAVE_SIZE, 0xFF);
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  ASSERT_TRUE(championship_record_valid(r.data(), r.size()));
  track_number = 3;
  racers = 8;
  EXPECT_EQ(load(r), 0);
  EXPECT_EQ(track_number, 3);
  EXPECT_EQ(racers, 8);
  // One car present is enough to be loaded.
  r[CHAMP_SAVE_ABSENT_MASK] = 0xFE;
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  EXPECT_EQ(load(r), -1);
}

TEST_F(ChampSave, CarSlotsAndCarsInTheRaceFollowTheSavedPlayers) {
  struct tCase {
    int32_t iHumans, iRacers;
    int32_t aCars[3];
    int32_t iCarCount;
    int32_t aSlots[3];  // the car slot each player drives
  };
  const tCase cases[] = {
      {2, 1, {5, 5, 0}, 2, {10, 11, -1}},   // one maker twice: its two slots
      {3, 2, {9, 12, 5}, 3, {0, 1, 10}},    // designs 8 and up: the first free slots
      {2, 2, {1, 10, 0}, 2, {2, 0, -1}},    // a maker's slot, then the first free one
      {1, 16, {7, 0, 0}, 16, {14, -1, -1}},
  };
  for (const tCase& c : cases) {
    tRecord r = known_record();
    r[CHAMP_SAVE_HUMANS] = static_cast<uint8_t>(c.iHumans);
    r[CHAMP_SAVE_RACERS] = static_cast<uint8_t>(c.iRacers);
    for (int m = 0; m < 3; ++m) r[CHAMP_SAVE_PLAYER_CARS + 2 * m] = static_cast<uint8_t>(c.aCars[m]);
    uint32_t mask = 0;  // the present cars: the humans' and the first ones
    for (int s = c.iCarCount; s < 16; ++s) mask |= 1u << s;
    for (int k = 0; k < 4; ++k) r[CHAMP_SAVE_ABSENT_MASK + k] = static_cast<uint8_t>(mask >> (8 * k));
    r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
    ASSERT_EQ(load(r), -1);
    EXPECT_EQ(race_car_count, c.iCarCount) << c.iHumans << " humans, racers " << c.iRacers;
    for (int m = 0; m < 3; ++m) {
      if (c.aSlots[m] < 0) continue;
      EXPECT_NE(human_flags[c.aSlots[m]], 0) << "player " << m;
      EXPECT_STREQ(driver_names[c.aSlots[m]], player_names[m]) << "player " << m;
    }
  }
}

TEST_F(ChampSave, TheStandingsOrderSortsThePresentCarsByPoints) {
  tRecord r = known_record();
  // Points by slot: slot 3 leads, slots 1 and 2 tie, slot 0 is last; slots
  // 4..15 are absent.
  const int32_t points[4] = {5, 10, 10, 20};
  for (int k = 0; k < 16; ++k)
    for (int b = 0; b < 4; ++b)
      r[CHAMP_SAVE_CAR_TABLE + 16 * k + b] = static_cast<uint8_t>((k < 4 ? points[k] : 0) >> (8 * b));
  const uint32_t mask = 0xFFF0;
  for (int k = 0; k < 4; ++k) r[CHAMP_SAVE_ABSENT_MASK + k] = static_cast<uint8_t>(mask >> (8 * k));
  r[CHAMP_SAVE_RACERS] = 16;
  r[CHAMP_SAVE_CHECKSUM] = championship_record_sum(r.data());
  ASSERT_EQ(load(r), -1);
  const int32_t expected[4] = {3, 1, 2, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(champ_order[i], expected[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result_order[i], i) << "the present cars in slot order";
}

TEST_F(ChampSave, ALegacyNetworkLoadIsAnnouncedFirstAndAppliedAfterTheBroadcast) {
  const tRecord r = known_record();
  write_bytes(champ_save_names[1], r);
  track_number = 4;
  net_mode = NET_MODE_LEGACY;
  ASSERT_EQ(load_championship(2), -1);
  EXPECT_NE(champ_net_load_pending(), 0);
  EXPECT_EQ(champ_load_slot, 2);
  EXPECT_EQ(track_number, 4) << "nothing is applied before the broadcast";
  // Without a network game the broadcast is over at once: the load is
  // applied, and a saved split-screen game starts no network.
  EXPECT_EQ(champ_net_load_step(), -1);
  EXPECT_EQ(champ_net_load_pending(), 0);
  EXPECT_EQ(track_number, 11);
  EXPECT_EQ(champ_net_load_step(), -1);
}

TEST(ChampionshipTables, TiesKeepTheFirstMetAndOutsideIndicesCountNothing) {
  const int32_t points[4] = {10, 5, 5, 20};
  int32_t order[4] = {0, 1, 2, 3};  // X 10, Y 5, Z 5, W 20
  sort_standings(order, 4, points, 4);
  const int32_t expected[4] = {3, 0, 2, 1};  // W, X, Z, Y
  for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], expected[i]) << i;
  int32_t odd[3] = {-1, 2, 40};
  sort_standings(odd, 3, points, 4);
  EXPECT_EQ(odd[0], 2);
}

}  // namespace
