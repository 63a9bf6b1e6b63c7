// The retained-scene quad builder and its UV rules: the classification of
// surfaces into draw kinds, textures and UV rules, culling, back textures,
// the near pull, command merging and labels; the UV rule tables; picking
// with its report and PNG; the surface log and UV map; the per-kind and VR
// quad statistics.
#include <gtest/gtest.h>

#include <SDL3/SDL_filesystem.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_modes.h"
#include "base/screen.h"
#include "gpu/debug_overlay.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_projection.h"
#include "gpu/scene_quads.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_submit.h"
#include "gpu/scene_textures.h"
#include "gpu/scene_uv_rules.h"
#include "platform/events.h"
#include "platform/settings.h"
#include "tests/gpu/gpu_test_support.h"
#include "track/track_data.h"

namespace {

constexpr int W = 320, H = 200;
constexpr float VMAX = (64 - 0.0625f) / 64, UMAX_PAIR = (128 - 0.0625f) / 128;

uint8_t tile_pixel(int x, int y) { return static_cast<uint8_t>(1 + (x / 64 + (y / 64) * 4) * 9 + ((x ^ y) & 7)); }

// A back end with an 8-tile page bound to texture slot 0 (set `set_`),
// looking along +z from the origin (view x, y, depth = world x, y, z).
class SceneQuads : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::vector<uint8_t> page = make_page(256, 128, tile_pixel);
    set_ = scene_textures_upload(scene_, page.data(), 256, 128, 0, 0);
    ASSERT_GT(set_, 0);
    flat_view(scene_, W, H);
    scene_quads_reset();
    scene_diagnostics_reset();
    scene_begin_frame(scene_);
  }
  void TearDown() override {
    scene_cancel_frame(scene_);
    g_signs_on_top = 0;
    g_vr_mode = 0;
    g_surface_log = 0;
    g_surface_log_id = -2;
    g_pick_textures_png = 0;
    scene_diagnostics_reset();
    SceneTest::TearDown();
  }
  // A quad over normalised x0..x1, y0..y1 at depth z (corner order as
  // view_quad: clockwise on the screen).
  tSurfaceRecord quad(float x0 = -0.5f, float x1 = 0.5f, float y0 = 0.5f, float y1 = -0.5f, float z = 1000) const {
    return view_quad(x0 * z, x1 * z, y0 * z * H / W, y1 * z * H / W, z);
  }
  const tSceneTextureSet& set() const { return scene_->aSets[set_]; }
  int set_ = 0;
};

