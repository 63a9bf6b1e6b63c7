// The editor's camera, its track queries and the test car's pose, on a
// small straight track of known shape built in the track arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/angle_tables.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/moving_sections.h"
#include "editor/editor_view.h"
#include "track/towers.h"
#include "track/track_data.h"
#include "track/view_transform.h"

namespace {

constexpr float EPS = 1e-3f;

// Three chunks along +x, 1000 apart: road edges 500 to either side, the
// verges' outer points 300 further out and 100 higher on the left, 100
// lower on the right; lanes at 650, 250, -250 and -500.
void build_straight_track() {
  if (sin_table[4096] == 0) build_angle_tables();
  free_moving_sections();
  chunk_count = 3;
  for (int k = 0; k < 3; ++k) {
    const float x = 1000.0f * k;
    tChunkPoints& p = chunk_points[k];
    const float points[6][3] = {{x, 800, 100}, {x, 800, 400}, {x, 500, 0}, {x, -500, 0}, {x, -800, -100}, {x, -800, 400}};
    std::memcpy(p.fPoint, points, sizeof points);
    tTrackChunk& t = track_chunks[k];
    std::memset(&t, 0, sizeof t);
    for (int i = 0; i < 3; ++i) t.fRotation[i][i] = 1;
    t.fNegCentre[0] = -x;
    const float lanes[4] = {650, 250, -250, -500};
    std::memcpy(t.fLaneOffset, lanes, sizeof lanes);
    chunk_flags[k] = k == 1 ? 3 : 0;
  }
  tower_count = 1;
  towers[0] = {2, 10, 5, -1, 0};
  towers_init();
}

void expect_point(const float* got, float x, float y, float z, const char* what) {
  EXPECT_NEAR(got[0], x, EPS) << what;
  EXPECT_NEAR(got[1], y, EPS) << what;
  EXPECT_NEAR(got[2], z, EPS) << what;
}

class EditorView : public ::testing::Test {
 protected:
  void SetUp() override { build_straight_track(); }
  void TearDown() override {
    editor_camera_clear();
    tower_count = 0;
  }
};

TEST(EditorDegrees, BecomeFourteenBitAnglesRoundedAndWrapped) {
  const struct {
    double degrees;
    int32_t angle;
  } cases[] = {{0, 0}, {90, 4096}, {-90, 12288}, {450, 4096}, {360, 0}, {-360, 0}, {180, 8192}, {-180, 8192},
               {1.0, 46}, {0.01, 0}, {359.99, 0}, {-0.5, 16361}, {720.5, 23}};
  for (const auto& c : cases) EXPECT_EQ(editor_degrees_to_angle(c.degrees), c.angle) << c.degrees;
  EXPECT_EQ(editor_degrees_to_angle(NAN), 0);
  EXPECT_EQ(editor_degrees_to_angle(INFINITY), 0);
}

TEST_F(EditorView, RoadWidthAndCentre) {
  EXPECT_FLOAT_EQ(editor_chunk_width(1), 1000.0f);
  float c[3];
  ASSERT_TRUE(editor_chunk_centre(2, c));
  expect_point(c, 2000, 0, 0, "centre of chunk 2");
  EXPECT_EQ(editor_chunk_width(3), 0.0f);
  EXPECT_EQ(editor_chunk_width(-1), 0.0f);
  EXPECT_FALSE(editor_chunk_centre(3, c));
}

TEST_F(EditorView, LanesWalkFromTheCentreOverTheEdgeOntoTheVerge) {
  // Lane 0 at 650 lies 150 beyond the left edge, half way to the verge's
  // outer point (300 across, 100 up: 316.2 long).
  const double along = 150.0 / std::sqrt(300.0 * 300.0 + 100.0 * 100.0);
  const struct {
    int32_t lane;
    float x, y, z;
  } cases[] = {{0, 1000, static_cast<float>(500 + 300 * along), static_cast<float>(100 * along)},
               {1, 1000, 250, 0},
               {2, 1000, -250, 0},
               {3, 1000, -500, 0}};
  for (const auto& c : cases) {
    float p[3];
    ASSERT_TRUE(editor_lane_point(1, c.lane, p)) << c.lane;
    expect_point(p, c.x, c.y, c.z, "lane");
  }
  // An offset of 0 is the centre; where edge and outer point coincide the
  // walk stops at the edge.
  track_chunks[1].fLaneOffset[1] = 0;
  chunk_points[1].fPoint[0][0] = 1000;
  chunk_points[1].fPoint[0][1] = 500;
  chunk_points[1].fPoint[0][2] = 0;
  float p[3];
  ASSERT_TRUE(editor_lane_point(1, 1, p));
  expect_point(p, 1000, 0, 0, "offset 0");
  ASSERT_TRUE(editor_lane_point(1, 0, p));
  expect_point(p, 1000, 500, 0, "coinciding outer point");
  EXPECT_FALSE(editor_lane_point(1, 4, p));
  EXPECT_FALSE(editor_lane_point(3, 0, p));
  EXPECT_FALSE(editor_lane_point(1, 0, nullptr));
}

TEST_F(EditorView, SegmentQuadsLieFlatAroundTheirLine) {
  float q[4][3];
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  ASSERT_TRUE(editor_segment_quad(a, b, 1, q));
  expect_point(q[0], 0, -1, 0, "corner 0");
  expect_point(q[1], 10, -1, 0, "corner 1");
  expect_point(q[2], 10, 1, 0, "corner 2");
  expect_point(q[3], 0, 1, 0, "corner 3");
  // A climbing segment keeps a horizontal normal.
  const float c[3] = {0, 0, 0}, d[3] = {0, 10, 10};
  ASSERT_TRUE(editor_segment_quad(c, d, 2, q));
  expect_point(q[0], 2, 0, 0, "climbing corner 0");
  expect_point(q[2], -2, 10, 10, "climbing corner 2");
  const float up[3] = {0, 0, 5};
  EXPECT_FALSE(editor_segment_quad(a, up, 1, q));  // vertical
  EXPECT_FALSE(editor_segment_quad(a, a, 1, q));   // no length
  EXPECT_FALSE(editor_segment_quad(a, b, 0, q));
  EXPECT_FALSE(editor_segment_quad(a, b, -1, q));
  EXPECT_FALSE(editor_segment_quad(a, b, NAN, q));
  EXPECT_FALSE(editor_segment_quad(nullptr, b, 1, q));
}

TEST_F(EditorView, SignsStandUprightAQuarterOfTheRoadWidthAboveTheCentre) {
  // Chunk 0 faces +x: across points left (+y) once the normal is turned up;
  // w = 1000, so corner k = centre + z (250 + 120 y_k) + y (120 x_k).
  float s[4][3];
  ASSERT_TRUE(editor_chunk_sign_shape(0, 0, 0, s));
  expect_point(s[0], 0, 60, 250, "shape 0 corner 0");
  expect_point(s[2], 0, 0, 310, "shape 0 corner 2");
  ASSERT_TRUE(editor_chunk_sign_shape(0, 1, 1, s));
  expect_point(s[0], 0, -48, 214, "shape 1 variant 1 corner 0");
  // The last chunk looks towards chunk 0, back along the track: its normal
  // is up as it is, and across points right.
  ASSERT_TRUE(editor_chunk_sign_shape(2, 0, 0, s));
  expect_point(s[0], 2000, -60, 250, "last chunk");
  EXPECT_FALSE(editor_chunk_sign_shape(0, 2, 0, s));
  EXPECT_FALSE(editor_chunk_sign_shape(0, 0, 2, s));
  EXPECT_FALSE(editor_chunk_sign_shape(3, 0, 0, s));
}

TEST_F(EditorView, FlaggedChunksMovingSectionsAndTowers) {
  EXPECT_FALSE(editor_chunk_flagged(0));
  EXPECT_TRUE(editor_chunk_flagged(1));
  EXPECT_FALSE(editor_chunk_flagged(3));
  EXPECT_EQ(editor_moving_section_count(), 0);
  int32_t chunk = -5;
  EXPECT_FALSE(editor_moving_section_chunk(0, &chunk));

  ASSERT_EQ(editor_tower_count(), 1);
  float position[3], centre[3];
  ASSERT_TRUE(editor_tower(0, &chunk, position, centre));
  EXPECT_EQ(chunk, 2);
  expect_point(centre, 2000, 0, 0, "tower chunk centre");
  // Chunk 2 looks towards chunk 0 (-x): 32 x 10 to its side, 32 x 5 up.
  expect_point(position, 2000, -320, 160, "tower");
  EXPECT_FALSE(editor_tower(1, &chunk, position, centre));
  tower_count = 0;
  EXPECT_EQ(editor_tower_count(), 0);
  tower_count = 40;
  EXPECT_EQ(editor_tower_count(), 32);
}

TEST_F(EditorView, TestCarFacesTheNextChunkOrBackWhenReversed) {
  float p[3];
  int32_t yaw = -1, pitch = -1, roll = -1;
  ASSERT_TRUE(editor_preview_pose(1, 2, false, p, &yaw, &pitch, &roll));
  expect_point(p, 1000, -250, 0, "on lane 2");
  EXPECT_EQ(yaw, 0);
  EXPECT_EQ(pitch, 0);
  EXPECT_EQ(roll, 0);
  ASSERT_TRUE(editor_preview_pose(1, 2, true, p, &yaw, &pitch, &roll));
  EXPECT_EQ(yaw, 8192);
  // The last chunk's next is chunk 0.
  ASSERT_TRUE(editor_preview_pose(2, 1, false, p, &yaw, &pitch, &roll));
  EXPECT_EQ(yaw, 8192);
  EXPECT_FALSE(editor_preview_pose(3, 1, false, p, &yaw, &pitch, &roll));
  EXPECT_FALSE(editor_preview_pose(0, 4, false, p, &yaw, &pitch, &roll));
}

TEST_F(EditorView, CameraOverrideReplacesTheViewCameraUntilCleared) {
  EXPECT_EQ(editor_camera_apply(), 0);
  char error[64];
  EXPECT_EQ(editor_camera_set(nullptr, error, sizeof error), 1);
  EXPECT_STREQ(error, "editor camera state is required");
  EXPECT_EQ(editor_camera_apply(), 0);
  const tEdCameraState c = {sizeof c, 1, 100, 200, 300, 90, -90};
  editor_camera_set(&c, nullptr, 0);
  ASSERT_EQ(editor_camera_apply(), 1);
  EXPECT_EQ(worlddirn, 4096);
  EXPECT_EQ(camera_pitch, 12288);
  EXPECT_EQ(camera_roll, 0);
  EXPECT_EQ(noclip_view_yaw, 4096);
  expect_point(camera_pos, 100, 200, 300, "camera position");
  // Looking straight down.
  EXPECT_NEAR(view_matrix[2][2], -1, EPS);
  const tEdCameraState level = {sizeof c, 1, 0, 0, 0, 90, 0};
  editor_camera_set(&level, nullptr, 0);
  editor_camera_apply();
  const float forward[3] = {view_matrix[0][2], view_matrix[1][2], view_matrix[2][2]};
  expect_point(forward, 0, 1, 0, "yaw 90 looks along +y");
  editor_camera_clear();
  worlddirn = 77;
  EXPECT_EQ(editor_camera_apply(), 0);
  EXPECT_EQ(worlddirn, 77);
}

}  // namespace
