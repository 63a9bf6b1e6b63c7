// The game random generator, the angle tables and the display modes.
#include <gtest/gtest.h>

#include <cmath>

#include "base/angle_tables.h"
#include "base/random.h"
#include "base/screen.h"

TEST(GameRandom, SequenceScalingAndCounter) {
  seed_random(1);
  random_set_count(0);
  EXPECT_EQ(rand_next(), 16838);
  EXPECT_EQ(rand_next(), 5758);
  EXPECT_EQ(rand_next(), 10113);
  EXPECT_EQ(random_get_count(), 3u);
  random_set_seed(99);  // setting the seed keeps the counter
  EXPECT_EQ(random_get_count(), 3u);
  next_random_scaled();
  EXPECT_EQ(random_get_count(), 4u);
  EXPECT_EQ(random_scale(16, 32767), 15);
  EXPECT_EQ(random_scale(16, 0), 0);
  // 32767 is the one draw that scaling moves down.
  for (uint32_t s = 0; s < 200000; ++s) {
    random_set_seed(s * 7919u);
    ASSERT_LT(next_random_scaled(), 32767);
  }
}

TEST(AngleTables, UseTheGamesConstant) {
  build_angle_tables();
  EXPECT_EQ(sin_table[4096], 1.0f);
  EXPECT_EQ(cos_table[0], 1.0f);
  EXPECT_TRUE(std::isfinite(tan_table[4096]));
  EXPECT_NEAR(tan_table[4096], -9.67e12f, 0.01e12f);
  EXPECT_NEAR(tan_table[12288], -3.22e12f, 0.01e12f);
  EXPECT_NEAR(cos_table[4096], -1.03e-13f, 0.01e-13f);
  // Half a turn lies just past pi with this constant: a tiny negative sine.
  EXPECT_NEAR(sin_table[8192], -2.07e-13f, 0.01e-13f);
}

TEST(DisplayMode, FirstCallAlwaysSwitches) {
  display_mode_current = 666;
  hires = 0;
  set_display_mode();
  EXPECT_EQ(display_mode_current, 0);
  EXPECT_EQ(scr_size, 64);
  EXPECT_EQ(screen_width, 320);
  hires = 1;
  set_display_mode();
  EXPECT_EQ(hires, -1);
  EXPECT_EQ(display_mode_current, -1);
  EXPECT_EQ(scr_size, 128);
  EXPECT_EQ(screen_width, 640);
  EXPECT_EQ(screen_height, 400);
  screen_width = 300;  // a split view narrowed the window; the next call restores it
  set_display_mode();
  EXPECT_EQ(screen_width, 640);
  EXPECT_EQ(xbase, 159);
  EXPECT_EQ(ybase, 115);
}
