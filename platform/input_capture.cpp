/*
 * Turns a press on a pad or joystick into a binding record for one action slot, and gives bindings
 * their display texts. A capture compares the live device table with a snapshot taken earlier, so
 * an input already held at that time does not count until it is let go. The first input that
 * qualifies fills a record, and a copy of it is kept so that the next capture can wait for its
 * release. Storing the record in a slot is a separate step, and backup and restore copy the whole
 * slot table around such edits.
 */
#include "platform/input_capture.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"

// clang-format off
const char* const key_names[KEY_NAME_COUNT] = {
    nullptr, nullptr, "1", "2", "3", "4", "5", "6", "7", "8",                                        // 0..9
    "9", "0", "-", "+", "BACKSPACE", "TAB", "Q", "W", "E", "R",                                      // 10..19
    "T", "Y", "U", "I", "O", "P", "[", "]", "ENTER", "CONTROL",                                      // 20..29
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";",                                                // 30..39
    "'", "`", "LEFT SHIFT", "\\", "Z", "X", "C", "V", "B", "N",                                      // 40..49
    "M", ",", ".", "/", "RIGHT SHIFT", "*", "ALT", "SPACE", "CAPS LOCK", "F1",                       // 50..59
    "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "NUM LOCK",                               // 60..69
    "SCROLL LOCK", "HOME", "UP ARROW", "PAGE UP", "-", "LEFT ARROW", "CENTER", "RIGHT ARROW", "+", "END",  // 70..79
    "DOWN ARROW", "PAGE DOWN", "INSERT", "DELETE", nullptr, nullptr, nullptr, "F11", "F12", nullptr,  // 80..89
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,        // 90..99
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,        // 100..109
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,        // 110..119
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                          // 120..127
    "JOY 1 FIRE 1", "JOY 1 FIRE 2", "JOY 2 FIRE 1", "JOY 2 FIRE 2",                                  // 128..131
    "JOY 1 UP", "JOY 1 DOWN", "JOY 1 LEFT", "JOY 1 RIGHT",                                           // 132..135
    "JOY 2 UP", "JOY 2 DOWN", "JOY 2 LEFT", "JOY 2 RIGHT",                                           // 136..139
};
// clang-format on

tInputBinding g_input_bindings_backup[INPUT_ACTION_COUNT];
// One entry per device present at the snapshot, each owning its three arrays. Entries are looked
// up by device id, because positions in the device table can shift.
tInputBaseline* g_capture_baseline = nullptr;
int g_capture_baseline_count = 0;
// Kept apart from the pointer: with no devices the pointer stays null, and this flag still records
// that a snapshot was taken.
uint8_t g_capture_baseline_taken = 0;
// Set by take() and cleared when the snapshot is freed; while it is 1 no new input is captured.
uint8_t g_capture_holding = 0;
// The last captured record, consulted while g_capture_holding is 1 to see whether its input is
// still down.
tInputBinding g_captured_binding;

// Only the device records are saved; the key codes in key_bindings are not part of the backup.
void input_backup_bindings() { std::memcpy(g_input_bindings_backup, g_input_bindings, sizeof g_input_bindings); }

void input_restore_bindings() {
  std::memcpy(g_input_bindings, g_input_bindings_backup, sizeof g_input_bindings);
  // Devices may have come or gone since the backup, so the restored table positions have to be
  // confirmed or looked up again.
  input_match_bindings();
}

// Also resets both flags, so the next input_capture_binding takes a new snapshot. Calling it with
// nothing allocated is harmless: the count is 0 and free accepts null.
void input_capture_free_baseline() {
  for (int i = 0; i < g_capture_baseline_count; ++i) {
    std::free(g_capture_baseline[i].axes);
    std::free(g_capture_baseline[i].buttons);
    std::free(g_capture_baseline[i].hats);
  }
  std::free(g_capture_baseline);
  g_capture_baseline = nullptr;
  g_capture_baseline_count = 0;
  g_capture_baseline_taken = 0;
  g_capture_holding = 0;
}

