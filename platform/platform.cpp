/*
 * Brings SDL up, owns the global window, GPU device and drawing objects, and takes them down
 * again. InitSDL does the steps common to all modes, then follows the desktop path or the VR path;
 * snapshot mode stops before either. Renderers, sound, MIDI and VR are reached only through
 * platform_hooks, so a real table has to be installed before InitSDL for them to exist.
 * shutdown_platform works from the same globals, testing them for null and resetting them, which
 * lets it follow a start-up that stopped halfway.
 */
#include "platform/platform.h"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/run_modes.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/platform_hooks.h"
#include "platform/settings.h"
#include "platform/timers.h"

SDL_Window* g_window = nullptr;
SDL_GPUDevice* g_gpu_device = nullptr;
tFrontendRenderer* g_frontend_renderer = nullptr;
tDebugOverlay* g_debug_overlay = nullptr;
tCrtFilter* g_crt_filter = nullptr;
SDL_GPUTexture* g_frame_texture = nullptr;
SDL_GPUTransferBuffer* g_frame_transfer_buffer = nullptr;
SDL_Mutex* g_timer_mutex = nullptr;
SDL_Mutex* g_sample_mutex = nullptr;
SDL_Window* g_vr_focus_window = nullptr;
uint8_t g_pointer_mode = 0;

// On is -1, so callers should test for nonzero rather than compare with 1.
int pointer_mode_is_on() { return g_pointer_mode ? -1 : 0; }
void pointer_mode_set(int on) { g_pointer_mode = on ? 1 : 0; }
void pointer_init_hook() {}
void pointer_shutdown_hook() {}

SDL_GPUDevice* ZANTORGetGPUDevice() { return g_gpu_device; }
SDL_Window* ZANTORGetWindow() { return g_window; }
tFrontendRenderer* ZANTORGetFrontendRenderer() { return g_frontend_renderer; }
tDebugOverlay* ZANTORGetDebugOverlay() { return g_debug_overlay; }
tCrtFilter* ZANTORGetCRTFilter() { return g_crt_filter; }

// The pointer can still be null afterwards, because the placeholder hook creates nothing.
void ensure_frontend_renderer() {
  if (!g_frontend_renderer) g_frontend_renderer = platform_hooks->frontend_render_create(nullptr, nullptr);
}

SDL_GPUPresentMode present_mode_for(bool vsync, bool mailbox_supported) {
  if (!vsync) return SDL_GPU_PRESENTMODE_IMMEDIATE;
  // SDL guarantees the VSYNC mode on every claimed window, so this fallback needs no support test
  // of its own.
  return mailbox_supported ? SDL_GPU_PRESENTMODE_MAILBOX : SDL_GPU_PRESENTMODE_VSYNC;
}

bool apply_swapchain_parameters() {
  if (!g_gpu_device || !g_window) return false;
  // Mailbox support only matters with Vsync on, so the driver isn't asked otherwise.
  bool mailbox = g_vsync && SDL_WindowSupportsGPUPresentMode(g_gpu_device, g_window, SDL_GPU_PRESENTMODE_MAILBOX);
  return SDL_SetGPUSwapchainParameters(g_gpu_device, g_window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR,
                                       present_mode_for(g_vsync != 0, mailbox));
}

void midi_config_path(char* out, size_t size, const char* midi_root) {
  const char* root = midi_root ? midi_root : SDL_GetBasePath();
  if (!root) root = "./";
  size_t n = std::strlen(root);
  // Avoids a doubled separator: "data" and "data/" both give "data/midi/wildmidi.cfg". The length
  // test keeps an empty root from being read at index -1.
  bool has_separator = n > 0 && (root[n - 1] == '/' || root[n - 1] == '\\');
  std::snprintf(out, size, "%s%smidi/wildmidi.cfg", root, has_separator ? "" : "/");
}

