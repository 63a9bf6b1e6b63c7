// The race grid: the players' choices turned into the 16 car slots of a
// race: which slots the human players drive, every slot's design and
// driver name, which slots stay empty, and the maps between players and
// slots. Designs 0..7 each own two neighbouring slots, 2d and 2d+1; a
// player's design outside 0..13 means no car.
#pragma once
#include <cstdint>

extern int32_t no_damage[16];  // per car slot: the car takes no damage
extern int32_t car_type_counts[14];

// Fills the slots of the coming race from the players' choices.
void build_race_grid();
// Players per design (for the menus and the network's car checks).
int32_t* count_car_types();
