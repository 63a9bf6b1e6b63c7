// Menu pointer input: the letterbox mapping of a 1920x1080 window, the
// hot-spot kinds, clicks, taps and drags, the wheel and the highlight.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "core/replay.h"
#include "core/replay_panel.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "tests/platform/platform_test_support.h"
#include "tests/track/render_support.h"
#include "track/hotspot_drawing.h"
#include "track/picture.h"

namespace {

// 1920x1080 shows the 640x400 picture 1728 wide (scale 2.7) with margins of 96.
constexpr float SCALE = 2.7f, MARGIN = 96.0f;
float window_x(float logical) { return MARGIN + (logical + 0.5f) * SCALE; }
float window_y(float logical) { return (logical + 0.5f) * SCALE; }

class PointerTest : public DummyVideoTest {
 protected:
  void SetUp() override {
    DummyVideoTest::SetUp();
    window_ = SDL_CreateWindow("pointer", 1920, 1080, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    g_window = window_;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1080);
    pointer_reset_state();
    flush_keys();
  }
  void TearDown() override {
    g_window = nullptr;
    SDL_DestroyWindow(window_);
    pointer_reset_state();
    DummyVideoTest::TearDown();
  }

  static void send(const SDL_Event& e) { pointer_handle_event(&e); }
  static void move_to_window(float x, float y, SDL_MouseID mouse = 1) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = mouse;
    e.motion.x = x;
    e.motion.y = y;
    send(e);
  }
  static void move_to(float lx, float ly) { move_to_window(window_x(lx), window_y(ly)); }
  static void button(bool down, float wx, float wy, SDL_MouseID mouse = 1, uint8_t which = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.which = mouse;
    e.button.button = which;
    e.button.down = down;
    e.button.x = wx;
    e.button.y = wy;
    send(e);
  }
  static void click_at(float lx, float ly) {
    button(true, window_x(lx), window_y(ly));
    button(false, window_x(lx), window_y(ly));
  }
  static void finger(SDL_EventType type, float lx, float ly, SDL_FingerID id = 7) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = id;
    e.tfinger.x = window_x(lx) / 1920.0f;
    e.tfinger.y = window_y(ly) / 1080.0f;
    send(e);
  }
  static void wheel(float amount) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.which = 1;
    e.wheel.y = amount;
    send(e);
  }

  SDL_Window* window_ = nullptr;
};

TEST_F(PointerTest, WindowPointsMapThroughTheLetterbox) {
  struct tCase {
    float x, y;
    int inside, lx, ly;
  };
  const tCase cases[] = {
      {96, 0, -1, 0, 0},          // the picture's left edge
      {95, 540, 0, 0, 0},         // the black margin
      {960, 540, -1, 320, 200},   // the centre
      {1823.9f, 1079.9f, -1, 639, 399},
      {1824, 540, 0, 0, 0},       // just right of the picture
      {500, 1080, 0, 0, 0},       // below it
  };
  for (const tCase& c : cases) {
    int lx = -5, ly = -5, inside = 5;
    map_window_point(c.x, c.y, &lx, &ly, &inside);
    EXPECT_EQ(inside, c.inside) << c.x << "," << c.y;
    EXPECT_EQ(lx, c.lx) << c.x << "," << c.y;
    EXPECT_EQ(ly, c.ly) << c.x << "," << c.y;
  }

  // 1280x800 has the picture's own shape; a tall window has bars above and below.
  SDL_SetWindowSize(window_, 1280, 800);
  int lx, ly, inside;
  map_window_point(640, 400, &lx, &ly, &inside);
  EXPECT_EQ(inside, -1);
  EXPECT_EQ(lx, 320);
  EXPECT_EQ(ly, 200);
  SDL_SetWindowSize(window_, 800, 1000);  // picture 800x500 from y 250
  map_window_point(400, 249, &lx, &ly, &inside);
  EXPECT_EQ(inside, 0);
  map_window_point(400, 250, &lx, &ly, &inside);
  EXPECT_EQ(inside, -1);
  EXPECT_EQ(ly, 0);

  // Without a window nothing lies on the picture.
  g_window = nullptr;
  map_window_point(960, 540, &lx, &ly, &inside);
  EXPECT_EQ(inside, 0);
}

TEST_F(PointerTest, DeltasAreLogicalUnits) {
  float dx, dy;
  map_window_delta(window_x(10), window_y(10), window_x(30), window_y(15), &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 20);
  EXPECT_FLOAT_EQ(dy, 5);
  // From the margin the window is scaled as a whole: 640 / 1920 and 400 / 1080.
  map_window_delta(0, 0, 192, 108, &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 64);
  EXPECT_FLOAT_EQ(dy, 40);
}

