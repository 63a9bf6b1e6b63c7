/*
 * Turns controller input into key codes in the keyboard queue, so that menus written for the
 * keyboard work from a pad. On each pass input_sticks_to_keys asks the hook what the screen is
 * doing, gathers the state of the whole device table into one tPadInputs, strikes out what does
 * not apply there, and pushes the keys that remain. Static flags carry what was already sent from
 * pass to pass, giving arrows a timed repeat and other keys one push per press. Button presses are
 * found by comparing with the previous states kept in the device records.
 */
#include "platform/input_menu_keys.h"

#include <SDL3/SDL_timer.h>

#include "base/keyboard.h"
#include "platform/input.h"

// While nonzero, input left over from a redefinition is ignored; it drops to 0 on a pass where no
// menu input is active.
uint8_t g_menu_pad_latch = 0;

namespace {

enum tMenuDirection { DIR_LEFT, DIR_RIGHT, DIR_UP, DIR_DOWN, DIRECTIONS };
enum tMenuOnce { ONCE_ENTER, ONCE_ESCAPE, ONCE_SPACE, ONCE_YES, ONCE_NO, ONCE_KEYS };

// Indexed by tMenuDirection, so the order of the two must match.
constexpr uint8_t DIRECTION_CODES[DIRECTIONS] = {MENU_KEY_LEFT, MENU_KEY_RIGHT, MENU_KEY_UP, MENU_KEY_DOWN};

tMenuKeyContextHook context_hook = nullptr;
uint64_t (*menu_clock)() = nullptr;

bool direction_once[DIRECTIONS];
// When a held direction sends its next arrow, in now_ms time; it counts only while direction_once
// is set.
uint64_t direction_next[DIRECTIONS];
bool key_once[ONCE_KEYS];

uint64_t now_ms() { return menu_clock ? menu_clock() : SDL_GetTicks(); }

// What the devices give this pass.
struct tPadInputs {
  bool direction[DIRECTIONS];
  bool a_held, b_held, menu_held;
  // True only on the pass where a button goes down, unlike the held flags above, which stay true
  // as long as the button does.
  bool any_new, a_new, b_new, xy_new;
};

// One entry always stays empty, so that head equal to tail means an empty queue and not a full
// one. With the two equal, KEY_QUEUE_SIZE - 1 entries are free; with head just behind tail, none.
int queue_free() { return (key_tail - key_head - 1 + KEY_QUEUE_SIZE) % KEY_QUEUE_SIZE; }

// The keys go straight into the queue, never into key_state, so the race
// never sees them as held keys. A key that does not fit is dropped.
void push_key(uint8_t code) {
  if (queue_free() < 1) return;
  key_queue[key_head] = code;
  key_head = (key_head + 1) % KEY_QUEUE_SIZE;
}

// An arrow is two entries, a 0 and then its code. Both go in or neither does, since a lone 0 would
// make the reader take the next key for an arrow code.
void push_arrow(uint8_t code) {
  if (queue_free() < 2) return;
  key_queue[key_head] = 0;
  key_queue[(key_head + 1) % KEY_QUEUE_SIZE] = code;
  key_head = (key_head + 2) % KEY_QUEUE_SIZE;
}

// A key pushed once while its condition holds.
void once(bool condition, tMenuOnce which, uint8_t code) {
  if (!condition) {
    key_once[which] = false;
    return;
  }
  if (key_once[which]) return;
  key_once[which] = true;
  push_key(code);
}

void note_button(bool down, uint8_t* previous, int number, tPadInputs& in) {
  if (down && !*previous) {
    in.any_new = true;
    if (number == 0) in.a_new = true;
    if (number == 1) in.b_new = true;
    if (number == 2 || number == 3) in.xy_new = true;
  }
  *previous = down ? 1 : 0;
}

// The devices are merged by setting flags only, so a direction held on two devices, or seen both
// as a d-pad and as a hat, still gives one arrow.
void gather(tPadInputs& in, int calibration_device, int calibration_axis) {
  for (int i = 0; i < g_input_device_count; ++i) {
    tInputDevice& d = g_input_devices[i];
    if (d.is_gamepad && d.gamepad) {
      static const struct {
        SDL_GamepadAxis axis;
        tMenuDirection negative, positive;
      } STICKS[] = {{SDL_GAMEPAD_AXIS_LEFTX, DIR_LEFT, DIR_RIGHT},
                    {SDL_GAMEPAD_AXIS_RIGHTX, DIR_LEFT, DIR_RIGHT},
                    {SDL_GAMEPAD_AXIS_LEFTY, DIR_UP, DIR_DOWN},
                    {SDL_GAMEPAD_AXIS_RIGHTY, DIR_UP, DIR_DOWN}};
      for (const auto& stick : STICKS) {
        if (!SDL_GamepadHasAxis(d.gamepad, stick.axis)) continue;
        if (i == calibration_device && stick.axis == calibration_axis) continue;  // being tuned
        const int v = SDL_GetGamepadAxis(d.gamepad, stick.axis);
        if (v <= -MENU_STICK_THRESHOLD) in.direction[stick.negative] = true;
        if (v >= MENU_STICK_THRESHOLD) in.direction[stick.positive] = true;
      }
      auto down = [&](SDL_GamepadButton b) { return SDL_GetGamepadButton(d.gamepad, b); };
      if (down(SDL_GAMEPAD_BUTTON_DPAD_LEFT)) in.direction[DIR_LEFT] = true;
      if (down(SDL_GAMEPAD_BUTTON_DPAD_RIGHT)) in.direction[DIR_RIGHT] = true;
      if (down(SDL_GAMEPAD_BUTTON_DPAD_UP)) in.direction[DIR_UP] = true;
      if (down(SDL_GAMEPAD_BUTTON_DPAD_DOWN)) in.direction[DIR_DOWN] = true;
      if (down(SDL_GAMEPAD_BUTTON_SOUTH)) in.a_held = true;
      if (down(SDL_GAMEPAD_BUTTON_EAST)) in.b_held = true;
      if (down(SDL_GAMEPAD_BUTTON_START) || down(SDL_GAMEPAD_BUTTON_BACK)) in.menu_held = true;
      for (int b = 0; b < INPUT_PAD_BUTTONS; ++b)
        note_button(down(static_cast<SDL_GamepadButton>(b)), &d.pad_buttons_prev[b], b, in);
    } else if (d.buttons && d.buttons_prev) {
      // A joystick's axes are no menu keys: a wheel or pedal rests anywhere.
      if (d.button_count > 0 && d.buttons[0]) in.a_held = true;
      if (d.button_count > 1 && d.buttons[1]) in.b_held = true;
      for (int b = 0; b < d.button_count; ++b) note_button(d.buttons[b] != 0, &d.buttons_prev[b], b, in);
    }
    for (int h = 0; h < d.hat_count && d.hats; ++h) {
      if (d.hats[h] & 8) in.direction[DIR_LEFT] = true;
      if (d.hats[h] & 2) in.direction[DIR_RIGHT] = true;
      if (d.hats[h] & 1) in.direction[DIR_UP] = true;
      if (d.hats[h] & 4) in.direction[DIR_DOWN] = true;
    }
  }
}

}  // namespace

