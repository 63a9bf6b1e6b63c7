// The race view on the generated data: a race on the demo track drawn in
// software into the 8-bit 640x400 frame (one view, the insets, split screen
// and the wide view), the race update's tick pacing and the watched-car
// keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/cars.h"
#include "base/checksums.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/headless_race.h"
#include "core/race.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/track_consumers.h"
#include "platform/png_writer.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"
#include "tests/support/run_program.h"
#include "track/game_renderer.h"
#include "track/horizon.h"
#include "track/palette.h"
#include "track/track_data.h"

namespace {

constexpr int W = 640, H = 400;

std::string demo_track_path() {
  const std::string& data = generated_data_folder();
  return data.substr(0, data.rfind('/')) + "/DEMO.TRK";
}

// Beside the zantor binary, where the lead and CI can look at it.
std::string picture_path() {
  const std::string zantor = ZANTOR_BINARY;
  return zantor.substr(0, zantor.rfind('/')) + "/race_view_demo_chase.png";
}

// A 16-car race on the demo track in 640x400 with player 1 in slot 0,
// 200 ticks in (the countdown is over and the field is moving).
class RaceView : public ::testing::Test {
 protected:
  void SetUp() override {
    in_data_ = std::make_unique<tInDataFolder>();
    path_ = demo_track_path();
    hires = -1;
    set_display_mode();
    tHeadlessRaceSetup setup;
    setup.szTrackPath = path_.c_str();
    setup.iCars = 16;
    setup.iScriptedPlayers = 1;
    ASSERT_TRUE(headless_race_begin(setup));
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(game_render_is_software(renderer));
    for (int i = 0; i < 200; ++i) headless_race_step();
    watched_car[0] = 0;
    watched_car[1] = 1;
  }
  void TearDown() override {
    player_mode = 3;
    view_inset = 0;
    cheat_flags &= ~0x40;
    headless_race_end();
    in_data_.reset();
  }
  // Chooses row 0's view mode as the view keys do and lets the chase trail
  // settle over a few ticks, drawing every frame.
  void view(int mode, int ticks = 30) {
    view_mode[0] = mode;
    apply_view_mode(0);
    camera_init_view(0, 0);
    for (int i = 0; i < ticks; ++i) {
      headless_race_step();
      draw_race_frame();
    }
  }
  uint8_t at(int x, int y) const { return screen_buffer[y * W + x]; }
  bool row_is(int y, int x0, int x1, uint8_t colour) const {
    for (int x = x0; x <= x1; ++x)
      if (at(x, y) != colour) return false;
    return true;
  }
  bool column_is(int x, int y0, int y1, uint8_t colour) const {
    for (int y = y0; y <= y1; ++y)
      if (at(x, y) != colour) return false;
    return true;
  }
  int colours_in_rows(int y0, int y1) const {
    std::set<uint8_t> seen;
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < W; ++x) seen.insert(at(x, y));
    return static_cast<int>(seen.size());
  }
  std::unique_ptr<tInDataFolder> in_data_;
  std::string path_;
};

TEST_F(RaceView, ChaseViewOfTheDemoRaceIsDrawnAndWrittenAsPng) {
  view(1);
  // Sky above, road and verges below, cars and buildings between: a picture
  // of many colours, with the sky colour in the top rows.
  EXPECT_GT(colours_in_rows(0, H - 1), 24);
  int sky = 0;
  for (int i = 0; i < W * H / 2; ++i) sky += screen_buffer[i] == SKY_COLOUR;
  EXPECT_GT(sky, W * H / 20);
  ASSERT_EQ(write_png_indexed(picture_path().c_str(), screen_buffer, master_palette, W, H), 0);
  // The HUD lies over the view. The software pipeline's arithmetic is exact in the unoptimised and the
  // optimised builds alike; a change of this hash is a change of the picture.
  EXPECT_EQ(fnv1a64(screen_buffer, W * H, FNV1A64_BASIS), 0x824d6ccafcdcc1ecull)
      << "look at " << picture_path();
}

TEST_F(RaceView, EveryViewModeDrawsTheScene) {
  for (int mode : {0, 1, 3, 4, 5, 6}) {
    view(mode, 4);
    EXPECT_GT(colours_in_rows(0, H - 1), 8) << "view mode " << mode;
  }
}

