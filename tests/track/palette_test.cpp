// Palettes: the file's byte order, the exact-size rule, levels, fades at both
// resolutions and in snapshot mode with their sound side, shade tables and
// the nearest-colour search.
#include <gtest/gtest.h>

#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "platform/platform.h"
#include "platform/timers.h"
#include "sound/sound.h"
#include "tests/track/render_support.h"
#include "track/palette.h"

namespace {

// File colour i: red i % 64, green i / 4, blue 63 - i % 64.
uint8_t ramp(int i, int c) { return static_cast<uint8_t>(c == 0 ? i % 64 : c == 1 ? i / 4 : 63 - i % 64); }
// A grey ramp: colour i has all components i / 4.
uint8_t grey(int i, int) { return static_cast<uint8_t>(i / 4); }

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    finish_palette_fade();
    g_snapshot_mode = 0;
    display_mode_current = 0;
    cheat_flags = 0;
    soundon = musicon = MusicCard = MusicCD = MusicOS = MusicOPL = 0;
    fade_keep_music = 0;
    g_wildmidi_song = nullptr;
    write_file("ramp.pal", palette_file(ramp));
    write_file("grey.pal", palette_file(grey));
    ASSERT_EQ(load_palette("ramp.pal"), 1);
  }
  void TearDown() override { finish_palette_fade(); }
  tScratchFolder folder;
};

TEST_F(PaletteTest, LoadStoresRedBlueGreenAtLevelZeroAndHidesTheRawBytes) {
  for (int i : {0, 1, 77, 255}) {
    EXPECT_EQ(master_palette[i * 3 + 0], ramp(i, 0)) << i;
    EXPECT_EQ(master_palette[i * 3 + 1], ramp(i, 2)) << i;  // blue
    EXPECT_EQ(master_palette[i * 3 + 2], ramp(i, 1)) << i;  // green
  }
  EXPECT_EQ(palette_level, 0);
  EXPECT_EQ(g_screen_ready, 0);
  ASSERT_NE(working_palette, nullptr);
  apply_palette_level();  // level 0: black, then presentable once a step ran
  for (int i = 0; i < PALETTE_BYTES; ++i) ASSERT_EQ(working_palette[i], 0);
}

TEST_F(PaletteTest, BadFilesAreRefusedAndKeepTheShownPalette) {
  palette_level = 32;
  apply_palette_level();
  uint8_t master_before[PALETTE_BYTES], working_before[PALETTE_BYTES];
  std::memcpy(master_before, master_palette, PALETTE_BYTES);
  const uint8_t* shown = working_palette;
  std::memcpy(working_before, shown, PALETTE_BYTES);

  write_file("short.pal", std::vector<uint8_t>(10, 5));
  write_file("long.pal", std::vector<uint8_t>(769, 5));
  write_file("empty.pal", {});
  for (const char* name : {"short.pal", "long.pal", "empty.pal", "missing.pal"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_palette(name), 0) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Failed to load palette file: ") + name + "\n");
    EXPECT_EQ(working_palette, shown) << name;
    EXPECT_EQ(std::memcmp(working_palette, working_before, PALETTE_BYTES), 0) << name;
    EXPECT_EQ(std::memcmp(master_palette, master_before, PALETTE_BYTES), 0) << name;
    EXPECT_EQ(palette_level, 32) << name;
  }
}

TEST_F(PaletteTest, GreyCheatAveragesEveryColour) {
  cheat_flags = 0x8;
  ASSERT_EQ(load_palette("ramp.pal"), 1);
  for (int i = 0; i < 256; ++i) {
    int average = (ramp(i, 0) + ramp(i, 1) + ramp(i, 2)) / 3;
    ASSERT_EQ(master_palette[i * 3], average);
    ASSERT_EQ(master_palette[i * 3 + 1], average);
    ASSERT_EQ(master_palette[i * 3 + 2], average);
  }
}

TEST_F(PaletteTest, SetPaletteLevelClampsToThirtyOneAsFullBrightness) {
  set_palette_level(40);
  EXPECT_EQ(palette_level, 31);
  EXPECT_EQ(std::memcmp(working_palette, master_palette, PALETTE_BYTES), 0);
  set_palette_level(-5);
  EXPECT_EQ(palette_level, 0);
  EXPECT_EQ(working_palette[3 * 200], 0);
}

