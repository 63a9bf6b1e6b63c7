// Cheat names from a scrambled cheat list of our own.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/cheat_names.h"
#include "core/race.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/scrambler.h"

namespace {

// Writes `words` as a scrambled PASSWORD.INI into a fresh folder and loads it.
void load_list(const std::vector<std::string>& words, const std::string& tag) {
  std::string text;
  for (const std::string& w : words) text += w + "\r\n";
  text += "#\r\n";
  const std::string folder = make_temp_dir(tag);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  scramble_buffer(bytes.data(), static_cast<int32_t>(bytes.size()), CHEAT_LIST_SEEDS);
  FILE* f = std::fopen((folder + "/PASSWORD.INI").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  load_cheat_names();
  ASSERT_EQ(chdir(old), 0);
}

std::vector<std::string> numbered_words() {
  std::vector<std::string> words;
  for (int i = 0; i < 26; ++i) words.push_back((i < 10 ? "CW0" : "CW") + std::to_string(i));
  return words;
}

class CheatNames : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(0);
    cheat_flags = detail_flags = frontend_option_flags = 0;
    no_laps_flag = 0;
    for (int i = 0; i < 16; ++i) player_cars[i] = i / 2;
  }
  void TearDown() override {
    cheat_flags = detail_flags = frontend_option_flags = 0;
    no_laps_flag = 0;
    car_model_bounds();
    game_timer_stop();
  }
  // Checks `typed` for player slot `player`; the name it leaves.
  static std::string check(const char* typed, int player = 0) {
    char name[9];
    copy_name(name, typed);
    uint8_t before[sizeof cheat_names];
    std::memcpy(before, cheat_names, sizeof before);
    EXPECT_EQ(check_cheat_name(name, player), 0);
    // The table is scrambled again after every check.
    EXPECT_EQ(std::memcmp(before, cheat_names, sizeof before), 0);
    return name;
  }
};

TEST_F(CheatNames, EffectsAndDisplayNames) {
  load_list(numbered_words(), "cheats");
  const std::string memory(reinterpret_cast<const char*>(cheat_names), sizeof cheat_names);
  EXPECT_EQ(memory.find("CW1"), std::string::npos);  // never plain in memory

  EXPECT_EQ(check("CW00", 3), "MR TURBO");
  EXPECT_EQ(player_cars[3], 8);
  EXPECT_EQ(cheat_flags, 0x1);
  EXPECT_EQ(check("CW10XYZ"), "LAZY");  // a name that begins with a word
  EXPECT_EQ(check("CW11"), "IDOL");
  EXPECT_EQ(cheat_flags, 0x31);  // later cheats add their bits
  EXPECT_EQ(check("CW19"), "SPEEDY");
  EXPECT_EQ(cheat_flags & 0x800, 0x800);
  EXPECT_EQ(g_game_timer_period_ns, 1000000000ull / 50);
  EXPECT_EQ(check("CW23"), "TINYTIM");
  EXPECT_FLOAT_EQ(car_half_length, 661 * 0.25f);
  EXPECT_EQ(check("CW06", 2), "MR TANK");
  EXPECT_EQ(player_no_damage[2], -1);
  EXPECT_EQ(check("CW07", 2), "MR BRUSH");  // everything back
  EXPECT_EQ(cheat_flags, 0);
  EXPECT_EQ(player_no_damage[2], 0);
  EXPECT_FLOAT_EQ(car_half_length, 661);
  EXPECT_EQ(g_game_timer_period_ns, 1000000000ull / 36);
  EXPECT_EQ(check("CW22"), "CW22");  // a word without an effect
  EXPECT_EQ(check("NOBODY"), "NOBODY");

  EXPECT_EQ(check("", 1), "MR DULL");
  EXPECT_EQ(cheat_flags, 0);  // only player slot 0 gets the dull bit
  EXPECT_EQ(check(""), "MR DULL");
  EXPECT_EQ(cheat_flags, 0x8);
  EXPECT_EQ(check("BLUMFERTX", 4), "MR EVIL");
  EXPECT_EQ(player_cars[4], 13);
  EXPECT_EQ(cheat_flags, 0x9);
}

// The reset word in a one-make race: player 1 gets a race without laps,
// another player gives up its car; both set the value the legacy network
// start clears.
TEST_F(CheatNames, TheResetWordInAOneMakeRace) {
  load_list(numbered_words(), "cheats-one-make");
  human_players = 3;
  player1_car = 0;
  struct tCase {
    int player;
    int32_t no_laps, car_of_2;
  };
  for (const tCase& c : {tCase{0, -1, 1}, tCase{2, 0, -1}}) {
    SCOPED_TRACE(c.player);
    no_laps_flag = 0;
    player_cars[2] = 1;
    net_legacy_start_value = 0;
    cheat_flags = 0x4000;
    EXPECT_EQ(check("CW07", c.player), "MR BRUSH");
    EXPECT_EQ(no_laps_flag, c.no_laps);
    EXPECT_EQ(player_cars[2], c.car_of_2);
    EXPECT_EQ(net_legacy_start_value, -1);
    EXPECT_EQ(cheat_flags, 0);
  }
  net_legacy_start_value = 0;
  cheat_flags = 0;
  EXPECT_EQ(check("CW07", 0), "MR BRUSH");
  EXPECT_EQ(net_legacy_start_value, 0);  // outside a one-make race nothing
  human_players = 1;
}

TEST_F(CheatNames, TheListHoldsAtMostItsTableOfTerminatedWords) {
  std::vector<std::string> words;
  for (int i = 0; i < 40; ++i) {
    char w[16];
    std::snprintf(w, sizeof w, "LONGWORD%02dXYZ", i);  // longer than a name
    words.push_back(w);
  }
  load_list(words, "cheats-long");
  // Cut to 8 characters every word reads "LONGWORD": the first entry takes
  // every name, and no entry runs into the next.
  char name[9];
  copy_name(name, "LONGWORD");
  check_cheat_name(name, 0);
  EXPECT_EQ(std::string(name), "MR TURBO");
  scramble_buffer(&cheat_names[0][0], sizeof cheat_names, CHEAT_TABLE_SEEDS);
  const auto& table = cheat_names;
  for (int k = 0; k < 31; ++k) EXPECT_EQ(std::string(reinterpret_cast<const char*>(table[k])), "LONGWORD") << k;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table[31])), "#");
  scramble_buffer(&cheat_names[0][0], sizeof cheat_names, CHEAT_TABLE_SEEDS);
}

}  // namespace
