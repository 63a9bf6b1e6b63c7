// Chunk frames, the view transform and the angle conversion, over track
// arrays built in code.
#include <gtest/gtest.h>

#include <cmath>

#include "base/angle_tables.h"
#include "track/track_data.h"
#include "track/view_transform.h"

namespace {
// Road edges (points 2 and 3) and outer verge edges (0 and 4) of chunk i.
void set_section(int i, double x, double y, double z, double yaw_deg, double left_down_deg, double half = 300) {
  const double yaw = yaw_deg * M_PI / 180, roll = left_down_deg * M_PI / 180;
  const double lx = -std::sin(yaw) * std::cos(roll), ly = std::cos(yaw) * std::cos(roll), lz = -std::sin(roll);
  set_chunk_point(i, 2, x + half * lx, y + half * ly, z + half * lz);
  set_chunk_point(i, 3, x - half * lx, y - half * ly, z - half * lz);
  set_chunk_point(i, 0, x + 2 * half * lx, y + 2 * half * ly, z + 2 * half * lz);
  set_chunk_point(i, 4, x - 2 * half * lx, y - 2 * half * ly, z - 2 * half * lz);
}

class ChunkFrames : public ::testing::Test {
 protected:
  void SetUp() override { build_angle_tables(); }
};

TEST_F(ChunkFrames, ViewMatrixAxesAndOffset) {
  build_view_matrix(-1, 0, 0, 0, 10, 20, 30, 1, 2, 3);
  const float right[3] = {0, -1, 0}, up[3] = {0, 0, 1}, forward[3] = {1, 0, 0};
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(view_matrix[r][0], right[r], 1e-6);
    EXPECT_NEAR(view_matrix[r][1], up[r], 1e-6);
    EXPECT_NEAR(view_matrix[r][2], forward[r], 1e-6);
  }
  EXPECT_NEAR(camera_pos[0], 10 + 3, 1e-5);
  EXPECT_NEAR(camera_pos[1], 20 - 1, 1e-5);
  EXPECT_NEAR(camera_pos[2], 30 + 2, 1e-5);
  // A quarter turn of yaw looks along +y.
  build_view_matrix(-1, 4096, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_NEAR(view_matrix[1][2], 1, 1e-6);
}

TEST_F(ChunkFrames, ClosedRingAndAChunkRelativeView) {
  const int n = 64;
  chunk_count = n;
  const double radius = 4000;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    set_section(i, radius * std::sin(a), -radius * std::cos(a), 0, 360.0 * i / n, 0);
  }
  precompute_track_orientation();
  long yaw_sum = 0;
  for (int i = 0; i < n; ++i) yaw_sum += track_chunks[i].iNextYaw;
  EXPECT_NEAR(yaw_sum, 16384, 8) << "a closed loop turns once";
  // The last chunk closes on chunk 0: it is as long as the others.
  EXPECT_NEAR(track_chunks[n - 1].fHalfLength, track_chunks[0].fHalfLength, 1e-2);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(track_chunks[i].fGravity[2], -3, 1e-5);

  // A view in chunk 16's frame: forward along the chunk, placed at its centre.
  build_view_matrix(16, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(view_matrix[r][2], track_chunks[16].fRotation[r][0], 1e-5);
    EXPECT_NEAR(camera_pos[r], -track_chunks[16].fNegCentre[r], 1e-2);
  }
}

TEST_F(ChunkFrames, BankedChunkFrameMatchesItsRoad) {
  chunk_count = 3;
  for (int i = 0; i < 3; ++i) set_section(i, 400.0 * i, 0, 0, 0, 10);  // the left side lies 10 degrees lower
  precompute_track_orientation();
  const tTrackChunk& c = track_chunks[0];
  // In the chunk's own frame both road edges lie at height 0.
  for (int k : {2, 3}) {
    double v[3];
    for (int j = 0; j < 3; ++j) v[j] = chunk_points[0].fPoint[k][j] + c.fNegCentre[j];
    const double local_z = c.fRotation[0][2] * v[0] + c.fRotation[1][2] * v[1] + c.fRotation[2][2] * v[2];
    EXPECT_NEAR(local_z, 0, 1e-3) << "point " << k;
  }
  EXPECT_NEAR(c.fRotation[2][1], -std::sin(10 * M_PI / 180), 1e-5) << "the left axis points down";
  EXPECT_GT(c.fGravity[1], 0) << "gravity pulls toward the lower, left side";
  EXPECT_EQ(c.iTwist, 0);
  EXPECT_EQ(c.iNextRoll, 0);

  // A chunk whose end edge banks more: its twist, and the next-chunk roll.
  set_section(1, 400, 0, 0, 0, 20);
  set_section(2, 800, 0, 0, 0, 20);
  precompute_track_orientation();
  const int ten_degrees = 16384 * 10 / 360;
  EXPECT_NEAR(track_chunks[0].iTwist, -ten_degrees, 2);
  EXPECT_NEAR(track_chunks[0].iNextRoll, ten_degrees / 2, 2) << "the next chunk lies 5 degrees further over";
  // With the twist taken out the road strips stay level lengthwise.
  EXPECT_NEAR(track_chunks[0].iLeftSlope, 0, 2);
  EXPECT_NEAR(track_chunks[0].iRightSlope, 0, 2);
}

