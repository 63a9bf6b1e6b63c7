// The menus' 3-D preview of the loaded track in software: a ribbon along the
// outer edges of every second chunk over a darker floor, turned about the
// track's centre and seen from the turntable's camera, shaded by distance
// along the sorted ribbon and by height.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/angle_tables.h"
#include "base/screen.h"
#include "core/camera.h"
#include "core/car_drawing.h"
#include "frontend/render_helpers.h"
#include "track/rasteriser.h"
#include "track/track_data.h"
#include "track/view_transform.h"

namespace {

// Screen position in pixels, plus the view depth as computed before the lower limit used in the
// division, so that sorting still sees the true distance.
struct tPreviewPoint {
  int32_t x, y;
  float depth;
};

// The point is turned in the ground plane first, then taken relative to the camera and resolved
// along the columns of view_matrix: column 0 across, column 1 up, column 2 depth. With sine 0 and
// cosine 1 the turn gives (Y, X, Z), so the two ground axes change places.
tPreviewPoint project_turned(float X, float Y, float Z, int rotation) {
  const float s = sin_table[rotation & ANGLE_MASK], c = cos_table[rotation & ANGLE_MASK];
  const float p[3] = {X * s + Y * c, X * c - Y * s, Z};
  const float v[3] = {p[0] - camera_pos[0], p[1] - camera_pos[1], p[2] - camera_pos[2]};
  const float depth = v[0] * view_matrix[0][2] + v[1] * view_matrix[1][2] + v[2] * view_matrix[2][2];
  const float hx = v[0] * view_matrix[0][0] + v[1] * view_matrix[1][0] + v[2] * view_matrix[2][0];
  const float hy = v[0] * view_matrix[0][1] + v[1] * view_matrix[1][1] + v[2] * view_matrix[2][1];
  // Points nearer than 80 or behind the camera are divided by 80, which keeps the quotient finite
  // and its sign unchanged.
  const double d = depth < 80 ? 80.0 : depth;
  // Truncates towards zero and limits to one thousand million either way, so the 64-bit product
  // with scr_size below cannot overflow.
  auto screen = [](double v) {
    v = std::trunc(v);
    return static_cast<int64_t>(v > 1e9 ? 1e9 : v < -1e9 ? -1e9 : v);
  };
  const int64_t sx = screen(hx * static_cast<double>(VIEWDIST) / d + xbase);
  const int64_t sy = screen(hy * static_cast<double>(VIEWDIST) / d + ybase);
  // A scr_size of 64 is one to one; 128 turns sx 100 into 200. Screen rows count downwards, so sy
  // 0 becomes row 199 before scaling.
  return {static_cast<int32_t>((sx * scr_size) >> 6), static_cast<int32_t>(((199 - sy) * scr_size) >> 6), depth};
}

void fill_quad(const tPreviewPoint* q, uint32_t flags) {
  tPolygonRecord poly{};
  poly.uiFlags = flags;
  poly.nPoints = 4;
  for (int i = 0; i < 4; ++i) poly.aPoints[i] = {q[i].x, q[i].y};
  draw_polygon(screen_buffer, &poly);
}

}  // namespace

