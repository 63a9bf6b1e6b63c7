// Binding capture against a baseline of every device, on SDL's virtual
// gamepads and on joysticks of a device table in memory; storing a record
// (the mirrored steering slot); the texts of bindings; and the VR pad's six
// lines saved into an existing ZANTOR.INI.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/keyboard.h"
#include "base/settings.h"
#include "platform/binding_lines.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "tests/platform/input_test_support.h"

namespace {

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(key_state, 0, sizeof key_state);
    for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = input_action_table[i].default_code;
    input_reset_bindings();
  }
  void TearDown() override {
    input_capture_free_baseline();
    input_shutdown();
    input_reset_bindings();
    settings_reset_defaults();
  }
  // Capture for `slot` once; the captured record or a kind 0 record.
  static tInputBinding capture(unsigned slot) {
    tInputBinding b{};
    if (!input_capture_binding(slot, &b)) b.type = BINDING_KEYBOARD;
    return b;
  }
  SdlJoysticks sdl;
};

TEST_F(Capture, GamepadButtonsAndTriggersAgainstTheBaseline) {
  VirtualPad pad("Capture Pad", true);
  InputInit();
  // Held while the row starts waiting: ignored until let go.
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  input_capture_baseline();
  EXPECT_EQ(capture(4).type, BINDING_KEYBOARD);
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(capture(4).type, BINDING_KEYBOARD);
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  tInputBinding b = capture(4);
  EXPECT_EQ(b.type, BINDING_BUTTON);
  EXPECT_EQ(b.index, SDL_GAMEPAD_BUTTON_SOUTH);
  EXPECT_EQ(b.standard, 1);
  EXPECT_EQ(b.scancode, 19u) << "the slot's key comes along";
  EXPECT_STREQ(b.name, "Capture Pad");
  char text[32];
  binding_display_name(&b, text, sizeof text);
  EXPECT_STREQ(text, "A");

  // Still held: nothing new; let go: armed again (a new baseline).
  EXPECT_EQ(capture(4).type, BINDING_KEYBOARD);
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(capture(4).type, BINDING_KEYBOARD);
  EXPECT_EQ(g_capture_holding, 0);

  // A trigger resting at 0 becomes a pedal once it passes 5999.
  const int16_t rest = SDL_GetGamepadAxis(g_input_devices[0].gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  ASSERT_EQ(rest, 0);
  input_capture_baseline();
  pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768 + 2 * 5999);
  EXPECT_EQ(capture(2).type, BINDING_KEYBOARD) << "at 5999 the trigger has not moved enough";
  pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  b = capture(2);
  ASSERT_EQ(b.type, BINDING_AXIS);
  EXPECT_EQ(b.index, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  EXPECT_EQ(b.mode, AXIS_PEDAL);
  EXPECT_EQ(b.rest, 0);
  EXPECT_EQ(b.dir, 1);
  EXPECT_EQ(b.deadzone, 4000);
  EXPECT_EQ(b.standard, 1);
}

TEST_F(Capture, AStickBindsBothSteeringSlots) {
  VirtualPad pad("Steer Pad", true);
  InputInit();
  input_capture_baseline();
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -20000);
  tInputBinding b = capture(0);
  ASSERT_EQ(b.type, BINDING_AXIS);
  EXPECT_EQ(b.mode, AXIS_CENTERED);
  EXPECT_EQ(b.dir, -1);
  input_store_binding(0, &b);
  EXPECT_EQ(g_input_bindings[0].dir, -1);
  EXPECT_EQ(g_input_bindings[1].type, BINDING_AXIS);
  EXPECT_EQ(g_input_bindings[1].index, SDL_GAMEPAD_AXIS_LEFTX);
  EXPECT_EQ(g_input_bindings[1].dir, 1);
  EXPECT_EQ(g_input_bindings[1].scancode, 45u) << "the partner keeps its own key";
  char text[32];
  binding_row_display_name(1, text, sizeof text);
  EXPECT_STREQ(text, "leftx +");

  // Held: 0 every frame; back within the dead zone of its rest: armed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(capture(0).type, BINDING_KEYBOARD);
  EXPECT_EQ(g_capture_holding, 1);
  pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -7000);
  EXPECT_EQ(capture(0).type, BINDING_KEYBOARD);
  EXPECT_EQ(g_capture_holding, 0);

  // A centred axis in an accelerate slot stays there alone.
  tInputBinding centred = g_input_bindings[0];
  input_store_binding(2, &centred);
  EXPECT_EQ(g_input_bindings[2].type, BINDING_AXIS);
  EXPECT_EQ(g_input_bindings[3].type, BINDING_KEYBOARD);
  EXPECT_EQ(g_input_bindings[2].scancode, 20u);

  // A legacy joystick code gives way to the default key when stored.
  key_bindings[4] = 130;
  input_store_binding(4, &centred);
  EXPECT_EQ(key_bindings[4], 19);
}

