/*
 * Gives each corner of a quad its texture coordinates: u is shared by corners 0 and 3 and by 1 and
 * 2, v by 0 and 1 and by 2 and 3. The single-tile rules read only flags and share one table. The
 * pair rules turn the corners into view space first, then boil shape, screen position and flags
 * down to one flip for u and one for v. Both kinds finish through u_run, v_run and a logged
 * report, and the pair rules also write to the global scene_uv_diag.
 */
#include "gpu/scene_uv_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/gpu_neighbours.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_gpu_backend.h"

namespace {

constexpr uint32_t FLAG_BACK = 0x2000;
constexpr uint32_t FLAG_PAIR_STEER = 0x4000;
constexpr uint32_t FLAG_VFLIP = 0x40000;

void set4(float* out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

// Unflipped, u falls from umax at corner 0 to 0 at corner 1; a flip mirrors the tile along edge
// 0-1.
void u_run(float* cu, bool flipped, float umax) {
  if (flipped)
    set4(cu, 0, umax, umax, 0);
  else
    set4(cu, umax, 0, 0, umax);
}

void v_run(float* cv, bool flipped, float vmax) {
  if (flipped)
    set4(cv, vmax, vmax, 0, 0);
  else
    set4(cv, 0, 0, vmax, vmax);
}

tSceneUvReport report_of(const char* rule, const tSurfaceRecord* quad, uint32_t flags, int set, int tile,
                         const float* cu, const float* cv) {
  // Zeroed first, so the fields a rule does not fill read 0 in the log. Since a run holds just two
  // values, cu[0], cv[0] and cv[2] are enough to recover both directions.
  tSceneUvReport r{};
  r.pRule = rule;
  r.nSet = set;
  r.nTile = tile;
  r.uiFlags = flags;
  r.fCu0 = cu[0];
  r.fCv0 = cv[0];
  r.fCv2 = cv[2];
  const tSurfaceCorner& c0 = quad->aCorners[0];
  const tSurfaceCorner& c2 = quad->aCorners[2];
  r.aCorner0[0] = c0.fX;
  r.aCorner0[1] = c0.fY;
  r.aCorner0[2] = c0.fZ;
  r.aCorner2[0] = c2.fX;
  r.aCorner2[1] = c2.fY;
  r.aCorner2[2] = c2.fZ;
  return r;
}

// The single-tile table: BLDG ignores the vertical flip.
void single_tile(const char* rule, bool vertical_flip_allowed, const tSurfaceRecord* quad, uint32_t flags, int set,
                 int tile, int hflip, float umax, float vmax, float* cu, float* cv) {
  const bool vflip = vertical_flip_allowed && (flags & FLAG_VFLIP);
  u_run(cu, hflip != 0, umax);
  v_run(cv, vflip, vmax);
  // The quad may be null here: the coordinates are already written and only the report needs its
  // corners.
  if (!quad) return;
  tSceneUvReport r = report_of(rule, quad, flags, set, tile, cu, cv);
  r.aFlags[0] = r.aFlags[1] = vflip ? 1 : 0;
  r.aFlags[2] = hflip ? 1 : 0;
  scene_uv_diag_log(r);
}

struct tPairTerms {
  float h[4], v[4], e[4];
  float e80[4];  // depth, at least 80
  bool floor_like, efv, flipv, hflip;
};

tPairTerms pair_terms(const tSceneGpuBackend* b, const tSurfaceRecord* quad, uint32_t flags, int building,
                      int hflip) {
  tPairTerms t{};
  for (int i = 0; i < 4; ++i) {
    const float p[3] = {quad->aCorners[i].fX, quad->aCorners[i].fY, quad->aCorners[i].fZ};
    scene_view_point(b, p, &t.h[i], &t.v[i], &t.e[i]);
    // Keeps a corner at or behind the camera from dividing by zero or changing its sign: a depth
    // of -20 divides by 80 instead.
    t.e80[i] = std::max(t.e[i], 80.0f);
  }
  t.floor_like = scene_quad_floor_like(quad);
  t.efv = (flags & FLAG_VFLIP) && !building;
  // The back bit flips v only while the steer bit is clear; an effective vertical flip does so
  // regardless of both.
  t.flipv = t.efv || (flags & (FLAG_BACK | FLAG_PAIR_STEER)) == FLAG_BACK;
  t.hflip = hflip != 0;
  return t;
}

// Unlike e80 this keeps negative depths, so a corner behind the camera comes out mirrored. Near
// zero the coordinate stays undivided.
float inverse_or_one(float e) { return std::fabs(e) > 0.000001f ? 1.0f / e : 1.0f; }

}  // namespace

void scene_view_point(const tSceneGpuBackend* b, const float* p, float* h, float* v, float* e) {
  // The matrix is read with a stride of 3: elements 0, 3 and 6 make h. The results are not yet
  // divided by depth.
  const float* m = b->projection.aRotation;
  const float dx = p[0] - b->camera.fX, dy = p[1] - b->camera.fY, dz = p[2] - b->camera.fZ;
  *h = m[0] * dx + m[3] * dy + m[6] * dz;
  *v = m[1] * dx + m[4] * dy + m[7] * dz;
  *e = m[2] * dx + m[5] * dy + m[8] * dz;
}

// Corner 2 plays no part. With edges (10,0,0) and (0,10,5) the normal is (0,-50,100), and 50 < 100
// makes it floor-like. A slope of exactly 45 degrees or a collapsed quad gives false.
bool scene_quad_floor_like(const tSurfaceRecord* quad) {
  const tSurfaceCorner *p0 = &quad->aCorners[0], *p1 = &quad->aCorners[1], *p3 = &quad->aCorners[3];
  const float a[3] = {p1->fX - p0->fX, p1->fY - p0->fY, p1->fZ - p0->fZ};
  const float c[3] = {p3->fX - p0->fX, p3->fY - p0->fY, p3->fZ - p0->fZ};
  const float n[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
  return std::sqrt(n[0] * n[0] + n[1] * n[1]) < std::fabs(n[2]);
}

void scene_building_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax,
                       float vmax, float* cu, float* cv) {
  single_tile("BLDG", false, quad, flags, set, tile, hflip, umax, vmax, cu, cv);
}

void scene_sign_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax, float vmax,
                   float* cu, float* cv) {
  single_tile("SIGN", true, quad, flags, set, tile, hflip, umax, vmax, cu, cv);
}

