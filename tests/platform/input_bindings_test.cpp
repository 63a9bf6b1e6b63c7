// The binding slots over a table of fake joysticks: how a slot finds its
// device, axis travel with dead zones and pedals, steering, and what counts
// as pressed.
#include <gtest/gtest.h>

#include <cstring>

#include "base/keyboard.h"
#include "base/settings.h"
#include "platform/input.h"
#include "tests/platform/input_test_support.h"

namespace {

// Fixture for tests that write the global key_state, key_bindings and g_input_bindings directly.
// Whatever one test leaves there would change what counts as pressed in the next, so SetUp
// rebuilds all three.
class BindingSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(key_state, 0, sizeof key_state);
    for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = input_action_table[i].default_code;
    input_reset_bindings();
  }
  // Held keys are cleared again so that tests outside this fixture do not see them.
  void TearDown() override { std::memset(key_state, 0, sizeof key_state); }

  // An axis record for slot `slot` on fake device `device` (found by id).
  tInputBinding& bind_axis(unsigned slot, const tInputDevice& device, int index) {
    tInputBinding& b = g_input_bindings[slot];
    input_binding_clear(&b);
    b.type = BINDING_AXIS;
    b.index = index;
    // Only the id is copied; path, name and model stay cleared. The returned reference is the live
    // global slot, so a caller's later changes to dir or mode take effect at once.
    b.device_id = device.device_id;
    return b;
  }

  // Devices are added first and then installed. The references add returns stay usable afterwards:
  // tests move axes and buttons through them and the bindings see the change.
  FakeDeviceTable fakes;
};

// One reading of one axis: the record's settings, the raw position, and the two results expected
// from it.
struct tTravelCase {
  const char* what;
  uint32_t mode;
  int32_t deadzone, threshold, rest;
  uint8_t standard;
  int32_t index, dir;
  uint8_t invert;
  int32_t raw;
  int travel;   // binding_read_state's scaled value
  int pressed;  // binding_pressed
};

// Travel runs from 0 to 258 and is cut to a whole number. A centred axis counts from its dead
// zone: raw 20384 with dead zone 8000 gives 12384 * 258 / 24767 = 129. A pedal counts its distance
// from rest, starting at the threshold instead: raw 22383 from rest 0 gives 10383 * 258 / 20767 =
// 128. Being pressed is a separate test, strictly above the threshold, so 12000 is not pressed and
// 12001 is, though both travel 41.
TEST_F(BindingSlots, AxisTravelDeadZonesAndPedals) {
  // The INT32_MIN row puts the distance from rest at 2147483648, more than 32 bits signed can
  // hold. The expected 257 is that distance less 12000, scaled by a span only 32767 longer, so the
  // arithmetic has to be wider than the fields.
  const tTravelCase cases[] = {
      {"centred at the dead zone", AXIS_CENTERED, 8000, 12000, 0, 0, 0, 1, 0, 8000, 0, 0},
      {"centred halfway", AXIS_CENTERED, 8000, 12000, 0, 0, 0, 1, 0, 8000 + 12384, 129, 1},
      {"centred at the end", AXIS_CENTERED, 8000, 12000, 0, 0, 0, 1, 0, 32767, 258, 1},
      {"centred the other way", AXIS_CENTERED, 8000, 12000, 0, 0, 0, 1, 0, -32768, 0, 0},
      {"direction -1 turns it round", AXIS_CENTERED, 8000, 12000, 0, 0, 0, -1, 0, -32768, 258, 1},
      {"invert turns it round again", AXIS_CENTERED, 8000, 12000, 0, 0, 0, -1, 1, -32768, 0, 0},
      {"negative dead zone counts as 0", AXIS_CENTERED, -5, 12000, 0, 0, 0, 1, 0, 16384, 129, 1},
      {"threshold 0 presses above 12000", AXIS_CENTERED, 8000, 0, 0, 0, 0, 1, 0, 12000, 41, 0},
      {"negative threshold the same", AXIS_CENTERED, 8000, -1, 0, 0, 0, 1, 0, 12001, 41, 1},
      {"pedal resting at -32768, pressed", AXIS_PEDAL, 4000, 12000, -32768, 0, 0, 1, 0, 32767, 258, 1},
      {"pedal resting at -32768, at rest", AXIS_PEDAL, 4000, 12000, -32768, 0, 0, 1, 0, -32768, 0, 0},
      {"pedal travel starts at its threshold", AXIS_PEDAL, 4000, 12000, -32768, 0, 0, 1, 0, -32768 + 12000, 0, 0},
      {"trigger resting at 0, full", AXIS_PEDAL, 4000, 12000, 0, 1, 5, 1, 0, 32767, 258, 1},
      {"trigger halfway", AXIS_PEDAL, 4000, 12000, 0, 1, 4, 1, 0, 22383, 128, 1},
      {"pedal resting at the top, pressed down", AXIS_PEDAL, 4000, 12000, 32767, 0, 2, -1, 0, -32768, 258, 1},
      {"a rest far beyond the axis ends stays sane", AXIS_PEDAL, 4000, 12000, INT32_MIN, 0, 1, 1, 0, 0, 257, 1},
  };
  tInputDevice& pad = fakes.add("Wheel", 0x1111, 0x2222, 7, 0);
  fakes.install();
  for (const tTravelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The slot is cleared for each row, so no setting carries over from the row before.
    tInputBinding& b = bind_axis(3, pad, c.index);
    b.mode = c.mode;
    b.deadzone = c.deadzone;
    b.threshold = c.threshold;
    b.rest = c.rest;
    b.standard = c.standard;
    b.dir = c.dir;
    b.invert = c.invert;
    pad.axes[c.index] = c.raw;
    tBindingState state;
    binding_read_state(&b, &state);
    // The raw value is reported as the device gave it, before dir and invert are applied.
    EXPECT_EQ(state.raw, c.raw);
    EXPECT_EQ(state.scaled, c.travel);
    EXPECT_EQ(state.active, c.pressed);
    // Asking by slot number must agree with the state read from the record.
    EXPECT_EQ(binding_pressed(3), c.pressed);
  }
}

