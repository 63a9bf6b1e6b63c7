// The menu screen pattern, run by the state machine on a small sub-menu of
// the test's own built from the shared pieces: the fade-in on the first
// frame, no input once the fade-out has started, the state change only after
// it, and the hand-back to the main menu only when it is what was asked for.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <array>
#include <cstring>

#include "app/state_table.h"
#include "base/car_models.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/keyboard.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_drawing.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/settings.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/horizon.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/texture_packs.h"
#include "track/track_catalogue.h"
#include "track/track_scene.h"

namespace {

constexpr uint32_t TEST_MENU = GAME_STATE_CAR_MENU;
constexpr int OWN_SLOT = FRONT_SLOT_CAR_ART;

tMenuExit test_exit;
int keys_read = 0;
int frames = 0;

void test_menu_enter() {
  sub_menu_enter_begin();
  load_front_picture(FRONT_SLOT_BACKGROUND, "frontend.bm");
  load_front_picture(FRONT_SLOT_MENU_FONT, "font2.bm");
  load_front_picture(OWN_SLOT, "own.bm");
  sub_menu_enter_end();
  test_exit = tMenuExit{};
  keys_read = frames = 0;
}

void test_menu_update() {
  ++frames;
  menu_frame_begin();
  menu_draw_backdrop(-1);
  menu_draw_row(0, 0, "AB", COLOUR_SELECTED, true);
  menu_frame_end();
  if (!test_exit.iDone) {
    while (key_available()) {
      ++keys_read;
      if (get_key() == 13) menu_exit_request(&test_exit, TEST_MENU);
    }
  }
  menu_exit_step(&test_exit, GAME_STATE_MAIN_MENU);
}

void test_menu_leave() {
  const int own[] = {OWN_SLOT};
  sub_menu_leave(own, 1);
}

class MenuFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_frame(640, 400);
    hires = -1;
    set_display_mode();
    write_file("menu.pal", palette_file([](int i, int c) { return static_cast<uint8_t>((i + c * 20) & 63); }));
    ASSERT_EQ(load_palette("menu.pal"), 1);
    write_file("frontend.bm", pack_literals(std::vector<uint8_t>(SCREEN_BUFFER_SIZE, 5)));
    // Font glyphs 'A' and 'B' (blocks 32 and 33 of the front-end map) and
    // the cursor '~' (block 93): 94 blocks of 4 x 6.
    std::vector<uint8_t> sheet(12 * 94 + 24 * 94);
    for (int b = 0; b < 94; ++b) {
      const int32_t header[3] = {4, 6, 12 * 94 + 24 * b};
      std::memcpy(sheet.data() + 12 * b, header, 12);
      std::memset(sheet.data() + header[2], GLYPH_RECOLOUR, 24);
    }
    write_file("font2.bm", pack_literals(sheet));
    write_file("own.bm", pack_literals(std::vector<uint8_t>(64, 1)));
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    table_ = std::array<tGameStateHandlers, GAME_STATE_COUNT>{};
    table_[TEST_MENU] = {test_menu_enter, test_menu_update, nullptr, test_menu_leave};
    game_state_handlers = table_.data();
    game_state = next_game_state = GAME_STATE_NONE;
    menu_return = 0;
    flush_keys();
    pointer_reset_state();
  }
  void TearDown() override {
    finish_palette_fade();
    game_state = next_game_state = GAME_STATE_NONE;
    game_state_handlers = game_state_table;
    release_frontend_buffers();
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    menu_return = 0;
  }
  // Frames until the state machine has left the test menu (or a limit).
  static void run_until_left() {
    for (int i = 0; i < 4000 && game_state == TEST_MENU; ++i) {
      game_state_tick();
      SDL_Delay(1);
    }
  }
  std::array<tGameStateHandlers, GAME_STATE_COUNT> table_{};
  tScratchFolder folder_;
};

TEST_F(MenuFramework, ASubMenuFadesInReadsKeysAndLeavesAfterItsFadeOut) {
  set_game_state(TEST_MENU);
  EXPECT_EQ(menu_fade_started, 0);
  EXPECT_EQ(palette_level, PALETTE_FULL_LEVEL);  // the renderer's fade-in starts from black
  game_state_tick();
  EXPECT_EQ(menu_fade_started, -1);
  EXPECT_EQ(frame_pixel(600, 300), 5);                 // the background
  EXPECT_EQ(frame_pixel(33, 60), COLOUR_SELECTED);     // the cursor at the row's anchor
  EXPECT_EQ(frame_pixel(160, 67), COLOUR_SELECTED);    // "AB" ends at x 165, y 67
  EXPECT_EQ(frame_pixel(166, 67), 5);

  key_event(SCAN_ENTER);
  game_state_tick();
  EXPECT_EQ(keys_read, 1);
  ASSERT_EQ(test_exit.iLeaving, -1);
  EXPECT_EQ(next_game_state, TEST_MENU);  // not before the fade has ended

  // The fade-out has started: keys are left alone.
  key_event(0x1E);
  const int frames_before = frames;
  run_until_left();
  EXPECT_GT(frames, frames_before);
  EXPECT_EQ(keys_read, 1);
  EXPECT_EQ(game_state, GAME_STATE_MAIN_MENU);
  EXPECT_EQ(palette_level, 0);
  EXPECT_EQ(menu_return, 1);
  EXPECT_EQ(front_pictures[OWN_SLOT], nullptr);       // the screen's own picture went
  EXPECT_NE(front_pictures[FRONT_SLOT_BACKGROUND], nullptr);  // the shared ones stay
}

