// The polygon rasteriser: exact pixel sets for the scan conversion's edge
// cases (half-open rows and columns, clipping, the row-0 rule of a clipped
// top), shade mode, the bow-tie split, and the textured path's facing,
// mirror, flip, transparency and the checks on texture words from data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/screen.h"
#include "tests/track/render_support.h"
#include "track/palette.h"
#include "track/rasteriser.h"
#include "track/renderer_inputs.h"

namespace {

struct tSpan {
  int y, x0, x1;  // inclusive columns
  bool operator==(const tSpan&) const = default;
};

std::ostream& operator<<(std::ostream& os, const tSpan& s) { return os << "{" << s.y << "," << s.x0 << "," << s.x1 << "}"; }

// Runs of pixels that differ from the background, row by row.
std::vector<tSpan> spans(uint8_t background = 0) {
  std::vector<tSpan> out;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      if (frame_pixel(x, y) == background) continue;
      int x1 = x;
      while (x1 + 1 < screen_width && frame_pixel(x1 + 1, y) != background) ++x1;
      out.push_back({y, x, x1});
      x = x1;
    }
  return out;
}

std::vector<tSpan> rows(int y0, int y1, int x0, int x1) {
  std::vector<tSpan> out;
  for (int y = y0; y <= y1; ++y) out.push_back({y, x0, x1});
  return out;
}

tPolygonRecord quad(uint32_t flags, std::initializer_list<tPolygonPoint> points) {
  tPolygonRecord r{};
  r.uiFlags = flags;
  r.nPoints = static_cast<int32_t>(points.size());
  int i = 0;
  for (const tPolygonPoint& p : points) r.aPoints[i++] = p;
  return r;
}

std::vector<tSpan> draw_flat(tPolygonRecord r) {
  reset_frame(40, 30);
  draw_polygon(screen_buffer, &r);
  return spans();
}

