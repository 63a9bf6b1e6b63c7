#include "platform/input.h"

// No input devices yet: there is never a VR pad to bind.
int input_bind_vr_pad(int) { return 3; }
void save_vr_pad_bindings() {}
