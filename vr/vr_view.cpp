/*
 * Answers where points land for the eye being drawn, and measures how steadily billboards and
 * buildings sit in its image. View-space points go through the tangents of the stored frustum and
 * world points through g_vr_view_proj; the diagnostics use only the world route. Samples collect
 * in file-level counters until a take function copies them out and clears them. For billboards and
 * buildings the take also advances a frame number, and histories stamped with it show whether two
 * samples come from neighbouring frames. So the eye's state must be set before sampling, and each
 * take must follow its frame's samples.
 */
#include "vr/vr_view.h"

#include <SDL3/SDL.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/run_modes.h"
#include "track/draw_list.h"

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
  // This flag, not the plane's values, is what the diagnostics test to see whether an eye is being
  // drawn. It is independent of frustum_set, so each needs its own clear call.
  g_vr_horizon_plane.eye_rendering = 1;
}

void vr_view_clear_horizon_plane() { g_vr_horizon_plane.eye_rendering = 0; }

void vr_view_set_eye_frustum(float tan_left, float tan_right, float tan_up, float tan_down, float near_distance,
                             float far_distance) {
  // Filled by position, so the order must follow the fields of tVrEyeFrustum; the closing true is
  // frustum_set.
  g_vr_eye_frustum = {tan_left, tan_right, tan_up, tan_down, near_distance, far_distance, true};
}

void vr_view_clear_eye_frustum() { g_vr_eye_frustum.frustum_set = false; }
bool vr_view_has_eye_frustum() { return g_vr_eye_frustum.frustum_set; }

// Maps the slope x/z linearly so that tan_left lands on -1 and tan_right on 1, and likewise for
// down and up. With tan_left -1.2 and tan_right 0.8, a slope of 0.8 gives (1.6 + 0.4) / 2 = 1 and
// a slope of -0.2 gives 0. Nothing is clamped: results beyond -1 and 1 lie outside the view.
bool vr_frustum_project(float x, float y, float z, const tVrEyeFrustum* f, float* out_x, float* out_y,
                        float* out_depth) {
  // Written as a negated comparison so that a NaN depth is refused along with zero and negative
  // ones, before the divisions by z.
  if (!f || !(z > 0)) return false;
  if (out_x) *out_x = (2 * x / z - (f->tan_left + f->tan_right)) / (f->tan_right - f->tan_left);
  if (out_y) *out_y = (2 * y / z - (f->tan_up + f->tan_down)) / (f->tan_up - f->tan_down);
  // Not linear in z: with near 1 and far 3, a z of 2 gives 1 * 1.5 / 2 = 0.75. A z between 0 and
  // the near distance comes out negative, which vr_frustum_behind relies on.
  if (out_depth)
    *out_depth = (z - f->near_distance) * (f->far_distance / (f->far_distance - f->near_distance)) / z;
  return true;
}

bool vr_frustum_behind(float z, const tVrEyeFrustum* f) {
  float depth = 0;
  // A failed projection, from a null frustum or a z that is not positive, counts as behind.
  if (!vr_frustum_project(0, 0, z, f, nullptr, nullptr, &depth)) return true;
  return depth < 0;
}

bool vr_view_project_point(float x, float y, float z, float* out_x, float* out_y, float* out_depth) {
  if (!g_vr_eye_frustum.frustum_set) return false;
  return vr_frustum_project(x, y, z, &g_vr_eye_frustum, out_x, out_y, out_depth);
}

// The near plane is perpendicular to the depth axis, so x and y have no influence. Without a
// frustum the result is false and the output keeps its old value.
bool vr_view_point_behind(float x, float y, float z, bool* behind) {
  (void)x;
  (void)y;
  if (!g_vr_eye_frustum.frustum_set) return false;
  if (behind) *behind = vr_frustum_behind(z, &g_vr_eye_frustum);
  return true;
}

bool vr_view_project_world(float x, float y, float z, float* out_x, float* out_y, float* out_w) {
  const float* m = g_vr_view_proj;
  // The matrix is stored column by column, so one row is read with a stride of four; elements 12
  // to 15 hold the translation.
  const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
  // Stored before the test, so the caller gets w even for a point that is refused; x and y stay
  // unwritten then.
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
  // The reason is used as an index into the two-element counter array, so other values must stop
  // here.
  if ((reason != 0 && reason != 1) || !g_vr_horizon_plane.eye_rendering) return;
  float px, py;
  if (vr_view_project_world(x, y, z, &px, &py, nullptr) && inside(px, py)) ++culled[reason];
}

