/*
 * Runs one screen state at a time through a table of optional handlers. Other code requests a
 * change in next_game_state, and the tick turns it into a leave of the old state and an enter of
 * the new one. A pushed state keeps the one below on a stack, so popping resumes it without a
 * second enter.
 */
#include "base/game_state.h"

uint32_t game_state = 0;
uint32_t next_game_state = 0;
uint32_t game_state_stack[GAME_STATE_STACK_SIZE];
int32_t game_state_depth = 0;

int32_t results_kind = 0;
uint8_t results_after_race = 0;
int32_t race_counts = 0;
int32_t results_track = 0;
int32_t time_trial_next = 0;
uint8_t time_trial_page_open = 0;
int32_t race_end_error = 0;
int32_t net_error_shown = 0;
int32_t notice_pending = 0;
int32_t race_abandoned = 0;
int32_t champ_round = 0;

uint8_t exit_done = 0;

bool exit_state_done() { return (exit_done & 1) != 0; }

// ---- switching ---------------------------------------------------------

static uint32_t clamp_target(uint32_t t) {
  if (t > GAME_STATE_END) return GAME_STATE_NONE;
  // A request for state 30 becomes 29 until bit 0 of exit_done is set.
  if (t == GAME_STATE_END && !exit_state_done()) return GAME_STATE_EXIT;
  return t;
}

static void run_handler(void (*h)()) {
  if (h) h();
}

static void switch_to(uint32_t requested) {
  uint32_t t = clamp_target(requested);
  if (t == game_state) {
    // Stores the clamped value: a request for 30 left pending in state 29 would keep the tick from
    // ever drawing.
    next_game_state = t;
    return;
  }
  run_handler(game_state_handlers[game_state].pfnLeave);
  // A full switch also leaves the states saved beneath, newest first, since none of them will be
  // popped.
  while (game_state_depth > 0) {
    --game_state_depth;
    run_handler(game_state_handlers[game_state_stack[game_state_depth]].pfnLeave);
  }
  // Set before the enter handler runs, so that a change it requests is kept.
  game_state = next_game_state = t;
  run_handler(game_state_handlers[t].pfnEnter);
}

void set_game_state(uint32_t state) { switch_to(state); }

void game_state_tick() {
  if (next_game_state != game_state) switch_to(next_game_state);
  if (game_state > GAME_STATE_END) return;
  run_handler(game_state_handlers[game_state].pfnUpdate);
  if (next_game_state != game_state) {
    switch_to(next_game_state);
    return;
  }
  run_handler(game_state_handlers[game_state].pfnDraw);
}

void push_game_state(uint32_t state) {
  // With four states saved, a further push is ignored.
  if (game_state_depth >= GAME_STATE_STACK_SIZE || state > GAME_STATE_END) return;
  game_state_stack[game_state_depth++] = game_state;
  game_state = next_game_state = state;
  run_handler(game_state_handlers[state].pfnEnter);
}

uint32_t pop_game_state() {
  if (game_state_depth == 0) return game_state;
  run_handler(game_state_handlers[game_state].pfnLeave);
  --game_state_depth;
  game_state = next_game_state = game_state_stack[game_state_depth];
  return game_state;
}

// Until start-up installs the game's table, no state has a handler.
static constexpr tGameStateHandlers no_game_state_handlers[GAME_STATE_COUNT] = {};
const tGameStateHandlers* game_state_handlers = no_game_state_handlers;
