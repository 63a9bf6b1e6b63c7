// The race HUD on fixture pictures: the glyph blitters and printers (scale,
// advance, raised glyphs, colours, clipping), race times, the message slots
// with their zoom, the minimap's lines, outline and dots, and the
// dashboard's cells at their limits. The fixture fonts draw every glyph as a
// block of a colour of its own, so that a pixel tells which glyph lies where.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <SDL3/SDL_timer.h>

#include "base/angle_tables.h"
#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/messages.h"
#include "core/track_consumers.h"
#include "frontend/hud.h"
#include "frontend/render_helpers.h"
#include "tests/track/render_support.h"
#include "track/font_maps.h"
#include "track/game_renderer.h"
#include "track/hud_lines.h"
#include "track/language.h"
#include "track/picture.h"
#include "track/track_data.h"

namespace {

// A sheet of `count` glyphs, each w x h of the colour base + glyph.
uint8_t* uniform_sheet(int count, int w, int h, int base) {
  std::vector<tTestBlock> blocks;
  for (int g = 0; g < count; ++g) blocks.push_back({w, h, std::vector<uint8_t>(w * h, static_cast<uint8_t>(base + g))});
  return make_block_sheet(blocks);
}

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_frame(640, 400);
    hud_target = screen_buffer;
    scr_size = 64;
    reset_font_maps();
    g_snapshot_mode = 0;
  }
  void TearDown() override {
    for (uint8_t*& s : sheets_) release_buffer(&s);
    for (uint8_t*& p : hud_pictures) p = nullptr;
    hud_target = nullptr;
    scr_size = 64;
  }
  uint8_t* sheet(int count, int w, int h, int base) {
    sheets_.push_back(uniform_sheet(count, w, h, base));
    return sheets_.back();
  }
  uint8_t* keep(uint8_t* s) {
    sheets_.push_back(s);
    return s;
  }
  uint8_t at(int x, int y) const { return screen_buffer[y * screen_width + x]; }
  // The box around every changed pixel: x0, y0, x1, y1 (inclusive).
  std::vector<int> box() const {
    std::vector<int> b = {1 << 30, 1 << 30, -1, -1};
    for (auto [x, y] : changed_pixels(0)) {
      b[0] = std::min(b[0], x);
      b[1] = std::min(b[1], y);
      b[2] = std::max(b[2], x);
      b[3] = std::max(b[3], y);
    }
    return b;
  }
  std::vector<uint8_t*> sheets_;
};

// ---- printers ----

TEST_F(HudTest, GlyphsScaleAndAdvanceByTheScreenSize) {
  const uint8_t* font = sheet(40, 6, 7, 1);
  struct tCase {
    int scale, width, height, advance, space;
  } cases[] = {{64, 6, 7, 6, 4}, {128, 12, 14, 12, 8}, {96, 9, 11, 9, 6}};
  for (const tCase& c : cases) {
    reset_frame(640, 400);
    scr_size = c.scale;
    int x = 10, y = 20;
    hud_glyph(font, 'A', &x, &y, 1);
    EXPECT_EQ(x, 10 + c.advance) << c.scale;
    const std::vector<int> b = box();
    EXPECT_EQ(b[2] - b[0] + 1, c.width) << c.scale;
    EXPECT_EQ(b[3] - b[1] + 1, c.height) << c.scale;
    EXPECT_EQ(at(10, 20), 1);  // glyph 0, from the pen on
    hud_glyph(font, ' ', &x, &y, 1);
    EXPECT_EQ(x, 10 + c.advance + c.space) << c.scale;
    EXPECT_EQ(changed_pixels(0).size(), static_cast<size_t>(c.width * c.height));
  }
}

