// The car makers' names by design and the small car pictures of smallcar.bm
// by design, as the result and network screens show a player's car.
#pragma once
#include <cstdint>

constexpr int CAR_MAKER_COUNT = 14;
constexpr int CAR_MAKER_NAME_SIZE = 20;
extern const char car_maker_names[CAR_MAKER_COUNT][CAR_MAKER_NAME_SIZE];
// Row 1 while the alternative car set (bit 0x10000 of detail_flags) is on.
extern const int32_t smallcar_blocks[2][16];
// The maker's name of a design, or null for none (below 0 or 14 and above).
const char* car_maker_name(int design);
