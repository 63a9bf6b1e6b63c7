/*
 * Defines the shared program and race values as they stand at start-up, with the front end active
 * and no replay.
 */
#include "base/game_globals.h"

int32_t frontend_active = -1;
int32_t attract_demo = 0;
int32_t replay_mode = 0;
int32_t quit_requested = 0;

// 144 ticks are four seconds at 36 Hz.
int32_t countdown = 144;
int32_t countdown_speech_stage = 3;
int32_t race_track = 1;
int32_t race_laps = 0;
int32_t show_race = 0;
int32_t tick_io_on = 0;
int32_t player_controls_on = 0;
int32_t race_music_on = 0;
int32_t race_mem_baseline = 0;
int32_t player1_car = 0, player2_car = 1;

int32_t numcars = 0;
int32_t race_order[MAX_CARS];

int32_t started[MAX_CARS];
int32_t spare_race_value = -1;