TEST_F(HudTest, PrintersRaiseByte138CentreAndRecolour) {
  const uint8_t* hud = sheet(40, 6, 7, 1);
  hud_print(hud, "A\x8a"
                 "B",
            10, 20);
  EXPECT_EQ(at(10, 20), 1);   // A on the line
  EXPECT_EQ(at(16, 18), 38);  // 138 (glyph 37) two pixels higher
  EXPECT_EQ(at(16, 17), 0);
  EXPECT_EQ(at(22, 20), 2);   // B back on the line
  EXPECT_EQ(at(22, 19), 0);

  reset_frame(640, 400);
  const uint8_t* wide = sheet(40, 7, 7, 1);
  hud_print_centred(wide, "AB", 100, 50);  // 3 + 3 units left of x
  EXPECT_EQ(box()[0], 94);
  reset_frame(640, 400);
  scr_size = 128;
  hud_print_centred(wide, "AB", 100, 50);
  EXPECT_EQ(box()[0], 188);
  scr_size = 64;

  // The coloured printer turns 143 into the colour and keeps the rest; the
  // font2 map lifts glyph 52 (code 152) by its offset of 3.
  reset_frame(640, 400);
  std::vector<tTestBlock> blocks(88, {2, 1, {143, 9}});
  const uint8_t* panel = keep(make_block_sheet(blocks));
  hud_print_coloured(panel, "A", 10, 10, 40);
  EXPECT_EQ(at(10, 10), 40);
  EXPECT_EQ(at(11, 10), 9);
  hud_print_font2(panel, "\x98", 20, 10);
  EXPECT_EQ(at(20, 7), 143);
  EXPECT_EQ(at(20, 10), 0);
}

TEST_F(HudTest, MirroredTextRunsLeftwardsWithFlippedGlyphs) {
  std::vector<uint8_t> pixels(6 * 2, 2);
  pixels[0] = pixels[6] = 1;  // the glyph's left column
  const uint8_t* font = keep(make_block_sheet(std::vector<tTestBlock>(40, {6, 2, pixels})));
  hud_print_mirrored(font, "AB", 100, 10);
  EXPECT_EQ(at(100, 10), 1);  // the left column now on the right
  EXPECT_EQ(at(95, 10), 2);
  EXPECT_EQ(at(94, 10), 1);   // the second glyph starts where the first ended
  EXPECT_EQ(at(101, 10), 0);
}

TEST_F(HudTest, EverythingClipsToTheDrawableArea) {
  const uint8_t* font = sheet(40, 6, 7, 1);
  // The lower view of a split screen: 640 x 100 pixels from row 200.
  screen_height = 100;
  hud_target = screen_buffer + 200 * 640;
  int x = -3, y = -3;
  hud_glyph(font, 'A', &x, &y, 1);
  x = 636;
  y = 97;
  hud_glyph(font, 'A', &x, &y, 1);
  std::vector<uint8_t> block(10 * 10, 7);
  const uint8_t* sheet10 = keep(make_block_sheet({{10, 10, block}}));
  game_render_sw_print_block_impl(hud_target + 95 * 640 + 10, sheet10, 0);
  screen_height = 400;
  std::set<std::pair<int, int>> drawn;
  for (auto p : changed_pixels(0)) drawn.insert(p);
  for (auto [px, py] : drawn) {
    EXPECT_GE(py, 200);
    EXPECT_LT(py, 300);
  }
  // 3 x 4 of the first glyph, 4 x 3 of the second, 10 x 5 of the block.
  EXPECT_EQ(drawn.size(), 12u + 12u + 50u);

  // No target: nothing drawn, the pen still moves. A map entry whose block
  // the sheet lacks is a space.
  reset_frame(640, 400);
  hud_target = nullptr;
  x = 10;
  y = 10;
  hud_glyph(font, 'A', &x, &y, 1);
  EXPECT_EQ(x, 16);
  hud_target = screen_buffer;
  const uint8_t* short_font = sheet(5, 6, 7, 1);
  hud_glyph(short_font, 'Z', &x, &y, 1);
  EXPECT_EQ(x, 20);
  EXPECT_TRUE(changed_pixels(0).empty());
}

// ---- race times ----

TEST_F(HudTest, RaceTimesRoundTheSameWayOnEveryScreen) {
  // trunc(seconds x 100.0) in double: 0.29f is 0.28999999 and gives 28
  // hundredths (a float product would round to 29); 187.34f gives 18733.
  struct tCase {
    float seconds;
    const char* text;
    int32_t hundredths;
  } cases[] = {{-0.5f, "--:--:--", -50},   {-0.001f, "00:00:00", 0},        {0.29f, "00:00:29", 29},
               {62.349f, "01:02:34", 6234}, {187.34f, "03:07:34", 18734},   {5999.99f, "99:59:99", 599999},
               {6000.0f, "99:59:99", 600000}, {1e30f, "99:59:99", INT32_MAX}, {NAN, "--:--:--", -1},
               {-INFINITY, "--:--:--", INT32_MIN}};
  // The dashboard's time draws the same digits at its fixed places.
  const uint8_t* font2 = sheet(88, 3, 3, 100);
  hud_pictures[1] = const_cast<uint8_t*>(font2);
  for (const tCase& c : cases) {
    char text[9];
    std::memset(text, 'x', sizeof text);
    format_race_time(text, c.seconds);
    EXPECT_STREQ(text, c.text) << c.seconds;
    EXPECT_EQ(race_time_hundredths(c.seconds), c.hundredths) << c.seconds;
    reset_frame(640, 400);
    draw_hud_time(c.seconds, 10, 10);
    static const int OFFSETS[8] = {0, 9, 18, 21, 30, 39, 42, 51};
    std::string drawn;
    for (int i = 0; i < 8; ++i) {
      const int g = at(10 + OFFSETS[i] + 1, 11) - 100;
      for (int code = 0; code < 256; ++code)
        if (font2_ascii[code] == g && (code == '-' || code == ':' || (code >= '0' && code <= '9'))) {
          drawn += static_cast<char>(code);
          break;
        }
    }
    EXPECT_EQ(drawn, c.text) << c.seconds;
  }
}

