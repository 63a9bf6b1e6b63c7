// The controllers' values as virtual-pad values, and the gestures on top of
// them. Pure: the caller supplies each frame's state and elapsed time.
#include <cmath>
#include <cstring>

#include "vr/vr_input.h"

namespace {

// Only NaN is caught here. Infinities pass through and are clamped by the pad conversions.
float finite_or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

// The range is checked before the cast because converting an out-of-range double to int16_t is
// undefined in C++.
int16_t to_int16(double v) {
  if (v < -32768.0) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

// Squeezes press at 0.6 and release below 0.4, so a grip resting between
// the two does not flicker the shoulder button.
bool squeeze_press(bool* pressed, float value) {
  // NaN becomes 0, so a grip that loses its value is let go instead of staying pressed.
  const float v = finite_or_zero(value);
  // Which threshold applies depends on last frame's answer: at 0.5 a pressed grip stays pressed
  // and a released one stays released.
  if (*pressed) {
    if (v < VR_SQUEEZE_RELEASE) *pressed = false;
  } else if (v >= VR_SQUEEZE_PRESS) {
    *pressed = true;
  }
  return *pressed;
}

// Leaves `suppressed` alone; chord_mode sets that flag itself when a chord ends.
void reset_chord_button(tVrChordButton* b) {
  b->pending = b->latched = false;
  b->hold_ms = b->pulse_ms = 0;
}

// One of Back or Start outside an active chord: a short press is a tap (a
// 50 ms pulse after release), a long one reads as held from 250 ms on, so
// that the first half of a Back+Start chord never reaches the game.
bool chord_button(tVrChordButton* b, bool held, uint32_t elapsed_ms) {
  // A button left over from a chord stays silent until a frame sees it up. That frame also returns
  // false, so letting go makes no tap.
  if (b->suppressed) {
    if (!held) b->suppressed = false;
    return false;
  }
  if (held) {
    if (!b->latched) {
      if (!b->pending) {
        b->pending = true;
        b->hold_ms = 0;
      }
      // The frame that first sees the press already adds its time. With 100 ms frames the sum runs
      // 100, 200, 300, and the third frame latches the button.
      b->hold_ms += elapsed_ms;
      if (b->hold_ms >= VR_BUTTON_LATCH_MS) {
        b->pending = false;
        b->latched = true;
      }
    }
  } else {
    // Only a press that never latched leaves a pulse; a latched one has cleared `pending` and
    // simply ends on release.
    if (b->pending) b->pulse_ms = VR_TAP_PULSE_MS;
    b->pending = b->latched = false;
    b->hold_ms = 0;
  }
  // Pressed is decided before the pulse is shortened, so even a 100 ms frame shows a tap for one
  // frame. With 20 ms frames the 50 ms pulse goes 50, 30, 10, 0 and is seen for three frames.
  const bool pressed = b->latched || b->pulse_ms > 0;
  if (b->pulse_ms > 0) b->pulse_ms = b->pulse_ms > elapsed_ms ? b->pulse_ms - elapsed_ms : 0;
  return pressed;
}

// Chord mode's Back and Start; the gesture code of the frame.
int chord_mode(tVrGestureState* g, bool view, bool menu, uint32_t elapsed_ms, tVrPadValues* out) {
  int code = VR_GESTURE_NONE;
  // While the chord lasts, and on the frame it ends, this returns before writing Back or Start, so
  // both keep the released value vr_input_map gave them.
  if (g->chord_active) {
    if (view && menu) {
      g->chord_hold_ms += elapsed_ms;
      // `chord_exit_fired` limits the exit to one report per chord, however long the buttons stay
      // down.
      if (g->chord_hold_ms >= VR_SAFETY_EXIT_MS && !g->chord_exit_fired) {
        g->chord_exit_fired = true;
        code = VR_GESTURE_SAFETY_EXIT;
      }
      return code;
    }
    g->chord_active = false;
    // Letting go of either button ends the chord. It counts as a recentre unless the exit has
    // fired or one button was already latched when the chord began.
    if (!g->chord_exit_fired && g->chord_tap_eligible) code = VR_GESTURE_RECENTER;
    // The button still held must be released before it counts again; otherwise it would start a
    // fresh press or a second chord.
    g->back.suppressed = view;
    g->start.suppressed = menu;
    return code;
  }
  // A chord starts on the first frame with both down. That frame's time is not counted, so with 20
  // ms frames the exit comes 100 frames later.
  if (view && menu && !g->back.suppressed && !g->start.suppressed) {
    g->chord_active = true;
    g->chord_tap_eligible = !g->back.latched && !g->start.latched;
    g->chord_exit_fired = false;
    g->chord_hold_ms = 0;
    // Dropping the pending press here is what stops the first button of the chord from turning
    // into a tap.
    reset_chord_button(&g->back);
    reset_chord_button(&g->start);
    return code;
  }
  out->buttons[VR_BUTTON_BACK] = chord_button(&g->back, view, elapsed_ms);
  out->buttons[VR_BUTTON_START] = chord_button(&g->start, menu, elapsed_ms);
  return code;
}

}  // namespace

bool vr_input_store_action(tVrControllerState* s, int action, float x, float y) {
  // A NaN compares false and so reads as not pressed. The result is returned even when nothing is
  // stored.
  const bool down = x >= 0.5f;
  if (!s) return down;
  switch (action) {
    case VR_ACTION_LEFT_STICK: s->left_stick_x = x, s->left_stick_y = y; break;
    case VR_ACTION_RIGHT_STICK: s->right_stick_x = x, s->right_stick_y = y; break;
    case VR_ACTION_LEFT_TRIGGER: s->left_trigger = x; break;
    case VR_ACTION_RIGHT_TRIGGER: s->right_trigger = x; break;
    case VR_ACTION_LEFT_SQUEEZE: s->left_squeeze = x; break;
    case VR_ACTION_RIGHT_SQUEEZE: s->right_squeeze = x; break;
    case VR_ACTION_LEFT_SHOULDER: s->left_shoulder = down; break;
    case VR_ACTION_RIGHT_SHOULDER: s->right_shoulder = down; break;
    case VR_ACTION_LEFT_STICK_CLICK: s->left_stick_click = down; break;
    case VR_ACTION_RIGHT_STICK_CLICK: s->right_stick_click = down; break;
    case VR_ACTION_BUTTON_A: s->button_a = down; break;
    case VR_ACTION_BUTTON_B: s->button_b = down; break;
    case VR_ACTION_BUTTON_X: s->button_x = down; break;
    case VR_ACTION_BUTTON_Y: s->button_y = down; break;
    case VR_ACTION_MENU: s->menu = down; break;
    case VR_ACTION_VIEW: s->view = down; break;
    case VR_ACTION_DPAD_UP: s->dpad_up = down; break;
    case VR_ACTION_DPAD_DOWN: s->dpad_down = down; break;
    case VR_ACTION_DPAD_LEFT: s->dpad_left = down; break;
    case VR_ACTION_DPAD_RIGHT: s->dpad_right = down; break;
    case VR_ACTION_SELECT: s->select = down; break;
    default: break;
  }
  return down;
}

int16_t vr_input_axis_to_pad(float v) {
  double c = finite_or_zero(v);
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  // Adding 0.5 before floor rounds to the nearest step: 0.5 gives 16384, 1 gives 32767 and -1
  // gives -32767, so -32768 is not reached.
  return to_int16(std::floor(c * 32767.0 + 0.5));
}

int16_t vr_input_trigger_to_pad(float v) {
  double c = finite_or_zero(v);
  c = c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c;
  // The 0..1 travel is spread over all 65536 values: 0 gives -32768, 0.5 gives 0 and 1 gives
  // 32767.
  return to_int16(std::floor(c * 65535.0 - 32768.0 + 0.5));
}

void vr_input_pad_neutral(tVrPadValues* values) {
  if (!values) return;
  std::memset(values, 0, sizeof *values);
  // The zero left by memset would mean a half-pulled trigger, so both triggers are set to their
  // released end.
  values->axes[VR_AXIS_LEFT_TRIGGER] = values->axes[VR_AXIS_RIGHT_TRIGGER] = -32768;
}

void vr_input_gesture_reset(tVrGestureState* gesture) {
  if (gesture) *gesture = tVrGestureState{};
}

uint32_t vr_input_button_mask(const tVrPadValues* values) {
  uint32_t mask = 0;
  for (int i = 0; values && i < VR_PAD_BUTTONS; ++i)
    if (values->buttons[i]) mask |= 1u << i;
  // South and Start together, bits 0 and 6, give 65. Null values give 0.
  return mask;
}

int vr_input_map(tVrGestureState* g, const tVrControllerState* s, bool active, bool chord_exit, uint32_t elapsed_ms,
                 tVrPadValues* out) {
  tVrPadValues values;
  // Starting from neutral means a button not written below, such as Guide, goes out as released.
  vr_input_pad_neutral(&values);
  if (!g) {
    if (out) *out = values;
    return VR_GESTURE_NONE;
  }
  if (!active || !s) {
    // Losing focus part way through a hold discards the time gathered, so the two seconds start
    // again afterwards.
    vr_input_gesture_reset(g);
    if (out) *out = values;
    return VR_GESTURE_NONE;
  }

  // Up on a controller's stick is negative on a pad's.
  values.axes[VR_AXIS_LEFT_X] = vr_input_axis_to_pad(s->left_stick_x);
  values.axes[VR_AXIS_LEFT_Y] = vr_input_axis_to_pad(-finite_or_zero(s->left_stick_y));
  values.axes[VR_AXIS_RIGHT_X] = vr_input_axis_to_pad(s->right_stick_x);
  values.axes[VR_AXIS_RIGHT_Y] = vr_input_axis_to_pad(-finite_or_zero(s->right_stick_y));
  values.axes[VR_AXIS_LEFT_TRIGGER] = vr_input_trigger_to_pad(s->left_trigger);
  values.axes[VR_AXIS_RIGHT_TRIGGER] = vr_input_trigger_to_pad(s->right_trigger);

  // Called once per hand each frame, even when the shoulder button itself is down, so that the
  // remembered grip state stays current.
  const bool left_grip = squeeze_press(&g->left_squeeze_pressed, s->left_squeeze);
  const bool right_grip = squeeze_press(&g->right_squeeze_pressed, s->right_squeeze);

  uint8_t* b = values.buttons;
  b[VR_BUTTON_SOUTH] = s->button_a || s->select;
  b[VR_BUTTON_EAST] = s->button_b;
  b[VR_BUTTON_WEST] = s->button_x;
  b[VR_BUTTON_NORTH] = s->button_y;
  b[VR_BUTTON_LEFT_STICK] = s->left_stick_click;
  b[VR_BUTTON_RIGHT_STICK] = s->right_stick_click;
  b[VR_BUTTON_LEFT_SHOULDER] = s->left_shoulder || left_grip;
  b[VR_BUTTON_RIGHT_SHOULDER] = s->right_shoulder || right_grip;
  b[VR_BUTTON_DPAD_UP] = s->dpad_up;
  b[VR_BUTTON_DPAD_DOWN] = s->dpad_down;
  b[VR_BUTTON_DPAD_LEFT] = s->dpad_left;
  b[VR_BUTTON_DPAD_RIGHT] = s->dpad_right;

  int code = VR_GESTURE_NONE;
  if (chord_exit) {
    code = chord_mode(g, s->view, s->menu, elapsed_ms, &values);
  } else {
    b[VR_BUTTON_BACK] = s->view;
    b[VR_BUTTON_START] = s->menu;
    // Start reaches the game during the hold as well. With 16 ms frames the exit fires on the
    // 125th frame, and once only until Start is released.
    if (s->menu) {
      g->start_hold_ms += elapsed_ms;
      if (g->start_hold_ms >= VR_SAFETY_EXIT_MS && !g->start_exit_fired) {
        g->start_exit_fired = true;
        code = VR_GESTURE_SAFETY_EXIT;
      }
    } else {
      g->start_hold_ms = 0;
      g->start_exit_fired = false;
    }
  }

  if (s->left_stick_click && s->right_stick_click) {
    if (!g->screenshot_latched) {
      g->screenshot_latched = true;
      // A chord or exit gesture in the same frame takes precedence. The latch is set regardless,
      // so the screenshot is not reported late.
      if (code == VR_GESTURE_NONE) code = VR_GESTURE_SCREENSHOT;
    }
  } else if (!s->left_stick_click && !s->right_stick_click) {
    g->screenshot_latched = false;
  }

  if (out) *out = values;
  return code;
}
