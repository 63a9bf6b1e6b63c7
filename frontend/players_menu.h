// The players and network menu (game state 7): one player, two players on a
// split screen, or a network game. For a network game it starts the network
// as net_mode selects: the legacy start-up with its four game slots, or the
// modern server browser in which the player hosts or joins a listed game.
// Once a network game is up it shows the network players page, with the
// chat composer and the way out of the network game. Main thread only.
#pragma once
#include <cstdint>

extern int32_t chosen_player_mode;  // 0 one player, 1 network, 2 two players
extern int32_t network_page;
extern int32_t network_error_shown;
extern int32_t players_menu_done;
extern int32_t players_menu_closing;
extern int32_t legacy_net_step;  // 0 mode or network page, 1 start-up, 2 game slots, 3 joining, 4 cancelling, 5 joined
extern int32_t legacy_game_slot;
extern int32_t legacy_wait_reason;  // 0 none, 2 quitting the network game, 3 forced-car announcement
extern int32_t legacy_quit_pending;
extern int32_t legacy_quit_tick;
extern int32_t browser_state;  // 0 closed, 1 host or join, 2 list of games
extern int32_t browser_selection;
extern int32_t browser_scroll;
extern int32_t browser_game_id;

void players_menu_enter();
void players_menu_update();
void players_menu_leave();
void players_menu_request_leave();
void players_menu_start_network();
// True while a legacy broadcast wait runs (input is ignored meanwhile).
bool players_menu_wait_pump();

// Headless snapshot scenes: "menu-select-players", and "menu-network-players"
// (players_page) or "menu-network-options". Exit status of the run.
int snapshot_menu_select_players();
int snapshot_menu_network(bool players_page);
