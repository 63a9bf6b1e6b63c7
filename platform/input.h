// The input layer as start-up, the event pump and the game see it: the
// device table, the binding slots, binding capture, and the ready-made pad
// bindings of a first run and of the VR mode.
#pragma once
#include <SDL3/SDL_joystick.h>

#include "platform/input_bindings.h"
#include "platform/input_capture.h"
#include "platform/input_devices.h"
#include "platform/input_menu_keys.h"

// The first-run layout: the first two gamepads of the table drive players 1
// and 2 (sticks, triggers, shoulder buttons, Start for the cheat); returns 1.
int input_default_pad_bindings();
// Binds player 1's six driving slots to the VR pad: 1 bound now, 2 already
// bound to it, 0 left alone (another device holds one of those slots), -1
// no such pad.
int input_bind_vr_pad(SDL_JoystickID joystick_id);
// Writes player 1's six driving lines into ZANTOR.INI; 1 saved or already
// there, 0 failed (the bindings then hold for this run only).
int save_vr_pad_bindings();
// Gamepads and joysticks as menu keys: once per pass after input_poll_winmm.
void input_sticks_to_keys();
