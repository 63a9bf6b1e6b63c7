// What the VR mode decides without a runtime: name lists, versions and
// formats of the start-up, the session tracker's actions, the head pose and
// eye projection maths, the eye frustum, the HUD layout and the vignette.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_modes.h"
#include "base/views.h"
#include "track/buildings.h"
#include "track/track_data.h"
#include "vr/vr.h"
#include "vr/vr_eyes.h"
#include "vr/vr_quads.h"
#include "vr/vr_runtime.h"
#include "vr/vr_view.h"

TEST(VrStartUp, NameListsKeepOrderRefuseBadNamesAndStoreEachOnce) {
  tVrNameList list{};
  EXPECT_TRUE(vr_name_list_add_spaced(&list, "VK_a  VK_b VK_a"));
  ASSERT_EQ(list.count, 2u);
  EXPECT_STREQ(list.names[0], "VK_a");
  EXPECT_STREQ(list.names[1], "VK_b");
  EXPECT_FALSE(vr_name_list_add(&list, ""));
  EXPECT_FALSE(vr_name_list_add(&list, nullptr));
  EXPECT_FALSE(vr_name_list_add(&list, std::string(128, 'x').c_str()));
  EXPECT_TRUE(vr_name_list_add(&list, std::string(127, 'x').c_str()));
  EXPECT_TRUE(vr_name_list_add_spaced(&list, nullptr));
  // A word too long is refused, the others still go in.
  EXPECT_FALSE(vr_name_list_add_spaced(&list, (std::string(130, 'y') + " VK_c").c_str()));
  EXPECT_TRUE(vr_name_list_contains(&list, "VK_c"));
  vr_name_list_clear(&list);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(vr_name_list_add(&list, ("n" + std::to_string(i)).c_str()));
  EXPECT_FALSE(vr_name_list_add(&list, "n64"));
  EXPECT_TRUE(vr_name_list_add(&list, "n3"));  // already present
  const char* pointers[64];
  ASSERT_EQ(vr_name_list_pointers(&list, pointers, 10), 10u);
  EXPECT_STREQ(pointers[9], "n9");
}

TEST(VrStartUp, ApiVersionEnableModeSwapchainFormatAndViewCount) {
  const uint32_t v110 = VK_MAKE_API_VERSION(0, 1, 1, 0);
  EXPECT_EQ(vr_vulkan_api_version(XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 3, 7)), v110);
  EXPECT_EQ(vr_vulkan_api_version(XR_MAKE_VERSION(1, 2, 5), XR_MAKE_VERSION(1, 3, 0)), VK_MAKE_API_VERSION(0, 1, 2, 5));
  // The raise to 1.1.0 never passes the maximum.
  EXPECT_EQ(vr_vulkan_api_version(XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 0, 9)), VK_MAKE_API_VERSION(0, 1, 0, 9));
  // Fields beyond Vulkan's are capped.
  EXPECT_EQ(vr_vulkan_api_version(XR_MAKE_VERSION(200, 5000, 9000), XR_MAKE_VERSION(200, 5000, 9000)),
            (127u << 22) | (1023u << 12) | 4095u);

  EXPECT_EQ(vr_vulkan_enable_mode(true, true), 1);
  EXPECT_EQ(vr_vulkan_enable_mode(false, true), 2);
  EXPECT_EQ(vr_vulkan_enable_mode(false, false), 0);

  // The game's bytes are sRGB-encoded colours: a runtime given them in an
  // sRGB swapchain shows them as they are, one given them as UNORM encodes
  // them again. The channel order counts first (no copy swaps red and blue).
  struct tFormats {
    std::vector<int64_t> listed;
    int64_t chosen;
  };
  const std::vector<tFormats> formats = {
      {{37, 43}, 43},
      {{91, 97, 43, 50, 37, 44}, 43},  // Monado's list
      {{50, 37}, 37},
      {{91, 44, 50}, 50},
      {{44}, 44},
      {{91, 97}, 0},
  };
  for (const tFormats& f : formats)
    EXPECT_EQ(vr_choose_swapchain_format(f.listed.data(), static_cast<uint32_t>(f.listed.size())), f.chosen)
        << f.listed.size() << " formats, first " << f.listed[0];
  EXPECT_EQ(vr_choose_swapchain_format(nullptr, 0), 0);
  const int64_t listed[] = {50, 37};

  std::vector<int64_t> many(200, 1000000);
  char text[512];
  vr_format_list_text(many.data(), static_cast<uint32_t>(many.size()), text, sizeof text);
  EXPECT_LE(std::strlen(text), 511u);
  EXPECT_EQ(text[std::strlen(text) - 1], '0');  // whole values only
  vr_format_list_text(listed, 2, text, sizeof text);
  EXPECT_STREQ(text, "50 37");

  EXPECT_TRUE(vr_view_count_ok(8));
  EXPECT_FALSE(vr_view_count_ok(9));
  EXPECT_FALSE(vr_view_count_ok(0));
}

