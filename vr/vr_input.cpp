// The VR controllers through one OpenXR action set: its actions and the
// suggested bindings of three interaction profiles, the per-frame read (or
// the fake-input script), the push into the virtual pad, and what the
// gestures do.
#include "vr/vr_input.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/run_modes.h"
#include "core/control_tick.h"
#include "platform/platform.h"
#include "track/frontend_renderer.h"
#include "vr/vr_eyes.h"
#include "vr/vr_fake_input.h"
#include "vr/vr_log.h"

namespace {

// The kind of an action selects both the type it is created with and the getter that
// read_actions() uses, so the two cannot disagree.
enum tActionKind { KIND_VECTOR2, KIND_FLOAT, KIND_BOOLEAN };

// OpenXR accepts only lower-case path characters in the name, and both strings must be unique
// within the action set. The localized text is what a runtime may show the user in its binding
// screens.
struct tActionDef {
  const char* name;
  const char* localized;
  tActionKind kind;
};

// The position in this table is the action's number. The same index is used for the created
// handles, the binding tables and vr_input_store_action(), so the rows must keep the order of the
// VR_ACTION_ constants.
const tActionDef ACTIONS[VR_ACTION_COUNT] = {
    {"left_stick", "Left thumbstick", KIND_VECTOR2},
    {"right_stick", "Right thumbstick", KIND_VECTOR2},
    {"left_trigger", "Left trigger (brake)", KIND_FLOAT},
    {"right_trigger", "Right trigger (accelerate)", KIND_FLOAT},
    {"left_squeeze", "Left grip", KIND_FLOAT},
    {"right_squeeze", "Right grip", KIND_FLOAT},
    {"left_shoulder", "Left shoulder (gear down)", KIND_BOOLEAN},
    {"right_shoulder", "Right shoulder (gear up)", KIND_BOOLEAN},
    {"left_stick_click", "Left thumbstick click", KIND_BOOLEAN},
    {"right_stick_click", "Right thumbstick click", KIND_BOOLEAN},
    {"button_a", "A (accept)", KIND_BOOLEAN},
    {"button_b", "B (back)", KIND_BOOLEAN},
    {"button_x", "X", KIND_BOOLEAN},
    {"button_y", "Y", KIND_BOOLEAN},
    {"menu", "Menu (Start)", KIND_BOOLEAN},
    {"view", "View (Back)", KIND_BOOLEAN},
    {"dpad_up", "D-pad up", KIND_BOOLEAN},
    {"dpad_down", "D-pad down", KIND_BOOLEAN},
    {"dpad_left", "D-pad left", KIND_BOOLEAN},
    {"dpad_right", "D-pad right", KIND_BOOLEAN},
    {"select", "Select", KIND_BOOLEAN},
};

// One row ties an action number to a full input path. An action may appear in several rows, and a
// profile need not cover all actions.
struct tVrSuggestedBinding {
  int action;
  const char* path;
};

// The prefixes join with the literal after them at compile time: L_IN "x/click" becomes
// "/user/hand/left/input/x/click".
#define L_IN "/user/hand/left/input/"
#define R_IN "/user/hand/right/input/"

// The only table here with shoulders, a D-pad and a View button. X and Y sit on the right hand,
// unlike in the Touch table below.
const tVrSuggestedBinding FRAME_BINDINGS[] = {
    {VR_ACTION_LEFT_STICK, L_IN "thumbstick"},
    {VR_ACTION_RIGHT_STICK, R_IN "thumbstick"},
    {VR_ACTION_LEFT_TRIGGER, L_IN "trigger/value"},
    {VR_ACTION_RIGHT_TRIGGER, R_IN "trigger/value"},
    {VR_ACTION_LEFT_SQUEEZE, L_IN "squeeze/value"},
    {VR_ACTION_RIGHT_SQUEEZE, R_IN "squeeze/value"},
    {VR_ACTION_LEFT_SHOULDER, L_IN "shoulder/click"},
    {VR_ACTION_RIGHT_SHOULDER, R_IN "shoulder/click"},
    {VR_ACTION_LEFT_STICK_CLICK, L_IN "thumbstick/click"},
    {VR_ACTION_RIGHT_STICK_CLICK, R_IN "thumbstick/click"},
    {VR_ACTION_BUTTON_A, R_IN "a/click"},
    {VR_ACTION_BUTTON_B, R_IN "b/click"},
    {VR_ACTION_BUTTON_X, R_IN "x/click"},
    {VR_ACTION_BUTTON_Y, R_IN "y/click"},
    {VR_ACTION_MENU, R_IN "menu/click"},
    {VR_ACTION_VIEW, L_IN "view/click"},
    {VR_ACTION_DPAD_UP, L_IN "dpad_up/click"},
    {VR_ACTION_DPAD_DOWN, L_IN "dpad_down/click"},
    {VR_ACTION_DPAD_LEFT, L_IN "dpad_left/click"},
    {VR_ACTION_DPAD_RIGHT, L_IN "dpad_right/click"},
};

// Has no shoulders, D-pad or View. Those actions stay inactive with this profile, and
// read_actions() leaves their values cleared.
const tVrSuggestedBinding TOUCH_BINDINGS[] = {
    {VR_ACTION_LEFT_STICK, L_IN "thumbstick"},
    {VR_ACTION_RIGHT_STICK, R_IN "thumbstick"},
    {VR_ACTION_LEFT_TRIGGER, L_IN "trigger/value"},
    {VR_ACTION_RIGHT_TRIGGER, R_IN "trigger/value"},
    {VR_ACTION_LEFT_SQUEEZE, L_IN "squeeze/value"},
    {VR_ACTION_RIGHT_SQUEEZE, R_IN "squeeze/value"},
    {VR_ACTION_LEFT_STICK_CLICK, L_IN "thumbstick/click"},
    {VR_ACTION_RIGHT_STICK_CLICK, R_IN "thumbstick/click"},
    {VR_ACTION_BUTTON_A, R_IN "a/click"},
    {VR_ACTION_BUTTON_B, R_IN "b/click"},
    {VR_ACTION_BUTTON_X, L_IN "x/click"},
    {VR_ACTION_BUTTON_Y, L_IN "y/click"},
    {VR_ACTION_MENU, L_IN "menu/click"},
};

// Both hands feed the same two actions; the runtime combines the sources of a boolean action, so a
// press on either hand counts.
const tVrSuggestedBinding SIMPLE_BINDINGS[] = {
    {VR_ACTION_MENU, L_IN "menu/click"},
    {VR_ACTION_MENU, R_IN "menu/click"},
    {VR_ACTION_SELECT, L_IN "select/click"},
    {VR_ACTION_SELECT, R_IN "select/click"},
};

#undef L_IN
#undef R_IN

const char* const FRAME_CONTROLLER_EXTENSION = "XR_VALVE_frame_controller_interaction";
// Also compared with the runtime's answer in vr_input_log_profiles(), where a match switches the
// safety exit to Back+Start.
const char* const FRAME_CONTROLLER_PROFILE = "/interaction_profiles/valve/frame_controller_valve";

// A profile that needs the extension is skipped when the extension is not enabled, as the runtime
// would not know its paths.
struct tProfileDef {
  const char* path;
  bool needs_frame_controller;
  const tVrSuggestedBinding* bindings;
  int count;
};

const tProfileDef PROFILES[VR_PROFILE_COUNT] = {
    {FRAME_CONTROLLER_PROFILE, true, FRAME_BINDINGS, SDL_arraysize(FRAME_BINDINGS)},
    {"/interaction_profiles/oculus/touch_controller", false, TOUCH_BINDINGS, SDL_arraysize(TOUCH_BINDINGS)},
    {"/interaction_profiles/khr/simple_controller", false, SIMPLE_BINDINGS, SDL_arraysize(SIMPLE_BINDINGS)},
};
// Size of the stack array in suggest_profile(). The longest table has 20 rows; rows beyond 32
// would be dropped without a message, so raise this before a table outgrows it.
constexpr int MAX_BINDINGS_PER_PROFILE = 32;

// What the input keeps between frames: the OpenXR handles, the timing of the last update, and what
// was last pushed and logged. Each flag ending in _once says whether the value beside it has been
// set yet, because 0 is a valid time.
struct tVrActionState {
  XrInstance instance;
  XrSession session;
  XrActionSet action_set;
  XrAction actions[VR_ACTION_COUNT];
  XrPath left_hand, right_hand;
  // Set only after the attach succeeded. Until then the real controllers are not read, while the
  // fake script works without it.
  bool actions_attached;
  bool chord_exit;  // the safety exit is Back+Start rather than Start alone
  uint64_t last_update_ms;
  bool updated_once;
  tVrPadValues last_pushed;
  bool pushed_once;
  uint64_t last_axes_log_ms;
  bool axes_logged_once;
  // Limits a failing xrSyncActions to one warning instead of one per frame.
  bool sync_warned;
};

tVrActionState g_actions;
tVrGestureState g_gesture;
tVrFakeInput g_fake_input;
uint64_t g_fake_clock_ms = 0;
// Replaces the system clock while set; null means SDL_GetTicks().
uint64_t (*g_clock)() = nullptr;

uint64_t now_ms() { return g_clock ? g_clock() : SDL_GetTicks(); }

// On failure the output is XR_NULL_PATH as well as the result false, so a caller may test either.
// The instance must already be stored in g_actions.
bool string_to_path(const char* text, XrPath* out) {
  *out = XR_NULL_PATH;
  const XrResult r = xrStringToPath(g_actions.instance, text, out);
  if (XR_FAILED(r)) {
    vr_log("WARN", "VR input: xrStringToPath(%s) failed (XrResult=%d)", text, static_cast<int>(r));
    *out = XR_NULL_PATH;
    return false;
  }
  return true;
}

XrActionType xr_type(tActionKind kind) {
  switch (kind) {
    case KIND_VECTOR2: return XR_ACTION_TYPE_VECTOR2F_INPUT;
    case KIND_FLOAT: return XR_ACTION_TYPE_FLOAT_INPUT;
    default: return XR_ACTION_TYPE_BOOLEAN_INPUT;
  }
}

// Offers one profile's bindings to the runtime; true only if it accepted them. A failure concerns
// this profile alone, and the caller goes on with the next.
bool suggest_profile(const tProfileDef& p, bool frame_controller_enabled) {
  if (p.needs_frame_controller && !frame_controller_enabled) {
    vr_log("INFO", "VR input: skipping %s (%s not enabled)", p.path, FRAME_CONTROLLER_EXTENSION);
    return false;
  }
  XrActionSuggestedBinding bindings[MAX_BINDINGS_PER_PROFILE];
  uint32_t count = 0;
  for (int i = 0; i < p.count && count < MAX_BINDINGS_PER_PROFILE; ++i) {
    XrPath path;
    // A path that cannot be converted costs only its own binding. The separate count keeps the
    // array free of gaps, so 20 rows with one bad path give 19 bindings.
    if (!string_to_path(p.bindings[i].path, &path)) continue;
    bindings[count].action = g_actions.actions[p.bindings[i].action];
    bindings[count].binding = path;
    ++count;
  }
  XrPath profile = XR_NULL_PATH;
  // The result can be ignored because the null path is tested right below.
  string_to_path(p.path, &profile);
  if (profile == XR_NULL_PATH || count == 0) {
    vr_log("WARN", "VR input: no usable bindings for %s; skipped", p.path);
    return false;
  }
  XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
  suggested.interactionProfile = profile;
  suggested.countSuggestedBindings = count;
  suggested.suggestedBindings = bindings;
  const XrResult r = xrSuggestInteractionProfileBindings(g_actions.instance, &suggested);
  vr_log(XR_FAILED(r) ? "WARN" : "INFO", "VR input: suggested %u bindings for %s -> XrResult=%d", count, p.path,
         static_cast<int>(r));
  return XR_SUCCEEDED(r);
}

// Reads every active action into `state`; false when the controls count as
// released this frame.
bool read_actions(tVrControllerState* state) {
  // The null subaction path leaves the set unrestricted; the actions are created without hands of
  // their own, and left and right are separate actions.
  XrActiveActionSet active{g_actions.action_set, XR_NULL_PATH};
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  sync.countActiveActionSets = 1;
  sync.activeActionSets = &active;
  const XrResult r = xrSyncActions(g_actions.session, &sync);
  if (XR_FAILED(r)) {
    if (!g_actions.sync_warned) {
      g_actions.sync_warned = true;
      vr_log("WARN", "VR input: xrSyncActions failed (XrResult=%d); controllers read as released", static_cast<int>(r));
    }
    return false;
  }
  // This is a success code, so the failure test above does not catch it. Without focus the
  // controls count as released.
  if (r == XR_SESSION_NOT_FOCUSED) return false;
  // An action that is inactive or cannot be read is skipped and keeps what the caller put there,
  // so the state must come in cleared.
  for (int i = 0; i < VR_ACTION_COUNT; ++i) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = g_actions.actions[i];
    switch (ACTIONS[i].kind) {
      case KIND_VECTOR2: {
        XrActionStateVector2f v{XR_TYPE_ACTION_STATE_VECTOR2F};
        if (XR_SUCCEEDED(xrGetActionStateVector2f(g_actions.session, &get, &v)) && v.isActive)
          vr_input_store_action(state, i, v.currentState.x, v.currentState.y);
        break;
      }
      case KIND_FLOAT: {
        XrActionStateFloat v{XR_TYPE_ACTION_STATE_FLOAT};
        if (XR_SUCCEEDED(xrGetActionStateFloat(g_actions.session, &get, &v)) && v.isActive)
          vr_input_store_action(state, i, v.currentState, 0.0f);
        break;
      }
      // Booleans are stored as 1.0 or 0.0, so that every kind goes through the same function.
      default: {
        XrActionStateBoolean v{XR_TYPE_ACTION_STATE_BOOLEAN};
        if (XR_SUCCEEDED(xrGetActionStateBoolean(g_actions.session, &get, &v)) && v.isActive)
          vr_input_store_action(state, i, v.currentState ? 1.0f : 0.0f, 0.0f);
        break;
      }
    }
  }
  return true;
}

