// The VR controllers' mapping onto the virtual pad: value conversions, the
// button table, grip hysteresis and the gestures as frame timelines; the
// virtual pad itself read back through SDL's gamepad calls and bound as
// player 1's driving pad; and the per-frame update driving the pad from the
// fake-input script on a clock of the test's own.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/run_modes.h"
#include "core/control_tick.h"
#include "platform/input.h"
#include "platform/input_bindings.h"
#include "platform/input_devices.h"
#include "vr/vr.h"
#include "vr/vr_input.h"

namespace {

TEST(VrInputValues, AxisAndTriggerConversion) {
  const float nan = std::nanf("");
  const struct {
    float v;
    int axis, trigger;
  } cases[] = {
      {0.0f, 0, -32768},      {1.0f, 32767, 32767},  {-1.0f, -32767, -32768}, {0.5f, 16384, 0},
      {-0.5f, -16383, -32768}, {2.0f, 32767, 32767}, {-7.0f, -32767, -32768}, {nan, 0, -32768},
      {0.25f, 8192, -16384},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vr_input_axis_to_pad(c.v), c.axis) << c.v;
    EXPECT_EQ(vr_input_trigger_to_pad(c.v), c.trigger) << c.v;
  }
  tVrPadValues neutral;
  vr_input_pad_neutral(&neutral);
  EXPECT_EQ(neutral.axes[VR_AXIS_LEFT_TRIGGER], -32768);
  EXPECT_EQ(neutral.axes[VR_AXIS_RIGHT_TRIGGER], -32768);
  EXPECT_EQ(neutral.axes[VR_AXIS_LEFT_Y], 0);
  EXPECT_EQ(vr_input_button_mask(&neutral), 0u);
}

