#include "editor/editor_overlay.h"

#include <cmath>

#include "core/moving_sections.h"
#include "track/track_data.h"

int32_t editor_overlay_flags = 0;
int32_t editor_selection_first = -1, editor_selection_last = -1;

static bool on_track(int32_t chunk) { return chunk >= 0 && chunk < chunk_count && chunk < MAX_TRACK_CHUNKS; }

bool editor_overlay_has(int32_t mask) { return mask != 0 && (editor_overlay_flags & mask) == mask; }

bool editor_overlay_selection(int32_t* first, int32_t* last) {
  if (!editor_overlay_has(EDITOR_OVERLAY_SELECTION) || editor_selection_first < 0 || editor_selection_last < 0)
    return false;
  const int32_t a = editor_selection_first, b = editor_selection_last;
  if (first) *first = a < b ? a : b;
  if (last) *last = a < b ? b : a;
  return true;
}

float editor_chunk_width(int32_t chunk) {
  if (!on_track(chunk)) return 0;
  const float* a = chunk_points[chunk].fPoint[2];
  const float* b = chunk_points[chunk].fPoint[3];
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

bool editor_chunk_centre(int32_t chunk, float* out) {
  if (!on_track(chunk) || !out) return false;
  for (int k = 0; k < 3; ++k) out[k] = (chunk_points[chunk].fPoint[2][k] + chunk_points[chunk].fPoint[3][k]) * 0.5f;
  return true;
}

bool editor_lane_point(int32_t chunk, int32_t lane, float* out) {
  if (lane < 0 || lane > 3 || !out || !on_track(chunk)) return false;
  const tChunkPoints& p = chunk_points[chunk];
  float centre[3];
  editor_chunk_centre(chunk, centre);
  const float offset = track_chunks[chunk].fLaneOffset[lane];
  // Left of the centre towards point 2 (and on to point 0), right towards 3 and 4.
  const float* edge = offset >= 0 ? p.fPoint[2] : p.fPoint[3];
  const float* outer = offset >= 0 ? p.fPoint[0] : p.fPoint[4];
  double half[3], half_len = 0;
  for (int k = 0; k < 3; ++k) {
    half[k] = edge[k] - centre[k];
    half_len += half[k] * half[k];
  }
  half_len = std::sqrt(half_len);
  const double reach = std::fabs(offset);
  if (half_len <= 0) {
    for (int k = 0; k < 3; ++k) out[k] = centre[k];
    return true;
  }
  if (reach <= half_len) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(centre[k] + half[k] * reach / half_len);
    return true;
  }
  double beyond[3], beyond_len = 0;
  for (int k = 0; k < 3; ++k) {
    beyond[k] = outer[k] - edge[k];
    beyond_len += beyond[k] * beyond[k];
  }
  beyond_len = std::sqrt(beyond_len);
  const double rest = reach - half_len;
  for (int k = 0; k < 3; ++k)
    out[k] = static_cast<float>(edge[k] + (beyond_len > 0 ? beyond[k] * rest / beyond_len : 0));
  return true;
}

bool editor_segment_quad(const float* a, const float* b, float half_width, float (*quad)[3]) {
  if (!a || !b || !quad || !(half_width > 0)) return false;
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length <= 0) return false;
  const float nx = static_cast<float>(-dy / length * half_width), ny = static_cast<float>(dx / length * half_width);
  const float* ends[4] = {a, b, b, a};
  const float signs[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    quad[i][0] = ends[i][0] + signs[i] * nx;
    quad[i][1] = ends[i][1] + signs[i] * ny;
    quad[i][2] = ends[i][2];
  }
  return true;
}

bool editor_chunk_flagged(int32_t chunk) { return on_track(chunk) && chunk_flags[chunk] != 0; }

int32_t editor_moving_section_count() {
  return moving_section_count < 0 ? 0 : moving_section_count > MAX_MOVING_SECTIONS ? MAX_MOVING_SECTIONS
                                                                                   : moving_section_count;
}

bool editor_moving_section_chunk(int32_t index, int32_t* chunk) {
  if (index < 0 || index >= editor_moving_section_count() || !chunk || !moving_sections[index]) return false;
  const int32_t c = moving_sections[index]->centre_chunk;
  if (!on_track(c)) return false;
  *chunk = c;
  return true;
}

bool editor_chunk_marker_shape(int32_t chunk, int32_t shape, int32_t variant, float (*corners)[3]) {
  if (shape < 0 || shape > 1 || variant < 0 || variant > 1 || !corners || !on_track(chunk)) return false;
  // Two small upright shapes in the chunk's frame (x along the chunk, y
  // left, z up), each drawn as two crossing quads: a post (shape 0) and a
  // low, wide gate (shape 1).
  static const float SHAPES[2][2][4][3] = {
      {{{0, 60, 600}, {0, -60, 600}, {0, -60, 0}, {0, 60, 0}}, {{60, 0, 600}, {-60, 0, 600}, {-60, 0, 0}, {60, 0, 0}}},
      {{{0, 400, 250}, {0, -400, 250}, {0, -400, 0}, {0, 400, 0}},
       {{200, 0, 250}, {-200, 0, 250}, {-200, 0, 0}, {200, 0, 0}}}};
  const tChunkPoints& p = chunk_points[chunk];
  const int32_t next = chunk + 1 < chunk_count ? chunk + 1 : 0;
  float here[3], there[3];
  editor_chunk_centre(chunk, here);
  editor_chunk_centre(next, there);
  double f[3] = {there[0] - here[0], there[1] - here[1], there[2] - here[2]};
  double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (fl <= 0) return false;
  double l[3] = {p.fPoint[2][0] - p.fPoint[3][0], p.fPoint[2][1] - p.fPoint[3][1], p.fPoint[2][2] - p.fPoint[3][2]};
  double ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  for (int k = 0; k < 3; ++k) {
    f[k] /= fl;
    l[k] = ll > 0 ? l[k] / ll : 0;
  }
  for (int i = 0; i < 4; ++i) {
    const float* s = SHAPES[shape][variant][i];
    for (int k = 0; k < 3; ++k)
      corners[i][k] = static_cast<float>(here[k] + f[k] * s[0] + l[k] * s[1] + (k == 2 ? s[2] : 0));
  }
  return true;
}

int32_t reference_mesh_triangle_count() { return 0; }
bool reference_mesh_wireframe() { return false; }
bool reference_mesh_triangle(int32_t, float (*)[3]) { return false; }