TEST(VrSession, TrackerActions) {
  struct tStep {
    uint32_t state;
    bool running_before;  // marked running before this step
    uint32_t actions;
  };
  struct tCase {
    const char* name;
    std::vector<tStep> steps;
  };
  const uint32_t B = VR_SESSION_BEGIN, E = VR_SESSION_END, Q = VR_SESSION_QUIT;
  const std::vector<tCase> cases = {
      {"ready begins once", {{XR_SESSION_STATE_READY, false, B}, {XR_SESSION_STATE_READY, true, 0}}},
      {"stopping ends and quits in one poll, a second stopping does not quit again",
       {{XR_SESSION_STATE_STOPPING, true, E | Q}, {XR_SESSION_STATE_STOPPING, true, E}}},
      {"stopping of a stopped session only quits", {{XR_SESSION_STATE_STOPPING, false, Q}}},
      {"exiting without stopping quits once", {{XR_SESSION_STATE_EXITING, false, Q}, {XR_SESSION_STATE_EXITING, false, 0}}},
      {"loss pending quits", {{XR_SESSION_STATE_LOSS_PENDING, true, Q}}},
      {"focused does nothing", {{XR_SESSION_STATE_FOCUSED, true, 0}}},
  };
  for (const tCase& c : cases) {
    tVrSessionTracker t{};
    for (const tStep& s : c.steps) {
      if (s.running_before) vr_session_mark_running(&t);
      EXPECT_EQ(vr_session_on_state(&t, s.state), s.actions) << c.name;
      EXPECT_EQ(t.state, s.state) << c.name;
    }
  }
  tVrSessionTracker t{};
  EXPECT_FALSE(vr_session_claim_exit_request(&t));  // not running
  vr_session_mark_running(&t);
  vr_session_on_state(&t, XR_SESSION_STATE_FOCUSED);
  EXPECT_TRUE(vr_session_visible(&t));
  EXPECT_TRUE(vr_session_focused(&t));
  EXPECT_TRUE(vr_session_claim_exit_request(&t));
  EXPECT_FALSE(vr_session_claim_exit_request(&t));  // once
  // The runtime's STOPPING after our own request ends without a second quit.
  EXPECT_EQ(vr_session_on_state(&t, XR_SESSION_STATE_STOPPING), E);
  EXPECT_TRUE(vr_session_is_ending(&t));
  vr_session_mark_stopped(&t);
  EXPECT_FALSE(vr_session_visible(&t));
}

namespace {

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void expect_matrix_near(const float* a, const float* b, const char* what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << what << " element " << i;
}

}  // namespace