void scene_wall_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax, float vmax,
                   float* cu, float* cv) {
  single_tile("WALL", true, quad, flags, set, tile, hflip, umax, vmax, cu, cv);
}

void scene_generic_uv(const tSurfaceRecord* quad, uint32_t flags, int set, int tile, int hflip, float umax,
                      float vmax, float* cu, float* cv) {
  single_tile("GEN", true, quad, flags, set, tile, hflip, umax, vmax, cu, cv);
}

void scene_pair_x_uv(const tSceneGpuBackend* b, const tSurfaceRecord* quad, uint32_t flags, int set, int tile,
                     int building, int hflip, float umax, float vmax, float* cu, float* cv) {
  const tPairTerms t = pair_terms(b, quad, flags, building, hflip);
  const tSurfaceCorner* P = quad->aCorners;
  float inv[4];
  for (int i = 0; i < 4; ++i) inv[i] = inverse_or_one(t.e[i]);
  tSceneUvDiag& d = scene_uv_diag;
  // Cleared for each quad because u_run below reads the flip back from this global.
  d.fUWindingArea = 0;
  d.bUWindingFlip = 0;
  if ((flags & (FLAG_BACK | FLAG_PAIR_STEER)) == FLAG_PAIR_STEER && t.floor_like) {
    // Compares the x of edge 0-3 with that of edge 1-2. With x 0 at corners 0 and 3 and 10 at 1
    // and 2, the result is -20, so u is flipped once more, cancelling an hflip.
    d.fUWindingArea = (P[0].fX + P[3].fX) - (P[1].fX + P[2].fX);
    d.bUWindingFlip = d.fUWindingArea < 0 ? 1 : 0;
  }
  u_run(cu, t.hflip != (d.bUWindingFlip != 0), umax);
  const float sum01 = t.h[0] * inv[0] + t.h[1] * inv[1];
  const float sum23 = t.h[2] * inv[2] + t.h[3] * inv[3];
  if ((flags & FLAG_PAIR_STEER) || t.floor_like) {
    v_run(cv, t.efv, vmax);
    if (flags & FLAG_PAIR_STEER) {
      d.fVNrmY = (P[3].fX - P[0].fX) * (P[1].fZ - P[0].fZ) - (P[3].fZ - P[0].fZ) * (P[1].fX - P[0].fX);
      d.bVSwap = 0;
      if (t.floor_like) {
        float X[4], Y[4];
        for (int i = 0; i < 4; ++i) {
          X[i] = t.h[i] / t.e80[i];
          Y[i] = -t.v[i] / t.e80[i];
        }
        // Signed screen areas of triangles 0-1-2 and 0-2-3. Equal signs mean that diagonal 0-2
        // cuts the quad into two triangles facing the same way. Other quads leave these fields as
        // they were.
        d.fSplitArea012 = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        d.fSplitArea023 = (X[2] - X[0]) * (Y[3] - Y[0]) - (X[3] - X[0]) * (Y[2] - Y[0]);
        const bool same = (d.fSplitArea012 >= 0 && d.fSplitArea023 >= 0) || (d.fSplitArea012 < 0 && d.fSplitArea023 < 0);
        d.bSplitAValid = same ? 1 : 0;
      }
    }
  } else {
    // Upright, unsteered quads run v by which edge lies further left on screen. Sums of -0.4 and
    // 0.4 without flips make t_flag true, which differs from hflip, so v starts at 0 on edge 0-1.
    const bool t_flag = (sum01 < sum23) != t.flipv;
    v_run(cv, t_flag == t.hflip, vmax);
  }
  d.fCv1 = cv[1];
  d.fCv3 = cv[3];
  tSceneUvReport r = report_of("PAIR-X", quad, flags, set, tile, cu, cv);
  r.aFlags[0] = t.efv;
  r.aFlags[1] = t.flipv;
  r.aFlags[2] = t.hflip;
  r.aFlags[3] = sum01 < sum23;
  r.aFlags[4] = 0;
  for (int i = 0; i < 4; ++i) r.aScreenY[i] = t.v[i] * inv[i];
  scene_uv_diag_log(r);
}