void vr_view_sample_placement_error(float x, float y, float z, float flat_x, float flat_y) {
  if (!g_vr_horizon_plane.eye_rendering) return;
  float px, py;
  if (!vr_view_project_world(x, y, z, &px, &py, nullptr)) return;
  // Counts effects in front of the eye, including those off to the side; the error figures below
  // cover only those inside the view.
  ++effects_seen;
  if (!inside(px, py)) return;
  const float error = std::hypot(flat_x - px, flat_y - py);
  // Keeps the first pair of positions in full, as one concrete case beside the averages.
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
  // The reset happens whichever outputs were given, so a figure not asked for is lost with this
  // take.
  effects_seen = samples_in_view = 0;
  error_sum = error_max = 0;
  first_sample = {};
  culled[0] = culled[1] = 0;
  return seen;
}

bool vr_bld_diag_in_view(const float (*points)[3], int count) {
  if (!points || count <= 0) return false;
  float x[64], y[64], w[64];
  // Only the first 64 points are judged, the size of the local arrays.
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
      // Compares in clip space without dividing: with w = 10, x = 12 is beyond the right side and
      // x = -12 beyond the left. A polygon with one point at each is outside neither side as a
      // whole, so it counts as possibly visible.
      const bool out = side == 0 ? x[i] < -w[i] : side == 1 ? x[i] > w[i] : side == 2 ? y[i] < -w[i] : y[i] > w[i];
      // A point at or behind the eye keeps this side from rejecting the set, so shapes that reach
      // past the viewer stay in view.
      if (!(w[i] > 0) || !out) all_out = false;
    }
    if (all_out) return false;
  }
  return true;
}

// Both sets are world positions projected through the current matrix, so head movement alone gives
// no drift; only corners that moved in the world do. The unit is normalised coordinates, where the
// whole view is 2 wide.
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

// ---- billboard and building stability ----

namespace {

constexpr int DIAG_ITEMS = 256;
constexpr int MAX_DIAG_POLYGONS = 64;
constexpr int MAX_FIRST_VERTICES = 32;

struct tSpriteHistory {
  int last_frame;  // billboard frame of the last sample, 0 never
  bool has_first;
  float last[4][3], first[4][3];
};
tSpriteHistory sprite_history[DIAG_ITEMS];
tVrSpriteSummary sprite_summary{0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0};
int sprite_frame = 1;

struct tBuildingHistory {
  int stamp, previous_stamp;  // building frames of the last two visits, 0 never
  // Bit p stands for polygon p, which is why MAX_DIAG_POLYGONS cannot exceed 64.
  uint64_t drawn, in_view, previous_drawn, previous_in_view;
  uint8_t reasons[MAX_DIAG_POLYGONS], previous_reasons[MAX_DIAG_POLYGONS];
  bool has_first;
  int first_count;
  float first[MAX_FIRST_VERTICES][3];
};
tBuildingHistory building_history[DIAG_ITEMS];
tVrBuildingSummary building_summary;
int building_frame = 1;
bool building_history_ready = false;

void clear_building_summary() {
  building_summary = tVrBuildingSummary{};
  building_summary.first_pop = -1;
  building_summary.first_missing = -1;
}

// Must run before the building summary is used: static zero initialisation would leave first_pop
// and first_missing at 0, a valid building number, instead of -1. The byte 255 marks a polygon
// that was not logged.
void ensure_building_history() {
  if (building_history_ready) return;
  building_history_ready = true;
  for (tBuildingHistory& h : building_history) {
    std::memset(h.reasons, 255, sizeof h.reasons);
    std::memset(h.previous_reasons, 255, sizeof h.previous_reasons);
  }
  clear_building_summary();
}

// -1 unset; read once, the drawing code asks per polygon.
int polygon_log_id() {
  // Text that is not a number reads as 0 and so selects building 0; a negative value turns the log
  // off.
  static const int id = [] {
    const char* value = SDL_getenv("ZANTOR_VR_BLD_DIAG_ID");
    return value && *value ? std::atoi(value) : -1;
  }();
  return id;
}

float world_distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Folds values outside 0 to 4, including the 255 of an unlogged polygon, into VR_BLD_OTHER so that
// they can index the five-slot counters.
int reason_slot(int reason) { return reason < 0 || reason >= 5 ? VR_BLD_OTHER : reason; }

// Starts the building's visit of this building frame on its first call.
tBuildingHistory& visit_building(int building) {
  ensure_building_history();
  tBuildingHistory& h = building_history[building];
  // The first call in a frame moves the last visit's data to the previous fields and starts empty;
  // later calls add to the same visit. The previous visit may be many frames old, so
  // vr_bld_diag_take checks its stamp. Callers must have checked the index range.
  if (h.stamp != building_frame) {
    h.previous_stamp = h.stamp;
    h.previous_drawn = h.drawn;
    h.previous_in_view = h.in_view;
    std::memcpy(h.previous_reasons, h.reasons, sizeof h.reasons);
    h.stamp = building_frame;
    h.drawn = h.in_view = 0;
    std::memset(h.reasons, 255, sizeof h.reasons);
    ++building_summary.buildings;
  }
  return h;
}

}  // namespace

