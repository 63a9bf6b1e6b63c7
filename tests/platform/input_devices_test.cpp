// The device table: the WinMM back end over a fake multimedia joystick
// interface, and the SDL back end with SDL's virtual joysticks and gamepads,
// which work without a display: enumeration, reading, hot-plug, back-end
// switches, and the ready-made pad bindings.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "platform/input.h"
#include "platform/settings.h"
#include "platform/winmm_joystick.h"
#include "tests/platform/input_test_support.h"

namespace {

// Expected values are stored 32768 too high so that the table can stay unsigned. Readings outside
// the range clamp to its ends, and an empty or reversed range (7..7, 9..8) reads as the centre, 0.
// Halves round up: 15 in 10..20 is 5 * 65535 / 10 = 32767.5, stored as 32768. The last row has a
// range whose product with 65535 no longer fits 32 bits.
TEST(WinmmValues, AxisScalingAndHatDirections) {
  const uint32_t axis[][4] = {
      // raw, min, max, expected + 32768
      {0, 0, 65535, 0}, {65535, 0, 65535, 65535}, {32767, 0, 65534, 32768},
      {5, 10, 20, 0},   {99, 10, 20, 65535},      {15, 10, 20, 32768},
      {7, 7, 7, 32768}, {7, 9, 8, 32768},         {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 65535},
  };
  for (const auto& a : axis)
    EXPECT_EQ(input_winmm_axis_value(a[0], a[1], a[2]), int32_t(a[3]) - 32768)
        << a[0] << " in " << a[1] << ".." << a[2];

  // Angles are in hundredths of a degree and each of the eight directions covers 45 degrees around
  // its own: 2249 is still up (1), 2250 already up and right (3). From 33750 the circle wraps back
  // to up; 36000 and above, with 65535 for a centred hat, give 0.
  const uint32_t hats[][2] = {{0, 1},      {2249, 1},  {2250, 3},  {4500, 3},  {9000, 2},  {13500, 6}, {18000, 4},
                              {22500, 12}, {27000, 8}, {31500, 9}, {33750, 1}, {35999, 1}, {36000, 0}, {65535, 0}};
  for (const auto& h : hats) EXPECT_EQ(input_winmm_hat_mask(h[0]), h[1]) << h[0];
}

// A multimedia joystick interface with 40 ids, each plugged in or not.
struct FakeWinmm {
  // More ids than the 32 that are probed, so that a probe that runs too far reaches a real entry
  // and is noticed.
  static constexpr uint32_t IDS = 40;
  static uint32_t reported;
  static tWinmmCaps caps[IDS];
  static tWinmmPosition pos[IDS];
  static bool present[IDS];
  static bool answering[IDS];
  static uint32_t highest_probed;

