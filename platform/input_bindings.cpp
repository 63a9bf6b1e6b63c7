#include "platform/input_bindings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/keyboard.h"
#include "base/settings.h"

// Player 1 on the letters, player 2 on the keypad block, then the two cheat
// keys; the key names are those the controls screens show.
const tInputAction input_action_table[INPUT_ACTION_COUNT] = {
    {"P1left", 44},      // Z
    {"P1right", 45},     // X
    {"P1up", 20},        // T, accelerate
    {"P1down", 33},      // F, brake
    {"P1upgear", 19},    // R
    {"P1downgear", 32},  // D
    {"P2left", 79},      // END
    {"P2right", 80},     // DOWN ARROW
    {"P2up", 73},        // PAGE UP
    {"P2down", 77},      // RIGHT ARROW
    {"P2upgear", 72},    // UP ARROW
    {"P2downgear", 76},  // CENTER
    {"P1cheat", 21},     // Y
    {"P2cheat", 71},     // HOME
};

tInputBinding g_input_bindings[INPUT_ACTION_COUNT];

// The slots that steer: left and right of each player.
constexpr unsigned STEER_LEFT = 0;
constexpr unsigned STEER_RIGHT = 1;
constexpr unsigned SLOTS_PER_PLAYER = 6;
constexpr int TRIGGER_AXIS_LEFT = 4;
constexpr int TRIGGER_AXIS_RIGHT = 5;

void input_binding_clear(tInputBinding* binding) {
  std::memset(binding, 0, sizeof *binding);
  binding->device_index = -1;
  binding->dir = 1;
  binding->deadzone = BINDING_DEFAULT_DEADZONE;
  binding->threshold = BINDING_DEFAULT_THRESHOLD;
}

void input_reset_bindings() {
  for (tInputBinding& b : g_input_bindings) input_binding_clear(&b);
}

void input_set_key_binding(unsigned slot, unsigned code) {
  if (slot >= INPUT_ACTION_COUNT) return;
  input_binding_clear(&g_input_bindings[slot]);
  if (code <= 127) key_bindings[slot] = static_cast<int32_t>(code);
}

void input_match_bindings() {
  for (tInputBinding& b : g_input_bindings) binding_resolve_device(&b);
}

static bool guid_is_zero(const SDL_GUID& g) {
  for (uint8_t byte : g.data)
    if (byte) return false;
  return true;
}

static bool field_matches(uint32_t wanted, uint32_t actual) { return wanted == 0 || wanted == actual; }

static bool ordinal_matches(const tInputBinding* b, const tInputDevice& d) {
  return b->ordinal < 0 || b->ordinal == d.ordinal;
}

// Whether the device is the one the record names: by instance id, by path,
// or by model and place in SDL's list; WinMM devices also by name, since
// their identity holds the id that a re-plug may change.
static bool binding_names_device(const tInputBinding* b, const tInputDevice& d) {
  if (b->device_id != 0 && b->device_id == d.device_id) return true;
  bool guid_any = guid_is_zero(b->guid);
  bool guid_same = std::memcmp(b->guid.data, d.guid.data, sizeof b->guid.data) == 0;
  if (guid_any || guid_same) {
    if (b->path[0] && d.path[0] && std::strcmp(b->path, d.path) == 0) return true;
    bool names_fit = !b->name[0] || !d.name[0] || std::strcmp(b->name, d.name) == 0;
    bool identifies = b->name[0] || b->vendor || b->product || !guid_any;
    if (field_matches(b->vendor, d.vendor) && field_matches(b->product, d.product) &&
        field_matches(b->version, d.version) && names_fit && ordinal_matches(b, d) && identifies)
      return true;
  }
  return !guid_same && d.is_winmm && b->name[0] && d.name[0] && std::strcmp(b->name, d.name) == 0 &&
         ordinal_matches(b, d);
}

void binding_resolve_device(tInputBinding* binding) {
  if (!binding || binding->type == BINDING_KEYBOARD || binding->type == BINDING_KEY) return;
  // Every read resolves: the cached position must stay cheap to confirm.
  if (binding->device_index >= 0 && binding->device_index < g_input_device_count) {
    uint32_t id = g_input_devices[binding->device_index].device_id;
    if (binding->device_id == 0 || binding->device_id == id) return;
  }
  binding->device_index = -1;
  for (int i = 0; i < g_input_device_count; ++i) {
    if (binding_names_device(binding, g_input_devices[i])) {
      binding->device_index = i;
      binding->device_id = g_input_devices[i].device_id;
      return;
    }
  }
}

static const tInputDevice* bound_device(const tInputBinding* b) {
  if (b->device_index < 0 || b->device_index >= g_input_device_count) return nullptr;
  return &g_input_devices[b->device_index];
}

// The axis as the device reports it, before rest, direction and inversion.
static int32_t raw_axis(const tInputBinding* b) {
  const tInputDevice* d = bound_device(b);
  if (!d) return 0;
  if (b->standard == 1 && d->is_gamepad && d->gamepad) {
    if (b->index < 0 || b->index >= SDL_GAMEPAD_AXIS_COUNT) return 0;
    return SDL_GetGamepadAxis(d->gamepad, static_cast<SDL_GamepadAxis>(b->index));
  }
  if (b->index >= 0 && b->index < d->axis_count && d->axes) return d->axes[b->index];
  return 0;
}

