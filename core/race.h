// The race state's handlers and the few car facts the state routing needs.
#pragma once
#include <cstdint>

void race_enter();
void race_update();
void race_render();
void race_leave();
// State 19: the winner's lap after the winner screen timed out.
void winner_race_enter();
void winner_race_leave();

// Design 0..13 of the car in slot `car`.
int car_design(int car);
// Start-line crossings of the car in slot `car`.
int car_laps_done(int car);

// The free camera's per-frame movement (the event pump calls it every pass).
void noclip_update();

// Releases every tracked buffer a race may still hold (exit state).
void release_race_buffers();