// Compares with the pad's own neutral values rather than with zero, so it holds whatever an axis
// reads at rest.
bool differs_from_neutral(const tVrPadValues& v) {
  tVrPadValues neutral;
  vr_input_pad_neutral(&neutral);
  if (std::memcmp(v.axes, neutral.axes, sizeof v.axes) != 0) return true;
  for (int i = 0; i < 4; ++i)
    if (v.buttons[i]) return true;
  return false;
}

// Logs button changes at once but axes at most once a second, and only while something is off
// neutral. A stick held from 5000 ms is logged then and next at 6000 ms or later. The values are
// stored on every call, since the next button comparison needs them.
void log_pushed(const tVrPadValues& v, uint64_t now) {
  const uint32_t mask = vr_input_button_mask(&v);
  if (!g_actions.pushed_once || mask != vr_input_button_mask(&g_actions.last_pushed))
    vr_log("INFO", "VR input: pad buttons 0x%04x", mask);
  if (differs_from_neutral(v) && (!g_actions.axes_logged_once || now - g_actions.last_axes_log_ms >= 1000)) {
    g_actions.axes_logged_once = true;
    g_actions.last_axes_log_ms = now;
    vr_log("INFO", "VR input: pad axes lx=%d ly=%d rx=%d ry=%d lt=%d rt=%d", v.axes[0], v.axes[1], v.axes[2],
           v.axes[3], v.axes[4], v.axes[5]);
  }
  g_actions.last_pushed = v;
  g_actions.pushed_once = true;
}

}  // namespace