TEST_F(ChunkFrames, StripSlopesAndTheDegenerateChunk) {
  chunk_count = 3;
  for (int i = 0; i < 3; ++i) set_section(i, 400.0 * i, 0, 0, 0, 0);
  set_chunk_point(1, 0, 400, 600, 100);  // the left verge edge rises 100 over chunk 0
  precompute_track_orientation();
  // The strip's middle line rises half of that.
  EXPECT_NEAR(track_chunks[0].iLeftSlope, std::floor(std::atan2(50, 400) * 16384 / (2 * M_PI) + 0.5), 1);
  EXPECT_EQ(track_chunks[0].iRightSlope, 0);

  // Start and end edges in one place: the frame's yaw and pitch are -1 radian.
  chunk_count = 2;
  set_section(0, 0, 0, 0, 0, 0);
  set_section(1, 0, 0, 0, 0, 0);
  compute_chunk_frames(0);
  EXPECT_NEAR(track_chunks[0].fRotation[2][0], std::sin(-1.0), 1e-6);
  EXPECT_NEAR(track_chunks[0].fRotation[1][0], std::sin(-1.0) * std::cos(-1.0), 1e-6);
  EXPECT_DOUBLE_EQ(vector_angle_or_none(0, 0), -1.0);
}

TEST_F(ChunkFrames, AngleConversionRoundTrips) {
  chunk_count = 3;
  for (int i = 0; i < 3; ++i) set_section(i, 400.0 * i, 0, 0, 0, 0);
  precompute_track_orientation();
  int y, p, r;
  chunk_to_world_angles(1000, 300, 200, 0, &y, &p, &r);
  EXPECT_NEAR(y, 1000, 2);
  EXPECT_NEAR(p, 300, 2);
  EXPECT_NEAR(r, 200, 2);
  // Through a turned, banked chunk and back.
  for (int i = 0; i < 3; ++i) set_section(i, 400.0 * i * std::cos(0.5), 400.0 * i * std::sin(0.5), 0, 28.6479, 8);
  precompute_track_orientation();
  int wy, wp, wr, cy, cp, cr;
  chunk_to_world_angles(500, 100, 50, 1, &wy, &wp, &wr);
  world_to_chunk_angles(wy, wp, wr, 1, &cy, &cp, &cr);
  EXPECT_NEAR(cy, 500, 3);
  EXPECT_NEAR(cp, 100, 3);
  EXPECT_NEAR(cr, 50, 3);
  EXPECT_EQ(vector_angle(0, 0), 0);
  // Truncated toward zero (with 6.28318530718 for a turn), then masked.
  EXPECT_EQ(vector_angle(-1, 0), 8191);
  EXPECT_EQ(vector_angle(0, -1), 12289);
  EXPECT_EQ(vector_angle(0, 1), 4095);
}

// The yaw-only conversions give the yaw of the full ones, bit for bit, for
// every direction through a turned, banked, climbing chunk, the identity
// frame of a chunk outside the track, and roll (which they leave out) at
// any value.
TEST_F(ChunkFrames, TheYawAloneIsTheFullConversionsYaw) {
  chunk_count = 3;
  for (int i = 0; i < 3; ++i) set_section(i, 400.0 * i * std::cos(0.5), 400.0 * i * std::sin(0.5), 60.0 * i, 28.6479, 8);
  precompute_track_orientation();
  int mismatches = 0;
  for (int chunk : {0, 1, -1, 3})
    for (int yaw = 0; yaw < 16384; yaw += 7)
      for (int pitch : {0, 1, 300, 4095, 4096, 8192, 12000, 16383})
        for (int roll : {0, 2500, 9000}) {
          int wy, wp, wr, cy, cp, cr;
          chunk_to_world_angles(yaw, pitch, roll, chunk, &wy, &wp, &wr);
          world_to_chunk_angles(yaw, pitch, roll, chunk, &cy, &cp, &cr);
          if (chunk_to_world_yaw(yaw, pitch, chunk) != wy || world_to_chunk_yaw(yaw, pitch, chunk) != cy) ++mismatches;
        }
  EXPECT_EQ(mismatches, 0);
}
}  // namespace