// A copy of `count` elements, or null (no elements, or no memory: that input
// then compares against 0).
template <typename T>
static T* copy_of(const T* source, int32_t count) {
  if (!source || count <= 0) return nullptr;
  T* copy = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
  if (copy) std::memcpy(copy, source, sizeof(T) * static_cast<size_t>(count));
  return copy;
}

void input_capture_baseline() {
  // Releases the arrays of the previous snapshot and clears the holding flag, which is what arms
  // the next capture.
  input_capture_free_baseline();
  if (g_input_device_count > 0) {
    // Zeroed memory matters here: standard axes and buttons that a pad lacks are skipped below and
    // must read as 0.
    g_capture_baseline =
        static_cast<tInputBaseline*>(std::calloc(static_cast<size_t>(g_input_device_count), sizeof(tInputBaseline)));
  }
  if (g_capture_baseline) {
    // The count is set only once the array exists, so loops over it never follow a null pointer.
    g_capture_baseline_count = g_input_device_count;
    for (int i = 0; i < g_input_device_count; ++i) {
      const tInputDevice& d = g_input_devices[i];
      tInputBaseline& e = g_capture_baseline[i];
      e.device_id = d.device_id;
      e.axis_count = d.axis_count;
      e.button_count = d.button_count;
      e.hat_count = d.hat_count;
      e.axes = copy_of(d.axes, d.axis_count);
      e.buttons = copy_of(d.buttons, d.button_count);
      e.hats = copy_of(d.hats, d.hat_count);
      if (!d.is_gamepad || !d.gamepad) continue;
      for (int a = 0; a < INPUT_PAD_AXES; ++a) {
        SDL_GamepadAxis axis = static_cast<SDL_GamepadAxis>(a);
        if (SDL_GamepadHasAxis(d.gamepad, axis)) e.pad_axes[a] = SDL_GetGamepadAxis(d.gamepad, axis);
      }
      for (int b = 0; b < INPUT_PAD_BUTTONS; ++b) {
        SDL_GamepadButton button = static_cast<SDL_GamepadButton>(b);
        if (SDL_GamepadHasButton(d.gamepad, button)) e.pad_buttons[b] = SDL_GetGamepadButton(d.gamepad, button);
      }
    }
  }
  g_capture_baseline_taken = 1;
}

// ---- capture ----

namespace {

// Slots 0 and 1 are player 1's left and right, 6 and 7 player 2's, as ordered in
// input_action_table.
bool steering_slot(unsigned slot) { return slot == 0 || slot == 1 || slot == 6 || slot == 7; }

// The absolute value, held at INT32_MAX. Taking 64 bits lets a caller pass a difference of two
// 32-bit numbers without overflow.
int32_t magnitude(int64_t v) { return v < 0 ? static_cast<int32_t>(-v > INT32_MAX ? INT32_MAX : -v) : static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); }

// The baseline entry of a device, or null (every baseline value then counts
// as 0 and nothing as held).
tInputBaseline* baseline_of(uint32_t device_id) {
  // A device plugged in after the snapshot finds no entry here.
  for (int i = 0; i < g_capture_baseline_count; ++i)
    if (g_capture_baseline[i].device_id == device_id) return &g_capture_baseline[i];
  return nullptr;
}

