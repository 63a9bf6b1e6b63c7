// Race-wide and program-wide globals of the game core that many modules read.
// Flags follow the DOS game: -1 for true, 0 for false.
#pragma once
#include <cstdint>

constexpr int MAX_CARS = 16;

// Program mode
extern int32_t frontend_active;  // -1 while no race runs
extern int32_t attract_demo;     // -1 while the attract demo replay runs
extern int32_t replay_mode;      // 0 off, 1 recording, 2 playback
extern int32_t quit_requested;   // nonzero once a quit is requested

// Race start values
extern int32_t countdown;             // race start countdown in ticks
extern int32_t countdown_speech_stage;
extern int32_t race_track;            // track of the race being set up
extern int32_t race_laps;
extern int32_t show_race;
// -1: the game tick may sample controls and serve the legacy network's
// messages; cleared while screens load and palettes fade.
extern int32_t tick_io_on;
extern int32_t player_controls_on;
extern int32_t race_music_on;
extern int32_t race_mem_baseline;
extern int32_t player1_car, player2_car;  // car slots of the local players

// Race state read by the routing of the after-race states
extern int32_t numcars;                // car slots in use
extern int32_t race_order[MAX_CARS];   // car slot at each race position

// Per player slot: set once the player has started in the network game (the
// race settings carry the first entry).
extern int32_t started[MAX_CARS];
// A game-core option without a role of its own: the championship save and
// the network's race settings carry it; every race set-up leaves it at -1.
extern int32_t spare_race_value;
