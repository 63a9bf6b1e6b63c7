// The 14-bit angle tables every layer turns angles with: one full turn is
// ANGLE_UNITS, and the tables hold the sine, cosine and tangent of each unit.
#pragma once

constexpr int ANGLE_UNITS = 16384;  // one full turn
constexpr int ANGLE_MASK = 0x3FFF;

extern float sin_table[ANGLE_UNITS];
extern float cos_table[ANGLE_UNITS];
extern float tan_table[ANGLE_UNITS];

// Fills the tables (init_tables calls it; tools and tests may too).
void build_angle_tables();