TEST(VrHeadPose, ComposeOntoTheCarCamera) {
  // A camera looking along world +x (right = -y, up = z): columns right,
  // up, forward.
  const float camera[9] = {0, 0, 1, -1, 0, 0, 0, 1, 0};
  const float position[3] = {100, 200, 300};
  float m[9], p[3];
  // The identity pose leaves the camera; a head 1 m to the right moves it
  // along the camera's right axis, 1 m ahead (-z in OpenXR) along forward.
  const float still[4] = {0, 0, 0, 1}, right_ahead[3] = {1, 0, -1};
  vr_compose_head_pose(camera, position, still, right_ahead, 10, m, p);
  expect_matrix_near(m, camera, "identity pose");
  EXPECT_NEAR(p[0], 110, 1e-4f);
  EXPECT_NEAR(p[1], 190, 1e-4f);
  EXPECT_NEAR(p[2], 300, 1e-4f);
  // A head turned 90 degrees left (about OpenXR's +y) looks along world +y.
  const float s = std::sqrt(0.5f);
  const float left[4] = {0, s, 0, s}, zero[3] = {0, 0, 0};
  vr_compose_head_pose(camera, position, left, zero, 10, m, p);
  EXPECT_NEAR(m[2], 0, 1e-5f);
  EXPECT_NEAR(m[5], 1, 1e-5f);
  EXPECT_NEAR(m[8], 0, 1e-5f);
  int32_t yaw, pitch, roll;
  vr_camera_angles(m, &yaw, &pitch, &roll);
  EXPECT_NEAR(yaw, 4096, 1);  // a quarter turn, truncated toward zero
  EXPECT_EQ(pitch, 0);
  vr_camera_angles(camera, &yaw, &pitch, &roll);
  EXPECT_EQ(yaw, 0);
  EXPECT_EQ(roll, 0);

  float q[9];
  vr_quat_to_matrix(still, q);
  expect_matrix_near(q, IDENTITY, "identity quaternion");
  float t[9];
  vr_matrix_transpose(camera, t);
  vr_matrix_multiply(camera, t, q);
  expect_matrix_near(q, IDENTITY, "rotation times its transpose");
}

TEST(VrHeadPose, OverrideIsOnlyAppliedWhileAPoseIsActive) {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, p[3] = {1, 2, 3};
  int32_t yaw = -1, pitch = -1, roll = -1;
  vr_head_clear_pose();
  EXPECT_FALSE(vr_head_apply_to_camera(m, p, &yaw, &pitch, &roll));
  EXPECT_EQ(yaw, -1);
  EXPECT_FALSE(vr_head_base_camera(nullptr, nullptr));
  vr_head_set_pose(0, 0, 0, 1, 0, 0.5f, 0, 100);
  EXPECT_FALSE(vr_head_base_camera(nullptr, nullptr));  // not applied yet
  ASSERT_TRUE(vr_head_apply_to_camera(m, p, &yaw, &pitch, &roll));
  float base[3];
  int32_t base_yaw = -1;
  EXPECT_TRUE(vr_head_base_camera(base, &base_yaw));
  EXPECT_FLOAT_EQ(base[2], 3);
  EXPECT_FLOAT_EQ(p[1], 52);  // the head 0.5 m up the camera's up axis (world y here)
  float kept[9];
  vr_head_clear_pose();
  EXPECT_FALSE(vr_head_base_camera(nullptr, nullptr));
  EXPECT_TRUE(vr_head_base_camera_matrix(kept));  // stays once a pose was applied
}

// A billboard turns to the car's camera; in the headset the eye's pose has
// moved the view's yaw, but the billboard keeps facing the car camera.
TEST(VrHeadPose, BillboardsFaceTheCarCameraNotTheEye) {
  const tBuildingDef saved_def = building_defs[0];
  float saved_pos[3], saved_angles[3];
  for (int k = 0; k < 3; ++k) saved_pos[k] = building_pos[k][0], saved_angles[k] = building_angles[0][k];
  const int32_t saved_yaw = worlddirn;
  building_defs[0].iType = 9;  // a billboard
  for (int k = 0; k < 3; ++k) building_pos[k][0] = 0, building_angles[0][k] = 0;
  auto points = [] {
    std::vector<float> v(BUILDING_MAX_POINTS * 3);
    const int32_t n = transform_building(0, 0, reinterpret_cast<float(*)[3]>(v.data()));
    v.resize(static_cast<size_t>(n) * 3);
    return v;
  };
  vr_head_clear_pose();
  worlddirn = 0;
  const std::vector<float> car_camera = points();
  ASSERT_FALSE(car_camera.empty());
  // The car camera looks along +x (yaw 0); the head then looks a quarter turn aside.
  float m[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0}, p[3] = {0, 0, 0};
  int32_t yaw = 0, pitch = 0, roll = 0;
  vr_head_set_pose(0, 0.7071068f, 0, 0.7071068f, 0, 0, 0, 100);
  ASSERT_TRUE(vr_head_apply_to_camera(m, p, &yaw, &pitch, &roll));
  ASSERT_NE(yaw, 0);
  worlddirn = yaw;  // what the camera code stores for the eye
  EXPECT_EQ(points(), car_camera);
  vr_head_clear_pose();  // flat screen: the billboard follows the view's yaw
  EXPECT_NE(points(), car_camera);
  worlddirn = saved_yaw;
  building_defs[0] = saved_def;
  for (int k = 0; k < 3; ++k) building_pos[k][0] = saved_pos[k], building_angles[0][k] = saved_angles[k];
}

