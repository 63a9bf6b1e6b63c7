// The championship tables on screen: the drivers' standings (game state
// 22), after every championship race and when the player asks to see them
// (game type 3), and the car makers' standings (state 23), after the
// drivers' when the race had 9 or more racers. Each screen adds the race
// just run to its table as it opens, draws the table once and waits for a
// key, a click or 60 s (no time-out when only shown). Main thread only.
#pragma once
#include <cstdint>

void standings_enter();
int standings_update();  // 0 running, -1 done
void standings_leave();
void team_standings_enter();
int team_standings_update();  // 0 running, -1 done
void team_standings_leave();
// The snapshot scene "championship-standings": a built-in 16-driver table
// to which a built-in race is added.
void snapshot_championship_standings();

// The screens' state, for tests.
extern int32_t standings_phase, team_standings_phase;
extern uint8_t standings_active, team_standings_active;