// ---- messages ----

class RaceMessages : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    finish_stage = 0;
    for (tMessageSlot& m : message_slots) {
      m = tMessageSlot{};
      m.iState = -2;
      m.fTargetScale = m.fStartScale = MESSAGE_SCALE_HIDDEN;
    }
  }
  int ticks_until_held(int slot) {
    int ticks = 0;
    while (message_slots[slot].iState <= 0 && ticks < 1000) {
      animate_messages(slot);
      ++ticks;
    }
    return ticks;
  }
};

TEST_F(RaceMessages, SlotsZoomInHoldZoomOutAndTakeNewTexts) {
  tMessageSlot& m = message_slots[0];
  set_player_message("HELLO", 0);
  EXPECT_EQ(m.iState, 0);
  EXPECT_EQ(m.iKind, -1);
  EXPECT_EQ(ticks_until_held(0), 24);  // 32768 x (1/1.3)^24 is below 64
  EXPECT_EQ(m.iState, 72);
  EXPECT_EQ(m.fTargetScale, 64.0f);

  // A new text while held holds again without zooming.
  for (int i = 0; i < 30; ++i) animate_messages(0);
  set_player_message("AGAIN", 0);
  EXPECT_EQ(m.iState, 72);
  EXPECT_EQ(m.fTargetScale, 64.0f);
  EXPECT_STREQ(m.szText, "AGAIN");

  // One arriving while the old text zooms out zooms back in from that size.
  for (int i = 0; i < 75; ++i) animate_messages(0);
  ASSERT_EQ(m.iState, -1);
  const float out_scale = m.fTargetScale;
  EXPECT_GT(out_scale, 64.0f);
  set_player_message("BACK", 0);
  EXPECT_EQ(m.iState, 0);
  EXPECT_EQ(m.fTargetScale, out_scale);

  // A big message cannot take slot 0 from a player message, and its second
  // line goes with it.
  set_big_message("BIG");
  EXPECT_STREQ(m.szText, "BACK");
  set_sub_message("SUB");
  EXPECT_EQ(m.iSecondLine, 0);

  // Slot 1 is player 2's alone; texts longer than a slot are cut.
  set_player_message("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
  EXPECT_STREQ(message_slots[1].szText, "ABCDEFGHIJKLMNOPQRSTUVW");
  set_player_message("NOWHERE", 2);  // no such slot
}

TEST_F(RaceMessages, BigMessagesTakeAFreeSlotWithTheirSecondLine) {
  tMessageSlot& m = message_slots[0];
  set_big_message("LAP RECORD");
  EXPECT_EQ(m.iKind, 0);
  EXPECT_EQ(m.iState, 0);
  set_sub_message("00:59:12");
  EXPECT_EQ(m.iSecondLine, -1);
  EXPECT_STREQ(m.szSecond, "00:59:12");
  ticks_until_held(0);
  set_big_message("FASTEST LAP");  // a held big message takes the next one
  EXPECT_EQ(m.iState, 72);
  EXPECT_EQ(m.iSecondLine, 0);
}

TEST_F(RaceMessages, ZoomScaleAndLinePlacement) {
  tMessageSlot& m = message_slots[0];
  m.fStartScale = 128;
  m.fTargetScale = 64;
  m.uStartTime = SDL_GetTicksNS();
  const uint64_t period = g_game_timer_period_ns;
  g_game_timer_period_ns = 1000000000ull;  // a slow tick: the scale has moved by the part of it that passed
  const float scale = message_zoom_scale(0);
  const double passed = static_cast<double>(SDL_GetTicksNS() - m.uStartTime) / 1e9;
  EXPECT_LE(scale, 128.0f);
  EXPECT_GE(scale, 128.0f - 64.0f * static_cast<float>(passed < 1 ? passed : 1) - 1e-3f);
  g_snapshot_mode = 1;  // snapshots take the target at once
  EXPECT_EQ(message_zoom_scale(0), 64.0f);
  g_game_timer_period_ns = period;

  // A line of 30 glyphs 10 wide at scale 64 is 330 units: shrunk to 310,
  // it starts 155 units left of the centre; a short one is centred.
  const uint8_t* font = sheet(88, 10, 10, 1);
  player_mode = 0;
  cheat_flags = 0;
  attract_demo = 0;
  view_mode[0] = 0;
  m.iKind = 0;
  scr_size = 128;
  draw_zoom_message("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", font2_ascii, font, 0, font2_ascii_offsets);
  EXPECT_EQ(box()[0], 10);
  EXPECT_EQ(box()[1], 63 * 2);
  reset_frame(640, 400);
  draw_zoom_message("AB", font2_ascii, font, 0, font2_ascii_offsets);
  EXPECT_EQ(box()[0], (160 - 11) * 2);
  // A big message shows only below scale 1024, a player message up to 32768.
  reset_frame(640, 400);
  m.fTargetScale = m.fStartScale = 2000;
  draw_zoom_message("AB", font2_ascii, font, 0, font2_ascii_offsets);
  EXPECT_TRUE(changed_pixels(0).empty());
  m.iKind = -1;
  draw_zoom_message("AB", font2_ascii, font, 0, font2_ascii_offsets);
  EXPECT_FALSE(changed_pixels(0).empty());
  g_snapshot_mode = 0;
}

// ---- minimap ----

TEST_F(HudTest, LinesAreSteppedAndClipped) {
  struct tCase {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  } cases[] = {
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
      {6, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
      {2, 0, 3, 5, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}}},
      {-5, 3, 4, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}},  // cut at x 0
      {5, 5, 5, 40, {{5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}}},   // cut at the bottom
      {25, 1, 30, 8, {}},                                        // wholly right of the view
      {-100000000, 5, 100000000, 5, {}},                         // far ends, no overflow
  };
  for (const tCase& c : cases) {
    reset_frame(20, 10);
    draw_line_clipped(screen_buffer, c.x1, c.y1, c.x2, c.y2, 9);
    std::set<std::pair<int, int>> drawn;
    for (auto p : changed_pixels(0)) drawn.insert(p);
    if (c.x1 == -100000000)
      EXPECT_EQ(drawn.size(), 20u);
    else
      EXPECT_EQ(drawn, c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// Ten chunks round a ring whose first step points up the map (no turn), at
// scale 1: chunk k lies at pixel (38 + x, 160 - y), x and y cut toward zero
// (the half units keep the map's slight turn of one angle unit from
// moving a point).
class Minimap : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    if (sin_table[4096] == 0) build_angle_tables();
    reset_frame(320, 200);
    const float ring[10][2] = {{0, 0},         {0, 10},       {0.5f, 20.5f},  {-10.5f, 30.5f},  {-20.5f, 30.5f},
                               {-30.5f, 20.5f}, {-30.5f, 10.5f}, {-30.5f, 0.5f}, {-20.5f, -10.5f}, {-10.5f, -10.5f}};
    chunk_count = 10;
    for (int k = 0; k < 10; ++k) {
      track_chunks[k] = tTrackChunk{};
      track_chunks[k].fRotation[0][0] = 1;
      track_chunks[k].fNegCentre[0] = -ring[k][0];
      track_chunks[k].fNegCentre[1] = -ring[k][1];
      for (int32_t& w : chunk_surface_words[k]) w = 0;
    }
    chunk_surface_words[8][1] = 0x1000000;  // the segment 4 -> 8 in the second colour
    track_map_scale = 1;
    track_map_step = 4;
    cheat_flags = 0;
    numcars = 3;
    for (int i = 0; i < CAR_SLOTS; ++i) {
      Car[i] = tCar{};
      Car[i].car_index = i;
      Car[i].lives = i < 3 ? 1 : -1;
    }
    Car[0].race_position = 1;
    Car[1].race_position = 0;  // the leader, off the chunks at world (-10.5, 0.5)
    Car[1].cur_chunk = -1;
    Car[1].pos[0] = -10.5f;
    Car[1].pos[1] = 0.5f;
    Car[1].design = 2;
    Car[2].lives = 0;  // out: no dot
    Car[2].pos[0] = 5.5f;
  }
};