static void enter_working_directory(char* data_root) {
  // A folder the caller named must be enterable, or the program ends. An empty buffer selects the
  // program folder instead, where failure is tolerated.
  if (data_root[0]) {
    if (chdir(data_root) != 0) show_error_and_exit("Could not changed working directory to '%s'", data_root);
    return;
  }
  const char* base = SDL_GetBasePath();
  // With no base path, both the current folder and the empty buffer stay as they are.
  if (!base) return;
  std::snprintf(data_root, PLATFORM_PATH_SIZE, "%s", base);
  if (chdir(data_root) != 0) {
    // The program folder is only a default; the data checks report what is missing.
  }
}

// VR mode needs no desktop, only a device. Where no display exists, SDL's
// offscreen video driver still gives a windowless Vulkan device.
static bool init_sdl_video_for_vr() {
  if (SDL_Init(SDL_INIT_VIDEO)) return true;
  // SDL_GetHint also sees the matching environment variable, so a driver picked by the user is
  // respected and its failure stands.
  if (SDL_GetHint(SDL_HINT_VIDEO_DRIVER)) return false;
  SDL_Log("InitSDL: no display for the VR mode (%s); using the offscreen video driver", SDL_GetError());
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  return SDL_Init(SDL_INIT_VIDEO);
}

void platform_software_gpu_thread_default() {
  // Takes the smaller of the core count and the limit, and at least 1: 4 cores give 4 threads, 16
  // cores give 8.
  const int threads = SDL_min(PLATFORM_SOFTWARE_GPU_THREADS, SDL_max(1, SDL_GetNumLogicalCPUCores()));
  char value[16];
  std::snprintf(value, sizeof value, "%d", threads);
  SDL_setenv_unsafe("LP_NUM_THREADS", value, 0);  // 0: a value already there stays
}

static void init_vr_path(const char* midi_root) {
  // The property set below stores only the address of this struct, so it has to stay alive until
  // the device has been created.
  SDL_GPUVulkanOptions options{};
  if (!platform_hooks->vr_prepare_vulkan(&options))
    platform_hooks->vr_abort(
        "Couldn't prepare the OpenXR runtime; see zantor-vr.log (next to the executable, or in the per-user app "
        "data folder if that location wasn't writable).");
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, false);
  SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_PREFERLOWPOWER_BOOLEAN, false);
  // Read by our patch of SDL's Vulkan back end (scripts/sdl-patches).
  SDL_SetPointerProperty(props, SDL_PROP_GPU_DEVICE_CREATE_VULKAN_OPTIONS_POINTER, &options);
  g_gpu_device = SDL_CreateGPUDeviceWithProperties(props);
  SDL_DestroyProperties(props);
  if (!g_gpu_device) {
    char message[512];
    std::snprintf(message, sizeof message, "Couldn't create the GPU device: %s", SDL_GetError());
    // The SDL error text goes in as an argument, not as the format, since it may contain percent
    // signs.
    platform_hooks->vr_abort("%s", message);
  }

  // Sound is optional here: a failure is logged, the MIDI back ends are skipped and start-up goes
  // on.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    SDL_AudioSpec spec;
    int frames = 0;
    if (SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &frames))
      SDL_Log("VR audio: driver %s, default playback %s %d ch %d Hz (%d frames)", SDL_GetCurrentAudioDriver(),
              SDL_GetAudioFormatName(spec.format), spec.channels, spec.freq, frames);
    platform_hooks->init_midi_backends(midi_root);
  } else {
    SDL_Log("VR audio: SDL_INIT_AUDIO failed (%s); continuing without sound", SDL_GetError());
  }

  // Only the menu mode takes keyboard and pad input, so plain VR mode gets no focus window,
  // front-end renderer or InputInit from this path.
  if (g_vr_menu_mode) {
    // The operating system delivers keys only to a focused window, and VR has no other one.
    // Failing to make it is logged but not fatal.
    g_vr_focus_window = SDL_CreateWindow("ZANTOR VR - click here for keyboard focus", 1280, 800, SDL_WINDOW_RESIZABLE);
    if (g_vr_focus_window) {
      SDL_RaiseWindow(g_vr_focus_window);
      SDL_Log("VR menu mode: keyboard focus window created (id %u)", SDL_GetWindowID(g_vr_focus_window));
    } else {
      SDL_Log("VR menu mode: couldn't create the keyboard focus window: %s", SDL_GetError());
    }
    g_frontend_renderer = platform_hooks->frontend_render_create(nullptr, nullptr);
    // Without this hint SDL drops joystick events while none of the program's windows has the
    // focus, which is likely with a headset on.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    load_input_backend_settings();
    // The pad is attached before InputInit, so it already exists when input starts. A failed
    // attach only costs the VR controllers.
    if (!platform_hooks->vr_input_attach_pad(input_get_windows_backend() == 1))
      SDL_Log("VR input: no VR controller pad; Frame controllers will not reach the game");
    InputInit();
  }
  SDL_Log("GPU driver (VR mode): %s", SDL_GetGPUDeviceDriver(g_gpu_device));
}