const char* vr_input_action_name(int action) {
  return action >= 0 && action < VR_ACTION_COUNT ? ACTIONS[action].name : nullptr;
}

void vr_input_set_clock(uint64_t (*clock)()) { g_clock = clock; }

// The script measures its steps on the fake clock, so script and clock go back to the start
// together; the gestures are cleared too, so that no half-finished hold carries over.
void vr_input_reset_script() {
  vr_input_gesture_reset(&g_gesture);
  vr_fake_input_reset(&g_fake_input);
  g_fake_clock_ms = 0;
}

// Creates the set and its actions, suggests the bindings and attaches the set, in the order OpenXR
// demands. False leaves the controllers unread but does not undo what was created;
// vr_input_destroy() releases it.
bool vr_input_create_actions(XrInstance instance, XrSession session, bool frame_controller_enabled) {
  // Stored first because string_to_path() and suggest_profile() take the instance from g_actions,
  // not as a parameter.
  g_actions.instance = instance;
  g_actions.session = session;
  vr_input_reset_script();

  XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
  SDL_strlcpy(set_info.actionSetName, "zantor", sizeof set_info.actionSetName);
  SDL_strlcpy(set_info.localizedActionSetName, "ZANTOR", sizeof set_info.localizedActionSetName);
  set_info.priority = 0;
  XrResult r = xrCreateActionSet(instance, &set_info, &g_actions.action_set);
  if (XR_FAILED(r)) {
    vr_log("WARN", "VR input: xrCreateActionSet failed (XrResult=%d)", static_cast<int>(r));
    // Leaves vr_input_destroy() nothing to destroy.
    g_actions.action_set = XR_NULL_HANDLE;
    return false;
  }

  for (int i = 0; i < VR_ACTION_COUNT; ++i) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    SDL_strlcpy(info.actionName, ACTIONS[i].name, sizeof info.actionName);
    SDL_strlcpy(info.localizedActionName, ACTIONS[i].localized, sizeof info.localizedActionName);
    info.actionType = xr_type(ACTIONS[i].kind);
    r = xrCreateAction(g_actions.action_set, &info, &g_actions.actions[i]);
    if (XR_FAILED(r)) {
      vr_log("WARN", "VR input: xrCreateAction(%s) failed (XrResult=%d)", ACTIONS[i].name, static_cast<int>(r));
      return false;
    }
  }

  int accepted = 0;
  for (const tProfileDef& p : PROFILES)
    if (suggest_profile(p, frame_controller_enabled)) ++accepted;
  // One accepted profile is enough; with none, attaching would only give actions that no control
  // can drive.
  if (accepted == 0) return false;

  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &g_actions.action_set;
  // The attach freezes the set: afterwards OpenXR allows neither new actions nor new binding
  // suggestions, and a session can be attached only once. Everything above must therefore be
  // finished first.
  r = xrAttachSessionActionSets(session, &attach);
  if (XR_FAILED(r)) {
    vr_log("WARN", "VR input: xrAttachSessionActionSets failed (XrResult=%d)", static_cast<int>(r));
    return false;
  }
  string_to_path("/user/hand/left", &g_actions.left_hand);
  string_to_path("/user/hand/right", &g_actions.right_hand);
  g_actions.actions_attached = true;
  vr_log("INFO", "VR input: controller actions attached (%d of %d profiles accepted)", accepted, VR_PROFILE_COUNT);
  return true;
}

