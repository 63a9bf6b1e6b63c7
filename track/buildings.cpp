/*
 * Builds the building shapes once at start-up, places the track's buildings beside their chunks,
 * lists those in view and draws a building on request. build_shapes fills the shapes that
 * building_models exposes by type number. place_buildings needs the chunks, definitions and angles
 * loaded first; it fills the positions, boxes and chunk table that the per-view code reads.
 * building_draw_list finds buildings through the chunks in view and takes their depth from the
 * boxes. draw_building turns a model into world points, orders its faces from far to near and
 * hands the visible ones to emit_track_surface. Both need the view's camera position and matrix
 * set.
 */
#include "track/buildings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/run_modes.h"
#include "base/settings.h"
#include "base/views.h"
#include "track/chunk_surfaces.h"
#include "track/game_renderer.h"
#include "track/rasteriser.h"
#include "track/surface_emission.h"
#include "track/texture_packs.h"
#include "track/track_hooks.h"
#include "track/track_scene.h"
#include "track/view_transform.h"

// The building drawn for each chunk, or -1. There is one slot per chunk, so of several buildings
// on a chunk only the last one placed is listed for drawing.
int32_t chunk_building[MAX_TRACK_CHUNKS];
// Indexed by axis first, then building, unlike building_boxes, which starts with the building.
float building_pos[3][MAX_BUILDINGS];
// World corners of each building's bounding box: the four at the model's lowest z, then the four
// above them in the same order.
float building_boxes[MAX_BUILDINGS][8][3];
// An entry with building -1 ends the list as long as there is room for one; a full list has only
// building_view_count to mark its end.
tBuildingViewEntry building_view_list[MAX_BUILDINGS];
int32_t building_view_count = 0;

// ---- the shapes ----
//
// Every face lists its corners top-right, top-left, bottom-left,
// bottom-right as seen from outside, the order in which the default texture
// corners show a tile upright. Tiles are those of the building texture pack:
// 0..7 windows, 8..11 roofs, 12..15 signs, 16 tower legs, 17 tower cabin.

namespace {

// The low byte beside this bit is the tile number, so TEX | 8 is 0x108, tile 8.
constexpr uint32_t TEX = 0x100;
// draw_building tests this bit as 0x2000: without it, a face seen from behind is dropped.
constexpr uint32_t BOTH_SIDES = 0x2000;
// draw_building tests this bit as 0x8000: the face is then sorted by its nearest corner instead of
// its farthest.
constexpr uint32_t NEAREST = 0x8000;

// Collects one shape while build_shapes runs. Nothing checks the array bounds, so a new shape must
// fit them. The stepped block is the largest, with 32 points and 20 faces; the 24 faces match the
// size of the sort arrays in draw_building.
struct tShapeData {
  tCarModelPoint points[BUILDING_MAX_POINTS];
  tCarPolygon polygons[24];
  int point_count = 0, polygon_count = 0;

