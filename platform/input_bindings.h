// The 14 input actions and their binding slots: each slot holds a keyboard
// key (key_bindings) and optionally one device input, a button, an axis or a
// hat of a gamepad or joystick. A slot finds its device again by identity
// after re-enumeration or in a later run. The game tick reads
// binding_pressed and binding_steering; the controls screens read
// binding_read_state. Main thread only.
#pragma once
#include <SDL3/SDL_guid.h>

#include <cstdint>

#include "platform/input_devices.h"

constexpr int INPUT_ACTION_COUNT = 14;
constexpr int STEERING_FULL = 258;  // analog steering and axis travel run 0..258

// Record kinds.
constexpr uint32_t BINDING_KEYBOARD = 0;  // no device input
constexpr uint32_t BINDING_KEY = 1;       // the record's own scancode
constexpr uint32_t BINDING_BUTTON = 2;
constexpr uint32_t BINDING_AXIS = 3;
constexpr uint32_t BINDING_HAT = 4;

// Axis modes.
constexpr uint32_t AXIS_CENTERED = 0;
constexpr uint32_t AXIS_PEDAL = 1;

constexpr int32_t BINDING_DEFAULT_DEADZONE = 8000;
constexpr int32_t BINDING_DEFAULT_THRESHOLD = 12000;

struct tInputAction {
  const char* name;  // also the key of the slot's line in ZANTOR.INI
  int32_t default_code;
};
extern const tInputAction input_action_table[INPUT_ACTION_COUNT];

struct tInputBinding {
  uint32_t type;         // BINDING_*
  int32_t device_index;  // cached table position, -1 none
  SDL_GUID guid;         // all zero = any
  uint32_t device_id;    // instance id; 0 = none recorded
  uint16_t vendor;       // 0 = any
  uint16_t product;      // 0 = any
  uint16_t version;      // 0 = any
  int32_t index;         // button, axis or hat number
  int32_t dir;           // axis +1 / -1; hat direction mask
  uint32_t mode;         // AXIS_CENTERED or AXIS_PEDAL
  int32_t deadzone;
  int32_t threshold;
  int32_t rest;  // pedal rest position in raw axis units
  uint8_t invert;
  uint8_t standard;            // index is a standard gamepad button or axis number
  uint32_t scancode;           // the slot's key when stored; for BINDING_KEY the key itself
  int32_t ordinal;             // -1 = any
  char name[INPUT_NAME_SIZE];  // empty = any
  char path[INPUT_PATH_SIZE];
};
extern tInputBinding g_input_bindings[INPUT_ACTION_COUNT];

struct tBindingState {
  int32_t raw;
  int32_t scaled;  // 0..258
  uint8_t active;
};

// A slot's reset record: keyboard only, no device.
void input_binding_clear(tInputBinding* binding);
void input_reset_bindings();
void input_set_key_binding(unsigned slot, unsigned code);
void input_match_bindings();
void binding_resolve_device(tInputBinding* binding);
int binding_axis_value(tInputBinding* binding);
int binding_pressed(unsigned slot);
// Player 0 or 1 (any nonzero value is player 1): -258..258, positive = left.
int binding_steering(int player);
void binding_read_state(const tInputBinding* binding, tBindingState* out);
// Extra analog sources for player 1; none in this system.
int input_extra_throttle();
int input_extra_brake();
int input_extra_steering();
void input_clear_outputs(int* throttle, int* brake, int* steering);
