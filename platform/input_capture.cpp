#include "platform/input_capture.h"

#include <cstdlib>
#include <cstring>

tInputBinding g_input_bindings_backup[INPUT_ACTION_COUNT];
tInputBaseline* g_capture_baseline = nullptr;
int g_capture_baseline_count = 0;
uint8_t g_capture_baseline_taken = 0;
uint8_t g_capture_holding = 0;

void input_backup_bindings() { std::memcpy(g_input_bindings_backup, g_input_bindings, sizeof g_input_bindings); }

void input_restore_bindings() {
  std::memcpy(g_input_bindings, g_input_bindings_backup, sizeof g_input_bindings);
  input_match_bindings();
}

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
  input_capture_free_baseline();
  if (g_input_device_count > 0) {
    g_capture_baseline =
        static_cast<tInputBaseline*>(std::calloc(static_cast<size_t>(g_input_device_count), sizeof(tInputBaseline)));
  }
  if (g_capture_baseline) {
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