TEST_F(SceneQuads, SurfacesBecomeKindsTexturesAndUvRules) {
  enum tTexture { TILE, PAIR, COLOUR, SHADE };
  struct tCase {
    const char* name;
    uint32_t flags;
    uint32_t mode;
    int kind;
    tTexture texture;
    const char* rule;  // "" where no UV rule runs
    bool signs_on_top = false, vr = false;
  };
  const tCase cases[] = {
      {"road", 0x101, QUAD_MODE_NORMAL, SCENE_KIND_OPAQUE, TILE, "GEN"},
      {"building mode", 0x101, QUAD_MODE_BUILDING, SCENE_KIND_BUILDING, TILE, "BLDG"},
      {"building surface", 0x501, QUAD_MODE_NORMAL, SCENE_KIND_BUILDING, TILE, "GEN"},
      {"its back face", 0x2501, QUAD_MODE_NORMAL, SCENE_KIND_BF_BUILDING, TILE, "GEN"},
      {"back-face wall", 0x2101, QUAD_MODE_NORMAL, SCENE_KIND_BF_WALL, TILE, "GEN"},
      {"paired wall", 0x10101, QUAD_MODE_NORMAL, SCENE_KIND_WALL, PAIR, "PAIR-Z"},
      {"translucent", 0x200101, QUAD_MODE_NORMAL, SCENE_KIND_BLEND, TILE, "GEN"},
      {"shade", 0x200002, QUAD_MODE_NORMAL, SCENE_KIND_DARKEN, SHADE, ""},
      {"colour", 0x25, QUAD_MODE_NORMAL, SCENE_KIND_OPAQUE, COLOUR, ""},
      {"untextured building", 0x425, QUAD_MODE_NORMAL, SCENE_KIND_BUILDING, COLOUR, ""},
      {"sign", 0x100101, QUAD_MODE_BUILDING_OR_SIGN, SCENE_KIND_BUILDING, TILE, "SIGN"},
      {"sign on top", 0x100101, QUAD_MODE_BUILDING_OR_SIGN, SCENE_KIND_SIGN, TILE, "SIGN", true},
      {"sign on top in VR", 0x100101, QUAD_MODE_BUILDING_OR_SIGN, SCENE_KIND_BUILDING, TILE, "SIGN", true, true},
      {"tree card", 0x400101, QUAD_MODE_BUILDING, SCENE_KIND_TREE, TILE, "BLDG"},
      {"cloud", 0x101, QUAD_MODE_CLOUD, SCENE_KIND_OPAQUE, TILE, ""},
  };
  for (const tCase& c : cases) {
    scene_draw_reset(scene_);
    g_signs_on_top = c.signs_on_top ? 1 : 0;
    g_vr_mode = c.vr ? 1 : 0;
    const tSurfaceRecord q = quad();
    const bool textured = c.texture == TILE || c.texture == PAIR;
    scene_quads_build(scene_, &q, textured ? set_ : 0, c.flags, c.mode);
    ASSERT_EQ(scene_->nCommandCount, 1) << c.name;
    const tSceneDrawCommand& d = scene_->pCommands[0];
    EXPECT_EQ(d.nKind, c.kind) << c.name;
    EXPECT_EQ(d.uiVertexCount, 6u);
    EXPECT_EQ(d.bNoMip, c.mode == QUAD_MODE_CLOUD ? 1 : 0) << c.name;
    SDL_GPUTexture* expected = c.texture == TILE     ? set().apTiles[1]
                               : c.texture == PAIR   ? set().apPairs[1]
                               : c.texture == SHADE  ? scene_->apSolidTextures[SCENE_SOLID_GREY_66]
                                                     : scene_surface_colour_texture(scene_, c.flags & 0xFF);
    EXPECT_EQ(d.pTexture, expected) << c.name;
    // The fixture's tiles have no clear texel: the ground's and the
    // buildings' draws take them whole.
    const bool cut_out =
        c.kind == SCENE_KIND_OPAQUE || c.kind == SCENE_KIND_BUILDING || c.kind == SCENE_KIND_BF_BUILDING;
    EXPECT_EQ(d.bWhole, cut_out && c.texture == TILE ? 1 : 0) << c.name;
    EXPECT_STREQ(scene_uv_diag.bValid ? scene_uv_diag.szClass : "", c.rule) << c.name;
    // Flat quads sample the middle of their colour.
    if (!textured) {
      EXPECT_EQ(scene_->pVertices[0].u, 0.5f) << c.name;
    }
  }
  // A shade quad spans its texture while the borders are emulated.
  scene_draw_reset(scene_);
  scene_set_transparent_borders(scene_, 1);
  const tSurfaceRecord q = quad();
  scene_quads_build(scene_, &q, 0, 0x200002, QUAD_MODE_NORMAL);
  EXPECT_EQ(scene_->pCommands[0].nKind, SCENE_KIND_DARKEN);
  EXPECT_EQ(scene_->pVertices[1].u, 1.0f);  // corner 1
  EXPECT_EQ(scene_->pVertices[2].v, 1.0f);  // corner 2
  // Nothing is drawn of an invisible quad, or of a textured one without a texture.
  scene_draw_reset(scene_);
  scene_quads_build(scene_, &q, set_, 0x20101, QUAD_MODE_NORMAL);
  scene_quads_build(scene_, &q, 0, 0x101, QUAD_MODE_NORMAL);
  scene_quads_build(scene_, &q, set_, 0x1FF, QUAD_MODE_NORMAL);  // tile 255 of 8
  EXPECT_EQ(scene_->nCommandCount, 0);
}

