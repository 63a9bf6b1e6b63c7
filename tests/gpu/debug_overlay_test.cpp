// The debug overlay: which SDL events it takes and what each becomes in the
// GUI's input (keys, text, the mouse, the hint bar's capture, touch taps,
// scrolls and drags), the label grid, a golden hash of the canvas of a fixed
// GUI, the canvas uploaded only when the GUI changed, and the labels and
// the pick outline in the canvas.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/game_globals.h"
#include "base/settings.h"
#include "gpu/debug_overlay_record.h"
#include "net/net_session.h"
#include "platform/input_devices.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "tests/gpu/overlay_test_support.h"
#include "tests/gpu/screen_test_support.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"

namespace {

TEST_F(OverlayTest, WhileVisibleItTakesInputEventsOnlyAndMapsThePointerThroughTheLetterbox) {
  struct Case {
    SDL_EventType type;
    bool taken;
  };
  const Case cases[] = {
      {SDL_EVENT_KEY_DOWN, true},           {SDL_EVENT_KEY_UP, true},           {SDL_EVENT_TEXT_INPUT, true},
      {SDL_EVENT_MOUSE_MOTION, true},       {SDL_EVENT_MOUSE_BUTTON_DOWN, true}, {SDL_EVENT_MOUSE_BUTTON_UP, true},
      {SDL_EVENT_MOUSE_WHEEL, true},        {SDL_EVENT_FINGER_DOWN, true},      {SDL_EVENT_FINGER_UP, true},
      {SDL_EVENT_FINGER_MOTION, true},      {SDL_EVENT_FINGER_CANCELED, true},  {SDL_EVENT_WINDOW_RESIZED, false},
      {SDL_EVENT_JOYSTICK_BUTTON_DOWN, false}, {SDL_EVENT_GAMEPAD_AXIS_MOTION, false}, {SDL_EVENT_QUIT, false},
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = c.type;
    e.button.y = e.motion.y = 300;  // away from the hint bar
    EXPECT_FALSE(send(e)) << "hidden, " << c.type;
    debug_overlay_set_visible(o_, true);
    EXPECT_EQ(send(e), c.taken) << c.type;
    debug_overlay_set_visible(o_, false);
  }
  EXPECT_FALSE(debug_overlay_handle_event(nullptr, nullptr));
  EXPECT_FALSE(debug_overlay_handle_event(o_, nullptr));

  debug_overlay_set_visible(o_, true);
  EXPECT_TRUE(mouse_motion(300, 500));
  EXPECT_EQ(input().mouse.pos.x, 300);
  EXPECT_EQ(input().mouse.pos.y, 500);
  // Outside the letterbox, and mouse events made from touch, move nothing.
  SDL_Event outside{};
  outside.type = SDL_EVENT_MOUSE_MOTION;
  outside.motion.x = 40;
  outside.motion.y = 200;
  EXPECT_TRUE(send(outside));
  EXPECT_TRUE(mouse_motion(700, 600, SDL_TOUCH_MOUSEID));
  EXPECT_EQ(input().mouse.pos.x, 300);
  // Only the left button reaches the GUI.
  EXPECT_TRUE(mouse_button(true, 310, 510, SDL_BUTTON_RIGHT));
  EXPECT_FALSE(left().down);
  EXPECT_TRUE(mouse_button(true, 310, 510));
  EXPECT_TRUE(left().down);
  EXPECT_EQ(left().clicked_pos.x, 310);
  EXPECT_EQ(left().clicked_pos.y, 510);
  SDL_Event wheel{};
  wheel.type = SDL_EVENT_MOUSE_WHEEL;
  wheel.wheel.x = 1;
  wheel.wheel.y = -2;
  EXPECT_TRUE(send(wheel));
  EXPECT_EQ(input().mouse.scroll_delta.x, 1);
  EXPECT_EQ(input().mouse.scroll_delta.y, -2);
}

TEST_F(OverlayTest, KeysAndTextReachTheGuiAsItsOwn) {
  debug_overlay_set_visible(o_, true);
  struct Case {
    SDL_Keycode code;
    bool ctrl;
    nk_keys key;
  };
  const Case cases[] = {
      {SDLK_BACKSPACE, false, NK_KEY_BACKSPACE}, {SDLK_RETURN, false, NK_KEY_ENTER},
      {SDLK_RETURN2, false, NK_KEY_ENTER},       {SDLK_DELETE, false, NK_KEY_DEL},
      {SDLK_HOME, false, NK_KEY_TEXT_LINE_START}, {SDLK_END, false, NK_KEY_TEXT_LINE_END},
      {SDLK_RIGHT, false, NK_KEY_RIGHT},         {SDLK_RIGHT, true, NK_KEY_TEXT_WORD_RIGHT},
      {SDLK_LEFT, false, NK_KEY_LEFT},           {SDLK_LEFT, true, NK_KEY_TEXT_WORD_LEFT},
      {SDLK_LSHIFT, false, NK_KEY_SHIFT},        {SDLK_RSHIFT, false, NK_KEY_SHIFT},
      {SDLK_A, true, NK_KEY_TEXT_SELECT_ALL},    {SDLK_A, false, NK_KEY_NONE},
      {SDLK_F1, false, NK_KEY_NONE},             {SDLK_KP_ENTER, false, NK_KEY_NONE},
  };
  for (const Case& c : cases) {
    SDL_SetModState(c.ctrl ? SDL_KMOD_LCTRL : SDL_KMOD_NONE);
    EXPECT_TRUE(key(true, c.code));
    for (int k = NK_KEY_NONE + 1; k < NK_KEY_MAX; ++k)
      EXPECT_EQ(input().keyboard.keys[k].down, k == c.key ? 1 : 0) << SDL_GetKeyName(c.code) << " key " << k;
    EXPECT_TRUE(key(false, c.code));
    if (c.key != NK_KEY_NONE) {
      EXPECT_EQ(input().keyboard.keys[c.key].down, 0);
    }
  }
  SDL_SetModState(SDL_KMOD_NONE);

  // Text goes in byte by byte, each byte a glyph of its own: a character of
  // two UTF-8 bytes is two glyphs, neither of which is that character.
  frame();
  SDL_Event text{};
  text.type = SDL_EVENT_TEXT_INPUT;
  text.text.text = "ab";
  EXPECT_TRUE(send(text));
  EXPECT_EQ(std::string(input().keyboard.text, input().keyboard.text_len), "ab");
  text.text.text = "\xc3\xa9";
  EXPECT_TRUE(send(text));
  EXPECT_EQ(std::string(input().keyboard.text, input().keyboard.text_len).find("\xc3\xa9"), std::string::npos);
}

TEST_F(OverlayTest, APressOnTheHintBarHidesTheOverlayOnItsRelease) {
  for (const bool release_on_the_bar : {true, false}) {
    debug_overlay_set_visible(o_, true);
    EXPECT_TRUE(mouse_motion(100, 61));
    EXPECT_TRUE(mouse_button(true, 100, 61));
    EXPECT_TRUE(o_->bCapture);
    EXPECT_FALSE(left().down);  // the GUI never sees it
    EXPECT_TRUE(mouse_motion(400, 400));
    EXPECT_EQ(input().mouse.pos.y, 61);  // swallowed by the capture
    EXPECT_TRUE(mouse_button(false, 400, release_on_the_bar ? 30 : 400));
    EXPECT_FALSE(debug_overlay_is_visible(o_)) << release_on_the_bar;
    EXPECT_FALSE(o_->bCapture);
  }
  // A row lower the press reaches the "General" window.
  debug_overlay_set_visible(o_, true);
  EXPECT_TRUE(mouse_motion(100, 62));
  EXPECT_TRUE(mouse_button(true, 100, 62));
  EXPECT_TRUE(left().down);
  EXPECT_EQ(left().clicked_pos.y, 62);
  EXPECT_TRUE(mouse_button(false, 100, 62));
  EXPECT_TRUE(debug_overlay_is_visible(o_));

  // A finger on the bar holds it; touch's mouse events are swallowed; its
  // release hides the overlay.
  frame();
  EXPECT_TRUE(finger(SDL_EVENT_FINGER_DOWN, 500, 20));
  EXPECT_TRUE(o_->bCaptureByFinger);
  EXPECT_TRUE(mouse_button(true, 500, 300, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
  EXPECT_FALSE(left().down);
  EXPECT_TRUE(finger(SDL_EVENT_FINGER_MOTION, 500, 300));
  EXPECT_TRUE(debug_overlay_is_visible(o_));
  EXPECT_TRUE(finger(SDL_EVENT_FINGER_UP, 500, 300));
  EXPECT_FALSE(debug_overlay_is_visible(o_));
}

TEST_F(OverlayTest, TouchTapsScrollsAndDragsBecomeClicksScrollingAndAHeldButton) {
  struct Case {
    const char* name;
    float end_x, end_y;  // the finger goes down at (900, 400) and moves here
    bool scrolls, drags, taps;
  };
  const Case cases[] = {
      {"tap", 910, 405, false, false, true},
      {"down 30, right 10: scroll", 910, 430, true, false, false},
      {"right 30, down 10: drag", 930, 410, false, true, false},
      {"exactly 24 either way: still a tap", 924, 424, false, false, true},
  };
  for (const Case& c : cases) {
    debug_overlay_set_visible(o_, true);
    frame();
    ASSERT_TRUE(finger(SDL_EVENT_FINGER_DOWN, 900, 400));
    EXPECT_EQ(input().mouse.pos.x, 900) << c.name;
    ASSERT_TRUE(finger(SDL_EVENT_FINGER_MOTION, c.end_x, c.end_y));
    EXPECT_EQ(o_->bScrolling != 0, c.scrolls) << c.name;
    EXPECT_EQ(o_->bDragging != 0, c.drags) << c.name;
    if (c.scrolls) {
      EXPECT_FLOAT_EQ(input().mouse.scroll_delta.y, (c.end_y - 400) / 72) << c.name;
      EXPECT_FALSE(left().down) << c.name;
    }
    if (c.drags) {
      // Pressed where the finger came down, held while it moves.
      EXPECT_TRUE(left().down) << c.name;
      EXPECT_EQ(left().clicked_pos.x, 900) << c.name;
      EXPECT_EQ(input().mouse.pos.x, c.end_x) << c.name;
    }
    ASSERT_TRUE(finger(SDL_EVENT_FINGER_UP, c.end_x, c.end_y));
    EXPECT_FALSE(o_->bTracking);
    if (c.taps) {
      // Pressed at once, released at the second rendered frame after it.
      EXPECT_TRUE(left().down) << c.name;
      EXPECT_EQ(left().clicked_pos.x, c.end_x) << c.name;
      frame();
      EXPECT_TRUE(left().down) << c.name;
      frame();
      EXPECT_FALSE(left().down) << c.name;
      EXPECT_FALSE(o_->bTapPending);
    } else {
      EXPECT_FALSE(left().down) << c.name;  // a drag releases where it ends; a scroll never pressed
    }
    debug_overlay_set_visible(o_, false);
  }
  // Hiding forgets a finger being tracked.
  debug_overlay_set_visible(o_, true);
  ASSERT_TRUE(finger(SDL_EVENT_FINGER_DOWN, 900, 400));
  debug_overlay_set_visible(o_, false);
  EXPECT_FALSE(o_->bTracking);
}

TEST(OverlayLabels, OneLabelACellInsideTheFrame) {
  debug_overlay_clear_labels();
  debug_overlay_add_label(0.01f, 0.01f, "first");
  debug_overlay_add_label(0.05f, 0.03f, "same cell");
  debug_overlay_add_label(-0.19f, 0.5f, "too far left");    // x -243
  debug_overlay_add_label(0.5f, 1.0f, "too far down");      // y 800
  debug_overlay_add_label(0.9367f, 0.999f, "last cell");    // x 1198, y 799
  debug_overlay_add_label(-0.15f, -0.03f, "first cell");    // truncated towards zero: cell 0, taken
  ASSERT_EQ(overlay_label_count, 2);
  EXPECT_STREQ(overlay_labels[0].szText, "first");
  EXPECT_STREQ(overlay_labels[1].szText, "last cell");
  // Every cell once: 125 labels, and no more.
  debug_overlay_clear_labels();
  for (int row = 0; row < OVERLAY_LABEL_ROWS; ++row)
    for (int column = 0; column < OVERLAY_LABEL_COLUMNS; ++column)
      debug_overlay_add_label((column * 240 + 10) / 1280.0f, (row * 32 + 5) / 800.0f, "x");
  EXPECT_EQ(overlay_label_count, 125);
  debug_overlay_add_label(0.5f, 0.5f, "x");
  EXPECT_EQ(overlay_label_count, 125);
  const std::string long_text(300, 'y');
  debug_overlay_clear_labels();
  debug_overlay_add_label(0.5f, 0.5f, long_text.c_str());
  EXPECT_EQ(std::strlen(overlay_labels[0].szText), 127u);
  debug_overlay_clear_labels();
}

TEST_F(OverlayTest, TheCanvasOfAFixedGuiHasItsGoldenHash) {
  settings_reset_defaults();
  net_settings_reset();
  MusicCard = -1;
  MusicOS = MusicOPL = MusicCD = 0;
  InputSetWindowsBackend(1);
  reset_debug_switches();
  frontend_active = -1;
  g_frontend_renderer = frontend_render_create(nullptr, nullptr);
  renderer = game_render_create(nullptr, nullptr);
  debug_overlay_set_visible(o_, true);
  frame();
  frame();  // the same GUI: the canvas is left as it is
  EXPECT_EQ(o_->uiRasterised, 1u);
  keep_picture("overlay-canvas", std::vector<uint8_t>(o_->pCanvas, o_->pCanvas + OVERLAY_CANVAS_BYTES), 1280, 800);
  EXPECT_EQ(overlay_hash(o_->pCanvas, OVERLAY_CANVAS_BYTES), 3007575700u);
  game_render_destroy(renderer);
  renderer = nullptr;
  frontend_render_destroy(g_frontend_renderer);
  g_frontend_renderer = nullptr;
}

TEST_F(GpuTest, TheCanvasIsUploadedOnlyWhenTheGuiChangesAndCompositedEveryFrame) {
  tDebugOverlay* o = debug_overlay_create(device_, nullptr);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->pPipeline, nullptr);
  g_show_net_stats = 0;
  const int w = 1600, h = 800;  // the canvas in 1280 x 800 from x 160
  SDL_GPUTexture* target = make_rgba_target(device_, w, h);
  const auto draw = [&]() {
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device_);
    SDL_GPUColorTargetInfo clear{};
    clear.texture = target;
    clear.clear_color = SDL_FColor{0, 0, 1, 1};
    clear.load_op = SDL_GPU_LOADOP_CLEAR;
    clear.store_op = SDL_GPU_STOREOP_STORE;
    SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commands, &clear, 1, nullptr));
    debug_overlay_render(o, commands, target, w, h);
    SDL_SubmitGPUCommandBuffer(commands);
  };
  draw();  // hidden, no labels, no outline: nothing at all
  EXPECT_EQ(o->uiComposites, 0u);
  debug_overlay_set_visible(o, true);
  struct Step {
    uint32_t rasterised, uploads, composites;
  };
  const Step steps[] = {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {2, 2, 4}, {2, 2, 5}};
  for (int i = 0; i < 5; ++i) {
    if (i == 3) g_show_net_stats = 1;  // the "General" window changes
    draw();
    EXPECT_EQ(o->uiRasterised, steps[i].rasterised) << "frame " << i;
    EXPECT_EQ(o->uiUploads, steps[i].uploads) << "frame " << i;
    EXPECT_EQ(o->uiComposites, steps[i].composites) << "frame " << i;
  }
  g_show_net_stats = 0;
  const std::vector<uint8_t> pixels = read_rgba(device_, target, w, h);
  ASSERT_FALSE(pixels.empty());
  keep_picture("overlay-composite", pixels, w, h);
  EXPECT_EQ(pixel_at(pixels, w, 100, 400), (tRgba{0, 0, 255, 255}));  // outside the letterbox, kept
  // The hint bar's background (45, 45, 45, 200) blended into the clear
  // canvas, then the canvas blended over the blue target.
  const tRgba bar = pixel_at(pixels, w, 160 + 600, 14);
  EXPECT_NEAR(bar.r, 35 * 200 / 255, 2);
  EXPECT_NEAR(bar.b, (35 * 200 + 255 * 55) / 255, 2);
  SDL_ReleaseGPUTexture(device_, target);
  debug_overlay_destroy(o);
}

