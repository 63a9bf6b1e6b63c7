#include "platform/platform.h"

#include <SDL3/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/game_globals.h"
#include "core/game_state.h"
#include "core/run_loop.h"

// A first platform layer: SDL without a window. The window, the GPU device,
// key translation and frame presentation come with the full platform layer.

uint8_t* working_palette = nullptr;
uint8_t g_screen_ready = 0;
static bool sdl_started = false;

int InitSDL(const char* data_root, const char* midi_root) {
  (void)midi_root;
  if (!SDL_Init(SDL_INIT_EVENTS)) {
    std::fprintf(stderr, "InitSDL: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  sdl_started = true;
  if (data_root && *data_root && chdir(data_root) != 0) {
    std::fprintf(stderr, "InitSDL: cannot enter the data root '%s'\n", data_root);
    return 1;
  }
  return 0;
}

void shutdown_platform() {
  if (!sdl_started) return;
  sdl_started = false;
  SDL_Quit();
}

void show_error_and_exit(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", message);
  shutdown_platform();
  std::exit(1);
}

void ensure_game_data(const char*) {}

static void make_dir_in(const char* data_root, const char* name) {
  std::string path = (data_root && *data_root) ? std::string(data_root) + "/" + name : name;
  mkdir(path.c_str(), 0777);  // an existing folder is fine; failures are ignored
}

void make_replays_dir(const char* data_root) { make_dir_in(data_root, "REPLAYS"); }
void make_tracks_dir(const char* data_root) { make_dir_in(data_root, "TRACKS"); }

void crash_handler_install(const char*) {}

void pump_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_EVENT_QUIT) {
      quit_requested = 1;
      next_game_state = GAME_STATE_EXIT;
    }
  }
}

void present_frame() {}

void ensure_frontend_renderer() {}
SDL_GPUDevice* ZANTORGetGPUDevice() { return nullptr; }
SDL_Window* ZANTORGetWindow() { return nullptr; }
tFrontendRenderer* ZANTORGetFrontendRenderer() { return nullptr; }