// Each action reaches the pad where the standard layout has it.
TEST(VrInputValues, ActionsToPadButtonsAndAxes) {
  const struct {
    int action;
    float x, y;
    int button;  // -1: check the axes instead
    int axis;
    int16_t value;
  } cases[] = {
      {VR_ACTION_BUTTON_A, 1, 0, VR_BUTTON_SOUTH, 0, 0},
      {VR_ACTION_SELECT, 1, 0, VR_BUTTON_SOUTH, 0, 0},
      {VR_ACTION_BUTTON_B, 1, 0, VR_BUTTON_EAST, 0, 0},
      {VR_ACTION_BUTTON_X, 1, 0, VR_BUTTON_WEST, 0, 0},
      {VR_ACTION_BUTTON_Y, 1, 0, VR_BUTTON_NORTH, 0, 0},
      {VR_ACTION_LEFT_STICK_CLICK, 1, 0, VR_BUTTON_LEFT_STICK, 0, 0},
      {VR_ACTION_RIGHT_STICK_CLICK, 1, 0, VR_BUTTON_RIGHT_STICK, 0, 0},
      {VR_ACTION_LEFT_SHOULDER, 1, 0, VR_BUTTON_LEFT_SHOULDER, 0, 0},
      {VR_ACTION_RIGHT_SHOULDER, 1, 0, VR_BUTTON_RIGHT_SHOULDER, 0, 0},
      {VR_ACTION_LEFT_SQUEEZE, 0.8f, 0, VR_BUTTON_LEFT_SHOULDER, 0, 0},
      {VR_ACTION_RIGHT_SQUEEZE, 0.8f, 0, VR_BUTTON_RIGHT_SHOULDER, 0, 0},
      {VR_ACTION_DPAD_UP, 1, 0, VR_BUTTON_DPAD_UP, 0, 0},
      {VR_ACTION_DPAD_DOWN, 1, 0, VR_BUTTON_DPAD_DOWN, 0, 0},
      {VR_ACTION_DPAD_LEFT, 1, 0, VR_BUTTON_DPAD_LEFT, 0, 0},
      {VR_ACTION_DPAD_RIGHT, 1, 0, VR_BUTTON_DPAD_RIGHT, 0, 0},
      {VR_ACTION_BUTTON_A, 0.49f, 0, -1, VR_AXIS_LEFT_X, 0},
      // Up on the controller is negative on the pad.
      {VR_ACTION_LEFT_STICK, 0, 1, -1, VR_AXIS_LEFT_Y, -32767},
      {VR_ACTION_LEFT_STICK, -1, 0, -1, VR_AXIS_LEFT_X, -32767},
      {VR_ACTION_RIGHT_STICK, 0, -1, -1, VR_AXIS_RIGHT_Y, 32767},
      {VR_ACTION_RIGHT_STICK, 0.5f, 0, -1, VR_AXIS_RIGHT_X, 16384},
      {VR_ACTION_LEFT_TRIGGER, 1, 0, -1, VR_AXIS_LEFT_TRIGGER, 32767},
      {VR_ACTION_RIGHT_TRIGGER, 0, 0, -1, VR_AXIS_RIGHT_TRIGGER, -32768},
  };
  for (const auto& c : cases) {
    tVrControllerState s{};
    vr_input_store_action(&s, c.action, c.x, c.y);
    tVrGestureState g{};
    tVrPadValues out;
    EXPECT_EQ(vr_input_map(&g, &s, true, false, 10, &out), VR_GESTURE_NONE);
    const uint32_t mask = vr_input_button_mask(&out);
    if (c.button >= 0) {
      EXPECT_EQ(mask, 1u << c.button) << vr_input_action_name(c.action);
    } else {
      EXPECT_EQ(mask, 0u) << vr_input_action_name(c.action);
      EXPECT_EQ(out.axes[c.axis], c.value) << vr_input_action_name(c.action);
    }
  }

  // Inactive controls read as released, whatever the state holds.
  tVrControllerState all{};
  for (int a = 0; a < VR_ACTION_COUNT; ++a) vr_input_store_action(&all, a, 1, 1);
  tVrGestureState g{};
  tVrPadValues out, neutral;
  vr_input_pad_neutral(&neutral);
  EXPECT_EQ(vr_input_map(&g, &all, false, false, 10, &out), VR_GESTURE_NONE);
  EXPECT_EQ(std::memcmp(&out, &neutral, sizeof out), 0);
  EXPECT_EQ(vr_input_map(&g, &all, true, false, 10, &out), VR_GESTURE_SCREENSHOT);
  EXPECT_FALSE(out.buttons[VR_BUTTON_GUIDE]) << "nothing presses Guide";
}

TEST(VrInputValues, GripHysteresis) {
  // squeeze value -> left shoulder pressed
  const struct {
    float squeeze;
    bool pressed;
  } steps[] = {{0.0f, false}, {0.5f, false}, {0.59f, false}, {0.6f, true}, {0.5f, true},
               {0.4f, true},  {0.39f, false}, {0.5f, false}, {0.61f, true}, {0.0f, false}};
  tVrGestureState g{};
  for (const auto& step : steps) {
    tVrControllerState s{};
    s.left_squeeze = step.squeeze;
    tVrPadValues out;
    vr_input_map(&g, &s, true, false, 10, &out);
    EXPECT_EQ(out.buttons[VR_BUTTON_LEFT_SHOULDER] != 0, step.pressed) << step.squeeze;
  }
}

// A timeline of frames of `frame_ms` each: the controller state of frame n
// (starting at 0 ms) comes from `at`; records Back, Start and the codes.
struct tTimeline {
  std::vector<bool> back, start;
  std::vector<int> codes;  // frame index * 10 + code, for codes other than none
};

tTimeline run(bool chord, int frames, uint32_t frame_ms, const std::function<void(int ms, tVrControllerState*)>& at) {
  tTimeline t;
  tVrGestureState g{};
  for (int n = 0; n < frames; ++n) {
    tVrControllerState s{};
    at(n * static_cast<int>(frame_ms), &s);
    tVrPadValues out;
    const int code = vr_input_map(&g, &s, true, chord, frame_ms, &out);
    t.back.push_back(out.buttons[VR_BUTTON_BACK] != 0);
    t.start.push_back(out.buttons[VR_BUTTON_START] != 0);
    if (code) t.codes.push_back(n * 10 + code);
  }
  return t;
}

