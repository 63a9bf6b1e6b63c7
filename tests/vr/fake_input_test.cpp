// The fake-input script against a small stand-in for the game's screens
// that reacts to the pad as the menus do: the whole walk from the main menu
// through the car selection and a race to the safety exit, the step
// timings, the drive's inputs, and the waits that time out.
#include "vr/vr_fake_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/game_state.h"

namespace {

struct tEntered {
  std::string name;
  uint64_t clock;
};

// The main menu's cursor moves with the d-pad (item 0 at the top, 7 at the
// bottom, clamped); A on the top item opens the car selection, A on the
// bottom item starts a race after `race_delay_ms`; B goes back. The screen
// changes `screen_delay_ms` after the press. A screen shown fades in for
// `fade_ms`, dropping input then and in the frame its fade ends in.
struct tFakeGame {
  uint32_t screen = VR_FAKE_SCREEN_OTHER;
  int item = 7;
  uint64_t screen_delay_ms = 500, race_delay_ms = 3000, fade_ms = 0;
  uint64_t change_at = 0, shown_at = 0;
  uint32_t change_to = 0;
  bool was_settled = false;
  tVrControllerState last{};

  void show(uint32_t to, uint64_t clock) {
    screen = to;
    shown_at = clock;
  }
  // A pending change shows from its time on.
  void advance(uint64_t clock) {
    if (change_at && clock >= change_at) {
      show(change_to, clock);
      change_at = 0;
    }
  }
  bool settled(uint64_t clock) const { return clock >= shown_at + fade_ms; }
  void frame(uint64_t clock, const tVrControllerState& s) {
    auto edge = [&](bool now, bool before) { return now && !before; };
    const bool takes_input = settled(clock) && was_settled;
    was_settled = settled(clock);
    if (!takes_input) {
      last = s;
      return;
    }
    if (screen == VR_FAKE_SCREEN_MAIN_MENU && !change_at) {
      if (edge(s.dpad_up, last.dpad_up) && item > 0) --item;
      if (edge(s.dpad_down, last.dpad_down) && item < 7) ++item;
      if (edge(s.button_a, last.button_a) && (item == 0 || item == 7)) {
        change_to = item == 0 ? VR_FAKE_SCREEN_CAR_SELECT : VR_FAKE_SCREEN_RACE;
        change_at = clock + (item == 0 ? screen_delay_ms : race_delay_ms);
        screen = VR_FAKE_SCREEN_OTHER;
      }
    } else if (screen == VR_FAKE_SCREEN_CAR_SELECT && edge(s.button_b, last.button_b)) {
      change_to = VR_FAKE_SCREEN_MAIN_MENU;
      change_at = clock + screen_delay_ms;
    }
    last = s;
  }
};

struct tRun {
  std::vector<tEntered> entered;
  std::map<std::string, std::vector<tVrControllerState>> inputs;  // per step, one per frame
};

// Runs the script for `ms` of script time in frames of `frame_ms`, the game
// reacting to each frame's input; `game` may be null (a game that never
// shows anything the script waits for).
tRun run_script(tFakeGame* game, uint64_t ms, uint64_t frame_ms, uint64_t first_screen_ms = 1000) {
  tRun run;
  tVrFakeInput script;
  vr_fake_input_reset(&script);
  std::string current;
  for (uint64_t clock = 0; clock <= ms; clock += frame_ms) {
    if (game && clock >= first_screen_ms && clock < first_screen_ms + frame_ms)
      game->show(VR_FAKE_SCREEN_MAIN_MENU, clock);
    if (game) game->advance(clock);
    tVrControllerState s;
    const char* name = vr_fake_input_step(&script, game ? game->screen : VR_FAKE_SCREEN_OTHER, clock, &s,
                                          game ? game->settled(clock) : true);
    if (name) {
      run.entered.push_back({name, clock});
      current = name;
    }
    run.inputs[current].push_back(s);
    if (game) game->frame(clock, s);
  }
  return run;
}

int rising_edges(const std::vector<tVrControllerState>& frames, bool tVrControllerState::*button) {
  int edges = 0;
  bool before = false;
  for (const auto& f : frames) {
    edges += f.*button && !before;
    before = f.*button;
  }
  return edges;
}

TEST(VrFakeInput, WalksMenusRaceAndSafetyExit) {
  tFakeGame game;
  const tRun run = run_script(&game, 120000, 10);
  const std::vector<std::string> expected = {
      "wait-main-menu", "nav-up-x8", "accept-car-select", "wait-car-select", "back",    "wait-main-menu-again",
      "nav-down-x8",    "accept-start-race", "wait-racing", "countdown", "drive", "release", "safety-exit", "done"};
  std::vector<std::string> names;
  std::map<std::string, uint64_t> at;
  for (const auto& e : run.entered) names.push_back(e.name), at[e.name] = e.clock;
  ASSERT_EQ(names, expected);

  // Main menu at 1 s, 2 s on it; then the car selection 500 ms after the
  // accept tap and 4 s on it; then the main menu again 4 s.
  EXPECT_EQ(at["nav-up-x8"], 3000u);
  EXPECT_EQ(at["accept-car-select"], 3000u + 2400u);
  EXPECT_EQ(at["wait-car-select"], at["accept-car-select"] + 300);
  EXPECT_EQ(at["back"], at["accept-car-select"] + 500 + 4000);
  EXPECT_EQ(at["wait-main-menu-again"], at["back"] + 300);
  EXPECT_EQ(at["nav-down-x8"], at["back"] + 500 + 4000);
  EXPECT_EQ(at["wait-racing"], at["accept-start-race"] + 300);
  EXPECT_EQ(at["countdown"], at["accept-start-race"] + 3000);
  EXPECT_EQ(at["drive"], at["countdown"] + 12000);
  EXPECT_EQ(at["release"], at["drive"] + 20500);
  EXPECT_EQ(at["safety-exit"], at["release"] + 1000);
  EXPECT_EQ(at["done"], at["safety-exit"] + 2600);

  // Eight presses each way, one tap of each accept and back.
  EXPECT_EQ(rising_edges(run.inputs.at("nav-up-x8"), &tVrControllerState::dpad_up), 8);
  EXPECT_EQ(rising_edges(run.inputs.at("nav-down-x8"), &tVrControllerState::dpad_down), 8);
  EXPECT_EQ(run.inputs.at("accept-car-select").size(), 30u);
  EXPECT_EQ(rising_edges(run.inputs.at("accept-car-select"), &tVrControllerState::button_a), 1);
  EXPECT_EQ(rising_edges(run.inputs.at("back"), &tVrControllerState::button_b), 1);
  EXPECT_EQ(game.screen, VR_FAKE_SCREEN_RACE);
  for (const char* waiting : {"wait-main-menu", "countdown", "release", "done"})
    for (const auto& s : run.inputs.at(waiting)) {
      ASSERT_FALSE(s.button_a || s.menu || s.view || s.dpad_up) << waiting;
      ASSERT_EQ(s.right_trigger, 0.0f) << waiting;
    }
  for (const auto& s : run.inputs.at("safety-exit")) ASSERT_TRUE(s.menu && s.view);
}

// The drive step's inputs, by step time.
TEST(VrFakeInput, DriveTimeline) {
  tFakeGame game;
  const tRun run = run_script(&game, 120000, 10);
  const auto& drive = run.inputs.at("drive");
  ASSERT_EQ(drive.size(), 2050u);
  const struct {
    uint64_t t;
    float steer;
    bool clicks, menu, down, a, b;
  } samples[] = {
      {0, 0, false, false, false, false, false},        {2990, 0, false, false, false, false, false},
      {3000, 0, true, false, false, false, false},      {3290, 0, true, false, false, false, false},
      {3300, 0, false, false, false, false, false},     {4000, -0.7f, false, false, false, false, false},
      {5990, -0.7f, false, false, false, false, false}, {6000, 0, false, true, false, false, false},
      {6050, 0, false, true, false, false, false},      {6060, 0, false, false, false, false, false},
      {6900, 0, false, false, true, false, false},      {7100, 0, false, false, false, false, false},
      {8600, 0, false, false, false, true, false},      {9800, 0, false, false, true, false, false},
      {11000, 0, false, false, false, true, false},     {11600, 0, true, false, false, false, false},
      {12400, 0, false, false, false, false, true},     {13200, 0, false, true, false, false, false},
      {14500, 0.7f, false, false, false, false, false}, {16990, 0.7f, false, false, false, false, false},
      {17000, -0.7f, false, false, false, false, false}, {18000, -0.7f, true, false, false, false, false},
      {19490, -0.7f, false, false, false, false, false}, {19500, 0, false, false, false, false, false},
  };
  for (const auto& x : samples) {
    const tVrControllerState& s = drive[x.t / 10];
    EXPECT_EQ(s.right_trigger, 1.0f) << x.t;
    EXPECT_EQ(s.left_stick_x, x.steer) << x.t;
    EXPECT_EQ(s.left_stick_click && s.right_stick_click, x.clicks) << x.t;
    EXPECT_EQ(s.menu, x.menu) << x.t;
    EXPECT_FALSE(s.view) << x.t;
    EXPECT_EQ(s.dpad_down, x.down) << x.t;
    EXPECT_EQ(s.button_a, x.a) << x.t;
    EXPECT_EQ(s.button_b, x.b) << x.t;
  }
  EXPECT_EQ(rising_edges(drive, &tVrControllerState::dpad_down), 4);
  EXPECT_EQ(rising_edges(drive, &tVrControllerState::button_a), 4);
  EXPECT_EQ(rising_edges(drive, &tVrControllerState::menu), 2);
  EXPECT_EQ(rising_edges(drive, &tVrControllerState::left_stick_click), 3);
}

// Frames slower than the 60 ms presses (a sanitizer build): every press is
// still seen by one frame and let go in the next, and menus whose fade-in
// outlasts the script's waits are waited for, so that the walk takes the
// same turns as on a fast machine (the clock steps at most 100 ms).
TEST(VrFakeInput, SlowFramesSeeEveryPress) {
  const struct {
    uint64_t frame_ms, fade_ms;
  } runs[] = {{10, 3200}, {70, 0}, {97, 3200}, {100, 3200}};
  for (const auto& [frame_ms, fade_ms] : runs) {
    tFakeGame game;
    game.fade_ms = fade_ms;
    const tRun run = run_script(&game, 150000, frame_ms);
    std::vector<std::string> names;
    for (const auto& e : run.entered) names.push_back(e.name);
    ASSERT_EQ(names.size(), 14u) << frame_ms;
    EXPECT_EQ(names[10], "drive") << frame_ms;
    EXPECT_EQ(names[13], "done") << frame_ms;
    EXPECT_EQ(game.screen, VR_FAKE_SCREEN_RACE) << frame_ms;
    EXPECT_EQ(rising_edges(run.inputs.at("nav-up-x8"), &tVrControllerState::dpad_up), 8) << frame_ms;
    EXPECT_EQ(rising_edges(run.inputs.at("nav-down-x8"), &tVrControllerState::dpad_down), 8) << frame_ms;
    const auto& drive = run.inputs.at("drive");
    EXPECT_EQ(rising_edges(drive, &tVrControllerState::menu), 2) << frame_ms;
    EXPECT_EQ(rising_edges(drive, &tVrControllerState::dpad_down), 4) << frame_ms;
    EXPECT_EQ(rising_edges(drive, &tVrControllerState::button_a), 4) << frame_ms;
    EXPECT_EQ(rising_edges(drive, &tVrControllerState::button_b), 1) << frame_ms;
    EXPECT_EQ(rising_edges(drive, &tVrControllerState::left_stick_click), 3) << frame_ms;
    // Frames longer than a press see each one in a single frame: Start is
    // down in two frames in all.
    int menu_frames = 0;
    for (const auto& s : drive) menu_frames += s.menu;
    if (frame_ms > 60) {
      EXPECT_EQ(menu_frames, 2) << frame_ms;
    }
  }
}

TEST(VrFakeInput, WaitsTimeOutIntoTheSafetyExit) {
  // Never a main menu: the first frame past 20 s of script time leaves.
  tRun run = run_script(nullptr, 30000, 100);
  ASSERT_EQ(run.entered.size(), 3u);
  EXPECT_EQ(run.entered[1].name, "timeout-safety-exit");
  EXPECT_EQ(run.entered[1].clock, 20100u);
  EXPECT_EQ(run.entered[2].name, "done");
  EXPECT_EQ(run.entered[2].clock, 22700u);
  for (const auto& s : run.inputs.at("timeout-safety-exit")) ASSERT_TRUE(s.menu && s.view);

  // A car selection that never comes, and a race that never starts.
  tFakeGame no_cars;
  no_cars.screen_delay_ms = 1000000;
  run = run_script(&no_cars, 60000, 10);
  ASSERT_GE(run.entered.size(), 5u);
  EXPECT_EQ(run.entered[3].name, "wait-car-select");
  EXPECT_EQ(run.entered[4].name, "timeout-safety-exit");
  EXPECT_EQ(run.entered[4].clock, run.entered[3].clock + 20010);

  tFakeGame no_race;
  no_race.race_delay_ms = 1000000;
  run = run_script(&no_race, 150000, 10);
  ASSERT_GE(run.entered.size(), 10u);
  EXPECT_EQ(run.entered[8].name, "wait-racing");
  EXPECT_EQ(run.entered[9].name, "timeout-safety-exit");
  EXPECT_EQ(run.entered[9].clock, run.entered[8].clock + 60010);
}

// A screen that appears early still needs its full time: the car selection
// shown at once after the accept tap ends its wait 4 s after it appeared,
// and the main menu only counts from the moment it is on screen.
TEST(VrFakeInput, ScreenTimeCountsFromTheScreensArrival) {
  tFakeGame quick;
  quick.screen_delay_ms = 0;
  const tRun run = run_script(&quick, 40000, 10, 5000);
  std::map<std::string, uint64_t> at;
  for (const auto& e : run.entered) at[e.name] = e.clock;
  EXPECT_EQ(at["nav-up-x8"], 7000u);
  // The tap is seen on the step's first frame; the screen changes on the
  // next frame.
  EXPECT_EQ(at["back"], at["accept-car-select"] + 10 + 4000);
  EXPECT_EQ(at["nav-down-x8"], at["back"] + 10 + 4000);

  EXPECT_EQ(vr_fake_input_screen_of(GAME_STATE_MAIN_MENU), VR_FAKE_SCREEN_MAIN_MENU);
  EXPECT_EQ(vr_fake_input_screen_of(GAME_STATE_CAR_MENU), VR_FAKE_SCREEN_CAR_SELECT);
  EXPECT_EQ(vr_fake_input_screen_of(GAME_STATE_RACE), VR_FAKE_SCREEN_RACE);
  EXPECT_EQ(vr_fake_input_screen_of(GAME_STATE_PAUSE_MENU), VR_FAKE_SCREEN_OTHER);
}

}  // namespace