TEST_F(MenuFramework, ASubMenuLeftForAnotherStateDoesNotHandBack) {
  set_game_state(TEST_MENU);
  game_state_tick();
  next_game_state = GAME_STATE_EXIT;  // a quit, asked for meanwhile
  key_event(SCAN_ENTER);
  test_menu_update();
  EXPECT_EQ(test_exit.iDone, -1);
  EXPECT_EQ(test_exit.iLeaving, 0);  // no fade-out of its own
  game_state_tick();                 // switches away
  EXPECT_EQ(menu_return, 0);
}

TEST_F(MenuFramework, TheFlushForgetsKeysClicksAndWheel) {
  key_event(SCAN_ENTER);
  SDL_Event e{};
  e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  e.button.which = 1;
  e.button.button = SDL_BUTTON_LEFT;
  pointer_handle_event(&e);
  e = SDL_Event{};
  e.type = SDL_EVENT_MOUSE_WHEEL;
  e.wheel.which = 1;
  e.wheel.y = 2;
  pointer_handle_event(&e);
  main_menu_flush_input();
  EXPECT_EQ(key_available(), 0);
  EXPECT_EQ(pointer_clicked(), 0);
  EXPECT_EQ(pointer_wheel_steps(), 0);
}

TEST(MenuPictures, TheSharedLoaderFindsEveryPictureOfTheGeneratedData) {
  const std::string root = make_demo_data_root("menu-pictures");
  ASSERT_FALSE(root.empty());
  WorkingDirectory in_data(root + "/DIDUDAR");
  reset_frame(640, 400);
  reset_track_catalogue();
  g_frontend_renderer = frontend_render_create(nullptr, nullptr);

  track_number = 7;
  // The turntable car of the last screen, turned and moved.
  Car[0].pos[0] = 123;
  Car[0].pos[1] = 45;
  Car[0].pos[2] = 6;
  Car[0].roll = 7;
  Car[0].pitch = 8;
  Car[0].rel_yaw = 9;
  Car[0].travel_yaw = 10;
  load_frontend_graphics(0);
  EXPECT_EQ(Car[0].pos[0], 0);
  EXPECT_EQ(Car[0].pos[1], 0);
  EXPECT_EQ(Car[0].pos[2], 0);
  EXPECT_EQ(Car[0].roll, 0);
  EXPECT_EQ(Car[0].pitch, 0);
  EXPECT_EQ(Car[0].rel_yaw, 0);
  EXPECT_EQ(Car[0].travel_yaw, 0);
  for (int slot : {0, 1, 2, 4, 5, 6, 15}) EXPECT_NE(front_pictures[slot], nullptr) << slot;
  EXPECT_EQ(front_pictures[FRONT_SLOT_NAMES], nullptr);
  EXPECT_EQ(track_number, 1);
  EXPECT_EQ(menu_fade_started, -1);
  EXPECT_EQ(scr_size, 128);
  EXPECT_NE(front_texts[3][0], '\0');  // select.eng and config.eng are loaded
  EXPECT_NE(game_texts[0][0], '\0');

  // A single race: the car makers' names and the preview car's textures.
  load_menu_track_pictures();
  EXPECT_NE(front_pictures[FRONT_SLOT_NAMES], nullptr);
  EXPECT_EQ(preview_car, 0);
  EXPECT_EQ(car_texture_map[car_models[0].texture_number], 1);
  EXPECT_EQ(car_texture_slot[0], 1);
  EXPECT_NE(car_texture_packs[0], nullptr);
  free_car_preview();
  EXPECT_EQ(car_texture_map[car_models[0].texture_number], -1);
  EXPECT_EQ(car_texture_packs[0], nullptr);

  // A championship: track names, bonus tracks and cup icons.
  game_type = 1;
  track_number = COMMUNITY_TRACK_NUMBER;
  load_menu_track_pictures();
  EXPECT_EQ(track_number, 1);
  for (int slot : {FRONT_SLOT_NAMES, FRONT_SLOT_BONUS_TRACKS, FRONT_SLOT_CUP_ICONS})
    EXPECT_NE(front_pictures[slot], nullptr) << slot;

  release_frontend_buffers();
  for (uint8_t* picture : front_pictures) EXPECT_EQ(picture, nullptr);
  frontend_render_destroy(g_frontend_renderer);
  g_frontend_renderer = nullptr;
  game_type = 0;
  track_number = 1;
}

}  // namespace