// Does more than log: it decides from the profiles in use now which buttons form the safety exit.
// vr_poll_events() calls it on each profile change, since controllers may be switched while the
// program runs.
void vr_input_log_profiles() {
  if (!g_actions.actions_attached) return;
  bool frame_controller = false;
  const XrPath hands[2] = {g_actions.left_hand, g_actions.right_hand};
  const char* const names[2] = {"left", "right"};
  for (int h = 0; h < 2; ++h) {
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    const XrResult r = xrGetCurrentInteractionProfile(g_actions.session, hands[h], &state);
    char text[256] = "(none)";
    // A hand without an active controller succeeds with a null path and keeps the text "(none)".
    if (XR_SUCCEEDED(r) && state.interactionProfile != XR_NULL_PATH) {
      uint32_t length = 0;
      if (XR_FAILED(xrPathToString(g_actions.instance, state.interactionProfile, sizeof text, &length, text)))
        SDL_strlcpy(text, "(unreadable)", sizeof text);
      else if (std::strcmp(text, FRAME_CONTROLLER_PROFILE) == 0)
        frame_controller = true;
    }
    vr_log("INFO", "VR input: %s hand interaction profile: %s (XrResult=%d)", names[h], text, static_cast<int>(r));
  }
  // Only the Frame controllers have a View button to chord with.
  g_actions.chord_exit = frame_controller;
  vr_log("INFO", "VR input: safety exit is %s held 2 s", frame_controller ? "Back+Start (View+Menu)" : "Start (Menu)");
}