  static uint32_t num_devs() { return reported; }
  // The id is recorded before it is checked, so a probe of an absent or out-of-range id counts
  // towards highest_probed too.
  static bool get_caps(uint32_t id, tWinmmCaps* out) {
    highest_probed = SDL_max(highest_probed, id);
    if (id >= IDS || !present[id]) return false;
    *out = caps[id];
    return true;
  }
  // Unlike get_caps, this also fails when `answering` is off, which gives a device that is still
  // listed but can no longer be read.
  static bool get_pos(uint32_t id, tWinmmPosition* out) {
    if (id >= IDS || !present[id] || !answering[id]) return false;
    *out = pos[id];
    return true;
  }
  // The state is static and outlives each test, so everything is put back here. Ids start
  // unplugged but answering; plug() therefore only has to set `present`.
  static void reset() {
    reported = IDS;
    std::memset(caps, 0, sizeof caps);
    std::memset(pos, 0, sizeof pos);
    for (uint32_t i = 0; i < IDS; ++i) present[i] = false, answering[i] = true;
    highest_probed = 0;
  }
  // A wheel: X, Y and Z of 0..1000, three of whose Z, R, U capabilities fit.
  static void plug(uint32_t id, const char* name) {
    present[id] = true;
    tWinmmCaps& c = caps[id];
    c.wMid = 0x45;
    c.wPid = 0x101;
    std::snprintf(c.szPname, sizeof c.szPname, "%s", name);
    // The capabilities below offer Z, R and U on top of X and Y, five axes in all, so the count of
    // 3 is what limits the device. The 40 buttons are more than the 32 bits of dwButtons can
    // carry.
    c.wNumAxes = 3;
    c.wNumButtons = 40;
    c.wCaps = WINMM_HAS_Z | WINMM_HAS_R | WINMM_HAS_U | WINMM_HAS_POV;
    for (int a = 0; a < WINMM_AXES; ++a) c.axis_max[a] = 1000;
    // The zero left by reset() would mean a hat held up, not a centred one.
    pos[id].dwPOV = WINMM_POV_CENTERED;
  }
};
uint32_t FakeWinmm::reported;
tWinmmCaps FakeWinmm::caps[IDS];
tWinmmPosition FakeWinmm::pos[IDS];
bool FakeWinmm::present[IDS];
bool FakeWinmm::answering[IDS];
uint32_t FakeWinmm::highest_probed;
const tWinmmJoystickApi fake_winmm_api = {FakeWinmm::num_devs, FakeWinmm::get_caps, FakeWinmm::get_pos};

// Runs each test with the fake interface and the WinMM back end. The fake is filled and installed
// before the back end is chosen, and at the end the input layer shuts down while the fake is still
// in place. Back end and interface are process-wide, so both are put back for the tests that
// follow.
class WinmmDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeWinmm::reset();
    winmm_set_api(&fake_winmm_api);
    InputSetWindowsBackend(INPUT_BACKEND_WINMM);
  }
  void TearDown() override {
    input_shutdown();
    InputSetWindowsBackend(INPUT_BACKEND_SDL);
    winmm_set_api(nullptr);
  }
};

TEST_F(WinmmDevices, EnumeratesProbesAndReads) {
  FakeWinmm::plug(0, "Wheel");
  FakeWinmm::plug(5, "Wheel");
  FakeWinmm::plug(35, "Wheel");        // beyond the 32 ids that are probed
  FakeWinmm::caps[5].axis_max[1] = 0;  // Y has no range: Z and R are taken instead
  // Buttons 0x80000005 are bits 0, 2 and 31; 27000 is hat left, mask 8. Of the axes, 0, 1000 and
  // 500 in 0..1000 become -32768, 32767 and 0.
  FakeWinmm::pos[0] = {{0, 1000, 500, 0, 0, 0}, 0x80000005u, 27000};
  InputInit();

  EXPECT_LT(FakeWinmm::highest_probed, 32u);
  ASSERT_EQ(g_input_device_count, 2);
  const tInputDevice& a = g_input_devices[0];
  const tInputDevice& b = g_input_devices[1];
  // A WinMM device_id is the top bit plus the id plus one: id 0 gives 0x80000001, id 5 gives
  // 0x80000006. The ordinal is the plain id.
  EXPECT_EQ(a.device_id, 0x80000001u);
  EXPECT_EQ(b.device_id, 0x80000006u);
  EXPECT_EQ(b.ordinal, 5);
  EXPECT_STREQ(b.path, "winmm:5:Wheel");
  EXPECT_EQ(a.button_count, 32);
  EXPECT_EQ(a.hat_count, 1);
  ASSERT_EQ(a.axis_count, 3);
  EXPECT_EQ(a.axis_source[2], 2) << "X, Y, Z: U would be a fourth axis";
  ASSERT_EQ(b.axis_count, 3);
  // Sources count X, Y, Z, R from 0, so a skipped Y makes the list 0, 2, 3 and closes the gap:
  // axes[1] of this device is Z.
  EXPECT_EQ(b.axis_source[1], 2);
  EXPECT_EQ(b.axis_source[2], 3);

  char guid[33];
  SDL_GUIDToString(a.guid, guid, sizeof guid);
  // After the first four bytes come wMid and wPid, low byte first: 0x45 as 45 00 and 0x101 as 01
  // 01.
  EXPECT_EQ(std::string(guid).substr(0, 16), "574d4d0045000101");
  // The last byte is 0x28 = 40, the button count the driver reports, not the 32 that the table
  // offers.
  EXPECT_EQ(std::string(guid).substr(28), "0328") << "3 axes, 40 buttons (low byte)";
  EXPECT_NE(std::memcmp(a.guid.data, b.guid.data, 16), 0) << "the same model under two ids";

  EXPECT_EQ(a.axes[0], -32768);
  EXPECT_EQ(a.axes[1], 32767);
  EXPECT_EQ(a.axes[2], 0);
  EXPECT_EQ(a.buttons[0], 1);
  EXPECT_EQ(a.buttons[1], 0);
  EXPECT_EQ(a.buttons[2], 1);
  EXPECT_EQ(a.buttons[31], 1);
  EXPECT_EQ(a.hats[0], 8);

  // A device that stops answering reads zeros until the presence check
  // drops it.
  FakeWinmm::answering[0] = false;
  // The presence check is not due yet, so the device keeps its place. Axis 1 read 32767 and button
  // 0 read 1 before, so the zeros prove that old values are cleared.
  input_poll_winmm();
  EXPECT_EQ(g_input_device_count, 2);
  EXPECT_EQ(g_input_devices[0].axes[1], 0);
  EXPECT_EQ(g_input_devices[0].buttons[0], 0);
  // A time of 0 makes the presence check due at the next poll, without waiting. get_caps still
  // succeeds for id 0, so it is the failing position read that drops the device.
  g_winmm_next_check = 0;
  input_poll_winmm();
  ASSERT_EQ(g_input_device_count, 1);
  // Id 5 has moved up to position 0: a position in the table does not identify a device across a
  // rebuild.
  EXPECT_EQ(g_input_devices[0].winmm_id, 5u);
}