TEST_F(BindingSlots, OneStickSteersBothWays) {
  tInputDevice& pad = fakes.add("Pad", 0x1111, 0x2222, 7, 0);
  fakes.install();
  for (unsigned player = 0; player < 2; ++player) {
    // Each player owns six consecutive slots, with left and right first: 0 and 1 for player 1, 6
    // and 7 for player 2.
    bind_axis(6 * player + 0, pad, player).dir = -1;  // left: the stick pushed left
    bind_axis(6 * player + 1, pad, player).dir = 1;
  }
  const int16_t positions[] = {-32768, -8000, 0, 8001, 32767};
  // Left is positive. Position 8001 is just past the dead zone, but 1 * 258 / 24767 still cuts to
  // 0.
  const int expected[] = {258, 0, 0, 0, -258};
  for (int i = 0; i < 5; ++i) {
    pad.axes[0] = positions[i];
    // Negating -32768 gives 32768, one beyond the usual top of an axis; the steering must still
    // stop at 258.
    pad.axes[1] = -positions[i];
    EXPECT_EQ(binding_steering(0), expected[i]) << positions[i];
    EXPECT_EQ(binding_steering(5), -expected[i]) << "any nonzero player is player 2";
  }
  // Buttons steer digitally through binding_pressed, not analog.
  g_input_bindings[0].type = BINDING_BUTTON;
  g_input_bindings[0].index = 2;
  pad.buttons[2] = 1;
  pad.axes[0] = 32767;
  // Slot 0 is now a held button, yet the result is the full -258 from the axis in slot 1: the
  // button neither adds to it nor cancels it.
  EXPECT_EQ(binding_steering(0), -258);
  EXPECT_EQ(binding_pressed(0), 1);
}

TEST_F(BindingSlots, KeysCountBesideDeviceInputs) {
  tInputDevice& pad = fakes.add("Pad", 0x1111, 0x2222, 7, 0);
  fakes.install();
  bind_axis(2, pad, 0);  // P1up on an axis at rest
  EXPECT_EQ(binding_pressed(2), 0);
  key_state[20] = 1;  // T, its key
  EXPECT_EQ(binding_pressed(2), 1);

  // A legacy joystick pseudo-key is never a held key.
  key_bindings[5] = 130;
  // Both 130 and its low seven bits, 2, are marked as held, so the slot reads as released
  // whichever way the code might be looked up.
  key_state[130 & 0x7F] = 1;
  key_state[130] = 1;
  EXPECT_EQ(binding_pressed(5), 0);

  // A key record reads its own code, up to the table's 139.
  g_input_bindings[4].type = BINDING_KEY;
  g_input_bindings[4].scancode = 30;
  EXPECT_EQ(binding_pressed(4), 0);
  key_state[30] = 1;
  EXPECT_EQ(binding_pressed(4), 1);
  // Code 140 is one past the end of the table and must be refused before it is used as an index.
  g_input_bindings[4].scancode = 140;
  EXPECT_EQ(binding_pressed(4), 0);

  // Slot numbers beyond the table, including -1 passed as unsigned, read as released.
  EXPECT_EQ(binding_pressed(14), 0);
  EXPECT_EQ(binding_pressed(0xFFFFFFFFu), 0);
}

