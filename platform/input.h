// Input binding slots and devices as start-up and the event pump see them.
#pragma once
#include <SDL3/SDL_events.h>

// WindowsInputBackend: 1 SDL with DirectInput (the default), 0 WinMM.
extern int g_windows_input_backend;
int input_get_windows_backend();
// Starts the device layer once; input_shutdown ends it.
void InputInit();
void input_shutdown();
// Every event the overlay did not take (device hot-plug).
void input_handle_event(const SDL_Event* event);
// Once per pass after the events: device polling, then pads as menu keys.
void input_poll_winmm();
void input_sticks_to_keys();

// Binds player 1's driving slots to the VR pad: 0 no change, 1 bound now,
// 2 already bound, other values no VR pad.
int input_bind_vr_pad(int joystick_id);
void save_vr_pad_bindings();