// The id is part of the GUID, so a wheel that returns under another id matches neither the stored
// GUID nor the stored device_id. The name is what still ties the binding to it.
TEST_F(WinmmDevices, BindingFollowsAWheelToAnotherId) {
  FakeWinmm::plug(2, "Old wheel");
  InputInit();
  ASSERT_EQ(g_input_device_count, 1);
  tInputBinding& b = g_input_bindings[4];
  b.type = BINDING_BUTTON;
  b.index = 1;
  b.guid = g_input_devices[0].guid;
  b.device_id = g_input_devices[0].device_id;
  std::strcpy(b.name, "Old wheel");
  b.ordinal = -1;
  // Gives the slot a key and releases all keys, so that binding_pressed can only report the
  // wheel's button.
  key_bindings[4] = 19;
  std::memset(key_state, 0, sizeof key_state);

  // Unplugged, then back under another id: another GUID, the same name.
  FakeWinmm::present[2] = false;
  g_winmm_next_check = 0;
  input_poll_winmm();
  EXPECT_EQ(g_input_device_count, 0);
  // A binding whose device is gone reads as released, and it keeps what it needs to find the
  // device again.
  EXPECT_EQ(binding_pressed(4), 0);
  FakeWinmm::plug(9, "Old wheel");
  // The value 2 is bit 1, the button that b.index names.
  FakeWinmm::pos[9].dwButtons = 2;
  g_winmm_next_check = 0;
  input_poll_winmm();
  ASSERT_EQ(g_input_device_count, 1);
  EXPECT_EQ(binding_pressed(4), 1);
  // Id 9 plus one, with the top bit: the binding itself has been updated to the new device.
  EXPECT_EQ(b.device_id, 0x8000000Au);
}

