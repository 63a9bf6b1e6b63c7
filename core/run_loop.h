// The run loop, quitting and the exit state. Quitting is a request: the loop
// turns quit_requested into the exit state 29, whose update performs the whole
// shutdown once and then allows state 30, which ends the loop.
#pragma once
#include <cstdint>

extern uint8_t quit_notified;
extern int32_t legacy_quit_wait;
extern int32_t exit_busy;

// Runs the machine from `first_state` until it reaches state 30.
uint32_t run_state_loop(uint32_t first_state);
// One pass of the loop body for an outer frame driver; false once state 30.
bool run_state_loop_once();
// Performs the shutdown at once and ends the process with `exit_code` (returns
// only when a legacy quit broadcast is still being sent).
void quit_game(int exit_code);
// The exit code of a quit_game that returned to let the loop finish the exit
// (the program ends with it); 0 when none asked for another.
int quit_exit_code();
void exit_state_enter();
void exit_state_update();
void exit_state_enter_request();