// Gets one frame's controls from the script or the real controllers, maps them to pad values and a
// gesture, pushes the pad and acts on the gesture. vr_frame() calls it once before the game's
// pass. Without a virtual pad it does nothing.
void vr_input_update(bool focused) {
  if (!vr_input_has_pad()) return;
  const uint64_t now = now_ms();
  // The time step is kept between 1 and 100 ms. The first call has no earlier time and counts as
  // 1. A stall of 700 ms counts as 100, so one long frame cannot complete a 2 second hold by
  // itself.
  uint64_t elapsed = g_actions.updated_once ? now - g_actions.last_update_ms : 1;
  if (elapsed == 0) elapsed = 1;
  if (elapsed > 100) elapsed = 100;
  g_actions.last_update_ms = now;
  g_actions.updated_once = true;

  tVrControllerState state{};
  bool active = false;
  bool chord_exit = g_actions.chord_exit;
  if (g_vr_scripted_input) {
    // The script ends the program with Back+Start, so the chord applies whatever profile the real
    // controllers report.
    chord_exit = true;
    if (focused) {
      // Advances by the limited step and only with focus, so the script's time can run slower than
      // real time but never jumps ahead.
      g_fake_clock_ms += elapsed;
      // A menu drops the pad's presses while it fades in, which can outlast
      // the script's waits where frames are slow.
      const bool settled = !frontend_render_fade_running(ZANTORGetFrontendRenderer());
      const char* step =
          vr_fake_input_step(&g_fake_input, vr_fake_input_screen_of(game_state), g_fake_clock_ms, &state, settled);
      if (step) vr_log("INFO", "VR fake input: step %s (frontend state %d)", step, static_cast<int>(game_state));
      active = true;
    }
  } else if (focused && g_actions.actions_attached) {
    active = read_actions(&state);
  }

  tVrPadValues values;
  // Runs on inactive frames too, with a cleared state, so that losing the focus releases what was
  // held instead of leaving it pressed.
  const int gesture =
      vr_input_map(&g_gesture, &state, active, chord_exit, static_cast<uint32_t>(elapsed), &values);
  vr_input_push_pad(&values);
  log_pushed(values, now);

  // The hold may go on after the exit was requested; the test keeps it from being logged and
  // requested again.
  if (gesture == VR_GESTURE_SAFETY_EXIT && !quit_requested) {
    vr_log("INFO", "VR input: safety exit (%s held %u ms), requesting quit", chord_exit ? "Back+Start" : "Start",
           VR_SAFETY_EXIT_MS);
    quit_requested = 1;
    racing = 0;
  } else if (gesture == VR_GESTURE_RECENTER) {
    vr_log("INFO",
           "VR input: Back+Start tap: recenter requested (frontend state %d; nothing to recenter until the menu "
           "quad exists)",
           static_cast<int>(game_state));
  } else if (gesture == VR_GESTURE_SCREENSHOT) {
    vr_log("INFO", "VR input: screenshot gesture (both thumbstick clicks), frontend state %d",
           static_cast<int>(game_state));
    // Only files the request. The picture is taken during rendering, and vr_frame() drops the
    // request if nothing gets rendered in time.
    vr_screenshot_request();
  }
}

// Called by vr_shutdown() before the session and instance are destroyed. Destroying the set
// destroys its actions with it, so their handles are only cleared.
void vr_input_destroy() {
  if (g_actions.action_set) xrDestroyActionSet(g_actions.action_set);
  g_actions.action_set = XR_NULL_HANDLE;
  for (XrAction& a : g_actions.actions) a = XR_NULL_HANDLE;
  g_actions.left_hand = g_actions.right_hand = XR_NULL_PATH;
  // Makes a later vr_input_update() skip the real controllers rather than use the dead handles.
  g_actions.actions_attached = false;
  g_actions.instance = XR_NULL_HANDLE;
  g_actions.session = XR_NULL_HANDLE;
}