TEST_F(WinmmDevices, SystemLayerHasNoJoysticks) {
  // Takes out the fake that SetUp installed. Initialisation must still succeed with an empty table
  // and stay on the WinMM back end, and polling or asking for device 0 must cope with having none.
  winmm_set_api(nullptr);
  InputInit();
  EXPECT_EQ(g_input_initialised, 1);
  EXPECT_EQ(g_input_device_count, 0);
  EXPECT_EQ(input_get_windows_backend(), INPUT_BACKEND_WINMM);
  input_poll_winmm();
  EXPECT_EQ(input_device_at(0), nullptr);
}

// Runs the tests on SDL's own virtual devices. The default keys are loaded and all keys released
// first, because bindings and key state are global and would carry over from earlier tests. Pads
// are locals of the test body, so they are detached before TearDown shuts the input layer down.
class SdlDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(key_state, 0, sizeof key_state);
    for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = input_action_table[i].default_code;
  }
  void TearDown() override {
    input_shutdown();
    settings_reset_defaults();
  }
  // As a member it is built before SetUp and destroyed after TearDown, so SDL's joystick
  // subsystems run for as long as any pad exists.
  SdlJoysticks sdl;
};

TEST_F(SdlDevices, BindsAndReadsVirtualDevices) {
  VirtualPad pad("Test Pad", true);
  VirtualPad stick("Test Stick", false);
  InputInit();
  // Positions are looked up by name, as the machine may have devices of its own in the table.
  int p = device_named("Test Pad"), s = device_named("Test Stick");
  ASSERT_GE(p, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(g_input_devices[p].is_gamepad, 1);
  EXPECT_EQ(g_input_devices[s].is_gamepad, 0);
  EXPECT_EQ(g_input_devices[p].device_id, pad.id());
  EXPECT_EQ(g_input_devices[s].axis_count, 6);
  EXPECT_EQ(g_input_devices[s].button_count, 15);
  EXPECT_EQ(g_input_devices[s].hat_count, 1);

  tInputBinding& accelerate = g_input_bindings[2];
  accelerate.type = BINDING_AXIS;
  accelerate.standard = 1;
  accelerate.index = SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
  accelerate.mode = AXIS_PEDAL;
  accelerate.device_id = pad.id();
  tInputBinding& gear = g_input_bindings[4];
  gear.type = BINDING_BUTTON;
  gear.index = 3;
  gear.device_id = stick.id();
  tInputBinding& cheat = g_input_bindings[12];
  cheat.type = BINDING_HAT;
  // For a hat, `dir` is the mask bit that must be set. The test later sets RIGHTUP, which contains
  // RIGHT, so a diagonal counts as pressed too.
  cheat.dir = SDL_HAT_RIGHT;
  cheat.device_id = stick.id();

  EXPECT_EQ(binding_pressed(2) + binding_pressed(4) + binding_pressed(12), 0);
  pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  stick.set_button(3, true);
  stick.set_hat(0, SDL_HAT_RIGHTUP);
  EXPECT_EQ(binding_pressed(2), 1);
  EXPECT_EQ(binding_pressed(4), 1);
  EXPECT_EQ(binding_pressed(12), 1);
  tBindingState state;
  binding_read_state(&accelerate, &state);
  // A pedal pushed to 32767 reads 258, the same full value that steering gives further down.
  EXPECT_EQ(state.scaled, 258);
  EXPECT_EQ(g_input_devices[s].buttons[3], 1);
  EXPECT_EQ(g_input_devices[s].hats[0], SDL_HAT_RIGHTUP);
}

// Added and removed devices only mark a rescan as pending; a later poll does it once the events
// have been quiet for the delay. The first half waits on the real clock, the second moves a clock
// of its own to reach the exact millisecond.
TEST_F(SdlDevices, HotPlugRebuildsTheTableOnce) {
  VirtualPad first("First Pad", true);
  InputInit();
  ASSERT_GE(device_named("First Pad"), 0);
  int count = g_input_device_count;
  const tInputDevice* table = g_input_devices;

  // A pad that comes and goes: the list ends as it was, the table stays,
  // and so does a capture baseline.
  input_capture_baseline();
  VirtualPad flicker("Flicker Pad", true);
  flicker.detach();
  pump_input_events();
  EXPECT_EQ(g_input_rescan_pending, 1);
  // Waits a little longer than the delay, so the next poll is sure to find the rescan due.
  SDL_Delay(INPUT_RESCAN_DELAY_MS + 20);
  input_poll_winmm();
  EXPECT_EQ(g_input_rescan_pending, 0);
  // The rescan ran but found the same list, so it kept the very same table; a rebuild would also
  // have discarded the capture baseline.
  EXPECT_EQ(g_input_devices, table);
  EXPECT_EQ(g_capture_baseline_taken, 1);

  // A pad that stays is enumerated 250 ms after the last event, not before:
  // on a clock the test moves, so that a busy machine cannot move it on.
  static uint64_t now_ms = 1000;
  input_use_clock([] { return now_ms; });
  VirtualPad second("Second Pad", true);
  pump_input_events();
  input_poll_winmm();
  EXPECT_EQ(g_input_device_count, count);
  // The first event came at 1000. The one sent now, at 1150, restarts the 250 ms, so the rescan is
  // due at 1400 instead of 1250.
  now_ms += 150;
  SDL_Event again{};
  again.type = SDL_EVENT_GAMEPAD_ADDED;
  input_handle_event(&again);  // moves the time on
  // At 1300 the first event is 300 ms old but the last only 150, so the table must stay.
  now_ms += 150;
  input_poll_winmm();
  EXPECT_EQ(g_input_device_count, count);
  EXPECT_EQ(g_capture_baseline_taken, 1);
  // With a delay of 250 this adds 99 and stops at 1399, one millisecond early.
  now_ms += INPUT_RESCAN_DELAY_MS - 150 - 1;
  input_poll_winmm();
  EXPECT_EQ(g_input_device_count, count);
  now_ms += 1;
  input_poll_winmm();
  input_use_clock(nullptr);
  EXPECT_EQ(g_input_device_count, count + 1);
  EXPECT_GE(device_named("Second Pad"), 0);
  EXPECT_EQ(g_capture_baseline_taken, 0) << "a rebuilt table discards the baseline";

  // A null event and an event of another kind are ignored and leave no rescan pending.
  input_handle_event(nullptr);
  SDL_Event other{};
  other.type = SDL_EVENT_KEY_DOWN;
  input_handle_event(&other);
  EXPECT_EQ(g_input_rescan_pending, 0);
}

TEST_F(SdlDevices, ReplugUnderAnotherIdBindsAgain) {
  // Held by pointer so that the pad can be detached and attached again in the middle of the test.
  auto pad = std::make_unique<VirtualPad>("Replug Pad", true);
  InputInit();
  InTempDir dir("replug");
  EXPECT_EQ(load_settings_file(), 0) << "no file here: the pad gets the first-run layout";
  ASSERT_EQ(g_input_bindings[4].type, BINDING_BUTTON);
  SDL_JoystickID old_id = pad->id();

  pad.reset();
  pump_input_events();
  SDL_Delay(INPUT_RESCAN_DELAY_MS + 20);
  input_poll_winmm();
  EXPECT_LT(device_named("Replug Pad"), 0);
  EXPECT_EQ(binding_pressed(4), 0);

  pad = std::make_unique<VirtualPad>("Replug Pad", true);
  // SDL gives the returning pad a new instance id, so the stored device_id alone cannot find it.
  // The last check shows that the binding has taken over the new one.
  EXPECT_NE(pad->id(), old_id);
  pump_input_events();
  SDL_Delay(INPUT_RESCAN_DELAY_MS + 20);
  input_poll_winmm();
  ASSERT_GE(device_named("Replug Pad"), 0);
  // The first-run layout puts the right shoulder on slot 4.
  pad->set_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  EXPECT_EQ(binding_pressed(4), 1);
  EXPECT_EQ(g_input_bindings[4].device_id, pad->id());
}

TEST_F(SdlDevices, SwitchingTheBackEndRebuildsTheTable) {
  VirtualPad pad("Switch Pad", true);
  FakeWinmm::reset();
  FakeWinmm::plug(1, "Wheel");
  winmm_set_api(&fake_winmm_api);
  InputInit();
  input_capture_baseline();
  const tInputDevice* table = g_input_devices;
  // Choosing the back end already in use must do nothing: a rebuild here would lose the user's
  // capture baseline.
  InputSetWindowsBackend(INPUT_BACKEND_SDL);  // the value it has
  EXPECT_EQ(g_input_devices, table);
  EXPECT_EQ(g_capture_baseline_taken, 1);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_DIRECTINPUT), "1");

  InputSetWindowsBackend(INPUT_BACKEND_WINMM);
  // The hint follows the back end: SDL's DirectInput support is on while SDL reads the devices and
  // off while WinMM does.
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_DIRECTINPUT), "0");
  ASSERT_EQ(g_input_device_count, 1) << "the virtual pad is no VR pad outside VR mode";
  EXPECT_EQ(g_input_devices[0].is_winmm, 1);
  EXPECT_EQ(g_capture_baseline_taken, 0);

  // In VR mode the VR pad, a virtual gamepad, is opened beside them.
  g_vr_mode = 1;
  {
    LogCapture log;
    // A second wheel and a presence check that is due make the next poll rebuild the table, this
    // time in VR mode.
    g_winmm_next_check = 0;
    FakeWinmm::plug(3, "Wheel");
    input_poll_winmm();
    EXPECT_EQ(log.count("VR input: opened the VR controller pad next to the WinMM devices"), 1);
  }
  // Switched off before the assertion below, which can leave the test and would otherwise hand VR
  // mode to the next one.
  g_vr_mode = 0;
  int vr = device_named("Switch Pad");
  ASSERT_GE(vr, 0);
  EXPECT_GE(g_input_devices[vr].ordinal, INPUT_VR_PAD_ORDINAL_BASE);

  InputSetWindowsBackend(INPUT_BACKEND_SDL);
  EXPECT_GE(device_named("Switch Pad"), 0);
  EXPECT_LT(device_named("Wheel"), 0);
  // The fixture's TearDown does not remove the fake interface, so the test does it here.
  winmm_set_api(nullptr);
}

