/*
 * Places each trackside tower in the world from its chunk and offsets, and draws it as a square
 * facing the camera. towers_init has to run after a track load, since the other functions take the
 * positions from tower_pos. project_tower tests whether a tower is in view and passes it on to
 * draw_tower, which emits one quad.
 */
#include "track/towers.h"

#include <cmath>
#include <cstring>

#include "base/screen.h"
#include "track/game_renderer.h"
#include "track/surface_emission.h"
#include "track/view_transform.h"

float tower_pos[3][MAX_TOWERS];
int32_t camera_tower = -1;

void towers_init() {
  const int32_t count = tower_count < 0 ? 0 : tower_count > MAX_TOWERS ? MAX_TOWERS : tower_count;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = towers[i].iChunk;
    if (c < 0 || c >= chunk_count) {
      for (int k = 0; k < 3; ++k) tower_pos[k][i] = 0;
      continue;
    }
    const int32_t n = c + 1 >= chunk_count ? 0 : c + 1;
    const float* cc = track_chunks[c].fNegCentre;
    const float* cn = track_chunks[n].fNegCentre;
    // fNegCentre is minus the centre, so this points from this chunk's centre to the next one's;
    // the last chunk uses chunk 0 as its next.
    float dx = -cn[0] + cc[0], dy = -cn[1] + cc[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero component is not divided, so two equal centres give no 0/0 and the tower just gets no
    // sideways shift.
    if (dx != 0) dx /= length;
    if (dy != 0) dy /= length;
    const float s = static_cast<float>(towers[i].iLateral), h = static_cast<float>(towers[i].iHeight);
    // Positive lateral values go left of the heading in steps of 32 units: heading (1, 0) with
    // lateral 10 adds 320 to y.
    tower_pos[0][i] = -cc[0] - 32 * s * dy;
    tower_pos[1][i] = -cc[1] + 32 * s * dx;
    tower_pos[2][i] = -cc[2] + 32 * h;
  }
}

static float tower_depth(int32_t i) {
  return (tower_pos[0][i] - camera_pos[0]) * view_matrix[0][2] + (tower_pos[1][i] - camera_pos[1]) * view_matrix[1][2] +
         (tower_pos[2][i] - camera_pos[2]) * view_matrix[2][2];
}

void draw_tower(int32_t i, float scale) {
  if (i < 0 || i >= MAX_TOWERS || i >= tower_count || !std::isfinite(scale) || !(scale > 0) || !renderer) return;
  float depth = tower_depth(i);
  if (depth < 80) depth = 80;
  const float view = static_cast<float>(VIEWDIST) * static_cast<float>(scr_size);
  if (!(view > 0)) return;
  // The half side grows with depth, which cancels the perspective division: twice the depth gives
  // twice h and the same size on screen.
  const float h = scale * (depth * 3 * 64) / view;
  float right[3], up[3];
  for (int k = 0; k < 3; ++k) {
    right[k] = view_matrix[k][0] * h;
    up[k] = view_matrix[k][1] * h;
  }
  const float p[3] = {tower_pos[0][i], tower_pos[1][i], tower_pos[2][i]};
  const float sign_r[4] = {1, -1, -1, 1}, sign_u[4] = {1, 1, -1, -1};
  tSurfaceRecord quad;
  for (int c = 0; c < 4; ++c)
    quad.aCorners[c] = {p[0] + sign_r[c] * right[0] + sign_u[c] * up[0], p[1] + sign_r[c] * right[1] + sign_u[c] * up[1],
                        p[2] + sign_r[c] * right[2] + sign_u[c] * up[2], {0, 0}};
  tSurfaceRequest request;
  std::memset(&request, 0, sizeof request);
  request.iChunk = towers[i].iChunk >= 0 && towers[i].iChunk < MAX_TRACK_CHUNKS ? towers[i].iChunk : -1;
  request.uiWord = 0x20E7;
  request.iBackWord = -1;
  request.iSet = 0;
  request.fScale = 1.0f;
  request.uSurface = 13;
  request.uSubNumber = 3;
  request.iMode = static_cast<int32_t>(0x80000000u);
  emit_track_surface(renderer, &quad, &request);
}

void project_tower(int32_t i) {
  if (i < 0 || i >= MAX_TOWERS || i >= tower_count || i == camera_tower || towers[i].iKind < 0) return;
  const float px = tower_pos[0][i] - camera_pos[0], py = tower_pos[1][i] - camera_pos[1],
              pz = tower_pos[2][i] - camera_pos[2];
  const float d = px * view_matrix[0][2] + py * view_matrix[1][2] + pz * view_matrix[2][2];
  const float vx = px * view_matrix[0][0] + py * view_matrix[1][0] + pz * view_matrix[2][0];
  const float vy = px * view_matrix[0][1] + py * view_matrix[1][1] + pz * view_matrix[2][1];
  const float dd = d < 80 ? 80 : d;
  // Converting an out-of-range float to int is undefined, so values are clamped; 2000000000 also
  // leaves room for the additions below.
  auto to_int = [](float v) -> int32_t { return v >= 2e9f ? 2000000000 : v <= -2e9f ? -2000000000 : static_cast<int32_t>(v); };
  const int32_t x = to_int(vx * VIEWDIST / dd + xbase), y = to_int(vy * VIEWDIST / dd + ybase);
  bool visible;
  // The unsigned compare tests both ends at once: x -50..369 and y -50..249 here. Nearer towers
  // need x in -199..519 or a small sideways distance, and may lie up to 1000 units behind the
  // camera.
  if (d >= 5000)
    visible = static_cast<uint32_t>(x + 50) <= 419u && static_cast<uint32_t>(y + 50) <= 299u;
  else
    visible = d > -1000 && (std::fabs(vx) < 1000 || static_cast<uint32_t>(x + 199) <= 718u);
  if (visible) draw_tower(i, 1.0f);
}