// A ground or building tile without a clear texel is drawn whole, with no
// cut-out test; a tile with clear texels is still cut out there, so that
// what lies behind shows through, as before.
TEST_F(SceneQuads, TilesWithoutAClearTexelAreDrawnWhole) {
  std::vector<uint8_t> page = make_page(256, 128, tile_pixel);
  for (int y = 16; y < 48; ++y)
    for (int x = 64 + 16; x < 64 + 48; ++x) page[y * 256 + x] = 0;  // tile 1's middle is clear
  const int holed = scene_textures_upload(scene_, page.data(), 256, 128, 1, 0);
  ASSERT_GT(holed, 0);
  EXPECT_EQ(scene_->aSets[holed].abWholeTiles[0], 1);
  EXPECT_EQ(scene_->aSets[holed].abWholeTiles[1], 0);

  struct tCase {
    const char* name;
    uint32_t flags;  // tile 0 (the tile number is ORed in)
    int kind;
  };
  const tCase cases[] = {{"ground", 0x100, SCENE_KIND_OPAQUE},
                         {"building", 0x500, SCENE_KIND_BUILDING},
                         {"building's back face", 0x2500, SCENE_KIND_BF_BUILDING}};
  for (const tCase& c : cases) {
    scene_draw_reset(scene_);
    const tSurfaceRecord back = quad(-0.9f, 0.9f, 0.5f, -0.5f, 2000);
    const tSurfaceRecord left = quad(-0.8f, -0.1f, 0.4f, -0.4f), right = quad(0.1f, 0.8f, 0.4f, -0.4f);
    scene_quads_build(scene_, &back, 0, 37, QUAD_MODE_NORMAL);
    scene_quads_build(scene_, &left, holed, c.flags, QUAD_MODE_NORMAL);
    scene_quads_build(scene_, &right, holed, c.flags | 1, QUAD_MODE_NORMAL);
    ASSERT_EQ(scene_->nCommandCount, 3) << c.name;
    EXPECT_EQ(scene_->pCommands[0].bWhole, 0) << "a colour is not a tile";
    EXPECT_EQ(scene_->pCommands[1].nKind, c.kind) << c.name;
    EXPECT_EQ(scene_->pCommands[1].bWhole, 1) << c.name;
    EXPECT_EQ(scene_->pCommands[2].bWhole, 0) << c.name;

    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    const auto shows = [&](int x, int y, int index) {
      const uint32_t colour = scene_palette_rgba(master_palette, index);
      const uint8_t* p = texel_of(pixels, W, x, y);
      return std::abs(p[0] - int(colour & 0xFF)) <= 1 && std::abs(p[1] - int(colour >> 8 & 0xFF)) <= 1 &&
             std::abs(p[2] - int(colour >> 16 & 0xFF)) <= 1;
    };
    // Tile t's texels are the entries 1 + 9t .. 8 + 9t (tile_pixel).
    const auto shows_tile = [&](int x, int y, int tile) {
      for (int k = 0; k < 8; ++k)
        if (shows(x, y, 1 + 9 * tile + k)) return true;
      return false;
    };
    EXPECT_TRUE(shows_tile(88, 100, 0)) << c.name << ": the whole tile's middle";
    EXPECT_TRUE(shows(232, 100, 37)) << c.name << ": the surface behind, through the clear middle";
    EXPECT_TRUE(shows_tile(232, 70, 1)) << c.name << ": the holed tile beside its hole";
    scene_begin_frame(scene_);  // the next case's (the fixture's TearDown drops the last)
  }
}

TEST_F(SceneQuads, FlatScreenCulling) {
  struct tCase {
    const char* name;
    tSurfaceRecord q;
    bool flat, vr;
  };
  const tCase cases[] = {
      {"in view", quad(), true, true},
      {"behind the camera", quad(-0.5f, 0.5f, 0.5f, -0.5f, -100), false, true},
      {"all right of x 3", quad(3.1f, 4.0f), false, true},
      {"all above y 3", quad(-0.5f, 0.5f, 5.0f, 3.1f), false, true},
      {"one corner behind", [] {
         tSurfaceRecord r = view_quad(5000, 6000, 100, -100, 1000);
         r.aCorners[0].fZ = -50;
         return r;
       }(), true, true},
  };
  for (const tCase& c : cases)
    for (int vr : {0, 1}) {
      scene_draw_reset(scene_);
      g_vr_mode = vr;
      scene_quads_build(scene_, &c.q, set_, 0x101, QUAD_MODE_NORMAL);
      EXPECT_EQ(scene_->nCommandCount, (vr ? c.vr : c.flat) ? 1 : 0) << c.name << (vr ? " in VR" : "");
    }
}

