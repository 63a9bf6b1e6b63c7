// The table of plugged-in gamepads and joysticks with their current axis,
// button and hat states, which the binding slots, binding capture and the
// menu-key mapper read. Two back ends: SDL's joystick and gamepad layer (the
// default), or the Windows multimedia joysticks ("WinMM", see
// winmm_joystick.h). Hot-plug events schedule a re-enumeration 250 ms after
// the last one. Main thread only.
#pragma once
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>

#include <cstdint>

constexpr int INPUT_NAME_SIZE = 128;   // device names of at most 127 characters
constexpr int INPUT_PATH_SIZE = 260;   // device paths of at most 259 characters
constexpr int INPUT_PAD_BUTTONS = 26;  // standard gamepad buttons 0..25
constexpr int INPUT_PAD_AXES = 6;      // standard gamepad axes 0..5
constexpr int INPUT_WINMM_MAX_BUTTONS = 32;
constexpr uint32_t INPUT_WINMM_ID_BIT = 0x80000000u;  // device_id of a WinMM device
constexpr int INPUT_VR_PAD_ORDINAL_BASE = 64;         // the VR pad beside WinMM devices
constexpr uint64_t INPUT_RESCAN_DELAY_MS = 250;
constexpr uint64_t INPUT_WINMM_CHECK_MS = 1000;

// Values of g_windows_input_backend.
constexpr int INPUT_BACKEND_WINMM = 0;
constexpr int INPUT_BACKEND_SDL = 1;

struct tInputDevice {
  SDL_Joystick* joystick;  // for a gamepad, the gamepad's joystick; none for WinMM
  SDL_Gamepad* gamepad;    // only when opened as a gamepad
  SDL_GUID guid;           // SDL's joystick GUID, or the WinMM identity
  uint32_t device_id;      // SDL instance id; WinMM: id + 1 with bit 31 set
  uint16_t vendor, product, version;
  int32_t axis_count, button_count, hat_count;
  int32_t* axes;       // -32768..32767
  int32_t* axes_prev;  // as at the end of the last enumeration
  uint8_t* buttons;    // nonzero = down
  uint8_t* buttons_prev;
  uint8_t pad_buttons_prev[INPUT_PAD_BUTTONS];
  uint8_t* hats;  // 1 up, 2 right, 4 down, 8 left
  char name[INPUT_NAME_SIZE];
  char path[INPUT_PATH_SIZE];
  int32_t ordinal;  // position in SDL's list (VR pad: 64 + position); WinMM: the id
  uint8_t is_gamepad;
  uint8_t is_winmm;
  uint32_t winmm_id;
  uint8_t axis_source[6];  // WinMM: which position field feeds each axis (0 X .. 5 V)
  uint32_t axis_min[6], axis_max[6];
};

extern int g_windows_input_backend;  // INPUT_BACKEND_SDL (initially) or INPUT_BACKEND_WINMM
extern tInputDevice* g_input_devices;
extern int g_input_device_count;
extern uint8_t g_input_initialised;
extern uint8_t g_input_enumerating;
extern uint8_t g_input_rescan_pending;
extern uint64_t g_input_rescan_due;    // SDL ticks (ms)
extern uint32_t g_winmm_present_mask;  // bit n: WinMM id n answered at the last check
extern uint64_t g_winmm_next_check;    // SDL ticks (ms)

// Start-up: resets the binding slots, starts SDL's joystick and gamepad
// subsystems for the SDL back end and enumerates. A second call does nothing.
void InputInit();
void input_shutdown();
// 1 selects SDL, anything else WinMM; a change rebuilds the table at once.
void InputSetWindowsBackend(int backend);
int input_get_windows_backend();
// The clock (ms) of the re-enumeration and WinMM check times: SDL's unless
// a test gives one of its own; nullptr goes back to SDL's.
void input_use_clock(uint64_t (*clock)());
// Every SDL event passes here: device arrivals and removals schedule a
// re-enumeration 250 ms later.
void input_handle_event(const SDL_Event* event);
// Once per main-loop pass after the event queue is drained: a due
// re-enumeration, the WinMM presence check, then every device's state.
void input_poll_winmm();
void input_enumerate_devices();
// Opens one SDL device and appends it; 1 on success.
int InputOpenDevice(SDL_JoystickID id, int ordinal);
void input_read_winmm_device(tInputDevice* device);
int input_device_count();
const tInputDevice* input_device_at(int index);  // null outside 0..count-1
// Allocates the state arrays zero-filled; on failure frees the record, 0.
int input_device_alloc_state(tInputDevice* device);
void input_device_free(tInputDevice* device);
void input_noop_hook();

// The WinMM identity kept in a device's GUID: "WMM\0", manufacturer, product,
// id, FNV-1a hash of the name, axis and button counts.
SDL_GUID input_winmm_guid(uint16_t manufacturer, uint16_t product, uint32_t id, const char* name, uint32_t axes,
                          uint32_t buttons);
// A WinMM axis scaled from its raw range to -32768..32767 (0 for an empty range).
int32_t input_winmm_axis_value(uint32_t raw, uint32_t min, uint32_t max);
// A WinMM hat angle as one of eight direction masks (0 centred).
uint8_t input_winmm_hat_mask(uint32_t pov);