TEST_F(RaceView, RearMirrorInsetSitsInItsBorderAboveTheMainView) {
  view(2);  // MIRROR: in-car camera with the rear mirror
  ASSERT_EQ(view_inset, 2);
  // S 128: the inset is 320x100 at x (640 - 320 - 1) / 2 = 159, y 128 x 11 / 64 = 22.
  EXPECT_TRUE(row_is(21, 158, 479, 112));
  EXPECT_TRUE(row_is(122, 158, 479, 112));
  EXPECT_TRUE(column_is(158, 22, 121, 112));
  EXPECT_TRUE(column_is(479, 22, 121, 112));
  EXPECT_GT(colours_in_rows(22, 121), 4);
}

TEST_F(RaceView, TeamMateInsetAtTheTopWithItsOwnBorder) {
  view(7);  // TEAM
  ASSERT_EQ(view_inset, 1);
  ASSERT_GT(Car[1].lives, 0);
  // S 128: 320x100 at x 159, y 0; the top border row falls outside the frame.
  EXPECT_TRUE(row_is(100, 158, 479, 119));
  EXPECT_TRUE(column_is(158, 0, 99, 119));
  EXPECT_TRUE(column_is(479, 0, 99, 119));
}

TEST_F(RaceView, SplitScreenDrawsTwoViewsAboveAndBelowASeparator) {
  player_mode = 2;
  view_mode[1] = 0;
  apply_view_mode(1);
  view(0, 2);
  EXPECT_EQ(race_player_mode, 2);
  // Each view is 640 x (200 - 2); four rows of colour 0 between them.
  for (int y = 198; y < 202; ++y) EXPECT_TRUE(row_is(y, 0, W - 1, 0)) << y;
  EXPECT_GT(colours_in_rows(0, 197), 8);
  EXPECT_GT(colours_in_rows(202, H - 1), 8);
}

// Escape in a two-player race pauses it behind the menu, which is drawn over
// the whole split frame: both views darkened, the menu's rows upon them.
TEST_F(RaceView, EscapeInSplitScreenShowsThePauseMenuOverBothViews) {
  player_mode = 2;
  view_mode[1] = 0;
  apply_view_mode(1);
  view(0, 2);
  const std::vector<uint8_t> before(screen_buffer, screen_buffer + W * H);
  key_event(1);  // Escape, as the race's keys take it
  key_event(1 | 0x80);
  pending_ticks.store(0);
  race_update();  // the key asks for the pause,
  race_update();  // the next frame opens the menu
  ASSERT_EQ(game_state, GAME_STATE_PAUSE_MENU);
  ASSERT_TRUE(pause_menu_open);
  draw_race_frame();
  if (const char* dump = std::getenv("ZANTOR_PAUSE_PAGES"))
    write_png_indexed((std::string(dump) + "/pause_split_screen.png").c_str(), screen_buffer, master_palette, W, H);
  int darkened[2] = {}, menu_rows = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t p = at(x, y);
      darkened[y >= H / 2] += p == shade_tables[3][before[y * W + x]];
      // The menu's rows, selected and not, printed over the darkened view.
      menu_rows += (p == 131 || p == 143) && p != shade_tables[3][before[y * W + x]];
    }
  }
  EXPECT_GT(darkened[0], W * H / 2 * 8 / 10) << "the upper view";
  EXPECT_GT(darkened[1], W * H / 2 * 8 / 10) << "the lower view";
  EXPECT_GT(menu_rows, 100);
  pop_game_state();  // its leave handler closes the menu
  EXPECT_FALSE(pause_menu_open);
  finish_palette_fade();  // the race's fade-in, begun by the first update
}

TEST_F(RaceView, WideViewIsAHalfHeightBandBetweenClearedRows) {
  cheat_flags |= 0x40;
  view(0, 2);
  for (int y : {0, 99, 300, 399}) EXPECT_TRUE(row_is(y, 0, W - 1, 0)) << y;
  EXPECT_GT(colours_in_rows(100, 299), 8);
  EXPECT_EQ(scr_size, 128);  // restored after the band
}