std::vector<int> pressed_frames(const std::vector<bool>& v) {
  std::vector<int> out;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i]) out.push_back(static_cast<int>(i));
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

TEST(VrInputGestures, StartHeldTwoSecondsQuitsOnceWithoutChord) {
  // Start held 0..3000 ms, released, held again 3500..5600 ms.
  const auto t = run(false, 600, 10, [](int ms, tVrControllerState* s) {
    s->menu = ms < 3000 || (ms >= 3500 && ms < 5600);
  });
  // The 200th frame of each hold completes 2000 ms.
  EXPECT_EQ(t.codes, (std::vector<int>{199 * 10 + VR_GESTURE_SAFETY_EXIT, 549 * 10 + VR_GESTURE_SAFETY_EXIT}));
  EXPECT_TRUE(t.start[0]) << "Start reaches the pad at once";
  EXPECT_TRUE(t.start[299]);
  EXPECT_FALSE(t.start[300]);
}

TEST(VrInputGestures, ChordButtonsTapAndHold) {
  // View alone for 100 ms: nothing while held, one 50 ms pulse after.
  auto t = run(true, 30, 10, [](int ms, tVrControllerState* s) { s->view = ms < 100; });
  EXPECT_EQ(pressed_frames(t.back), range(10, 15));
  EXPECT_TRUE(pressed_frames(t.start).empty());
  EXPECT_TRUE(t.codes.empty());

  // View alone for 300 ms: Back from 250 ms until the release.
  t = run(true, 40, 10, [](int ms, tVrControllerState* s) { s->view = ms < 300; });
  EXPECT_EQ(pressed_frames(t.back), range(24, 30));

  // The pulse is counted down by each frame's time: 16 ms frames press on
  // the four frames that start with pulse time left (50, 34, 18, 2).
  t = run(true, 20, 16, [](int ms, tVrControllerState* s) { s->menu = ms < 64; });
  EXPECT_EQ(pressed_frames(t.start), range(4, 8));

  // A quick View+Menu: neither button, one recentre at the release.
  t = run(true, 40, 10, [](int ms, tVrControllerState* s) { s->view = s->menu = ms < 120; });
  EXPECT_TRUE(pressed_frames(t.back).empty());
  EXPECT_TRUE(pressed_frames(t.start).empty());
  EXPECT_EQ(t.codes, (std::vector<int>{12 * 10 + VR_GESTURE_RECENTER}));

  // Menu pressed a little after View still makes the chord.
  t = run(true, 40, 10, [](int ms, tVrControllerState* s) {
    s->view = ms < 150;
    s->menu = ms >= 50 && ms < 150;
  });
  EXPECT_TRUE(pressed_frames(t.back).empty());
  EXPECT_EQ(t.codes, (std::vector<int>{15 * 10 + VR_GESTURE_RECENTER}));
}

TEST(VrInputGestures, ChordSafetyExitAndWhatFollows) {
  // Both held 2.6 s: one exit, no recentre; Menu let go first, View stays
  // held and is suppressed until let go, then works again.
  auto t = run(true, 400, 10, [](int ms, tVrControllerState* s) {
    s->menu = ms < 2600;
    s->view = ms < 3000 || (ms >= 3100 && ms < 3500);
  });
  ASSERT_EQ(t.codes.size(), 1u);
  EXPECT_EQ(t.codes[0] % 10, VR_GESTURE_SAFETY_EXIT);
  // The chord starts on frame 0 and counts from frame 1: 2000 ms at frame 200.
  EXPECT_EQ(t.codes[0] / 10, 200);
  EXPECT_EQ(pressed_frames(t.start), std::vector<int>{});
  EXPECT_EQ(pressed_frames(t.back), range(310 + 24, 350));

  // A Back already held (latched) when Start joins: a chord that is no tap.
  t = run(true, 100, 10, [](int ms, tVrControllerState* s) {
    s->view = ms < 500;
    s->menu = ms >= 400 && ms < 500;
  });
  EXPECT_TRUE(t.codes.empty());
  EXPECT_EQ(pressed_frames(t.back), range(24, 40)) << "Back lets go when the chord begins";
}