TEST_F(PointerTest, RectanglesAndListRowsAreHitWhereTheyLie) {
  struct tCase {
    int lx, ly;
    bool rect, row;
  };
  // Rectangle (100, 50, -20, 10) covers x 80..99, y 50..59; a list row at
  // y 100 covers x 0..175, y 100..121.
  const tCase cases[] = {
      {79, 55, false, false}, {80, 55, true, false},   {99, 55, true, false},   {100, 55, false, false},
      {90, 49, false, false}, {90, 59, true, false},   {90, 60, false, false},  {0, 100, false, true},
      {175, 121, false, true}, {176, 110, false, false}, {10, 99, false, false}, {10, 122, false, false},
  };
  for (const tCase& c : cases) {
    move_to(static_cast<float>(c.lx), static_cast<float>(c.ly));
    hotspots_begin(640, 400);
    EXPECT_EQ(hotspot_rect(1, 100, 50, -20, 10) != 0, c.rect) << c.lx << "," << c.ly;
    hotspot_list_row(2, 100);
    EXPECT_EQ(hotspot_hovered(), c.rect ? 1 : c.row ? 2 : HOTSPOT_NONE) << c.lx << "," << c.ly;
  }
  // A later registration that also matches wins; a zero size registers nothing.
  move_to(90, 55);
  hotspots_begin(640, 400);
  hotspot_rect(1, 80, 50, 20, 10);
  hotspot_rect(3, 0, 0, 640, 400);
  EXPECT_EQ(hotspot_rect(4, 90, 55, 0, 10), 0);
  EXPECT_EQ(hotspot_hovered(), 3);
}

TEST_F(PointerTest, AClickIsReportedOnceAndItsHotSpotUntilTheNextClick) {
  hotspots_begin(640, 400);
  hotspot_rect(5, 0, 0, 50, 50);
  EXPECT_EQ(hotspot_clicked(), HOTSPOT_NONE);  // no click yet, not even on (0, 0)

  click_at(10, 10);
  hotspots_begin(640, 400);
  hotspot_rect(5, 0, 0, 50, 50);
  EXPECT_EQ(hotspot_clicked(), 5);
  EXPECT_EQ(pointer_clicked(), -1);
  EXPECT_EQ(pointer_clicked(), 0);
  hotspots_begin(640, 400);  // the clicked id is worked out anew each frame
  hotspot_rect(5, 0, 0, 50, 50);
  EXPECT_EQ(hotspot_clicked(), 5);
  EXPECT_EQ(hotspot_click_once(), HOTSPOT_NONE);  // the new click was reported already

  // A click in the black margin hits nothing; after a reset it is no news.
  button(true, 50, 540);
  hotspots_begin(640, 400);
  hotspot_rect(5, 0, 0, 640, 400);
  EXPECT_EQ(hotspot_clicked(), HOTSPOT_NONE);
  EXPECT_EQ(pointer_button_held(), -1);
  pointer_reset_click();
  EXPECT_EQ(pointer_button_held(), 0);
  EXPECT_EQ(pointer_clicked(), 0);

  // Only the left button clicks.
  button(true, window_x(10), window_y(10), 1, SDL_BUTTON_RIGHT);
  EXPECT_EQ(pointer_clicked(), 0);
}

TEST_F(PointerTest, MovementReportsTheHoveredHotSpotOnce) {
  move_to(20, 20);
  hotspots_begin(640, 400);
  hotspot_rect(9, 0, 0, 40, 40);
  EXPECT_EQ(pointer_moved_hotspot(), 9);
  hotspots_begin(640, 400);
  hotspot_rect(9, 0, 0, 40, 40);
  EXPECT_EQ(pointer_moved_hotspot(), HOTSPOT_NONE);  // the pointer rests
  EXPECT_EQ(hotspot_hovered(), 9);
}

TEST_F(PointerTest, TouchSynthesisedMouseEventsAreIgnored) {
  move_to_window(window_x(20), window_y(20), SDL_TOUCH_MOUSEID);
  button(true, window_x(20), window_y(20), SDL_TOUCH_MOUSEID);
  EXPECT_EQ(pointer_clicked(), 0);
  EXPECT_EQ(pointer_moved_hotspot(), HOTSPOT_NONE);
}

