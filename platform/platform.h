// The platform layer's start-up and shut-down: SDL, the working directory, the
// mutexes, the window with its GPU device and the objects that draw the
// picture, the program-wide error exit and the getters through which the
// other subsystems reach them. Main thread only.
//
// The game core reaches the whole layer through this header, so it also
// brings in the event pump, presentation, file access and the crash handler.
#pragma once
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_video.h>

#include <cstdint>

#include "base/errors.h"  // show_error_and_exit, platform_may_show_boxes
#include "platform/crash_handler.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/present.h"

struct tFrontendRenderer;
struct tDebugOverlay;
struct tCrtFilter;

// Size of the frame texture and of its upload buffer (RGBA, 4 bytes a pixel).
constexpr uint32_t FRAME_TEXTURE_WIDTH = 640;
constexpr uint32_t FRAME_TEXTURE_HEIGHT = 400;
constexpr uint32_t FRAME_TRANSFER_BYTES = FRAME_TEXTURE_WIDTH * FRAME_TEXTURE_HEIGHT * 4;
constexpr int PLATFORM_PATH_SIZE = 260;  // the data-root buffer and file names

// Every pointer is null until created and set back to null when released.
extern SDL_Window* g_window;  // null in VR and snapshot mode
extern SDL_GPUDevice* g_gpu_device;
extern tFrontendRenderer* g_frontend_renderer;
extern tDebugOverlay* g_debug_overlay;  // may stay null
extern tCrtFilter* g_crt_filter;        // null when it could not be made
extern SDL_GPUTexture* g_frame_texture;
extern SDL_GPUTransferBuffer* g_frame_transfer_buffer;
extern SDL_Mutex* g_timer_mutex;   // guards the timer table
extern SDL_Mutex* g_sample_mutex;  // guards the sound layer's sample channels
extern SDL_Window* g_vr_focus_window;  // VR menu mode's keyboard focus window

// Starts SDL (video, then audio, whose failure the sound layer reports;
// video alone in VR and snapshot mode), moves into the data root, or into
// the program folder, whose path it then writes into the empty buffer
// (PLATFORM_PATH_SIZE characters), creates the two mutexes, then the
// desktop window and GPU objects or the VR path's device.
// Returns 0; a failure that matters ends the program.
int InitSDL(char* data_root, const char* midi_root);
// Releases what exists, in order, then quits SDL; may run at any point after
// SDL_Init and more than once.
void shutdown_platform();

SDL_GPUDevice* ZANTORGetGPUDevice();
SDL_Window* ZANTORGetWindow();
tFrontendRenderer* ZANTORGetFrontendRenderer();
tDebugOverlay* ZANTORGetDebugOverlay();
tCrtFilter* ZANTORGetCRTFilter();
// Creates a front-end facade without window and device when none exists.
void ensure_frontend_renderer();

// The software Vulkan driver (Mesa's lavapipe) draws with as many raster
// threads as the machine has cores, up to 16, and wakes every one of them
// for each pass. A 640x400 frame is 70 of its 64x64 tiles: waking 15
// threads for them costs the driver's one command thread more than the
// extra threads save, and on a busy machine a frame waits for the slowest
// of them. Before the GPU device is made, this sets LP_NUM_THREADS (read
// only by that driver) to PLATFORM_SOFTWARE_GPU_THREADS, or to the number
// of cores if fewer, unless the user has set it: their own value stands.
// The desktop path calls it; the VR eyes are larger frames and keep the
// driver's choice.
constexpr int PLATFORM_SOFTWARE_GPU_THREADS = 8;
void platform_software_gpu_thread_default();

// The swapchain's present mode for the Vsync setting: mailbox when supported,
// else vsync; immediate with Vsync off.
SDL_GPUPresentMode present_mode_for(bool vsync, bool mailbox_supported);
// Sets the swapchain parameters (SDR, present mode by the rule above) for the
// game window; false when SDL refused or there is no window.
bool apply_swapchain_parameters();

// Builds "<root>/midi/wildmidi.cfg" into `out` (at most `size` - 1 characters);
// the root is the MIDI root, else SDL's base path, else "./".
void midi_config_path(char* out, size_t size, const char* midi_root);

// The menu pointer mode, which nothing in the game switches on.
extern uint8_t g_pointer_mode;
int pointer_mode_is_on();  // -1 on, 0 off
void pointer_mode_set(int on);
void pointer_init_hook();
void pointer_shutdown_hook();