TEST(Rasteriser, FlatScanConversionCases) {
  struct tCase {
    const char* name;
    tPolygonRecord record;
    std::vector<tSpan> expected;
  };
  std::vector<tSpan> clipped_top = {{1, 4, 11}, {2, 4, 9}, {3, 4, 8}, {4, 4, 7}, {5, 4, 6}, {6, 4, 5}, {7, 4, 4}};
  const tCase cases[] = {
      // Right and bottom edges are excluded, whatever the winding.
      {"square", quad(7, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), rows(0, 9, 0, 9)},
      {"square reversed", quad(7, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}), rows(0, 9, 0, 9)},
      {"one row", quad(7, {{2, 5}, {8, 5}, {8, 6}, {2, 6}}), {{5, 2, 7}}},
      {"all on one row", quad(7, {{0, 5}, {10, 5}, {20, 5}}), {}},
      {"left of the frame", quad(7, {{-20, 0}, {-5, 0}, {-5, 10}, {-20, 10}}), {}},
      {"above the frame", quad(7, {{0, -20}, {10, -20}, {10, -1}, {0, -1}}), {}},
      {"right of the frame", quad(7, {{40, 0}, {50, 0}, {50, 10}, {40, 10}}), {}},
      {"over every edge", quad(7, {{-5, -5}, {50, -5}, {50, 40}, {-5, 40}}), rows(0, 29, 0, 39)},
      // The chain from the top at (4,-4) meets row 0 exactly at (12,0): row 0
      // takes that edge's x from the point above the frame and stays empty.
      {"clipped top meets row 0", quad(7, {{4, -4}, {12, 0}, {4, 8}}), clipped_top},
      {"shade table 5 does not exist", quad(POLY_SHADE_MODE | 5, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {}},
      {"invisible", quad(POLY_INVISIBLE | 7, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {}},
  };
  for (const tCase& c : cases) EXPECT_EQ(draw_flat(c.record), c.expected) << c.name;
}

TEST(Rasteriser, ShadeModeMapsEveryCoveredPixel) {
  reset_frame(40, 30, 20);
  shade_tables[3][20] = 99;
  tPolygonRecord r = quad(POLY_SHADE_MODE | 3, {{5, 5}, {15, 5}, {15, 8}, {5, 8}});
  draw_polygon(screen_buffer, &r);
  EXPECT_EQ(spans(20), rows(5, 7, 5, 14));
  EXPECT_EQ(frame_pixel(5, 5), 99);
}

TEST(Rasteriser, BowTieIsSplitIntoItsTwoLobes) {
  auto bow_tie = [](uint32_t flags) { return quad(7 | flags, {{0, 0}, {20, 20}, {20, 0}, {0, 20}}); };
  std::vector<tSpan> split = draw_flat(bow_tie(POLY_BOWTIE_SPLIT));
  // Two triangles meeting at (10, 10): the gap between them stays open.
  EXPECT_EQ(frame_pixel(2, 10), 7);
  EXPECT_EQ(frame_pixel(18, 10), 7);
  EXPECT_EQ(frame_pixel(10, 2), 0);
  EXPECT_EQ(frame_pixel(10, 18), 0);
  EXPECT_EQ(split[0], (tSpan{0, 0, 0}));
  EXPECT_EQ(split[1], (tSpan{0, 19, 19}));
  // Unsplit, the chains from the top vertex meet after the first lobe: only
  // the triangle below the diagonal from (0, 0) is filled.
  std::vector<tSpan> whole = draw_flat(bow_tie(0));
  std::vector<tSpan> lower_left;
  for (int y = 0; y < 20; ++y) lower_left.push_back({y, 0, y});
  EXPECT_EQ(whole, lower_left);
}

// Points far outside the frame, near the ends of the 32-bit range (the
// projection saturates there): the fills stay exact and no sum overflows.
TEST(Rasteriser, PointsNearTheEndsOfTheRangeFillExactly) {
  const int32_t A = 2000000000;
  // A square over everything fills the whole frame, either winding, with
  // the winding fix.
  for (uint32_t flags : {7u, 7u | POLY_WINDING_FIX}) {
    EXPECT_EQ(draw_flat(quad(flags, {{-A, -A}, {A, -A}, {A, A}, {-A, A}})), rows(0, 29, 0, 39)) << flags;
    EXPECT_EQ(draw_flat(quad(flags, {{-A, -A}, {-A, A}, {A, A}, {A, -A}})), rows(0, 29, 0, 39)) << flags;
  }
  // A bow-tie crossing at the frame's corner: only its right lobe, below
  // the diagonal, lies in the frame.
  draw_flat(quad(7 | POLY_BOWTIE_SPLIT, {{-A, -A}, {A, A}, {A, -A}, {-A, A}}));
  EXPECT_EQ(frame_pixel(20, 5), 7);
  EXPECT_EQ(frame_pixel(5, 20), 0);
  EXPECT_EQ(frame_pixel(39, 29), 7);
  // The ends of the range themselves.
  EXPECT_EQ(draw_flat(quad(7, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX},
                               {INT32_MIN, INT32_MAX}})),
            rows(0, 29, 0, 39));
}

