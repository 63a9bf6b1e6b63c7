// The menus' 3-D previews: the car mesh with its atlas and colour
// substitution, kept while nothing it depends on changes; the track outline;
// the preview queue's room; the camera; and both previews drawn in a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/car_models.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "gpu/car_atlas.h"
#include "gpu/menu_previews.h"
#include "gpu/menu_renderer.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/gpu/screen_test_support.h"
#include "track/texture_packs.h"
#include "track/track_data.h"

namespace {

struct tColour {
  float r, g, b;
};
tColour mesh_colour(int index) {
  const uint8_t* e = master_palette + 3 * index;
  return {e[0] / 63.0f, e[2] / 63.0f, e[1] / 63.0f};
}
int count_colour(const tMenuMeshData& d, int index) {
  const tColour c = mesh_colour(index);
  return static_cast<int>(std::count_if(d.vertices.begin(), d.vertices.end(), [&](const tMenuMeshVertex& v) {
    return v.r == c.r && v.g == c.g && v.b == c.b && v.a == 1;
  }));
}

// Where the matrix puts a model point, in normalised device coordinates.
void project(const float m[16], float x, float y, float z, float* nx, float* ny) {
  const float cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
  const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
  *nx = cx / cw;
  *ny = cy / cw;
}

class PreviewTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_test_palette();
    menu_ = menu_renderer_create(device_, nullptr);
    ASSERT_NE(menu_, nullptr) << SDL_GetError();
    // Car texture set 1: eight tiles, tile t all of colour 100 + t.
    pack_ = static_cast<uint8_t*>(getbuffer(8 * 4096));
    for (int t = 0; t < 8; ++t)
      for (int y = 0; y < 64; ++y)
        std::memset(pack_ + ((t / 4) * 64 + y) * 256 + (t % 4) * 64, 100 + t, 64);
    car_texture_packs[0] = pack_;
    texture_counts[0] = 8;
    half_textures = 0;
    detail_flags &= ~0x10000;
    saved_slots_ = std::vector<int32_t>(car_texture_slot, car_texture_slot + 16);
    std::fill(car_texture_slot, car_texture_slot + 16, 0);
  }
  void TearDown() override {
    menu_renderer_destroy(menu_);
    car_texture_packs[0] = nullptr;
    texture_counts[0] = 0;
    release_buffer(&pack_);
    if (!saved_slots_.empty()) std::copy(saved_slots_.begin(), saved_slots_.end(), car_texture_slot);
    detail_flags &= ~0x10000;
    GpuTest::TearDown();
  }
  // A closed track of `count` chunks around a circle, rising towards chunk 0.
  static void make_track(int count) {
    chunk_count = count;
    for (int c = 0; c < count; ++c) {
      const float a = 6.2831853f * static_cast<float>(c) / static_cast<float>(count);
      const float z = 200.0f * static_cast<float>(count - c) / static_cast<float>(count);
      for (int p = 0; p < 6; ++p) {
        const float radius = 4000.0f + 200.0f * static_cast<float>(p - 2);
        chunk_points[c].fPoint[p][0] = radius * std::cos(a);
        chunk_points[c].fPoint[p][1] = radius * std::sin(a);
        chunk_points[c].fPoint[p][2] = z;
      }
      for (int w = 0; w < 6; ++w) chunk_surface_words[c][w] = 0;
    }
    ++track_load_counter;
  }
  tMenuRenderer* menu_ = nullptr;
  uint8_t* pack_ = nullptr;
  std::vector<int32_t> saved_slots_;
};

