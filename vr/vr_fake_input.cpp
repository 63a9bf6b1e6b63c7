// The steps of the fake-input script and their timing.
#include "vr/vr_fake_input.h"

#include "base/game_state.h"

namespace {

const char* const STEP_NAMES[VR_FAKE_STEP_COUNT] = {
    "wait-main-menu", "nav-up-x8",   "accept-car-select", "wait-car-select", "back",
    "wait-main-menu-again", "nav-down-x8", "accept-start-race", "wait-racing", "countdown",
    "drive", "release", "safety-exit", "timeout-safety-exit", "done",
};

// A waiting step gives up after this long and ends the run.
constexpr uint64_t WAIT_LIMIT_MS = 20000, RACE_WAIT_LIMIT_MS = 60000;

// Pressed during the first 60 ms of the step.
bool tapped(uint64_t t) { return t < 60; }
// Pressed during the first 60 ms of every 300 ms.
bool pulsed(uint64_t t) { return t % 300 < 60; }
bool within(uint64_t t, uint64_t from, uint64_t to) { return t >= from && t < to; }

void drive(uint64_t t, tVrControllerState* s) {
  s->right_trigger = 1.0f;
  if (within(t, 4000, 6000) || within(t, 17000, 19500)) s->left_stick_x = -0.7f;
  if (within(t, 14500, 17000)) s->left_stick_x = 0.7f;
  const bool screenshot = within(t, 3000, 3300) || within(t, 11600, 11900) || within(t, 18000, 18300);
  s->left_stick_click = s->right_stick_click = screenshot;
  // Start opens the pause menu and later closes it; in between the d-pad
  // and A and B walk its pages.
  s->menu = within(t, 6000, 6060) || within(t, 13200, 13260);
  s->dpad_down = within(t, 6900, 7100) || within(t, 7400, 7600) || within(t, 7900, 8100) || within(t, 9800, 10000);
  s->button_a = within(t, 8600, 8800) || within(t, 9200, 9400) || within(t, 10400, 10600) || within(t, 11000, 11200);
  s->button_b = within(t, 12400, 12600);
}

// The buttons of the script's presses (the sticks and triggers are held far
// longer than any frame).
bool tVrControllerState::* const BUTTONS[] = {
    &tVrControllerState::button_a,         &tVrControllerState::button_b,          &tVrControllerState::button_x,
    &tVrControllerState::button_y,         &tVrControllerState::menu,              &tVrControllerState::view,
    &tVrControllerState::left_shoulder,    &tVrControllerState::right_shoulder,    &tVrControllerState::left_stick_click,
    &tVrControllerState::right_stick_click, &tVrControllerState::dpad_up,          &tVrControllerState::dpad_down,
    &tVrControllerState::dpad_left,        &tVrControllerState::dpad_right,        &tVrControllerState::select,
};

// A press of the current step that began after the frame before and was
// over by this frame's clock would be seen by no frame: it is held down in
// this frame instead (and let go in the next, unless pressed again then).
void latch_missed_presses(const tVrFakeInput* script, uint32_t screen, uint64_t clock, tVrControllerState* s) {
  const uint64_t from = script->frame_ms > script->step_start_ms ? script->frame_ms : script->step_start_ms;
  if (clock <= from + 1) return;
  tVrControllerState before{};
  vr_fake_input_evaluate(script, screen, from, &before);
  for (uint64_t ms = from + 1; ms < clock; ++ms) {
    tVrControllerState now{};
    vr_fake_input_evaluate(script, screen, ms, &now);
    for (bool tVrControllerState::*button : BUTTONS)
      if (now.*button && !(before.*button)) s->*button = true;
    before = now;
  }
}

}  // namespace

void vr_fake_input_reset(tVrFakeInput* script) {
  if (script) *script = tVrFakeInput{};
}

const char* vr_fake_input_step_name(uint32_t step) { return step < VR_FAKE_STEP_COUNT ? STEP_NAMES[step] : nullptr; }