  // Returns the new point's index, which the faces store as a corner.
  uint8_t point(float x, float y, float z) {
    points[point_count] = {x, y, z};
    return static_cast<uint8_t>(point_count++);
  }
  // The group ends up in nLink. draw_building finishes all faces of one group before it starts the
  // next, so parts that must not interleave get different groups.
  void face(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t word, int16_t group) {
    polygons[polygon_count++] = {{a, b, c, d}, word, group, {0, 0}};
  }
  // A box's four sides and its roof (and its floor when asked).
  void box(float x0, float x1, float y0, float y1, float z0, float z1, uint32_t wall, uint32_t roof, int16_t group,
           bool floor = false) {
    // Both rings run anticlockwise seen from above, starting at (x0, y0), with t0 directly over
    // b0. The face corner orders below depend on this.
    const uint8_t b0 = point(x0, y0, z0), b1 = point(x1, y0, z0), b2 = point(x1, y1, z0), b3 = point(x0, y1, z0);
    const uint8_t t0 = point(x0, y0, z1), t1 = point(x1, y0, z1), t2 = point(x1, y1, z1), t3 = point(x0, y1, z1);
    face(t2, t1, b1, b2, wall, group);  // front (+x)
    face(t0, t3, b3, b0, wall, group);  // back (-x)
    face(t3, t2, b2, b3, wall, group);  // left (+y)
    face(t1, t0, b0, b1, wall, group);  // right (-y)
    face(t1, t2, t3, t0, roof, group);  // roof
    // Wound the opposite way to the roof so that it faces down.
    if (floor) face(b0, b3, b2, b1, roof, group);
  }
  // An upright panel in the plane x = 0 facing +x (or -x).
  void panel(float y0, float y1, float z0, float z1, uint32_t word, bool facing_back) {
    // Named as seen from +x, where +y is on the right: a is top right and b top left. Seen from -x
    // the sides swap, so the back-facing order starts at b.
    const uint8_t a = point(0, y1, z1), b = point(0, y0, z1), c = point(0, y0, z0), d = point(0, y1, z0);
    if (facing_back)
      face(b, a, d, c, word, 0);
    else
      face(a, b, c, d, word, 0);
  }
};

tShapeData shapes[BUILDING_TYPES];

// The seats rise from the front edge to 0.7 of the height at the back wall, and the canopy covers
// 0.6 of the depth from the wall. For shape 4 the seats end at 8559 * 0.7 = 5991 and the canopy at
// -4423 + 7106 * 0.6 = -159. The two side faces run from the canopy's end down to the front edge.
void build_grandstand(tShapeData& s, float x0, float x1, float y, float z0, float z1, uint32_t seats, uint32_t roof) {
  const uint8_t a = s.point(x1, y, z0), b = s.point(x1, -y, z0);              // front edge of the seats
  const uint8_t c = s.point(x0, y, z1 * 0.7f), d = s.point(x0, -y, z1 * 0.7f);  // top of the seats
  const uint8_t e = s.point(x0, y, z0), f = s.point(x0, -y, z0);              // foot of the back wall
  const uint8_t g = s.point(x0, y, z1), h = s.point(x0, -y, z1);              // top of the back wall
  const uint8_t i = s.point(x0 + (x1 - x0) * 0.6f, y, z1), j = s.point(x0 + (x1 - x0) * 0.6f, -y, z1);  // canopy
  s.face(c, d, b, a, seats, 0);
  s.face(h, g, e, f, seats, 0);
  s.face(g, i, a, e, seats, 0);
  s.face(j, h, f, b, seats, 0);
  s.face(j, i, g, h, roof, 0);
}

bool build_shapes() {
  // Tower blocks.
  shapes[0].box(-1031, 1031, -998, 998, -432, 8214, TEX | 0, TEX | 8, 0);
  shapes[1].box(-1031, 1031, -998, 998, 0, 8647, TEX | 1, TEX | 9, 0);
  // A small sign, front and back.
  shapes[2].panel(-247, 243, -8, 582, TEX | 12 | NEAREST, false);
  // Two one-sided panels in the same plane, not one with BOTH_SIDES, so that each side shows its
  // own tile. The facing test in draw_building lets at most one of them through.
  shapes[2].panel(-247, 243, -8, 582, TEX | 13 | NEAREST, true);
  // Three sign panels side by side.
  shapes[3].panel(-336, -114, -3, 804, TEX | 12 | BOTH_SIDES, false);
  shapes[3].panel(-114, 107, -3, 804, TEX | 13 | BOTH_SIDES, false);
  shapes[3].panel(107, 329, -3, 804, TEX | 14 | BOTH_SIDES, false);
  // Grandstands.
  build_grandstand(shapes[4], -4423, 2683, 10091, -11, 8559, TEX | 4, TEX | 10);
  // Two L-shaped blocks of two wings each.
  shapes[5].box(-3991, 2269, -7776, 0, 0, 10431, TEX | 2, TEX | 8, 0);
  // The wings meet at y = 0. As group 1, this wing is drawn entirely before or entirely after the
  // other.
  shapes[5].box(-3991, 0, 0, 7404, 0, 6000, TEX | 3, TEX | 9, 1);
  shapes[6].box(-6826, 3881, -13299, 0, 0, 17841, TEX | 5, TEX | 10, 0);
  shapes[6].box(-6826, 0, 0, 12663, 0, 9000, TEX | 6, TEX | 11, 1);
  // A long low barrier: its two faces and its top.
  {
    // Built by hand because box() would also add the two end faces at y = -7712 and 7712.
    tShapeData& s = shapes[7];
    const uint8_t b0 = s.point(-817, -7712, 0), b1 = s.point(817, -7712, 0), b2 = s.point(817, 7712, 0),
                  b3 = s.point(-817, 7712, 0);
    const uint8_t t0 = s.point(-817, -7712, 498), t1 = s.point(817, -7712, 498), t2 = s.point(817, 7712, 498),
                  t3 = s.point(-817, 7712, 498);
    s.face(t2, t1, b1, b2, TEX | 7, 0);
    s.face(t0, t3, b3, b0, TEX | 7, 0);
    s.face(t1, t2, t3, t0, TEX | 11, 0);
  }
  // A hut.
  shapes[8].box(-630, 630, -794, 794, -194, 1102, TEX | 5 | NEAREST, TEX | 10 | NEAREST, 0);
  // Billboards face the camera: their face looks back along the view.
  shapes[9].panel(-847, 847, -85, 1615, TEX | 12 | BOTH_SIDES | NEAREST, true);
  shapes[10].panel(-372, 372, 0, 1713, TEX | 13 | BOTH_SIDES | NEAREST, true);
  // A post.
  shapes[11].box(-24, 24, -379, 379, 0, 525, TEX | 7 | NEAREST, TEX | 7 | NEAREST, 0, true);
  // A large flat sign.
  shapes[12].panel(-1521, 1521, -153, 2900, TEX | 14 | BOTH_SIDES | NEAREST, false);
  // A stepped block of four storeys.
  {
    const float half_x[4] = {2303, 1900, 1500, 1000}, half_y[4] = {2329, 1920, 1520, 1020};
    const float z[5] = {0, 2000, 3800, 5200, 6206};
    // Each storey is its own group and sits on the one below: storey 1 spans z 2000 to 3800. The
    // wall tile alternates 2, 3, 2, 3.
    for (int i = 0; i < 4; ++i)
      shapes[13].box(-half_x[i], half_x[i], -half_y[i], half_y[i], z[i], z[i + 1], TEX | (2 + i % 2) | NEAREST,
                     TEX | 8 | NEAREST, static_cast<int16_t>(i));
  }
  // A camera tower: legs narrowing upwards, then a cabin.
  {
    tShapeData& s = shapes[14];
    // The legs narrow from 676 by 699 at the ground to 300 by 310 at height 5000, and the cabin
    // widens again to the full size at 6319. Both parts share the middle ring of points, but the
    // legs are group 0 and the cabin group 1.
    const float bx = 676, by = 699, mx = 300, my = 310;
    const uint8_t b0 = s.point(-bx, -by, 0), b1 = s.point(bx, -by, 0), b2 = s.point(bx, by, 0), b3 = s.point(-bx, by, 0);
    const uint8_t m0 = s.point(-mx, -my, 5000), m1 = s.point(mx, -my, 5000), m2 = s.point(mx, my, 5000),
                  m3 = s.point(-mx, my, 5000);
    const uint8_t t0 = s.point(-bx, -by, 6319), t1 = s.point(bx, -by, 6319), t2 = s.point(bx, by, 6319),
                  t3 = s.point(-bx, by, 6319);
    s.face(m2, m1, b1, b2, TEX | 16, 0);
    s.face(m0, m3, b3, b0, TEX | 16, 0);
    s.face(m3, m2, b2, b3, TEX | 16, 0);
    s.face(m1, m0, b0, b1, TEX | 16, 0);
    s.face(t2, t1, m1, m2, TEX | 17, 1);
    s.face(t0, t3, m3, m0, TEX | 17, 1);
    s.face(t3, t2, m2, m3, TEX | 17, 1);
    s.face(t1, t0, m0, m1, TEX | 17, 1);
    s.face(t1, t2, t3, t0, TEX | 10, 1);
  }
  shapes[15].panel(-1521, 1521, -153, 2900, TEX | 15 | BOTH_SIDES | NEAREST, true);
  shapes[16].panel(-1521, 1521, -100, 1905, TEX | 12 | BOTH_SIDES | NEAREST, false);
  return true;
}
// Runs build_shapes during start-up. Variables of one source file are initialised in the order
// they are defined, so this must stay below shapes and above building_models, which would
// otherwise copy counts of zero.
const bool shapes_built = build_shapes();

// Copies the counts but only points at the arrays, so faces added to a shape later would not be
// counted.
#define SHAPE(n) {static_cast<uint8_t>(shapes[n].polygon_count), static_cast<uint8_t>(shapes[n].point_count), \
                  shapes[n].polygons, shapes[n].points}