// Rest positions and thresholds come from the settings file and can be any
// 32-bit number, so the arithmetic is done in 64 bits.
static int64_t axis_value_wide(tInputBinding* b) {
  binding_resolve_device(b);
  int64_t v = raw_axis(b);
  if (b->mode == AXIS_PEDAL) v -= b->rest;
  if (b->dir < 0) v = -v;
  if (b->invert) v = -v;
  return v;
}

int binding_axis_value(tInputBinding* binding) {
  int64_t v = axis_value_wide(binding);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

static int64_t press_threshold(const tInputBinding* b) {
  return b->threshold <= 0 ? BINDING_DEFAULT_THRESHOLD : b->threshold;
}

// How far an axis has travelled past its dead zone (centred) or its press
// threshold (pedal), 0..258 of the way to the farther end of the axis.
static int axis_travel(tInputBinding* b) {
  int64_t v = axis_value_wide(b);
  bool pedal = b->mode == AXIS_PEDAL;
  int64_t start = pedal ? b->threshold : b->deadzone;
  if (start < 0) start = 0;
  if (v - start <= 0) return 0;
  // Gamepad triggers rest at 0 rather than at one end of a full-range axis.
  bool trigger = b->standard == 1 && (b->index == TRIGGER_AXIS_LEFT || b->index == TRIGGER_AXIS_RIGHT);
  int64_t base = trigger ? 0 : 32768;
  int64_t full = 32767;
  if (pedal) full = std::max(std::llabs(32767 - int64_t{b->rest}), std::llabs(base + b->rest));
  if (full - start <= 0) return STEERING_FULL;
  int64_t travel = (v - start) * STEERING_FULL / (full - start);
  if (travel < 0) return 0;
  return travel > STEERING_FULL ? STEERING_FULL : static_cast<int>(travel);
}

static bool button_down(const tInputBinding* b) {
  const tInputDevice* d = bound_device(b);
  if (!d) return false;
  if (b->standard == 1 && d->is_gamepad && d->gamepad) {
    if (b->index < 0 || b->index >= SDL_GAMEPAD_BUTTON_COUNT) return false;
    return SDL_GetGamepadButton(d->gamepad, static_cast<SDL_GamepadButton>(b->index));
  }
  return b->index >= 0 && b->index < d->button_count && d->buttons && d->buttons[b->index];
}

static bool hat_pointing(const tInputBinding* b) {
  const tInputDevice* d = bound_device(b);
  if (!d || b->index < 0 || b->index >= d->hat_count || !d->hats) return false;
  return (b->dir & d->hats[b->index]) != 0;
}

int binding_pressed(unsigned slot) {
  if (slot >= INPUT_ACTION_COUNT) return 0;
  int32_t code = key_bindings[slot];
  // Codes 128..139 are the DOS game's joystick pseudo-keys, never held keys.
  if (code >= 0 && code <= 127 && key_state[code]) return 1;
  tInputBinding* b = &g_input_bindings[slot];
  switch (b->type) {
    case BINDING_KEY:
      return b->scancode < KEY_STATE_SIZE && key_state[b->scancode] ? 1 : 0;
    case BINDING_BUTTON:
      binding_resolve_device(b);
      return button_down(b) ? 1 : 0;
    case BINDING_AXIS:
      return axis_value_wide(b) > press_threshold(b) ? 1 : 0;
    case BINDING_HAT:
      binding_resolve_device(b);
      return hat_pointing(b) ? 1 : 0;
    default:
      return 0;
  }
}

int binding_steering(int player) {
  unsigned s = player ? SLOTS_PER_PLAYER : 0;
  tInputBinding* left = &g_input_bindings[s + STEER_LEFT];
  tInputBinding* right = &g_input_bindings[s + STEER_RIGHT];
  int l = left->type == BINDING_AXIS ? axis_travel(left) : 0;
  int r = right->type == BINDING_AXIS ? axis_travel(right) : 0;
  return l - r;
}

void binding_read_state(const tInputBinding* binding, tBindingState* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (!binding) return;
  // The caller's record is a live slot: resolve on a copy.
  tInputBinding b = *binding;
  binding_resolve_device(&b);
  switch (b.type) {
    case BINDING_HAT:
      out->active = hat_pointing(&b);
      break;
    case BINDING_AXIS:
      out->raw = raw_axis(&b);
      out->scaled = axis_travel(&b);
      out->active = axis_value_wide(&b) > press_threshold(&b);
      break;
    case BINDING_BUTTON:
      out->active = button_down(&b);
      break;
    default:
      break;
  }
}

int input_extra_throttle() { return 0; }
int input_extra_brake() { return 0; }
int input_extra_steering() { return 0; }

void input_clear_outputs(int* throttle, int* brake, int* steering) {
  if (throttle) *throttle = 0;
  if (brake) *brake = 0;
  if (steering) *steering = 0;
}