// The plain stick is attached first and still gets nothing, because only gamepads take part. The
// first gamepad fills slots 0 to 5 and 12, the second 8, 9 and 13.
TEST_F(SdlDevices, FirstRunLayoutForUpToTwoGamepads) {
  VirtualPad stick("Plain Stick", false);
  VirtualPad full("Full Pad", true);
  VirtualPad bare("Bare Pad", true, VirtualPad::STICKS_ONLY);
  InputInit();
  InTempDir dir("first-run-pads");
  EXPECT_EQ(load_settings_file(), 0);
  int f = device_named("Full Pad"), b = device_named("Bare Pad");
  ASSERT_GE(f, 0);
  ASSERT_GE(b, 0);
  ASSERT_LT(f, b) << "attached in this order";

  struct tExpect {
    unsigned slot;
    uint32_t type;
    int index, dir;
    uint32_t mode;
    int deadzone;
    int device;
  };
  // The bare pad has only axes 0 to 3, no triggers, so its slots 8 and 9 are buttons 0 and 1 where
  // the full pad's slots 2 and 3 are trigger axes 5 and 4. Button rows still carry the default
  // mode and dead zone.
  const tExpect expected[] = {
      {0, BINDING_AXIS, 0, -1, AXIS_CENTERED, 8000, f},   {1, BINDING_AXIS, 0, 1, AXIS_CENTERED, 8000, f},
      {2, BINDING_AXIS, 5, 1, AXIS_PEDAL, 4000, f},       {3, BINDING_AXIS, 4, 1, AXIS_PEDAL, 4000, f},
      {4, BINDING_BUTTON, 10, 1, AXIS_CENTERED, 8000, f}, {5, BINDING_BUTTON, 9, 1, AXIS_CENTERED, 8000, f},
      {12, BINDING_BUTTON, 6, 1, AXIS_CENTERED, 8000, f}, {8, BINDING_BUTTON, 0, 1, AXIS_CENTERED, 8000, b},
      {9, BINDING_BUTTON, 1, 1, AXIS_CENTERED, 8000, b},  {13, BINDING_BUTTON, 6, 1, AXIS_CENTERED, 8000, b},
  };
  for (const tExpect& e : expected) {
    const tInputBinding& r = g_input_bindings[e.slot];
    SCOPED_TRACE(e.slot);
    EXPECT_EQ(r.type, e.type);
    EXPECT_EQ(r.index, e.index);
    EXPECT_EQ(r.dir, e.dir);
    EXPECT_EQ(r.mode, e.mode);
    EXPECT_EQ(r.deadzone, e.deadzone);
    EXPECT_EQ(r.threshold, 12000);
    EXPECT_EQ(r.standard, 1);
    EXPECT_EQ(r.device_index, e.device);
    // The pad is bound beside the keyboard: each slot keeps its key.
    EXPECT_EQ(r.scancode, uint32_t(key_bindings[e.slot]));
  }

  // The left stick steers, and the layout survives the settings file.
  full.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  EXPECT_EQ(binding_steering(0), 258);
  save_settings_file();
  // Clears the bindings in memory, so that what is checked next can only come from the file. The
  // stick is still held left, hence 258 again.
  input_reset_bindings();
  EXPECT_EQ(load_settings_file(), 1);
  EXPECT_EQ(g_input_bindings[2].device_index, f);
  EXPECT_EQ(binding_steering(0), 258);
  EXPECT_EQ(g_input_bindings[9].device_index, b);
}

