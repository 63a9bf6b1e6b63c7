// What the screens between a race and the main menu share: the step that
// finishes a screen's fade-in and makes it ready for input, and the input
// test that waits out keys still held from before.
#pragma once
#include <cstdint>

// Screen phases: 0 inactive, 1 fading in, 2 waiting, 3 fading out, 4 done.
extern int32_t result_keys_held;  // -1 while keys held at the start are still down

// -1 on the frame on which the fade-in has ended and the screen was made
// ready (the phase is then 2); 0 otherwise.
int result_screen_step(int32_t* phase);
// Nonzero when a key (or a click, as Enter) waits; 0 while held keys from
// before are being waited out.
int result_wait_input();
// True while any of the 140 key-state entries is set.
bool any_key_held();