void input_set_menu_key_context_hook(tMenuKeyContextHook hook) { context_hook = hook; }

void input_set_menu_key_clock(uint64_t (*clock)()) { menu_clock = clock; }

void input_menu_keys_reset() {
  for (bool& f : direction_once) f = false;
  for (uint64_t& t : direction_next) t = 0;
  for (bool& f : key_once) f = false;
  g_menu_pad_latch = 0;
}

void input_sticks_to_keys() {
  if (!g_input_initialised) return;
  tMenuKeyContext c{};
  // The context starts zeroed, and 0 is a valid slot, so -1 has to be set for no slot being
  // edited.
  c.iEditSlot = -1;
  if (context_hook) context_hook(&c);

  // The axis a controls screen is tuning is no arrow key meanwhile.
  int calibration_device = -1, calibration_axis = -1;
  if (c.bWaitingForAxis && c.iEditSlot >= 0 && c.iEditSlot < INPUT_ACTION_COUNT &&
      g_input_bindings[c.iEditSlot].type == BINDING_AXIS) {
    // Resolved on a copy, so the stored binding is not touched by a menu pass.
    tInputBinding b = g_input_bindings[c.iEditSlot];
    binding_resolve_device(&b);
    calibration_device = b.device_index;
    calibration_axis = b.index;
  }
  const bool redefining = (c.bRaceRedefine || c.iEditSlot >= 0) && !c.bWaitingForAxis;
  const bool question = c.bQuitPrompt || c.bYesNoQuestion;

  tPadInputs in{};
  // Runs even when its result will be blocked, because it also brings the previous button states
  // up to date. Otherwise a button pressed during a redefinition would look new afterwards.
  gather(in, calibration_device, calibration_axis);

  // After a redefinition nothing counts until every input is let go, so the
  // button just bound does not also act on the menu.
  if (redefining) g_menu_pad_latch = 1;
  const bool anything = in.direction[DIR_LEFT] || in.direction[DIR_RIGHT] || in.direction[DIR_UP] ||
                        in.direction[DIR_DOWN] || in.a_held || in.b_held || in.menu_held || in.xy_new;
  // Example: button 0 is bound and still held, so the latch stays 1 after the slot closes; the
  // pass that sees it released clears the latch, and the next press counts.
  if (g_menu_pad_latch && !anything) g_menu_pad_latch = 0;
  const bool blocked = redefining || g_menu_pad_latch;

  // The new-press flags and menu_held are left alone here, so Start still gives Escape in a race,
  // any new button still gives Space on an advance screen, and buttons 0 and 1 can still answer a
  // question.
  if (c.bInRace || c.bAdvanceScreen || question || blocked) {
    for (bool& d : in.direction) d = false;
    in.a_held = in.xy_new = false;
    if (!c.bQuitPrompt) in.b_held = false;
  }
  if (blocked) in.a_new = in.b_new = false;

  const uint64_t now = now_ms();
  for (int d = 0; d < DIRECTIONS; ++d) {
    if (!in.direction[d]) {
      direction_once[d] = false;
      continue;
    }
    if (!direction_once[d]) {
      direction_once[d] = true;
      direction_next[d] = now + MENU_REPEAT_FIRST_MS;
      push_arrow(DIRECTION_CODES[d]);
    } else if (now >= direction_next[d]) {
      // Counted from now and not from the missed due time, so a long pass is followed by one
      // arrow, not a burst.
      direction_next[d] = now + MENU_REPEAT_NEXT_MS;
      push_arrow(DIRECTION_CODES[d]);
    }
  }
  once(in.a_held, ONCE_ENTER, MENU_KEY_ENTER);
  const bool free = !question && !blocked;
  // On an advance screen Start and Back are left out, as there any new button already gives Space.
  once(free && ((in.menu_held && !c.bAdvanceScreen) || in.b_held), ONCE_ESCAPE, MENU_KEY_ESCAPE);
  once(free && ((in.any_new && c.bAdvanceScreen) || in.xy_new), ONCE_SPACE, MENU_KEY_SPACE);
  // Questions: button 0 says yes, button 1 no (Escape at the quit
  // questions, N where only Y or N answers).
  once(question && !blocked && in.a_new, ONCE_YES, c.uYesKey ? c.uYesKey : MENU_KEY_Y);
  // Answers need a new press, so a button still held from the menu that raised the question does
  // not answer it.
  once(question && !blocked && in.b_new, ONCE_NO, c.bQuitPrompt ? MENU_KEY_ESCAPE : MENU_KEY_N);
}
