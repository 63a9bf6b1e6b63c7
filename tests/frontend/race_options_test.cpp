// The in-race options menu as the race's key handler drives it: the main
// page's items, abandoning, the quit question, the sound page's volumes
// and bars, the graphics page's view size that takes effect when the menu
// closes, a redefinition left running when the menu closes, and every page
// drawn over a frame with the generated data's HUD font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/race_keys.h"
#include "core/replay_panel.h"
#include "frontend/controls_redefinition.h"
#include "frontend/hud.h"
#include "frontend/pad_menu_context.h"
#include "frontend/race_options.h"
#include "frontend/screens.h"
#include "frontend/type_menu.h"
#include "platform/input.h"
#include "platform/input_capture.h"
#include "platform/png_writer.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"
#include "vr/vr.h"

namespace {

// Sends one full keystroke. The code with bit 0x80 set is the release, so Enter goes in as 28 and
// then 156, and no key stays held afterwards.
void tap(int code) {
  key_event(code);
  key_event(code | 0x80);
}

// Every queued key through the race's key handler.
void run_keys() {
  // The limit of 200 rounds matters because race_keys can leave keys in the queue, as it does
  // while a redefinition runs. Without it, such a key would keep this loop going for ever.
  for (int i = 0; i < 200 && key_available(); ++i) race_keys();
}

// Queues all the codes first and handles them afterwards in order. In {ENTER, UP} the Enter opens
// a page and the Up already acts on that page, so a test sees only the state after the last key.
void keys(std::initializer_list<int> codes) {
  for (int code : codes) tap(code);
  run_keys();
}

// Keyboard scan codes, not characters: Enter is 28 here, while 13 is the = key.
constexpr int UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, ENTER = 28, ESC = 1;

// Puts the globals that the menu and the key handler share into the state of a running race, then
// opens the pause menu over it. Each test therefore starts with the menu open on its main page.
class PauseMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    flush_keys();
    std::memset(key_state, 0, sizeof key_state);
    // Set before the display mode is chosen. The tests count on a picture 640 wide, for instance
    // for the x positions of the volume bars.
    hires = -1;
    set_display_mode();
    reset_frame(640, 400);
    racing = -1;
    paused = 0;
    race_abandoned = 0;
    quit_requested = 0;
    pause_requested = 0;
    player_mode = 0;
    replay_mode = 0;
    attract_demo = show_race = 0;
    frontend_active = 0;
    capture_mode = 0;
    quit_confirm_open = 0;
    // Comes last, so that the menu opens on the race state set above and its own changes, such as
    // paused becoming 1, are not overwritten.
    pause_menu_enter();
  }
  void TearDown() override {
    // Some tests close the menu themselves, so it is left here only if it is still open.
    if (pause_menu_open) pause_menu_leave();
    flush_keys();
    racing = 0;
    quit_requested = 0;
    pause_requested = 0;
    frontend_active = -1;
    // Bindings are global and outlive a test. A redefinition that stops halfway must not change
    // the keys of the tests that follow.
    input_reset_bindings();
  }
};

TEST_F(PauseMenu, MainPageItemsAbandonAndResume) {
  EXPECT_EQ(pause_menu_open, 1);
  EXPECT_EQ(paused, 1);
  keys({DOWN, DOWN});
  EXPECT_EQ(options_main_item, 2);
  keys({DOWN});
  EXPECT_EQ(options_main_item, 4) << "without VR mode the VR item is passed over";
  keys({UP});
  EXPECT_EQ(options_main_item, 2);
  keys({ENTER});
  EXPECT_EQ(options_page, ROPT_PAGE_SOUND);
  keys({ESC});
  EXPECT_EQ(options_page, ROPT_PAGE_MAIN) << "Escape on a sub-page goes back";
  EXPECT_EQ(pause_requested, 0);
  keys({ESC});
  EXPECT_EQ(pause_requested, -1) << "Escape on the main page resumes";
  // Escape only raised the request and nothing here carries it out, so the menu is still open.
  // Clearing the flag lets the same menu go on to the abandon item.
  pause_requested = 0;

  options_main_item = 1;
  keys({ENTER});
  EXPECT_EQ(racing, 0);
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(race_abandoned, -1);
}

TEST_F(PauseMenu, TheQuitQuestion) {
  options_main_item = 6;
  keys({ENTER});
  EXPECT_EQ(quit_confirm_open, -1);
  keys({49});  // N
  EXPECT_EQ(quit_confirm_open, 0);
  EXPECT_EQ(quit_requested, 0);
  // Answering N leaves the selection on the quit item, so Enter asks again and Y answers within
  // the same batch of keys.
  keys({ENTER, 21});  // Y
  EXPECT_EQ(quit_requested, -1);
  EXPECT_EQ(racing, 0);
}

