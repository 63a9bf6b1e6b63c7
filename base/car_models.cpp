#include "base/car_models.h"

// Every model is built from one shape description: a hull of cross-sections,
// a cabin, wheel boxes, a rear wing with end plates, head and tail lights.
// Designs 0..7 measure 1323 long (x -662..661), 746 wide (y +-373, the
// wheels) and 413 high (z -2..411); design 12 is 1621 long.
namespace {

constexpr float WHEEL_OUTER_Y = 373.0f;
constexpr float GROUND_Z = -2.0f;
constexpr float ROOF_Z = 411.0f;

// Flat colours (palette indices of the generated palettes).
constexpr uint32_t COLOUR_UNDERSIDE = 2;     // near black
constexpr uint32_t COLOUR_HEADLIGHT = 63;    // bright yellow
constexpr uint32_t COLOUR_TAIL_LIGHT = 31;   // bright red
constexpr uint32_t COLOUR_PLATE_BACK = 118;  // steel

// A cross-section: bottom and top edge, each at its own x, with its left and
// right y and its height.
struct tSection {
  float fXBottom, fXTop;
  float fYLeft, fYRight;  // bottom edge; the top edge is narrower by fInset
  float fInset;
  float fZBottom, fZTop;
};

enum tFace { FACE_LEFT = 1, FACE_RIGHT = 2, FACE_TOP = 4, FACE_BOTTOM = 8, FACE_REAR = 16, FACE_FRONT = 32 };

// Surface words per face kind of one part.
struct tPartSurfaces {
  uint32_t uiSide, uiTop, uiBottom, uiRear, uiFront;
};

struct tShape {
  int iSections;          // hull cross-sections, 5 or 6 (9 for the long car)
  float fLength[2];       // rear and front x
  float fHullHalfWidth;
  float fHullBottom, fHullTop, fNoseTop;
  float fCabinRear, fCabinFront;  // x of the cabin's bottom edge
  int iWheels;            // 4 or 6
  float fWheelX[3];       // wheel centres from the front: front, (middle), rear
  float fWheelRadius;
  bool bWheelInner;       // wheels have their inner side too
  bool bSplitBottom;      // one underside polygon per hull gap
  int iEffectPoints;      // points of their own for smoke and exhausts: 0, 2 or 4
  uint32_t uiAccent;      // flat colour of the wing's faces and end plates
};

template <int NP, int NQ>
struct tModelData {
  tCarModelPoint aPoints[NP]{};
  tCarPolygon aPolygons[NQ]{};
  uint32_t aBack[NQ]{};
  int32_t aEffect[4]{};
  int iPoints = 0;
  int iPolygons = 0;

  constexpr int point(float x, float y, float z) {
    if (iPoints >= NP) throw "too many points";
    aPoints[iPoints] = {x, y, z};
    return iPoints++;
  }
  constexpr int polygon(int tr, int tl, int bl, int br, uint32_t surface, uint32_t back = 0) {
    if (iPolygons >= NQ) throw "too many polygons";
    aPolygons[iPolygons] = {{uint8_t(tr), uint8_t(tl), uint8_t(bl), uint8_t(br)}, surface, -1, {0, 0}};
    aBack[iPolygons] = back;
    return iPolygons++;
  }

