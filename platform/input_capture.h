// The device side of redefining a binding: the slots saved around a
// redefinition and a baseline of every device's state, against which a new
// input is recognised. Every device enumeration discards the baseline, so a
// capture in progress starts over. Main thread only.
#pragma once
#include <cstdint>

#include "platform/input_bindings.h"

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

void input_backup_bindings();
void input_restore_bindings();
// Snapshots every device in table order; valid (and empty) without devices.
void input_capture_baseline();
// Frees the baseline and clears both flags.
void input_capture_free_baseline();