TEST_F(RaceView, TheUpdateRunsAtMostFourPendingTicksAFrame) {
  race_under_way = -1;
  first_frame_drawn = -1;
  start_sounds_done = -1;
  struct tCase {
    int32_t iPending, iRun, iLeft;
  } cases[] = {{5, 4, 1}, {1, 1, 0}, {0, 0, 0}, {-2, 2, 0}, {-6, 4, -2}};
  for (const tCase& c : cases) {
    pending_ticks.store(c.iPending);
    race_update();
    EXPECT_EQ(ticks_this_frame, c.iRun) << c.iPending;
    EXPECT_EQ(pending_ticks.load(), c.iLeft) << c.iPending;
  }
  pending_ticks.store(0);
}

TEST_F(RaceView, AnEndedRaceWaitsForTheSpeechThenFadesOutIntoTheResults) {
  racing = 0;
  announce_speech_ticks = 20;  // still speaking: the race goes on
  next_game_state = GAME_STATE_RACE;
  race_update();
  EXPECT_EQ(race_end_phase, 0);
  announce_speech_ticks = -100;
  race_update();  // the fade-out starts
  EXPECT_EQ(race_end_phase, 1);
  EXPECT_EQ(next_game_state, GAME_STATE_RACE);
  int frames = 0;
  while (race_end_phase == 1 && frames < 2000) {
    ++frames;
    race_update();
  }
  EXPECT_EQ(race_end_phase, 0);
  EXPECT_EQ(next_game_state, GAME_STATE_AFTER_RACE);
  racing = -1;
}

TEST_F(RaceView, WatchedCarStepsOverCarsOutAndStaysWhenNoneIsLeft) {
  for (int i = 0; i < CAR_SLOTS; ++i) Car[i].lives = i == 3 || i == 9 ? 2 : 0;
  watched_car[0] = 3;
  select_next_car();
  EXPECT_EQ(watched_car[0], 9);
  select_next_car();
  EXPECT_EQ(watched_car[0], 3);
  select_prev_car();
  EXPECT_EQ(watched_car[0], 9);
  for (int i = 0; i < CAR_SLOTS; ++i) Car[i].lives = 0;
  select_next_car();  // ends although no car qualifies
  select_prev_car();
  EXPECT_EQ(watched_car[0], 9);
}

// A built-in track file with numbers no track should hold (the built-in
// parse checks nothing): the race runs and every view draws, and no step of
// the projection overflows (the sanitizer build would stop here).
TEST(RaceViewOfAWildTrack, HugeAndInfiniteCoordinatesDrawWithoutOverflow) {
  const std::string root = make_demo_data_root("wild-track");
  ASSERT_FALSE(root.empty());
  const std::string file = root + "/DIDUDAR/TRACK4.TRK";
  const std::string original = read_file(file);
  ASSERT_EQ(original.compare(0, 2, "  "), 0) << "the demo's track 4 is plain text";
  struct tEdit {
    int line;  // 1-based, as the file's own
    const char* number;
  };
  for (const tEdit& edit : {tEdit{2, "1e30"}, tEdit{4, "3e38"}, tEdit{149, "-2147483648"}, tEdit{5, "1e30"}}) {
    SCOPED_TRACE(::testing::Message() << "line " << edit.line << " of " << edit.number);
    // Every number of the line becomes the edit's.
    std::string text;
    int line = 1;
    for (size_t i = 0; i < original.size();) {
      const bool number = original[i] == '-' || (original[i] >= '0' && original[i] <= '9');
      if (line == edit.line && number) {
        while (i < original.size() && original[i] != ' ' && original[i] != '\n' && original[i] != '\r') ++i;
        text += edit.number;
        continue;
      }
      if (original[i] == '\n') ++line;
      text += original[i++];
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir((root + "/DIDUDAR").c_str()), 0);
    hires = -1;
    set_display_mode();
    tHeadlessRaceSetup setup;
    setup.iTrack = 4;
    setup.iCars = 16;
    ASSERT_TRUE(headless_race_begin(setup));
    for (int mode : {0, 1, 3, 4, 5, 6}) {
      view_mode[0] = mode;
      apply_view_mode(0);
      camera_init_view(0, 0);
      for (int t = 0; t < 6; ++t) {
        headless_race_step();
        draw_race_frame();
      }
    }
    headless_race_end();
    ASSERT_EQ(chdir(here), 0);
  }
}

}  // namespace
