#include "frontend/screens.h"

#include <SDL3/SDL_log.h>

#include "core/game_globals.h"
#include "core/game_state.h"

// Screens not built yet. Each shows nothing and is done at once, so the state
// machine runs its real course from the title to the race and back. The main
// menu, with nothing to choose from yet, asks to quit.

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
void net_error_enter() {}
int net_error_update() { return 1; }
void net_error_leave() {}
void notice_enter() {}
int notice_update() { return 1; }
void notice_leave() {}
void time_trial_enter(int) {}
int time_trial_update() { return 1; }
void time_trial_leave() {}

void main_menu_enter() { SDL_Log("main menu: no menu in this build; quitting"); }
void main_menu_update() { quit_requested = -1; }

void car_menu_enter() {}
void car_menu_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void car_menu_leave() {}
void track_menu_enter() {}
void track_menu_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void track_menu_leave() {}
void disk_menu_enter() {}
void disk_menu_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void disk_menu_leave() {}
void players_menu_enter() {}
void players_menu_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void players_menu_leave() {}
void type_menu_enter() {}
void type_menu_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void type_menu_leave() {}
void lobby_enter() {}
void lobby_update() { next_game_state = GAME_STATE_MAIN_MENU; }
void lobby_leave() {}

void champ_after_race() {}
void capture_race_results() {}