  // Four points per section: left bottom, left top, right top, right bottom.
  // Faces are wound top-right, top-left, bottom-left, bottom-right as seen
  // from outside.
  struct tPartIndex {
    int iFirstPoint;
    int iFirstPolygon;
  };
  constexpr tPartIndex part(const tSection* s, int count, int faces, const tPartSurfaces& w) {
    tPartIndex r{iPoints, iPolygons};
    for (int i = 0; i < count; ++i) {
      point(s[i].fXBottom, s[i].fYLeft, s[i].fZBottom);
      point(s[i].fXTop, s[i].fYLeft - s[i].fInset, s[i].fZTop);
      point(s[i].fXTop, s[i].fYRight + s[i].fInset, s[i].fZTop);
      point(s[i].fXBottom, s[i].fYRight, s[i].fZBottom);
    }
    auto lb = [&](int i) { return r.iFirstPoint + 4 * i; };
    auto lt = [&](int i) { return r.iFirstPoint + 4 * i + 1; };
    auto rt = [&](int i) { return r.iFirstPoint + 4 * i + 2; };
    auto rb = [&](int i) { return r.iFirstPoint + 4 * i + 3; };
    for (int i = 0; i + 1 < count; ++i) {
      if (faces & FACE_LEFT) polygon(lt(i), lt(i + 1), lb(i + 1), lb(i), w.uiSide);
      if (faces & FACE_TOP) polygon(rt(i + 1), lt(i + 1), lt(i), rt(i), w.uiTop);
      if (faces & FACE_RIGHT) polygon(rt(i + 1), rt(i), rb(i), rb(i + 1), w.uiSide);
    }
    if (faces & FACE_BOTTOM) polygon(lb(count - 1), rb(count - 1), rb(0), lb(0), w.uiBottom);
    if (faces & FACE_REAR) polygon(rt(0), lt(0), lb(0), rb(0), w.uiRear);
    if (faces & FACE_FRONT) polygon(lt(count - 1), rt(count - 1), rb(count - 1), lb(count - 1), w.uiFront);
    return r;
  }

  // An upright box; `faces` as for part().
  constexpr tPartIndex box(float x0, float x1, float yl, float yr, float z0, float z1, int faces,
                           const tPartSurfaces& w) {
    tSection s[2] = {{x0, x0, yl, yr, 0, z0, z1}, {x1, x1, yl, yr, 0, z0, z1}};
    return part(s, 2, faces, w);
  }