// input_bind_vr_pad returns -1 for an id that is no open gamepad, 1 when it binds the pad, 2 when
// the pad is bound already, and 0 when player 1 uses another device.
TEST_F(SdlDevices, VrPadBindsPlayerOneOnce) {
  VirtualPad vr("VR Pad", true);
  VirtualPad wheel("Some Wheel", false);
  InputInit();
  EXPECT_EQ(input_bind_vr_pad(0), -1);
  EXPECT_EQ(input_bind_vr_pad(wheel.id()), -1) << "not a gamepad";
  EXPECT_EQ(input_bind_vr_pad(vr.id()), 1);
  EXPECT_EQ(g_input_bindings[2].index, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  EXPECT_EQ(g_input_bindings[0].ordinal, -1);
  EXPECT_EQ(g_input_bindings[12].type, BINDING_KEYBOARD) << "the cheat slot is not touched";
  EXPECT_EQ(input_bind_vr_pad(vr.id()), 2);

  // Player 1 on a wheel keeps the wheel.
  input_reset_bindings();
  g_input_bindings[3].type = BINDING_BUTTON;
  g_input_bindings[3].device_id = wheel.id();
  binding_resolve_device(&g_input_bindings[3]);
  EXPECT_EQ(input_bind_vr_pad(vr.id()), 0);
  EXPECT_EQ(g_input_bindings[3].device_id, wheel.id());
  // One slot on the wheel is enough to leave the others alone; they are not filled from the VR
  // pad.
  EXPECT_EQ(g_input_bindings[0].type, BINDING_KEYBOARD);

  // Without a settings file the save writes the whole file.
  InTempDir dir("vr-pad");
  input_reset_bindings();
  EXPECT_EQ(input_bind_vr_pad(vr.id()), 1);
  EXPECT_EQ(save_vr_pad_bindings(), 1);
  // The leading line break requires P1up to start a line with other text before it.
  EXPECT_NE(read_text_file(SETTINGS_FILE_NAME).find("\nP1up=axis;guid="), std::string::npos);
}

}  // namespace
