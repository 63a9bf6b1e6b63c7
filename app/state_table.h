// The state table: the handlers of every screen of the game, the race
// included, and the routing between them after a race. Start-up installs it
// as the machine's table (install_engine_hooks).
#pragma once
#include "base/game_state.h"

extern const tGameStateHandlers game_state_table[GAME_STATE_COUNT];

// The game as its first race finds it: the attract demo's replay, no
// player input, the countdown and the car sounds at their start. Start-up
// sets it before the first state; the headset's demo mode before each demo.
void set_up_attract_demo_race();

// The handlers of the game core's own states, exposed for tests.
void state_after_race_update();
void state_lap_records_update();