// A record of `kind` with the device's identity, the slot's key and the
// defaults every captured record starts from.
void start_record(tInputBinding* b, const tInputDevice* d, unsigned slot, uint32_t kind) {
  // Callers pass an uninitialised local, so rest, invert, standard and index get their zero from
  // this line.
  std::memset(b, 0, sizeof *b);
  b->type = kind;
  b->device_index = -1;
  // The position is found by address: d has to point into g_input_devices, as a pointer to a copy
  // would leave device_index at -1.
  for (int i = 0; i < g_input_device_count; ++i)
    if (&g_input_devices[i] == d) b->device_index = i;
  b->device_id = d->device_id;
  b->guid = d->guid;
  b->vendor = d->vendor;
  b->product = d->product;
  b->version = d->version;
  b->ordinal = d->ordinal;
  SDL_strlcpy(b->name, d->name, sizeof b->name);
  SDL_strlcpy(b->path, d->path, sizeof b->path);
  // The slot is not checked here, so callers must have made sure it is below INPUT_ACTION_COUNT.
  b->scancode = static_cast<uint32_t>(key_bindings[slot]);
  b->dir = 1;
  b->mode = AXIS_CENTERED;
  b->deadzone = BINDING_DEFAULT_DEADZONE;
  b->threshold = BINDING_DEFAULT_THRESHOLD;
}

int take(const tInputBinding& b, tInputBinding* out) {
  *out = b;
  // From here on input_capture_binding reports nothing until this input is released.
  g_captured_binding = b;
  g_capture_holding = 1;
  return 1;
}

// The resolved device of a record, or null.
const tInputDevice* resolved_device(tInputBinding* b) {
  // Resolving may write a new device_index and device_id into the record, so const records have to
  // be copied before they come here.
  binding_resolve_device(b);
  return input_device_at(b->device_index);
}

bool pad_of(const tInputDevice* d) { return d && d->is_gamepad && d->gamepad; }

int32_t raw_axis_of(tInputBinding* b) {
  const tInputDevice* d = resolved_device(b);
  if (!d) return 0;
  // Standard axis numbers have a meaning only for an open gamepad; any other record indexes the
  // device's raw axes. A missing device or an index out of range reads as 0.
  if (b->standard == 1 && pad_of(d))
    return b->index >= 0 && b->index < SDL_GAMEPAD_AXIS_COUNT
               ? SDL_GetGamepadAxis(d->gamepad, static_cast<SDL_GamepadAxis>(b->index))
               : 0;
  return d->axes && b->index >= 0 && b->index < d->axis_count ? d->axes[b->index] : 0;
}

// Whether the input of the last capture is still held.
bool captured_input_held() {
  tInputBinding& b = g_captured_binding;
  switch (b.type) {
    case BINDING_HAT: {
      const tInputDevice* d = resolved_device(&b);
      // One remaining direction is enough: after capturing the diagonal 3 (up 1 and right 2), a
      // hat that now reads 1 still counts as held.
      return d && d->hats && b.index >= 0 && b.index < d->hat_count && (b.dir & d->hats[b.index]) != 0;
    }
    case BINDING_BUTTON: {
      const tInputDevice* d = resolved_device(&b);
      // A device that is gone counts as released, so unplugging it with the button down does not
      // block later captures.
      if (!d) return false;
      if (b.standard == 1 && pad_of(d))
        return b.index >= 0 && b.index < SDL_GAMEPAD_BUTTON_COUNT &&
               SDL_GetGamepadButton(d->gamepad, static_cast<SDL_GamepadButton>(b.index));
      return d->buttons && b.index >= 0 && b.index < d->button_count && d->buttons[b.index];
    }
    case BINDING_AXIS: {
      // A captured steering axis has rest 0 and dead zone 8000, so it is still held at 8001 and
      // let go at 8000, to either side. A pedal is measured from its own rest position.
      const int32_t deadzone = b.deadzone <= 0 ? BINDING_DEFAULT_DEADZONE : b.deadzone;
      return magnitude(int64_t{raw_axis_of(&b)} - b.rest) > deadzone;
    }
    default:
      return false;
  }
}