void vr_bld_diag_enable(bool on) { bld_diag_enabled = on; }
bool vr_bld_diag_active() { return bld_diag_enabled && g_vr_horizon_plane.eye_rendering; }

void vr_bld_diag_reset() {
  for (tSpriteHistory& h : sprite_history) {
    // Zero makes the stored corners count as never sampled, so they need no clearing. The running
    // summary is left alone.
    h.last_frame = 0;
    h.has_first = false;
  }
}

void vr_bld_diag_reset_vertices() {
  // Polygon masks and stamps stay, so flips and pops are still found across this reset.
  for (tBuildingHistory& h : building_history) h.has_first = false;
}

void vr_sprite_diag_sample(int index, const float (*corners)[3], float yaw) {
  if (!vr_bld_diag_active() || index < 0 || index >= DIAG_ITEMS || !corners) return;
  tVrSpriteSummary& s = sprite_summary;
  tSpriteHistory& h = sprite_history[index];
  ++s.billboards;
  float centre[3] = {0, 0, 0};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 3; ++k) centre[k] += corners[c][k] * 0.25f;
  float x, y;
  if (vr_view_project_world(centre[0], centre[1], centre[2], &x, &y, nullptr) && inside(x, y)) {
    if (s.in_view == 0) {
      s.first_id = index;
      s.first_yaw = yaw;
      s.first_x = x;
      s.first_y = y;
    }
    ++s.in_view;
    float drift;
    // Neighbouring frames only. The check above 0 matters in frame 1, where a never sampled
    // entry's 0 would otherwise equal sprite_frame - 1.
    if (h.last_frame == sprite_frame - 1 && h.last_frame > 0 && vr_sprite_corner_drift(corners, h.last, &drift)) {
      ++s.adjacent_n;
      s.adjacent_sum += drift;
      if (drift > s.adjacent_max) s.adjacent_max = drift;
    }
    if (h.has_first && vr_sprite_corner_drift(corners, h.first, &drift)) {
      ++s.cumulative_n;
      s.cumulative_sum += drift;
      if (drift > s.cumulative_max) s.cumulative_max = drift;
    }
  }
  // World movement is measured for billboards out of view too, unlike the drifts above.
  if (h.has_first) {
    for (int c = 0; c < 4; ++c) {
      const float moved = world_distance(corners[c], h.first[c]);
      if (moved > s.max_world_move) s.max_world_move = moved;
    }
  } else {
    std::memcpy(h.first, corners, sizeof h.first);
    h.has_first = true;
  }
  // Overwritten only after the comparison with the previous corners above.
  std::memcpy(h.last, corners, sizeof h.last);
  h.last_frame = sprite_frame;
}

void vr_sprite_diag_take(tVrSpriteSummary* out) {
  if (out) *out = sprite_summary;
  sprite_summary = tVrSpriteSummary{0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0};
  ++sprite_frame;
}

void vr_bld_diag_track_vertices(int building, const float (*points)[3], int count) {
  if (!vr_bld_diag_active() || building < 0 || building >= DIAG_ITEMS || !points || count <= 0) return;
  tBuildingHistory& h = visit_building(building);
  // The first sighting only stores the reference, at most 32 vertices; later frames compare as
  // many as both sets have.
  if (!h.has_first) {
    h.has_first = true;
    h.first_count = count < MAX_FIRST_VERTICES ? count : MAX_FIRST_VERTICES;
    std::memcpy(h.first, points, sizeof(float) * 3 * static_cast<size_t>(h.first_count));
    return;
  }
  const int n = count < h.first_count ? count : h.first_count;
  for (int i = 0; i < n; ++i) {
    const float moved = world_distance(points[i], h.first[i]);
    if (moved > building_summary.max_world_move) building_summary.max_world_move = moved;
    float x, y, fx, fy;
    // The current point must be inside the view, but the reference only has to be in front of the
    // eye, so a vertex that drifted in from outside is still measured.
    if (vr_view_project_world(points[i][0], points[i][1], points[i][2], &x, &y, nullptr) && inside(x, y) &&
        vr_view_project_world(h.first[i][0], h.first[i][1], h.first[i][2], &fx, &fy, nullptr)) {
      const float drift = std::hypot(x - fx, y - fy);
      if (drift > building_summary.max_ndc_drift) building_summary.max_ndc_drift = drift;
    }
  }
}

