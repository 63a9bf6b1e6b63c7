// The device side of redefining a binding: the slots saved around a
// redefinition, a baseline of every device's state against which a new
// input is recognised, the record built from the first input that differs,
// storing it into a slot (a centred stick binds both steering directions),
// and the texts by which the controls screens show a binding. Every device
// enumeration discards the baseline, so a capture in progress starts over.
// Main thread only.
#pragma once
#include <cstdint>

#include "platform/input_bindings.h"

constexpr int KEY_NAME_COUNT = 140;
// The name of each legacy key code 0..139, null for a key without one: such
// a key cannot be bound, and the key scan passes over it.
extern const char* const key_names[KEY_NAME_COUNT];

struct tInputBaseline {
  uint32_t device_id;
  int32_t axis_count, button_count, hat_count;
  int32_t* axes;  // owned copies; null when their allocation failed
  uint8_t* buttons;
  uint8_t* hats;
  int32_t pad_axes[INPUT_PAD_AXES];        // standard gamepad axes, 0 where the pad lacks one
  uint8_t pad_buttons[INPUT_PAD_BUTTONS];  // standard gamepad buttons, 0 where the pad lacks one
};

extern tInputBinding g_input_bindings_backup[INPUT_ACTION_COUNT];
extern tInputBaseline* g_capture_baseline;
extern int g_capture_baseline_count;
extern uint8_t g_capture_baseline_taken;  // the baseline is valid
extern uint8_t g_capture_holding;         // a captured input may still be held
extern tInputBinding g_captured_binding;  // the last captured record

// Capture thresholds: how far an input must move from its baseline.
constexpr int32_t CAPTURE_STICK_DELTA = 11999;    // sticks and joystick axes: more than this
constexpr int32_t CAPTURE_TRIGGER_DELTA = 5999;   // gamepad triggers (axes 4 and 5)
constexpr int32_t PEDAL_CAPTURE_DEADZONE = 4000;  // dead zone of a captured pedal

void input_backup_bindings();
void input_restore_bindings();
// Snapshots every device in table order; valid (and empty) without devices.
void input_capture_baseline();
// Frees the baseline and clears both flags.
void input_capture_free_baseline();
// Once per frame while `slot` waits for its new input: 1 with a complete
// record in *out when an input was captured. After a capture nothing new is
// taken until the captured input is let go (which takes a new baseline).
int input_capture_binding(unsigned slot, tInputBinding* out);
// An axis record for `slot` on `device` (the steering slots 0, 1, 6, 7 get a
// centred axis, the others a pedal resting at the baseline value).
void input_make_axis_binding(tInputBinding* out, const tInputDevice* device, unsigned slot, int axis,
                             int32_t baseline, int32_t delta, int standard);
// Stores a record into a slot with the slot's own key; a centred axis in a
// steering slot also goes, mirrored, into the other steering slot of that
// player. A legacy joystick code (128 or more) in key_bindings gives way to
// the action's default key.
void input_store_binding(unsigned slot, const tInputBinding* binding);
// "Keyboard", a key name, "button 3", "A", "leftx -", "axis 2 +", "hat 0",
// "Unbound"; cut to size - 1 characters.
void binding_display_name(const tInputBinding* binding, char* out, int size);
// The text of action row 0..13 (its device input, else its key).
void binding_row_display_name(unsigned row, char* out, int size);
