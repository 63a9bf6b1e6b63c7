// The configure screen on the generated data: the main list and leaving,
// the names, sound, graphics and game-options rows, the controls
// redefinition (keys, refusals, the cheat slot, cancelling, wheel mode with
// its axis options), and the whole screen run by a virtual gamepad alone
// through the real event pump, on through the main menu to a race's start.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "frontend/configure_screen.h"
#include "frontend/controls_redefinition.h"
#include "frontend/frontend_globals.h"
#include "frontend/main_menu.h"
#include "frontend/pad_menu_context.h"
#include "frontend/screen_framework.h"
#include "frontend/screens.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/input_capture.h"
#include "platform/platform.h"
#include "platform/png_writer.h"
#include "platform/pointer.h"
#include "platform/settings.h"
#include "tests/platform/input_test_support.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/texture_packs.h"

namespace {

// Presses and lets go of a key between two frames, as the event pump would.
void tap(int code) {
  key_event(code);
  key_event(code | 0x80);
}

class Configure : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("configure"); }
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    folder_ = std::make_unique<WorkingDirectory>(root + "/DIDUDAR");
    std::remove(SETTINGS_FILE_NAME);
    reset_frame(640, 400);
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    load_frontend_graphics(0);
    std::memset(key_state, 0, sizeof key_state);
    flush_keys();
    pointer_reset_state();
    for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = input_action_table[i].default_code;
    input_reset_bindings();
    player_cars[0] = 0;
    player_cars[1] = 1;
    count_car_types();
    view_size = 128;
    svga_setting = -1;
    configure_screen_enter();
    game_state = next_game_state = GAME_STATE_CONFIGURE;
  }
  void TearDown() override {
    finish_palette_fade();
    configure_screen_leave();
    release_frontend_buffers();
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    game_state = next_game_state = GAME_STATE_NONE;
    std::remove(SETTINGS_FILE_NAME);
    input_reset_bindings();
    folder_.reset();
  }
  static void frame() { configure_screen_update(); }
  // ZANTOR_CONFIGURE_PAGES=DIR keeps the frame as a PNG to look at.
  static void keep(const char* name) {
    if (const char* dir = std::getenv("ZANTOR_CONFIGURE_PAGES"))
      write_png_indexed((std::string(dir) + "/" + name + ".png").c_str(), screen_buffer, master_palette, 640, 400);
  }
  static void key(int code) {
    tap(code);
    frame();
  }
  // Opens a sub-menu from the main list.
  static void open(int item) {
    cfg_main_item = item;
    key(SCAN_ENTER);
    ASSERT_EQ(cfg_level, item + 1);
  }
  std::unique_ptr<WorkingDirectory> folder_;
};
std::string Configure::root;

constexpr int UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, BACKSPACE = 14;

TEST_F(Configure, MainListMovesAndEnterOnExitLeavesAfterTheFade) {
  EXPECT_EQ(cfg_main_item, CFG_ITEM_EXIT) << "the exit button is selected at first";
  const int ups[] = {CFG_ITEM_OPTIONS, CFG_ITEM_GRAPHICS, CFG_ITEM_CONTROLS, CFG_ITEM_SOUND, CFG_ITEM_NAMES,
                     CFG_ITEM_NAMES};
  for (int expected : ups) {
    key(UP);
    EXPECT_EQ(cfg_main_item, expected);
  }
  const int downs[] = {CFG_ITEM_SOUND, CFG_ITEM_CONTROLS, CFG_ITEM_GRAPHICS, CFG_ITEM_OPTIONS, CFG_ITEM_EXIT,
                       CFG_ITEM_EXIT};
  for (int expected : downs) {
    key(DOWN);
    EXPECT_EQ(cfg_main_item, expected);
  }
  network_on = 2;  // in a network game the chat taunts are on the list
  cfg_main_item = CFG_ITEM_OPTIONS;
  key(DOWN);
  EXPECT_EQ(cfg_main_item, CFG_ITEM_TAUNTS);
  network_on = 0;

  cfg_main_item = CFG_ITEM_EXIT;
  key(SCAN_ENTER);
  EXPECT_TRUE(cfg_closing);
  key(DOWN);
  EXPECT_EQ(cfg_main_item, CFG_ITEM_EXIT) << "no input once the fade-out runs";
  for (int i = 0; i < 4000 && next_game_state == GAME_STATE_CONFIGURE; ++i) {
    frame();
    SDL_Delay(1);
  }
  EXPECT_EQ(next_game_state, GAME_STATE_MAIN_MENU);
}

