// Draw commands and 2-D quads: quad corners, groups and limits, corner
// depths, the sort and repack rules with the draws and binds they cost on a
// real device, the sky fan, and a frame whose pixels show the tile, the quads
// and the darkening kind where they belong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/screen.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_textures.h"
#include "tests/gpu/gpu_test_support.h"

namespace {

using SceneDraw = SceneTest;

const float QX[4] = {0.5f, -0.5f, -0.5f, 0.5f}, QY[4] = {0.5f, 0.5f, -0.5f, -0.5f};

// Three distinct textures of the back end (the solid ones serve).
SDL_GPUTexture* texture(const tSceneGpuBackend* b, int n) { return b->apSolidTextures[2 + n]; }

TEST_F(SceneDraw, QuadCornersUvsAndColour) {
  scene_set_quad_depth(scene_, 0.25f);
  ASSERT_TRUE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, 0), 0.1f, 0.2f, 0.3f, 0.4f));
  scene_push_colour_quad(scene_, QX, QY, 0.5f, 0.6f, 0.7f, 0.8f);
  ASSERT_EQ(scene_->nTexturedQuadVertices, 6);
  ASSERT_EQ(scene_->nColourQuadVertices, 6);
  const int corners[6] = {0, 1, 2, 0, 2, 3};
  const float u[4] = {1, 0, 0, 1}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    const tSceneTexturedQuadVertex& t = scene_->pTexturedQuads[i];
    const int c = corners[i];
    EXPECT_EQ(t.x, QX[c]);
    EXPECT_EQ(t.y, QY[c]);
    EXPECT_EQ(t.z, 0.25f);
    EXPECT_EQ(t.u, u[c]);
    EXPECT_EQ(t.v, v[c]);
    EXPECT_EQ(t.a, 0.4f);
    EXPECT_EQ(scene_->pColourQuads[i].x, QX[c]);
    EXPECT_EQ(scene_->pColourQuads[i].g, 0.6f);
  }
  // The dim quad: the whole screen in black at that alpha.
  scene_draw_reset(scene_);
  ASSERT_TRUE(scene_push_dim_quad(scene_, 0.8f));
  EXPECT_EQ(scene_->aQuadGroups[0].pTexture, scene_->apSolidTextures[SCENE_SOLID_BLACK]);
  EXPECT_EQ(scene_->pTexturedQuads[0].x, 1.0f);
  EXPECT_EQ(scene_->pTexturedQuads[2].y, -1.0f);
  EXPECT_EQ(scene_->pTexturedQuads[5].a, 0.8f);
  EXPECT_EQ(scene_->fQuadDepth, 0.0f);
}

TEST_F(SceneDraw, TexturedQuadGroupsAndLimits) {
  struct tCase {
    std::vector<int> textures;
    int groups;
  };
  for (const tCase& c : {tCase{{0, 1, 0}, 3}, tCase{{0, 0, 1}, 2}, tCase{{2, 2, 2, 2}, 1}}) {
    scene_draw_reset(scene_);
    for (int n : c.textures) ASSERT_TRUE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, n), 1, 1, 1, 1));
    EXPECT_EQ(scene_->nQuadGroups, c.groups);
  }
  // 576 groups in use: the last group's texture still joins, another is refused.
  scene_draw_reset(scene_);
  for (int i = 0; i < SCENE_QUAD_GROUPS - 1; ++i)
    ASSERT_TRUE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, i % 2), 1, 1, 1, 1));
  ASSERT_TRUE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, 2), 1, 1, 1, 1));
  scene_->nTexturedQuadVertices = 6 * 100;  // room left in the batch
  EXPECT_TRUE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, 2), 1, 1, 1, 1));
  EXPECT_FALSE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, 0), 1, 1, 1, 1));
  EXPECT_EQ(scene_->nQuadGroups, SCENE_QUAD_GROUPS);
  // A full batch refuses (textured) or drops (colour) the 577th quad.
  scene_draw_reset(scene_);
  for (int i = 0; i < SCENE_QUAD_VERTICES / 6; ++i) {
    ASSERT_TRUE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, 0), 1, 1, 1, 1));
    scene_push_colour_quad(scene_, QX, QY, 1, 1, 1, 1);
  }
  EXPECT_FALSE(scene_push_textured_quad(scene_, QX, QY, texture(scene_, 0), 1, 1, 1, 1));
  scene_push_colour_quad(scene_, QX, QY, 1, 1, 1, 1);
  EXPECT_EQ(scene_->nTexturedQuadVertices, SCENE_QUAD_VERTICES);
  EXPECT_EQ(scene_->nColourQuadVertices, SCENE_QUAD_VERTICES);
  EXPECT_FALSE(scene_push_textured_quad(scene_, QX, QY, nullptr, 1, 1, 1, 1));
  EXPECT_FALSE(scene_push_textured_quad(nullptr, QX, QY, texture(scene_, 0), 1, 1, 1, 1));
  EXPECT_FALSE(scene_push_dim_quad(nullptr, 1));
}