TEST_F(PauseMenu, SoundPageRowsVolumesAndBars) {
  options_main_item = 2;
  keys({ENTER, UP});
  EXPECT_EQ(options_sound_item, 7) << "Up from the back row goes to the last row";
  // Six steps lead from row 7 to row 1. One more Up stays there and does not go on to the back
  // row.
  for (int i = 0; i < 6; ++i) keys({UP});
  EXPECT_EQ(options_sound_item, 1);
  keys({UP});
  EXPECT_EQ(options_sound_item, 1);
  // One step from just inside the range must land exactly on the limit: 2 goes down to 0, and 125
  // goes up to 127.
  enginevolume = 2;
  keys({LEFT});
  EXPECT_EQ(enginevolume, 0);
  enginevolume = 125;
  keys({RIGHT});
  EXPECT_EQ(enginevolume, 127);

  // 640 wide: the bars start at x 350 and are 200 pixels long inside.
  const int clicks[][2] = {{300, 0}, {351, 0}, {451, 64}, {551, 127}, {639, 127}};
  // Clicks beside the bar count as its nearer end. Inside, x 451 is 100 of 200 pixels along, and
  // 127 x 100 / 200 = 63.5 comes out as 64.
  for (const auto& c : clicks) {
    race_options_volume_from_x(2, c[0]);
    EXPECT_EQ(sfxvolume, c[1]) << "x " << c[0];
  }
}

// The menu edits view_size_saved, while scr_size is the scale in use. The two may differ until
// pause_menu_leave takes the choice over.
TEST_F(PauseMenu, TheViewSizeChangesWhenTheMenuCloses) {
  EXPECT_EQ(scr_size, 128);
  // Starting at 96 leaves room for both ways of growing: Enter adds 16 to give 112, and = adds 16
  // more to reach the largest size, 128.
  view_size_saved = 96;
  options_main_item = 5;
  keys({ENTER, UP, UP});
  EXPECT_EQ(options_display_item, 2);
  keys({ENTER});
  EXPECT_EQ(view_size_saved, 112);
  keys({13});  // =
  EXPECT_EQ(view_size_saved, 128);
  EXPECT_EQ(replay_panel_visible, -1);
  keys({13});  // =
  EXPECT_EQ(view_size_saved, 128) << "+ stops at the largest size";
  keys({ENTER});
  EXPECT_EQ(view_size_saved, 64) << "Enter wraps";
  keys({12});  // -
  EXPECT_EQ(view_size_saved, 64);
  EXPECT_EQ(scr_size, 128) << "the menu keeps its scale";
  EXPECT_EQ(options_page, ROPT_PAGE_GRAPHICS) << "the page stays";
  // Stands for ticks that piled up while the menu was open. Closing it must drop them, or the race
  // would have 40 ticks to make up at once.
  pending_ticks.store(40);
  pause_menu_leave();
  EXPECT_EQ(scr_size, 64);
  EXPECT_EQ(pending_ticks.load(), 0) << "paused time is not caught up";
  EXPECT_EQ(pause_menu_open, 0);
}

TEST_F(PauseMenu, ARedefinitionLeftRunningEndsWithTheMenu) {
  // Kept because slot 0 really is overwritten below before the redefinition is broken off.
  const int32_t before = key_bindings[0];
  options_main_item = 4;
  keys({ENTER, UP, UP});
  EXPECT_EQ(options_page, ROPT_PAGE_CONTROLS);
  keys({ENTER});
  EXPECT_EQ(capture_mode, -1);
  EXPECT_EQ(binding_edit_slot, 0);
  // The redefinition reads the keys now: the race's key handler leaves them.
  tap(ENTER);
  race_keys();
  EXPECT_TRUE(key_available());
  race_options_menu();  // nothing held: the release wait ends
  // The redefinition looks at the keys held down, not at the queue, so the key is set directly.
  // The next call binds 30 to slot 0 and moves on to slot 1.
  key_state[30] = 1;
  race_options_menu();
  EXPECT_EQ(key_bindings[0], 30);
  EXPECT_EQ(binding_edit_slot, 1);
  key_state[30] = 0;
  key_event(SCAN_ESC | 0x80);
  pause_menu_leave();  // the Pause key closes the menu meanwhile
  EXPECT_EQ(capture_mode, 0);
  EXPECT_EQ(binding_edit_slot, -1);
  // Slot 0 had already taken key 30, so ending early has to undo finished slots too, not just the
  // one being waited for.
  EXPECT_EQ(key_bindings[0], before) << "it ended as Escape would end it";
}

