// The overlay's debugging cameras: the free camera's flight (keys, mouse,
// speed, time step) and its take-over of the view, and the drag look-around.
#include <gtest/gtest.h>

#include <cmath>

#include "base/angle_tables.h"
#include "base/screen.h"
#include "base/views.h"
#include "core/free_camera.h"
#include "platform/events.h"
#include "track/view_transform.h"

namespace {

constexpr uint64_t MS = 1000000;

class FreeCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    build_angle_tables();
    noclip_reset();
    noclip_yaw = noclip_pitch = 0;
    noclip_pos[0] = noclip_pos[1] = noclip_pos[2] = 0;
  }
  void TearDown() override {
    noclip_on = 0;
    free_look_on = 0;
    g_mouse_drag = 0;
    noclip_reset();
  }
};

TEST_F(FreeCamera, FliesNineThousandUnitsASecondAtMostATenthOfASecondAStep) {
  tNoclipKeys forward{};
  forward.w = true;
  noclip_step(0, 0, forward, 1000 * MS);  // the first step only starts the clock
  EXPECT_EQ(noclip_pos[0], 0.0f);
  noclip_step(0, 0, forward, 1050 * MS);
  EXPECT_NEAR(noclip_pos[0], 450.0f, 0.01f);
  noclip_step(0, 0, forward, 2050 * MS);  // a second's stall counts as a tenth
  EXPECT_NEAR(noclip_pos[0], 1350.0f, 0.01f);

  // Forward and right together still move 9000 a second; Z doubles once per press.
  tNoclipKeys diagonal{};
  diagonal.w = diagonal.d = diagonal.z = true;
  noclip_step(0, 0, diagonal, 2100 * MS);
  noclip_step(0, 0, diagonal, 2150 * MS);
  EXPECT_EQ(noclip_speed, 2.0f);
  EXPECT_NEAR(noclip_pos[0] - 1350.0f, 900.0f * 2 / std::sqrt(2.0f), 0.05f);
  EXPECT_NEAR(noclip_pos[1], -900.0f * 2 / std::sqrt(2.0f), 0.05f);  // right is -y at yaw 0
  tNoclipKeys slower{};
  slower.x = true;
  noclip_step(0, 0, slower, 2200 * MS);
  EXPECT_EQ(noclip_speed, 1.0f);
}

TEST_F(FreeCamera, MouseTurnsByEightUnitsAPixelAndThePitchStopsShortOfVertical) {
  const tNoclipKeys none{};
  noclip_step(10.9f, 0, none, 1);
  EXPECT_EQ(noclip_yaw, (16384 - 87) & ANGLE_MASK);
  noclip_step(0, -1000, none, 2);
  EXPECT_EQ(noclip_pitch, NOCLIP_PITCH_LIMIT);
  noclip_step(0, 2000, none, 3);
  EXPECT_EQ(noclip_pitch, -NOCLIP_PITCH_LIMIT);
}

TEST_F(FreeCamera, TakesOverTheGameCameraAndGivesItBack) {
  camera_pos[0] = 100;
  camera_pos[1] = 200;
  camera_pos[2] = 300;
  worlddirn = 1234;
  camera_pitch = 16384 - 5000;  // looking down beyond the limit
  VIEWDIST = 270;
  noclip_on = 1;
  noclip_apply_camera();
  EXPECT_EQ(noclip_active & 1, 1);
  EXPECT_EQ(noclip_pos[1], 200.0f);
  EXPECT_EQ(noclip_yaw, 1234);
  EXPECT_EQ(noclip_pitch, -NOCLIP_PITCH_LIMIT);
  EXPECT_EQ(camera_pitch, 16384 - NOCLIP_PITCH_LIMIT);
  EXPECT_EQ(camera_roll, 0);

  // The game camera moves on; the view keeps the free camera's place.
  noclip_pos[0] = 5000;
  camera_pos[0] = 0;
  VIEWDIST = 400;
  noclip_apply_camera();
  EXPECT_EQ(camera_pos[0], 5000.0f);
  EXPECT_EQ(VIEWDIST, 270);

  noclip_on = 0;
  noclip_apply_camera();
  EXPECT_EQ(noclip_active, 0);
  EXPECT_EQ(noclip_speed, 1.0f);
}

TEST_F(FreeCamera, DragLookTurnsTheViewOnlyWhileTheButtonIsHeld) {
  free_look_on = 1;
  g_mouse_drag = 1;
  worlddirn = 100;
  camera_pitch = 0;
  camera_roll = 0;
  g_mouse_drag_dx = -4;  // 32 units to the left
  g_mouse_drag_dy = 2;   // 16 units down
  noclip_mouse_look();
  EXPECT_EQ(worlddirn, 132);
  EXPECT_EQ(camera_pitch, 16384 - 16);
  EXPECT_EQ(g_mouse_drag_dx, 0.0f);
  g_mouse_drag = 0;
  g_mouse_drag_dx = 7;
  noclip_mouse_look();
  EXPECT_EQ(free_look_yaw, 0);
  EXPECT_EQ(g_mouse_drag_dx, 0.0f);
}

}  // namespace