// transform_building replaces the yaw of these types. Their shapes are single panels facing -x, so
// that a panel turned to the viewing direction shows its face to the camera; a new billboard type
// needs the same.
bool is_billboard(int32_t type) { return type == 9 || type == 10 || type == 15; }

// The yaw (degrees) billboards turn to. In the headset they face the car's
// camera, not the eye: turning with the head would show their edge when the
// player looks aside.
float billboard_yaw() {
  // Used unless the hook supplies the yaw of the car's camera.
  int32_t facing = worlddirn;
  int32_t base_yaw = 0;
  if (track_hooks->vr_head_base_camera(nullptr, &base_yaw)) facing = base_yaw;
  // The division is done in integers, so the yaw moves in whole degrees: 4096 gives 90, and 100
  // gives 2.
  return static_cast<float>(facing * 360 / 16383);
}

// Selects which box corner gives a building its depth in building_draw_list. With corners 3000 to
// 9000 away, type 0 is listed at 9000 and type 2 at 3000.
bool depth_by_farthest(int32_t type) {
  return type == 0 || type == 1 || (type >= 4 && type <= 7) || type == 14;
}
float texture_scale(int32_t type) { return type == 4 || type == 7 ? 20.0f : 1.0f; }

// The building's rotation from degrees: yaw a, pitch p, roll r.
struct tRotation {
  // Rows are world axes; each column is the direction in which a model axis ends up.
  float m[3][3];
};
// Yaw turns +x towards +y, so at yaw 90 the point (100, 0, 0) lands on (0, 100, 0). Positive pitch
// raises the +x end, and positive roll lowers the +y side.
tRotation rotation_of(float yaw, float pitch, float roll) {
  const float a = yaw * 0.017453292f, p = pitch * 0.017453292f, r = roll * 0.017453292f;
  const float ca = std::cos(a), sa = std::sin(a), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
              sr = std::sin(r);
  return {{{cp * ca, sr * sp * ca - cr * sa, -sr * sa - cr * sp * ca},
           {cp * sa, sr * sp * sa + cr * ca, sr * ca - cr * sp * sa},
           {sp, -sr * cp, cp * cr}}};
}
// `out` must not overlap `p`, since all of `p` is read again for each output axis.
void rotate_point(const tRotation& r, const float* p, const float* at, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = p[0] * r.m[i][0] + p[1] * r.m[i][1] + p[2] * r.m[i][2] + at[i];
}