TEST_F(SceneQuads, WallWithoutItsPairLogsOnceAndUsesTheWallRule) {
  LogCapture log;
  const tSurfaceRecord q = quad();
  scene_quads_build(scene_, &q, set_, 0x10107, QUAD_MODE_NORMAL);  // tile 7: the page's last, no pair
  EXPECT_EQ(scene_->pCommands[0].pTexture, set().apTiles[7]);
  EXPECT_EQ(scene_->pCommands[0].nKind, SCENE_KIND_WALL);
  EXPECT_STREQ(scene_uv_diag.szClass, "WALL");
  EXPECT_TRUE(log.contains("PAIR-MISS: sf=0x10107 surfIdx=7 tileSize=64 numTiles=8 v0=(-500,31"));
  const size_t lines = log.lines.size();
  scene_quads_build(scene_, &q, set_, 0x10107, QUAD_MODE_NORMAL);
  EXPECT_EQ(log.lines.size(), lines) << "a second wall of the tile logs nothing";
}

TEST_F(SceneQuads, BackTextureSeenFromBehind) {
  const int saved[2] = {back_textures[1], back_textures[2]};
  back_textures[1] = 5;    // slot 0, tile 1: back tile 5
  back_textures[2] = 200;  // tile 2: beyond the set's 8 tiles
  struct tCase {
    uint32_t flags;
    bool behind;
    int tile;
    int kind;
  };
  for (const tCase& c : {tCase{0x901, false, 1, SCENE_KIND_OPAQUE}, tCase{0x901, true, 5, SCENE_KIND_OPAQUE},
                         tCase{0x100901, true, 5, SCENE_KIND_SIGN_BK}, tCase{0x902, true, 2, SCENE_KIND_OPAQUE}}) {
    scene_draw_reset(scene_);
    // A floor-like quad (it faces along the height axis) large on the
    // screen; counter-clockwise there, it faces away.
    const tSurfaceRecord q = c.behind ? quad(2, -2, 1.6f, -1.6f) : quad(-2, 2, 1.6f, -1.6f);
    scene_quads_build(scene_, &q, set_, c.flags, QUAD_MODE_NORMAL);
    ASSERT_EQ(scene_->nCommandCount, 1);
    EXPECT_EQ(scene_->pCommands[0].pTexture, set().apTiles[c.tile]) << std::hex << c.flags << c.behind;
    EXPECT_EQ(scene_->pCommands[0].nKind, c.kind);
    EXPECT_EQ(scene_uv_diag.nBackOrigIdx, c.flags & 0xFF);
    EXPECT_EQ(scene_uv_diag.nBackNewIdx, c.tile);
  }
  back_textures[1] = saved[0];
  back_textures[2] = saved[1];
}

TEST_F(SceneQuads, NearCornersArePulledToDepthTenAndRunsShareACommand) {
  tSurfaceRecord q = view_quad(-100, 100, 50, -50, 1000);
  q.aCorners[1].fZ = 4;    // in front, too near
  q.aCorners[2].fZ = -30;  // behind the camera: left alone
  scene_quads_build(scene_, &q, set_, 0x101, QUAD_MODE_NORMAL);
  ASSERT_EQ(scene_->nVertexCount, 6);
  // Vertices 0, 1, 2, 0, 2, 3 of the corners.
  EXPECT_FLOAT_EQ(scene_->pVertices[1].z, 10.0f);
  EXPECT_FLOAT_EQ(scene_->pVertices[2].z, -30.0f);
  EXPECT_FLOAT_EQ(scene_->pVertices[0].z, 1000.0f);
  const tSurfaceRecord r = quad();
  scene_quads_build(scene_, &r, set_, 0x101, QUAD_MODE_NORMAL);
  EXPECT_EQ(scene_->nCommandCount, 1);
  EXPECT_EQ(scene_->pCommands[0].uiVertexCount, 12u);
  scene_quads_build(scene_, &r, set_, 0x101, QUAD_MODE_CLOUD);  // the no-mip flag parts them
  EXPECT_EQ(scene_->nCommandCount, 2);
  int counts[11];
  scene_take_quad_stats(counts);
  EXPECT_EQ(counts[SCENE_KIND_OPAQUE], 3);
  scene_take_quad_stats(counts);
  EXPECT_EQ(counts[SCENE_KIND_OPAQUE], 0);
}

