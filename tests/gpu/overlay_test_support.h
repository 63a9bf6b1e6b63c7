// The overlay's test fixture: SDL video on the virtual display with a
// hidden window whose letterbox the canvas fills, an overlay without GPU
// device on it, a working folder of the test's own (a click that reaches a
// setting saves ZANTOR.INI there), and events and frames as helpers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "gpu/debug_overlay_record.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/support/run_program.h"

// A hidden 800x400 window: the canvas fills its letterbox 640x400 from x 80,
// so canvas = (window x - 80, window y) x 2.
constexpr int WINDOW_WIDTH = 800, WINDOW_HEIGHT = 400;
inline float window_x(float canvas_x) { return canvas_x / 2 + 80; }
inline float window_y(float canvas_y) { return canvas_y / 2; }

class OverlayTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A click that reaches a setting saves ZANTOR.INI into the working
    // folder: one of this test's own.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_dir_ = here;
    ASSERT_EQ(chdir(make_temp_dir("overlay").c_str()), 0);
    window_ = SDL_CreateWindow("overlay test", WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    o_ = debug_overlay_create(nullptr, window_);
    ASSERT_NE(o_, nullptr);
    debug_overlay_clear_labels();
    g_surface_debug_labels = 0;
    SDL_SetModState(SDL_KMOD_NONE);
  }
  void TearDown() override {
    debug_overlay_destroy(o_);
    if (window_) SDL_DestroyWindow(window_);
    if (!previous_dir_.empty() && chdir(previous_dir_.c_str()) != 0) ADD_FAILURE() << previous_dir_;
    GpuTest::TearDown();
  }
  bool send(const SDL_Event& e) { return debug_overlay_handle_event(o_, &e); }
  bool mouse_motion(float cx, float cy, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = which;
    e.motion.x = window_x(cx);
    e.motion.y = window_y(cy);
    return send(e);
  }
  bool mouse_button(bool down, float cx, float cy, uint8_t button = SDL_BUTTON_LEFT, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.which = which;
    e.button.button = button;
    e.button.down = down;
    e.button.x = window_x(cx);
    e.button.y = window_y(cy);
    return send(e);
  }
  bool finger(SDL_EventType type, float cx, float cy, SDL_FingerID id = 7) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = id;
    e.tfinger.x = window_x(cx) / WINDOW_WIDTH;
    e.tfinger.y = window_y(cy) / WINDOW_HEIGHT;
    return send(e);
  }
  bool key(bool down, SDL_Keycode code) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = code;
    e.key.down = down;
    return send(e);
  }
  // One rendered frame without a GPU: the GUI is built and drawn into the canvas.
  void frame() { debug_overlay_render(o_, nullptr, nullptr, 0, 0); }
  bool text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = text;
    return send(e);
  }

  // The texts one frame of the GUI draws, where and in which colour.
  struct tText {
    std::string text;
    float x, y;
    nk_color colour;
  };
  std::vector<tText> texts() {
    std::vector<tText> found;
    overlay_build_frame(o_);
    for (const nk_command* c = nk__begin(&o_->ctx); c; c = nk__next(&o_->ctx, c))
      if (c->type == NK_COMMAND_TEXT) {
        const auto* t = reinterpret_cast<const nk_command_text*>(c);
        found.push_back({std::string(t->string, static_cast<size_t>(t->length)), static_cast<float>(t->x),
                         static_cast<float>(t->y), t->foreground});
      }
    nk_clear(&o_->ctx);
    return found;
  }
  // The first text of the frame that reads `text`; its y is -1 when none does.
  tText find_text(const std::string& text) {
    for (const tText& t : texts())
      if (t.text == text) return t;
    return {text, -1, -1, {}};
  }
  // Scrolls the window under (x, 400) until `text` shows between rows 110
  // and 760; false when it never does.
  bool scroll_to(const std::string& text, float x) {
    mouse_motion(x, 400);
    for (int step = 0; step < 60; ++step) {
      const tText t = find_text(text);
      if (t.y >= 110 && t.y <= 760) return true;
      SDL_Event wheel{};
      wheel.type = SDL_EVENT_MOUSE_WHEEL;
      wheel.wheel.y = t.y < 0 || t.y > 760 ? -1.0f : 1.0f;
      send(wheel);
    }
    return false;
  }
  // A left click at a canvas position: pressed in one frame, released in the next.
  void click(float cx, float cy) {
    mouse_motion(cx, cy);
    mouse_button(true, cx, cy);
    frame();
    mouse_button(false, cx, cy);
    frame();
  }
  // The centre of the row that shows `text`.
  void click_text(const std::string& text) {
    const tText t = find_text(text);
    ASSERT_GE(t.y, 0) << text;
    click(t.x + 8, t.y + 10);
  }
  const nk_input& input() const { return o_->ctx.input; }
  const nk_mouse_button& left() const { return o_->ctx.input.mouse.buttons[NK_BUTTON_LEFT]; }

  std::string previous_dir_;
  SDL_Window* window_ = nullptr;
  tDebugOverlay* o_ = nullptr;
};


// The overlay's debug switches as at start-up.
void reset_debug_switches();
