// Small arithmetic of the race simulation: 14-bit angles through the angle
// tables, and float-to-int conversions that stay defined for any value a
// corrupt track or an extreme state may produce.
#pragma once
#include <cstdint>

#include "base/angle_tables.h"

inline float angle_sin(int32_t a) { return sin_table[a & ANGLE_MASK]; }
inline float angle_cos(int32_t a) { return cos_table[a & ANGLE_MASK]; }
inline float angle_tan(int32_t a) { return tan_table[a & ANGLE_MASK]; }

// An angle as a signed value -8192..8191.
inline int32_t signed_angle(int32_t a) {
  a &= ANGLE_MASK;
  return a >= 8192 ? a - ANGLE_UNITS : a;
}

// `from` turned toward `to` by at most `step` (taking `to` when within it).
inline int32_t turn_toward(int32_t from, int32_t to, int32_t step) {
  const int32_t d = signed_angle(to - from);
  if (d <= step && d >= -step) return to & ANGLE_MASK;
  return (from + (d > 0 ? step : -step)) & ANGLE_MASK;
}

// Truncation toward zero, saturated to the 32-bit range; NaN gives 0.
inline int32_t trunc_int(double v) {
  // The simulation converts a few hundred values a tick, nearly all in
  // range: one pair of comparisons settles those (the bounds truncate to
  // the extremes themselves, and NaN fails both).
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  if (!(v == v)) return 0;
  return v > 0 ? 2147483647 : -2147483647 - 1;
}

// 14-bit angle of a radian value, truncated.
inline int32_t radians_to_angle(double radians) { return trunc_int(radians * ANGLE_UNITS / 6.283185307179586); }
