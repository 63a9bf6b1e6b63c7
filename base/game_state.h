// The game state machine: every screen, the race included, is one state of a
// constant table of four optional handlers. A requested change
// (next_game_state) takes effect at the next switch point of game_state_tick.
// Main thread only.
#pragma once
#include <cstdint>

enum tGameState : uint32_t {
  GAME_STATE_NONE = 0,
  GAME_STATE_LOGO = 1,
  GAME_STATE_TITLE = 2,
  GAME_STATE_MAIN_MENU = 3,
  GAME_STATE_CAR_MENU = 4,
  GAME_STATE_TRACK_MENU = 5,
  GAME_STATE_DISK_MENU = 6,
  GAME_STATE_PLAYERS_MENU = 7,
  GAME_STATE_TYPE_MENU = 8,
  GAME_STATE_LOBBY = 10,
  GAME_STATE_RACE_SETUP = 11,
  GAME_STATE_RACE = 13,
  GAME_STATE_PAUSE_MENU = 14,
  GAME_STATE_AFTER_RACE = 15,
  GAME_STATE_NET_ERROR = 16,
  GAME_STATE_NOTICE = 17,
  GAME_STATE_WINNER = 18,
  GAME_STATE_WINNER_RACE = 19,
  GAME_STATE_ROUND_UP = 20,
  GAME_STATE_RACE_RESULT = 21,
  GAME_STATE_STANDINGS = 22,
  GAME_STATE_TEAM_STANDINGS = 23,
  GAME_STATE_LAP_RECORDS = 24,
  GAME_STATE_TIME_TRIAL = 25,
  GAME_STATE_CHAMP_OVER = 26,
  GAME_STATE_CREDITS = 27,
  GAME_STATE_CONFIGURE = 28,
  GAME_STATE_EXIT = 29,
  GAME_STATE_END = 30,
};
constexpr uint32_t GAME_STATE_COUNT = 31;

struct tGameStateHandlers {
  void (*pfnEnter)();
  void (*pfnUpdate)();
  void (*pfnDraw)();
  void (*pfnLeave)();
};

// The table the machine runs: none of the states has a handler until
// start-up installs the game's table (install_engine_hooks); a test may
// install its own.
extern const tGameStateHandlers* game_state_handlers;
extern uint32_t game_state;
extern uint32_t next_game_state;
constexpr int GAME_STATE_STACK_SIZE = 4;
extern uint32_t game_state_stack[GAME_STATE_STACK_SIZE];
extern int32_t game_state_depth;

// Results of the last race, shared by the after-race routing.
extern int32_t results_kind;  // 0 none, 1 single, 2 championship, 3 time trial, 4, 5
extern uint8_t results_after_race;
extern int32_t race_counts;   // -1 when the race now starting counts for results
extern int32_t results_track;
extern int32_t time_trial_next;
extern uint8_t time_trial_page_open;
extern int32_t race_end_error;  // network error that ended the race; 666 = player left
extern int32_t net_error_shown;
extern int32_t notice_pending;
extern int32_t race_abandoned;
extern int32_t champ_round;     // championship races finished, 0..8

// Switches at once (the first state; quit_game).
void set_game_state(uint32_t state);
// One frame of the machine.
void game_state_tick();
// Enters `state` on top of the current one (the pause menu over the race).
void push_game_state(uint32_t state);
// Returns to the saved state without re-entering it; the state now current.
uint32_t pop_game_state();

// Bit 0 once the exit state has performed the shutdown; only then may the
// machine reach state 30, which ends the loop.
extern uint8_t exit_done;
bool exit_state_done();
