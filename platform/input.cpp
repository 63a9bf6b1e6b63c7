#include "platform/input.h"

// No input devices yet: there is never a VR pad to bind, and nothing to poll.
int g_windows_input_backend = 1;
int input_get_windows_backend() { return g_windows_input_backend; }
void InputInit() {}
void input_shutdown() {}
void input_handle_event(const SDL_Event*) {}
void input_poll_winmm() {}
void input_sticks_to_keys() {}

int input_bind_vr_pad(int) { return 3; }
void save_vr_pad_bindings() {}