// A one-band page of four tiles: tile 0 a u ramp (1 + column), tile 1 a v
// ramp (1 + row), tile 2 a checker with transparent squares, tile 3 solid.
class TexturedRasteriser : public ::testing::Test {
 protected:
  void SetUp() override {
    page.assign(16384, 0);
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) {
        page[r * 256 + c] = static_cast<uint8_t>(1 + c);
        page[r * 256 + 64 + c] = static_cast<uint8_t>(1 + r);
        page[r * 256 + 128 + c] = ((r / 8 + c / 8) % 2) ? 0 : 150;
        page[r * 256 + 192 + c] = 200;
      }
    clear_texture_tables();
    set_texture_tile_pointers(page.data(), 0, 0, 4);
    track_texture_count = 4;
    std::memset(back_textures, 0, sizeof back_textures);
    texture_corner_uvs(0, 0);
    reset_frame(80, 70);
  }
  // Corners listed so that the quad faces the viewer, and the reverse.
  static tPolygonRecord front(uint32_t flags) { return quad(flags, {{64, 0}, {0, 0}, {0, 64}, {64, 64}}); }
  static tPolygonRecord back(uint32_t flags) { return quad(flags, {{0, 0}, {64, 0}, {64, 64}, {0, 64}}); }
  void draw(tPolygonRecord r, int set = 0) {
    reset_frame(80, 70);
    draw_polygon_textured(page.data(), screen_buffer, &r, set, 0);
  }
  std::vector<uint8_t> row(int y) {
    std::vector<uint8_t> out;
    for (int x = 0; x < 64; ++x) out.push_back(frame_pixel(x, y));
    return out;
  }
  std::vector<uint8_t> page;
};

TEST_F(TexturedRasteriser, FrontFacingQuadMapsTheTileAffinely) {
  draw(front(0));
  // u runs from 0 to 63 15/16 over 64 pixels.
  for (int x = 0; x < 64; ++x) ASSERT_EQ(frame_pixel(x, 10), 1 + static_cast<int>(x * (63.9375f / 64.0f))) << x;
  EXPECT_EQ(frame_pixel(64, 10), 0);
  EXPECT_EQ(frame_pixel(10, 64), 0);
  // The corners set by the caller are left as they were.
  int32_t u[4], v[4];
  std::memcpy(u, polygon_u, sizeof u);
  std::memcpy(v, polygon_v, sizeof v);
  texture_corner_uvs(0, 0);
  EXPECT_EQ(std::memcmp(u, polygon_u, sizeof u), 0);
  EXPECT_EQ(std::memcmp(v, polygon_v, sizeof v), 0);
}

TEST_F(TexturedRasteriser, FacingDecidesTheMirror) {
  struct tCase {
    const char* name;
    tPolygonRecord record;
    bool mirrored;
  };
  back_textures[0] = 0;  // the back texture of texture 0 is texture 0 itself
  const tCase cases[] = {
      {"front", front(0), false},
      {"front, mirror flag", front(POLY_MIRROR), true},
      {"behind, winding fix", back(POLY_WINDING_FIX), true},
      {"behind, winding fix and mirror flag", back(POLY_WINDING_FIX | POLY_MIRROR), false},
      {"behind, back texture", back(POLY_BACK_TEXTURE), true},
      {"behind without a facing flag: drawn as given", back(0), true},
  };
  for (const tCase& c : cases) {
    draw(c.record);
    std::vector<uint8_t> r = row(10);
    EXPECT_EQ(r.front(), c.mirrored ? 64 : 1) << c.name;
    EXPECT_EQ(r.back(), c.mirrored ? 1 : 63) << c.name;
  }
}

TEST_F(TexturedRasteriser, FlipTurnsTheTileUpsideDown) {
  draw(front(1));
  EXPECT_EQ(frame_pixel(20, 0), 1);
  EXPECT_EQ(frame_pixel(20, 63), 63);
  draw(front(1 | POLY_FLIP));
  EXPECT_EQ(frame_pixel(20, 0), 64);
  EXPECT_EQ(frame_pixel(20, 63), 1);
}

TEST_F(TexturedRasteriser, TexelZeroLeavesTheFrame) {
  reset_frame(80, 70, 33);
  tPolygonRecord r = front(2);
  draw_polygon_textured(page.data(), screen_buffer, &r, 0, 0);
  EXPECT_EQ(frame_pixel(2, 2), 150);
  EXPECT_EQ(frame_pixel(12, 2), 33);
  EXPECT_EQ(frame_pixel(12, 12), 150);
}

