/*
 * Advances the seed pair before using it, so seeds 1 and 2 give keystream bytes 3, 5, 8.
 */
#include "track/scrambler.h"

void scramble_buffer(uint8_t* data, int32_t length, int seed_a, int seed_b) {
  uint8_t a = static_cast<uint8_t>(seed_a);
  uint8_t b = static_cast<uint8_t>(seed_b);
  for (int32_t i = 0; i < length; ++i) {
    a = static_cast<uint8_t>(a + b);
    data[i] ^= a;
    uint8_t t = a;
    a = b;
    b = t;
  }
}