// Sixteen times the value, so 100 becomes 1600 and -3 becomes -48. The shift is done unsigned to
// keep it defined for negative values; the top five bits are lost, so values outside -2^26 .. 2^26
// - 1 wrap.
int32_t position_value(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 5) >> 1; }

}  // namespace

const tBuildingModel building_models[BUILDING_TYPES] = {SHAPE(0),  SHAPE(1),  SHAPE(2),  SHAPE(3),  SHAPE(4),  SHAPE(5),
                                                        SHAPE(6),  SHAPE(7),  SHAPE(8),  SHAPE(9),  SHAPE(10), SHAPE(11),
                                                        SHAPE(12), SHAPE(13), SHAPE(14), SHAPE(15), SHAPE(16)};
#undef SHAPE

// ---- placement ----

void place_buildings() {
  (void)shapes_built;
  // Cleared first, so that no chunk keeps a building from an earlier track. A definition skipped
  // below leaves its position and box untouched, and no chunk refers to it.
  for (int32_t& b : chunk_building) b = -1;
  const int32_t count = building_count < 0 ? 0 : building_count > MAX_BUILDINGS ? MAX_BUILDINGS : building_count;
  for (int32_t b = 0; b < count; ++b) {
    const tBuildingDef& def = building_defs[b];
    if (def.iType < 0 || def.iType >= BUILDING_TYPES) continue;
    const int32_t c = def.iChunk;
    if (c < 0 || c >= chunk_count) continue;  // a building stands on a chunk of the track
    // The track is a loop: the last chunk takes its direction from chunk 0.
    const int32_t n = c + 1 >= chunk_count ? 0 : c + 1;
    const float* cc = track_chunks[c].fNegCentre;
    const float* cn = track_chunks[n].fNegCentre;
    // The centres are stored negated, so this chunk minus the next is the direction of travel.
    float dx = cc[0] - cn[0], dy = cc[1] - cn[1];
    const float l = std::sqrt(dx * dx + dy * dy);
    // Two chunks at the same place give a length of zero; the tests then skip the division, and
    // the building stands at the centre without a sideways offset.
    if (dx != 0) dx /= l;
    if (dy != 0) dy /= l;
    const float s = static_cast<float>(position_value(def.iLateral));
    const float h = static_cast<float>(position_value(def.iHeight));
    // (-dy, dx) is the direction of travel turned a quarter to the left, so a positive lateral
    // value puts the building on the left. With travel along +x, only y changes.
    building_pos[0][b] = -cc[0] - dy * s;
    building_pos[1][b] = -cc[1] + dx * s;
    building_pos[2][b] = -cc[2] + h;
    chunk_building[c] = b;

    const tBuildingModel& model = building_models[def.iType];
    // Start values beyond any model coordinate, so the first point replaces both.
    float lo[3] = {1073741824.0f, 1073741824.0f, 1073741824.0f};
    float hi[3] = {-1073741824.0f, -1073741824.0f, -1073741824.0f};
    for (int i = 0; i < model.point_count; ++i) {
      const float p[3] = {model.points[i].fX, model.points[i].fY, model.points[i].fZ};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
      }
    }
    // transform_building doubles the points under the same flag; the box has to grow with them.
    if (cheat_flags & 0x1000)
      for (int k = 0; k < 3; ++k) {
        lo[k] *= 2;
        hi[k] *= 2;
      }
    const float corners[8][3] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]},
                                 {lo[0], hi[1], lo[2]}, {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]},
                                 {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    // The box uses the stored yaw for billboards too, so it does not follow the camera.
    const tRotation r = rotation_of(building_angles[b][0], building_angles[b][1], building_angles[b][2]);
    const float at[3] = {building_pos[0][b], building_pos[1][b], building_pos[2][b]};
    for (int i = 0; i < 8; ++i) rotate_point(r, corners[i], at, building_boxes[b][i]);
  }
}

