#include "platform/input.h"

// Pads as menu keys are not built yet: the menus read the keyboard only.
void input_sticks_to_keys() {}