TEST(VrHeadPose, ScriptedHead) {
  tVrView v[2];
  vr_scripted_head_views(90, false, true, v);
  // Yaw only: frame 90 looks 90 degrees aside, no tilt, no offset, both eyes alike.
  EXPECT_NEAR(v[0].orientation.y, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(v[0].orientation.x, 0, 1e-6f);
  EXPECT_NEAR(v[0].orientation.z, 0, 1e-6f);
  EXPECT_FLOAT_EQ(v[0].position.x, 0);
  EXPECT_EQ(std::memcmp(&v[0], &v[1], sizeof v[0]), 0);
  EXPECT_FLOAT_EQ(v[0].fov.angleLeft, -0.733f);
  vr_scripted_head_views(90, true, false, v);
  EXPECT_NEAR(v[0].orientation.y, 0, 0.1f);  // the pitch sweep keeps the yaw at 0
  vr_scripted_head_views(10, false, false, v);
  EXPECT_NEAR(v[0].position.x, 0.05f * std::sin(0.5f), 1e-6f);
  EXPECT_NEAR(v[0].position.z, 0.02f * std::cos(0.5f), 1e-6f);
}

TEST(VrEyes, ViewProjectionAndHorizon) {
  // Camera at the origin looking along world +x, 100 world units a metre.
  const float camera[9] = {0, 0, 1, -1, 0, 0, 0, 1, 0};
  const float eye[3] = {0, 0, 0};
  const XrFovf fov{-0.785398f, 0.785398f, 0.785398f, -0.785398f};
  float vp[16];
  vr_eye_view_projection(vp, eye, camera, fov, 100);
  auto project = [&](float x, float y, float z, float* nx, float* ny, float* nz) {
    const float w = vp[3] * x + vp[7] * y + vp[11] * z + vp[15];
    *nx = (vp[0] * x + vp[4] * y + vp[8] * z + vp[12]) / w;
    *ny = (vp[1] * x + vp[5] * y + vp[9] * z + vp[13]) / w;
    *nz = (vp[2] * x + vp[6] * y + vp[10] * z + vp[14]) / w;
    return w;
  };
  float x, y, z;
  EXPECT_NEAR(project(1000, 0, 0, &x, &y, &z), 1000, 1e-2f);  // w is the eye depth
  EXPECT_NEAR(x, 0, 1e-5f);
  EXPECT_NEAR(y, 0, 1e-5f);
  project(5, 0, 0, &x, &y, &z);  // the near plane, 5 cm
  EXPECT_NEAR(z, 0, 1e-4f);
  project(100000, 0, 0, &x, &y, &z);
  EXPECT_NEAR(z, 1, 1e-4f);
  project(1000, -1000, 1000, &x, &y, &z);  // right (-y) and up at 45 degrees: the corner
  EXPECT_NEAR(x, 1, 1e-4f);
  EXPECT_NEAR(y, 1, 1e-4f);

  float a, b, c;
  vr_horizon_coefficients(camera, -1, 1, 1, -1, &a, &b, &c);
  // Looking level, the horizon runs through the middle of the view.
  EXPECT_NEAR(a * 0 + b * 0 + c, 0, 1e-6f);
  EXPECT_GT(a * 0 + b * 1 + c, 0);

  EXPECT_FLOAT_EQ(vr_facing_angle_deg(0, 1, 0, 0, 7), 90.0f);
  EXPECT_FLOAT_EQ(vr_facing_angle_deg(0, 0, 0, 0, 7), 7);
}

TEST(VrView, FrustumProjectionBehindAndInView) {
  float x = -9, y = -9, depth = -9;
  bool behind = false;
  vr_view_clear_eye_frustum();
  EXPECT_FALSE(vr_view_project_point(0, 0, 10, &x, &y, &depth));
  EXPECT_FALSE(vr_view_point_behind(0, 0, 10, &behind));
  vr_view_set_eye_frustum(-1, 1, 1, -1, 5, 1000);
  EXPECT_FALSE(vr_view_project_point(0, 0, 0, &x, &y, &depth));  // depth 0
  ASSERT_TRUE(vr_view_project_point(5, -5, 5, &x, &y, &depth));  // on the near plane
  EXPECT_FLOAT_EQ(depth, 0);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_FLOAT_EQ(y, -1);
  ASSERT_TRUE(vr_view_project_point(0, 0, 1000, &x, &y, &depth));
  EXPECT_FLOAT_EQ(depth, 1);
  ASSERT_TRUE(vr_view_point_behind(0, 0, 4, &behind));
  EXPECT_TRUE(behind);
  ASSERT_TRUE(vr_view_point_behind(0, 0, 6, &behind));
  EXPECT_FALSE(behind);
  vr_view_clear_eye_frustum();

  // The eye's view-projection: camera along +x as above.
  const float camera[9] = {0, 0, 1, -1, 0, 0, 0, 1, 0};
  const float eye[3] = {0, 0, 0};
  float vp[16];
  vr_eye_view_projection(vp, eye, camera, XrFovf{-0.785398f, 0.785398f, 0.785398f, -0.785398f}, 100);
  std::memcpy(g_vr_view_proj, vp, sizeof vp);
  const float left_of_view[4][3] = {{100, 300, 0}, {100, 300, 10}, {200, 500, 0}, {200, 500, 10}};
  EXPECT_FALSE(vr_bld_diag_in_view(left_of_view, 4));
  const float straddling[4][3] = {{-50, 0, 0}, {100, 300, 0}, {100, -300, 0}, {100, 0, 10}};
  EXPECT_TRUE(vr_bld_diag_in_view(straddling, 4));
  const float behind_eye[2][3] = {{-100, 0, 0}, {-200, 0, 0}};
  EXPECT_FALSE(vr_bld_diag_in_view(behind_eye, 2));
}

// Eye 0's stability figures over three frames: a billboard that moves, a
// building whose polygon flips from drawn to dropped, one that pops out of
// sight, and a building in view that was never drawn.
TEST(VrView, BillboardAndBuildingStabilityAcrossFrames) {
  const float camera[9] = {0, 0, 1, -1, 0, 0, 0, 1, 0};  // looking along +x
  const float eye[3] = {0, 0, 0};
  vr_eye_view_projection(g_vr_view_proj, eye, camera, XrFovf{-0.785398f, 0.785398f, 0.785398f, -0.785398f}, 100);
  auto square = [](float x, float y) {
    std::vector<float> v = {x, y - 10, -10, x, y + 10, -10, x, y + 10, 10, x, y - 10, 10};
    return v;
  };
  auto corners = [](const std::vector<float>& v) { return reinterpret_cast<const float(*)[3]>(v.data()); };
  const std::vector<float> ahead = square(500, 0), aside = square(500, 40), far_left = square(100, 900);
  tVrSpriteSummary sprites{};
  tVrBuildingSummary buildings{};

  // Nothing is counted outside eye 0's pass.
  vr_bld_diag_enable(false);
  vr_view_set_horizon_plane(0, 0, 1);
  vr_sprite_diag_sample(3, corners(ahead), 10);
  vr_bld_diag_log(7, 0, corners(ahead), VR_BLD_DRAWN);
  vr_sprite_diag_take(&sprites);
  vr_bld_diag_take(&buildings);
  EXPECT_EQ(sprites.billboards, 0);
  EXPECT_EQ(buildings.polygons, 0);
  EXPECT_EQ(sprites.first_id, -1);
  EXPECT_EQ(buildings.first_pop, -1);

  vr_bld_diag_enable(true);
  vr_bld_diag_reset();
  vr_bld_diag_reset_vertices();
  // Frame 1: billboard 3 ahead; building 7 has two polygons drawn in view,
  // building 8 one; building 9's box is in view but it was not drawn.
  vr_sprite_diag_sample(3, corners(ahead), 10);
  vr_bld_diag_track_vertices(7, corners(ahead), 4);
  vr_bld_diag_log(7, 0, corners(ahead), VR_BLD_DRAWN);
  vr_bld_diag_log(7, 1, corners(ahead), VR_BLD_DRAWN);
  vr_bld_diag_log(8, 0, corners(ahead), VR_BLD_DRAWN);
  vr_bld_diag_log(8, 1, corners(far_left), VR_BLD_BACKFACE);  // out of view: not a drop in view
  std::vector<float> box = ahead;
  box.insert(box.end(), ahead.begin(), ahead.end());
  vr_bld_diag_count_missing(9, corners(box));
  vr_bld_diag_count_missing(7, corners(box));  // drawn this frame: not missing
  vr_sprite_diag_take(&sprites);
  vr_bld_diag_take(&buildings);
  EXPECT_EQ(sprites.billboards, 1);
  EXPECT_EQ(sprites.in_view, 1);
  EXPECT_EQ(sprites.first_id, 3);
  EXPECT_FLOAT_EQ(sprites.first_yaw, 10);
  EXPECT_EQ(sprites.adjacent_n, 0);  // nothing to compare with yet
  EXPECT_EQ(buildings.buildings, 2);
  EXPECT_EQ(buildings.buildings_in_view, 2);
  EXPECT_EQ(buildings.polygons, 4);
  EXPECT_EQ(buildings.polygons_in_view, 3);
  EXPECT_EQ(buildings.drawn, 3);
  EXPECT_EQ(buildings.dropped_in_view[VR_BLD_BACKFACE], 0);
  EXPECT_EQ(buildings.selected_missing, 1);
  EXPECT_EQ(buildings.first_missing, 9);

  // Frame 2: the billboard moved 40 units aside; building 7's second polygon
  // is now dropped as too near, building 8 draws nothing in view (a pop), and
  // building 7's points moved by 40.
  vr_sprite_diag_sample(3, corners(aside), 12);
  vr_bld_diag_track_vertices(7, corners(aside), 4);
  vr_bld_diag_log(7, 0, corners(ahead), VR_BLD_DRAWN);
  vr_bld_diag_log(7, 1, corners(ahead), VR_BLD_NEAR);
  vr_bld_diag_log(8, 0, corners(ahead), 9);  // an unknown reason counts as "other"
  vr_sprite_diag_take(&sprites);
  vr_bld_diag_take(&buildings);
  EXPECT_EQ(sprites.adjacent_n, 1);
  EXPECT_EQ(sprites.cumulative_n, 1);
  EXPECT_GT(sprites.adjacent_max, 0.05f);
  EXPECT_FLOAT_EQ(sprites.adjacent_max, sprites.cumulative_max);
  EXPECT_FLOAT_EQ(sprites.max_world_move, 40);
  EXPECT_EQ(buildings.adjacent_polygons, 3);
  EXPECT_EQ(buildings.flips[VR_BLD_NEAR], 1);
  EXPECT_EQ(buildings.flips[VR_BLD_OTHER], 1);
  EXPECT_EQ(buildings.dropped_in_view[VR_BLD_NEAR], 1);
  EXPECT_EQ(buildings.dropped_in_view[VR_BLD_OTHER], 1);
  EXPECT_EQ(buildings.building_pops, 1);
  EXPECT_EQ(buildings.first_pop, 8);
  EXPECT_FLOAT_EQ(buildings.max_world_move, 40);
  EXPECT_GT(buildings.max_ndc_drift, 0.05f);

  // Frame 3 skips the billboard; frame 4 sees it again: no adjacent drift,
  // but the drift from its first sighting still counts.
  vr_sprite_diag_take(&sprites);
  vr_sprite_diag_sample(3, corners(ahead), 10);
  vr_sprite_diag_take(&sprites);
  EXPECT_EQ(sprites.adjacent_n, 0);
  EXPECT_EQ(sprites.cumulative_n, 1);
  EXPECT_FLOAT_EQ(sprites.cumulative_max, 0);
  vr_bld_diag_enable(false);
  vr_view_clear_horizon_plane();
}

TEST(VrQuads, HudLayouts) {
  tVrHudLayer l[6];
  ASSERT_EQ(vr_hud_layout_rects(2, 640, 400, 1.2f, l), 6);
  EXPECT_EQ(l[0].x, 0);
  EXPECT_EQ(l[0].y, 0);
  EXPECT_EQ(l[0].width, 175);
  EXPECT_EQ(l[0].height, 240);
  // The centre panel stays; the moving ones spread by the whole offset.
  EXPECT_NEAR(l[5].offset_x, (175 + 289 / 2.0f - 320) * 1.2f / 640, 1e-6f);
  EXPECT_NEAR(l[0].offset_x, (87.5f - 320 - 240) * 1.2f / 640, 1e-5f);
  float spread_x;
  ASSERT_EQ(vr_hud_layout_rects(1, 640, 400, 1.2f, l), 6);
  spread_x = l[0].offset_x;
  EXPECT_NEAR(spread_x, (87.5f - 320 - 120) * 1.2f / 640, 1e-5f);
  ASSERT_EQ(vr_hud_layout_rects(0, 640, 400, 1.2f, l), 1);
  EXPECT_FLOAT_EQ(l[0].size_height, 0.75f);
  EXPECT_EQ(vr_hud_layout_rects(2, 63, 400, 1.2f, l), 0);  // too narrow: the caller keeps one sheet
  EXPECT_EQ(vr_hud_layout_rects(2, 640, 39, 1.2f, l), 0);
  EXPECT_EQ(vr_hud_layout_rects(2, 640, 400, 0, l), 0);
}

TEST(VrQuads, AnchorMenuStatesAndVignette) {
  XrVector3f p;
  XrQuaternionf q;
  vr_anchor_in_front({1, 1.6f, 0}, 0, 2, &p, &q);
  EXPECT_FLOAT_EQ(p.z, -2);
  EXPECT_FLOAT_EQ(p.y, 1.6f);
  const float s = std::sqrt(0.5f);
  EXPECT_NEAR(vr_yaw_from_quat(0, s, 0, s), 1.5707963f, 1e-5f);

  for (uint32_t state : {0u, 13u, 14u, 19u}) EXPECT_FALSE(vr_menu_state_shows_quad(state)) << state;
  for (uint32_t state : {1u, 12u, 15u, 18u, 20u, 40u}) EXPECT_TRUE(vr_menu_state_shows_quad(state)) << state;

  EXPECT_FLOAT_EQ(vr_vignette_target_strength(1), 0.75f);
  EXPECT_FLOAT_EQ(vr_vignette_target_strength(2), 1.0f);
  EXPECT_FLOAT_EQ(vr_vignette_target_strength(0), 0.0f);
  // A steady turn: mild reaches 0.75 at 120 deg/s and stays at 0 at 30.
  tVrVignette v{};
  for (int i = 0; i < 200; ++i) vr_vignette_update(&v, 1, 120, 0.016f, false);
  EXPECT_NEAR(v.strength, 0.75f, 1e-3f);
  tVrVignette still{};
  for (int i = 0; i < 200; ++i) vr_vignette_update(&still, 1, 30, 0.016f, false);
  EXPECT_FLOAT_EQ(still.strength, 0);
  const float kept = vr_vignette_update(&v, 1, 0, 0, false);  // no time: no change
  EXPECT_FLOAT_EQ(kept, v.strength);
  // Falling is slower than rising.
  tVrVignette rise{}, fall{0.75f};
  vr_vignette_update(&rise, 1, 120, 0.1f, false);
  vr_vignette_update(&fall, 1, 0, 0.1f, false);
  EXPECT_GT(rise.strength, 0.75f - fall.strength);
  EXPECT_FLOAT_EQ(vr_vignette_update(&v, 0, 500, 0.1f, false), 0);  // off
  tVrVignette paused{};
  for (int i = 0; i < 200; ++i) vr_vignette_update(&paused, 2, 0, 0.016f, true);
  EXPECT_NEAR(paused.strength, 1.0f, 1e-3f);

  const float turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_NEAR(vr_turn_angle_deg(IDENTITY, turned), 90, 1e-3f);
  EXPECT_NEAR(vr_turn_angle_deg(IDENTITY, IDENTITY), 0, 1e-2f);
  EXPECT_FLOAT_EQ(vr_vignette_half_angle_deg(1), 26);
  EXPECT_FLOAT_EQ(vr_vignette_half_angle_deg(-1), 75);
  EXPECT_NEAR(vr_vignette_quad_scale(1), 1, 1e-5f);

  std::vector<uint8_t> picture(512 * 512 * 4);
  vr_vignette_fill(picture.data());
  EXPECT_EQ(picture[(256 * 512 + 256) * 4 + 3], 0);  // clear centre
  EXPECT_EQ(picture[3], 255);                        // dark corner
  EXPECT_EQ(picture[0], 0);
}