TEST_F(Minimap, OutlineJoinsEveryStepthChunkAndDotsTheCars) {
  timer_ticks.store(8);
  draw_minimap(screen_buffer, 0);
  EXPECT_EQ(at(28, 145), 131);  // 0 -> 4
  EXPECT_EQ(at(29, 145), 112);  // its shadow one pixel right
  EXPECT_EQ(at(18, 150), 205);  // 4 -> 8, chunk 8 flagged
  EXPECT_EQ(at(19, 150), 112);
  EXPECT_EQ(at(28, 165), 131);  // 8 -> 0 takes chunk 9's colour
  EXPECT_EQ(at(38, 140), 0);    // chunk 2 is not a corner
  EXPECT_EQ(at(37, 159), 139);  // the start point around chunk 0
  // The view car's cross (design 0) over the start point.
  for (int k = -2; k <= 2; ++k) {
    EXPECT_EQ(at(38 + k, 160), 255);
    EXPECT_EQ(at(38, 160 + k), 255);
  }
  EXPECT_EQ(at(28, 160), 231);  // the leader, placed by its world position
  EXPECT_EQ(at(27, 160), 231);
  EXPECT_EQ(at(27, 159), 0);
  EXPECT_EQ(at(43, 160), 0);    // the car out has no dot

  // The leader's dot is shown 8 ticks and hidden 8.
  reset_frame(320, 200);
  timer_ticks.store(16);
  draw_minimap(screen_buffer, 0);
  EXPECT_EQ(at(28, 160), 0);
  EXPECT_EQ(at(38, 160), 255);
  // No outline without a positive scale.
  reset_frame(320, 200);
  track_map_scale = 0;
  draw_minimap(screen_buffer, 0);
  EXPECT_TRUE(changed_pixels(0).empty());
  timer_ticks.store(0);
}

