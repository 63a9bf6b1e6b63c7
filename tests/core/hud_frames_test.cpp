// The race HUD over the race frame of the generated data: the demo race,
// 200 ticks in, drawn in software in every view layout (one view, the
// compact dashboard, the rear mirror, the team-mate inset, split screen,
// the wide view, a time trial) at 640x400 and at 320x200, with race messages
// on show. Each frame is kept as a hash of the 8-bit frame; the pictures go
// beside the zantor binary as hud_<layout>_<width>.png to be looked at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/checksums.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "core/messages.h"
#include "core/race.h"
#include "core/race_frame.h"
#include "core/race_helpers.h"
#include "core/replay_files.h"
#include "core/replay_panel.h"
#include "core/track_consumers.h"
#include "frontend/hud.h"
#include "platform/png_writer.h"
#include "tests/core/race_fixture.h"
#include "track/game_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"

namespace {

std::string demo_track_path() {
  const std::string& data = generated_data_folder();
  return data.substr(0, data.rfind('/')) + "/DEMO.TRK";
}

std::string picture_path(const std::string& name) {
  const std::string zantor = ZANTOR_BINARY;
  return zantor.substr(0, zantor.rfind('/')) + "/" + name + ".png";
}

struct tLayout {
  const char* name;
  int view0, view1;
  int player_mode;
  int cheat, detail;
  int game_type;
};

// Every layout of the race frame that changes where the HUD goes.
constexpr tLayout LAYOUTS[] = {
    {"single", 1, 1, 3, 0, 0, 0},   {"compact", 1, 1, 3, 0, 0x40000, 0}, {"mirror", 2, 1, 3, 0, 0, 0},
    {"team", 7, 1, 3, 0, 0, 0},     {"split", 1, 0, 2, 0, 0, 0},         {"wide", 0, 1, 3, 0x40, 0, 0},
    {"time-trial", 1, 1, 3, 0, 0, 2},
};

class HudFrames : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { in_data_ = std::make_unique<tInDataFolder>(); }
  void TearDown() override { in_data_.reset(); }
  std::unique_ptr<tInDataFolder> in_data_;
};

// The layout's frame after the messages have zoomed in.
uint64_t draw_layout(const tLayout& l, int width, int height) {
  view_inset = 0;
  cheat_flags = l.cheat;
  detail_flags = l.detail;
  game_type = l.game_type;
  player_mode = l.player_mode;
  player2_car = l.player_mode == 2 ? 1 : -1;
  // Row 1 first: row 0's view mode decides the inset.
  for (int row = 1; row >= 0; --row) {
    view_mode[row] = row ? l.view1 : l.view0;
    apply_view_mode(row);
    camera_init_view(watched_car[row], row);
  }
  for (tMessageSlot& m : message_slots) {
    m.iState = -2;
    m.fTargetScale = m.fStartScale = MESSAGE_SCALE_HIDDEN;
  }
  if (l.player_mode == 2) {
    set_player_message("PLAYER ONE", 0);
    set_player_message("PLAYER TWO", 1);
  } else {
    set_big_message("LAP RECORD");
    set_sub_message("00:59:12");
  }
  if (l.game_type == 2)
    for (int k = 0; k < 6; ++k) lap_time_table[0][k] = 60.0f + 1.25f * static_cast<float>(k);
  for (int i = 0; i < 30; ++i) {
    headless_race_step();
    draw_race_frame();
  }
  char name[64];
  std::snprintf(name, sizeof name, "hud_%s_%d", l.name, width);
  EXPECT_EQ(write_png_indexed(picture_path(name).c_str(), screen_buffer, master_palette, width, height), 0);
  return fnv1a64(screen_buffer, static_cast<size_t>(width) * height, FNV1A64_BASIS);
}