TEST_F(PreviewTest, TheCarMeshIsKeptUntilItsDesignOrColourSubstitutionChanges) {
  car_texture_slot[0] = 1;
  menu_car_model_build(menu_, 0, master_palette);
  ASSERT_TRUE(menu_->car.bBuilt);
  EXPECT_EQ(menu_->car.nDesign, 0);
  EXPECT_NE(menu_->car.pTexture, menu_->pWhiteTexture);
  // The atlas: tile t in its sheet place, the last row white.
  const std::vector<uint8_t> atlas = read_rgba(device_, menu_->car.pTexture, 256, 129);
  ASSERT_FALSE(atlas.empty());
  const uint8_t* e = master_palette + 3 * 105;
  EXPECT_EQ(pixel_at(atlas, 256, 64 + 10, 64 + 10), (tRgba{e[0] * 255 / 63, e[2] * 255 / 63, e[1] * 255 / 63, 255}));
  EXPECT_EQ(pixel_at(atlas, 256, 200, 128), (tRgba{255, 255, 255, 255}));

  // The same design again uploads nothing (the count we left stays).
  menu_->car.uiIndexCount = 12345;
  menu_car_model_build(menu_, 0, master_palette);
  EXPECT_EQ(menu_->car.uiIndexCount, 12345u);
  // The colour substitution switched on rebuilds it.
  detail_flags |= 0x10000;
  menu_car_model_build(menu_, 0, master_palette);
  EXPECT_NE(menu_->car.uiIndexCount, 12345u);
  EXPECT_EQ(menu_->car.nSubstitution, 1);

  // Design 14 only frees the mesh; the draw then queues nothing.
  menu_car_model_build(menu_, 14, master_palette);
  EXPECT_FALSE(menu_->car.bBuilt);
  EXPECT_EQ(menu_->car.nDesign, -1);
  EXPECT_EQ(menu_->car.pVertexBuffer, nullptr);
  menu_renderer_begin_frame(menu_);
  menu_car_model_draw(menu_, 1000, 3000, 0, 80, 54, 480, 292);
  EXPECT_EQ(menu_->nPreviewCount, 0);

  // Without a texture set the white texture serves.
  menu_car_model_build(menu_, 2, master_palette);
  ASSERT_TRUE(menu_->car.bBuilt);
  EXPECT_EQ(menu_->car.pTexture, menu_->pWhiteTexture);
  menu_car_model_free(menu_);
  EXPECT_EQ(menu_->car.pTexture, nullptr);
}

TEST_F(PreviewTest, TheCarMeshFollowsTheModelItsAtlasAndTheColourSubstitution) {
  // Design 1's accent colour is 207: 195 with the substitution on.
  tMenuMeshData plain, substituted;
  menu_car_mesh_data(1, master_palette, 0, 8, 129, &plain);
  menu_car_mesh_data(1, master_palette, 1, 8, 129, &substituted);
  ASSERT_GT(count_colour(plain, 207), 0);
  EXPECT_EQ(count_colour(substituted, 207), 0);
  EXPECT_EQ(count_colour(substituted, 195), count_colour(plain, 207) + count_colour(plain, 195));
  EXPECT_EQ(car_colour_substitute(1, 207), 195);
  EXPECT_EQ(car_colour_substitute(4, 207), 207);

  // Four corners and six indices a quad; the last quad is the half-black
  // shadow at the model's lowest point.
  const tCarModel& m = car_models[1];
  ASSERT_EQ(plain.vertices.size() % 4, 0u);
  EXPECT_EQ(plain.indices.size(), plain.vertices.size() / 4 * 6);
  EXPECT_GE(plain.vertices.size(), static_cast<size_t>(m.polygon_count) * 4 + 4);
  float lowest = m.points[0].fZ;
  for (int i = 0; i < m.point_count; ++i) lowest = std::min(lowest, m.points[i].fZ);
  const tMenuMeshVertex& shadow = plain.vertices.back();
  EXPECT_FLOAT_EQ(shadow.a, 0.5f);
  EXPECT_FLOAT_EQ(shadow.y, lowest);  // model space: the game's height is Y
  // Textured faces take their tile's place in the atlas.
  bool tile_found = false;
  for (const tMenuMeshVertex& v : plain.vertices)
    if (v.r == 1 && v.g == 1 && v.b == 1 && v.u >= 0.25f && v.u <= 0.5f && v.v <= 64.0f / 129) tile_found = true;
  EXPECT_TRUE(tile_found);  // a face of tile 1 (column 1, row 0)
  // Without an atlas the coloured faces use UV 0.
  tMenuMeshData bare;
  menu_car_mesh_data(1, master_palette, 0, 0, 0, &bare);
  EXPECT_EQ(bare.vertices.back().u, 0);
}