TEST_F(Configure, NamesAreTypedAndStored) {
  open(CFG_ITEM_NAMES);
  cfg_names_row = 3;
  key(DOWN);
  EXPECT_EQ(cfg_names_row, 1) << "row 2 exists only with two players";
  key(UP);
  EXPECT_EQ(cfg_names_row, 3);

  keep("names");
  // Player 1: Escape while typing keeps the typed name.
  cfg_names_row = 1;
  key(SCAN_ENTER);
  ASSERT_TRUE(cfg_text_edit);
  for (int i = 0; i < 8; ++i) tap(BACKSPACE);
  for (int code : {44, 18, 32, 57, 10, 30, 30, 30, 30, 30}) tap(code);  // z e d space 9 a a a a a
  key(SCAN_ESC);
  EXPECT_FALSE(cfg_text_edit);
  EXPECT_STREQ(player_names[player1_car], "ZED 9AAA") << "eight characters at most, in capitals";

  // A computer seat left empty gets a name of its row.
  cfg_names_row = 3;
  key(SCAN_ENTER);
  for (int i = 0; i < 8; ++i) tap(BACKSPACE);
  key(SCAN_ENTER);
  EXPECT_STREQ(computer_names[1], "comp 1");

  // A seat that player 1's car takes cannot be edited.
  player_cars[player1_car] = 0;
  count_car_types();
  cfg_names_row = 4;  // seat 0
  key(SCAN_ENTER);
  EXPECT_FALSE(cfg_text_edit);
  key(SCAN_ESC);
  EXPECT_EQ(cfg_level, CFG_LEVEL_MAIN);
}

TEST_F(Configure, VolumesFromKeysClicksAndTheirSliders) {
  open(CFG_ITEM_SOUND);
  cfg_sound_row = 1;
  enginevolume = 4;
  key(LEFT);
  EXPECT_EQ(enginevolume, 0);
  enginevolume = 123;
  key(RIGHT);
  EXPECT_EQ(enginevolume, 127);
  key(UP);
  EXPECT_EQ(cfg_sound_row, 1) << "row 1 is the top";
  key(DOWN);
  EXPECT_EQ(cfg_sound_row, 2);

  frame();
  keep("sound");
  const int clicks[][2] = {{400, 0}, {431, 0}, {511, 64}, {591, 127}, {700, 127}};
  for (const auto& c : clicks) {
    pointer_state.iClickMappedX = c[0];
    EXPECT_EQ(set_volume_from_pointer(243), 1);
    EXPECT_EQ(speechvolume, c[1]) << "x " << c[0];
  }
  EXPECT_EQ(cfg_sound_row, 3);
  EXPECT_EQ(set_volume_from_pointer(240), 0);

  // Volume 127 fills 160 pixels; volume 0 draws only the frame.
  reset_frame(640, 400, 9);
  draw_volume_slider(g_frontend_renderer, 100, 127, 171, working_palette);
  EXPECT_EQ(frame_pixel(430, 100), 143);
  EXPECT_EQ(frame_pixel(591, 116), 143);
  EXPECT_EQ(frame_pixel(430, 108), 143);
  EXPECT_EQ(frame_pixel(431, 108), 171);
  EXPECT_EQ(frame_pixel(590, 108), 171);
  EXPECT_EQ(frame_pixel(591, 108), 143);
  reset_frame(640, 400, 9);
  draw_volume_slider(g_frontend_renderer, 100, 0, 171, working_palette);
  EXPECT_EQ(frame_pixel(431, 108), 9);
  EXPECT_EQ(frame_pixel(591, 108), 143);
}