TEST_F(SceneQuads, LabelTextAndPoint) {
  char text[128];
  scene_quad_label_text("gen", 12, 0x40000 | 0x1000 | 0x800 | 0x2000 | 0x400, text, sizeof text);
  EXPECT_STREQ(text, "gen t:12 FV FH BK BF PT");
  scene_quad_label_text("pair", 3, 0, text, sizeof text);
  EXPECT_STREQ(text, "pair t:3");
  float x, y;
  scene_quad_label_point(scene_, 0, 0, 1000, 1.0f, &x, &y);
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  scene_quad_label_point(scene_, 500, 312.5f, 1000, 1.0f, &x, &y);  // normalised (0.5, 0.5)
  EXPECT_FLOAT_EQ(x, 0.75f);
  EXPECT_FLOAT_EQ(y, 0.25f);
  EXPECT_TRUE(scene_point_in_triangle(0.2f, 0.2f, 0, 0, 1, 0, 0, 1));
  EXPECT_TRUE(scene_point_in_triangle(0.2f, 0.2f, 0, 0, 0, 1, 1, 0));  // either winding
  EXPECT_TRUE(scene_point_in_triangle(0.5f, 0.5f, 0, 0, 1, 0, 0, 1));  // on an edge
  EXPECT_FALSE(scene_point_in_triangle(0.6f, 0.6f, 0, 0, 1, 0, 0, 1));
}

// ---- the UV rules ----

TEST_F(SceneQuads, SingleTileRules) {
  const tSurfaceRecord q = quad();
  using tRule = void (*)(const tSurfaceRecord*, uint32_t, int, int, int, float, float, float*, float*);
  struct tCase {
    tRule rule;
    const char* name;
    uint32_t flags;
    int hflip;
    float cu[4], cv[4];
  };
  const float u = 0.5f, v = 0.75f;
  const tCase cases[] = {
      {scene_building_uv, "BLDG", 0, 0, {u, 0, 0, u}, {0, 0, v, v}},
      {scene_building_uv, "BLDG", 0x40000, 0, {u, 0, 0, u}, {0, 0, v, v}},  // ignores the vertical flip
      {scene_building_uv, "BLDG", 0x1000, 1, {0, u, u, 0}, {0, 0, v, v}},
      {scene_generic_uv, "GEN", 0x40000, 0, {u, 0, 0, u}, {v, v, 0, 0}},
      {scene_sign_uv, "SIGN", 0x40000, 0, {u, 0, 0, u}, {v, v, 0, 0}},
      {scene_wall_uv, "WALL", 0x40000, 0, {u, 0, 0, u}, {v, v, 0, 0}},
      {scene_generic_uv, "GEN", 0x1000, 1, {0, u, u, 0}, {0, 0, v, v}},
  };
  for (const tCase& c : cases) {
    float cu[4], cv[4];
    c.rule(&q, c.flags, set_, 3, c.hflip, u, v, cu, cv);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cu[i], c.cu[i]) << c.name << " " << std::hex << c.flags;
      EXPECT_EQ(cv[i], c.cv[i]) << c.name << " " << std::hex << c.flags;
    }
    EXPECT_STREQ(scene_uv_diag.szClass, c.name);
    EXPECT_EQ(scene_uv_diag.aFlags[1], c.name[0] != 'B' && (c.flags & 0x40000) ? 1 : 0);
    EXPECT_EQ(scene_uv_diag.aFlags[2], c.hflip);
  }
}

// A camera at the origin looking along +x, z up (view x = -world y).
void look_along_x(tSceneGpuBackend* b, float sign) {
  tSceneProjection p{};
  const float rotation[9] = {0, 0, sign, -sign, 0, 0, 0, 1, 0};
  std::memcpy(p.aRotation, rotation, sizeof rotation);
  p.nScreenScale = 64;
  p.nCentreX = 160;
  p.nCentreY = 99;
  scene_set_projection(b, &p);
}

