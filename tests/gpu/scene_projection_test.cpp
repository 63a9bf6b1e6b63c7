// The GPU view-projection against the software renderer's perspective: the
// same world points land on the same screen positions, the depth runs from
// view depth 10, and the override and the point projection behave.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/scene_projection.h"
#include "gpu/scene_settings.h"
#include "tests/gpu/gpu_test_support.h"

namespace {

using SceneProjection = SceneTest;

struct tClip {
  double x, y, z, w;
};

tClip transform(const float* m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// A yaw of `angle` radians with a slight pitch: a view rotation as the game
// builds them (rows: screen-horizontal, screen-vertical and depth components
// per world axis).
tSceneProjection projection_of(double angle, int scale, int centre_y) {
  tSceneProjection p{};
  const double c = std::cos(angle), s = std::sin(angle), cp = std::cos(0.1), sp = std::sin(0.1);
  // World x, y, z (z up) to view x (right), y (up), depth.
  const double right[3] = {c, -s, 0}, forward[3] = {s * cp, c * cp, -sp}, up[3] = {s * sp, c * sp, cp};
  for (int axis = 0; axis < 3; ++axis) {
    p.aRotation[3 * axis + 0] = static_cast<float>(right[axis]);
    p.aRotation[3 * axis + 1] = static_cast<float>(up[axis]);
    p.aRotation[3 * axis + 2] = static_cast<float>(forward[axis]);
  }
  p.nScreenScale = scale;
  p.nCentreX = 160;
  p.nCentreY = centre_y;
  return p;
}

TEST_F(SceneProjection, MatchesTheSoftwarePerspective) {
  struct tCase {
    int scale, centre_y, viewport_w, viewport_h, reference;
    float fov;
  };
  const tCase cases[] = {
      {64, 99, 320, 200, 0, 1.0f},   {128, 99, 640, 400, 0, 1.0f}, {64, 60, 320, 200, 0, 1.0f},
      {128, 140, 640, 400, 0, 1.5f}, {64, 99, 640, 400, 200, 1.0f},
  };
  const double points[][3] = {{100, 400, 30}, {-250, 900, -40}, {20, 120, 5}, {600, 3000, 200}};
  for (const tCase& c : cases) {
    tSceneCamera camera{};
    camera.fX = 35;
    camera.fY = -80;
    camera.fZ = 12;
    camera.nViewDistance = 160;
    const tSceneProjection projection = projection_of(0.3, c.scale, c.centre_y);
    scene_set_camera(scene_, &camera);
    scene_set_projection(scene_, &projection);
    scene_set_viewport(scene_, 0, 0, c.viewport_w, c.viewport_h);
    scene_set_reference_height(scene_, c.reference);
    scene_set_fov(scene_, c.fov);
    float m[16];
    scene_view_projection(scene_, m);
    // The software renderer's screen position, scaled to the viewport.
    const double s = c.scale / 64.0 * (c.reference > 0 ? static_cast<double>(c.viewport_h) / c.reference : 1.0);
    const double distance = camera.nViewDistance * c.fov;
    for (const auto& p : points) {
      const double d[3] = {p[0] - camera.fX, p[1] - camera.fY, p[2] - camera.fZ};
      const float* r = projection.aRotation;
      const double vx = d[0] * r[0] + d[1] * r[3] + d[2] * r[6];
      const double vy = d[0] * r[1] + d[1] * r[4] + d[2] * r[7];
      const double vz = d[0] * r[2] + d[1] * r[5] + d[2] * r[8];
      ASSERT_GT(vz, 10.0);
      const double px = (vx * distance / vz + projection.nCentreX) * s;
      const double py = (199 - (vy * distance / vz + projection.nCentreY)) * s;
      const double want_x = 2 * px / c.viewport_w - 1 - (2 * projection.nCentreX * s / c.viewport_w - 1);
      const double want_y = 1 - 2 * py / c.viewport_h;
      const tClip clip = transform(m, p[0], p[1], p[2]);
      EXPECT_NEAR(clip.w, vz, 1e-3 * vz);
      EXPECT_NEAR(clip.x / clip.w, want_x, 1e-4) << c.scale << " " << c.centre_y;
      EXPECT_NEAR(clip.y / clip.w, want_y, 1e-4) << c.scale << " " << c.centre_y;
      float ndc_x = 0, ndc_y = 0;
      ASSERT_TRUE(scene_project_to_ndc(scene_, vx, vy, vz, &ndc_x, &ndc_y));
      EXPECT_NEAR(ndc_x, want_x, 1e-4);
      EXPECT_NEAR(ndc_y, want_y, 1e-4);
    }
  }
}

TEST_F(SceneProjection, DefaultsCentreLineDepthAndOverride) {
  tSceneCamera camera{};
  camera.nViewDistance = 160;
  tSceneProjection projection{};
  projection.aRotation[0] = projection.aRotation[4] = projection.aRotation[8] = 1.0f;
  projection.nScreenScale = 64;
  projection.nCentreY = 99;
  scene_set_camera(scene_, &camera);
  scene_set_projection(scene_, &projection);

  // Viewport unset: 640 x 400; no reference height: factor 1; centre line
  // 99 on 400 lines: oy = (200 - 100) / 200.
  float unset[16], explicit_size[16];
  scene_view_projection(scene_, unset);
  scene_set_viewport(scene_, 0, 0, 640, 400);
  scene_view_projection(scene_, explicit_size);
  EXPECT_EQ(std::vector<float>(unset, unset + 16), std::vector<float>(explicit_size, explicit_size + 16));
  EXPECT_FLOAT_EQ(unset[9], 0.5f);
  EXPECT_FLOAT_EQ(unset[0], 2.0f * 160 / 640);
  EXPECT_FLOAT_EQ(unset[5], 2.0f * 160 / 400);

  // Depth 0 at view depth 10, about 1 at 20,971,530.
  for (const auto& [depth, ndc_z] : {std::pair{10.0, 0.0}, std::pair{20971530.0, 1.0}}) {
    const tClip clip = transform(unset, 0, 0, depth);
    EXPECT_NEAR(clip.z / clip.w, ndc_z, 1e-6) << depth;
  }

  // The override wins over camera and projection until it is cleared.
  const float eye[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 1, 0, 0, 5, 0};
  scene_set_view_projection(scene_, eye);
  camera.fX = 500;
  scene_set_camera(scene_, &camera);
  float got[16];
  scene_view_projection(scene_, got);
  EXPECT_EQ(std::vector<float>(got, got + 16), std::vector<float>(eye, eye + 16));
  scene_clear_view_projection_override(scene_);
  scene_view_projection(scene_, got);
  EXPECT_FLOAT_EQ(got[12], -500.0f * unset[0]);
  scene_set_view_projection(scene_, eye);
  scene_set_view_projection(scene_, nullptr);
  EXPECT_EQ(scene_->bViewProjectionOverride, 0);

  // A point at or behind the eye is not projected and nothing is written.
  float x = 7, y = 8;
  EXPECT_FALSE(scene_project_to_ndc(scene_, 1, 1, 0, &x, &y));
  EXPECT_FALSE(scene_project_to_ndc(scene_, 1, 1, -5, &x, &y));
  EXPECT_FALSE(scene_project_to_ndc(nullptr, 1, 1, 5, &x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

// Points hidden together behind one side of the view, or all behind the
// eye; through the identity, the view is |x| <= w, |y| <= w, w > 0.
TEST(ScenePointsOutsideView, OnlyWhatOneSideHidesWhole) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Points are (x, y, z) with w = 1 through the identity; a fourth float
  // between them checks the stride.
  struct tCase {
    const char* what;
    std::vector<float> points;
    bool outside;
  };
  const tCase cases[] = {
      {"inside", {0, 0, 0, 9, 0.5f, -0.5f, 0, 9}, false},
      {"one point inside, one beyond the right", {0, 0, 0, 9, 3, 0, 0, 9}, false},
      {"both beyond the right", {1.5f, 0, 0, 9, 3, 0.5f, 0, 9}, true},
      {"both beyond the left", {-1.5f, 0, 0, 9, -3, -2, 0, 9}, true},
      {"both above", {0, 1.01f, 0, 9, -5, 4, 0, 9}, true},
      {"both below", {0, -1.01f, 0, 9, 5, -4, 0, 9}, true},
      {"beyond the left and the right: the edge between them crosses the view", {-3, 0, 0, 9, 3, 0, 0, 9}, false},
      {"beyond the left, and above: no one side holds both", {-3, 0.5f, 0, 9, -0.5f, 3, 0, 9}, false},
      {"far along the depth (the pipelines clamp depth)", {0, 0, 50, 9, 0.2f, 0, -50, 9}, false},
  };
  for (const tCase& c : cases)
    EXPECT_EQ(scene_points_outside_view(identity, c.points.data(), static_cast<int>(c.points.size() / 4), 4),
              c.outside)
        << c.what;
  // w from z: behind the eye, every point has w <= 0.
  const float w_from_z[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  const float behind[] = {0, 0, -5, 3, -1, -1, 2, 1, -0.5f};
  EXPECT_TRUE(scene_points_outside_view(w_from_z, behind, 3, 3)) << "behind the eye";
  const float across[] = {0, 0, -5, 0, 0, 5};
  EXPECT_FALSE(scene_points_outside_view(w_from_z, across, 2, 3)) << "from behind the eye to ahead of it";
  EXPECT_FALSE(scene_points_outside_view(nullptr, behind, 3, 3));
  EXPECT_FALSE(scene_points_outside_view(identity, behind, 0, 3)) << "no points";
}

}  // namespace