TEST_F(Configure, GraphicsAndGameOptionRows) {
  open(CFG_ITEM_GRAPHICS);
  cfg_graphics_row = 2;
  view_size = 64;
  for (int expected : {80, 96, 112, 128, 64}) {
    key(SCAN_ENTER);
    EXPECT_EQ(view_size, expected);
  }
  view_size = 96;
  cfg_graphics_row = 1;
  key(SCAN_ENTER);
  EXPECT_EQ(svga_setting, 0);
  EXPECT_EQ(view_size, 48);
  key(SCAN_ENTER);
  EXPECT_EQ(svga_setting, -1);
  EXPECT_EQ(view_size, 96);

  cfg_graphics_row = 4;  // the dashboard's three states
  detail_flags = 0;
  for (int expected : {0x20, 0x40000, 0}) {
    key(SCAN_ENTER);
    EXPECT_EQ(detail_flags, expected);
  }
  cfg_graphics_row = 16;
  key(SCAN_ENTER);
  EXPECT_EQ(detail_flags, 0x80000);
  keep("graphics");
  detail_flags = 0;
  key(SCAN_ESC);

  open(CFG_ITEM_OPTIONS);
  cfg_options_row = 2;
  const int32_t half = menu_half_textures;
  key(SCAN_ENTER);
  EXPECT_EQ(menu_half_textures, half) << "the texture size is only shown";
  cfg_options_row = 5;
  view_setting[0] = 0;
  for (int expected : {1, 2, 3, 7, 0}) {
    key(SCAN_ENTER);
    EXPECT_EQ(view_setting[0], expected) << "only the views that can be chosen";
  }
  key(UP);
  EXPECT_EQ(cfg_options_row, 5) << "row 6 needs two players";
  keep("options");
}

class ConfigureControls : public Configure {
 protected:
  // Holds a key over one frame, then lets it go over the next.
  static void press(int code) {
    key_event(code);
    frame();
    key_event(code | 0x80);
    frame();
  }
  static void start(int row) {
    open(CFG_ITEM_CONTROLS);
    cfg_controls_row = row;
    key(SCAN_ENTER);
    ASSERT_NE(cfg_redefine_player, 0);
    frame();  // Enter is up: the release wait ends
  }
};

TEST_F(ConfigureControls, KeysAreBoundInTurnAndZantorIniIsWritten) {
  player_cars[player1_car] = 3;
  start(2);
  EXPECT_EQ(binding_edit_slot, 0);
  press(30);  // A for left
  EXPECT_EQ(binding_edit_slot, 1);
  keep("controls");
  press(30);  // A again for right: refused, the slot waits on
  EXPECT_EQ(binding_edit_slot, 1);
  // Held from before: not taken for the next slot until it is let go.
  key_event(31);
  frame();
  EXPECT_EQ(binding_edit_slot, 2);
  frame();
  EXPECT_EQ(binding_edit_slot, 2);
  key_event(31 | 0x80);
  frame();
  for (int code : {32, 33, 34, 35}) press(code);
  EXPECT_EQ(binding_edit_slot, -1) << "design 3 has no cheat key";
  EXPECT_EQ(cfg_redefine_player, 0);
  const int expected[6] = {30, 31, 32, 33, 34, 35};
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(key_bindings[slot], expected[slot]);
  const std::string ini = read_file(SETTINGS_FILE_NAME);
  EXPECT_NE(ini.find("\nP1left=keyboard;scancode=30\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nP1downgear=keyboard;scancode=35\n"), std::string::npos);
  EXPECT_EQ(cfg_level, CFG_LEVEL_CONTROLS) << "the sub-menu stays open";

  // A special car has a cheat key to bind as well.
  player_cars[player1_car] = 9;
  cfg_controls_row = 2;
  key(SCAN_ENTER);
  frame();
  for (int code : {16, 17, 18, 19, 20, 21}) press(code);
  EXPECT_EQ(binding_edit_slot, 12);
  press(22);
  EXPECT_EQ(binding_edit_slot, -1);
  EXPECT_EQ(key_bindings[12], 22);
}