// ---- dashboard ----

// Fixture pictures: the HUD font's glyph g is colour 1 + g, the panel
// font's 100 + g, panel block b 50 + b (4 x 4), car icon b 90 + b.
class Dashboard : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    if (sin_table[4096] == 0) build_angle_tables();
    renderer = nullptr;
    hud_pictures[0] = sheet(40, 3, 3, 1);
    hud_pictures[1] = sheet(88, 3, 3, 100);
    hud_pictures[2] = sheet(34, 4, 4, 50);
    hud_pictures[3] = sheet(72, 3, 3, 1);
    hud_pictures[4] = sheet(9, 4, 4, 90);
    chunk_count = 0;  // no minimap
    for (int i = 0; i < LANGUAGE_TEXT_SLOTS; ++i) front_texts[i][0] = '\0';
    std::strcpy(front_texts[4], "L");
    std::strcpy(front_texts[24], "G");
    Car[0] = tCar{};
    Car[0].health = 100;
    Car[0].lives = 0;
    Car[0].best_lap = 9999.99f;
    watched_car[0] = 0;
    view_mode[0] = 1;
    detail_flags = cheat_flags = 0;
    player_mode = game_type = replay_mode = network_on = 0;
    race_car_count = 1;
    hires = -1;
  }
  // The HUD font's glyph at a pixel, as a character ('?' for none).
  char font1_at(int x, int y) const {
    const int g = at(x, y) - 1;
    for (int code = '0'; code <= 'Z'; ++code)
      if (font1_ascii[code] == g) return static_cast<char>(code);
    return '?';
  }
};

TEST_F(Dashboard, CompactCellsAtTheirLimits) {
  reset_frame(320, 150);  // a view under 200 rows high
  struct tCase {
    int gear, laps;
    char gear_shown;
    const char* laps_shown;
  } cases[] = {{-1, 0, 'N', "?1"}, {-2, 120, 'R', "99"}, {2, 9, '3', "?9"}, {-3, 200, 'R', "?1"}};
  for (const tCase& c : cases) {
    reset_frame(320, 150);
    Car[0].gear = static_cast<int8_t>(c.gear);
    Car[0].laps_done = static_cast<uint8_t>(c.laps);
    draw_hud(screen_buffer, 0);
    EXPECT_EQ(font1_at(320 - 8, 150 - 16), c.gear_shown) << c.gear;
    EXPECT_EQ(font1_at(320 - 12, 4), c.laps_shown[0]) << c.laps;
    EXPECT_EQ(font1_at(320 - 8, 4), c.laps_shown[1]) << c.laps;
  }
  // The bars: revs in colour 255, damage in 231, inside 22 x 7 frames.
  reset_frame(320, 150);
  Car[0].rpm = 0.5f;     // 10 of 20 pixels
  Car[0].health = 0;     // all 20
  draw_hud(screen_buffer, 0);
  EXPECT_EQ(at(320 - 24, 150 - 24), 112);
  EXPECT_EQ(at(320 - 23 + 9, 150 - 23), 255);
  EXPECT_EQ(at(320 - 23 + 10, 150 - 23), 0);
  EXPECT_EQ(at(320 - 23 + 19, 150 - 32 + 1), 231);
  EXPECT_EQ(at(320 - 3, 150 - 32 + 1), 112);
}