TEST_F(PointerTest, ATapIsAClickAndADragScrolls) {
  // A finger that moves no more than 12 units is a tap.
  finger(SDL_EVENT_FINGER_DOWN, 100, 100);
  EXPECT_EQ(pointer_button_held(), -1);
  finger(SDL_EVENT_FINGER_MOTION, 110, 108);
  finger(SDL_EVENT_FINGER_UP, 110, 108);
  EXPECT_EQ(pointer_button_held(), 0);
  EXPECT_EQ(pointer_clicked(), -1);
  EXPECT_EQ(pointer_wheel_steps(), 0);

  // Further, it drags: each vertical movement adds its distance / 24, and
  // lifting it is no click. A second finger meanwhile is ignored.
  finger(SDL_EVENT_FINGER_DOWN, 300, 100);
  finger(SDL_EVENT_FINGER_DOWN, 10, 10, 8);
  finger(SDL_EVENT_FINGER_MOTION, 300, 124);
  finger(SDL_EVENT_FINGER_MOTION, 50, 300, 8);
  finger(SDL_EVENT_FINGER_MOTION, 302, 172);
  finger(SDL_EVENT_FINGER_UP, 302, 172);
  EXPECT_EQ(pointer_wheel_steps(), 3);
  EXPECT_EQ(pointer_clicked(), 0);

  // A cancelled touch is no click either.
  finger(SDL_EVENT_FINGER_DOWN, 100, 100);
  finger(SDL_EVENT_FINGER_CANCELED, 100, 100);
  EXPECT_EQ(pointer_clicked(), 0);
}

TEST_F(PointerTest, WheelStepsKeepTheirFractions) {
  wheel(0.5f);
  wheel(0.7f);
  EXPECT_EQ(pointer_wheel_steps(), 1);
  wheel(0.8f);  // with the 0.2 left over
  EXPECT_EQ(pointer_wheel_steps(), 1);
  wheel(-2.5f);
  EXPECT_EQ(pointer_wheel_steps(), -2);
  EXPECT_EQ(pointer_wheel_steps(), 0);
  // Sums no step loop could count down (a float stops changing by 1 at
  // 2^24) come back at once: a sane one whole, an absurd one dropped.
  wheel(40000.5f);
  EXPECT_EQ(pointer_wheel_steps(), 40000);
  for (float absurd : {2e7f, -3e9f, INFINITY, -INFINITY, NAN}) {
    wheel(absurd);
    EXPECT_EQ(pointer_wheel_steps(), 0) << absurd;
    wheel(1.0f);
    EXPECT_EQ(pointer_wheel_steps(), 1) << "after " << absurd;
  }
}

// A font sheet whose glyph for 'A' is 29 x 10 and for 'B' 19 x 10, 'C' 5 x 4
// drawn 3 pixels higher (by its offset).
uint8_t* test_font(uint8_t map[256], int32_t offsets[3]) {
  std::memset(map, NO_GLYPH, 256);
  map['A'] = 0;
  map['B'] = 1;
  map['C'] = 2;
  offsets[0] = offsets[1] = 0;
  offsets[2] = -3;
  return make_block_sheet({{29, 10, std::vector<uint8_t>(290, 143)},
                           {19, 10, std::vector<uint8_t>(190, 143)},
                           {5, 4, std::vector<uint8_t>(20, 143)}});
}

TEST_F(PointerTest, TextHotSpotsCoverWhatThePrinterDraws) {
  uint8_t map[256];
  int32_t offsets[3];
  uint8_t* font = test_font(map, offsets);
  // "AB C": 30 + 20 + 8 (no glyph) + 6 = 64 wide; C reaches 3 above the
  // line, the others 10 below it. Right-aligned at 300: x 236..299.
  struct tCase {
    int lx, ly;
    bool hit;
  };
  const tCase cases[] = {{236, 47, true}, {299, 59, true}, {235, 50, false}, {300, 50, false},
                         {250, 46, false}, {250, 60, false}};
  for (const tCase& c : cases) {
    move_to(static_cast<float>(c.lx), static_cast<float>(c.ly));
    hotspots_begin(640, 400);
    hotspot_text(6, font, "AB C", map, offsets, 300, 50, 2);
    EXPECT_EQ(hotspot_hovered() == 6, c.hit) << c.lx << "," << c.ly;
  }
  // Nothing for an empty text or a missing map.
  move_to(250, 50);
  hotspots_begin(640, 400);
  hotspot_text(6, font, "", map, offsets, 300, 50, 2);
  hotspot_text(7, font, "AB C", nullptr, offsets, 300, 50, 2);
  EXPECT_EQ(hotspot_hovered(), HOTSPOT_NONE);
  release_buffer(&font);
}