// A gamepad: its standard buttons, then its standard axes; its raw
// joystick inputs are not looked at.
int capture_from_pad(const tInputDevice* d, tInputBaseline* base, unsigned slot, tInputBinding* out) {
  // Buttons come before axes and low numbers before high ones, which decides between inputs
  // pressed at the same time.
  for (int button = 0; button < INPUT_PAD_BUTTONS; ++button) {
    SDL_GamepadButton sb = static_cast<SDL_GamepadButton>(button);
    if (!SDL_GamepadHasButton(d->gamepad, sb)) continue;
    const bool down = SDL_GetGamepadButton(d->gamepad, sb);
    if (base && base->pad_buttons[button]) {
      // Held when the row started waiting: ignored until let go.
      if (!down) base->pad_buttons[button] = 0;
      continue;
    }
    if (!down) continue;
    tInputBinding b;
    start_record(&b, d, slot, BINDING_BUTTON);
    b.index = button;
    b.standard = 1;
    return take(b, out);
  }
  for (int axis = 0; axis < INPUT_PAD_AXES; ++axis) {
    SDL_GamepadAxis sa = static_cast<SDL_GamepadAxis>(axis);
    if (!SDL_GamepadHasAxis(d->gamepad, sa)) continue;
    // Movement is measured from the snapshot, so an axis that already stood off centre is not
    // captured until it moves far enough from there.
    const int32_t rest = base ? base->pad_axes[axis] : 0;
    const int32_t delta = SDL_GetGamepadAxis(d->gamepad, sa) - rest;
    // Standard axes 0 to 3 are the two sticks, 4 and 5 the triggers, and each kind has its own
    // limit.
    const int32_t needed = axis < 4 ? CAPTURE_STICK_DELTA : CAPTURE_TRIGGER_DELTA;
    if (magnitude(delta) <= needed) continue;
    tInputBinding b;
    input_make_axis_binding(&b, d, slot, axis, rest, delta, 1);
    return take(b, out);
  }
  return 0;
}

// A joystick or WinMM device: buttons, hats, then axes.
int capture_from_joystick(const tInputDevice* d, tInputBaseline* base, unsigned slot, tInputBinding* out) {
  for (int button = 0; button < d->button_count && d->buttons; ++button) {
    // The device may now report more buttons than the snapshot holds, or the copy may be null;
    // such buttons count as not held.
    uint8_t* held = base && base->buttons && button < base->button_count ? &base->buttons[button] : nullptr;
    const bool down = d->buttons[button] != 0;
    if (held && *held) {
      if (!down) *held = 0;
      continue;
    }
    if (!down) continue;
    tInputBinding b;
    start_record(&b, d, slot, BINDING_BUTTON);
    b.index = button;
    return take(b, out);
  }
  for (int hat = 0; hat < d->hat_count && d->hats; ++hat) {
    uint8_t* held = base && base->hats && hat < base->hat_count ? &base->hats[hat] : nullptr;
    const uint8_t mask = d->hats[hat];
    // A hat held at the snapshot has to return to centre first; swinging it to another direction
    // is not enough.
    if (held && *held) {
      if (!mask) *held = 0;
      continue;
    }
    if (!mask) continue;
    tInputBinding b;
    start_record(&b, d, slot, BINDING_HAT);
    b.index = hat;
    b.dir = mask;  // a diagonal keeps both directions
    return take(b, out);
  }
  for (int axis = 0; axis < d->axis_count && d->axes; ++axis) {
    // An axis the snapshot does not cover is compared with 0.
    const int32_t rest = base && base->axes && axis < base->axis_count ? base->axes[axis] : 0;
    const int32_t delta = d->axes[axis] - rest;
    // One limit serves every axis here, since raw numbering does not tell triggers from sticks.
    if (magnitude(delta) <= CAPTURE_STICK_DELTA) continue;
    tInputBinding b;
    input_make_axis_binding(&b, d, slot, axis, rest, delta, 0);
    return take(b, out);
  }
  return 0;
}

}  // namespace