TEST_F(ConfigureControls, EscapeRestoresEveryKeyAndSlot) {
  SdlJoysticks sdl;
  VirtualPad pad("Cancel Pad", true);
  InputInit();
  input_default_pad_bindings();
  int32_t keys_before[14];
  tInputBinding slots_before[INPUT_ACTION_COUNT];
  std::memcpy(keys_before, key_bindings, sizeof keys_before);
  std::memcpy(slots_before, g_input_bindings, sizeof slots_before);
  start(2);
  press(30);
  press(31);
  pad.set_button(SDL_GAMEPAD_BUTTON_NORTH, true);
  frame();
  EXPECT_EQ(g_input_bindings[2].type, BINDING_BUTTON);
  pad.set_button(SDL_GAMEPAD_BUTTON_NORTH, false);
  key_event(SCAN_ESC);
  frame();
  key_event(SCAN_ESC | 0x80);
  EXPECT_EQ(cfg_redefine_player, 0);
  EXPECT_EQ(binding_edit_slot, -1);
  EXPECT_EQ(std::memcmp(keys_before, key_bindings, sizeof keys_before), 0);
  EXPECT_EQ(std::memcmp(slots_before, g_input_bindings, sizeof slots_before), 0);
  EXPECT_EQ(cfg_level, CFG_LEVEL_CONTROLS);
  EXPECT_TRUE(read_file(SETTINGS_FILE_NAME).empty()) << "nothing is written";
  input_shutdown();
}

TEST_F(ConfigureControls, WheelModeOpensTheAxisOptions) {
  SdlJoysticks sdl;
  VirtualPad wheel("Axis Pad", true);
  InputInit();
  start(1);
  wheel.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
  frame();
  ASSERT_EQ(g_input_bindings[0].type, BINDING_AXIS);
  EXPECT_TRUE(cfg_axis_options);
  EXPECT_TRUE(configure_waiting_for_axis());
  EXPECT_EQ(binding_edit_slot, 0) << "the slot stays while its axis is tuned";
  EXPECT_STREQ(cfg_status_text, "Axis Pad");
  frame();
  keep("axis-options");

  // Dead zone and threshold wrap at their ends.
  g_input_bindings[0].deadzone = 0;
  key(DOWN);
  key(DOWN);
  EXPECT_EQ(cfg_axis_row, 2);
  frame();  // the release wait after the row move
  key(LEFT);
  EXPECT_EQ(g_input_bindings[0].deadzone, 32767);
  g_input_bindings[0].threshold = 32000;
  configure_toggle_axis_option(0, RIGHT);
  EXPECT_EQ(g_input_bindings[0].threshold, 32000) << "row 2 is selected";
  cfg_axis_row = 3;
  configure_toggle_axis_option(0, RIGHT);
  EXPECT_EQ(g_input_bindings[0].threshold, 0);

  // Centred to pedal takes the position the axis holds now as its rest.
  cfg_axis_row = 0;
  configure_toggle_axis_option(0, RIGHT);
  EXPECT_EQ(g_input_bindings[0].mode, AXIS_PEDAL);
  EXPECT_EQ(g_input_bindings[0].rest, 20000);
  configure_toggle_axis_option(0, RIGHT);
  EXPECT_EQ(g_input_bindings[0].mode, AXIS_CENTERED);
  EXPECT_EQ(g_input_bindings[0].rest, 0);

  // Done on row 4: the next slot.
  wheel.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  cfg_axis_row = 4;
  key(SCAN_ENTER);
  EXPECT_EQ(binding_edit_slot, 1);
  EXPECT_FALSE(cfg_axis_options);
  key_event(SCAN_ESC);
  frame();
  key_event(SCAN_ESC | 0x80);
  input_shutdown();
}