static void centre_window_on_mouse_display() {
  float x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_Point point{static_cast<int>(x), static_cast<int>(y)};
  SDL_DisplayID display = SDL_GetDisplayForPoint(&point);
  // If no display is found the id is 0, and the macro then means the primary display.
  SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

static void init_desktop_path(const char* midi_root) {
  load_input_backend_settings();
  // The window starts hidden, and nothing in this function shows it.
  g_window = SDL_CreateWindow("ZANTOR", 640, 400, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!g_window) show_error_and_exit("Couldn't create window: %s", SDL_GetError());

  // Has to come before the device is created, because the thread count is passed through the
  // environment.
  platform_software_gpu_thread_default();
  // Offering SPIR-V, DXIL and MSL lets SDL choose between Vulkan, Direct3D 12 and Metal.
  g_gpu_device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL | SDL_GPU_SHADERFORMAT_MSL,
                                     false, nullptr);
  if (!g_gpu_device) show_error_and_exit("Couldn't create GPU device: %s", SDL_GetError());
  SDL_Log("GPU driver: %s", SDL_GetGPUDeviceDriver(g_gpu_device));
  SDL_Log("D32_FLOAT depth supported: %d",
          SDL_GPUTextureSupportsFormat(g_gpu_device, SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTURETYPE_2D,
                                       SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
              ? 1
              : 0);

  // Swapchain parameters can only be set on a claimed window, so this comes before
  // apply_swapchain_parameters.
  if (!SDL_ClaimWindowForGPUDevice(g_gpu_device, g_window))
    show_error_and_exit("Couldn't claim window for GPU device: %s", SDL_GetError());
  apply_swapchain_parameters();  // the driver's default mode serves when refused

  g_frontend_renderer = platform_hooks->frontend_render_create(g_gpu_device, g_window);
  g_debug_overlay = platform_hooks->debug_overlay_create(g_gpu_device, g_window);

  SDL_GPUTextureCreateInfo texture{};
  texture.type = SDL_GPU_TEXTURETYPE_2D;
  texture.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  // The texture is only sampled when drawing; its pixels arrive through the upload buffer made
  // below.
  texture.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
  texture.width = FRAME_TEXTURE_WIDTH;
  texture.height = FRAME_TEXTURE_HEIGHT;
  texture.layer_count_or_depth = 1;
  texture.num_levels = 1;
  texture.sample_count = SDL_GPU_SAMPLECOUNT_1;
  g_frame_texture = SDL_CreateGPUTexture(g_gpu_device, &texture);
  if (!g_frame_texture) show_error_and_exit("Couldn't create GPU texture: %s", SDL_GetError());

  g_crt_filter = platform_hooks->crt_filter_create(g_gpu_device, g_window);
  if (!g_crt_filter) SDL_Log("crt_filter: failed to create (CRT filter will be unavailable)");

  SDL_GPUTransferBufferCreateInfo transfer{};
  transfer.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  // One whole frame: 640 * 400 * 4 = 1,024,000 bytes.
  transfer.size = FRAME_TRANSFER_BYTES;
  g_frame_transfer_buffer = SDL_CreateGPUTransferBuffer(g_gpu_device, &transfer);
  if (!g_frame_transfer_buffer) show_error_and_exit("Couldn't create GPU transfer buffer: %s", SDL_GetError());

  // The relative name is looked up in the folder chosen by enter_working_directory. A missing icon
  // is simply skipped.
  if (SDL_Surface* icon = IMG_Load("zantor.ico")) {
    SDL_SetWindowIcon(g_window, icon);
    SDL_DestroySurface(icon);
  }
  centre_window_on_mouse_display();
  InputInit();
  platform_hooks->init_midi_backends(midi_root);
}

int InitSDL(char* data_root, const char* midi_root) {
  // SDL reads this hint while it initialises, so it must be set before SDL_Init. It stops SDL from
  // putting its own signal handlers in place of the ones installed next.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  install_termination_handlers();
  // Override priority makes the backend setting win over an environment variable of the same name.
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_DIRECTINPUT, input_get_windows_backend() == 1 ? "1" : "0",
                          SDL_HINT_OVERRIDE);

  bool started;
  if (g_vr_mode)
    started = init_sdl_video_for_vr();
  else
    started = SDL_Init(SDL_INIT_VIDEO);
  if (!started) show_error_and_exit("Couldn't initialize SDL: %s", SDL_GetError());
  // Without audio the game runs silently; the sound layer's start-up says so.
  if (!g_vr_mode && !g_snapshot_mode) SDL_InitSubSystem(SDL_INIT_AUDIO);

  pointer_init_hook();
  if (g_vr_mode) platform_hooks->vr_log_open();
  enter_working_directory(data_root);
  g_timer_mutex = SDL_CreateMutex();
  g_sample_mutex = SDL_CreateMutex();

  // Snapshot mode ends here with video, the working directory and both mutexes, but no window,
  // device or input. shutdown_platform skips the matching releases.
  if (g_snapshot_mode) return 0;
  if (g_vr_mode)
    init_vr_path(midi_root);
  else
    init_desktop_path(midi_root);
  return 0;
}