TEST_F(OverlayTest, LabelsAndThePickOutlineAreDrawnIntoTheCanvas) {
  // Labels show while the switch is on, even with the overlay hidden.
  g_surface_debug_labels = 1;
  debug_overlay_add_label(0.5f, 0.5f, "Hi");
  frame();
  ASSERT_EQ(o_->uiRasterised, 1u);
  const uint8_t* box = o_->pCanvas + (static_cast<size_t>(400 - 14) * 1280 + 640) * 4;
  EXPECT_EQ(box[3], 176);  // transparent darkened: about 31 % plus 176
  bool yellow = false;
  for (int y = 386; y < 414; ++y)
    for (int x = 640; x < 700; ++x) {
      const uint8_t* p = o_->pCanvas + (static_cast<size_t>(y) * 1280 + x) * 4;
      yellow = yellow || (p[0] > 240 && p[1] > 240 && p[2] > 90 && p[2] < 110 && p[3] == 255);
    }
  EXPECT_TRUE(yellow);
  frame();
  EXPECT_EQ(o_->uiRasterised, 2u);  // labels are drawn every frame

  // An outline shown while labels are on is hidden when they go off.
  const float x[4] = {0.1f, 0.3f, 0.3f, 0.1f}, y[4] = {0.1f, 0.1f, 0.3f, 0.3f};
  const uint8_t valid[4] = {1, 1, 1, 0};
  debug_overlay_set_pick_outline(true, x, y, valid);
  frame();
  g_surface_debug_labels = 0;
  frame();
  EXPECT_FALSE(overlay_pick_outline_shown());

  // Without labels the outline is drawn: the edges whose corners are valid.
  debug_overlay_set_pick_outline(true, x, y, valid);
  frame();
  const auto at = [&](int px, int py) {
    const uint8_t* p = o_->pCanvas + (static_cast<size_t>(py) * 1280 + px) * 4;
    return tRgba{p[0], p[1], p[2], p[3]};
  };
  const tRgba red{255, 40, 40, 255};
  EXPECT_EQ(at(256, 80), red);   // edge 0-1 along y 80
  EXPECT_EQ(at(384, 160), red);  // edge 1-2 along x 384
  EXPECT_FALSE(at(256, 240) == red);  // edges 2-3 and 3-0: corner 3 is not valid
  EXPECT_FALSE(at(128, 160) == red);
  // Once hidden, one more frame clears it from the canvas.
  debug_overlay_set_pick_outline(false, nullptr, nullptr, nullptr);
  frame();
  EXPECT_FALSE(at(256, 80) == red);
  const uint32_t drawn = o_->uiRasterised;
  frame();
  EXPECT_EQ(o_->uiRasterised, drawn);  // and after that nothing is drawn at all
}

}  // namespace