uint32_t vr_fake_input_screen_of(uint32_t state) {
  switch (state) {
    case GAME_STATE_MAIN_MENU: return VR_FAKE_SCREEN_MAIN_MENU;
    case GAME_STATE_CAR_MENU: return VR_FAKE_SCREEN_CAR_SELECT;
    case GAME_STATE_RACE: return VR_FAKE_SCREEN_RACE;
    default: return VR_FAKE_SCREEN_OTHER;
  }
}

int vr_fake_input_evaluate(const tVrFakeInput* script, uint32_t screen, uint64_t clock, tVrControllerState* s) {
  if (!script || !s) return -1;
  const bool settled = script->settled_frames >= 2;
  const uint64_t t = clock - script->step_start_ms;
  const uint64_t on_screen = clock - script->screen_since_ms;
  switch (script->step) {
    case 0:
      if (screen == VR_FAKE_SCREEN_MAIN_MENU && on_screen >= 2000 && settled) return 1;
      return t > WAIT_LIMIT_MS ? static_cast<int>(VR_FAKE_STEP_TIMEOUT_EXIT) : -1;
    case 1:
      s->dpad_up = pulsed(t);
      return t > 2399 ? 2 : -1;
    case 2:
      s->button_a = tapped(t);
      return t >= 300 ? 3 : -1;
    case 3:
      if (screen == VR_FAKE_SCREEN_CAR_SELECT && on_screen >= 4000 && settled) return 4;
      return t > WAIT_LIMIT_MS ? static_cast<int>(VR_FAKE_STEP_TIMEOUT_EXIT) : -1;
    case 4:
      s->button_b = tapped(t);
      return t >= 300 ? 5 : -1;
    case 5:
      if (screen == VR_FAKE_SCREEN_MAIN_MENU && on_screen >= 4000 && settled) return 6;
      return t > WAIT_LIMIT_MS ? static_cast<int>(VR_FAKE_STEP_TIMEOUT_EXIT) : -1;
    case 6:
      s->dpad_down = pulsed(t);
      return t > 2399 ? 7 : -1;
    case 7:
      s->button_a = tapped(t);
      return t >= 300 ? 8 : -1;
    case 8:
      if (screen == VR_FAKE_SCREEN_RACE) return 9;
      return t > RACE_WAIT_LIMIT_MS ? static_cast<int>(VR_FAKE_STEP_TIMEOUT_EXIT) : -1;
    case 9: return t >= 12000 ? 10 : -1;
    case 10:
      drive(t, s);
      return t >= 20500 ? 11 : -1;
    case 11: return t >= 1000 ? 12 : -1;
    case 12:
    case 13:
      // Longer than the 2 s safety exit.
      s->menu = s->view = true;
      return t >= 2600 ? static_cast<int>(VR_FAKE_STEP_DONE) : -1;
    default: return -1;
  }
}

const char* vr_fake_input_step(tVrFakeInput* script, uint32_t screen, uint64_t clock, tVrControllerState* s,
                               bool settled) {
  if (!script || !s) return nullptr;
  const char* entered = nullptr;
  if (!script->started) {
    script->started = true;
    script->step = 0;
    script->step_start_ms = script->screen_since_ms = clock;
    script->screen = screen;
    entered = STEP_NAMES[0];
  }
  if (screen != script->screen) {
    script->screen = screen;
    script->screen_since_ms = clock;
  }
  *s = tVrControllerState{};
  script->settled_frames = settled ? script->settled_frames + 1 : 0;
  const int next = vr_fake_input_evaluate(script, screen, clock, s);
  if (next >= 0 && static_cast<uint32_t>(next) < VR_FAKE_STEP_COUNT) {
    script->step = static_cast<uint32_t>(next);
    script->step_start_ms = clock;
    *s = tVrControllerState{};
    vr_fake_input_evaluate(script, screen, clock, s);
    entered = STEP_NAMES[next];
  } else {
    latch_missed_presses(script, screen, clock, s);
  }
  script->frame_ms = clock;
  return entered;
}