TEST_F(BindingSlots, ButtonsAndHats) {
  tInputDevice& stick = fakes.add("Stick", 0x1111, 0x2222, 7, 0);
  fakes.install();
  tInputBinding& button = g_input_bindings[4];
  button.type = BINDING_BUTTON;
  button.index = 15;
  button.device_id = 7;
  EXPECT_EQ(binding_pressed(4), 0);
  stick.buttons[15] = 1;
  EXPECT_EQ(binding_pressed(4), 1);
  button.index = 16;  // beyond the device's buttons
  EXPECT_EQ(binding_pressed(4), 0);

  tInputBinding& hat = g_input_bindings[5];
  hat.type = BINDING_HAT;
  hat.index = 1;
  // Hat positions are bit sets with 1 for up and 2 for right, so a diagonal of 3 satisfies a
  // binding to right while 1 alone does not.
  hat.dir = 2;  // right
  hat.device_id = 7;
  stick.hats[1] = 3;  // up-right
  EXPECT_EQ(binding_pressed(5), 1);
  stick.hats[1] = 1;
  EXPECT_EQ(binding_pressed(5), 0);
  hat.index = 2;
  // Hat 1 is held right here, so a released result shows that hat 2 is not answered from its
  // neighbour.
  stick.hats[1] = 2;
  EXPECT_EQ(binding_pressed(5), 0);
}

// Which device a record finds after re-enumeration: the table below holds
// two pads of one model at ordinals 0 and 1, a wheel with a path, and a
// WinMM wheel.
TEST_F(BindingSlots, RecordsFindTheirDeviceByIdentity) {
  // The two pads differ only in instance id and ordinal, so a record without a matching id needs
  // the ordinal to tell them apart.
  tInputDevice& pad_a = fakes.add("Pad", 0x1111, 0x2222, 21, 0);
  tInputDevice& pad_b = fakes.add("Pad", 0x1111, 0x2222, 22, 1);
  tInputDevice& wheel = fakes.add("Wheel", 0x3333, 0x4444, 23, 2);
  std::snprintf(wheel.path, sizeof wheel.path, "/dev/input/event7");
  tInputDevice& winmm = fakes.add("Old wheel", 0x0045, 0x0101, 0x80000001u, 0);
  winmm.is_winmm = 1;
  winmm.guid.data[0] = 0x57;
  fakes.install();

  struct tCase {
    const char* what;
    void (*fill)(tInputBinding&, const tInputDevice& pad_a, const tInputDevice& wheel);
    int expected;
  };
  // The instance id is tried first. Failing that, identity fields left empty rule nothing out,
  // ordinal -1 accepts any position, and a matching path outweighs a wrong ordinal.
  const tCase cases[] = {
      {"an empty identity matches nothing", [](tInputBinding&, const tInputDevice&, const tInputDevice&) {}, -1},
      {"the instance id", [](tInputBinding& b, const tInputDevice&, const tInputDevice&) { b.device_id = 22; }, 1},
      {"a gone instance id, then the model at its ordinal",
       [](tInputBinding& b, const tInputDevice& a, const tInputDevice&) {
         b.device_id = 99;
         b.guid = a.guid;
         std::strcpy(b.name, "Pad");
         b.vendor = 0x1111;
         b.product = 0x2222;
         b.ordinal = 1;
       },
       1},
      {"the model at any ordinal takes the first",
       [](tInputBinding& b, const tInputDevice&, const tInputDevice&) {
         b.vendor = 0x1111;
         b.ordinal = -1;
       },
       0},
      {"the model at an ordinal nobody has",
       [](tInputBinding& b, const tInputDevice&, const tInputDevice&) {
         b.vendor = 0x1111;
         b.ordinal = 5;
       },
       -1},
      {"the same path under another id and ordinal",
       [](tInputBinding& b, const tInputDevice&, const tInputDevice& w) {
         b.device_id = 99;
         b.guid = w.guid;
         b.ordinal = 7;
         std::strcpy(b.path, "/dev/input/event7");
       },
       2},
      {"another name is another device",
       [](tInputBinding& b, const tInputDevice&, const tInputDevice&) {
         std::strcpy(b.name, "Pad II");
         b.ordinal = -1;
       },
       -1},
      {"a WinMM device by name, whatever its identity",
       [](tInputBinding& b, const tInputDevice&, const tInputDevice&) {
         b.guid.data[0] = 0x99;
         std::strcpy(b.name, "Old wheel");
         b.ordinal = -1;
       },
       3},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    tInputBinding b;
    input_binding_clear(&b);
    b.type = BINDING_BUTTON;
    // Ordinal 0 is set before fill runs, so the empty case also shows that an ordinal alone
    // identifies no device.
    b.ordinal = 0;
    c.fill(b, pad_a, wheel);
    binding_resolve_device(&b);
    EXPECT_EQ(b.device_index, c.expected);
    if (c.expected >= 0) {
      // A match by other means writes the found device's id into the record: the gone id 99
      // becomes 22 in the third case.
      EXPECT_EQ(b.device_id, g_input_devices[c.expected].device_id);
    }
  }
  (void)pad_b;
}

