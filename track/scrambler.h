// The file scrambler: an additive keystream (a Fibonacci sequence modulo 256
// started by a seed pair) combined with the data by exclusive-or, so that the
// same call scrambles and unscrambles.
#pragma once
#include <cstdint>

struct tScrambleSeeds {
  int a;
  int b;
};

// Each scrambled file has its own fixed pair; a file reads back only with the
// pair that wrote it. These are ZANTOR's choices, used for reading and writing.
constexpr tScrambleSeeds CHEAT_LIST_SEEDS = {0x5A, 0xC3};  // PASSWORD.INI
constexpr tScrambleSeeds SETTINGS_SEEDS = {0x3D, 0x71};    // MORVA.INI
constexpr tScrambleSeeds SAMPLE_SEEDS = {0x96, 0x2B};      // the alternative track sample
constexpr tScrambleSeeds STORED_SAMPLE_SEEDS = {0x4E, 0xB7};  // samples 79..82, stored scrambled

// Transforms `length` bytes at `data` in place; 0 or less does nothing.
void scramble_buffer(uint8_t* data, int32_t length, int seed_a, int seed_b);
inline void scramble_buffer(uint8_t* data, int32_t length, tScrambleSeeds seeds) {
  scramble_buffer(data, length, seeds.a, seeds.b);
}
