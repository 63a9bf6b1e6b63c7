// The [Input] lines of ZANTOR.INI: the writer's exact form, the reader's
// defaults and refusals, and device identities that survive the trip,
// whatever characters a device name holds.
#include "base/settings.h"
#include "platform/binding_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/input.h"

namespace {

// The fixture starts each test with no device table and with the slots back on their default keys,
// so a result depends only on the text read or the record filled in. One group of tests fills
// g_input_bindings and compares the line that format_binding_line returns; the other sends a value
// through read into parse_binding_line and looks at the slot's record and at key_bindings. The
// identity test joins both directions. A read starts from what the slot already holds, so tests
// seed a slot first when they check that a refused line changes nothing.
class BindingLines : public ::testing::Test {
 protected:
  void SetUp() override {
    g_input_devices = nullptr;
    g_input_device_count = 0;
    for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = input_action_table[i].default_code;
    input_reset_bindings();
  }
  // Reads `value` as the line of `slot` (the reader cuts it up in place).
  void read(unsigned slot, const std::string& value) {
    // The parser needs a writable buffer; working on a copy leaves the caller's string intact for
    // messages and later comparisons.
    std::string copy = value;
    parse_binding_line(slot, copy.data());
  }
};

TEST_F(BindingLines, WriterFormsOfEachKind) {
  tInputBinding& axis = g_input_bindings[2];
  axis.type = BINDING_AXIS;
  axis.guid = SDL_StringToGUID("030000005e0400008e02000010010000");
  std::strcpy(axis.name, "Pad");
  // The writer gives these three in decimal: 0x045e becomes 1118, 0x028e becomes 654 and 0x0110
  // becomes 272.
  axis.vendor = 0x045e;
  axis.product = 0x028e;
  axis.version = 0x0110;
  axis.ordinal = 0;
  axis.index = 5;
  // dir and threshold are not set here, so the dir=1 and threshold=12000 expected in the line are
  // what input_reset_bindings left.
  axis.mode = AXIS_PEDAL;
  axis.deadzone = 4000;
  axis.rest = -32768;
  axis.standard = 1;
  tInputBinding& hat = g_input_bindings[4];
  hat.type = BINDING_HAT;
  hat.index = 0;
  hat.dir = 3;
  hat.ordinal = -1;
  std::strcpy(hat.path, "/dev/input/event3");
  tInputBinding& button = g_input_bindings[5];
  button.type = BINDING_BUTTON;
  button.index = 9;
  key_bindings[5] = 135;  // a legacy joystick code: the default is written in its place
  g_input_bindings[6].type = BINDING_KEY;

  EXPECT_EQ(format_binding_line(2),
            "P1up=axis;guid=030000005e0400008e02000010010000;name=Pad;vendor=1118;product=654;version=272;ordinal=0;"
            "index=5;dir=1;mode=pedal;deadzone=4000;threshold=12000;rest=-32768;invert=0;standard=1;scancode=20");
  // An empty name or path drops its whole field: the axis line has only name, this one only path.
  // The kind also decides the fields, so a hat has no standard and a button no dir.
  EXPECT_EQ(format_binding_line(4),
            "P1upgear=hat;guid=00000000000000000000000000000000;path=/dev/input/event3;vendor=0;product=0;version=0;"
            "ordinal=-1;index=0;dir=3;scancode=19");
  EXPECT_EQ(format_binding_line(5),
            "P1downgear=button;guid=00000000000000000000000000000000;vendor=0;product=0;version=0;ordinal=0;"
            "index=9;standard=0;scancode=32");
  EXPECT_EQ(key_bindings[5], 135) << "the writer leaves the entry itself alone";
  // A BINDING_KEY record is written with the same word, keyboard, as slot 13, which still has its
  // reset state.
  EXPECT_EQ(format_binding_line(6), "P2left=keyboard;scancode=79");
  EXPECT_EQ(format_binding_line(13), "P2cheat=keyboard;scancode=71");
}

TEST_F(BindingLines, ReaderDefaultsAndRefusals) {
  read(0, "axis;index=2");
  const tInputBinding& a = g_input_bindings[0];
  EXPECT_EQ(a.type, BINDING_AXIS);
  EXPECT_EQ(a.index, 2);
  EXPECT_EQ(a.dir, 1);
  EXPECT_EQ(a.mode, AXIS_CENTERED);
  EXPECT_EQ(a.deadzone, 8000);
  EXPECT_EQ(a.threshold, 12000);
  EXPECT_EQ(a.ordinal, -1) << "no ordinal: any";
  EXPECT_EQ(a.scancode, 44u) << "no scancode: the slot's key";

  struct tCase {
    const char* line;
    int32_t dir;
    uint8_t invert;
    uint32_t mode;
    int32_t deadzone;
  };
  // dir counts by sign, and 0 or a word gives 1. invert accepts 1, true and yes in either case,
  // but not 2. mode must match as a whole word, so "pedals" stays centred. Spaces are trimmed,
  // empty fields skipped and 0x10 read as 16. All rows go into slot 1, so the last one also shows
  // that a new line starts from defaults: its deadzone is 8000 again, not the 16 of the row
  // before.
  const tCase cases[] = {
      {"axis;dir=-5;invert=True", -1, 1, AXIS_CENTERED, 8000},
      {"axis;dir=left;invert=YES;mode=PEDAL", 1, 1, AXIS_PEDAL, 8000},
      {"axis;dir=0;invert=2;mode=pedals", 1, 0, AXIS_CENTERED, 8000},
      {"  AXIS ; deadzone = 0x10 ;; invert=1 ", 1, 1, AXIS_CENTERED, 16},
      {"axis;deadzone=;deadzone", 1, 0, AXIS_CENTERED, 8000},
  };
  for (const tCase& c : cases) {
    read(1, c.line);
    const tInputBinding& b = g_input_bindings[1];
    EXPECT_EQ(b.type, BINDING_AXIS) << c.line;
    EXPECT_EQ(b.dir, c.dir) << c.line;
    EXPECT_EQ(b.invert, c.invert) << c.line;
    EXPECT_EQ(b.mode, c.mode) << c.line;
    EXPECT_EQ(b.deadzone, c.deadzone) << c.line;
  }

  // "none" restores the default key and drops the device input.
  key_bindings[0] = 30;
  read(0, "none;index=4");
  EXPECT_EQ(key_bindings[0], 44);
  EXPECT_EQ(g_input_bindings[0].type, BINDING_KEYBOARD);

  // A keyboard line with a code that is no key keeps the code it had.
  key_bindings[12] = 23;
  g_input_bindings[12].type = BINDING_BUTTON;
  // Code 200 is refused but the line's kind still counts: the button is dropped, and the index
  // field of a keyboard line is not stored.
  read(12, "keyboard;scancode=200;index=4");
  EXPECT_EQ(key_bindings[12], 23);
  EXPECT_EQ(g_input_bindings[12].type, BINDING_KEYBOARD);
  EXPECT_EQ(g_input_bindings[12].index, 0);
  read(12, "keyboard;scancode=0x1e");
  EXPECT_EQ(key_bindings[12], 30);

  // An unknown kind, or nothing at all, leaves the slot as it was.
  read(3, "button;index=7");
  // The last of these has a valid field but no kind in front, so it is refused whole instead of
  // changing index 7 to 3.
  for (const char* line : {"wheel;index=2", "", ";;", "index=3"}) {
    read(3, line);
    EXPECT_EQ(g_input_bindings[3].type, BINDING_BUTTON) << line;
    EXPECT_EQ(g_input_bindings[3].index, 7) << line;
  }
}

// The whole name has to match: one letter too few or too many gives -1, as does a null name.
TEST_F(BindingLines, ActionNamesIgnoreCase) {
  EXPECT_EQ(binding_action_index("P1left"), 0);
  EXPECT_EQ(binding_action_index("p2CHEAT"), 13);
  EXPECT_EQ(binding_action_index("P1lef"), -1);
  EXPECT_EQ(binding_action_index("P1leftt"), -1);
  EXPECT_EQ(binding_action_index(nullptr), -1);
  EXPECT_TRUE(parse_true_value("1"));
  EXPECT_TRUE(parse_true_value("tRuE"));
  // The value is compared as text, not as a number, so a leading zero is enough to make it false.
  EXPECT_FALSE(parse_true_value("01"));
  EXPECT_FALSE(parse_true_value("on"));
}

TEST_F(BindingLines, IdentityRoundTripsWhateverTheNameHolds) {
  // The name below holds a line break followed by a complete "P1left=none" and a literal %3B.
  // Written raw, the first would become a line of its own, so both must come back as plain
  // characters of the name.
  tInputBinding& b = g_input_bindings[7];
  b.type = BINDING_AXIS;
  b.guid = SDL_StringToGUID("0300c9b2de2800000113000000000000");
  // Names and paths come from drivers: separators, line breaks, '%'.
  std::strcpy(b.name, "Wheel; Pro\nP1left=none %3B 100%");
  std::strcpy(b.path, "/dev/input/by-id/usb;x\r\n");
  b.vendor = 65535;
  b.product = 4;
  b.version = 7;
  b.ordinal = 3;
  b.index = 1;
  b.dir = -1;
  b.mode = AXIS_PEDAL;
  b.deadzone = 1234;
  b.threshold = 23456;
  b.rest = -32768;
  b.invert = 1;
  b.standard = 0;
  // This index must not survive the trip, because it refers to the device table of the current
  // run.
  b.device_index = 5;
  // A copy is needed because b refers to the global record, which the reset and the read below
  // overwrite.
  const tInputBinding written = b;

  std::string line = format_binding_line(7);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // The first '=' ends the action name; the value after it contains many more.
  size_t eq = line.find('=');
  ASSERT_EQ(line.substr(0, eq), "P2right");
  // Without this reset, a field the reader missed would still hold the right value and pass.
  input_reset_bindings();
  read(7, line.substr(eq + 1));

  const tInputBinding& r = g_input_bindings[7];
  EXPECT_EQ(r.type, written.type);
  EXPECT_EQ(std::memcmp(r.guid.data, written.guid.data, 16), 0);
  EXPECT_STREQ(r.name, written.name);
  EXPECT_STREQ(r.path, written.path);
  EXPECT_EQ(r.vendor, written.vendor);
  EXPECT_EQ(r.product, written.product);
  EXPECT_EQ(r.version, written.version);
  EXPECT_EQ(r.ordinal, written.ordinal);
  EXPECT_EQ(r.index, written.index);
  EXPECT_EQ(r.dir, written.dir);
  EXPECT_EQ(r.mode, written.mode);
  EXPECT_EQ(r.deadzone, written.deadzone);
  EXPECT_EQ(r.threshold, written.threshold);
  EXPECT_EQ(r.rest, written.rest);
  EXPECT_EQ(r.invert, written.invert);
  EXPECT_EQ(r.standard, written.standard);
  EXPECT_EQ(r.device_index, -1) << "recomputed: no device is plugged in";
  // Writing the record again gives the same text, so escapes do not pile up from one save to the
  // next.
  EXPECT_EQ(format_binding_line(7), line);
}

TEST_F(BindingLines, OldFilesKeepTheirNames) {
  // A raw ';' (an older writer's) still ends the name, and a '%' that is
  // not one of our escapes stays as it is.
  read(8, "button;name=Pad;Pro;index=2");
  // The leftover "Pro" is a field without '=' and is skipped, so the index after it is still read.
  EXPECT_STREQ(g_input_bindings[8].name, "Pad");
  EXPECT_EQ(g_input_bindings[8].index, 2);
  read(8, "button;name=Pad %41 100%;path=%zz%3");
  EXPECT_STREQ(g_input_bindings[8].name, "Pad %41 100%");
  EXPECT_STREQ(g_input_bindings[8].path, "%zz%3");
  // Over-long names are cut to the record's size.
  read(8, "button;name=" + std::string(300, 'n'));
  // Of the 300 characters 127 remain, which leaves room for the terminating zero in 128 bytes.
  EXPECT_EQ(std::strlen(g_input_bindings[8].name), 127u);
}

}  // namespace