TEST_F(BindingSlots, CachedPositionIsCheckedAgainstTheId) {
  tInputDevice& a = fakes.add("Pad", 0x1111, 0x2222, 21, 0);
  fakes.add("Pad", 0x1111, 0x2222, 22, 1);
  fakes.install();
  tInputBinding& b = g_input_bindings[9];
  b.type = BINDING_BUTTON;
  b.device_id = 22;
  b.device_index = 0;  // stale: position 0 is now another device
  b.index = 1;
  // Only the device at position 1 has the button down, so trusting the stale position 0 would read
  // it as released.
  g_input_devices[1].buttons[1] = 1;
  EXPECT_EQ(binding_pressed(9), 1);
  EXPECT_EQ(b.device_index, 1);
  // Kinds without a device are not resolved at all.
  tInputBinding key;
  input_binding_clear(&key);
  key.type = BINDING_KEY;
  // Id 21 does exist in the table, so the -1 below comes from the record's type and not from a
  // failed search.
  key.device_id = 21;
  binding_resolve_device(&key);
  EXPECT_EQ(key.device_index, -1);
  (void)a;
}

TEST_F(BindingSlots, ReadingForTheControlsScreenLeavesTheSlotAlone) {
  fakes.add("Pad", 0x1111, 0x2222, 21, 0);
  fakes.install();
  tInputBinding& b = g_input_bindings[0];
  b.type = BINDING_AXIS;
  b.device_id = 21;
  b.index = 2;
  g_input_devices[0].axes[2] = 32767;
  tBindingState state;
  binding_read_state(&b, &state);
  EXPECT_EQ(state.scaled, 258);
  EXPECT_EQ(b.device_index, -1) << "the copy was resolved, not the slot";
  // The state still holds the full travel from the read above, so a null record has to overwrite
  // it with zeros.
  binding_read_state(nullptr, &state);
  EXPECT_EQ(state.raw, 0);
  EXPECT_EQ(state.scaled, 0);
  EXPECT_EQ(state.active, 0);
}

// Setting a key drops whatever device input the slot held and returns it to the plain keyboard
// type.
TEST_F(BindingSlots, KeyBindingSetterResetsTheSlot) {
  g_input_bindings[3].type = BINDING_AXIS;
  input_set_key_binding(3, 57);
  EXPECT_EQ(key_bindings[3], 57);
  EXPECT_EQ(g_input_bindings[3].type, BINDING_KEYBOARD);
  EXPECT_EQ(g_input_bindings[3].device_index, -1);
  input_set_key_binding(3, 200);  // not a key: the code stays
  EXPECT_EQ(key_bindings[3], 57);
  input_set_key_binding(14, 30);  // no such slot
  EXPECT_EQ(input_extra_throttle() + input_extra_brake() + input_extra_steering(), 0);
}

}  // namespace
