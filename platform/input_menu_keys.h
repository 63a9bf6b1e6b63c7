// Gamepads and joysticks as menu keys: sticks, d-pads, hats and buttons
// become arrow keys (repeating), Enter, Escape, Space, Y or N in the
// keyboard queue, so that the whole front end can be run with a pad alone.
// During a race only the pause menu can be opened this way; while a binding
// is redefined, and until every input is let go afterwards, nothing is
// produced. What the screens are doing comes from a hook that the game
// installs at start-up. Main thread only.
#pragma once
#include <cstdint>

// The state of the game that decides what a pad may do this pass.
struct tMenuKeyContext {
  uint8_t bWaitingForAxis;    // a controls screen waits for a just-bound axis to be moved
  int32_t iEditSlot;          // binding slot being redefined, -1 none
  uint8_t bRaceRedefine;      // an in-race redefinition runs
  uint8_t bInRace;            // neither the pause menu nor a front-end screen is shown
  uint8_t bAdvanceScreen;     // a screen that any button moves on (results, a watched race)
  uint8_t bQuitPrompt;        // a quit question waits (button 0 yes, button 1 no)
  uint8_t bYesNoQuestion;     // another question waits for Y or N (button 0 Y, button 1 N)
  uint8_t uYesKey;            // the key button 0 gives at a question; 0 means Y
};
using tMenuKeyContextHook = void (*)(tMenuKeyContext* context);

// Set while a binding is redefined and until every input that could make a
// key has been let go afterwards.
extern uint8_t g_menu_pad_latch;

// Without a hook every pass counts as a menu with nothing special going on.
void input_set_menu_key_context_hook(tMenuKeyContextHook hook);
// The milliseconds the arrow repeat is timed by (SDL's ticks; tests may
// install their own clock; null restores SDL's).
void input_set_menu_key_clock(uint64_t (*clock)());
// Forgets the once flags, repeat times and the latch (every device
// enumeration does this).
void input_menu_keys_reset();

// Scan codes pushed.
constexpr uint8_t MENU_KEY_LEFT = 75, MENU_KEY_RIGHT = 77, MENU_KEY_UP = 72, MENU_KEY_DOWN = 80;
constexpr uint8_t MENU_KEY_ENTER = 28, MENU_KEY_ESCAPE = 1, MENU_KEY_SPACE = 57, MENU_KEY_Y = 21, MENU_KEY_N = 49;
constexpr uint8_t MENU_KEY_F10 = 68;
constexpr int32_t MENU_STICK_THRESHOLD = 12000;
constexpr uint64_t MENU_REPEAT_FIRST_MS = 280;
constexpr uint64_t MENU_REPEAT_NEXT_MS = 90;
