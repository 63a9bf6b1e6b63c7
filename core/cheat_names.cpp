#include "core/cheat_names.h"

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/race.h"
#include "platform/files.h"
#include "sound/sound.h"

uint8_t cheat_names[CHEAT_TABLE_ENTRIES][CHEAT_WORD_SIZE];

namespace {

// The table's plain form holds "#" in entry 0 until a list is read.
bool table_ready = false;

void scramble_table() {
  scramble_buffer(&cheat_names[0][0], static_cast<int32_t>(sizeof cheat_names), CHEAT_TABLE_SEEDS);
}

void prepare_table() {
  if (table_ready) return;
  std::memset(cheat_names, 0, sizeof cheat_names);
  cheat_names[0][0] = '#';
  scramble_table();
  table_ready = true;
}

bool is_separator(uint8_t c) { return c == '\n' || c == '\t' || c == '\r'; }

void set_name(char* name, const char* text) { copy_name(name, text); }

// The game timer restarts at another rate.
void restart_game_timer(int rate) {
  game_timer_stop();
  game_timer_start(rate);
}

// The effect of cheat word `entry` for player slot `p`; the name becomes the
// entry's display name.
void apply_cheat(int entry, char* name, int p) {
  static const char* const OWN_NAMES[15] = {"MR TURBO", "MR BOOST", "MR FLIP", "MR TOSS", "MR PAINT",
                                            "MR EASY",  "MR TANK",  nullptr,   nullptr,   "MR DEBUG",
                                            nullptr,    nullptr,    nullptr,   nullptr,   "MR OLDIE"};
  const int slot = p >= 0 && p < 16 ? p : 0;
  switch (entry) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      player_cars[slot] = 8 + entry;
      cheat_flags |= 0x1;
      break;
    case 5: cheat_flags |= 0x2; break;
    case 6:
      cheat_flags |= 0x4;
      player_no_damage[slot] = -1;
      break;
    case 7:
      if (cheat_flags & 0x4000) {
        if (p == player1_car && human_players > 0) {
          no_laps_flag = -1;
        } else {
          for (int i = 0; i < human_players && i < 16; ++i)
            if (i != player1_car) player_cars[i] = -1;
        }
        net_legacy_start_value = -1;
      }
      if (cheat_flags & 0x800) restart_game_timer(36);
      cheat_flags = 0;
      player_no_damage[slot] = 0;
      car_model_bounds();
      set_name(name, "MR BRUSH");
      return;
    case 8:
      alternative_samples = -1;
      freesamples();
      loadlanguagesamples();
      set_name(name, "DJ SFX");
      return;
    case 9:
      frontend_option_flags |= 0x1;
      detail_flags |= 0x1000;
      break;
    case 10: cheat_flags |= 0x10; set_name(name, "LAZY"); return;
    case 11: cheat_flags |= 0x20; set_name(name, "IDOL"); return;
    case 12: cheat_flags |= 0x40; set_name(name, "LUMIERE"); return;
    case 13: cheat_flags |= 0x80; set_name(name, "MR CRED"); return;
    case 14: cheat_flags |= 0x100; break;
    case 15:
      detail_flags |= 0x20000;
      frontend_option_flags |= 0x2;
      set_name(name, "MR BONUS");
      return;
    case 16: cheat_flags |= 0x200; set_name(name, "MR EVIL"); return;
    case 17: set_name(name, "TYPE B"); return;
    case 18: cheat_flags |= 0x400; set_name(name, "SNOWMAN"); return;
    case 19:
      cheat_flags |= 0x800;
      restart_game_timer(50);
      set_name(name, "SPEEDY");
      return;
    case 20:
      cheat_flags |= 0x2800;
      restart_game_timer(100);
      set_name(name, "NUCLEAR!");
      return;
    case 21: cheat_flags |= 0x1000; set_name(name, "GULLIVER"); return;
    case 23:
      cheat_flags |= 0x8000;
      car_model_bounds();
      set_name(name, "TINYTIM");
      return;
    case 24: cheat_flags |= 0x10000; set_name(name, "HEADACHE"); return;
    case 25: cheat_flags |= 0x20000; set_name(name, "PAINTER"); return;
    default: return;  // 22 and later: nothing
  }
  if (entry < 15 && OWN_NAMES[entry]) set_name(name, OWN_NAMES[entry]);
}

}  // namespace

void load_cheat_names() {
  prepare_table();
  const int32_t length = file_length("PASSWORD.INI");
  FILE* f = fopen_nocase("PASSWORD.INI", "rb");
  if (!f) return;
  // Only the first 1024 bytes of a longer file are read.
  uint8_t buffer[CHEAT_FILE_MAX + 1] = {};
  const size_t wanted = length > 0 && length < CHEAT_FILE_MAX ? static_cast<size_t>(length) : CHEAT_FILE_MAX;
  const size_t got = std::fread(buffer, 1, wanted, f);
  std::fclose(f);
  scramble_buffer(buffer, static_cast<int32_t>(got), CHEAT_LIST_SEEDS);

  // Tokens up to a "#" token or the end; at most 31 words, each cut to 8
  // characters, so that every entry stays terminated inside the table.
  std::memset(cheat_names, 0, sizeof cheat_names);
  int entry = 0;
  size_t i = 0;
  while (i < got && entry < CHEAT_TABLE_ENTRIES - 1) {
    while (i < got && is_separator(buffer[i])) ++i;
    if (i >= got || buffer[i] == 0) break;
    const size_t start = i;
    while (i < got && !is_separator(buffer[i]) && buffer[i] != 0) ++i;
    const size_t length_of_token = i - start;
    if (length_of_token == 1 && buffer[start] == '#') break;
    const size_t kept = length_of_token < CHEAT_WORD_SIZE - 1 ? length_of_token : CHEAT_WORD_SIZE - 1;
    std::memcpy(cheat_names[entry], buffer + start, kept);
    ++entry;
  }
  cheat_names[entry][0] = '#';
  std::memset(buffer, 0, 87);
  scramble_table();
}

int compare_name8(const char* name, const char* word) {
  for (int i = 0; i < 8 && word[i]; ++i)
    if (name[i] != word[i]) return 0;
  return -1;
}

int check_cheat_name(char* name, int player) {
  prepare_table();
  scramble_table();
  for (int k = 0; k < CHEAT_TABLE_ENTRIES && cheat_names[k][0] != '#'; ++k) {
    char word[CHEAT_WORD_SIZE];
    std::memcpy(word, cheat_names[k], sizeof word);
    word[CHEAT_WORD_SIZE - 1] = '\0';
    if (compare_name8(name, word)) {
      apply_cheat(k, name, player);
      continue;
    }
    if (name[0] == '\0') {
      set_name(name, "MR DULL");
      if (player == 0) cheat_flags |= 0x8;
      break;
    }
    if (compare_name8(name, "BLUMFERT")) {
      if (player >= 0 && player < 16) player_cars[player] = 13;
      set_name(name, "MR EVIL");
      cheat_flags |= 0x1;
      break;
    }
  }
  scramble_table();
  return 0;
}
