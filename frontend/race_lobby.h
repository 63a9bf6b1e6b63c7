// The race-start lobby (game state 10): gathers the players of a network
// game before every race, lists them with their cars and readiness, shows
// the race settings and any track problem, lets a player ask to start and,
// once the start is agreed, runs the start handshake that gives every
// machine the same seed. Then it fades out to the race set-up (state 11), or
// to the end (30) when quitting; Esc leaves the network race. In the modern
// stack the host's lobby decides and the screen asks it and waits for the
// start. Main thread only.
#pragma once
#include <cstdint>

extern int32_t lobby_open;
extern int32_t
    lobby_message_wait;     // legacy: 0 none, 1 arrival, 2 ready request, 3 leaving by Esc, 4 leaving without a car
extern int32_t start_step;  // legacy handshake: 0 lobby, 1 short wait, 2 start, 3 master, 4 seed, 5 slave
extern int32_t start_deadline;
extern int32_t master_log_tick, master_init_tick, slave_resend_tick;
extern int32_t lobby_race_prepared;
extern int32_t lobby_closing, lobby_next_state;
extern int32_t lobby_saved_scr_size;

void lobby_enter();
void lobby_update();
void lobby_leave();
void lobby_draw();
int lobby_mouse();
void lobby_keys();
void lobby_fade_out(int next_state);
int lobby_request_ready();