// Writes the model's world points to `out`, which needs a row for each of them, and returns their
// number, or 0 for an invalid building. A nonzero `canonical` keeps a billboard at its stored yaw
// instead of turning it to the camera.
int32_t transform_building(int32_t b, int32_t canonical, float (*out)[3]) {
  if (b < 0 || b >= MAX_BUILDINGS || !out) return 0;
  const int32_t type = building_defs[b].iType;
  if (type < 0 || type >= BUILDING_TYPES) return 0;
  const tBuildingModel& model = building_models[type];
  if (model.point_count == 0 || model.point_count > BUILDING_MAX_POINTS) return 0;
  float yaw = building_angles[b][0];
  if (!canonical && is_billboard(type)) yaw = billboard_yaw();
  const tRotation r = rotation_of(yaw, building_angles[b][1], building_angles[b][2]);
  const float at[3] = {building_pos[0][b], building_pos[1][b], building_pos[2][b]};
  const float grow = (cheat_flags & 0x1000) ? 2.0f : 1.0f;
  for (int i = 0; i < model.point_count; ++i) {
    const float p[3] = {model.points[i].fX * grow, model.points[i].fY * grow, model.points[i].fZ * grow};
    rotate_point(r, p, at, out[i]);
  }
  return model.point_count;
}