TEST_F(Dashboard, FullLayoutBlocksCellsAndTimes) {
  scr_size = 128;  // 640 x 400
  struct tCase {
    int gear, laps, kills;
  } cases[] = {{-1, 120, 10}, {-2, 0, 8}};
  for (const tCase& c : cases) {
    reset_frame(640, 400);
    Car[0].gear = static_cast<int8_t>(c.gear);
    Car[0].laps_done = static_cast<uint8_t>(c.laps);
    Car[0].kills = static_cast<uint8_t>(c.kills);
    draw_hud(screen_buffer, 0);
    EXPECT_EQ(at(640 - 28, 362), 50 + c.gear + 3) << "gear block " << c.gear + 3;
    if (c.laps == 120) {  // 99: two large 9s, the second 3 pixels of 640/320 on
      EXPECT_EQ(at(640 - 78, 50), 50 + 31);
      EXPECT_EQ(at(640 - 78 + 6, 50), 50 + 31);
    } else {  // lap 1
      EXPECT_EQ(at(640 - 76, 50), 50 + 23);
    }
    if (c.kills == 10) {  // one wreck icon, then the digits 1 and 0
      EXPECT_EQ(at(640 - 288, 356), 98);
      EXPECT_EQ(at(640 - 244, 356), 50 + 10);
      EXPECT_EQ(at(640 - 220, 356), 50 + 9);
      EXPECT_EQ(at(640 - 200, 356), 0);
    } else {  // eight icons
      for (int k = 0; k < 8; ++k) EXPECT_EQ(at(640 - 2 * (100 + 22 * k), 356), 98) << k;
    }
  }
  // Charge cells: design 8 with 3 charges fills three of eight; design 7 has none.
  Car[0].design = 8;
  Car[0].ability_charges = 3;
  reset_frame(640, 400);
  draw_hud(screen_buffer, 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(at(8 * i + 1, 400 - 8), 112) << i;
    EXPECT_EQ(at(8 * i + 3, 400 - 5), i < 3 ? 171 : 0) << i;
  }
  Car[0].design = 7;
  reset_frame(640, 400);
  draw_hud(screen_buffer, 0);
  EXPECT_EQ(at(1, 400 - 8), 0);
  // A best lap still at 9999.99 shows dashes at every digit of row 2.
  for (int off : {0, 9, 21, 30, 42, 51}) EXPECT_EQ(at(2 * (157 + off) + 1, 2 * 14 + 1), 100 + 44) << off;
  EXPECT_EQ(at(2 * (157 + 18) + 1, 2 * 14 + 1), 100 + 47);
}

TEST_F(Dashboard, GaugeSegmentsFollowRevsAndDamage) {
  const uint8_t values[] = {1, 24, 25, 48, 255, 227, 171, 170, 77};
  const int n = sizeof values;
  const uint8_t* panel = keep(make_block_sheet({{n, 1, std::vector<uint8_t>(values, values + n)}}));
  struct tCase {
    float rpm, health;
    std::vector<int> colours;
  } cases[] = {
      {0.5f, 100, {243, 243, 237, 237, 123, 123, 123, 123, 77}},
      {0.5f, 50, {243, 243, 237, 237, 255, 123, 171, 123, 77}},  // damage level 6
      {1.0f, 0, {243, 243, 243, 243, 255, 227, 171, 170, 77}},
  };
  for (const tCase& c : cases) {
    reset_frame(640, 400);
    Car[0].rpm = c.rpm;
    Car[0].health = c.health;
    draw_hud_gauge(screen_buffer + 10 * 640 + 10, panel, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(at(10 + i, 10), c.colours[i]) << c.health << " " << i;
  }
}

}  // namespace
