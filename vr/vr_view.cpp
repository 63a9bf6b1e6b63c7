#include "vr/vr_view.h"

#include <cmath>

#include "vr/vr.h"

tVrEyeFrustum g_vr_eye_frustum{};

namespace {

int culled[2];
int effects_seen, samples_in_view;
float error_sum, error_max;
tVrPlacementSample first_sample;
bool bld_diag_enabled = false;

}  // namespace

void vr_view_set_horizon_plane(float a, float b, float c) {
  g_vr_horizon_plane.a = a;
  g_vr_horizon_plane.b = b;
  g_vr_horizon_plane.c = c;
  g_vr_horizon_plane.eye_rendering = 1;
}

void vr_view_clear_horizon_plane() { g_vr_horizon_plane.eye_rendering = 0; }

void vr_view_set_eye_frustum(float tan_left, float tan_right, float tan_up, float tan_down, float near_distance,
                             float far_distance) {
  g_vr_eye_frustum = {tan_left, tan_right, tan_up, tan_down, near_distance, far_distance, true};
}

void vr_view_clear_eye_frustum() { g_vr_eye_frustum.frustum_set = false; }
bool vr_view_has_eye_frustum() { return g_vr_eye_frustum.frustum_set; }

bool vr_frustum_project(float x, float y, float z, const tVrEyeFrustum* f, float* out_x, float* out_y,
                        float* out_depth) {
  if (!f || !(z > 0)) return false;
  if (out_x) *out_x = (2 * x / z - (f->tan_left + f->tan_right)) / (f->tan_right - f->tan_left);
  if (out_y) *out_y = (2 * y / z - (f->tan_up + f->tan_down)) / (f->tan_up - f->tan_down);
  if (out_depth)
    *out_depth = (z - f->near_distance) * (f->far_distance / (f->far_distance - f->near_distance)) / z;
  return true;
}

bool vr_frustum_behind(float z, const tVrEyeFrustum* f) {
  float depth = 0;
  if (!vr_frustum_project(0, 0, z, f, nullptr, nullptr, &depth)) return true;
  return depth < 0;
}

bool vr_view_project_point(float x, float y, float z, float* out_x, float* out_y, float* out_depth) {
  if (!g_vr_eye_frustum.frustum_set) return false;
  return vr_frustum_project(x, y, z, &g_vr_eye_frustum, out_x, out_y, out_depth);
}

bool vr_view_point_behind(float x, float y, float z, bool* behind) {
  (void)x;
  (void)y;
  if (!g_vr_eye_frustum.frustum_set) return false;
  if (behind) *behind = vr_frustum_behind(z, &g_vr_eye_frustum);
  return true;
}

bool vr_view_project_world(float x, float y, float z, float* out_x, float* out_y, float* out_w) {
  const float* m = g_vr_view_proj;
  const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
  if (out_w) *out_w = w;
  if (!(w > 0)) return false;
  if (out_x) *out_x = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
  if (out_y) *out_y = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
  return true;
}

namespace {

bool inside(float x, float y) { return std::fabs(x) <= 1 && std::fabs(y) <= 1; }

}  // namespace

void vr_view_count_culled_in_view(float x, float y, float z, int reason) {
  if ((reason != 0 && reason != 1) || !g_vr_horizon_plane.eye_rendering) return;
  float px, py;
  if (vr_view_project_world(x, y, z, &px, &py, nullptr) && inside(px, py)) ++culled[reason];
}

void vr_view_sample_placement_error(float x, float y, float z, float flat_x, float flat_y) {
  if (!g_vr_horizon_plane.eye_rendering) return;
  float px, py;
  if (!vr_view_project_world(x, y, z, &px, &py, nullptr)) return;
  ++effects_seen;
  if (!inside(px, py)) return;
  const float error = std::hypot(flat_x - px, flat_y - py);
  if (samples_in_view == 0) first_sample = {flat_x, flat_y, px, py};
  ++samples_in_view;
  error_sum += error;
  if (error > error_max) error_max = error;
}

int vr_view_take_placement_stats(int* in_view, float* mean_error, float* max_error, tVrPlacementSample* first,
                                 int* culled_near, int* culled_size) {
  const int seen = effects_seen;
  if (in_view) *in_view = samples_in_view;
  if (mean_error) *mean_error = samples_in_view ? error_sum / static_cast<float>(samples_in_view) : 0.0f;
  if (max_error) *max_error = error_max;
  if (first) *first = first_sample;
  if (culled_near) *culled_near = culled[0];
  if (culled_size) *culled_size = culled[1];
  effects_seen = samples_in_view = 0;
  error_sum = error_max = 0;
  first_sample = {};
  culled[0] = culled[1] = 0;
  return seen;
}

bool vr_bld_diag_in_view(const float (*points)[3], int count) {
  if (!points || count <= 0) return false;
  float x[64], y[64], w[64];
  if (count > 64) count = 64;
  bool any_front = false;
  const float* m = g_vr_view_proj;
  for (int i = 0; i < count; ++i) {
    const float* p = points[i];
    w[i] = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    x[i] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    y[i] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    if (w[i] > 0) any_front = true;
  }
  if (!any_front) return false;
  // One side plane with every point in front and outside it hides them all.
  for (int side = 0; side < 4; ++side) {
    bool all_out = true;
    for (int i = 0; i < count && all_out; ++i) {
      const bool out = side == 0 ? x[i] < -w[i] : side == 1 ? x[i] > w[i] : side == 2 ? y[i] < -w[i] : y[i] > w[i];
      if (!(w[i] > 0) || !out) all_out = false;
    }
    if (all_out) return false;
  }
  return true;
}

bool vr_sprite_corner_drift(const float (*now)[3], const float (*then)[3], float* out_drift) {
  if (!now || !then) return false;
  float drift = 0;
  for (int i = 0; i < 4; ++i) {
    float ax, ay, bx, by;
    if (!vr_view_project_world(now[i][0], now[i][1], now[i][2], &ax, &ay, nullptr) ||
        !vr_view_project_world(then[i][0], then[i][1], then[i][2], &bx, &by, nullptr))
      return false;
    const float d = std::hypot(ax - bx, ay - by);
    if (d > drift) drift = d;
  }
  if (out_drift) *out_drift = drift;
  return true;
}

void vr_bld_diag_enable(bool on) { bld_diag_enabled = on; }
// The billboard and building histories are kept by the drawing code's
// diagnostics; with none collected there is nothing to clear yet.
void vr_bld_diag_reset() {}
void vr_bld_diag_reset_vertices() {}
