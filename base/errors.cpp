#include "base/errors.h"

#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Until start-up installs the platform's functions no window is open and
// there is nothing to shut down.
static SDL_Window* no_window() { return nullptr; }
static void nothing_to_shut_down() {}

static constinit const tErrorExitHooks placeholders = {no_window, nothing_to_shut_down};
static tErrorExitHooks installed;

const tErrorExitHooks* error_exit_hooks = &placeholders;

void error_exit_hooks_install(const tErrorExitHooks* hooks) {
  if (!hooks) {
    error_exit_hooks = &placeholders;
    return;
  }
  installed = *hooks;
  if (!installed.ZANTORGetWindow) installed.ZANTORGetWindow = placeholders.ZANTORGetWindow;
  if (!installed.shutdown_platform) installed.shutdown_platform = placeholders.shutdown_platform;
  error_exit_hooks = &installed;
}

bool platform_may_show_boxes() {
  const char* v = SDL_getenv("ZANTOR_NO_MESSAGE_BOX");
  return !v || !*v || std::strcmp(v, "0") == 0;
}

void show_error_and_exit(const char* format, ...) {
  static bool exiting = false;
  if (exiting) _exit(1);  // an error inside the shut-down of an error
  exiting = true;

  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  // The error stream always gets the message: a headless run has nobody to
  // click a box, so it is shown only when the game window exists.
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  if (error_exit_hooks->ZANTORGetWindow() && platform_may_show_boxes()) {
    SDL_MessageBoxButtonData button{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = nullptr;
    box.title = "ZANTOR";
    box.message = message;
    box.numbuttons = 1;
    box.buttons = &button;
    int pressed = 0;
    SDL_ShowMessageBox(&box, &pressed);
  }
  error_exit_hooks->shutdown_platform();
  std::exit(1);
}
