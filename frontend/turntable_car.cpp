// A car design turning on a turntable: the winner screen's car and the
// menus' car preview. The camera stands on the -x side, raised by the view
// angle and looking down at the origin; the car is posed by the first car
// record (its position and its three angles) and drawn back to front
// through the retained scene, its shadow first.
#include <algorithm>
#include <cstdlib>

#include "base/angle_tables.h"
#include "base/car_models.h"
#include "base/cars.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_drawing.h"
#include "frontend/render_helpers.h"
#include "track/retained_scene.h"
#include "track/texture_packs.h"
#include "track/view_transform.h"

namespace {

// These size the static work arrays of draw_turntable_car. A polygon using a point beyond the
// first limit is skipped, and collecting stops at the second.
constexpr int MAX_MODEL_POINTS = 256;
constexpr int MAX_MODEL_POLYGONS = 256;

struct tTurnMatrix {
  float m[3][3];
};

// Column j is the car's axis j in world coordinates, and zero angles give the identity. The matrix
// is a pure rotation, so its transpose is its inverse; the facing test relies on that.
tTurnMatrix car_rotation(int yaw, int pitch, int roll) {
  const float sy = sin_table[yaw & ANGLE_MASK], cy = cos_table[yaw & ANGLE_MASK];
  const float sp = sin_table[pitch & ANGLE_MASK], cp = cos_table[pitch & ANGLE_MASK];
  const float sr = sin_table[roll & ANGLE_MASK], cr = cos_table[roll & ANGLE_MASK];
  return {{{cp * cy, sp * cy * sr - cr * sy, -sr * sy - cr * sp * cy},
           {cp * sy, sp * sy * sr + cr * cy, sr * cy - cr * sp * sy},
           {sp, -cp * sr, cp * cr}}};
}

// out must not overlap p, because out[0] is written before p[0] is read again for the next row.
void to_world(const tTurnMatrix& m, const float* pos, const float* p, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = m.m[i][0] * p[0] + m.m[i][1] * p[1] + m.m[i][2] * p[2] + pos[i];
}

float view_depth(const float* world) {
  return (world[0] - camera_pos[0]) * view_matrix[0][2] + (world[1] - camera_pos[1]) * view_matrix[1][2] +
         (world[2] - camera_pos[2]) * view_matrix[2][2];
}

// The flags a drawn polygon is filled with (its back colour when seen from
// behind, a variant's word, the alternative set's colour swap).
uint32_t polygon_flags(const tCarModel& model, int design, int index, bool back, int variant) {
  const tCarPolygon& poly = model.polygons[index];
  // The back word is final: neither the animation lookup nor the colour swap below is applied to
  // it.
  if (back && model.back_surface_words) return model.back_surface_words[index] + CAR_POLY_BOTH_SIDES;
  uint32_t flags = poly.uiSurface;
  if ((flags & CAR_POLY_ANIMATED) && model.animations) {
    const uint32_t low = flags & 0xFF;
    // Entries 0 to 3 use their first word whatever the variant; from 4 on the variant picks one of
    // 16 words. Low byte 6 with variant 17 reads animations[6].aWords[1], low byte 2 reads
    // animations[2].aWords[0].
    flags = (low & 0xFC) ? model.animations[low].aWords[variant & 15] : model.animations[low & 3].aWords[0];
  }
  // Tested after the animation lookup, so a looked-up plain colour is swapped too. A negative
  // first entry means the design has no swap. The whole word is replaced, not just its colour
  // byte.
  if ((detail_flags & 0x10000) && !(flags & CAR_POLY_TEXTURED) && car_variant_pairs[design][0] >= 0 &&
      static_cast<int>(flags & 0xFF) == car_variant_pairs[design][0])
    flags = static_cast<uint32_t>(car_variant_pairs[design][1]);
  return flags;
}

}  // namespace

// Angle 0 puts the camera at (-distance, 0, 0); a growing angle lifts it along a circle round the
// origin while the pitch tips down by the same amount. Both previews call this before projecting,
// since they read view_matrix and camera_pos.
void place_turntable_camera(float distance, int angle) {
  const int pitch = -angle & ANGLE_MASK;
  build_view_matrix(-1, 0, pitch, 0, -distance * cos_table[angle & ANGLE_MASK], 0,
                    distance * sin_table[angle & ANGLE_MASK], 0, 0, 0);
  worlddirn = 0;
  camera_pitch = pitch;
  camera_roll = 0;
}

