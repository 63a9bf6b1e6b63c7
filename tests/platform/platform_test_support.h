// Shared helpers of the platform tests: SDL on its dummy video driver (no
// display needed), a clean pump state, pushed key events and a working
// directory that is put back.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/platform.h"  // g_window
#include "tests/support/run_program.h"  // write_text_file, read_file

// SDL's video (and with it the event queue) on the dummy driver.
class DummyVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

// The game's window on the dummy video driver for the life of the object,
// 640 x 400 so that window points are the menus' points: events pushed into
// SDL's queue reach the game through the real event pump (pump_events).
class DummyGameWindow {
 public:
  DummyGameWindow() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    window_ = SDL_CreateWindow("zantor test", 640, 400, 0);
    EXPECT_NE(window_, nullptr) << SDL_GetError();
    g_window = window_;
  }
  ~DummyGameWindow() {
    g_window = nullptr;
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  DummyGameWindow(const DummyGameWindow&) = delete;
  DummyGameWindow& operator=(const DummyGameWindow&) = delete;

 private:
  SDL_Window* window_ = nullptr;
};

// Changes into `dir` and back at the end of the scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) {
    char here[4096];
    if (getcwd(here, sizeof here)) previous_ = here;
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  }
  ~WorkingDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
  }

 private:
  std::string previous_;
};

// `repeat`: a key-down that SDL sends again while the key is held.
inline void push_key(SDL_Scancode scancode, bool down, SDL_Keymod mod = SDL_KMOD_NONE,
                     SDL_Keycode key = SDLK_UNKNOWN, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.scancode = scancode;
  e.key.key = key;
  e.key.mod = mod;
  e.key.down = down;
  e.key.repeat = repeat;
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

// A left click at a window point, as SDL reports it: the pointer moves
// there, the button goes down and comes up.
inline void push_click(float x, float y) {
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.which = 1;
  e.motion.x = x;
  e.motion.y = y;
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
  for (bool down : {true, false}) {
    e = SDL_Event{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.which = 1;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
  }
}

inline void push_event(SDL_EventType type) {
  SDL_Event e{};
  e.type = type;
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}