// The order runs from users to what they use: sound and input first, then the drawing objects, the
// device, the windows, SDL itself and finally the mutexes.
void shutdown_platform() {
  if (!g_snapshot_mode) {
    platform_hooks->DIGIShutdown();
    platform_hooks->MIDI_Shutdown();
    platform_hooks->MIDI_OS_Shutdown();
    platform_hooks->MIDI_OPL_Shutdown();
    input_shutdown();
    // The overlay, filter and renderer were created with the GPU device, so they go while it still
    // exists.
    if (g_debug_overlay) platform_hooks->debug_overlay_destroy(g_debug_overlay);
    g_debug_overlay = nullptr;
    if (g_crt_filter) platform_hooks->crt_filter_destroy(g_crt_filter);
    g_crt_filter = nullptr;
    if (g_frontend_renderer) platform_hooks->frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    if (g_gpu_device) {
      // Texture, buffer and window claim are all released through the device, so they must precede
      // its destruction.
      if (g_frame_texture) SDL_ReleaseGPUTexture(g_gpu_device, g_frame_texture);
      if (g_frame_transfer_buffer) SDL_ReleaseGPUTransferBuffer(g_gpu_device, g_frame_transfer_buffer);
      if (g_window) SDL_ReleaseWindowFromGPUDevice(g_gpu_device, g_window);
      SDL_DestroyGPUDevice(g_gpu_device);
    }
    g_frame_texture = nullptr;
    g_frame_transfer_buffer = nullptr;
    g_gpu_device = nullptr;
    // Destroyed only after the device has let go of its claim on it.
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    platform_hooks->vr_input_detach_pad();
    if (g_vr_focus_window) SDL_DestroyWindow(g_vr_focus_window);
    g_vr_focus_window = nullptr;
  }
  pointer_shutdown_hook();
  // SDL_Quit waits for SDL's timer thread, so the mutexes go after it: a timer
  // that still fires (an error exit with the game timer running) can then
  // never take a destroyed lock.
  SDL_Quit();
  // The table is emptied before its guarding mutex is destroyed, and after SDL_Quit, when no timer
  // can fire any more.
  timer_table_clear();
  if (g_sample_mutex) SDL_DestroyMutex(g_sample_mutex);
  g_sample_mutex = nullptr;
  if (g_timer_mutex) SDL_DestroyMutex(g_timer_mutex);
  g_timer_mutex = nullptr;
}
