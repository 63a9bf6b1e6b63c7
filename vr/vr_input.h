// The VR controllers as the game sees them: an SDL virtual joystick with the
// standard gamepad layout, "ZANTOR VR Controllers", whose state is pushed
// every VR frame, so that the menus' pad keys and the binding slots treat
// it as an ordinary gamepad. The controllers are read through one OpenXR
// action set; on top of the mapping sit three gestures: the safety exit
// (Start, or Back and Start on controllers with a View button, held 2 s),
// the recentre tap (Back+Start briefly; only logged) and the screenshot
// (both thumbstick clicks). With --vr-fake-input the fake-input script
// (vr_fake_input.h) stands in for the controllers. Main thread only.
//
// The attach, detach and id calls that the platform start-up and the game
// core make are declared in vr.h.
#pragma once
#include <openxr/openxr.h>

#include <cstdint>

// What is pushed into the virtual pad, in SDL's gamepad order.
constexpr int VR_PAD_AXES = 6, VR_PAD_BUTTONS = 15;
enum : int {
  VR_AXIS_LEFT_X = 0,
  VR_AXIS_LEFT_Y,
  VR_AXIS_RIGHT_X,
  VR_AXIS_RIGHT_Y,
  VR_AXIS_LEFT_TRIGGER,
  VR_AXIS_RIGHT_TRIGGER,
};
enum : int {
  VR_BUTTON_SOUTH = 0,
  VR_BUTTON_EAST,
  VR_BUTTON_WEST,
  VR_BUTTON_NORTH,
  VR_BUTTON_BACK,
  VR_BUTTON_GUIDE,
  VR_BUTTON_START,
  VR_BUTTON_LEFT_STICK,
  VR_BUTTON_RIGHT_STICK,
  VR_BUTTON_LEFT_SHOULDER,
  VR_BUTTON_RIGHT_SHOULDER,
  VR_BUTTON_DPAD_UP,
  VR_BUTTON_DPAD_DOWN,
  VR_BUTTON_DPAD_LEFT,
  VR_BUTTON_DPAD_RIGHT,
};
struct tVrPadValues {
  int16_t axes[VR_PAD_AXES];       // sticks -32768..32767, triggers -32768 released .. 32767 full
  uint8_t buttons[VR_PAD_BUTTONS];  // 1 pressed
};

// One frame's action values.
struct tVrControllerState {
  float left_stick_x, left_stick_y, right_stick_x, right_stick_y;
  float left_trigger, right_trigger, left_squeeze, right_squeeze;
  bool button_a, button_b, button_x, button_y, menu, view;
  bool left_shoulder, right_shoulder, left_stick_click, right_stick_click;
  bool dpad_up, dpad_down, dpad_left, dpad_right, select;
};

// Back (from view) or Start (from menu) in Back+Start chord mode.
struct tVrChordButton {
  bool suppressed;  // held over from a chord: released until let go
  bool pending;     // held, not yet long enough to count as held
  bool latched;     // held 250 ms or more: pressed until let go
  uint32_t hold_ms;
  uint32_t pulse_ms;  // what is left of a tap's pulse
};

struct tVrGestureState {
  bool left_squeeze_pressed, right_squeeze_pressed;
  tVrChordButton back, start;
  bool chord_active, chord_tap_eligible, chord_exit_fired;
  uint32_t chord_hold_ms;
  uint32_t start_hold_ms;  // Start-only mode
  bool start_exit_fired;
  bool screenshot_latched;
};

// Gestures that vr_input_map reports.
constexpr int VR_GESTURE_NONE = 0, VR_GESTURE_RECENTER = 1, VR_GESTURE_SAFETY_EXIT = 2, VR_GESTURE_SCREENSHOT = 3;
constexpr uint32_t VR_SAFETY_EXIT_MS = 2000;
constexpr uint32_t VR_BUTTON_LATCH_MS = 250;
constexpr uint32_t VR_TAP_PULSE_MS = 50;
constexpr float VR_SQUEEZE_PRESS = 0.6f, VR_SQUEEZE_RELEASE = 0.4f;