TEST(VrInputGestures, BothStickClicksTakeOneScreenshot) {
  auto t = run(false, 100, 10, [](int ms, tVrControllerState* s) {
    s->left_stick_click = ms < 300 || (ms >= 500 && ms < 600) || ms >= 800;
    s->right_stick_click = (ms >= 100 && ms < 400) || ms >= 700;
  });
  // Both down at 100 ms; one click let go at 300 and pressed again at 500
  // while the other is up: the latch only clears once both are up (400..500).
  EXPECT_EQ(t.codes, (std::vector<int>{10 * 10 + VR_GESTURE_SCREENSHOT, 80 * 10 + VR_GESTURE_SCREENSHOT}));

  // The safety exit wins a frame that completes both.
  tVrGestureState g{};
  tVrControllerState s{};
  s.menu = true;
  tVrPadValues out;
  for (int n = 0; n < 199; ++n) EXPECT_EQ(vr_input_map(&g, &s, true, false, 10, &out), VR_GESTURE_NONE);
  s.left_stick_click = s.right_stick_click = true;
  EXPECT_EQ(vr_input_map(&g, &s, true, false, 10, &out), VR_GESTURE_SAFETY_EXIT);
  s.menu = false;
  EXPECT_EQ(vr_input_map(&g, &s, true, false, 10, &out), VR_GESTURE_NONE) << "the latch was set anyway";
}

TEST(VrInputGestures, InactiveFramesResetTheGestures) {
  tVrGestureState g{};
  tVrControllerState s{};
  s.menu = true;
  tVrPadValues out;
  for (int n = 0; n < 150; ++n) vr_input_map(&g, &s, true, false, 10, &out);
  vr_input_map(&g, &s, false, false, 10, &out);
  for (int n = 0; n < 199; ++n) EXPECT_EQ(vr_input_map(&g, &s, true, false, 10, &out), VR_GESTURE_NONE);
  EXPECT_EQ(vr_input_map(&g, &s, true, false, 10, &out), VR_GESTURE_SAFETY_EXIT);
}

// The virtual pad under SDL's dummy video driver.
class VrPad : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  }
  void TearDown() override {
    input_shutdown();
    vr_input_detach_pad();
    vr_input_set_clock(nullptr);
    g_vr_scripted_input = 0;
    SDL_Quit();
  }
};

SDL_Gamepad* open_vr_gamepad() {
  const SDL_JoystickID id = static_cast<SDL_JoystickID>(vr_input_pad_id());
  EXPECT_NE(id, 0u);
  SDL_Gamepad* pad = SDL_OpenGamepad(id);
  EXPECT_NE(pad, nullptr) << SDL_GetError();
  return pad;
}