// Fills the drawing request for one face and returns 1, or 0 with `out` untouched when an argument
// or the building's type is invalid.
int32_t building_surface(int32_t b, const tCarPolygon* polygon, uint8_t flat_shading, tSurfaceRequest* out) {
  if (b < 0 || b >= MAX_BUILDINGS || !polygon || !out) return 0;
  const int32_t type = building_defs[b].iType;
  if (type < 0 || type >= BUILDING_TYPES) return 0;
  const uint32_t poly_word = polygon->uiSurface;
  uint32_t w = poly_word;
  // This bit makes the face take its surface from the building's own entry instead of the model.
  // The two-sided and mode tests further down still read the model's word.
  if (w & 0x200) w = static_cast<uint16_t>(building_surfaces[b]) & ~0x400u;
  // Replaces the texture by a single colour: the low byte changes from a tile number to that
  // tile's entry in texture_colours_building. It needs both the caller's consent and the detail
  // flag.
  if (flat_shading && (detail_flags & 0x80) && (w & POLY_TEXTURED))
    w = (w & ~(0xFFu | POLY_TEXTURED | POLY_DIRECT_TILE | POLY_SHADE_MODE)) |
        static_cast<uint32_t>(texture_colours_building[w & 0xFF] & 0xFF);
  const bool animated_two_sided = (poly_word & 0x2000) && (poly_word & 0x200);
  std::memset(out, 0, sizeof *out);
  const int32_t chunk = building_defs[b].iChunk;
  out->iChunk = chunk >= 0 && chunk < MAX_TRACK_CHUNKS ? chunk : -1;
  // The surface word is cut to 16 bits, so the two flags added above it cannot carry into it.
  out->uiWord = (w & 0xFFFF) + (animated_two_sided ? 0x100000u : 0u) + (type == 10 ? 0x400000u : 0u);
  out->iBackWord = -1;
  out->iSet = 17;
  out->fScale = texture_scale(type) * subdivide_scale;
  out->uSurface = animated_two_sided ? 11 : 12;
  out->uSubNumber = animated_two_sided ? 1 : is_billboard(type) ? 3 : 2;
  out->uAddedBits = (poly_word & 0x2000) ? 2 : 0;
  out->iMode = (poly_word & 0x200) ? 667 : 666;
  return 1;
}

// Sorts by group, then from far to near. draw_building relies on the first entry of each group
// being its deepest.
int building_poly_compare(const void* a, const void* b) {
  const tBuildingPolyEntry& x = *static_cast<const tBuildingPolyEntry*>(a);
  const tBuildingPolyEntry& y = *static_cast<const tBuildingPolyEntry*>(b);
  if (x.iGroup != y.iGroup) return x.iGroup < y.iGroup ? -1 : 1;
  if (x.fDepth > y.fDepth) return -1;
  if (x.fDepth < y.fDepth) return 1;
  return 0;
}

// ---- per view ----

static float view_depth(const float* p) {
  return (p[0] - camera_pos[0]) * view_matrix[0][2] + (p[1] - camera_pos[1]) * view_matrix[1][2] +
         (p[2] - camera_pos[2]) * view_matrix[2][2];
}

