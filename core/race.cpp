#include "core/race.h"

#include <SDL3/SDL_log.h>

#include "core/direct_track.h"
#include "core/game_globals.h"
#include "core/game_state.h"
#include "core/options.h"

// The race itself is not built yet: the race state ends at once and hands
// over to the after-race routing, so the state machine runs its real course.

void race_enter() {
  if (direct_track_path) load_direct_track();
  frontend_active = 0;
  SDL_Log("race: no race simulation in this build; the race ends at once");
}

void race_update() { next_game_state = GAME_STATE_AFTER_RACE; }
void race_render() {}

void race_leave() {
  frontend_active = -1;
  attract_demo = 0;
  replay_mode = 0;
}

void winner_race_enter() { race_enter(); }
void winner_race_leave() { race_leave(); }

int car_design(int) { return 0; }
int car_laps_done(int) { return 0; }

void noclip_update() {}
void release_race_buffers() {}
