#include "base/angle_tables.h"

#include <cmath>

float sin_table[ANGLE_UNITS];
float cos_table[ANGLE_UNITS];
float tan_table[ANGLE_UNITS];

void build_angle_tables() {
  // The DOS game's constant, not the exact 2 pi: the table values (and every
  // simulation result that depends on them) follow from it.
  const double turn = 6.28318530718;
  for (int i = 0; i < ANGLE_UNITS; ++i) {
    double a = i * turn / ANGLE_UNITS;
    sin_table[i] = static_cast<float>(std::sin(a));
    cos_table[i] = static_cast<float>(std::cos(a));
    tan_table[i] = static_cast<float>(std::tan(a));
  }
}