void input_make_axis_binding(tInputBinding* out, const tInputDevice* device, unsigned slot, int axis,
                             int32_t baseline, int32_t delta, int standard) {
  // On a bad argument the record in out stays untouched.
  if (!out || !device || slot >= INPUT_ACTION_COUNT) return;
  start_record(out, device, slot, BINDING_AXIS);
  out->index = axis;
  // The sign makes later readings positive in the captured direction. A pedal resting at 32767 and
  // pressed to 10000 has delta -22767, so dir is -1 and binding_axis_value gives -(10000 - 32767)
  // = 22767, past the threshold of 12000.
  out->dir = delta >= 0 ? 1 : -1;
  if (steering_slot(slot)) {
    out->mode = AXIS_CENTERED;
    out->deadzone = BINDING_DEFAULT_DEADZONE;
    // captured_input_held subtracts rest in both modes, so a centred axis needs 0 here.
    out->rest = 0;
  } else {
    // A pedal rests where the axis stood before it moved.
    out->mode = AXIS_PEDAL;
    // This dead zone serves the release check in captured_input_held; axis_travel starts a pedal
    // at its threshold instead.
    out->deadzone = PEDAL_CAPTURE_DEADZONE;
    out->rest = baseline;
  }
  out->threshold = BINDING_DEFAULT_THRESHOLD;
  out->standard = standard ? 1 : 0;
}

// Meant to be called repeatedly while a row waits for input: 1 comes back once per press with the
// record in out, 0 otherwise. The record is not stored in the slot; that takes
// input_store_binding.
int input_capture_binding(unsigned slot, tInputBinding* out) {
  if (slot >= INPUT_ACTION_COUNT || !out) return 0;
  // Taken before any comparison, so a button already down at the first call is not mistaken for a
  // new press.
  if (!g_capture_baseline_taken) input_capture_baseline();
  if (g_capture_holding) {
    // Each press is captured once: the next capture waits until it is let go.
    if (!captured_input_held()) input_capture_baseline();
    // The call that notices the release returns 0 as well; the new snapshot is first compared on
    // the next call.
    return 0;
  }
  // With presses on two devices in the same pass, the one earlier in the table wins.
  for (int i = 0; i < g_input_device_count; ++i) {
    const tInputDevice* d = &g_input_devices[i];
    tInputBaseline* base = baseline_of(d->device_id);
    int got = pad_of(d) ? capture_from_pad(d, base, slot, out) : capture_from_joystick(d, base, slot, out);
    if (got) return 1;
  }
  return 0;
}

// The slot's keyboard code, a legacy joystick code replaced there by the
// action's default key.
static uint32_t own_key_code(unsigned slot) {
  // This changes key_bindings itself, not just the result: slot 0 holding 134 (JOY 1 LEFT) is set
  // back to 44, the Z key.
  if (key_bindings[slot] >= 128) key_bindings[slot] = input_action_table[slot].default_code;
  return static_cast<uint32_t>(key_bindings[slot]);
}

void input_store_binding(unsigned slot, const tInputBinding* binding) {
  if (slot >= INPUT_ACTION_COUNT || !binding) return;
  const tInputBinding b = *binding;  // the caller may pass a slot itself
  g_input_bindings[slot] = b;
  // The key comes from the target slot and not from the record, which may have been captured or
  // copied from another slot.
  g_input_bindings[slot].scancode = own_key_code(slot);
  binding_resolve_device(&g_input_bindings[slot]);
  // Slot ^ 1 pairs 0 with 1 and 6 with 7. Storing an axis with dir -1 in slot 0 gives slot 1 the
  // same axis with dir +1, replacing the device input slot 1 had. Pedals, buttons and hats leave
  // the partner alone.
  if (steering_slot(slot) && b.type == BINDING_AXIS && b.mode == AXIS_CENTERED) {
    // One centred stick steers both ways.
    const unsigned partner = slot ^ 1u;
    g_input_bindings[partner] = b;
    g_input_bindings[partner].dir = -b.dir;
    // The partner keeps its own keyboard key; only its device input is replaced.
    g_input_bindings[partner].scancode = own_key_code(partner);
    binding_resolve_device(&g_input_bindings[partner]);
  }
}

// ---- display texts ----

