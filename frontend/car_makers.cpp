/*
 * Fixed tables of maker names and small-car block numbers, both indexed by design, with a range
 * check in front of the names.
 */
#include "frontend/car_makers.h"

const char car_maker_names[CAR_MAKER_COUNT][CAR_MAKER_NAME_SIZE] = {
    "AUTO ARIEL",  "DESILVA",    "PULSE ENGINEERING", "GLOBAL",    "MILLION PLUS", "MISSION MOTORS", "ZIZIN",
    "REISE WAGON", "DRH MOTORS", "GODLEY PLC",        "GSS AUTOS", "CROSS CARS",   "VRANIC",         "DEATH MOTORS"};

// Sixteen columns, two more than there are makers; designs from 8 on use block 1.
const int32_t smallcar_blocks[2][16] = {{1, 2, 3, 6, 4, 5, 7, 8, 1, 1, 1, 1, 1, 1, 1, 1},
                                        {12, 13, 14, 15, 16, 17, 18, 19, 1, 1, 1, 1, 1, 1, 1, 1}};

const char* car_maker_name(int design) {
  return design >= 0 && design < CAR_MAKER_COUNT ? car_maker_names[design] : nullptr;
}
