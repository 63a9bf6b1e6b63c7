// The front-end screens that the game state machine runs. Bodies called by
// the state wrappers return nonzero when the screen is done; the handlers of
// the menu states are called by the table directly.
#pragma once
#include "frontend/car_menu.h"
#include "frontend/champ_over.h"
#include "frontend/championship.h"
#include "frontend/credits.h"
#include "frontend/disk_menu.h"
#include "frontend/logo_title.h"
#include "frontend/main_menu.h"
#include "frontend/race_results.h"
#include "frontend/record_screens.h"
#include "frontend/round_up.h"
#include "frontend/standings.h"
#include "frontend/track_menu.h"
#include "frontend/type_menu.h"
#include "frontend/winner_screen.h"

void net_error_enter();
int net_error_update();
void net_error_leave();
void notice_enter();
int notice_update();
void notice_leave();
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