// A player with a gamepad and no keyboard: the pad's buttons move through
// the screen, open the controls, start a redefinition and bind all six
// driving actions of player 1, then leave for the main menu and start a
// race from it, all through the real event pump and state machine.
TEST_F(ConfigureControls, AGamepadAloneRedefinesPlayerOnesControls) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
  SdlJoysticks sdl;
  VirtualPad pad("Only Pad", true);
  InputInit();
  input_set_menu_key_context_hook(frontend_menu_key_context);
  player_cars[player1_car] = 2;
  auto pass = [] {
    pump_events();
    frame();
  };
  auto push = [&](int button) {
    pad.set_button(button, true);
    for (int i = 0; i < 3; ++i) pass();
    pad.set_button(button, false);
    for (int i = 0; i < 3; ++i) pass();
  };
  for (int i = 0; i < 3; ++i) push(SDL_GAMEPAD_BUTTON_DPAD_UP);
  EXPECT_EQ(cfg_main_item, CFG_ITEM_CONTROLS);
  push(SDL_GAMEPAD_BUTTON_SOUTH);
  EXPECT_EQ(cfg_level, CFG_LEVEL_CONTROLS);
  push(SDL_GAMEPAD_BUTTON_DPAD_UP);
  push(SDL_GAMEPAD_BUTTON_DPAD_UP);
  EXPECT_EQ(cfg_controls_row, 2);
  push(SDL_GAMEPAD_BUTTON_SOUTH);  // the button that starts it is not bound
  EXPECT_EQ(cfg_redefine_player, 1);
  EXPECT_EQ(binding_edit_slot, 0);
  push(SDL_GAMEPAD_BUTTON_WEST);
  push(SDL_GAMEPAD_BUTTON_NORTH);
  pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  for (int i = 0; i < 3; ++i) pass();
  pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
  for (int i = 0; i < 3; ++i) pass();
  push(SDL_GAMEPAD_BUTTON_EAST);
  push(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
  push(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
  EXPECT_EQ(binding_edit_slot, -1);
  const std::string ini = read_file(SETTINGS_FILE_NAME);
  EXPECT_NE(ini.find("\nP1left=button;guid="), std::string::npos) << ini;
  EXPECT_NE(ini.find(";name=Only Pad;"), std::string::npos);
  const int expected[6] = {SDL_GAMEPAD_BUTTON_WEST, SDL_GAMEPAD_BUTTON_NORTH, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
                           SDL_GAMEPAD_BUTTON_EAST, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER,
                           SDL_GAMEPAD_BUTTON_LEFT_SHOULDER};
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(g_input_bindings[slot].index, expected[slot]) << slot;
  EXPECT_EQ(g_input_bindings[2].type, BINDING_AXIS);
  EXPECT_EQ(g_input_bindings[2].mode, AXIS_PEDAL);

  // The button pressed last was not also taken as a menu key; after it the
  // pad runs the menu again: B leaves the sub-menu.
  EXPECT_EQ(cfg_level, CFG_LEVEL_CONTROLS);
  push(SDL_GAMEPAD_BUTTON_EAST);
  EXPECT_EQ(cfg_level, CFG_LEVEL_MAIN);

  // On through the state machine as the game runs it: the pad leaves the
  // screen for the main menu, goes down to the start and starts the race.
  // Without sound the start does not wait for its sample.
  soundon = 0;
  auto tick = [] {
    pump_events();
    game_state_tick();
    finish_palette_fade();
  };
  auto press = [&](int button) {
    pad.set_button(button, true);
    for (int i = 0; i < 3; ++i) tick();
    pad.set_button(button, false);
    for (int i = 0; i < 3; ++i) tick();
  };
  for (int i = 0; i < 8 && cfg_main_item != CFG_ITEM_EXIT; ++i) press(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
  ASSERT_EQ(cfg_main_item, CFG_ITEM_EXIT);
  press(SDL_GAMEPAD_BUTTON_SOUTH);
  for (int i = 0; i < 20 && game_state != GAME_STATE_MAIN_MENU; ++i) tick();
  ASSERT_EQ(game_state, GAME_STATE_MAIN_MENU);
  for (int i = 0; i < 10; ++i) tick();  // its set-up and fade-in
  for (int i = 0; i <= MAIN_ITEM_START; ++i) press(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
  ASSERT_EQ(main_menu_item, MAIN_ITEM_START);
  ASSERT_EQ(next_game_state, GAME_STATE_MAIN_MENU);
  // A: the race set-up, the title as its loading picture, then the race.
  pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  for (int i = 0; i < 40 && game_state != GAME_STATE_RACE; ++i) {
    if (i == 3) pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    tick();
  }
  ASSERT_EQ(game_state, GAME_STATE_RACE);
  EXPECT_EQ(quit_requested, 0) << "the race set-up went through";
  EXPECT_EQ(race_counts, -1) << "a race of the player's, not the attract demo";
  EXPECT_EQ(frontend_active, 0);
  EXPECT_EQ(Car[player1_car].design, 2) << "player 1 races the car of the menus";
  race_leave();
  input_set_menu_key_context_hook(nullptr);
  input_shutdown();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
