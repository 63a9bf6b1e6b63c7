// Gamepads and joysticks as menu keys, on SDL's virtual devices with a
// clock of the test's own and the game's state given through the context
// hook: arrow repeats, the threshold, what a race, a result screen and a
// question allow, the latch after a redefinition, the axis being tuned, and
// a full keyboard queue.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/keyboard.h"
#include "platform/input.h"
#include "tests/platform/input_test_support.h"

namespace {

// The time that the menu key code sees. It moves only when a test sets it, so repeats do not
// depend on the speed of the machine.
uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }
// The game state handed to the input layer through fake_context. It is copied on each request, so
// a test can change it between two passes.
tMenuKeyContext context{};
void fake_context(tMenuKeyContext* c) { *c = context; }

// The queued keys as get_key returns them, "L" "R" "U" "D" for the arrows,
// "Ent", "Esc", "Spc", "Y", "N".
std::string drain() {
  std::string out;
  while (key_available()) {
    const int k = get_key();
    switch (k) {
      // A 0 announces a special key whose scan code is the next value: 75 left, 77 right, 72 up,
      // 80 down, 68 F10.
      case 0: {
        const int e = get_key();
        out += e == 75 ? "L" : e == 77 ? "R" : e == 72 ? "U" : e == 80 ? "D" : e == 68 ? "F10" : "?";
        break;
      }
      case 127: break;  // the first half of an arrow's two entries
      case 13: out += "Ent"; break;
      case 27: out += "Esc"; break;
      case ' ': out += "Spc"; break;
      default: out += static_cast<char>(k); break;
    }
  }
  return out;
}

// Gives each test an empty key queue, a clock at 1000 and a context with nothing going on, and
// takes both hooks out again before the input layer shuts down.
class MenuKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    flush_keys();
    fake_now = 1000;
    context = tMenuKeyContext{};
    // Slots count from 0, so the zero of a fresh context would mean that slot 0 is being
    // redefined.
    context.iEditSlot = -1;
    input_set_menu_key_clock(fake_clock);
    input_set_menu_key_context_hook(fake_context);
  }
  void TearDown() override {
    input_set_menu_key_clock(nullptr);
    input_set_menu_key_context_hook(nullptr);
    input_shutdown();
    flush_keys();
  }
  // One pass at `ms` after the start.
  static void pass_at(uint64_t ms) {
    fake_now = 1000 + ms;
    // SDL's state, the device table and the keys are brought up to date in this order; otherwise a
    // pass would work on the values of the one before.
    SDL_UpdateJoysticks();
    input_poll_winmm();
    input_sticks_to_keys();
  }
  SdlJoysticks sdl;
};

// A held direction gives a key at once, again after 280 ms and then every 90 ms. Left starts at 0
// and repeats at 280, 370 and 460; up starts at 100 and repeats at 380 and 470, unaffected by
// left.
TEST_F(MenuKeys, ArrowsRepeatEachOnItsOwnSchedule) {
  VirtualPad pad("Menu Pad", true);
  InputInit();
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -11999);
  pass_at(0);
  EXPECT_EQ(drain(), "") << "-11999 is no deflection";
  // Exactly 12000 from the centre is the first value that counts as a deflection.
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -12000);
  std::string keys;
  for (uint64_t ms = 0; ms <= 470; ms += 10) {
    if (ms == 100) pad.set_axis(SDL_GAMEPAD_AXIS_RIGHTY, -32768);  // up, from 100 ms
    pass_at(ms);
    std::string now = drain();
    if (!now.empty()) keys += std::to_string(ms) + now + " ";
  }
  EXPECT_EQ(keys, "0L 100U 280L 370L 380U 460L 470U ");
}

