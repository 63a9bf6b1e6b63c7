// Ending the program on an error that leaves no way on. Any layer may end
// this way (the tracked buffers do when they run out), so what it needs of
// the platform, the game window and the platform's shut-down, comes through
// a table that start-up fills (install_engine_hooks).
#pragma once
struct SDL_Window;

struct tErrorExitHooks {
  SDL_Window* (*ZANTORGetWindow)();
  void (*shutdown_platform)();
};
// The installed table; never null. Until an install no window is open and
// nothing is shut down.
extern const tErrorExitHooks* error_exit_hooks;
// Installs a copy of `hooks` (an empty entry keeps its placeholder); null
// brings the placeholders back.
void error_exit_hooks_install(const tErrorExitHooks* hooks);

// Prints the message (cut at 2047 characters) to the error stream, shows it in
// a box titled "ZANTOR" when the game window exists, shuts the platform down
// and ends the process with status 1.
[[noreturn]] void show_error_and_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// False when the environment variable ZANTOR_NO_MESSAGE_BOX is set (to
// anything but "" or "0"): automated runs under a virtual display have nobody
// to answer a box, so errors go to the error stream only and questions take
// their cancel answer.
bool platform_may_show_boxes();