void building_draw_list() {
  building_view_count = 0;
  // The end mark is set before the early return, so a view without buildings also leaves a valid
  // empty list.
  building_view_list[0].iBuilding = -1;
  if ((detail_flags & 0x200) || view_last_offset < 0 || chunk_count < 1) return;
  // Runs from the farthest chunk offset back to the nearest. The offsets strictly between
  // view_gap_first and view_gap_end are skipped.
  for (int32_t k = view_last_offset; k >= 0; --k) {
    if (k > view_gap_first && k < view_gap_end) continue;
    // The second modulo keeps the index in range for negative sums too: with 64 chunks, 70 becomes
    // 6 and -3 becomes 61.
    const int32_t chunk = ((view_first_chunk + k) % chunk_count + chunk_count) % chunk_count;
    const int32_t b = chunk_building[chunk];
    if (b < 0 || b >= MAX_BUILDINGS) continue;
    const bool farthest = depth_by_farthest(building_defs[b].iType);
    float depth = view_depth(building_boxes[b][0]);
    for (int i = 1; i < 8; ++i) {
      const float d = view_depth(building_boxes[b][i]);
      depth = farthest ? std::max(depth, d) : std::min(depth, d);
    }
    if (building_view_count >= MAX_BUILDINGS) break;
    building_view_list[building_view_count++] = {b, depth};
    if (building_view_count < MAX_BUILDINGS) building_view_list[building_view_count].iBuilding = -1;
  }
}

