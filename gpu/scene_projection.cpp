/*
 * Turns a back end's stored camera, projection and viewport into clip space in two ways: a full
 * matrix for world points, and a direct calculation for points already in view space. Both take
 * their factors from projection_factors, so they agree unless a matrix override is set, which only
 * the matrix path honours. The visibility test works on whatever matrix it is given and reads no
 * stored state.
 */
#include "gpu/scene_projection.h"

#include <cstddef>
#include <cstring>

#include "gpu/scene_gpu_backend.h"

namespace {

// The factors shared by the matrix and the point projection, in single precision.
struct tProjectionFactors {
  float fWidth, fHeight;  // viewport
  float fScale;           // projection scale with the reference-height factor
  float fFocal;           // F = 2 x view distance x fov x scale
  float fCentreY;         // oy: vertical offset of the projection's centre line
};

tProjectionFactors projection_factors(const tSceneGpuBackend* b) {
  tProjectionFactors f;
  f.fWidth = b->nViewportWidth > 0 ? static_cast<float>(b->nViewportWidth) : 640.0f;
  f.fHeight = b->nViewportHeight > 0 ? static_cast<float>(b->nViewportHeight) : 400.0f;
  // With a reference height the picture grows with the viewport: 800 lines against a reference of
  // 400 give k = 2, and a screen scale of 64 then gives fScale = 2.
  const float k = b->nReferenceHeight > 0 ? f.fHeight / static_cast<float>(b->nReferenceHeight) : 1.0f;
  f.fScale = static_cast<float>(b->projection.nScreenScale) / 64.0f * k;
  f.fFocal = 2.0f * static_cast<float>(b->camera.nViewDistance) * b->fFov * f.fScale;
  const float half = f.fHeight / 2.0f;
  // The result is in normalised device units. With 400 lines, fScale 2 and nCentreY 99, half is
  // 200 and 200 - 100 x 2 leaves 0, a centred picture.
  f.fCentreY = (half - static_cast<float>(199 - b->projection.nCentreY) * f.fScale) / half;
  return f;
}

}  // namespace

void scene_view_projection(const tSceneGpuBackend* b, float* matrix) {
  if (!b || !matrix) return;
  if (b->bViewProjectionOverride) {
    std::memcpy(matrix, b->aViewProjectionOverride, sizeof b->aViewProjectionOverride);
    return;
  }
  const tProjectionFactors f = projection_factors(b);
  const float sx = f.fFocal / f.fWidth, sy = f.fFocal / f.fHeight, oy = f.fCentreY;
  const float* m = b->projection.aRotation;
  const float px = b->camera.fX, py = b->camera.fY, pz = b->camera.fZ;
  // The camera position expressed along the view axes; the last matrix column subtracts it, so the
  // camera itself maps to view origin.
  const float tx = m[0] * px + m[3] * py + m[6] * pz;
  const float ty = m[1] * px + m[4] * py + m[7] * pz;
  const float tz = m[2] * px + m[5] * py + m[8] * pz;
  // Depth: 0 at view depth 10, 1 at about 20,971,530.
  constexpr float depth_scale = 1.00000048f, depth_offset = 10.0000048f;
  for (int column = 0; column < 3; ++column) {
    const float rx = m[3 * column], ry = m[3 * column + 1], rz = m[3 * column + 2];
    matrix[4 * column + 0] = rx * sx;
    // Clip w is the view depth, so the rz * oy term becomes the constant offset oy after the
    // division by w, whatever the depth.
    matrix[4 * column + 1] = ry * sy + rz * oy;
    matrix[4 * column + 2] = depth_scale * rz;
    matrix[4 * column + 3] = rz;
  }
  matrix[12] = -sx * tx;
  matrix[13] = -sy * ty - oy * tz;
  matrix[14] = -depth_offset - depth_scale * tz;
  matrix[15] = -tz;
}

bool scene_project_to_ndc(const tSceneGpuBackend* b, double view_x, double view_y, double view_z, float* out_x,
                          float* out_y) {
  if (!b || view_z <= 0.0) return false;
  const tProjectionFactors f = projection_factors(b);
  const double x = view_x * (static_cast<double>(f.fFocal) / f.fWidth) / view_z;
  const double y = f.fCentreY + view_y * (static_cast<double>(f.fFocal) / f.fHeight) / view_z;
  if (out_x) *out_x = static_cast<float>(x);
  if (out_y) *out_y = static_cast<float>(y);
  return true;
}

bool scene_points_outside_view(const float* mvp, const float* points, int count, int stride) {
  if (!mvp || !points || count <= 0 || stride < 3) return false;
  // One bit for each side a point lies beyond; what every point shares.
  unsigned shared = 0x1F;
  // Stops as soon as no side is common to the points seen so far, since later points can only
  // clear bits.
  for (int i = 0; i < count && shared; ++i) {
    const float* p = points + static_cast<ptrdiff_t>(i) * stride;
    const float x = mvp[0] * p[0] + mvp[4] * p[1] + mvp[8] * p[2] + mvp[12];
    const float y = mvp[1] * p[0] + mvp[5] * p[1] + mvp[9] * p[2] + mvp[13];
    const float w = mvp[3] * p[0] + mvp[7] * p[1] + mvp[11] * p[2] + mvp[15];
    // Comparing against w instead of dividing by it keeps the tests linear, so they hold for
    // negative w too, and a side shared by the corners is shared by everything between them.
    const unsigned beyond = (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) | (y > w ? 8u : 0u) |
                            (w <= 0 ? 16u : 0u);
    shared &= beyond;
  }
  return shared != 0;
}