TEST_F(PauseMenu, EveryPageDrawsOverTheRace) {
  const std::string root = make_demo_data_root("pause-draw");
  ASSERT_FALSE(root.empty());
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The loaders below get bare file names, so the working directory must be the data directory
  // until the pictures are freed.
  ASSERT_EQ(chdir((root + "/DIDUDAR").c_str()), 0);
  char config[32] = "config.eng";
  load_language_texts(config, 1);
  load_palette("palette.pal");
  build_shade_tables();
  load_hud_pictures();
  for (int page : {ROPT_PAGE_MAIN, ROPT_PAGE_CONTROLS, ROPT_PAGE_GRAPHICS, ROPT_PAGE_SOUND, ROPT_PAGE_VR}) {
    options_page = page;
    // The frame is filled with colour 200, so a background pixel darkened by the menu can be
    // recognised as shade_tables[3][200].
    reset_frame(640, 400, 200);
    hud_target = screen_buffer;
    race_options_menu();
    // ZANTOR_PAUSE_PAGES=DIR keeps each page as a PNG to look at.
    if (const char* dump = std::getenv("ZANTOR_PAUSE_PAGES"))
      write_png_indexed((std::string(dump) + "/pause_page_" + std::to_string(page) + ".png").c_str(), screen_buffer,
                        master_palette, 640, 400);
    int selected = 0, rows = 0, shaded = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint8_t p = frame_pixel(x, y);
        // Colour 143 marks the selected row and 131 the other rows. The darkened background must
        // fill more than 100000 of the 256000 pixels.
        selected += p == 143, rows += p == 131, shaded += p == shade_tables[3][200];
      }
    }
    EXPECT_GT(selected, 20) << "page " << page << ": the selected row";
    EXPECT_GT(shaded, 100000) << "page " << page << ": the race darkened";
    if (page != ROPT_PAGE_VR) {
      EXPECT_GT(rows, 20) << "page " << page << ": the other rows";
    }
  }
  free_hud_pictures();
  // The target pointed into the test's frame, so it is cleared for later tests.
  hud_target = nullptr;
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace

namespace {

// What the game tells the pads-as-menu-keys mapper about its screens.
TEST(PadMenuContext, TheScreensAsTheMapperSeesThem) {
  struct tCase {
    const char* name;
    uint32_t state;
    int32_t frontend, pause_open, quit, error, question;
    bool in_race, advance, quit_prompt, yes_no;
  };
  // Neighbouring rows differ in one input to show what decides the answer: the quit flag alone
  // turns the pause menu into a prompt, and of the two network errors only 666 is a yes/no
  // question.
  const tCase cases[] = {
      {"race", GAME_STATE_RACE, 0, 0, 0, 0, 0, true, false, false, false},
      {"pause menu", GAME_STATE_PAUSE_MENU, 0, -1, 0, 0, 0, false, false, false, false},
      {"in-race quit question", GAME_STATE_PAUSE_MENU, 0, -1, -1, 0, 0, false, false, true, false},
      {"race result", GAME_STATE_RACE_RESULT, -1, 0, 0, 0, 0, false, true, false, false},
      {"winner", GAME_STATE_WINNER, -1, 0, 0, 0, 0, false, true, false, false},
      {"championship over", GAME_STATE_CHAMP_OVER, -1, 0, 0, 0, 0, false, true, false, false},
      {"credits", GAME_STATE_CREDITS, -1, 0, 0, 0, 0, false, false, false, false},
      {"data loss", GAME_STATE_NET_ERROR, -1, 0, 0, 666, 0, false, false, false, true},
      {"another network error", GAME_STATE_NET_ERROR, -1, 0, 0, 123, 0, false, false, false, false},
      {"a menu's question", GAME_STATE_TYPE_MENU, -1, 0, 0, 0, -1, false, false, true, false},
  };
  // A network race's quit prompt answers F10 to button 0.
  game_state = GAME_STATE_RACE;
  // With every other question flag cleared, the prompt found below can only come from
  // quit_prompt_open.
  frontend_active = pause_menu_open = quit_confirm_open = menu_question_open = race_end_error = 0;
  quit_prompt_open = -1;
  tMenuKeyContext prompt{};
  frontend_menu_key_context(&prompt);
  EXPECT_TRUE(prompt.bQuitPrompt);
  EXPECT_EQ(prompt.uYesKey, MENU_KEY_F10);
  quit_prompt_open = 0;
  // The race-type menu's end-championship question.
  game_state = GAME_STATE_TYPE_MENU;
  frontend_active = -1;
  type_menu_list = TYPE_LIST_QUESTION;
  tMenuKeyContext end_question{};
  frontend_menu_key_context(&end_question);
  EXPECT_TRUE(end_question.bQuitPrompt);
  type_menu_list = 1;  // a list of values is no question
  tMenuKeyContext value_list{};
  frontend_menu_key_context(&value_list);
  EXPECT_FALSE(value_list.bQuitPrompt);
  // Must be cleared before the table runs: its last row uses the type menu's state too, and there
  // the question has to come from menu_question_open alone.
  type_menu_list = 0;
  for (const tCase& c : cases) {
    game_state = c.state;
    frontend_active = c.frontend;
    pause_menu_open = c.pause_open;
    quit_confirm_open = c.quit;
    race_end_error = c.error;
    menu_question_open = c.question;
    tMenuKeyContext got{};
    frontend_menu_key_context(&got);
    EXPECT_EQ(got.bInRace != 0, c.in_race) << c.name;
    EXPECT_EQ(got.bAdvanceScreen != 0, c.advance) << c.name;
    EXPECT_EQ(got.bQuitPrompt != 0, c.quit_prompt) << c.name;
    EXPECT_EQ(got.bYesNoQuestion != 0, c.yes_no) << c.name;
    EXPECT_EQ(got.iEditSlot, -1) << c.name;
  }
  game_state = GAME_STATE_NONE;
  frontend_active = -1;
  pause_menu_open = quit_confirm_open = race_end_error = menu_question_open = 0;
}

}  // namespace
