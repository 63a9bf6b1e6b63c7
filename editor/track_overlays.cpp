/*
 * Turns editor state into flat coloured quads over the 3D track. The draw functions ask the
 * overlay flags what is switched on, fetch points from the editor view or triangles from the
 * reference mesh, build four corners and submit them through the game renderer in the unrounded
 * object mode. Lines and wireframe edges are thin quads too, with widths scaled to the chunk or
 * polygon they belong to. Towers go to draw_tower instead, and the chunk highlight is only set or
 * cleared here, not drawn.
 */
#include "editor/track_overlays.h"

#include <cmath>

#include "editor/editor_overlay.h"
#include "editor/editor_view.h"
#include "editor/reference_mesh.h"
#include "track/chunk_surfaces.h"
#include "track/game_renderer.h"
#include "track/surface_emission.h"
#include "track/towers.h"
#include "track/track_data.h"

void update_chunk_highlight() {
  int32_t first = -1, last = -1;
  if (editor_overlay_selection(&first, &last))
    set_chunk_highlight(first, last, -1, 218);
  else
    clear_chunk_highlight();
}

namespace {

// Reads exactly four corners and keeps their order, so a caller with a triangle has to repeat a
// corner.
void draw_flat_quad(tGameRenderer* r, const float (*corners)[3], uint8_t colour) {
  tSurfaceRecord q;
  for (int i = 0; i < 4; ++i) q.aCorners[i] = {corners[i][0], corners[i][1], corners[i][2], {0, 0}};
  game_render_draw_object_mode(r, &q, 0, colour, OBJECT_MODE_UNROUNDED, 0.0f);
}

// Lane 4 stands for the chunk centre. The range is not checked here; draw_lane_line does that
// first.
bool lane_or_centre(int32_t chunk, int32_t lane, float* out) {
  return lane == 4 ? editor_chunk_centre(chunk, out) : editor_lane_point(chunk, lane, out);
}

}  // namespace

void draw_lane_line(tGameRenderer* r, int32_t lane, uint8_t colour, bool closed) {
  if (!r || lane < 0 || lane > 4) return;
  // The clamp keeps chunk numbers below MAX_TRACK_CHUNKS even if chunk_count is larger.
  const int32_t count = chunk_count < MAX_TRACK_CHUNKS ? chunk_count : MAX_TRACK_CHUNKS;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t n = k + 1;
    // With 3 chunks a closed line draws 0-1, 1-2 and 2-0; an open one stops after 1-2.
    if (n >= count && !closed) break;
    float a[3], b[3];
    // A point that cannot be had leaves a gap of one segment; the rest of the line is still drawn.
    if (!lane_or_centre(k, lane, a) || !lane_or_centre(n < count ? n : 0, lane, b)) continue;
    const float width = editor_chunk_width(k);
    // Both ends are raised in z by 2% of chunk k's width, which keeps the line off the road
    // surface.
    a[2] += 0.02f * width;
    b[2] += 0.02f * width;
    float quad[4][3];
    if (editor_segment_quad(a, b, 0.005f * width, quad)) draw_flat_quad(r, quad, colour);
  }
}

void draw_chunk_marker(tGameRenderer* r, int32_t chunk, int32_t shape, uint8_t colour) {
  if (!r) return;
  for (int variant = 0; variant < 2; ++variant) {
    float c[4][3];
    if (!editor_chunk_sign_shape(chunk, shape, variant, c)) continue;
    draw_flat_quad(r, c, colour);
    // The same corners in opposite order face the other way, so the sign can be seen from both
    // sides.
    const float reversed[4][3] = {{c[3][0], c[3][1], c[3][2]}, {c[2][0], c[2][1], c[2][2]},
                                  {c[1][0], c[1][1], c[1][2]}, {c[0][0], c[0][1], c[0][2]}};
    draw_flat_quad(r, reversed, colour);
  }
}

