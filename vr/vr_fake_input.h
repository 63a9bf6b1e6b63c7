// The fake-input script of --vr-fake-input: for automated runs without a
// person in the headset it stands in for the controllers. It walks the
// menus, starts a race, drives it, opens and uses the pause menu, takes
// screenshots and ends the program with the Back+Start safety exit. Each
// focused VR frame the VR input asks it for that frame's controller state,
// which then goes through the same mapping and gestures as real
// controllers. Its clock is the sum of the frames' elapsed times, so it
// stands still while the headset is not focused. A press that begins and
// ends between two frames (a frame slower than the press) is still shown
// down in the frame after it, so that no press is lost. Main thread only.
#pragma once
#include <cstdint>

#include "vr/vr_input.h"

// The screen values the script tells apart.
constexpr uint32_t VR_FAKE_SCREEN_OTHER = 0, VR_FAKE_SCREEN_MAIN_MENU = 1, VR_FAKE_SCREEN_CAR_SELECT = 2,
                   VR_FAKE_SCREEN_RACE = 3;
constexpr uint32_t VR_FAKE_STEP_COUNT = 15;
constexpr uint32_t VR_FAKE_STEP_TIMEOUT_EXIT = 13, VR_FAKE_STEP_DONE = 14;

struct tVrFakeInput {
  uint32_t step;           // 0..14
  uint64_t step_start_ms;  // script clock when the step began
  uint32_t screen;         // the screen value last seen
  uint64_t screen_since_ms;
  uint64_t frame_ms;  // script clock of the frame before
  uint32_t settled_frames;  // frames in a row the screen took input
  bool started;
};

void vr_fake_input_reset(tVrFakeInput* script);
// This frame's controller state (cleared, then filled by the current step);
// the name of the step just entered, or none. `settled` is false while the
// screen drops input (its fade-in runs): a wait for a screen also waits
// until it has been settled for two frames in a row (the frame its fade
// ends in still drops input), however long it has been shown.
const char* vr_fake_input_step(tVrFakeInput* script, uint32_t screen, uint64_t clock_ms, tVrControllerState* out,
                               bool settled = true);
// Fills the controller state for the current step; the index of the step
// that follows now, or -1 to stay.
int vr_fake_input_evaluate(const tVrFakeInput* script, uint32_t screen, uint64_t clock_ms, tVrControllerState* out);
const char* vr_fake_input_step_name(uint32_t step);
// The screen value of a game state: the main menu, the car selection, the
// race, or other.
uint32_t vr_fake_input_screen_of(uint32_t game_state);