void draw_turntable_car_sw(float distance, int angle, int rotation) {
  if (chunk_count <= 0 || !screen_buffer) return;
  // The static arrays below hold MAX_TRACK_CHUNKS entries, so further chunks are left out.
  const int count = chunk_count > MAX_TRACK_CHUNKS ? MAX_TRACK_CHUNKS : chunk_count;
  place_turntable_camera(distance, angle);
  // project_turned reads xbase, so the picture moves 40 to the right until both values are put
  // back at the end. A return added in between must restore them too.
  const int32_t saved_xbase = xbase, saved_ybase = ybase;
  xbase += 40;

  // Bounds and centre of the outer edges.
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30}, sum[3] = {0, 0, 0};
  for (int k = 0; k < count; ++k)
    for (int point : {0, 4})
      for (int a = 0; a < 3; ++a) {
        const double v = chunk_points[k].fPoint[point][a];
        lo[a] = std::fmin(lo[a], v);
        hi[a] = std::fmax(hi[a], v);
        sum[a] += v;
      }
  double centre[3];
  // The turning point is the mean of the edge points, two for each chunk, not the middle of the
  // bounds.
  for (int a = 0; a < 3; ++a) centre[a] = sum[a] / (2.0 * count);
  auto turned = [&](double x, double y, double z) {
    return project_turned(static_cast<float>(x - centre[0]), static_cast<float>(y - centre[1]),
                          static_cast<float>(z - centre[2]), rotation);
  };

  // A darker floor under the whole track.
  const double rx = 0.1 * (hi[0] - lo[0]), ry = 0.1 * (hi[1] - lo[1]);
  // For heights from 0 to 1000 the floor lies at -400.
  const double floor_z = lo[2] - 0.4 * (hi[2] - lo[2]);
  const tPreviewPoint floor[4] = {turned(lo[0] - rx, lo[1] - ry, floor_z), turned(hi[0] + rx, lo[1] - ry, floor_z),
                                  turned(hi[0] + rx, hi[1] + ry, floor_z), turned(lo[0] - rx, hi[1] + ry, floor_z)};
  fill_quad(floor, 0x202002);

  // Every second chunk's outer edges, then the segments between them.
  static tPreviewPoint edge[MAX_TRACK_CHUNKS][2];
  // Only even entries of edge are filled; the odd ones must not be read.
  for (int k = 0; k < count; k += 2)
    for (int side = 0; side < 2; ++side) {
      const float* p = chunk_points[k].fPoint[side ? 4 : 0];
      edge[k][side] = turned(p[0], p[1], p[2]);
    }
  // Seven or eight chunks both give 4 segments, starting at 0, 2, 4 and 6; the last one joins back
  // to chunk 0.
  const int segments = (count - 1) / 2 + 1;
  static tCarPolyEntry order[MAX_TRACK_CHUNKS];
  for (int s = 0; s < segments; ++s) {
    const int j = 2 * s, next = j + 2 < count ? j + 2 : 0;
    const float d =
        std::fmax(std::fmax(edge[j][0].depth, edge[j][1].depth), std::fmax(edge[next][0].depth, edge[next][1].depth));
    order[s] = {0, j, d};
  }
  std::qsort(order, static_cast<size_t>(segments), sizeof order[0], car_poly_compare);

  const double range = hi[2] - lo[2];
  // A flat track would otherwise divide by zero.
  const double divisor = range >= 1.0 && std::isfinite(range) ? range : 1.0;
  for (int s = 0; s < segments; ++s) {
    const int j = order[s].iIndex, next = j + 2 < count ? j + 2 : 0;
    const int32_t* surface = chunk_surface_words[j];
    if ((surface[0] & surface[1] & surface[2] & 0x20000) != 0) continue;
    // The first term is a whole-number division: four segments give 15, 11, 7 and 3 in sorted
    // order. The second grows from 0 at the top edge height to 15 at the lowest. Point 2 is not
    // part of the bounds, so it can go beyond either end.
    const double shade = 15 * (segments - s) / segments + (hi[2] - chunk_points[j].fPoint[2][2]) * 15 / divisor;
    uint32_t flags;
    if (j == 0) {
      // Colour 143 lies above the limit of 139 for the other segments, so the one at chunk 0
      // stands out.
      flags = 0x608F;
    } else if (std::isnan(shade)) {
      flags = 0x608B;
    } else {
      const double colour = std::fmin(139.0, 143.0 - std::trunc(shade));
      flags = static_cast<uint32_t>(static_cast<int32_t>(std::fmax(colour, 0.0))) | 0x6000;
    }
    tPreviewPoint quad[4] = {edge[next][1], edge[next][0], edge[j][0], edge[j][1]};
    fill_quad(quad, flags);
    const tPreviewPoint turned_quad[4] = {quad[1], quad[2], quad[3], quad[0]};
    fill_quad(turned_quad, flags);
  }
  xbase = saved_xbase;
  ybase = saved_ybase;
}