TEST_F(SceneQuads, PairXTurnsItsVerticalRunWhenTheSidesChangeOrder) {
  // An upright wall 1000 ahead (not floor-like), corners 0-1 on one side
  // and 2-3 on the other, its height changing from corner 0 to 1.
  tSurfaceRecord wall{};
  wall.aCorners[0] = {1000, 300, 200, {0, 0}};
  wall.aCorners[1] = {1000, 300, -200, {0, 0}};
  wall.aCorners[2] = {1000, -300, -200, {0, 0}};
  wall.aCorners[3] = {1000, -300, 200, {0, 0}};
  ASSERT_FALSE(scene_quad_floor_like(&wall));
  float cu[4], cv[4], first[4];
  look_along_x(scene_, 1);
  scene_pair_x_uv(scene_, &wall, 0x10000, set_, 1, 0, 0, UMAX_PAIR, VMAX, cu, first);
  EXPECT_STREQ(scene_uv_diag.szClass, "PAIR-X");
  // Seen from the other side the sides change order and so does v.
  for (tSurfaceCorner& c : wall.aCorners) c.fX = -1000;
  look_along_x(scene_, -1);
  scene_pair_x_uv(scene_, &wall, 0x10000, set_, 1, 0, 0, UMAX_PAIR, VMAX, cu, cv);
  EXPECT_EQ(cv[0], first[2]);
  EXPECT_EQ(cv[2], first[0]);
  EXPECT_NE(cv[0], first[0]);
  EXPECT_EQ(scene_uv_diag.fCv1, cv[1]);
}

TEST_F(SceneQuads, PairZUDirectionAndRowsBehindTheCamera) {
  const tSurfaceRecord q = quad();
  float cu[4], cv[4];
  // Without 0x2000 bcross is 0: the horizontal flip alone turns u.
  scene_pair_z_uv(scene_, &q, 0x10000, set_, 1, 0, 0, UMAX_PAIR, VMAX, cu, cv);
  EXPECT_EQ(scene_uv_diag.fBcross, 0.0f);
  EXPECT_EQ(cu[0], UMAX_PAIR);
  scene_pair_z_uv(scene_, &q, 0x11000, set_, 1, 0, 1, UMAX_PAIR, VMAX, cu, cv);
  EXPECT_EQ(cu[0], 0.0f);
  EXPECT_EQ(cu[1], UMAX_PAIR);
  // A corner behind the camera counts -10^9 in its row's sum: the rows
  // then span the centre whenever the other row's sum is 0 or more.
  tSurfaceRecord r = quad(-0.5f, 0.5f, -0.1f, 0.5f);  // corners 2, 3 above the centre
  r.aCorners[0].fZ = -10;
  scene_pair_z_uv(scene_, &r, 0x10000, set_, 1, 0, 0, UMAX_PAIR, VMAX, cu, cv);
  EXPECT_EQ(scene_uv_diag.bSpansCC, 1);
  EXPECT_LT(scene_uv_diag.fAdjSum01, -1e8f);
  EXPECT_STREQ(scene_uv_diag.szClass, "PAIR-Z");
}

// ---- picking ----

TEST_F(SceneQuads, PickFindsTheNearestSurfaceUnderThePointer) {
  struct tCase {
    const char* name;
    float far_z, near_z;
    float x, y;
    const char* line;
  };
  const tCase cases[] = {
      {"the nearer of two", 1000, 500, 0.5f, 0.5f, "PICK: gen idx=2 sf=0x102 vZ=500.0"},
      {"equal depths keep the first", 1000, 1000, 0.5f, 0.5f, "PICK: gen idx=1 sf=0x101 vZ=1000.0"},
      {"a miss", 1000, 500, 0.95f, 0.05f, "PICK: no surface hit"},
  };
  for (const tCase& c : cases) {
    scene_cancel_frame(scene_);
    g_pick_request = 1;
    g_pick_x = c.x;
    g_pick_y = c.y;
    scene_begin_frame(scene_);
    const tSurfaceRecord a = quad(-0.5f, 0.5f, 0.5f, -0.5f, c.far_z), b = quad(-0.3f, 0.3f, 0.3f, -0.3f, c.near_z);
    scene_quads_build(scene_, &a, set_, 0x101, QUAD_MODE_NORMAL);
    scene_quads_build(scene_, &b, set_, 0x102, QUAD_MODE_NORMAL);
    LogCapture log;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    EXPECT_TRUE(log.contains(c.line)) << c.name << ": " << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(log.contains("PICK-UV: GEN tex="), g_pick_result.bHit == 1) << c.name;
    EXPECT_EQ(g_pick_request, 0) << "the request is cleared";
  }
  EXPECT_EQ(g_pick_result.bHit, 0);
}