TEST_F(PaletteTest, FadeInAtLowResolutionTakesThirtyThreeSteps) {
  tick_io_on = -1;
  frame_ticks.store(500);
  fade_palette(32);
  EXPECT_EQ(fade_palette_running(), -1);
  EXPECT_EQ(tick_io_on, 0);  // no control sampling while fading
  frame_ticks.store(900);
  int calls = 0, result = 0;
  while (result == 0 && calls < 100) {
    result = fade_palette_step();
    // Each call shows the level it stands on, from 0 up to 32.
    EXPECT_EQ(working_palette[3 * 63], (63 * calls) >> 5) << calls;
    ++calls;
  }
  EXPECT_EQ(calls, 33);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(fade_palette_running(), 0);
  EXPECT_EQ(palette_level, 32);
  EXPECT_EQ(g_screen_ready, 1);
  EXPECT_EQ(tick_io_on, -1);
  EXPECT_EQ(frame_ticks.load(), 500);  // fading time does not count
  EXPECT_EQ(fade_palette_step(), -1);
}

TEST_F(PaletteTest, FadeAtHighResolutionWaitsForTheFadeTimer) {
  display_mode_current = -1;
  fade_palette(32);
  ASSERT_NE(palette_fade.timer_id, 0);
  timer_stop(palette_fade.timer_id);  // from here on only this test ticks
  fade_ticks.store(0);
  EXPECT_EQ(fade_palette_step(), 0);
  EXPECT_EQ(palette_fade.current, 0);  // no tick, no step
  fade_timer_tick();
  EXPECT_EQ(fade_palette_step(), 0);
  EXPECT_EQ(palette_fade.current, 1);
  EXPECT_EQ(fade_palette_step(), 0);
  EXPECT_EQ(palette_fade.current, 1);
  finish_palette_fade();
  EXPECT_EQ(palette_level, 32);
}

TEST_F(PaletteTest, SnapshotModeSetsTheLevelAtOnce) {
  g_snapshot_mode = 1;
  soundon = 1;
  DIGISetMasterVolume(1000);
  fade_palette(32);
  EXPECT_EQ(fade_palette_running(), 0);
  EXPECT_EQ(palette_level, 32);
  EXPECT_EQ(g_screen_ready, 1);
  EXPECT_EQ(working_palette[3 * 63], ramp(63, 0));  // not rescaled: the file's bytes
  EXPECT_EQ(DIGIGetMasterVolume(), 1000);
}

TEST_F(PaletteTest, FadesToTheCurrentLevelStartNothing) {
  palette_level = 32;
  soundon = 1;
  DIGISetMasterVolume(1000);
  fade_palette(32);
  EXPECT_EQ(fade_palette_running(), 0);
  EXPECT_EQ(DIGIGetMasterVolume(), 32767);

  palette_level = 0;
  key_event(0x1E);
  ASSERT_EQ(key_available(), -1);
  fade_palette(0);
  EXPECT_EQ(fade_palette_running(), 0);
  EXPECT_EQ(key_available(), 0);
}

TEST_F(PaletteTest, FadeToBlackTakesTheMusicAlongUnlessKept) {
  int song = 0;
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    palette_level = 32;
    soundon = musicon = MusicCard = 1;
    g_wildmidi_song = &song;
    DIGISetMasterVolume(32767);
    fade_keep_music = keep;
    fade_palette(0);
    key_event(0x1E);
    while (fade_palette_step() == 0) {
    }
    EXPECT_EQ(palette_level, 0);
    EXPECT_EQ(key_available(), 0);  // the end of a fade to black flushes the keys
    EXPECT_EQ(DIGIGetMasterVolume(), keep ? 32767 : 0);
    EXPECT_EQ(g_wildmidi_song, keep ? &song : nullptr);
  }
}

TEST_F(PaletteTest, ShadeTablesDarkenAndTintByNearestColour) {
  ASSERT_EQ(load_palette("grey.pal"), 1);
  build_shade_tables();
  // Colour 200 is grey 50: four steps of 10 down, each found first at 4 x grey.
  EXPECT_EQ(shade_tables[0][200], 160);
  EXPECT_EQ(shade_tables[1][200], 120);
  EXPECT_EQ(shade_tables[2][200], 80);
  EXPECT_EQ(shade_tables[3][200], 40);
  // Tint toward colour 219 (grey 54): +4 from 50, at most 15 from grey 1.
  EXPECT_EQ(shade_tables[4][200], 216);
  EXPECT_EQ(shade_tables[4][4], 64);
  // Grey 1 loses nothing to a fifth; entry 0 is never written.
  EXPECT_EQ(shade_tables[3][4], 4);
  for (int t = 0; t < SHADE_TABLE_COUNT; ++t) EXPECT_EQ(shade_tables[t][0], 0);
}

TEST_F(PaletteTest, NearestColourNeverAnswersColourZero) {
  ASSERT_EQ(load_palette("grey.pal"), 1);
  // Colour 0 is grey 0, as are 1..3: the first of them wins.
  EXPECT_EQ(nearest_colour(0, 0, 0), 1);
  EXPECT_EQ(nearest_colour(63, 63, 63), 252);
  EXPECT_EQ(nearest_colour(20, 20, 21), 80);  // colours 80..83 (grey 20) tie; the first wins
}

}  // namespace