void draw_building(int32_t b) {
  if (b < 0 || b >= MAX_BUILDINGS) return;
  texture_corner_uvs(0, half_textures);
  float world[BUILDING_MAX_POINTS][3];
  const int32_t n = transform_building(b, 0, world);
  if (n == 0) return;
  const tBuildingModel& model = building_models[building_defs[b].iType];
  // The headset's eye 0 measures how stable the buildings stay on its image.
  const bool diag = track_hooks->vr_bld_diag_active();
  // A corner index outside the transformed points falls back to point 0, so that only filled rows
  // of `world` are read.
  auto diag_log = [&](int32_t polygon, int reason) {
    const tCarPolygon& poly = model.polygons[polygon];
    float corners[4][3];
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 3; ++k) corners[c][k] = world[poly.aCorners[c] < n ? poly.aCorners[c] : 0][k];
    track_hooks->vr_bld_diag_log(b, polygon, corners, reason);
  };
  if (diag) {
    track_hooks->vr_bld_diag_track_vertices(b, world, n);
    if (is_billboard(building_defs[b].iType) && model.polygon_count > 0) {
      const tCarPolygon& face = model.polygons[0];
      float corners[4][3];
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) corners[c][k] = world[face.aCorners[c] < n ? face.aCorners[c] : 0][k];
      track_hooks->vr_sprite_diag_sample(b, corners, billboard_yaw());
    }
  }
  int64_t view[BUILDING_MAX_POINTS][3];
  bool near[BUILDING_MAX_POINTS];
  for (int i = 0; i < n; ++i) {
    // The offset from the camera is rounded down to whole units before it is rotated.
    const double d[3] = {std::floor(world[i][0] - camera_pos[0]), std::floor(world[i][1] - camera_pos[1]),
                         std::floor(world[i][2] - camera_pos[2])};
    for (int axis = 0; axis < 3; ++axis) {
      const double v = d[0] * view_matrix[0][axis] + d[1] * view_matrix[1][axis] + d[2] * view_matrix[2][axis];
      // The clamp keeps the conversion to an integer defined for extreme positions.
      view[i][axis] = static_cast<int64_t>(std::clamp(v, -1e12, 1e12));
    }
    // Also true for points behind the camera, whose depth is negative.
    near[i] = view[i][2] < 80;
  }
  tBuildingPolyEntry entries[24];
  int count = 0;
  for (int p = 0; p < model.polygon_count && count < 24; ++p) {
    const tCarPolygon& poly = model.polygons[p];
    int64_t depth = view[poly.aCorners[0] < n ? poly.aCorners[0] : 0][2];
    for (int c = 1; c < 4; ++c) {
      const int64_t d = view[poly.aCorners[c] < n ? poly.aCorners[c] : 0][2];
      // The model's bit 0x8000 (NEAREST) picks the nearest corner as the sort depth, otherwise the
      // farthest counts.
      depth = (poly.uiSurface & 0x8000) ? std::min(depth, d) : std::max(depth, d);
    }
    entries[count++] = {static_cast<float>(depth), poly.nLink, p};
  }
  std::qsort(entries, static_cast<size_t>(count), sizeof entries[0], building_poly_compare);
  if (diag)
    for (int p = count; p < model.polygon_count; ++p) diag_log(p, VR_BLD_UNVISITED);

  bool drawn[24] = {};
  for (int remaining = count; remaining > 0;) {
    // The group whose deepest entry lies farthest.
    int best = -1;
    // Only the first undrawn entry of each group competes, which after the sort is its deepest. If
    // group 0 reaches 900 and group 1 reaches 1200, all of group 1 is drawn before group 0.
    for (int i = 0; i < count; ++i) {
      if (drawn[i]) continue;
      bool first_of_group = true;
      for (int j = 0; j < i; ++j)
        if (!drawn[j] && entries[j].iGroup == entries[i].iGroup) first_of_group = false;
      if (first_of_group && (best < 0 || entries[i].fDepth > entries[best].fDepth)) best = i;
    }
    if (best < 0) break;
    const int32_t group = entries[best].iGroup;
    for (int i = 0; i < count; ++i) {
      if (drawn[i] || entries[i].iGroup != group) continue;
      // Marked before the tests below, so that a rejected face also counts as done and the outer
      // loop ends.
      drawn[i] = true;
      --remaining;
      const tCarPolygon& poly = model.polygons[entries[i].iPolygon];
      bool corners_ok = true;
      for (int c = 0; c < 4; ++c) corners_ok = corners_ok && poly.aCorners[c] < n;
      if (!corners_ok) {
        if (diag) diag_log(entries[i].iPolygon, VR_BLD_OTHER);
        continue;
      }
      const int64_t* c0 = view[poly.aCorners[0]];
      const int64_t* c1 = view[poly.aCorners[1]];
      const int64_t* c2 = view[poly.aCorners[2]];
      const int64_t* c3 = view[poly.aCorners[3]];
      // The two diagonals span the face, and their cross product is its normal. Doubles are
      // needed: with coordinates up to 1e12 the products would overflow 64-bit integers.
      const double a[3] = {static_cast<double>(c2[0] - c0[0]), static_cast<double>(c2[1] - c0[1]),
                           static_cast<double>(c2[2] - c0[2])};
      const double e[3] = {static_cast<double>(c1[0] - c3[0]), static_cast<double>(c1[1] - c3[1]),
                           static_cast<double>(c1[2] - c3[2])};
      const double cross[3] = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2], a[0] * e[1] - a[1] * e[0]};
      // Compares the normal with the line from the eye to corner 0. With x to the right and y up,
      // a face with corners at 1 and -1, 1000 deep, gives -8 * 1000, which is negative and so a
      // front. Zero means edge-on and counts as back.
      const double facing = cross[0] * c0[0] + cross[1] * c0[1] + cross[2] * c0[2];
      const bool back = facing >= 0;
      if (back && !(poly.uiSurface & 0x2000)) {
        if (diag) diag_log(entries[i].iPolygon, VR_BLD_BACKFACE);
        continue;
      }
      // Dropped only when all four corners are too near; a face that crosses the limit is still
      // passed on.
      if (near[poly.aCorners[0]] && near[poly.aCorners[1]] && near[poly.aCorners[2]] && near[poly.aCorners[3]]) {
        if (diag) diag_log(entries[i].iPolygon, VR_BLD_NEAR);
        continue;
      }
      tSurfaceRequest request;
      if (!building_surface(b, &poly, 1, &request)) {
        if (diag) diag_log(entries[i].iPolygon, VR_BLD_OTHER);
        continue;
      }
      if (diag) diag_log(entries[i].iPolygon, VR_BLD_DRAWN);
      tSurfaceRecord quad;
      for (int c = 0; c < 4; ++c) {
        // Seen from behind, the corners run the other way round; reversing them restores the
        // winding of a front face.
        const float* w = world[poly.aCorners[back ? 3 - c : c]];
        quad.aCorners[c] = {w[0], w[1], w[2], {0, 0}};
      }
      emit_track_surface(renderer, &quad, &request);
    }
  }
}