TEST_F(SceneQuads, PickPngOfAPairInTheLastColumn) {
  g_pick_textures_png = 1;
  g_pick_request = 1;
  g_pick_x = g_pick_y = 0.5f;
  scene_cancel_frame(scene_);
  scene_begin_frame(scene_);
  const tSurfaceRecord q = quad();
  scene_quads_build(scene_, &q, set_, 0x10103, QUAD_MODE_NORMAL);  // tile 3: last of its page row
  LogCapture log;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  const char* base = SDL_GetBasePath();
  const std::string path = std::string(base ? base : "") + "TEXTURES/debug_tile_3_pair.png";
  EXPECT_TRUE(log.contains("PICK-PNG: wrote " + path + " (128x64) col=3 row=0 tilesPerRow=4 lastCol=1"));
  SDL_PathInfo info;
  EXPECT_TRUE(SDL_GetPathInfo(path.c_str(), &info));
  SDL_RemovePath(path.c_str());
}

// ---- the surface log and the VR quad diagnostics ----

TEST_F(SceneQuads, SurfaceLogFilterAndUvMap) {
  const tSurfaceRecord q = quad();
  struct tCase {
    int id;
    int quads;
    int lines;
  };
  // -1 logs the 1st, 257th, ... evaluation; 5 logs only tile 5.
  for (const tCase& c : {tCase{-1, 300, 2}, tCase{5, 20, 10}, tCase{-2, 50, 0}}) {
    scene_diagnostics_reset();
    g_surface_log = 1;
    g_surface_log_id = c.id;
    LogCapture log;
    for (int i = 0; i < c.quads; ++i) {
      scene_draw_reset(scene_);
      scene_quads_build(scene_, &q, set_, 0x100 | static_cast<uint32_t>(i % 2 == 0 ? 5 : 6), QUAD_MODE_NORMAL);
    }
    int lines = 0;
    for (const std::string& l : log.lines) lines += l.rfind("GEN idx=", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << "id " << c.id;
  }
  // The map keeps one record per corner-0 place and set.
  LogCapture log;
  texture_uv_map(-1, 1);
  EXPECT_TRUE(log.contains("=== texture_uv_map: 1 distinct texIds (filter=all) [split-screen] ==="));
  EXPECT_TRUE(log.contains("GEN tex=" + std::to_string(set_) + " idx=5 sf=0x105"));
  EXPECT_FALSE(log.contains("idx=6"));
  EXPECT_TRUE(log.contains("=== end texture_uv_map ==="));
  texture_uv_map_reset();
  log.lines.clear();
  texture_uv_map(3, 0);
  EXPECT_TRUE(log.contains("=== texture_uv_map: 0 distinct texIds (filter tex=3) [hardware] ==="));
}

TEST_F(SceneQuads, VrQuadChangesOfEyeZero) {
  // The eye's view-projection: the flat view's own.
  float vp[16];
  scene_view_projection(scene_, vp);
  scene_set_view_projection(scene_, vp);
  scene_quad_diag_set_eye(1);
  const tSurfaceRecord seen = quad(), gone = quad(1.5f, 2.0f), building = quad(-0.9f, -0.6f);
  int32_t stats[10];
  const auto frame = [&](uint32_t flags) {
    scene_draw_reset(scene_);
    scene_quads_build(scene_, &seen, set_, flags, QUAD_MODE_NORMAL);
    scene_quads_build(scene_, &gone, set_, 0x101, QUAD_MODE_NORMAL);
    scene_quads_build(scene_, &building, set_, 0x101, QUAD_MODE_BUILDING);
    scene_take_eye_stats(stats);
  };
  frame(0x101);
  // Pairs per class (0 others, 1 cards): in view, matched, new, changed, uv-changed.
  EXPECT_EQ(stats[0], 1) << "the quad beyond the right edge is not in view";
  EXPECT_EQ(stats[1], 1);
  EXPECT_EQ(stats[4], 1);
  EXPECT_EQ(stats[5], 1);
  frame(0x101);
  EXPECT_EQ(stats[2], 1) << "matched";
  EXPECT_EQ(stats[4], 0);
  frame(0x102);
  EXPECT_EQ(stats[6], 1) << "another texture: changed";
  EXPECT_EQ(stats[3], 1);
  scene_quad_diag_set_eye(0);
  frame(0x101);
  EXPECT_EQ(stats[0], 0) << "only eye 0 is tracked";
}

}  // namespace