// Joysticks that are no gamepads, in a device table of the test's own.
TEST_F(Capture, JoystickRules) {
  struct tCase {
    const char* name;
    unsigned slot;
    void (*rest)(tInputDevice&);  // the state at the baseline
    void (*move)(tInputDevice&);  // then
    uint32_t kind;
    int index, dir, mode, rest_value;
  };
  const tCase cases[] = {
      {"hat up-right", 4, [](tInputDevice&) {}, [](tInputDevice& d) { d.hats[0] = 3; }, BINDING_HAT, 0, 3, 0, 0},
      {"pedal from -32768", 3, [](tInputDevice& d) { d.axes[2] = -32768; }, [](tInputDevice& d) { d.axes[2] = 0; },
       BINDING_AXIS, 2, 1, AXIS_PEDAL, -32768},
      {"steering axis", 6, [](tInputDevice&) {}, [](tInputDevice& d) { d.axes[0] = 12000; }, BINDING_AXIS, 0, 1,
       AXIS_CENTERED, 0},
      {"axis short of the threshold", 6, [](tInputDevice&) {}, [](tInputDevice& d) { d.axes[0] = 11999; },
       BINDING_KEYBOARD, 0, 0, 0, 0},
      {"button held at the baseline", 5, [](tInputDevice& d) { d.buttons[7] = 1; }, [](tInputDevice&) {},
       BINDING_KEYBOARD, 0, 0, 0, 0},
      {"buttons before hats", 5, [](tInputDevice&) {}, [](tInputDevice& d) { d.hats[1] = 8, d.buttons[9] = 1; },
       BINDING_BUTTON, 9, 1, 0, 0},
      {"hat held at the baseline", 5, [](tInputDevice& d) { d.hats[0] = 1; }, [](tInputDevice&) {}, BINDING_KEYBOARD,
       0, 0, 0, 0},
  };
  for (const tCase& c : cases) {
    FakeDeviceTable table;
    tInputDevice& d = table.add("Wheel", 0x45, 0x101, 77, 0);
    table.install();
    c.rest(d);
    input_capture_baseline();
    c.move(d);
    tInputBinding b = capture(c.slot);
    EXPECT_EQ(b.type, c.kind) << c.name;
    if (b.type != c.kind || c.kind == BINDING_KEYBOARD) {
      input_capture_free_baseline();
      continue;
    }
    EXPECT_EQ(b.index, c.index) << c.name;
    EXPECT_EQ(b.dir, c.dir) << c.name;
    EXPECT_EQ(b.device_id, 77u) << c.name;
    EXPECT_EQ(b.device_index, 0) << c.name;
    EXPECT_EQ(b.standard, 0) << c.name;
    if (c.kind == BINDING_AXIS) {
      EXPECT_EQ(static_cast<int>(b.mode), c.mode) << c.name;
      EXPECT_EQ(b.rest, c.rest_value) << c.name;
    }
    input_capture_free_baseline();
  }
}

