/*
 * Gives standard gamepads their driving bindings, hands player 1's driving slots to a VR
 * controller pad, and writes those slots back to the settings file. The results go into
 * g_input_bindings, where player p's six driving slots start at 6 * p and slots 12 and 13 hold the
 * two cheat buttons. Each record copies its pad's identity out of g_input_devices, so that table
 * has to be filled first. The save formats its lines by slot number alone, so the bindings must be
 * in place before it runs.
 */
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <string>

#include "base/settings.h"
#include "platform/binding_lines.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "platform/ini_rewriter.h"

// The standard gamepad layout of one player (SDL's standard numbering).
constexpr int PAD_STEER_AXIS = SDL_GAMEPAD_AXIS_LEFTX;
constexpr int PAD_ACCELERATE_AXIS = SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
constexpr int PAD_BRAKE_AXIS = SDL_GAMEPAD_AXIS_LEFT_TRIGGER;
constexpr int PAD_GEAR_UP_BUTTON = SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;
constexpr int PAD_GEAR_DOWN_BUTTON = SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;
constexpr int PAD_CHEAT_BUTTON = SDL_GAMEPAD_BUTTON_START;
// SDL reports triggers from 0 to 32767, so a pedal stays idle for about the first 12% of its
// travel.
constexpr int32_t PEDAL_DEADZONE = 4000;

// A standard-gamepad record for `slot` on the pad at table position `position`.
static tInputBinding pad_record(int position, unsigned slot, int32_t ordinal) {
  const tInputDevice& d = g_input_devices[position];
  tInputBinding b;
  // Clearing comes first because the callers fill in only the fields their kind of binding needs,
  // and pad_button sets nothing but the index.
  input_binding_clear(&b);
  b.type = BINDING_BUTTON;
  b.standard = 1;
  b.device_index = position;
  b.device_id = d.device_id;
  b.guid = d.guid;
  b.vendor = d.vendor;
  b.product = d.product;
  b.version = d.version;
  b.ordinal = ordinal;
  SDL_strlcpy(b.name, d.name, sizeof b.name);
  SDL_strlcpy(b.path, d.path, sizeof b.path);
  // The record takes along the slot's entry from key_bindings, so replacing a binding doesn't lose
  // that value.
  b.scancode = static_cast<uint32_t>(key_bindings[slot]);
  return b;
}

static tInputBinding pad_button(int position, unsigned slot, int32_t ordinal, int button) {
  tInputBinding b = pad_record(position, slot, ordinal);
  b.index = button;
  return b;
}

// One axis can serve two slots, told apart by dir; steering uses -1 and +1 on the same stick axis.
static tInputBinding pad_axis(int position, unsigned slot, int32_t ordinal, int axis, int dir, uint32_t mode) {
  tInputBinding b = pad_record(position, slot, ordinal);
  b.type = BINDING_AXIS;
  b.index = axis;
  b.dir = dir;
  b.mode = mode;
  b.deadzone = mode == AXIS_PEDAL ? PEDAL_DEADZONE : BINDING_DEFAULT_DEADZONE;
  return b;
}

// Player p's six driving slots on the pad; with `fallbacks`, a pad without
// triggers or shoulder buttons uses its face buttons instead.
static void bind_driving_slots(unsigned p, int position, int32_t ordinal, bool fallbacks) {
  SDL_Gamepad* pad = g_input_devices[position].gamepad;
  // Without fallbacks both tests answer true before the pad is asked. The gamepad handle is then
  // unused, which matters to input_bind_vr_pad, since it doesn't check that handle.
  auto has_axis = [&](int a) { return !fallbacks || SDL_GamepadHasAxis(pad, static_cast<SDL_GamepadAxis>(a)); };
  auto has_button = [&](int b) { return !fallbacks || SDL_GamepadHasButton(pad, static_cast<SDL_GamepadButton>(b)); };
  // Player 0 gets slots 0 to 5 and player 1 gets slots 6 to 11.
  unsigned s = 6 * p;
  g_input_bindings[s + 0] = pad_axis(position, s + 0, ordinal, PAD_STEER_AXIS, -1, AXIS_CENTERED);
  g_input_bindings[s + 1] = pad_axis(position, s + 1, ordinal, PAD_STEER_AXIS, +1, AXIS_CENTERED);
  // Each trigger and shoulder button is tested on its own, so a pad that lacks just one of them
  // falls back for that slot alone.
  g_input_bindings[s + 2] = has_axis(PAD_ACCELERATE_AXIS)
                                ? pad_axis(position, s + 2, ordinal, PAD_ACCELERATE_AXIS, +1, AXIS_PEDAL)
                                : pad_button(position, s + 2, ordinal, SDL_GAMEPAD_BUTTON_SOUTH);
  g_input_bindings[s + 3] = has_axis(PAD_BRAKE_AXIS)
                                ? pad_axis(position, s + 3, ordinal, PAD_BRAKE_AXIS, +1, AXIS_PEDAL)
                                : pad_button(position, s + 3, ordinal, SDL_GAMEPAD_BUTTON_EAST);
  g_input_bindings[s + 4] = pad_button(position, s + 4, ordinal,
                                       has_button(PAD_GEAR_UP_BUTTON) ? PAD_GEAR_UP_BUTTON : SDL_GAMEPAD_BUTTON_NORTH);
  g_input_bindings[s + 5] = pad_button(
      position, s + 5, ordinal, has_button(PAD_GEAR_DOWN_BUTTON) ? PAD_GEAR_DOWN_BUTTON : SDL_GAMEPAD_BUTTON_WEST);
}