// Works in passes: camera and projection, shadow, culling with the corner transforms, link depths,
// sorting, drawing. The work arrays are static, so calls must not overlap. A null scene or a
// design out of range draws nothing.
void draw_turntable_car(tRetainedScene* scene, int design, float distance, int angle, int variant) {
  if (!scene || design < 0 || design >= CAR_DESIGN_COUNT) return;
  const tCarModel& model = car_models[design];
  place_turntable_camera(distance, angle);

  tSceneProjection projection{};
  // Flattened row by row: entry 5 is view_matrix[1][2].
  for (int i = 0; i < 9; ++i) projection.aRotation[i] = view_matrix[i / 3][i % 3];
  projection.nScreenScale = scr_size;
  projection.nCentreX = xbase;
  projection.nCentreY = ybase;
  projection.nHalfTextures = half_textures;
  retained_scene_set_projection(scene, &projection);
  const tSceneCamera camera{camera_pos[0], camera_pos[1], camera_pos[2], 1.0f, 0.0f, VIEWDIST, 0};
  retained_scene_set_camera(scene, &camera);

  const tCar& pose = Car[0];
  const tTurnMatrix m = car_rotation(pose.rel_yaw, pose.pitch, pose.roll);
  const tObjectMode tag{static_cast<uint32_t>(design + 3), 1.0f};

  // The shadow: the model's footprint (never shrunk) under the car.
  const int point_count = std::min<int>(model.point_count, MAX_MODEL_POINTS);
  if (point_count > 0) {
    // Only x and y need an upper bound, because the shadow is a flat rectangle at the lowest z.
    float lo[3] = {model.points[0].fX, model.points[0].fY, model.points[0].fZ}, hi[2] = {lo[0], lo[1]};
    for (int i = 1; i < point_count; ++i) {
      lo[0] = std::min(lo[0], model.points[i].fX);
      lo[1] = std::min(lo[1], model.points[i].fY);
      lo[2] = std::min(lo[2], model.points[i].fZ);
      hi[0] = std::max(hi[0], model.points[i].fX);
      hi[1] = std::max(hi[1], model.points[i].fY);
    }
    const float corners[4][3] = {
        {lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]}};
    tSurfaceRecord shadow{};
    for (int i = 0; i < 4; ++i) {
      float w[3];
      // The corners go through the car's own pose, so the shadow tilts with pitch and roll.
      to_world(m, pose.pos, corners[i], w);
      shadow.aCorners[i] = {w[0], w[1], w[2], {0, 0}};
    }
    retained_scene_draw_object(scene, &shadow, 0, 0x202002, &tag);
  }

  // The camera in the model's frame decides which polygons face it.
  float e[3];
  const float rel[3] = {pose.pos[0] - camera_pos[0], pose.pos[1] - camera_pos[1], pose.pos[2] - camera_pos[2]};
  // Multiplying by the transpose turns the offset into the model's frame. e runs from the camera
  // to the car's origin, so a model point plus e is the line of sight to that point.
  for (int i = 0; i < 3; ++i) e[i] = m.m[0][i] * rel[0] + m.m[1][i] * rel[1] + m.m[2][i] * rel[2];

  static float world[MAX_MODEL_POINTS][3];
  static float depth[MAX_MODEL_POINTS];
  static bool done[MAX_MODEL_POINTS];
  static tCarPolyEntry records[MAX_MODEL_POLYGONS];
  // The points are transformed afresh on each call, since design and pose may have changed.
  std::fill(done, done + MAX_MODEL_POINTS, false);
  const bool shrunk = (cheat_flags & 0x8000) != 0;
  int count = 0;
  for (int i = 0; i < model.polygon_count && count < MAX_MODEL_POLYGONS; ++i) {
    const tCarPolygon& poly = model.polygons[i];
    bool inside = true;
    // One corner index out of range drops the whole polygon, before any point is read through it.
    for (int k = 0; k < 4; ++k) inside = inside && poly.aCorners[k] < point_count;
    if (!inside) continue;
    const tCarModelPoint* p[4];
    for (int k = 0; k < 4; ++k) p[k] = &model.points[poly.aCorners[k]];
    // The normal is the cross product of the two diagonals, which still works when two
    // neighbouring corners coincide and the quad is really a triangle.
    const float a[3] = {p[0]->fX - p[2]->fX, p[0]->fY - p[2]->fY, p[0]->fZ - p[2]->fZ};
    const float b[3] = {p[1]->fX - p[3]->fX, p[1]->fY - p[3]->fY, p[1]->fZ - p[3]->fZ};
    const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    float c[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      c[0] += p[k]->fX * 0.25f;
      c[1] += p[k]->fY * 0.25f;
      c[2] += p[k]->fZ * 0.25f;
    }
    // Positive when the normal points away from the camera, which means the polygon is seen from
    // behind.
    const float facing = n[0] * (c[0] + e[0]) + n[1] * (c[1] + e[1]) + n[2] * (c[2] + e[2]);
    const bool both = (poly.uiSurface & CAR_POLY_BOTH_SIDES) != 0;
    if (!both && facing > 0) continue;
    for (int k = 0; k < 4; ++k) {
      const int q = poly.aCorners[k];
      // Corners are shared between polygons; each point is transformed once, and only if a kept
      // polygon uses it.
      if (done[q]) continue;
      float local[3] = {model.points[q].fX, model.points[q].fY, model.points[q].fZ};
      if (shrunk) {
        local[0] *= 0.25f;
        local[1] *= 0.25f;
      }
      to_world(m, pose.pos, local, world[q]);
      depth[q] = view_depth(world[q]);
      done[q] = true;
    }
    float d = depth[poly.aCorners[0]];
    // The sort depth is the farthest corner, or the nearest one for polygons that carry the flag.
    for (int k = 1; k < 4; ++k)
      d = (poly.uiSurface & CAR_POLY_NEAREST_DEPTH) ? std::min(d, depth[poly.aCorners[k]])
                                                    : std::max(d, depth[poly.aCorners[k]]);
    // The complement marks a polygon shown with its back surface. Unlike a minus sign it also
    // works for polygon 0, which becomes -1.
    const bool back = facing > 0 && (poly.uiSurface & CAR_POLY_BACK_SURFACE);
    records[count++] = {poly.nLink, back ? ~i : i, d};
  }
  // A linked polygon sorts directly in front of the one it is linked from.
  for (int r = 0; r < count; ++r) {
    float before = records[r].fDepth;
    int next = records[r].iKey;
    // Follows the chain of links, each one unit nearer than the last: from depth 500 the linked
    // polygons get 499 and 498. A polygon without a record under its own index is passed over, and
    // the chain goes on through the model's links. The step limit ends a chain that loops.
    for (int steps = 0; next >= 0 && steps < model.polygon_count; ++steps) {
      int found = -1;
      for (int s = 0; s < count && found < 0; ++s)
        if (records[s].iIndex == next) found = s;
      if (found >= 0) {
        records[found].fDepth = before - 1;
        before -= 1;
      }
      next = next < model.polygon_count ? model.polygons[next].nLink : -1;
    }
  }
  std::qsort(records, static_cast<size_t>(count), sizeof records[0], car_poly_compare);

  const int slot_index = car_texture_slot[design];
  for (int r = 0; r < count; ++r) {
    const bool back = records[r].iIndex < 0;
    // Undoes the complement, so the model's tables are indexed with the real polygon number.
    const int index = back ? ~records[r].iIndex : records[r].iIndex;
    const tCarPolygon& poly = model.polygons[index];
    const uint32_t flags = polygon_flags(model, design, index, back, variant);
    tSurfaceRecord quad{};
    float nearest = depth[poly.aCorners[0]];
    // The world points are valid here, because a record is made only after all four corners have
    // been transformed.
    for (int k = 0; k < 4; ++k) {
      const float* w = world[poly.aCorners[k]];
      quad.aCorners[k] = {w[0], w[1], w[2], {0, 0}};
      nearest = std::min(nearest, depth[poly.aCorners[k]]);
    }
    const int texture = (flags & CAR_POLY_TEXTURED) ? retained_scene_texture_slot(scene, slot_index) : 0;
    // The second value is 1 only when all four corners lie at least one unit in front of the
    // camera.
    const tObjectMode mode{static_cast<uint32_t>(design + 3), nearest >= 1.0f ? 1.0f : 0.0f};
    retained_scene_draw_object(scene, &quad, texture, flags, &mode);
  }
}