TEST_F(VrPad, PushedValuesReadBackAsAGamepad) {
  ASSERT_TRUE(vr_input_attach_pad(false));
  EXPECT_TRUE(vr_input_attach_pad(false)) << "a second attach keeps the pad";
  const SDL_JoystickID id = static_cast<SDL_JoystickID>(vr_input_pad_id());
  EXPECT_TRUE(SDL_IsGamepad(id));
  EXPECT_STREQ(SDL_GetJoystickNameForID(id), "ZANTOR VR Controllers");
  SDL_Gamepad* pad = open_vr_gamepad();
  ASSERT_NE(pad, nullptr);

  // Attached at neutral: triggers released.
  SDL_UpdateGamepads();
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER), 0);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 0);

  tVrPadValues v;
  vr_input_pad_neutral(&v);
  v.axes[VR_AXIS_LEFT_X] = -12345;
  v.axes[VR_AXIS_LEFT_Y] = -32767;
  v.axes[VR_AXIS_RIGHT_X] = 32767;
  v.axes[VR_AXIS_RIGHT_Y] = 777;
  v.axes[VR_AXIS_RIGHT_TRIGGER] = 32767;
  for (int b = 0; b < VR_PAD_BUTTONS; b += 2) v.buttons[b] = 1;
  vr_input_push_pad(&v);
  SDL_UpdateGamepads();
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), -12345);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), -32767);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX), 32767);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY), 777);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER), 0);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 32767);
  for (int b = 0; b < VR_PAD_BUTTONS; ++b)
    EXPECT_EQ(SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b)), b % 2 == 0) << "button " << b;
  SDL_CloseGamepad(pad);

  vr_input_detach_pad();
  EXPECT_FALSE(vr_input_has_pad());
  EXPECT_EQ(vr_input_pad_id(), 0);
  int count = 0;
  SDL_free(SDL_GetGamepads(&count));
  EXPECT_EQ(count, 0) << "the pad is gone";
  vr_input_detach_pad();  // a second detach is harmless
}

// The start-up's order: pad, input layer, player 1 bound to the pad; the
// pad's left stick then steers player 1.
TEST_F(VrPad, DrivesPlayerOne) {
  ASSERT_TRUE(vr_input_attach_pad(false));
  input_reset_bindings();
  InputInit();
  ASSERT_EQ(input_bind_vr_pad(vr_input_pad_id()), 1);

  tVrGestureState g{};
  tVrControllerState s{};
  s.left_stick_x = -1.0f;
  s.right_trigger = 1.0f;
  s.right_squeeze = 0.9f;
  tVrPadValues v;
  vr_input_map(&g, &s, true, false, 10, &v);
  vr_input_push_pad(&v);
  SDL_UpdateJoysticks();
  EXPECT_GT(binding_steering(0), 200) << "full left";
  EXPECT_TRUE(binding_pressed(2)) << "accelerate";
  EXPECT_FALSE(binding_pressed(3)) << "brake";
  EXPECT_TRUE(binding_pressed(4)) << "the right grip shifts up";
}

uint64_t test_clock_ms = 0;
uint64_t test_clock() { return test_clock_ms; }

// The script through the per-frame update: its clock stands still while
// the session is not focused, and a game that never shows the main menu
// ends through the timeout's safety exit, with neither Back nor Start
// reaching the pad.
TEST_F(VrPad, ScriptedUpdateEndsAStuckGame) {
  ASSERT_TRUE(vr_input_attach_pad(false));
  SDL_Gamepad* pad = open_vr_gamepad();
  ASSERT_NE(pad, nullptr);
  vr_input_set_clock(test_clock);
  vr_input_reset_script();
  g_vr_scripted_input = 1;
  quit_requested = 0;
  racing = -1;
  game_state = GAME_STATE_TITLE;

  auto frames = [&](int n, bool focused) {
    bool back_or_start = false;
    for (int i = 0; i < n && !quit_requested; ++i) {
      test_clock_ms += 20;
      vr_input_update(focused);
      SDL_UpdateGamepads();
      back_or_start |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK) ||
                       SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_START);
    }
    return back_or_start;
  };
  // 20 s of frames with the headset taken off do not count.
  frames(1000, false);
  EXPECT_FALSE(quit_requested);
  // 20 s of script time wait for the main menu (the step gives up on the
  // first frame past 20 s, at 20.04 s), and the timeout's chord takes 2 s.
  EXPECT_FALSE(frames(1101, true));
  EXPECT_FALSE(quit_requested);
  EXPECT_FALSE(frames(1, true));
  EXPECT_EQ(quit_requested, 1);
  EXPECT_EQ(racing, 0);
  SDL_CloseGamepad(pad);
  quit_requested = 0;
}

}  // namespace
