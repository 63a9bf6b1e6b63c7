// The scene's own rounding against the library's, bit for bit: every float
// in a wide band around the halves and the whole numbers, a sweep of bit
// patterns over the whole range, and the edges (signed zeros, NaN,
// infinities, the last values with a fraction).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "track/exact_rounding.h"

namespace {

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
float float_of(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
double double_of(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Compared as bits, so that a zero's sign and a NaN count.
void expect_same_float(float v) {
  ASSERT_EQ(bits_of(round_half_away(v)), bits_of(std::round(v))) << "round of " << v << " (0x" << std::hex
                                                                   << bits_of(v) << ")";
}
void expect_same_double(double v) {
  ASSERT_EQ(bits_of(round_half_away(v)), bits_of(std::round(v))) << "round of " << v;
  if (std::fabs(v) < 9e15) {
    ASSERT_EQ(round_half_away_to_int(v), std::llround(v)) << "llround of " << v;
  }
}

const float FLOAT_EDGES[] = {0.0f, -0.0f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, -1.5f, 2.5f, -2.5f,
                             8388607.5f, -8388607.5f, 8388608.0f, -8388608.0f, 16777215.0f, 3e38f, -3e38f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-30f};

TEST(ExactRounding, FloatsAsTheLibraryRoundsThem) {
  for (float v : FLOAT_EDGES) expect_same_float(v);
  // Every float near the halves and whole numbers of the depths a scene has.
  for (int n = -3000; n <= 3000; ++n)
    for (float centre : {static_cast<float>(n), n + 0.5f}) {
      float v = centre;
      for (int k = 0; k < 40; ++k) v = std::nextafter(v, -1e9f);
      for (int k = 0; k < 80; ++k, v = std::nextafter(v, 1e9f)) expect_same_float(v);
    }
  // A sweep of bit patterns over every exponent and both signs.
  for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 40009) expect_same_float(float_of(static_cast<uint32_t>(b)));
}

TEST(ExactRounding, DoublesAsTheLibraryRoundsThem) {
  const double edges[] = {0.0, -0.0, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994, 2.5, -2.5,
                          4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 9007199254740991.0,
                          8.99e15, -8.99e15, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min()};
  for (double v : edges) expect_same_double(v);
  for (int n = -2000; n <= 2000; ++n)
    for (double centre : {n * 1.0, n + 0.5, n * 1048576.0 + 0.5}) {
      double v = centre;
      for (int k = 0; k < 20; ++k) v = std::nextafter(v, -1e18);
      for (int k = 0; k < 40; ++k, v = std::nextafter(v, 1e18)) expect_same_double(v);
    }
  uint64_t b = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000000; ++i) {
    b ^= b << 13;
    b ^= b >> 7;
    b ^= b << 17;
    expect_same_double(double_of(b));
  }
}

}  // namespace