TEST_P(HudFrames, EveryLayoutDrawsItsHud) {
  const bool high = GetParam() == 640;
  const int width = high ? 640 : 320, height = high ? 400 : 200;
  hires = high ? -1 : 0;
  view_size = high ? 128 : 64;
  svga_setting = hires;  // the race set-up takes its resolution from here
  set_display_mode();
  const std::string path = demo_track_path();
  // What the frame shows of the settings: the player's name and the labels.
  copy_name(player_names[0], "HUMAN");
  names_mode = 1;
  tHeadlessRaceSetup setup;
  setup.szTrackPath = path.c_str();
  setup.iCars = 16;
  setup.iScriptedPlayers = 1;
  ASSERT_TRUE(headless_race_begin(setup));
  ASSERT_TRUE(renderer && game_render_is_software(renderer));
  // The messages show their target scale at once (no timer runs here).
  g_game_timer_period_ns = 0;
  for (int i = 0; i < 200; ++i) headless_race_step();
  watched_car[0] = 0;
  watched_car[1] = 1;
  // The software pipeline's arithmetic is exact in every build; a changed
  // hash is a changed picture (look at it beside the binary).
  const std::map<std::string, uint64_t> expected =
      high ? std::map<std::string, uint64_t>{{"single", 0x9db5660eb8f7198dull},  {"compact", 0xc39679a5180738b0ull},
                                             {"mirror", 0x4a26e04aec1cbd67ull},  {"team", 0x9d0f729ba7c3bc1bull},
                                             {"split", 0xa83e130bd7b4d073ull},   {"wide", 0x0453fe92fe55dc09ull},
                                             {"time-trial", 0xfce194f30f2c7e85ull}}
           : std::map<std::string, uint64_t>{{"single", 0x69047587074e3534ull},  {"compact", 0x20fa6934d40f40cbull},
                                             {"mirror", 0x96f5fbe63dfb5c47ull},  {"team", 0xb369a0f83879dc99ull},
                                             {"split", 0x151e0df84a69ac20ull},   {"wide", 0x44aa32ca34e6f770ull},
                                             {"time-trial", 0x7f78714c8cfe5cddull}};
  for (const tLayout& l : LAYOUTS) {
    const uint64_t hash = draw_layout(l, width, height);
    EXPECT_EQ(hash, expected.at(l.name)) << "look at " << picture_path(std::string("hud_") + l.name + "_" +
                                                                        std::to_string(width));
  }
  player_mode = 3;
  player2_car = -1;
  cheat_flags = detail_flags = game_type = 0;
  view_inset = 0;
  headless_race_end();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, HudFrames, ::testing::Values(640, 320));

// The replay file menus print in the race's panel font: the title in the
// actions colour, the chosen line plain, the others dimmed.
TEST(ReplayMenuText, FileOperationsPrintInThePanelFont) {
  tInDataFolder in_data;
  hires = -1;
  set_display_mode();
  scr_size = 128;
  if (!screen_buffer) screen_buffer = static_cast<uint8_t*>(getbuffer(SCREEN_BUFFER_SIZE));
  load_palette("palette.pal");
  build_shade_tables();
  load_hud_pictures();
  std::memset(screen_buffer, 0, SCREEN_BUFFER_SIZE);
  const int32_t saved_mode = replay_mode;
  replay_mode = 2;
  replay_panel_visible = 0;
  replay_panel_state = 5;
  replay_file_option = 1;
  for (int slot = 48; slot <= 51; ++slot) front_texts[slot][0] = '\0';  // the built-in wording
  replay_file_menu();
  // Rows of each line (320x200 units doubled): the title at 47, the lines
  // at 67, 77 and 87.
  auto colours_in_row = [](int units) {
    std::set<int> seen;
    for (int y = units * 2; y < units * 2 + 14; ++y)
      for (int x = 0; x < 640; ++x) seen.insert(screen_buffer[y * 640 + x]);
    return seen;
  };
  EXPECT_TRUE(colours_in_row(47).count(231));
  EXPECT_TRUE(colours_in_row(67).count(131));
  EXPECT_TRUE(colours_in_row(77).count(143));
  EXPECT_FALSE(colours_in_row(77).count(131));
  EXPECT_TRUE(colours_in_row(87).count(131));
  EXPECT_EQ(write_png_indexed(picture_path("hud_replay_menu").c_str(), screen_buffer, master_palette, 640, 400), 0);
  replay_panel_state = 0;
  replay_mode = saved_mode;
  free_hud_pictures();
}

}  // namespace

namespace {

// The race frame's own texts over the demo race (640x400): the show races'
// result sequence, the attract demo's lines and the network notices.
class RaceTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    in_data_ = std::make_unique<tInDataFolder>();
    hires = svga_setting = -1;
    view_size = 128;
    set_display_mode();
    path_ = demo_track_path();
    tHeadlessRaceSetup setup;
    setup.szTrackPath = path_.c_str();
    setup.iCars = 16;
    setup.iScriptedPlayers = 1;
    ASSERT_TRUE(headless_race_begin(setup));
    g_game_timer_period_ns = 0;
    for (int i = 0; i < 200; ++i) headless_race_step();
    watched_car[0] = 0;
    draw_race_frame();
  }
  void TearDown() override {
    show_race = attract_demo = network_on = 0;
    finish_stage = finish_announce_step = finish_announced = 0;
    game_state = GAME_STATE_RACE;
    headless_race_end();
    in_data_.reset();
  }
  // Slot 0's line after one HUD pass over a free slot.
  std::string next_line() {
    message_slots[0].iState = -2;
    draw_race_hud(screen_buffer, watched_car[0]);
    return message_slots[0].iState == -2 ? "" : message_slots[0].szText;
  }
  std::unique_ptr<tInDataFolder> in_data_;
  std::string path_;
};