TEST_F(SceneDraw, CornerDepthsApplyToTheNextAcceptedQuad) {
  const float depths[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  scene_set_quad_depth(scene_, 0.9f);
  scene_set_quad_corner_depths(scene_, depths);
  EXPECT_FALSE(scene_push_textured_quad(scene_, QX, QY, nullptr, 1, 1, 1, 1));  // refused: still set
  scene_push_colour_quad(scene_, QX, QY, 1, 1, 1, 1);
  scene_push_colour_quad(scene_, QX, QY, 1, 1, 1, 1);
  const int corners[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(scene_->pColourQuads[i].z, depths[corners[i]]) << i;
    EXPECT_EQ(scene_->pColourQuads[6 + i].z, 0.9f) << i;
  }
  scene_draw_reset(scene_);
  EXPECT_EQ(scene_->fQuadDepth, 0.0f);
  EXPECT_EQ(scene_->bCornerDepths, 0);
}

// A triangle's worth of vertices whose x carries a tag.
void queue(tSceneGpuBackend* b, int kind, SDL_GPUTexture* t, int no_mip, float tag, uint32_t count = 3) {
  std::vector<tSceneVertex> v(count, tSceneVertex{tag, 0, 0, 0, 0});
  ASSERT_TRUE(scene_queue_draw(b, t, v.data(), count, kind, no_mip));
}

TEST_F(SceneDraw, SortRepackAndTheDrawsTheyCost) {
  SDL_GPUTexture* a = texture(scene_, 0);
  SDL_GPUTexture* b = texture(scene_, 1);
  SDL_GPUTexture* low = reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? a : b;
  SDL_GPUTexture* high = low == a ? b : a;
  struct tQueued {
    int kind;
    SDL_GPUTexture* texture;
    int no_mip;
  };
  struct tPacked {
    int kind;
    SDL_GPUTexture* texture;
    int no_mip;
    std::vector<float> tags;  // the vertices' tags, 3 per queued command
  };
  struct tCase {
    const char* name;
    std::vector<tQueued> queued;
    std::vector<tPacked> packed;
    uint32_t draws, binds;
  };
  const tCase cases[] = {
      {"same kind and texture join", {{0, a, 0}, {0, a, 0}, {0, a, 0}}, {{0, a, 0, {0, 1, 2}}}, 1, 1},
      {"blend stays apart", {{1, a, 0}, {1, a, 0}}, {{1, a, 0, {0}}, {1, a, 0, {1}}}, 2, 1},
      {"no-mip flag 0 first, apart", {{0, a, 1}, {0, a, 0}}, {{0, a, 0, {1}}, {0, a, 1, {0}}}, 2, 2},
      // Grouped by texture in the order the textures first come, whatever
      // their handles (where the heap put them), then in submission order.
      {"textures in the order they come, then submission", {{7, high, 0}, {7, low, 0}, {7, high, 0}},
       {{7, high, 0, {0, 2}}, {7, low, 0, {1}}}, 2, 2},
      {"the same with the handles the other way", {{7, low, 0}, {7, high, 0}, {7, low, 0}},
       {{7, low, 0, {0, 2}}, {7, high, 0, {1}}}, 2, 2},
      {"lower kind first", {{8, a, 0}, {0, a, 0}, {2, a, 0}}, {{0, a, 0, {1}}, {2, a, 0, {2}}, {8, a, 0, {0}}}, 3, 3},
      {"blend keeps submission order", {{1, high, 0}, {1, low, 0}, {1, high, 0}},
       {{1, high, 0, {0}}, {1, low, 0, {1}}, {1, high, 0, {2}}}, 3, 3},
      {"shadows keep submission order", {{9, high, 0}, {9, low, 0}, {9, high, 0}},
       {{9, high, 0, {0}}, {9, low, 0, {1}}, {9, high, 0, {2}}}, 3, 3},
  };
  aim_camera_forward(scene_, 8, 8);
  for (const tCase& c : cases) {
    scene_draw_reset(scene_);
    for (size_t i = 0; i < c.queued.size(); ++i)
      queue(scene_, c.queued[i].kind, c.queued[i].texture, c.queued[i].no_mip, static_cast<float>(i));
    std::vector<uint32_t> index(SCENE_MAX_COMMANDS);
    scene_sort_draws(scene_, index.data());
    scene_repack_draws(scene_, index.data());
    ASSERT_EQ(scene_->nCommandCount, static_cast<int>(c.packed.size())) << c.name;
    uint32_t first = 0;
    for (int i = 0; i < scene_->nCommandCount; ++i) {
      const tSceneDrawCommand& got = scene_->pCommands[i];
      const tPacked& want = c.packed[i];
      EXPECT_EQ(index[i], static_cast<uint32_t>(i));
      EXPECT_EQ(got.nKind, want.kind) << c.name << " " << i;
      EXPECT_EQ(got.pTexture, want.texture) << c.name << " " << i;
      EXPECT_EQ(got.bNoMip, want.no_mip) << c.name << " " << i;
      EXPECT_EQ(got.uiFirstVertex, first) << c.name << " " << i;
      ASSERT_EQ(got.uiVertexCount, 3 * want.tags.size()) << c.name << " " << i;
      for (size_t v = 0; v < got.uiVertexCount; ++v)
        EXPECT_EQ(scene_->pVertices[first + v].x, want.tags[v / 3]) << c.name << " " << i;
      first += got.uiVertexCount;
    }
    EXPECT_EQ(scene_->nVertexCount, static_cast<int>(first));

    // The same queue drawn on the device: binds follow distinct textures
    // and flags, draws the runs of contiguous vertices.
    scene_draw_reset(scene_);
    for (size_t i = 0; i < c.queued.size(); ++i)
      queue(scene_, c.queued[i].kind, c.queued[i].texture, c.queued[i].no_mip, static_cast<float>(i));
    const float clear[4] = {0, 0, 0, 1};
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(render_test_frame(scene_, 8, 8, clear, &pixels)) << c.name;
    EXPECT_EQ(scene_->uiDrawCalls, c.draws) << c.name;
    EXPECT_EQ(scene_->uiTextureBinds, c.binds) << c.name;
  }
}

TEST_F(SceneDraw, QueueLimits) {
  std::vector<tSceneVertex> many(SCENE_MAX_VERTICES);
  EXPECT_FALSE(scene_queue_draw(scene_, texture(scene_, 0), many.data(), 4, 0, 0));  // not triangles
  ASSERT_TRUE(scene_queue_draw(scene_, texture(scene_, 0), many.data(), SCENE_MAX_VERTICES - 3, 0, 0));
  ASSERT_TRUE(scene_queue_draw(scene_, texture(scene_, 0), many.data(), 3, 0, 0));
  EXPECT_FALSE(scene_queue_draw(scene_, texture(scene_, 0), many.data(), 3, 0, 0));
  scene_draw_reset(scene_);
  for (int i = 0; i < SCENE_MAX_COMMANDS; ++i)
    ASSERT_TRUE(scene_queue_draw(scene_, texture(scene_, 0), many.data(), 3, 0, 0));
  EXPECT_FALSE(scene_queue_draw(scene_, texture(scene_, 0), many.data(), 3, 0, 0));
  EXPECT_EQ(scene_->nPeakCommands, SCENE_MAX_COMMANDS);
  EXPECT_EQ(scene_->nPeakVertices, SCENE_MAX_VERTICES);
}

TEST_F(SceneDraw, SkyFanVertices) {
  const float points[14] = {-1, -1, 1, -1, 1, 0.2f, 0.3f, 0.5f, -1, 0.1f, 0, 0, 0, 0};
  struct tCase {
    int colour, count, vertices;
  };
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device_);
  ASSERT_NE(commands, nullptr);
  for (const tCase& c : {tCase{40, 3, 3}, tCase{40, 5, 9}, tCase{40, 7, 9}, tCase{40, 2, 0}, tCase{-1, 5, 0}}) {
    scene_set_horizon(scene_, c.colour, 1, points, c.count);
    int vertices = -1;
    scene_->pCommandBuffer = nullptr;
    EXPECT_FALSE(scene_upload_sky(scene_, &vertices));  // no frame: nothing
    EXPECT_EQ(vertices, 0);
    scene_->pCommandBuffer = commands;
    EXPECT_EQ(scene_upload_sky(scene_, &vertices), c.vertices > 0) << c.count;
    EXPECT_EQ(vertices, c.vertices) << c.count;
  }
  scene_->pCommandBuffer = nullptr;
  EXPECT_TRUE(SDL_SubmitGPUCommandBuffer(commands));
}

