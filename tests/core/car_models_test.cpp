#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/car_models.h"

namespace {

struct tBounds {
  float fMin[3] = {1e9f, 1e9f, 1e9f};
  float fMax[3] = {-1e9f, -1e9f, -1e9f};
};

tBounds bounds(const tCarModel& m) {
  tBounds b;
  for (int i = 0; i < m.point_count; ++i) {
    const float v[3] = {m.points[i].fX, m.points[i].fY, m.points[i].fZ};
    for (int k = 0; k < 3; ++k) {
      b.fMin[k] = std::min(b.fMin[k], v[k]);
      b.fMax[k] = std::max(b.fMax[k], v[k]);
    }
  }
  return b;
}

}  // namespace

TEST(CarModels, SizesCountsAndSharedArrays) {
  const uint32_t textures[CAR_DESIGN_COUNT] = {1, 2, 3, 4, 5, 6, 7, 8, 7, 1, 3, 8, 9, 10};
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d) {
    SCOPED_TRACE(d);
    const tCarModel& m = car_models[d];
    EXPECT_EQ(m.texture_number, textures[d]);
    tBounds b = bounds(m);
    float length = d == 12 ? 1621.0f : 1323.0f;
    EXPECT_FLOAT_EQ(b.fMax[0] - b.fMin[0], length);
    EXPECT_FLOAT_EQ(b.fMin[1], -373.0f);
    EXPECT_FLOAT_EQ(b.fMax[1], 373.0f);
    EXPECT_FLOAT_EQ(b.fMin[2], -2.0f);
    EXPECT_FLOAT_EQ(b.fMax[2], 411.0f);
    if (d == 12) {
      EXPECT_EQ(m.polygon_count, 80);
      EXPECT_EQ(m.point_count, 120);  // the most the car drawing's scratch holds
    } else {  // the two sizes of the other models
      EXPECT_TRUE((m.polygon_count == 47 && m.point_count == 86) || (m.polygon_count == 50 && m.point_count == 88));
    }
  }
  // Later designs repeat earlier models' arrays.
  const int same_as[][2] = {{8, 6}, {9, 0}, {10, 2}, {11, 7}, {13, 7}};
  for (auto& s : same_as) {
    EXPECT_EQ(car_models[s[0]].points, car_models[s[1]].points);
    EXPECT_EQ(car_models[s[0]].polygons, car_models[s[1]].polygons);
  }
  EXPECT_NE(car_models[12].points, car_models[7].points);
}

TEST(CarModels, PolygonsIndexTheirPointsAndFaceOutwards) {
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d) {
    SCOPED_TRACE(d);
    const tCarModel& m = car_models[d];
    for (int e = 0; e < 4; ++e) EXPECT_LT(m.effect_points[e], m.point_count);
    for (int i = 0; i < m.polygon_count; ++i) {
      SCOPED_TRACE(i);
      const tCarPolygon& p = m.polygons[i];
      for (int k = 0; k < 4; ++k) ASSERT_LT(p.aCorners[k], m.point_count);
      EXPECT_LT(p.nLink, m.polygon_count);
      if (!(p.uiSurface & CAR_POLY_TEXTURED)) continue;
      EXPECT_LT(p.uiSurface & 0xFF, uint32_t(CAR_TEXTURE_TILES));
      // The drawing code lists a polygon when the cross product of its
      // diagonals, taken in the (left-handed) view space, points at the
      // viewer: in model space the polygon faces along minus that product.
      // The tiles tell which way each face must look.
      const tCarModelPoint* c[4];
      for (int k = 0; k < 4; ++k) c[k] = &m.points[p.aCorners[k]];
      float d1[3] = {c[2]->fX - c[0]->fX, c[2]->fY - c[0]->fY, c[2]->fZ - c[0]->fZ};
      float d2[3] = {c[1]->fX - c[3]->fX, c[1]->fY - c[3]->fY, c[1]->fZ - c[3]->fZ};
      float facing[3] = {-(d1[1] * d2[2] - d1[2] * d2[1]), -(d1[2] * d2[0] - d1[0] * d2[2]),
                         -(d1[0] * d2[1] - d1[1] * d2[0])};
      float mid_y = (c[0]->fY + c[1]->fY + c[2]->fY + c[3]->fY) / 4;
      switch (p.uiSurface & 0xFF) {
        case CAR_TILE_FRONT: EXPECT_GT(facing[0], 0.0f); break;
        case CAR_TILE_BACK: EXPECT_LT(facing[0], 0.0f); break;
        case CAR_TILE_TOP: EXPECT_GT(facing[2], 0.0f); break;
        case CAR_TILE_SIDE: EXPECT_GT(facing[1] * mid_y, 0.0f); break;
        case CAR_TILE_WHEEL:  // outer sides look out, inner sides in
          EXPECT_GT(facing[1] * mid_y * (std::fabs(mid_y) > 360.0f ? 1.0f : -1.0f), 0.0f);
          break;
        default: break;
      }
    }
  }
}