TEST_F(PointerTest, FittedTextShrinksAsTheClippedPrinterDrawsIt) {
  uint8_t map[256];
  int32_t offsets[3];
  uint8_t* font = test_font(map, offsets);
  // Six A and six B are 300 wide; at x 500 between 200 and 640 the room is
  // 140: scale 140 x 64 / 300 = 29. Each glyph is cut on its own:
  // 6 x (30 x 29 / 64 = 13) + 6 x (20 x 29 / 64 = 9) = 132 (not 300 x 29 / 64
  // = 135), and the height (10 x 29 + 63) / 64 = 5.
  const char* text = "AAAAAABBBBBB";
  struct tCase {
    int lx, ly;
    bool hit;
  };
  const tCase cases[] = {{500, 20, true}, {631, 24, true}, {632, 20, false}, {499, 20, false}, {520, 25, false}};
  for (const tCase& c : cases) {
    move_to(static_cast<float>(c.lx), static_cast<float>(c.ly));
    hotspots_begin(640, 400);
    hotspot_text_fit(8, font, text, map, offsets, 500, 20, 0, 200, 640);
    EXPECT_EQ(hotspot_hovered() == 8, c.hit) << c.lx << "," << c.ly;
  }
  // No room at all registers nothing.
  move_to(500, 20);
  hotspots_begin(640, 400);
  hotspot_text_fit(8, font, text, map, offsets, 500, 20, 0, 600, 500);
  EXPECT_EQ(hotspot_hovered(), HOTSPOT_NONE);
  release_buffer(&font);
}

TEST_F(PointerTest, TheHighlightIsTheHoveredRectangleClippedToTheFrame) {
  reset_frame(640, 400);
  move_to(5, 5);
  hotspots_begin(640, 400);
  hotspot_rect(3, -10, -10, 30, 30);  // x, y -10..19: drawn 0..19
  hotspot_draw_highlight(4, 0, 0);     // not the hovered one
  EXPECT_TRUE(changed_pixels(0).empty());
  hotspot_draw_highlight(3, 0, 0);
  EXPECT_EQ(frame_pixel(0, 0), HOTSPOT_HIGHLIGHT_COLOUR);
  EXPECT_EQ(frame_pixel(19, 19), HOTSPOT_HIGHLIGHT_COLOUR);
  EXPECT_EQ(frame_pixel(10, 10), 0);
  EXPECT_EQ(frame_pixel(20, 19), 0);
  EXPECT_EQ(changed_pixels(0).size(), 4u * 19);

  // Less than 2 pixels left inside the frame: nothing.
  reset_frame(640, 400);
  move_to(639, 100);
  hotspots_begin(640, 400);
  hotspot_rect(3, 639, 90, 20, 20);
  hotspot_draw_highlight(3, 0, 0);
  EXPECT_TRUE(changed_pixels(0).empty());
}

TEST_F(PointerTest, ClickAsEnterQueuesReturn) {
  click_as_enter();
  ASSERT_EQ(key_available(), -1);
  EXPECT_EQ(get_key(), 13);
  EXPECT_EQ(key_available(), 0);
  EXPECT_EQ(key_state[SCAN_ENTER], 0);  // pressed and released
}

}  // namespace

// The pointer mode's back control (-1002): during a replay it closes an
// open file menu, the reel at the frame shown; otherwise it asks for the
// pause.
TEST_F(PointerTest, TheBackControlClosesAnOpenReplayMenuElseAsksForThePause) {
  pointer_mode_set(1);
  struct tCase {
    int32_t iReplayMode, iPanelState;
    bool bPause;
  };
  const tCase cases[] = {{2, 5, false}, {2, 0, true}, {0, 5, true}};
  for (const tCase& c : cases) {
    replay_mode = c.iReplayMode;
    replay_panel_state = c.iPanelState;
    replay_file_menu_lit = -1;
    replay_position = 77;
    replay_reel_position = 0;
    pause_requested = 0;
    click_at(20, 20);
    hotspots_begin(640, 400);
    hotspot_rect(-1002, 0, 0, 100, 100);
    pointer_update_hotspots();
    EXPECT_EQ(pause_requested != 0, c.bPause) << c.iReplayMode << " " << c.iPanelState;
    if (!c.bPause) {
      EXPECT_EQ(replay_panel_state, 0);
      EXPECT_EQ(replay_file_menu_lit, 0);
      EXPECT_EQ(replay_reel_position, 77);
    }
  }
  pointer_mode_set(0);
  replay_mode = replay_panel_state = pause_requested = 0;
}