TEST_F(PreviewTest, TheTrackOutlineIsAGroundQuadAndARibbonOfEverySecondChunk) {
  make_track(1);
  tMenuMeshData d;
  ASSERT_TRUE(menu_track_mesh_data(master_palette, &d));
  // One chunk: the ground quad and one ribbon quad from chunk 0 to itself.
  ASSERT_EQ(d.vertices.size(), 8u);
  EXPECT_EQ(d.indices, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7}));
  EXPECT_EQ(d.vertices[4].x, d.vertices[7].x);  // corners p4 of 0 and p4 of 0: no area
  EXPECT_FLOAT_EQ(d.vertices[0].a, 0.5f);
  EXPECT_EQ(count_colour(d, 143), 4);

  // Eight chunks give four ribbon quads; one whose three surfaces are left
  // out is skipped.
  make_track(8);
  for (int w = 0; w < 3; ++w) chunk_surface_words[2][w] = 0x20000;
  ASSERT_TRUE(menu_track_mesh_data(master_palette, &d));
  EXPECT_EQ(d.vertices.size(), 4u + 3 * 4);
  EXPECT_EQ(count_colour(d, 143), 4);  // chunk 0, the highest
  // The lower chunks darken, never below 128 and never above 139.
  for (size_t v = 8; v < d.vertices.size(); ++v) {
    bool in_ramp = false;
    for (int i = 128; i <= 139; ++i) {
      const tColour c = mesh_colour(i);
      in_ramp = in_ramp || (d.vertices[v].r == c.r && d.vertices[v].g == c.g && d.vertices[v].b == c.b);
    }
    EXPECT_TRUE(in_ramp) << v;
  }
  // The circle is centred on the model origin, the ground quad below it.
  EXPECT_NEAR(d.vertices[0].x + d.vertices[2].x, 0, 1);
  EXPECT_NEAR(d.vertices[0].z + d.vertices[2].z, 0, 1);
  EXPECT_LT(d.vertices[0].y, d.vertices[4].y);

  chunk_count = 0;
  EXPECT_FALSE(menu_track_mesh_data(master_palette, &d));

  // The mesh is kept while the same track stays loaded.
  make_track(8);
  menu_track_preview_build(menu_, master_palette);
  ASSERT_TRUE(menu_->track.bBuilt);
  EXPECT_EQ(menu_->track.nKey, track_load_counter);
  EXPECT_EQ(menu_->track.uiIndexCount, 6u + 4 * 6);
  menu_->track.uiIndexCount = 777;
  menu_track_preview_build(menu_, master_palette);
  EXPECT_EQ(menu_->track.uiIndexCount, 777u);
  make_track(8);
  menu_track_preview_build(menu_, master_palette);
  EXPECT_EQ(menu_->track.uiIndexCount, 30u);
}

TEST_F(PreviewTest, AFrameHasRoomForFourPreviewDrawsAndATrackNeedsTwo) {
  menu_car_model_build(menu_, 0, master_palette);
  make_track(8);
  menu_track_preview_build(menu_, master_palette);
  ASSERT_TRUE(menu_->car.bBuilt && menu_->track.bBuilt);

  menu_renderer_begin_frame(menu_);
  for (int i = 0; i < 3; ++i) menu_car_model_draw(menu_, 1000, 3000, i, 80, 54, 480, 292);
  menu_track_preview_draw(menu_, 20000, 2000, 0, 80, 54, 480, 292);
  EXPECT_EQ(menu_->nPreviewCount, 3);  // a track needs two free places

  menu_renderer_begin_frame(menu_);
  for (int i = 0; i < 2; ++i) menu_car_model_draw(menu_, 1000, 3000, i, 80, 54, 480, 292);
  menu_track_preview_draw(menu_, 20000, 2000, 0, 80, 54, 480, 292);
  ASSERT_EQ(menu_->nPreviewCount, 4);
  EXPECT_EQ(menu_->aPreviews[2].nKind, MENU_PREVIEW_TRACK_SHADOW);
  EXPECT_EQ(menu_->aPreviews[2].uiFirstIndex, 0u);
  EXPECT_EQ(menu_->aPreviews[2].uiIndexCount, 6u);
  EXPECT_EQ(menu_->aPreviews[3].nKind, MENU_PREVIEW_TRACK_MESH);
  EXPECT_EQ(menu_->aPreviews[3].uiFirstIndex, 6u);
  EXPECT_EQ(menu_->aPreviews[3].uiIndexCount, menu_->track.uiIndexCount - 6);
  // The draw's viewport is the frame below the rectangle's top.
  EXPECT_EQ((std::vector<float>{menu_->aPreviews[0].fX, menu_->aPreviews[0].fY, menu_->aPreviews[0].fWidth,
                                menu_->aPreviews[0].fHeight}),
            (std::vector<float>{0, 54, 640, 346}));
  menu_car_model_draw(menu_, 1000, 3000, 0, 80, 54, 480, 292);
  EXPECT_EQ(menu_->nPreviewCount, 4);  // a fifth is dropped
  // The frame start empties the queue.
  menu_renderer_begin_frame(menu_);
  EXPECT_EQ(menu_->nPreviewCount, 0);
}