// Overwrites the slots without looking at what they held, and returns 1 even when no pad was
// found.
int input_default_pad_bindings() {
  unsigned player = 0;
  for (int i = 0; i < g_input_device_count && player < 2; ++i) {
    const tInputDevice& d = g_input_devices[i];
    if (!d.is_gamepad || !d.gamepad) continue;
    bind_driving_slots(player, i, d.ordinal, true);
    g_input_bindings[12 + player] = pad_button(i, 12 + player, d.ordinal, PAD_CHEAT_BUTTON);
    // Only a usable pad moves on to the next player: with a wheel at position 0 and pads at 1 and
    // 2, player 0 gets position 1 and player 1 gets position 2.
    ++player;
  }
  return 1;
}

// Returns -1 when the id names no known gamepad, 0 when a driving slot belongs to another device,
// 2 when the pad already holds a slot, and 1 when it has just been bound.
int input_bind_vr_pad(SDL_JoystickID joystick_id) {
  // SDL never gives a real joystick the id 0.
  if (joystick_id == 0 || g_input_device_count == 0) return -1;
  int pad = -1;
  for (int i = 0; i < g_input_device_count && pad < 0; ++i)
    if (g_input_devices[i].device_id == joystick_id && g_input_devices[i].is_gamepad) pad = i;
  if (pad < 0) return -1;
  // The slots as they stand: a device binding elsewhere (a wheel, say) wins.
  bool on_pad = false;
  for (unsigned slot = 0; slot < 6; ++slot) {
    const tInputBinding& b = g_input_bindings[slot];
    if (b.type < BINDING_BUTTON) continue;
    // One slot on another device is enough to leave all six alone, even if an earlier slot was on
    // this pad.
    if (b.device_index != pad) return 0;
    on_pad = true;
  }
  // A partly bound pad counts as bound; its remaining slots are not filled in.
  if (on_pad) return 2;
  bind_driving_slots(0, pad, -1, false);
  input_match_bindings();
  return 1;
}

int save_vr_pad_bindings() {
  // Only player 1's six driving lines change: the rest of the file, its
  // comments and the keys of other versions stay exactly as they are.
  const std::string path = settings_file_on_disk();
  const std::string backup = path + ".bak";
  // These strings own the text that `texts` points into, so they must stay unchanged until the
  // replacement call returns.
  std::string lines[6];
  const char* keys[6];
  const char* texts[6];
  for (unsigned slot = 0; slot < 6; ++slot) {
    keys[slot] = input_action_table[slot].name;
    lines[slot] = format_binding_line(slot);
    texts[slot] = lines[slot].c_str();
  }
  char kept[FILE_NAME_SIZE + 8];
  switch (ini_replace_input_keys(path.c_str(), backup.c_str(), keys, texts, 6, kept, sizeof kept)) {
    case INI_REPLACE_CHANGED:
      SDL_Log(
          "VR input: saved the P1 VR controller pad bindings to %s (6 lines changed; original kept as %s; the game's "
          "normal save on exit may rewrite the file)",
          path.c_str(), kept);
      return 1;
    case INI_REPLACE_UNCHANGED:
      SDL_Log("VR input: %s already holds the P1 VR controller pad bindings", path.c_str());
      return 1;
    case INI_REPLACE_NO_FILE:
      save_settings_file();
      SDL_Log("VR input: no ZANTOR.INI; created it with the game's writer (P1 bound to the VR controller pad)");
      return 1;
    // The bindings still work for this run, but nothing was stored, so this case ends in the same
    // 0 as a failed write.
    case INI_REPLACE_NOT_TEXT:
      SDL_Log("VR input: %s is not a settings file this game can read; left it untouched", path.c_str());
      [[fallthrough]];
    default:
      SDL_Log("VR input: couldn't save the P1 VR controller pad bindings to %s; they apply to this run only",
              path.c_str());
      return 0;
  }
}