// Each case sets a context, presses something and compares the keys queued over five passes. All
// cases share the two devices, so each has to start and end with everything released.
TEST_F(MenuKeys, WhatEachSituationAllows) {
  VirtualPad pad("Menu Pad", true);
  VirtualPad stick("Menu Stick", false);
  InputInit();
  struct tCase {
    const char* name;
    tMenuKeyContext c;
    // A plain function pointer, so the lambdas in the table cannot capture and get both devices as
    // arguments.
    void (*press)(VirtualPad& pad, VirtualPad& stick);
    const char* keys;
  };
  auto ctx = [](uint8_t in_race, uint8_t advance, uint8_t quit, uint8_t yes_no) {
    tMenuKeyContext c{};
    c.iEditSlot = -1;
    c.bInRace = in_race, c.bAdvanceScreen = advance, c.bQuitPrompt = quit, c.bYesNoQuestion = yes_no;
    return c;
  };
  const tCase cases[] = {
      {"menu: A", ctx(0, 0, 0, 0), [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true); },
       "Ent"},
      {"menu: B", ctx(0, 0, 0, 0), [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_EAST, true); },
       "Esc"},
      {"menu: X", ctx(0, 0, 0, 0), [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_WEST, true); },
       "Spc"},
      {"menu: d-pad", ctx(0, 0, 0, 0),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true); }, "D"},
      {"menu: joystick hat and fire", ctx(0, 0, 0, 0),
       [](VirtualPad&, VirtualPad& s) {
         // The expected "REnt" also fixes the order within one pass: the arrow is queued before
         // Enter.
         s.set_hat(0, SDL_HAT_RIGHT);
         s.set_button(0, true);
       },
       "REnt"},
      {"race: Start opens the pause menu", ctx(1, 0, 0, 0),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_START, true); }, "Esc"},
      {"race: driving inputs give nothing", ctx(1, 0, 0, 0),
       [](VirtualPad& p, VirtualPad& s) {
         p.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
         p.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
         p.set_button(SDL_GAMEPAD_BUTTON_EAST, true);
         p.set_button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
         s.set_axis(0, -32768);
       },
       ""},
      {"result screen: any new button", ctx(0, 1, 0, 0),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true); }, "Spc"},
      {"result screen: a stick", ctx(0, 1, 0, 0),
       [](VirtualPad& p, VirtualPad&) { p.set_axis(SDL_GAMEPAD_AXIS_LEFTY, 32767); }, ""},
      {"quit question: yes", ctx(0, 0, 1, 0),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }, "Y"},
      {"quit question: no", ctx(0, 0, 1, 0),
       [](VirtualPad&, VirtualPad& s) { s.set_button(1, true); }, "Esc"},
      {"network quit prompt: F10", [&] {
         // The same press on a quit prompt gives "Y" while uYesKey is 0, as in the case above; a
         // key set here replaces it.
         tMenuKeyContext c = ctx(1, 0, 1, 0);
         c.uYesKey = MENU_KEY_F10;
         return c;
       }(),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }, "F10"},
      {"data-loss question: no", ctx(0, 0, 0, 1),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_EAST, true); }, "N"},
      {"data-loss question: yes", ctx(0, 0, 0, 1),
       [](VirtualPad& p, VirtualPad&) { p.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true); }, "Y"},
  };
  for (const tCase& c : cases) {
    context = c.c;
    // A pass with nothing held ends the previous case's presses, and whatever it queued is thrown
    // away.
    pass_at(0);  // everything released
    drain();
    c.press(pad, stick);
    std::string keys;
    // The passes are at 0 to 4 ms, far below the 280 ms of the first repeat, so even a held arrow
    // must come just once.
    for (int i = 0; i < 5; ++i) {
      pass_at(i);  // held over several passes: once per press
      keys += drain();
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    // Let everything go for the next case.
    for (int b = 0; b < 15; ++b) pad.set_button(b, false);
    // Axes 4 and 5 are the triggers, which rest at -32768; the stick axes rest at 0.
    for (int a = 0; a < 6; ++a) pad.set_axis(a, a >= 4 ? -32768 : 0);
    stick.set_button(0, false);
    stick.set_button(1, false);
    stick.set_hat(0, SDL_HAT_CENTERED);
    stick.set_axis(0, 0);
  }
}

// The press that was just bound must not also work as a menu key. After a redefinition nothing is
// queued until one pass has seen every input released, and inputs pressed in the meantime extend
// the wait.
TEST_F(MenuKeys, ARedefinitionBlocksUntilEverythingIsLetGo) {
  VirtualPad pad("Menu Pad", true);
  InputInit();
  context.iEditSlot = 2;
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pass_at(0);
  EXPECT_EQ(drain(), "") << "a row waits for a new input";
  context.iEditSlot = -1;  // bound; the button is still held
  // This pass sees the redefinition end with the button still down, which is what starts the
  // block.
  pass_at(10);
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 30000);
  pass_at(20);
  EXPECT_EQ(drain(), "");
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  pass_at(30);
  EXPECT_EQ(drain(), "") << "the stick is still held";
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  // The first pass with nothing held lifts the block, so the press after it counts as new.
  pass_at(40);
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pass_at(50);
  EXPECT_EQ(drain(), "Ent");
}

TEST_F(MenuKeys, TheAxisBeingTunedIsNoArrowKey) {
  VirtualPad pad("Menu Pad", true);
  InputInit();
  input_reset_bindings();
  // Slot 0 is bound to the left stick's X axis and then named as the slot being tuned, so that
  // axis alone is kept from giving arrows.
  g_input_bindings[0].type = BINDING_AXIS;
  g_input_bindings[0].standard = 1;
  g_input_bindings[0].index = SDL_GAMEPAD_AXIS_LEFTX;
  g_input_bindings[0].device_id = pad.id();
  context.bWaitingForAxis = 1;
  context.iEditSlot = 0;
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  pass_at(0);
  EXPECT_EQ(drain(), "");
  pad.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
  pass_at(10);
  EXPECT_EQ(drain(), "R") << "the pad's other axes still work";
  // The bindings are global and TearDown does not reset them.
  input_reset_bindings();
}

TEST_F(MenuKeys, AFullQueueDropsArrowsButTakesEnter) {
  VirtualPad pad("Menu Pad", true);
  InputInit();
  // Each press queues one 'A' and the release none.
  for (int i = 0; i < KEY_QUEUE_SIZE - 2; ++i) key_event(30), key_event(30 | 0x80);  // 62 used, one left
  pad.set_button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pass_at(0);
  std::string keys = drain();
  // An arrow takes two entries and is dropped whole. Had half of it been queued, it would have
  // used up the last place and Enter would be missing here.
  EXPECT_EQ(keys, std::string(KEY_QUEUE_SIZE - 2, 'A') + "Ent");
}

}  // namespace