TEST_F(SceneDraw, FrameShowsTileQuadsAndDarkening) {
  // A 64x64 tile whose every texel is its own colour, drawn with the nearest
  // sampler over the middle of a 64x64 frame at view depth 100.
  const std::vector<uint8_t> page = make_page(64, 64, [](int x, int y) -> uint8_t { return 1 + (x + 3 * y) % 250; });
  ASSERT_NE(scene_textures_upload(scene_, page.data(), 64, 64, 0, 0), 0);
  aim_camera_forward(scene_, 64, 64);
  tSceneVertex v[6];
  quad_vertices(scene_, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f, v);
  ASSERT_TRUE(scene_queue_draw(scene_, scene_slot_texture(scene_, 0, 0), v, 6, SCENE_KIND_OPAQUE, 0));
  // Darkening (multiply) the left half with the 0x66 grey, a colour quad at
  // the top right, the half-black texture as a textured quad at the bottom right.
  quad_vertices(scene_, -1.0f, -1.0f, 0.0f, 1.0f, 90.0f, v);
  ASSERT_TRUE(scene_queue_draw(scene_, scene_->apSolidTextures[SCENE_SOLID_GREY_66], v, 6, SCENE_KIND_DARKEN, 0));
  const float tx[4] = {1, 0, 0, 1}, top[4] = {1, 1, 0.5f, 0.5f}, bottom[4] = {-0.5f, -0.5f, -1, -1};
  scene_push_colour_quad(scene_, tx, top, 0.0f, 1.0f, 0.0f, 1.0f);
  ASSERT_TRUE(scene_push_textured_quad(scene_, tx, bottom, scene_->apSolidTextures[SCENE_SOLID_HALF_BLACK], 1, 1, 1,
                                       1.0f));
  const float clear[4] = {0, 0, 1, 1};
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(render_test_frame(scene_, 64, 64, clear, &pixels));
  const auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * 64 + x) * 4]; };
  const auto texel = [&](int x, int y) { return scene_palette_rgba(master_palette, page[y * 64 + x]); };
  int checked = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = at(x, y);
      const uint32_t c = texel(x, y);
      const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      if (x >= 32 && y >= 16 && y < 48) {
        // The tile as it is, upright: its top row at the top of the frame.
        ASSERT_NEAR(p[0], r, 1) << x << "," << y;
        ASSERT_NEAR(p[1], g, 1) << x << "," << y;
        ASSERT_NEAR(p[2], b, 1) << x << "," << y;
        ++checked;
      } else if (x < 32) {
        ASSERT_NEAR(p[0], r * 0x66 / 255.0, 1.5) << x << "," << y;
        ASSERT_NEAR(p[1], g * 0x66 / 255.0, 1.5) << x << "," << y;
      }
    }
  EXPECT_EQ(checked, 32 * 32);
  EXPECT_EQ(at(48, 8)[1], 255);  // the colour quad
  EXPECT_EQ(at(48, 8)[0], 0);
  const uint32_t under = texel(48, 56);  // half black over the tile
  EXPECT_NEAR(at(48, 56)[0], (under & 0xFF) * (1 - 128 / 255.0), 1.5);
}

}  // namespace