// Builds a strip centred on the edge and lying in the polygon's plane. Its width comes from the
// longest edge, so all edges of one polygon look equally thick. With a longest edge of 100, u is
// 1.2: the strip is 2.4 wide and lifted 0.6 along the normal.
bool reference_edge_quad(const float (*points)[3], int32_t count, const float* normal, int32_t edge,
                         tSurfaceRecord* quad) {
  if (!points || !normal || !quad || count < 2 || edge < 0 || edge >= count) return false;
  double longest = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float* p = points[i];
    const float* q = points[(i + 1) % count];
    const double d = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                               (q[2] - p[2]) * (q[2] - p[2]));
    if (d > longest) longest = d;
  }
  const float* a = points[edge];
  const float* b = points[(edge + 1) % count];
  const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  // Normal cross edge gives the direction across the strip. It is zero for an edge of no length,
  // which is refused below before the division by sl.
  double side[3] = {normal[1] * e[2] - normal[2] * e[1], normal[2] * e[0] - normal[0] * e[2],
                    normal[0] * e[1] - normal[1] * e[0]};
  const double sl = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
  if (sl <= 0 || longest <= 0) return false;
  const double u = 0.012 * longest;
  const float* ends[4] = {a, b, b, a};
  const double signs[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    float p[3];
    for (int k = 0; k < 3; ++k) p[k] = static_cast<float>(ends[i][k] + signs[i] * side[k] / sl * u + normal[k] * u / 2);
    quad->aCorners[i] = {p[0], p[1], p[2], {0, 0}};
  }
  return true;
}

// Only four-cornered surfaces are accepted; the edge number is checked by reference_edge_quad.
bool reference_quad_edge(const tEmittedSurface* surface, int32_t edge, tSurfaceRecord* quad) {
  if (!surface || surface->iCornerCount != 4) return false;
  float points[4][3];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) points[i][k] = surface->aCorners[i].fPos[k];
  return reference_edge_quad(points, 4, surface->fNormal, edge, quad);
}

void draw_reference_mesh_overlay(tGameRenderer* r) {
  if (!r || !editor_overlay_has(EDITOR_OVERLAY_REFERENCE)) return;
  const int32_t count = reference_mesh_triangle_count();
  const bool wireframe = reference_mesh_wireframe();
  for (int32_t i = 0; i < count; ++i) {
    float t[3][3];
    if (!reference_mesh_triangle(i, t)) continue;
    const double e1[3] = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    const double e2[3] = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Triangles without area have no normal and are skipped, in filled mode too. Written this way
    // the test also rejects NaN.
    if (!(nl > 0)) continue;
    // Textured meshes take the palette colour of the texel under each
    // triangle's centre; the others one reference colour.
    const int32_t textured = reference_mesh_triangle_colour(i);
    // Palette index 0 is a valid texel colour, so only a negative answer selects the reference
    // colour.
    const uint8_t colour = textured >= 0 ? static_cast<uint8_t>(textured) : 140;
    if (!wireframe) {
      // The third corner is repeated to pass a triangle as a quad.
      const float quad[4][3] = {{t[0][0], t[0][1], t[0][2]}, {t[1][0], t[1][1], t[1][2]},
                                {t[2][0], t[2][1], t[2][2]}, {t[2][0], t[2][1], t[2][2]}};
      draw_flat_quad(r, quad, colour);
      continue;
    }
    const float normal[3] = {static_cast<float>(n[0] / nl), static_cast<float>(n[1] / nl),
                             static_cast<float>(n[2] / nl)};
    for (int edge = 0; edge < 3; ++edge) {
      tSurfaceRecord q;
      if (reference_edge_quad(t, 3, normal, edge, &q))
        game_render_draw_object_mode(r, &q, 0, colour, OBJECT_MODE_UNROUNDED, 0.0f);
    }
  }
}

void draw_track_overlays(tGameRenderer* r) {
  if (!r) return;
  const bool closed = !editor_overlay_has(EDITOR_OVERLAY_OPEN_LINES);
  if (editor_overlay_has(EDITOR_OVERLAY_LANES))
    for (int lane = 0; lane < 4; ++lane) draw_lane_line(r, lane, 231, closed);
  if (editor_overlay_has(EDITOR_OVERLAY_AI_LINE)) draw_lane_line(r, 4, 240, closed);
  if (editor_overlay_has(EDITOR_OVERLAY_FLAGGED))
    for (int32_t k = 0; k < chunk_count && k < MAX_TRACK_CHUNKS; ++k)
      if (editor_chunk_flagged(k)) draw_chunk_marker(r, k, 0, 143);
  if (editor_overlay_has(EDITOR_OVERLAY_MOVING))
    for (int32_t i = 0; i < editor_moving_section_count(); ++i) {
      // Has no value until the call succeeds, so it is read only after a true result.
      int32_t chunk;
      if (editor_moving_section_chunk(i, &chunk)) draw_chunk_marker(r, chunk, 1, 255);
    }
  if (editor_overlay_has(EDITOR_OVERLAY_TOWERS))
    for (int32_t i = 0; i < tower_count && i < MAX_TOWERS; ++i) draw_tower(i, 1.0f);
}
