/*
 * Turns the players' choices into a 16-slot grid held in shared global arrays. The build first
 * fills every slot with a computer driver, then puts the human players over some of them, and only
 * then picks the empty slots and applies the cheat, since both steps skip slots flagged as human.
 * The design count can also be run alone, but it still writes human_players and car_node.
 */
#include "core/race_grid.h"

#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/track_consumers.h"

int32_t no_damage[16];
int32_t car_type_counts[14];

// The number of human players of the race; stored in human_players except
// for an unknown player mode, which keeps the stored count.
static int32_t human_count() {
  switch (player_mode) {
    case 0: human_players = 1; return 1;
    case 1: human_players = network_on; return network_on;
    case 2: {
      const int32_t h = net_mode == NET_MODE_MODERN && network_on ? network_on : 2;
      human_players = h;
      return h;
    }
    default: return human_players;
  }
}

static void count_designs(int32_t h) {
  const bool one_make = (cheat_flags & 0x4000) != 0;
  for (int i = 0; i < h && i < 16; ++i) {
    const int d = player_cars[i];
    if (!car_design_valid(d)) continue;
    if (!one_make) ++car_type_counts[d];
    // The first player of design d maps to slot 2d, a further one to 2d + 1: two players on design
    // 3 give slots 6 and 7.
    if (d <= 7) car_node[car_type_counts[d] == 1 ? 2 * d : 2 * d + 1] = i;
  }
}

// Returns the shared array itself, so the next count or grid build overwrites the result.
int32_t* count_car_types() {
  std::memset(car_type_counts, 0, sizeof car_type_counts);
  const int32_t h = human_count();
  if (player_mode && h <= 0) return car_type_counts;
  count_designs(h);
  return car_type_counts;
}

// One random slot 0..7 without a human that passes `wanted`, or -1 when no
// such slot is left.
template <typename Wanted>
static int random_grid_slot(Wanted wanted) {
  // The check for a candidate comes first because the draw below repeats until it hits one and
  // would otherwise never end.
  bool any = false;
  for (int s = 0; s < 8; ++s) any = any || (!human_flags[s] && wanted(s));
  if (!any) return -1;
  for (;;) {
    const int s = random_scale(8, rand_next());
    if (!human_flags[s] && wanted(s)) return s;
  }
}

void build_race_grid() {
  // player2_car comes in as a player index and leaves as a car slot, so the index is kept before
  // the loop overwrites it.
  const int32_t p2 = player2_car;
  numcars = 16;
  watched_car[1] = -1;
  const int32_t h = human_count();
  std::memset(car_type_counts, 0, sizeof car_type_counts);
  count_designs(h);

  for (int i = 0; i < 16; ++i) {
    // The computer drivers' names are those of the settings (the configure
    // screen's, MORVA.INI's, a loaded championship's): the standings and
    // tables name them from the same list.
    copy_name(driver_names[i], computer_names[i]);
    human_flags[i] = 0;
    no_damage[i] = 0;
  }
  const bool one_make = (cheat_flags & 0x4000) != 0;
  for (int i = 0; i < 16; ++i)
    race_designs[i] = one_make && car_design_valid(player_cars[0]) ? player_cars[0] : i / 2;

  for (int i = 0; i < h && i < 16; ++i) {
    const int d = player_cars[i];
    if (!car_design_valid(d)) continue;
    int slot = -1;
    if (d <= 7 && !one_make) {
      slot = human_flags[2 * d] == 0 ? 2 * d : 2 * d + 1;
    } else {
      // Designs above 7 own no slot pair, and in a one-make race all share one design, so the
      // first free slot is taken.
      for (int s = 0; s < 16 && slot < 0; ++s)
        if (human_flags[s] == 0) slot = s;
      if (slot < 0) continue;
    }
    copy_name(driver_names[slot], player_names[i]);
    race_designs[slot] = d;
    human_flags[slot] = manual[i] == 2 ? 2 : 1;
    no_damage[slot] = player_no_damage[i];
    car_node[slot] = i;
    if (i == wConsoleNode) {
      player1_car = slot;
      watched_car[0] = slot;
    }
    if (player_mode == 2 && i == p2) {
      player2_car = slot;
      watched_car[1] = slot;
    }
  }

  // After the first championship round the absent slots stay as they were.
  if (!(game_type == 1 && champ_round != 0)) {
    int humans = 0;
    for (int s = 0; s < 16; ++s) {
      absent_cars[s] = 0;
      if (human_flags[s]) ++humans;
    }
    if (racers == 1 || racers == 2 || racers == 8)
      for (int s = 0; s < 16; ++s)
        if (!human_flags[s]) absent_cars[s] = -1;
    if (racers == 2 && humans == 1) {
      const int s = random_grid_slot([](int) { return true; });
      if (s >= 0) absent_cars[s] = 0;
    } else if (racers == 8) {
      // With humans in slots 0 and 9, six draws fill six of the seven free slots in 1..7.
      for (int present = humans; present < 8; ++present) {
        const int s = random_grid_slot([](int slot) { return absent_cars[slot] != 0; });
        if (s < 0) break;
        absent_cars[s] = 0;
      }
    }
  }

  if (cheat_flags & 0x200) {
    for (int s = 0; s < 16; ++s) {
      if (human_flags[s]) continue;
      race_designs[s] = 13;
      copy_name(driver_names[s], "MR EVIL");
    }
  }
  // Only human slots are inverted, as car_node is not reset for the others.
  for (int s = 0; s < 16; ++s)
    if (human_flags[s] && car_node[s] >= 0 && car_node[s] < 16) node_car[car_node[s]] = s;
}
