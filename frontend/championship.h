// The championship's tables: per driver (car slot) and per car maker (team
// 0..7 = designs 0..7) the points, wrecked opponents, fastest laps and wins
// of the cup so far, the two standings orders and the points a finishing
// place is worth. A cup is eight races on eight consecutive built-in tracks
// (1-8, 9-16 or 17-24). The race preparation clears the tables at a cup's
// first round, the save files keep and restore them, the standings screens
// add each race. Main thread only.
#pragma once
#include <cstdint>

#include "base/race_state.h"  // CHAMP_CAR_SLOTS, champ_kills, champ_wins

constexpr int CHAMP_TEAMS = 8;
constexpr int CHAMP_ROUNDS = 8;
// The most a car's table can hold after a cup of eight rounds: each round the
// winner's 25 points (position_points), every takedown a car can count (its
// count is a byte) and the fastest lap. A maker's table holds its two cars'.
constexpr int32_t CHAMP_MOST_KILLS = CHAMP_ROUNDS * 255;
constexpr int32_t CHAMP_MOST_POINTS = CHAMP_ROUNDS * (25 + 255 + 1);
constexpr int CHAMP_CUP_TRACKS = 8;

extern int32_t champ_points[CHAMP_CAR_SLOTS];
extern int32_t champ_fastest_laps[CHAMP_CAR_SLOTS];
extern int32_t team_points[CHAMP_TEAMS];
extern int32_t team_kills[CHAMP_TEAMS];
extern int32_t team_fastest_laps[CHAMP_TEAMS];
extern int32_t team_wins[CHAMP_TEAMS];
// The car slots in championship order, leader first (the next round's grid;
// only the first race_car_count entries count), are champ_order of the
// front end's globals.
// Teams in standing order (named apart from the race's team_order call).
extern int32_t team_standings_order[CHAMP_TEAMS];
// Points by finishing place 0..15.
extern const int32_t position_points[CHAMP_CAR_SLOTS];

// Every table of drivers and makers back to zero (the start of a cup).
void clear_championship_tables();
// Orders `order` (count entries, each an index into `points`) by points,
// most first: for each place the first later entry with strictly more
// points than the best so far is swapped in. Entries outside the points
// table count as no points; count is limited to 16.
void sort_standings(int32_t* order, int count, const int32_t* points, int points_size);
// The round of the cup a track is in: (track - 1) & 7.
inline int32_t champ_round_of(int32_t track) { return (track - 1) & 7; }

// After every single race and championship race that ran to its end (the
// after-race router, before the results are captured): completes the
// finishing order of a race stopped while cars were still running. When the
// leader had finished, every car not yet classified is classified in its
// place (a car on its last lap finishes a little behind its own time, the
// others stay laps behind). When the race was stopped earlier, the running
// humans are retired behind the running computer cars, which are ordered
// as they ran (the race was mostly run), by the championship standing (a
// later round of a cup) or at random, and get simulated times and laps.
// Random numbers come from the game's generator (seeded with the network
// seed in a network game), so that peers agree.
void complete_race_classification();
// The championship bookkeeping of the after-race router.
void champ_after_race();
// Adds the captured race to the drivers' table (unless the standings are
// only shown, game type 3) and re-sorts champ_order from the finishing
// order: the first step of the standings screen.
void add_race_to_driver_table();
// The same for the makers' table (designs 0..7 only) and
// team_standings_order: the first step of the team standings screen.
void add_race_to_team_table();
