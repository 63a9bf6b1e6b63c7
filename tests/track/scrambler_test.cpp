/*
 * Checks that scramble_buffer applies a keystream grown from two seeds, and that a second pass
 * with the same seeds restores the data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "track/scrambler.h"

TEST(Scrambler, KeystreamRoundTripAndSeedRules) {
  uint8_t data[7] = {0, 0, 0, 0, 0, 0, 0xEE};
  // Over zero bytes the output is the keystream: 1 + 1 = 2, 1 + 2 = 3, 2 + 3 = 5.
  scramble_buffer(data, 6, 1, 1);  // the keystream itself: 2, 3, 5, 8, 13, 21
  const uint8_t fib[6] = {2, 3, 5, 8, 13, 21};
  EXPECT_EQ(std::memcmp(data, fib, 6), 0);
  EXPECT_EQ(data[6], 0xEE);  // exactly `length` bytes

  std::vector<uint8_t> text(300);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> s = text;
  scramble_buffer(s.data(), 300, 0x123, 0x45);
  std::vector<uint8_t> t = text;
  // 0x123 and 0x23 share the low byte 0x23, as 0x45 and 0x245 share 0x45.
  scramble_buffer(t.data(), 300, 0x23, 0x245);  // only the low 8 bits count
  EXPECT_EQ(s, t);
  EXPECT_NE(s, text);
  scramble_buffer(s.data(), 300, 0x23, 0x45);
  EXPECT_EQ(s, text);

  scramble_buffer(t.data(), 0, 1, 2);
  scramble_buffer(t.data(), -3, 1, 2);
  std::vector<uint8_t> z = text;
  scramble_buffer(z.data(), 300, 0, 0);  // zero seeds: all-zero keystream
  EXPECT_EQ(z, text);
}