void scene_pair_z_uv(const tSceneGpuBackend* b, const tSurfaceRecord* quad, uint32_t flags, int set, int tile,
                     int building, int hflip, float umax, float vmax, float* cu, float* cv) {
  const tPairTerms t = pair_terms(b, quad, flags, building, hflip);
  const tSurfaceCorner* P = quad->aCorners;
  tSceneUvDiag& d = scene_uv_diag;
  const float row01 = (P[0].fZ + P[1].fZ) / 2, row23 = (P[2].fZ + P[3].fZ) / 2;
  const float camera_z = b->camera.fZ;
  d.bIsFloorLike = t.floor_like;
  d.bWzRowBot = row01 < row23;
  d.bWzSpans = (camera_z < row01) != (camera_z < row23);

  float bcross = 0;
  if (flags & FLAG_BACK) {
    float X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
      X[i] = t.h[i] / t.e80[i];
      Y[i] = t.v[i] / t.e80[i];
    }
    // Sign of the quad's turning direction on screen. It stays 0 without the back bit, so u then
    // follows hflip alone; a negative value inverts that choice.
    bcross = (Y[3] - Y[0]) * (X[1] - X[0]) - (X[3] - X[0]) * (Y[1] - Y[0]);
  }
  u_run(cu, (bcross >= 0) == t.hflip, umax);

  float sy[4];
  // A corner behind the camera counts as extremely low, so its whole edge sums to a negative value
  // whatever the other corner says.
  for (int i = 0; i < 4; ++i) sy[i] = t.e[i] > 0 ? t.v[i] / t.e80[i] : -1000000000.0f;
  const float sum01 = sy[0] + sy[1], sum23 = sy[2] + sy[3];
  const bool spans = (sum01 < 0) != (sum23 < 0);

  bool backwards;
  if (!(flags & FLAG_BACK)) {
    backwards = sum01 < sum23;
  } else {
    const float cx = b->camera.fX, cy = b->camera.fY, cz = b->camera.fZ;
    const auto distance = [&](const tSurfaceCorner& a, const tSurfaceCorner& c) {
      const float mx = (a.fX + c.fX) / 2 - cx, my = (a.fY + c.fY) / 2 - cy, mz = (a.fZ + c.fZ) / 2 - cz;
      return std::sqrt(mx * mx + my * my + mz * mz);
    };
    const bool nearer_23 = distance(P[2], P[3]) < distance(P[0], P[1]);
    // Back-flagged quads compare edge distances instead of screen heights. Looking forward, a
    // nearer edge 2-3 means backwards; with view_backwards set, the same edge does not.
    backwards = (view_backwards != 0) != nearer_23;
  }
  const bool steered = (flags & FLAG_PAIR_STEER) != 0;
  // The row test may reverse v only when no effective vertical flip is set. With no flags and sums
  // of -0.2 and 0.3 the quad spans the view centre and is backwards, so swap is true and edge 0-1
  // gets vmax. With the back bit alone, flipv and swap cancel and edge 0-1 gets 0.
  const bool rows = !t.efv && (t.flipv || spans);
  const bool swap = rows && !steered && backwards;
  d.bUseRowDetect = rows && !steered;
  v_run(cv, t.flipv != swap, vmax);

  d.fBcross = bcross;
  d.aCam[0] = b->camera.fX;
  d.aCam[1] = b->camera.fY;
  d.aCam[2] = b->camera.fZ;
  d.nBackwards = view_backwards != 0 ? 1 : 0;
  d.fAdjSum01 = sum01;
  d.fAdjSum23 = sum23;
  d.bSpansCC = spans;
  d.fCv1 = cv[1];
  d.fCv3 = cv[3];
  tSceneUvReport r = report_of("PAIR-Z", quad, flags, set, tile, cu, cv);
  r.aFlags[0] = t.efv;
  r.aFlags[1] = t.flipv;
  r.aFlags[2] = t.hflip;
  r.aFlags[3] = (P[0].fX + P[3].fX) < (P[1].fX + P[2].fX);
  r.aFlags[4] = backwards;
  r.fBcross = bcross;
  for (int i = 0; i < 4; ++i) r.aScreenY[i] = t.v[i] * inverse_or_one(t.e[i]);
  scene_uv_diag_log(r);
}
