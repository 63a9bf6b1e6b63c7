// Rounding half away from zero, as std::round and std::llround give it,
// without a call into the maths library (the scene rounds every projected
// point). Same results for every input: a NaN, an infinity or a value too
// large to have a fraction comes back as it went in (a signalling NaN
// quietened); a zero or a value rounded to zero keeps its sign.
#pragma once
#include <cmath>
#include <cstdint>

inline float round_half_away(float v) {
  // From 2^23 on every float is whole; a NaN comes back quiet, as from the library.
  if (!(std::fabs(v) < 8388608.0f)) return std::isfinite(v) ? v : v + v;
  const float whole = static_cast<float>(static_cast<int32_t>(v));
  const float fraction = v - whole;  // exact
  const float rounded = fraction >= 0.5f ? whole + 1.0f : fraction <= -0.5f ? whole - 1.0f : whole;
  return std::copysign(rounded, v);
}

inline double round_half_away(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return std::isfinite(v) ? v : v + v;  // 2^52
  const double whole = static_cast<double>(static_cast<int64_t>(v));
  const double fraction = v - whole;
  const double rounded = fraction >= 0.5 ? whole + 1.0 : fraction <= -0.5 ? whole - 1.0 : whole;
  return std::copysign(rounded, v);
}

// std::llround for |v| below 2^53 (the caller saturates larger values).
inline int64_t round_half_away_to_int(double v) {
  const int64_t whole = static_cast<int64_t>(v);
  const double fraction = v - static_cast<double>(whole);
  return fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole;
}