TEST_F(Capture, DisplayTexts) {
  auto text_of = [](const tInputBinding* b, int size = 64) {
    char out[64] = "untouched";
    binding_display_name(b, out, size);
    return std::string(out);
  };
  tInputBinding b;
  input_binding_clear(&b);
  struct tCase {
    uint32_t kind;
    int index, dir, standard;
    uint32_t scancode;
    const char* text;
  };
  const tCase cases[] = {
      {BINDING_KEYBOARD, 0, 1, 0, 0, "Keyboard"},
      {BINDING_KEY, 0, 1, 0, 30, "A"},
      {BINDING_KEY, 0, 1, 0, 200, "Keyboard 200"},
      {BINDING_KEY, 0, 1, 0, 86, "Keyboard 86"},
      {BINDING_BUTTON, 3, 1, 0, 0, "button 3"},
      {BINDING_BUTTON, SDL_GAMEPAD_BUTTON_START, 1, 1, 0, "start"},  // no pad to ask for its label
      {BINDING_AXIS, SDL_GAMEPAD_AXIS_LEFTX, -1, 1, 0, "leftx -"},
      {BINDING_AXIS, 2, 1, 0, 0, "axis 2 +"},
      {BINDING_AXIS, 40, -1, 1, 0, "axis 40 -"},
      {BINDING_HAT, 0, 3, 0, 0, "hat 0"},
      {9, 0, 1, 0, 0, "Unbound"},
  };
  for (const tCase& c : cases) {
    b.type = c.kind;
    b.index = c.index;
    b.dir = c.dir;
    b.standard = static_cast<uint8_t>(c.standard);
    b.scancode = c.scancode;
    EXPECT_EQ(text_of(&b), c.text) << c.text;
  }
  EXPECT_EQ(text_of(nullptr), "Keyboard");
  b.type = BINDING_HAT;
  EXPECT_EQ(text_of(&b, 4), "hat") << "cut to the size";
  EXPECT_EQ(text_of(&b, 0), "untouched");

  char row[32];
  binding_row_display_name(2, row, sizeof row);
  EXPECT_STREQ(row, "T");
  binding_row_display_name(14, row, sizeof row);
  EXPECT_STREQ(row, "Unbound");
  key_bindings[3] = 130;
  binding_row_display_name(3, row, sizeof row);
  EXPECT_STREQ(row, "JOY 2 FIRE 1");
  key_bindings[3] = 99;
  binding_row_display_name(3, row, sizeof row);
  EXPECT_STREQ(row, "Keyboard 99");
}

// The VR pad's lines go into an existing file by themselves: comments and
// the other lines stay, the original is kept once, a second start changes
// nothing, and a file that is no text is left alone.
TEST_F(Capture, VrPadLinesPatchAnExistingFile) {
  VirtualPad vr("VR Pad", true);
  InputInit();
  InTempDir dir("vr-binding-save");
  save_settings_file();
  const std::string original = "; my own notes\n" + read_text_file(SETTINGS_FILE_NAME) + "Unknown=kept\n";
  write_text_file(SETTINGS_FILE_NAME, original);

  LogCapture log;
  ASSERT_EQ(input_bind_vr_pad(vr.id()), 1);
  EXPECT_EQ(save_vr_pad_bindings(), 1);
  EXPECT_EQ(log.count("VR input: saved the P1 VR controller pad bindings to ZANTOR.INI (6 lines changed; original "
                      "kept as ZANTOR.INI.bak"),
            1);
  const std::string patched = read_text_file(SETTINGS_FILE_NAME);
  EXPECT_EQ(read_text_file("ZANTOR.INI.bak"), original);
  EXPECT_EQ(patched.find("; my own notes\nInputVersion=2\n"), 0u);
  EXPECT_NE(patched.find("\nUnknown=kept\n"), std::string::npos);
  for (unsigned slot = 0; slot < INPUT_ACTION_COUNT; ++slot) {
    const std::string line = "\n" + format_binding_line(slot) + "\n";
    EXPECT_NE(patched.find(line), std::string::npos) << line;
  }
  // Only the six lines differ.
  size_t changed = 0;
  for (size_t a = 0, b = 0; a < original.size() && b < patched.size();) {
    const size_t ea = original.find('\n', a), eb = patched.find('\n', b);
    changed += original.compare(a, ea - a, patched, b, eb - b) != 0;
    a = ea + 1, b = eb + 1;
  }
  EXPECT_EQ(changed, 6u);

  // The next start finds them there.
  EXPECT_EQ(input_bind_vr_pad(vr.id()), 2);
  EXPECT_EQ(save_vr_pad_bindings(), 1);
  EXPECT_EQ(log.count("VR input: ZANTOR.INI already holds the P1 VR controller pad bindings"), 1);

  const std::string binary = std::string("InputVersion=2\n\0garbage", 24);
  write_text_file(SETTINGS_FILE_NAME, binary);
  EXPECT_EQ(save_vr_pad_bindings(), 0);
  EXPECT_EQ(read_text_file(SETTINGS_FILE_NAME), binary);
  EXPECT_EQ(log.count("left it untouched"), 1);
  EXPECT_EQ(log.count("they apply to this run only"), 1);
}

}  // namespace
