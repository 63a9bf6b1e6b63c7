// The platform layer as the game sees it: start-up and shut-down, the
// per-pass event pump, frame presentation, fatal errors and the data folder.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_GPUDevice;
struct tFrontendRenderer;

// Starts SDL, moves into the data root (or the program folder), then the
// window and GPU device (or the VR or snapshot path). 0 on success; on failure
// the message has been shown or logged.
int InitSDL(const char* data_root, const char* midi_root);
void shutdown_platform();
// Formats the message (at most 2047 characters), shows it in a message box
// titled with the program's name, shuts the program down and exits with 1.
[[noreturn]] void show_error_and_exit(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Makes sure the data folder exists (may offer extraction, may end the program).
void ensure_game_data(const char* data_root);
void make_replays_dir(const char* data_root);
void make_tracks_dir(const char* data_root);
// Installs the crash-dump handler (which checks its own environment switches).
void crash_handler_install(const char* data_root);

// One platform step per run-loop pass: events, keys, pointer, input devices,
// frame pacing.
void pump_events();
// Shows the 8-bit frame (or hands it to the snapshot writer).
void present_frame();
extern uint8_t* working_palette;  // palette-conversion table of the present path
extern uint8_t g_screen_ready;

void ensure_frontend_renderer();
SDL_GPUDevice* ZANTORGetGPUDevice();
SDL_Window* ZANTORGetWindow();
tFrontendRenderer* ZANTORGetFrontendRenderer();