TEST_F(RaceTexts, ShowRacesTellTheirResultsOneLineAtATime) {
  show_race = -1;
  std::snprintf(driver_names[0], sizeof driver_names[0], "%s", "HUMAN");
  // The closing race's finish: the camera's car, then a wait until the
  // finish effect starts the season's end at step 3.
  finish_stage = 2;
  Car[0].race_position = 3;
  std::vector<std::string> closing;
  for (int i = 0; i < 4; ++i) closing.push_back(next_line());
  EXPECT_EQ(closing, (std::vector<std::string>{"4TH", "HUMAN", "", ""}));
  EXPECT_EQ(finish_announce_step, 2);
  finish_stage = 16;
  finish_announce_step = 3;
  closing.clear();
  for (int i = 0; i < 6; ++i) closing.push_back(next_line());
  EXPECT_EQ(closing,
            (std::vector<std::string>{"THE SEASON IS OVER", "THANK YOU", "SEE YOU NEXT SEASON", "", "", ""}));
  EXPECT_EQ(finish_announce_step, 8);  // no wrecks to tell: the sequence ends

  finish_stage = finish_announce_step = 0;
  game_state = GAME_STATE_WINNER_RACE;
  result_order[0] = 5;
  std::vector<std::string> winner;
  for (int i = 0; i < 6; ++i) winner.push_back(next_line());
  EXPECT_EQ(winner, (std::vector<std::string>{std::string("THE WINNER ") + driver_names[5], "WELL DRIVEN", "", "",
                                              "", ""}));
  EXPECT_EQ(finish_announce_step, 5);
  finish_announced = -1;  // the closing words were queued: nothing more
  EXPECT_EQ(next_line(), "");
}

// A smaller view keeps its HUD inside its window: at scale 96 the 480 x 300
// window sits at (80, 50) of the frame, its dashboard with it.
TEST_F(RaceTexts, ASmallerViewDrawsItsHudInsideItsWindow) {
  scr_size = 96;
  view_mode[0] = 1;
  apply_view_mode(0);
  draw_race_frame();
  int outside = 0, inside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool in = x >= 80 && x < 560 && y >= 50 && y < 350;
      (in ? inside : outside) += screen_buffer[y * 640 + x] != 0;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 100000);
  // The speed's unit block at (W - 25, 172) units of the window.
  bool unit = false;
  for (int y = 50 + 172 * 96 / 64; y < 50 + 182 * 96 / 64; ++y)
    for (int x = 80 + 480 - 25 * 96 / 64; x < 560; ++x) unit |= screen_buffer[y * 640 + x] != 0;
  EXPECT_TRUE(unit);
  scr_size = 128;
}

TEST_F(RaceTexts, AttractDemoAndNetworkNotices) {
  attract_demo = -1;
  EXPECT_EQ(next_line(), "DEMONSTRATION");
  EXPECT_STREQ(message_slots[0].szSecond, "PRESS ANY KEY");
  attract_demo = 0;

  network_on = 2;
  net_mode = NET_MODE_LEGACY;
  std::snprintf(player_names[1], sizeof player_names[1], "%s", "RIVAL");
  net_chat_from = 1;
  std::snprintf(net_chat_text, sizeof net_chat_text, "%s", "HELLO");
  EXPECT_EQ(next_line(), "MESSAGE FROM RIVAL");
  EXPECT_STREQ(message_slots[0].szSecond, "HELLO");
  EXPECT_EQ(net_chat_from, -1);  // taken once
  net_taunt_received = 2;
  EXPECT_EQ(next_line(), "MESSAGE");
  EXPECT_STREQ(message_slots[0].szSecond, net_taunts[2]);

  // "WAITING FOR PLAYERS" blinks with a period of 16 ticks while a node is
  // missing, in colour 207 on the middle rows.
  nodes_reported = 1;
  auto waiting_pixels = [] {
    int n = 0;
    for (int i = 190 * 640; i < 220 * 640; ++i) n += screen_buffer[i] == 207;
    return n;
  };
  timer_ticks.store(0);
  draw_race_frame();
  EXPECT_GT(waiting_pixels(), 50);
  timer_ticks.store(8);
  draw_race_frame();
  EXPECT_EQ(waiting_pixels(), 0);
  nodes_reported = 0;
  timer_ticks.store(0);
}

}  // namespace
