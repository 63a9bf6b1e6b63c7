// Cheat names: a player name typed in the front end can switch on one of
// the game's hidden options; the name shown for the player is then replaced
// by a display name. The cheat words come from the scrambled PASSWORD.INI
// of the data folder and stay scrambled in memory except while a name is
// compared. Main thread only.
#pragma once
#include <cstdint>

#include "track/scrambler.h"

constexpr int CHEAT_TABLE_ENTRIES = 32;  // 31 words and the closing "#" entry
constexpr int CHEAT_WORD_SIZE = 9;       // 8 characters and a terminator
constexpr int CHEAT_FILE_MAX = 1024;     // bytes of PASSWORD.INI that are read

// The table, scrambled with this pair (it never leaves the program).
constexpr tScrambleSeeds CHEAT_TABLE_SEEDS = {0x2D, 0x99};
extern uint8_t cheat_names[CHEAT_TABLE_ENTRIES][CHEAT_WORD_SIZE];

// Reads PASSWORD.INI; a missing file leaves the table as it is.
void load_cheat_names();
// Applies the effects of every cheat word that `name` (a 9-byte name
// record, changed in place to the display name) matches, for player slot
// `player`. The result is 0.
int check_cheat_name(char* name, int player);
// -1 when the name begins with the word (comparing at most 8 characters),
// else 0.
int compare_name8(const char* name, const char* word);