TEST_F(TexturedRasteriser, TexturesTheSetDoesNotHoldAreDrawnFlat) {
  struct tCase {
    const char* name;
    tPolygonRecord record;
    int set;
    uint8_t colour;
  };
  back_textures[3] = 50;  // texture 3's back word names a tile the set lacks
  const tCase cases[] = {
      {"texture byte beyond the track count", front(9), 0, 9},
      {"back texture beyond the count", back(POLY_BACK_TEXTURE | 3), 0, 50},
      {"direct tile beyond the count", front(POLY_DIRECT_TILE | 7), 0, 7},
      {"set that was never loaded", front(2), 18, 2},
  };
  for (const tCase& c : cases) {
    draw(c.record, c.set);
    EXPECT_EQ(spans(), rows(0, 63, 0, 63)) << c.name;
    EXPECT_EQ(frame_pixel(30, 30), c.colour) << c.name;
  }
  draw(front(POLY_DIRECT_TILE | 3));
  EXPECT_EQ(frame_pixel(30, 30), 200);  // a direct tile the page holds
}

TEST_F(TexturedRasteriser, ReloadingASetForgetsItsOldTiles) {
  std::vector<uint8_t> smaller(16384, 90);
  set_texture_tile_pointers(smaller.data(), 0, 0, 2);
  page.clear();  // the old pack is gone
  page.shrink_to_fit();
  tPolygonRecord r = front(3);
  reset_frame(80, 70);
  draw_polygon_textured(smaller.data(), screen_buffer, &r, 0, 0);
  EXPECT_EQ(frame_pixel(30, 30), 3);
  r = front(1);
  draw_polygon_textured(smaller.data(), screen_buffer, &r, 0, 0);
  EXPECT_EQ(frame_pixel(30, 30), 90);
}

TEST_F(TexturedRasteriser, TallTextureOnTheLastBandStaysInsideThePage) {
  texture_corner_uvs(2, 0);  // v over two tiles: below the only band lies no page
  draw(front(3));
  EXPECT_EQ(frame_pixel(10, 31), 200);
  EXPECT_EQ(frame_pixel(10, 33), 0);  // would be past the page's end: not read, not drawn
  EXPECT_EQ(frame_pixel(60, 63), 0);
}

TEST_F(TexturedRasteriser, TexturedBowTieFillsBothLobes) {
  tPolygonRecord r = quad(POLY_BOWTIE_SPLIT | 3, {{0, 0}, {40, 40}, {40, 0}, {0, 40}});
  draw_polygon_textured(page.data(), screen_buffer, &r, 0, 0);
  EXPECT_EQ(frame_pixel(3, 20), 200);
  EXPECT_EQ(frame_pixel(37, 20), 200);
  EXPECT_EQ(frame_pixel(20, 3), 0);
}

TEST_F(TexturedRasteriser, FarPointsStayOnThePage) {
  const int32_t A = 2000000000;
  for (uint32_t flags : {3u, 3u | POLY_BOWTIE_SPLIT, 3u | POLY_WINDING_FIX, 3u | POLY_BACK_TEXTURE}) {
    tPolygonRecord r = quad(flags, {{A, -A}, {-A, -A}, {-A, A}, {A, A}});
    draw(r);
    EXPECT_EQ(frame_pixel(40, 35), 200) << flags;  // the solid tile
  }
}

TEST(TextureCorners, DefaultCornersPerKind) {
  texture_corner_uvs(1, 1);
  EXPECT_EQ(polygon_u[0], 2 * 32 * 65536 - 4096);
  EXPECT_EQ(polygon_v[2], 32 * 65536 - 4096);
  texture_corner_uvs(2, 0);
  EXPECT_EQ(polygon_u[3], 64 * 65536 - 4096);
  EXPECT_EQ(polygon_v[3], 128 * 65536 - 4096);
  EXPECT_EQ(polygon_u[1], 0);
  texture_corner_uvs(3, 0);  // no such kind: unchanged
  EXPECT_EQ(polygon_v[3], 128 * 65536 - 4096);
}

}  // namespace