TEST(PreviewCamera, TheModelOriginSitsAtTheRectanglesCentreLineAndPlusXIsOnTheLeft) {
  const float eye[3] = {0, 0, -3000};
  float m[16];
  menu_preview_matrix(eye, 1, 12000, 0, 80, 54, 480, 292, m);
  float ox, oy, px, py, mx, my;
  project(m, 0, 0, 0, &ox, &oy);
  // Centre line of x 80..560 across the 640-wide viewport; the top of the
  // rectangle at the viewport's top.
  EXPECT_NEAR(ox, (2.0f * 80 + 480 - 640) / 640, 1e-5);
  EXPECT_NEAR(oy, (346.0f - 292) / 346, 1e-5);
  project(m, 100, 0, 0, &px, &py);
  project(m, -100, 0, 0, &mx, &my);
  EXPECT_LT(px, ox);  // the right vector is (-1, 0, 0)
  EXPECT_GT(mx, ox);
  // A quarter turn brings +Z to where +X was.
  menu_preview_matrix(eye, 1, 12000, 4096, 80, 54, 480, 292, m);
  float qx, qy;
  project(m, 0, 0, 100, &qx, &qy);
  EXPECT_NEAR(qx, px, 1e-4);
  // Depth: 0 at the near plane, 1 at the far plane.
  menu_preview_matrix(eye, 1, 12000, 0, 80, 54, 480, 292, m);
  const auto depth = [&](float z) { return (m[10] * z + m[14]) / (m[11] * z + m[15]); };
  EXPECT_NEAR(depth(-2999), 0, 1e-5);
  EXPECT_NEAR(depth(9000), 1, 1e-5);
}

TEST_F(PreviewTest, BothPreviewsAreDrawnBetweenTheLayersOfAFrame) {
  car_texture_slot[3] = 1;
  menu_car_model_build(menu_, 3, master_palette);
  make_track(24);
  menu_track_preview_build(menu_, master_palette);
  const int w = 640, h = 400;
  SDL_GPUTexture* target = make_rgba_target(device_, w, h);
  ASSERT_NE(target, nullptr);
  menu_renderer_begin_frame_into(menu_, SDL_AcquireGPUCommandBuffer(device_), target, w, h);
  // Layer 0 under the previews, layer 2 over them.
  menu_fill_rect(menu_, 0, 0, 640, 400, 60, master_palette);
  menu_car_model_draw(menu_, 900, 2600, 1500, 0, 40, 320, 200);
  menu_track_preview_draw(menu_, 16000, 2500, 1000, 320, 200, 320, 200);
  menu_renderer_set_draw_layer(menu_, 2);
  menu_fill_rect(menu_, 150, 130, 20, 20, 70, master_palette);
  menu_renderer_flush(menu_);
  const std::vector<uint8_t> pixels = read_rgba(device_, target, w, h);
  SDL_ReleaseGPUTexture(device_, target);
  ASSERT_FALSE(pixels.empty());
  keep_picture("menu-previews", pixels, w, h);

  const tRgba background = pixel_at(pixels, w, 5, 395);
  int car = 0, track = 0;
  for (int y = 40; y < 240; ++y)
    for (int x = 0; x < 320; ++x) car += !(pixel_at(pixels, w, x, y) == background);
  for (int y = 200; y < 400; ++y)
    for (int x = 320; x < 640; ++x) track += !(pixel_at(pixels, w, x, y) == background);
  EXPECT_GT(car, 2000);
  EXPECT_GT(track, 2000);
  const uint8_t* e = master_palette + 3 * 70;
  EXPECT_EQ(pixel_at(pixels, w, 160, 140), (tRgba{e[0] * 255 / 63, e[2] * 255 / 63, e[1] * 255 / 63, 255}));
}

}  // namespace
