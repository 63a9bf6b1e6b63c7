// The front-end screens that the game state machine runs. Bodies called by
// the state wrappers return nonzero when the screen is done; the handlers of
// the menu states are called by the table directly.
#pragma once
#include "frontend/car_menu.h"
#include "frontend/disk_menu.h"
#include "frontend/logo_title.h"
#include "frontend/main_menu.h"
#include "frontend/track_menu.h"
#include "frontend/type_menu.h"

void winner_enter(int design, int low_bit);
int winner_update();
void winner_leave();
int winner_exit_code();
void round_up_enter();
int round_up_update();
void round_up_leave();
void race_result_enter();
int race_result_update();
void race_result_leave();
void standings_enter();
int standings_update();
void standings_leave();
void team_standings_enter();
int team_standings_update();
void team_standings_leave();
void lap_records_enter();
int lap_records_update();
void lap_records_leave();
void champ_over_enter();
int champ_over_update();
void champ_over_render();
void champ_over_leave();
void credits_enter();
int credits_update();
void credits_leave();
void net_error_enter();
int net_error_update();
void net_error_leave();
void notice_enter();
int notice_update();
void notice_leave();
void time_trial_enter(int car);
int time_trial_update();
void time_trial_leave();

void players_menu_enter();
void players_menu_update();
void players_menu_leave();
void lobby_enter();
void lobby_update();
void lobby_leave();
void pause_menu_enter();
void pause_menu_update();
void pause_menu_render();
void pause_menu_leave();
void configure_screen_enter();
void configure_screen_update();
void configure_screen_leave();

// Builds the starting grid before the race set-up (the main menu's start and
// the network lobby).
void prepare_race();

// After-race bookkeeping.
void champ_after_race();
void capture_race_results();