static const char* key_name_of(int64_t code) {
  // The 64-bit parameter takes unsigned scancodes and signed key codes alike, so a huge scancode
  // stays beyond the table instead of turning negative. Codes inside the table without a name also
  // give null.
  return code >= 0 && code < KEY_NAME_COUNT ? key_names[code] : nullptr;
}

// Each kind tries its most specific text first and falls back to a plain number, so out receives a
// terminated text whenever size is positive.
void binding_display_name(const tInputBinding* binding, char* out, int size) {
  if (!out || size <= 0) return;
  const size_t n = static_cast<size_t>(size);
  if (!binding || binding->type == BINDING_KEYBOARD) {
    SDL_strlcpy(out, "Keyboard", n);
    return;
  }
  const char* sign = binding->dir < 0 ? "-" : "+";
  switch (binding->type) {
    case BINDING_KEY: {
      const char* name = key_name_of(binding->scancode);
      if (name)
        SDL_strlcpy(out, name, n);
      else
        std::snprintf(out, n, "Keyboard %d", static_cast<int>(binding->scancode));
      return;
    }
    case BINDING_BUTTON:
      if (binding->standard == 1 && binding->index >= 0 && binding->index < SDL_GAMEPAD_BUTTON_COUNT) {
        static const char* const LABELS[] = {"A", "B", "X", "Y", "Cross", "Circle", "Square", "Triangle"};
        const SDL_GamepadButton button = static_cast<SDL_GamepadButton>(binding->index);
        // Resolving writes to the record, and the caller's is const.
        tInputBinding copy = *binding;
        const tInputDevice* d = resolved_device(&copy);
        if (pad_of(d)) {
          const int label = SDL_GetGamepadButtonLabel(d->gamepad, button);
          // SDL numbers its face button labels from 1 in the order of LABELS, with 0 for unknown.
          // The same button can thus read "A" on one connected pad and "Cross" on another.
          if (label >= 1 && label <= 8) {
            SDL_strlcpy(out, LABELS[label - 1], n);
            return;
          }
        }
        // SDL's own mapping name needs no connected device, so a stored binding still gets a
        // readable text while its pad is away.
        const char* text = SDL_GetGamepadStringForButton(button);
        if (text && *text) {
          SDL_strlcpy(out, text, n);
          return;
        }
      }
      std::snprintf(out, n, "button %d", binding->index);
      return;
    case BINDING_AXIS: {
      // Standard axis 0 with dir -1 reads "leftx -", while raw axis 2 with dir 1 reads "axis 2 +".
      const char* text = binding->standard == 1 && binding->index >= 0 && binding->index < SDL_GAMEPAD_AXIS_COUNT
                             ? SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(binding->index))
                             : nullptr;
      if (text && *text)
        std::snprintf(out, n, "%s %s", text, sign);
      else
        std::snprintf(out, n, "axis %d %s", binding->index, sign);
      return;
    }
    case BINDING_HAT:
      std::snprintf(out, n, "hat %d", binding->index);
      return;
    default:
      // Reached by a type outside the BINDING_ constants.
      SDL_strlcpy(out, "Unbound", n);
      return;
  }
}

void binding_row_display_name(unsigned row, char* out, int size) {
  if (!out || size < 1) return;
  const size_t n = static_cast<size_t>(size);
  if (row >= INPUT_ACTION_COUNT) {
    SDL_strlcpy(out, "Unbound", n);
    return;
  }
  // A device input takes precedence over the key. Slots without one are handled below, because
  // binding_display_name would call them just "Keyboard" and not name the key.
  if (g_input_bindings[row].type != BINDING_KEYBOARD) {
    binding_display_name(&g_input_bindings[row], out, size);
    return;
  }
  const char* name = key_name_of(key_bindings[row]);
  // A code without a name is shown by number: 100 gives "Keyboard 100".
  if (name)
    SDL_strlcpy(out, name, n);
  else
    std::snprintf(out, n, "Keyboard %d", key_bindings[row]);
}
