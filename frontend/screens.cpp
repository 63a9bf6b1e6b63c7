#include "frontend/screens.h"

#include "core/game_state.h"

// Screens not built yet. Each shows nothing and is done at once, so the state
// machine runs its real course from the title to the race and back. The menus
// before the race, the players menu, the race-start lobby, the configure
// screen and the pause menu have files of their own.

void winner_enter(int, int) {}
int winner_update() { return 1; }
void winner_leave() {}
int winner_exit_code() { return 0; }
void round_up_enter() {}
int round_up_update() { return 1; }
void round_up_leave() {}
void race_result_enter() {}
int race_result_update() { return 1; }
void race_result_leave() {}
void standings_enter() {}
int standings_update() { return -1; }
void standings_leave() {}
void team_standings_enter() {}
int team_standings_update() { return -1; }
void team_standings_leave() {}
void lap_records_enter() {}
int lap_records_update() { return 1; }
void lap_records_leave() {}
void champ_over_enter() {}
int champ_over_update() { return -1; }
void champ_over_render() {}
void champ_over_leave() {}
void credits_enter() {}
int credits_update() { return 1; }
void credits_leave() {}
void time_trial_enter(int) {}
int time_trial_update() { return 1; }
void time_trial_leave() {}

void champ_after_race() {}
void capture_race_results() {}
