// Input binding slots as start-up sees them.
#pragma once

// Binds player 1's driving slots to the VR pad: 0 no change, 1 bound now,
// 2 already bound, other values no VR pad.
int input_bind_vr_pad(int joystick_id);
void save_vr_pad_bindings();