  // A light: a quad on the nose (front) or tail plane, linked after `under`.
  constexpr int light(float x, float y0, float y1, float z0, float z1, bool front, uint32_t colour) {
    int a = point(x, y0, z1), b = point(x, y1, z1), c = point(x, y1, z0), d = point(x, y0, z0);
    // Seen from the front, +y lies to the right; from the back, to the left.
    return front ? polygon(a, b, c, d, colour) : polygon(b, a, d, c, colour);
  }
};

constexpr tPartSurfaces tiles(int side, int top, uint32_t bottom, int rear, int front) {
  return {CAR_POLY_TEXTURED | uint32_t(side), CAR_POLY_TEXTURED | uint32_t(top), bottom,
          CAR_POLY_TEXTURED | uint32_t(rear), CAR_POLY_TEXTURED | uint32_t(front)};
}

template <int NP, int NQ>
constexpr tModelData<NP, NQ> build_model(const tShape& shape) {
  tModelData<NP, NQ> m;
  const float rear = shape.fLength[0], front = shape.fLength[1], w = shape.fHullHalfWidth;

  // Hull: sections from the tail to the nose; the nose is lower.
  tSection hull[9]{};
  for (int i = 0; i < shape.iSections; ++i) {
    float t = float(i) / float(shape.iSections - 1);
    float x = rear + (front - rear) * t;
    float top = i == shape.iSections - 1 ? shape.fNoseTop : shape.fHullTop;
    hull[i] = {x, x, w, -w, 8.0f, shape.fHullBottom, top};
  }
  int hull_faces = FACE_LEFT | FACE_RIGHT | FACE_TOP | FACE_REAR | FACE_FRONT;
  if (!shape.bSplitBottom) hull_faces |= FACE_BOTTOM;
  auto h = m.part(hull, shape.iSections, hull_faces,
                  tiles(CAR_TILE_SIDE, CAR_TILE_TOP, COLOUR_UNDERSIDE, CAR_TILE_BACK, CAR_TILE_FRONT));
  const int last = shape.iSections - 1;
  const int rear_cap = m.iPolygons - 2, nose_cap = m.iPolygons - 1;
  if (shape.bSplitBottom)
    for (int i = 0; i < last; ++i) {
      int p = h.iFirstPoint;
      m.polygon(p + 4 * (i + 1), p + 4 * (i + 1) + 3, p + 4 * i + 3, p + 4 * i, COLOUR_UNDERSIDE);
    }

  // Cabin: sloped windscreen and rear window, narrower roof.
  const float cabin_w = w - 40.0f;
  tSection cabin[2] = {
      {shape.fCabinRear, shape.fCabinRear + 90.0f, cabin_w, -cabin_w, 40.0f, shape.fHullTop, ROOF_Z},
      {shape.fCabinFront, shape.fCabinFront - 140.0f, cabin_w, -cabin_w, 40.0f, shape.fHullTop, ROOF_Z}};
  m.part(cabin, 2, FACE_LEFT | FACE_RIGHT | FACE_TOP | FACE_REAR | FACE_FRONT,
         tiles(CAR_TILE_GLASS, CAR_TILE_TOP, 0, CAR_TILE_GLASS, CAR_TILE_GLASS));

  // Wheels, touching the ground, outer faces at y = +-373.
  const float r = shape.fWheelRadius, inner = w + 4.0f;
  const tPartSurfaces wheel = tiles(CAR_TILE_WHEEL, CAR_TILE_TREAD, 0, CAR_TILE_TREAD, CAR_TILE_TREAD);
  for (int k = 0; k < shape.iWheels; ++k) {
    float x = shape.fWheelX[k / 2 == 0 ? 0 : (shape.iWheels == 6 ? k / 2 : 2)];
    bool left = (k & 1) == 0;
    int faces = FACE_TOP | FACE_REAR | FACE_FRONT | (left ? FACE_LEFT : FACE_RIGHT);
    if (shape.bWheelInner) faces |= left ? FACE_RIGHT : FACE_LEFT;
    if (left)
      m.box(x - r, x + r, WHEEL_OUTER_Y, inner, GROUND_Z, GROUND_Z + 2.0f * r, faces, wheel);
    else
      m.box(x - r, x + r, -inner, -WHEEL_OUTER_Y, GROUND_Z, GROUND_Z + 2.0f * r, faces, wheel);
  }

  // Rear wing on two end plates.
  const float wing_z = shape.fHullTop + 90.0f;
  const uint32_t accent = shape.uiAccent;
  auto wing = m.box(rear + 10.0f, rear + 110.0f, w, -w, wing_z, wing_z + 24.0f,
                    FACE_LEFT | FACE_RIGHT | FACE_TOP | FACE_REAR | FACE_FRONT,
                    {accent, CAR_POLY_TEXTURED | CAR_TILE_WING, 0, accent, accent});
  const int hp = h.iFirstPoint, wp = wing.iFirstPoint;
  const uint32_t plate = CAR_POLY_BOTH_SIDES | CAR_POLY_BACK_SURFACE | accent;
  m.polygon(wp + 4, wp + 0, hp + 1, hp + 5, plate, COLOUR_PLATE_BACK);  // left: wing bottom to hull top
  m.polygon(wp + 3, wp + 7, hp + 6, hp + 2, plate, COLOUR_PLATE_BACK);  // right

  // Head and tail lights, drawn right after the nose and the tail.
  const float lz0 = shape.fHullBottom + 40.0f, lz1 = lz0 + 45.0f;
  int hl = m.light(front, w - 30.0f, w - 130.0f, lz0, lz1, true, COLOUR_HEADLIGHT);
  int hr = m.light(front, -w + 130.0f, -w + 30.0f, lz0, lz1, true, COLOUR_HEADLIGHT);
  int tl = m.light(rear, w - 30.0f, w - 120.0f, lz0, lz1, false, COLOUR_TAIL_LIGHT);
  int tr = m.light(rear, -w + 120.0f, -w + 30.0f, lz0, lz1, false, COLOUR_TAIL_LIGHT);
  m.aPolygons[nose_cap].nLink = int16_t(hl);
  m.aPolygons[hl].nLink = int16_t(hr);
  m.aPolygons[rear_cap].nLink = int16_t(tl);
  m.aPolygons[tl].nLink = int16_t(tr);

  // Smoke rises from the bonnet; exhausts sit low in the tail.
  m.aEffect[0] = hp + 4 * (last - 1) + 1;
  m.aEffect[1] = hp + 4 * (last - 1) + 2;
  if (shape.iEffectPoints == 4) {
    m.aEffect[0] = m.point(front - 200.0f, 100.0f, shape.fNoseTop + 10.0f);
    m.aEffect[1] = m.point(front - 200.0f, -100.0f, shape.fNoseTop + 10.0f);
  }
  if (shape.iEffectPoints >= 2) {
    m.aEffect[2] = m.point(rear, 150.0f, shape.fHullBottom + 20.0f);
    m.aEffect[3] = m.point(rear, -150.0f, shape.fHullBottom + 20.0f);
  } else {  // the tail lights' lower outer corners
    m.aEffect[2] = m.aPolygons[tl].aCorners[2];
    m.aEffect[3] = m.aPolygons[tr].aCorners[3];
  }

  if (m.iPoints != NP || m.iPolygons != NQ) throw "point or polygon count differs from the model's";
  return m;
}

// Accent colours: the designs' replaceable colours where they have one.
constexpr tShape SHAPE[8] = {
    {5, {-662, 661}, 330, 60, 230, 170, -260, 230, 4, {430, 0, -430}, 150, false, false, 2, 47},
    {6, {-662, 661}, 320, 55, 220, 160, -300, 200, 4, {440, 0, -440}, 148, false, false, 0, 207},
    {5, {-662, 661}, 335, 50, 200, 150, -200, 260, 4, {420, 0, -420}, 140, false, false, 2, 231},
    {6, {-662, 661}, 330, 65, 240, 180, -280, 180, 4, {430, 0, -450}, 155, false, false, 0, 231},
    {5, {-662, 661}, 325, 60, 225, 165, -240, 240, 4, {435, 0, -430}, 150, false, false, 2, 79},
    {6, {-662, 661}, 330, 58, 215, 160, -260, 220, 4, {430, 0, -430}, 145, false, false, 0, 195},
    {5, {-662, 661}, 340, 70, 250, 190, -300, 160, 4, {440, 0, -440}, 160, false, false, 2, 143},
    {6, {-662, 661}, 330, 60, 230, 170, -250, 230, 4, {430, 0, -430}, 150, false, false, 0, 127},
};
constexpr tShape LONG_SHAPE = {9, {-811, 810}, 330, 60, 230, 170, -150, 330, 6, {560, 0, -560}, 150, true, true, 4, 175};

constexpr auto MODEL0 = build_model<86, 47>(SHAPE[0]);
constexpr auto MODEL1 = build_model<88, 50>(SHAPE[1]);
constexpr auto MODEL2 = build_model<86, 47>(SHAPE[2]);
constexpr auto MODEL3 = build_model<88, 50>(SHAPE[3]);
constexpr auto MODEL4 = build_model<86, 47>(SHAPE[4]);
constexpr auto MODEL5 = build_model<88, 50>(SHAPE[5]);
constexpr auto MODEL6 = build_model<86, 47>(SHAPE[6]);
constexpr auto MODEL7 = build_model<88, 50>(SHAPE[7]);
constexpr auto MODEL12 = build_model<120, 80>(LONG_SHAPE);

template <int NP, int NQ>
constexpr tCarModel model_record(const tModelData<NP, NQ>& m, uint32_t texture) {
  return {uint8_t(NQ), uint8_t(NP), m.aPolygons, m.aPoints, m.aBack, texture, m.aEffect, nullptr};
}

}  // namespace

const tCarModel car_models[CAR_DESIGN_COUNT] = {
    model_record(MODEL0, 1),  model_record(MODEL1, 2), model_record(MODEL2, 3), model_record(MODEL3, 4),
    model_record(MODEL4, 5),  model_record(MODEL5, 6), model_record(MODEL6, 7), model_record(MODEL7, 8),
    model_record(MODEL6, 7),  model_record(MODEL0, 1), model_record(MODEL2, 3), model_record(MODEL7, 8),
    model_record(MODEL12, 9), model_record(MODEL7, 10),
};

int car_model_has_polygons(int design) { return car_design_valid(design) && car_models[design].polygon_count > 0; }
