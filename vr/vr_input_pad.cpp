// The virtual pad the VR controllers drive: an SDL virtual joystick of the
// gamepad type, which SDL maps to the standard layout by itself, so the
// input layer finds and binds it like any other gamepad.
#include <SDL3/SDL.h>

#include "vr/vr.h"
#include "vr/vr_input.h"
#include "vr/vr_log.h"

namespace {

const char* const PAD_NAME = "ZANTOR VR Controllers";

// A non-null handle is what marks the pad as attached; it is set only after every step of
// attaching has succeeded.
SDL_Joystick* pad_joystick = nullptr;
SDL_JoystickID pad_id = 0;
bool pad_subsystem_started = false;
// Each of these warns once per run, however often the call fails.
bool axis_warned = false, button_warned = false, detach_warned = false;

constexpr SDL_InitFlags PAD_SUBSYSTEMS = SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD;

// SDL counts subsystem starts, so the flag makes sure that exactly one quit answers our own start.
void stop_subsystems() {
  if (pad_subsystem_started) SDL_QuitSubSystem(PAD_SUBSYSTEMS);
  pad_subsystem_started = false;
}

}  // namespace

bool vr_input_attach_pad(bool windows_backend) {
  if (pad_joystick) return true;
  // Set before the subsystems start, because SDL reads this hint while bringing up its joystick
  // drivers.
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_DIRECTINPUT, windows_backend ? "1" : "0", SDL_HINT_OVERRIDE);
  if (!SDL_InitSubSystem(PAD_SUBSYSTEMS)) {
    vr_log("ERROR", "VR input: SDL joystick/gamepad init failed: %s", SDL_GetError());
    return false;
  }
  pad_subsystem_started = true;

  SDL_VirtualJoystickDesc desc;
  // Clears the descriptor and fills in its version field, which SDL checks, so it must come before
  // the other fields are set.
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = VR_PAD_AXES;
  desc.nbuttons = VR_PAD_BUTTONS;
  // One bit per control that exists: six axes give 63, fifteen buttons give 32767.
  desc.axis_mask = (1u << VR_PAD_AXES) - 1;
  desc.button_mask = (1u << VR_PAD_BUTTONS) - 1;
  desc.name = PAD_NAME;
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  if (!id) {
    vr_log("ERROR", "VR input: SDL_AttachVirtualJoystick failed: %s", SDL_GetError());
    stop_subsystems();
    return false;
  }
  // The setters for virtual axes and buttons take an open joystick, not an id, so the handle is
  // kept until detach.
  SDL_Joystick* joystick = SDL_OpenJoystick(id);
  if (!joystick) {
    vr_log("ERROR", "VR input: opening the virtual pad failed: %s", SDL_GetError());
    SDL_DetachVirtualJoystick(id);
    stop_subsystems();
    return false;
  }
  pad_joystick = joystick;
  pad_id = id;

  // The string belongs to the caller and may be null, which SDL_free accepts.
  char* mapping = SDL_GetGamepadMappingForID(id);
  vr_log("INFO", "VR input: virtual pad \"%s\" attached (id %u, gamepad=%d, directinput=%d) mapping: %s", PAD_NAME,
         static_cast<unsigned>(id), SDL_IsGamepad(id) ? 1 : 0, windows_backend ? 1 : 0,
         mapping ? mapping : "(none)");
  SDL_free(mapping);

  tVrPadValues neutral;
  vr_input_pad_neutral(&neutral);
  // Works only after `pad_joystick` is set, as the push does nothing without it. The pad thus
  // starts with its triggers released.
  vr_input_push_pad(&neutral);
  return true;
}

// Undoes attaching in reverse: close the handle, detach the device, stop the subsystems. The
// cleared handle, id and flag make a repeated call do nothing.
void vr_input_detach_pad() {
  if (pad_joystick) SDL_CloseJoystick(pad_joystick);
  pad_joystick = nullptr;
  if (pad_id && !SDL_DetachVirtualJoystick(pad_id) && !detach_warned) {
    detach_warned = true;
    vr_log("WARN", "VR input: SDL_DetachVirtualJoystick failed: %s", SDL_GetError());
  }
  pad_id = 0;
  stop_subsystems();
}

bool vr_input_has_pad() { return pad_joystick != nullptr; }

// Returns 0 without a pad, which SDL never uses for a real joystick.
int vr_input_pad_id() { return pad_joystick ? static_cast<int>(pad_id) : 0; }

// The SDL call stands before the warned flag in each condition, so every value is still pushed
// after a warning has been logged.
void vr_input_push_pad(const tVrPadValues* values) {
  if (!pad_joystick || !values) return;
  for (int i = 0; i < VR_PAD_AXES; ++i)
    if (!SDL_SetJoystickVirtualAxis(pad_joystick, i, values->axes[i]) && !axis_warned) {
      axis_warned = true;
      vr_log("WARN", "VR input: SDL_SetJoystickVirtualAxis(%d) failed: %s", i, SDL_GetError());
    }
  for (int i = 0; i < VR_PAD_BUTTONS; ++i)
    if (!SDL_SetJoystickVirtualButton(pad_joystick, i, values->buttons[i] != 0) && !button_warned) {
      button_warned = true;
      vr_log("WARN", "VR input: SDL_SetJoystickVirtualButton(%d) failed: %s", i, SDL_GetError());
    }
}
