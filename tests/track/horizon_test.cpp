// The software horizon fill: sky (145) above and the anchor chunk's ground
// colour below the camera's horizon line, by pitch and roll, in a 320x200
// view (scr_size 64, centre 159/115, VIEWDIST 270); sky objects off.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/angle_tables.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "track/horizon.h"
#include "track/track_data.h"
#include "track/track_scene.h"

namespace {

constexpr int W = 320, H = 200;
constexpr uint8_t SKY = SKY_COLOUR, GROUND = 0x37;

class Horizon : public ::testing::Test {
 protected:
  void SetUp() override {
    build_angle_tables();
    saved_ = {screen_width, screen_height, scr_size, xbase, ybase, VIEWDIST, detail_flags, chunk_count, camera_chunk};
    screen_width = W;
    screen_height = H;
    scr_size = 64;
    xbase = 159;
    ybase = 115;
    VIEWDIST = 270;
    detail_flags = 0x8;  // no sky objects: the fill alone
    chunk_count = 4;
    camera_chunk = 2;
    chunk_horizon_words[2] = 0x1200 | GROUND;
    frame_.assign(W * H, 0xEE);
  }
  void TearDown() override {
    screen_width = saved_[0];
    screen_height = saved_[1];
    scr_size = saved_[2];
    xbase = saved_[3];
    ybase = saved_[4];
    VIEWDIST = saved_[5];
    detail_flags = saved_[6];
    chunk_count = saved_[7];
    camera_chunk = saved_[8];
    camera_pitch = camera_roll = 0;
  }
  void fill(int pitch, int roll) {
    camera_pitch = pitch;
    camera_roll = roll;
    draw_horizon_sw(frame_.data());
  }
  // The first column of row y whose colour differs from column 0 (W: none).
  int split_of_row(int y) const {
    for (int x = 1; x < W; ++x)
      if (frame_[y * W + x] != frame_[y * W]) return x;
    return W;
  }
  int rows_of(uint8_t colour) const {
    int rows = 0;
    for (int y = 0; y < H; ++y) rows += split_of_row(y) == W && frame_[y * W] == colour;
    return rows;
  }
  std::vector<uint8_t> frame_;
  std::vector<int32_t> saved_;
};

TEST_F(Horizon, LevelCameraHasEightyFourRowsOfSky) {
  fill(0, 0);  // yc = 199 - 115 = 84 rows above the line
  EXPECT_EQ(rows_of(SKY), 84);
  EXPECT_EQ(rows_of(GROUND), H - 84);
  EXPECT_EQ(frame_[83 * W], SKY);
  EXPECT_EQ(frame_[84 * W], GROUND);
}

TEST_F(Horizon, SteepPitchFillsOneColourAndNoHorizonBitIsSkyEverywhere) {
  fill(2048, 0);  // sin 45 degrees just above 0.7: looking up
  EXPECT_EQ(rows_of(SKY), H);
  fill(16384 - 2048, 0);  // looking down
  EXPECT_EQ(rows_of(GROUND), H);
  detail_flags |= 0x10;
  fill(16384 - 2048, 0);
  EXPECT_EQ(rows_of(SKY), H);
  fill(0, 1024);
  EXPECT_EQ(rows_of(SKY), H);
}

TEST_F(Horizon, UpsideDownPutsTheGroundOnTop) {
  fill(0, 8192);  // rolled half a turn: the roll's sine is 0, the level fill
  EXPECT_EQ(rows_of(GROUND), 84);  // (84 x 64 + 32) / 64
  EXPECT_EQ(frame_[0], GROUND);
  EXPECT_EQ(frame_[(H - 1) * W], SKY);
}

TEST_F(Horizon, TinyRollKeepsTheLevelFillALargerOneTiltsTheLine) {
  fill(0, 16);  // |slope| = cot(0.35 degrees) > 40
  EXPECT_EQ(rows_of(SKY), 84);
  EXPECT_EQ(rows_of(GROUND), H - 84);

  // Rolled 22.5 degrees: slope -2.41421, x0 = 159 - 84 x 2.41421 = -43.79;
  // ground left of column trunc(x0 + 2.41421 y), sky right of it.
  fill(0, 1024);
  EXPECT_EQ(rows_of(SKY), 19);  // rows 0..18: the column is still below 1
  const struct {
    int iRow, iSplit;
  } rows[] = {{19, 2}, {50, 76}, {100, 197}, {150, 318}};
  for (const auto& r : rows) {
    EXPECT_EQ(split_of_row(r.iRow), r.iSplit) << r.iRow;
    EXPECT_EQ(frame_[r.iRow * W], GROUND) << r.iRow;
    EXPECT_EQ(frame_[r.iRow * W + W - 1], SKY) << r.iRow;
  }
  EXPECT_EQ(rows_of(GROUND), H - 151);  // the column reaches 320 from row 151 on
}

}  // namespace
