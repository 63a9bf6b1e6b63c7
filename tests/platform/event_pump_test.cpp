// The event pump: SDL scan codes to the game's PC XT set-1 codes, the
// platform's own keys (Tab, Shift+Tab, grave, Alt+Return, Pause), the window
// close, the tick freeze and the frame pacing, with events pushed into SDL's
// queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/views.h"
#include "core/replay.h"
#include "core/track_consumers.h"
#include "frontend/chat.h"
#include "frontend/configure_screen.h"
#include "gpu/debug_overlay.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/fake_gpu.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"

namespace {

TEST(XtScancodeTable, HoldsTheGameKeysAndNothingElse) {
  int nonzero = 0;
  for (uint8_t code : xt_scancode_table) nonzero += code != 0;
  EXPECT_EQ(nonzero, 87);

  struct Case {
    SDL_Scancode scancode;
    uint8_t code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, 30},       {SDL_SCANCODE_Q, 16},       {SDL_SCANCODE_M, 50},      {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_1, 2},        {SDL_SCANCODE_0, 11},       {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_ESCAPE, 1},
      {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},   {SDL_SCANCODE_SPACE, 57},  {SDL_SCANCODE_GRAVE, 41},
      {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_CAPSLOCK, 58}, {SDL_SCANCODE_F1, 59},
      {SDL_SCANCODE_F10, 68},     {SDL_SCANCODE_F11, 87},     {SDL_SCANCODE_F12, 88},    {SDL_SCANCODE_KP_7, 71},
      {SDL_SCANCODE_KP_0, 82},    {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_LCTRL, 29}, {SDL_SCANCODE_LSHIFT, 42},
      {SDL_SCANCODE_LALT, 56},    {SDL_SCANCODE_RSHIFT, 54},
      // The arrows give the keypad codes without the E0 prefix.
      {SDL_SCANCODE_UP, 72},      {SDL_SCANCODE_LEFT, 75},    {SDL_SCANCODE_RIGHT, 77},  {SDL_SCANCODE_DOWN, 80},
      // Keys the game never sees.
      {SDL_SCANCODE_RCTRL, 0},    {SDL_SCANCODE_HOME, 0},     {SDL_SCANCODE_DELETE, 0},  {SDL_SCANCODE_PAUSE, 0},
      {SDL_SCANCODE_KP_ENTER, 0}, {SDL_SCANCODE_NONUSHASH, 0}, {SDL_SCANCODE_F13, 0},    {SDL_SCANCODE_RALT, 0},
      {SDL_SCANCODE_RGUI, 0},     {static_cast<SDL_Scancode>(400), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(xt_code_for_scancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
}

TEST(FramePacing, NextDeadline) {
  const uint64_t P = 27777777;
  struct Case {
    uint64_t deadline, now, expected;
  };
  const Case cases[] = {
      {0, 1000, 1000 + P},                // first paced frame
      {5 * P, 5 * P + 10, 6 * P},         // on time: the schedule goes on
      {5 * P, 6 * P, 6 * P},              // exactly one period late still keeps it
      {5 * P, 6 * P + 1, 7 * P + 1},      // a stall: restart from now, no rush to catch up
  };
  for (const Case& c : cases) EXPECT_EQ(pace_next_deadline(c.deadline, P, c.now), c.expected) << c.now;
}

class EventPump : public DummyVideoTest {
 protected:
  void SetUp() override {
    DummyVideoTest::SetUp();
    g_vsync = g_vsync_applied = 0;  // no pacing unless a test asks for it
    g_shift_freeze = 0;
    g_fps_background_cap = 0;
    g_shift_delivered = 0;
    g_shift_down_ticks = 0;
    g_held_shift_event.type = 0;
    g_redraw_countdown = 0;
    frontend_active = -1;
    attract_demo = 0;
    quit_requested = 0;
    next_game_state = GAME_STATE_MAIN_MENU;
    pause_requested = 0;
    std::memset(key_history, 0, sizeof key_history);
    std::memset(key_state, 0, sizeof key_state);
    flush_keys();
    pending_ticks.store(0);
    g_debug_overlay = debug_overlay_create(nullptr, nullptr);
  }
  void TearDown() override {
    debug_overlay_destroy(g_debug_overlay);
    g_debug_overlay = nullptr;
    game_render_destroy(renderer);
    renderer = nullptr;
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    uninstall_fake_gpu();
    DummyVideoTest::TearDown();
  }
  // The raw codes waiting in the key queue, which is emptied.
  static std::vector<int> queued() {
    std::vector<int> codes;
    for (int i = key_tail; i != key_head; i = (i + 1) % KEY_QUEUE_SIZE) codes.push_back(key_queue[i]);
    flush_keys();
    return codes;
  }
  // The renderer keys save ZANTOR.INI into the working folder: a folder of
  // this test's own.
  std::string folder_ = make_temp_dir("events");
  WorkingDirectory in_folder_{folder_};
};

using Codes = std::vector<int>;

TEST_F(EventPump, KeysReachTheGameAsMakeAndBreakCodes) {
  push_key(SDL_SCANCODE_A, true);
  pump_events();
  EXPECT_EQ(key_state[30], 1);
  push_key(SDL_SCANCODE_A, false);
  pump_events();
  EXPECT_EQ(key_state[30], 0);
  EXPECT_EQ(queued(), Codes({30}));  // releases are not queued

  // An arrow is the keypad code (queued as the extended pair); Right Ctrl,
  // Home and Delete give nothing.
  for (SDL_Scancode s : {SDL_SCANCODE_UP, SDL_SCANCODE_RCTRL, SDL_SCANCODE_HOME, SDL_SCANCODE_DELETE})
    push_key(s, true);
  pump_events();
  EXPECT_EQ(key_state[72], 1);
  EXPECT_EQ(queued(), Codes({0, 72}));
}

// A held key repeats its key-down (SDL sets `repeat`): one press, unless the
// player is typing a name, a message or a replay's name.
TEST_F(EventPump, AHeldKeyIsOnePressExceptWhileTyping) {
  struct tCase {
    const char* szWhere;
    void (*pfnSet)(int32_t on);
    int iQueued;
  };
  const tCase cases[] = {
      {"a menu", [](int32_t) {}, 1},
      {"a name on the configure screen", [](int32_t on) { cfg_text_edit = on; }, 4},
      {"a chat message",
       [](int32_t on) {
         chat_open = on;
         chat_page = on ? 2 : 0;
       },
       4},
      {"a replay's name",
       [](int32_t on) {
         replay_mode = on ? 2 : 0;
         replay_panel_state = on ? 2 : 0;
       },
       4},
  };
  for (const tCase& c : cases) {
    c.pfnSet(-1);
    push_key(SDL_SCANCODE_A, true);
    for (int i = 0; i < 3; ++i) push_key(SDL_SCANCODE_A, true, SDL_KMOD_NONE, SDLK_UNKNOWN, true);
    pump_events();
    EXPECT_EQ(key_state[30], 1) << c.szWhere;
    push_key(SDL_SCANCODE_A, false);
    pump_events();
    EXPECT_EQ(queued(), Codes(static_cast<size_t>(c.iQueued), 30)) << c.szWhere;
    c.pfnSet(0);
  }
}

TEST_F(EventPump, ShiftIsHeldWhileItIsDown) {
  push_key(SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT);
  pump_events();
  EXPECT_EQ(key_state[42], 1);  // held, for the menus and bindings that read it
  push_key(SDL_SCANCODE_A, true, SDL_KMOD_LSHIFT);
  pump_events();
  EXPECT_EQ(key_state[30], 1);
  EXPECT_EQ(key_state[42], 1);
  push_key(SDL_SCANCODE_LSHIFT, false);
  pump_events();
  EXPECT_EQ(key_state[42], 0);
  EXPECT_EQ(queued(), Codes({42, 30}));
  EXPECT_EQ(g_freeze_ticks.load(), 0);
}

TEST_F(EventPump, ShiftTabTogglesSplitViewFromTheGpuAndLeavesShiftConsistent) {
  install_fake_gpu();
  renderer = game_render_create(fake_device(1), fake_window());
  ASSERT_EQ(game_render_is_software(renderer), 1);
  push_key(SDL_SCANCODE_RSHIFT, true, SDL_KMOD_RSHIFT);
  push_key(SDL_SCANCODE_TAB, true, SDL_KMOD_RSHIFT);
  push_key(SDL_SCANCODE_TAB, false, SDL_KMOD_RSHIFT);
  pump_events();
  EXPECT_EQ(game_render_is_split_view(renderer), 1);
  // Split view starts from the GPU renderers; the facade switches at its
  // next frame start, so the request is what the key changed.
  EXPECT_EQ(renderer->uiRequestedMode, 0u);
  push_key(SDL_SCANCODE_RSHIFT, false);
  pump_events();
  EXPECT_EQ(key_state[54], 0);  // the Shift that reached the game was released again
  EXPECT_EQ(key_state[15], 0);
  EXPECT_EQ(queued(), Codes({54}));  // the Tab press stayed with the platform

  push_key(SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT);
  push_key(SDL_SCANCODE_TAB, true, SDL_KMOD_LSHIFT);
  pump_events();
  EXPECT_EQ(game_render_is_split_view(renderer), 0);
}

// With the surface log on, the split-view toggle logs where the watched car
// stands beside the texture UV map.
TEST_F(EventPump, ShiftTabWithTheSurfaceLogOnLogsTheWatchedCarsPosition) {
  install_fake_gpu();
  renderer = game_render_create(fake_device(1), fake_window());
  std::vector<std::string> lines;
  SDL_LogOutputFunction previous = nullptr;
  void* previous_data = nullptr;
  SDL_GetLogOutputFunction(&previous, &previous_data);
  SDL_SetLogOutputFunction(
      [](void* data, int, SDL_LogPriority, const char* message) {
        static_cast<std::vector<std::string>*>(data)->emplace_back(message);
      },
      &lines);
  const int32_t watched = watched_car[0];
  watched_car[0] = 3;
  const float pos[3] = {Car[3].pos[0], Car[3].pos[1], Car[3].pos[2]};
  Car[3].pos[0] = 1.5f;
  Car[3].pos[1] = -20.0f;
  Car[3].pos[2] = 300.25f;
  for (uint8_t surface_log : {0, 1}) {
    g_surface_log = surface_log;
    push_key(SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT);
    push_key(SDL_SCANCODE_TAB, true, SDL_KMOD_LSHIFT);
    push_key(SDL_SCANCODE_LSHIFT, false);
    pump_events();
  }
  SDL_SetLogOutputFunction(previous, previous_data);
  g_surface_log = 0;
  watched_car[0] = watched;
  for (int i = 0; i < 3; ++i) Car[3].pos[i] = pos[i];
  flush_keys();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "car pos: (1.5, -20.0, 300.2)"), 1);
}

// Without a GPU back end the race keeps drawing in software whatever Tab or
// Shift+Tab asks, however often they are pressed.
TEST_F(EventPump, RendererKeysWithoutAGpuKeepTheSoftwareView) {
  renderer = game_render_create(nullptr, nullptr);
  g_frontend_renderer = frontend_render_create(nullptr, nullptr);
  for (int press = 0; press < 3; ++press) {
    push_key(SDL_SCANCODE_TAB, true);
    push_key(SDL_SCANCODE_TAB, false);
    push_key(SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT);
    push_key(SDL_SCANCODE_TAB, true, SDL_KMOD_LSHIFT);
    push_key(SDL_SCANCODE_TAB, false, SDL_KMOD_LSHIFT);
    push_key(SDL_SCANCODE_LSHIFT, false);
    pump_events();
    game_render_begin_frame(renderer);
    EXPECT_EQ(game_render_is_software(renderer), 1) << press;
    EXPECT_EQ(frontend_render_wants_software(g_frontend_renderer), 1) << press;
  }
  flush_keys();
}

TEST_F(EventPump, ShiftFreezeHoldsTheRaceAndHidesShift) {
  g_shift_freeze = 1;
  pending_ticks.store(5);
  push_key(SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT);
  pump_events();
  EXPECT_EQ(g_freeze_ticks.load(), 1);
  EXPECT_EQ(pending_ticks.load(), 0);
  timer_tick();  // a tick of the timer thread counts nothing while frozen
  EXPECT_EQ(pending_ticks.load(), 0);
  push_key(SDL_SCANCODE_LSHIFT, false);
  pump_events();
  EXPECT_EQ(g_freeze_ticks.load(), 0);
  EXPECT_EQ(key_state[42], 0);
  EXPECT_EQ(queued(), Codes{});
}

TEST_F(EventPump, TabTogglesTheRenderersAndOnlyItsReleaseReachesTheGame) {
  install_fake_gpu();
  renderer = game_render_create(fake_device(1), fake_window());
  g_frontend_renderer = frontend_render_create(fake_device(1), fake_window());
  push_key(SDL_SCANCODE_TAB, true);
  pump_events();
  // The facade asked for software, so both are asked for the GPU.
  EXPECT_EQ(renderer->uiRequestedMode, 0u);
  EXPECT_EQ(frontend_render_wants_software(g_frontend_renderer), 0);
  EXPECT_EQ(key_state[15], 0);
  key_state[15] = 1;
  push_key(SDL_SCANCODE_TAB, false);
  pump_events();
  EXPECT_EQ(key_state[15], 0);   // the release, 143, reached the game
  EXPECT_EQ(queued(), Codes{});  // the press never did
  push_key(SDL_SCANCODE_TAB, true);
  pump_events();
  EXPECT_EQ(renderer->uiRequestedMode, 1u);
  EXPECT_EQ(frontend_render_wants_software(g_frontend_renderer), 1);
  // The choice went into ZANTOR.INI of the working folder.
  EXPECT_NE(read_file("ZANTOR.INI").find("\nHardwareRendering=0\n"), std::string::npos);
}

TEST_F(EventPump, GraveTogglesTheOverlayOnly) {
  push_key(SDL_SCANCODE_GRAVE, true);
  pump_events();
  EXPECT_TRUE(debug_overlay_is_visible(g_debug_overlay));
  EXPECT_EQ(key_state[41], 0);
  push_key(SDL_SCANCODE_GRAVE, true);
  pump_events();
  EXPECT_FALSE(debug_overlay_is_visible(g_debug_overlay));
  EXPECT_EQ(queued(), Codes{});
}

TEST_F(EventPump, AltReturnTogglesFullscreenAndHidesTheReturnPress) {
  g_window = SDL_CreateWindow("ZANTOR", 640, 400, 0);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  push_key(SDL_SCANCODE_LALT, true, SDL_KMOD_LALT);
  push_key(SDL_SCANCODE_RETURN, true, SDL_KMOD_LALT, SDLK_RETURN);
  push_key(SDL_SCANCODE_RETURN, false, SDL_KMOD_LALT, SDLK_RETURN);
  pump_events();
  EXPECT_EQ(key_state[56], 1);
  EXPECT_EQ(queued(), Codes({56}));
  EXPECT_GE(g_redraw_countdown, 2);  // the next presents wait for the new swapchain
}

TEST_F(EventPump, PauseSendsItsSequenceAndEndsThePass) {
  frontend_active = 0;  // a race runs
  push_key(SDL_SCANCODE_PAUSE, true);
  push_key(SDL_SCANCODE_A, true);
  pump_events();
  EXPECT_EQ(pause_requested, -1);
  EXPECT_EQ(key_state[30], 0);  // waits for the next pass
  pump_events();
  EXPECT_EQ(key_state[30], 1);
  push_key(SDL_SCANCODE_PAUSE, false);
  pump_events();
  EXPECT_EQ(key_state[0x1D], 0);
  EXPECT_EQ(key_state[0x45], 0);
  EXPECT_EQ(queued(), Codes({0x1D, 0x45, 30}));
}

TEST_F(EventPump, WindowCloseAsksForTheExitState) {
  push_event(SDL_EVENT_QUIT);
  pump_events();
  EXPECT_EQ(quit_requested, 1);
  EXPECT_EQ(next_game_state, static_cast<uint32_t>(GAME_STATE_EXIT));
}

TEST_F(EventPump, ResizeSkipsPresentsAndKeepsOnlyUsableSizes) {
  g_window = SDL_CreateWindow("ZANTOR", 300, 300, 0);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  g_keep_window_size = 1;
  g_window_width = g_window_height = 0;
  SDL_Event e{};
  e.type = SDL_EVENT_WINDOW_RESIZED;
  e.window.windowID = SDL_GetWindowID(g_window);
  // Before the window's first frame (its making sends these events) there
  // is nothing shown for the swapchain to follow: no present is skipped.
  g_window_frame_shown = false;
  ASSERT_TRUE(SDL_PushEvent(&e));
  pump_events();
  EXPECT_EQ(g_redraw_countdown, 0);
  g_window_frame_shown = true;
  ASSERT_TRUE(SDL_PushEvent(&e));
  pump_events();
  g_window_frame_shown = false;
  EXPECT_EQ(g_redraw_countdown, 2);
  EXPECT_EQ(g_window_width, 0);  // 300 x 300 is below 320 x 200
  EXPECT_EQ(g_window_height, 0);
  g_keep_window_size = 0;
}

TEST_F(EventPump, SoftwareDrawingIsPacedToTheGameTick) {
  renderer = game_render_create(nullptr, nullptr);
  g_vsync = 1;  // the change also restarts the pacer
  // Taken before the first paced pass, which sets the first deadline one
  // period on: each pass after it ends no sooner than its deadline, however
  // late the machine lets it run.
  const uint64_t start = SDL_GetTicksNS();
  for (int i = 0; i < 5; ++i) pump_events();
  // (less 1 ms: the sleeps count on the system's clock, which may be
  // slewed against SDL's by a few parts in ten thousand)
  EXPECT_GE(SDL_GetTicksNS() - start, 4 * 27777777ull - 1000000);
  EXPECT_EQ(g_pace_period_ns, 27777777u);
}

TEST_F(EventPump, BackgroundCapSpacesPausedPasses) {
  g_fps_background_cap = 15;
  game_state = GAME_STATE_PAUSE_MENU;
  const uint64_t start = SDL_GetTicks();  // before the first capped pass, which does not wait
  pump_events();
  pump_events();
  pump_events();
  EXPECT_GE(SDL_GetTicks() - start, 2 * 66u);
  game_state = GAME_STATE_NONE;
  pump_events();
  EXPECT_EQ(g_background_deadline, 0u);
}

TEST_F(EventPump, ModalPumpFeedsOnlyTheOverlay) {
  g_window = SDL_CreateWindow("ZANTOR", 640, 400, 0);
  ASSERT_NE(g_window, nullptr);
  push_key(SDL_SCANCODE_GRAVE, true);
  push_key(SDL_SCANCODE_A, true);
  pump_events_modal();
  EXPECT_TRUE(debug_overlay_is_visible(g_debug_overlay));
  EXPECT_EQ(key_state[30], 0);
  // A window close during a long operation ends the program at once.
  EXPECT_EXIT(
      {
        push_event(SDL_EVENT_QUIT);
        pump_events_modal();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