void vr_bld_diag_log(int building, int polygon, const float (*points)[3], int reason) {
  if (!vr_bld_diag_active() || building < 0 || building >= DIAG_ITEMS || polygon < 0 ||
      polygon >= MAX_DIAG_POLYGONS || !points)
    return;
  tBuildingHistory& h = visit_building(building);
  const int slot = reason_slot(reason);
  const bool in_view = vr_bld_diag_in_view(points, 4);
  const int id = polygon_log_id();
  if (id >= 0) {
    float depth[4];
    bool near = false;
    for (int i = 0; i < 4; ++i) {
      const float* m = g_vr_view_proj;
      depth[i] = m[3] * points[i][0] + m[7] * points[i][1] + m[11] * points[i][2] + m[15];
      if (depth[i] < 80) near = true;
    }
    // An id of 9999 logs any building's polygon that is in view and has a corner with an eye depth
    // below 80.
    if (id == building || (id == 9999 && in_view && near))
      SDL_Log("bld poly frame=%d id=%d poly=%d reason=%d inView=%d eyeDepth=(%.1f,%.1f,%.1f,%.1f)", building_frame,
              building, polygon, slot, in_view ? 1 : 0, depth[0], depth[1], depth[2], depth[3]);
  }
  const uint64_t bit = uint64_t{1} << polygon;
  ++building_summary.polygons;
  // Stored even when out of view, because the next frame's flip count may look it up as the
  // previous reason.
  h.reasons[polygon] = static_cast<uint8_t>(slot);
  if (slot == VR_BLD_DRAWN) {
    h.drawn |= bit;
    ++building_summary.drawn;
  }
  if (in_view) {
    h.in_view |= bit;
    ++building_summary.polygons_in_view;
    if (slot != VR_BLD_DRAWN) ++building_summary.dropped_in_view[slot];
  }
}

void vr_bld_diag_count_missing(int building, const float (*box_corners)[3]) {
  if (!vr_bld_diag_active() || building < 0 || building >= DIAG_ITEMS || !box_corners) return;
  ensure_building_history();
  // A visit in this frame, through tracked vertices or a logged polygon, counts as drawn, so this
  // must be asked after the building drawing has reported.
  if (building_history[building].stamp == building_frame || !vr_bld_diag_in_view(box_corners, 8)) return;
  if (building_summary.first_missing < 0) building_summary.first_missing = building;
  ++building_summary.selected_missing;
}

void vr_bld_diag_take(tVrBuildingSummary* out) {
  ensure_building_history();
  tVrBuildingSummary& s = building_summary;
  for (int b = 0; b < DIAG_ITEMS; ++b) {
    const tBuildingHistory& h = building_history[b];
    if (h.stamp != building_frame) continue;
    if (h.in_view) ++s.buildings_in_view;
    // Only visits in consecutive frames are compared; the test for 0 keeps a never visited
    // building from matching in frame 1.
    if (h.previous_stamp != building_frame - 1 || h.previous_stamp == 0) continue;
    const uint64_t both = h.in_view & h.previous_in_view;
    s.adjacent_polygons += std::popcount(both);
    // Walks the set bits, clearing the lowest each time. If polygons 1 and 2 are in view in both
    // frames, with only 2 drawn before and only 1 drawn now, both flip: 1 is booked under its
    // previous reason and 2 under its current one.
    for (uint64_t flipped = both & (h.drawn ^ h.previous_drawn); flipped; flipped &= flipped - 1) {
      const int p = std::countr_zero(flipped);
      const bool drawn_now = (h.drawn >> p) & 1;
      ++s.flips[reason_slot(drawn_now ? h.previous_reasons[p] : h.reasons[p])];
    }
    const bool seen_now = (h.in_view & h.drawn) != 0, seen_before = (h.previous_in_view & h.previous_drawn) != 0;
    // A pop is a whole building going between no drawn polygon in view and at least one. Requiring
    // polygons in view in both frames keeps out buildings that merely entered or left the view.
    if (h.in_view && h.previous_in_view && seen_now != seen_before) {
      if (s.first_pop < 0) s.first_pop = b;
      ++s.building_pops;
    }
  }
  s.queue = draw_list_count(&draw_list);
  s.overflow = draw_list_overflowed(&draw_list);
  if (out) *out = s;
  clear_building_summary();
  // Advances even while sampling is off, so histories from before a pause are not taken for the
  // neighbouring frame.
  ++building_frame;
}