// The controller actions, in the order of their index.
enum : int {
  VR_ACTION_LEFT_STICK = 0,
  VR_ACTION_RIGHT_STICK,
  VR_ACTION_LEFT_TRIGGER,
  VR_ACTION_RIGHT_TRIGGER,
  VR_ACTION_LEFT_SQUEEZE,
  VR_ACTION_RIGHT_SQUEEZE,
  VR_ACTION_LEFT_SHOULDER,
  VR_ACTION_RIGHT_SHOULDER,
  VR_ACTION_LEFT_STICK_CLICK,
  VR_ACTION_RIGHT_STICK_CLICK,
  VR_ACTION_BUTTON_A,
  VR_ACTION_BUTTON_B,
  VR_ACTION_BUTTON_X,
  VR_ACTION_BUTTON_Y,
  VR_ACTION_MENU,
  VR_ACTION_VIEW,
  VR_ACTION_DPAD_UP,
  VR_ACTION_DPAD_DOWN,
  VR_ACTION_DPAD_LEFT,
  VR_ACTION_DPAD_RIGHT,
  VR_ACTION_SELECT,
  VR_ACTION_COUNT,
};
constexpr int VR_PROFILE_COUNT = 3;

// ---- the mapping (no OpenXR, no SDL) ----

// Stores an action's value read this frame: x and y of a stick, x of a
// trigger or grip, x >= 0.5 of a button. Returns x >= 0.5; an index out of
// range stores nothing.
bool vr_input_store_action(tVrControllerState* state, int action, float x, float y);
// A stick component -1..1 as a pad axis (NaN counts as 0, clamped).
int16_t vr_input_axis_to_pad(float v);
// A trigger 0..1 as a pad axis, -32768 released to 32767 full.
int16_t vr_input_trigger_to_pad(float v);
// All released: axes 0, both triggers -32768, no button.
void vr_input_pad_neutral(tVrPadValues* values);
void vr_input_gesture_reset(tVrGestureState* gesture);
// One frame: the pad values of the controller state and the gesture it
// completes (VR_GESTURE_*). Inactive (or without a state) gives neutral
// values and resets the gestures. `chord_exit`: Back and Start form the
// Back+Start chord (controllers with a View button, and the script);
// otherwise they are plain buttons and Start alone is the safety exit.
// `elapsed_ms` is the frame's time, at most 100.
int vr_input_map(tVrGestureState* gesture, const tVrControllerState* state, bool active, bool chord_exit,
                 uint32_t elapsed_ms, tVrPadValues* out);
// Bit i = button i.
uint32_t vr_input_button_mask(const tVrPadValues* values);

// ---- the virtual pad ----

bool vr_input_has_pad();
// Sets the virtual pad's six axes and fifteen buttons.
void vr_input_push_pad(const tVrPadValues* values);

// ---- the controllers ----

// The action set, its actions and suggested bindings, attached to the
// session; false when none of the interaction profiles was accepted or the
// set could not be made or attached (the game then runs on keyboard and
// pads). `frame_controller_enabled`: the runtime's Frame controller
// extension is on, so its profile may be suggested.
bool vr_input_create_actions(XrInstance instance, XrSession session, bool frame_controller_enabled);
// On the runtime's interaction-profile-changed event: logs both hands'
// profiles and picks the safety exit (Back+Start where either hand has a
// View button, else Start).
void vr_input_log_profiles();
// Once per VR frame: reads the controllers (or the script) while the
// session is focused, pushes the pad and acts on the gestures.
void vr_input_update(bool focused);
void vr_input_destroy();
// Clears the gestures, the fake-input script and its clock (the action set's
// creation does this; tests too).
void vr_input_reset_script();
// The milliseconds the frames' elapsed times are measured in: SDL's ticks,
// unless a test installs a clock of its own (null restores SDL's).
void vr_input_set_clock(uint64_t (*clock)());

// The name of action 0..20 (for tests and the log); none past the last.
const char* vr_input_action_name(int action);
