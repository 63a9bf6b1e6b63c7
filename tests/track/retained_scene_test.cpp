// The retained scene: the golden picture of a textured world quad drawn
// through the game facade with subdivision, the near-plane and viewport
// rules, rounding by mode, the texture table and attaching a GPU later.
#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>

#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/screen.h"
#include "tests/track/fake_gpu.h"
#include "tests/track/render_support.h"
#include "track/game_renderer.h"
#include "track/palette.h"
#include "track/rasteriser.h"
#include "track/renderer_inputs.h"
#include "track/retained_scene.h"
#include "track/texture_packs.h"

namespace {

// A few named colours over a grey ramp.
uint8_t colours(int i, int c) {
  static const uint8_t named[][4] = {{40, 5, 10, 35}, {100, 63, 60, 5}, {150, 60, 8, 8}, {200, 63, 63, 63}, {9, 10, 50, 10}};
  for (const auto& n : named)
    if (n[0] == i) return n[1 + c];
  return static_cast<uint8_t>(i / 4);
}

// Tile 1: a dark field with a white border, a yellow diagonal from the top
// left and a red block in the top-left quarter, so that any mirror, flip or
// turn shows. The other tiles are plain.
std::vector<uint8_t> texture_tiles() {
  std::vector<uint8_t> data(4 * TILE_BYTES, 9);
  uint8_t* t = data.data() + TILE_BYTES;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) {
      uint8_t v = 40;
      if (r >= 8 && r < 24 && c >= 8 && c < 24) v = 150;
      if (std::abs(r - c) <= 1) v = 100;
      if (r < 3 || r > 60 || c < 3 || c > 60) v = 200;
      t[r * 64 + c] = v;
    }
  return data;
}

class RetainedSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_frame(640, 400);
    write_file("scene.pal", palette_file(colours));
    ASSERT_EQ(load_palette("scene.pal"), 1);
    write_file("texture.drh", pack_literals(texture_tiles()));
    clear_texture_tables();
    half_textures = 0;
    subdivide_min_extent = 8;
    subdivide_screen_limit = 200;
    renderer = game_render_create(nullptr, nullptr);
    load_track_textures();
    game_render_set_frame_buffer(renderer, screen_buffer, 640, 640, 400);
    game_render_set_target_rect(renderer, 0, 0, 640, 400);
    game_render_set_camera(renderer, &camera);
    game_render_set_projection(renderer, &projection);
    texture_corner_uvs(0, 0);
  }
  void TearDown() override {
    game_render_destroy(renderer);
    release_buffer(&track_texture_pack);
    uninstall_fake_gpu();
  }
  // A camera at the origin looking along +x: screen right is -y, up is +z.
  tSceneCamera camera = {0, 0, 0, 1, 0, 270, 0};
  tSceneProjection projection = {{0, 0, 1, -1, 0, 0, 0, 1, 0}, 128, 159, 115, 0};
  static tSurfaceRecord quad(float x0, float x1, float y_left, float y_right, float z_top, float z_bottom) {
    // Corner 0 top right, 1 top left, 2 bottom left, 3 bottom right: facing the camera.
    tSurfaceRecord r{};
    r.aCorners[0] = {x0, y_right, z_top, {0, 0}};
    r.aCorners[1] = {x0, y_left, z_top, {0, 0}};
    r.aCorners[2] = {x1, y_left, z_bottom, {0, 0}};
    r.aCorners[3] = {x1, y_right, z_bottom, {0, 0}};
    return r;
  }
  tScratchFolder folder;
};

TEST_F(RetainedSceneTest, TexturedQuadGolden) {
  // 1000 units ahead, 600 wide and 400 high: screen columns 156..479, rows 60..275.
  tSurfaceRecord wall = quad(1000, 1000, 300, -300, 200, -200);
  game_render_draw_object(renderer, &wall, game_render_has_texture(renderer, 0), POLY_TEXTURED | 1, 0.0f);
  ASSERT_TRUE(save_frame_png("retained_scene_textured_quad", 640, 400));
  std::vector<std::pair<int, int>> drawn = changed_pixels(0);
  ASSERT_FALSE(drawn.empty());
  int left = 640, right = -1, top = 400, bottom = -1;
  for (auto [x, y] : drawn) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  EXPECT_EQ(left, 156);
  EXPECT_EQ(right, 479);
  EXPECT_EQ(top, 60);
  EXPECT_EQ(bottom, 275);
  // The texture's top-left corner (red block, diagonal) is at the quad's top left.
  EXPECT_EQ(frame_pixel(156 + 324 / 4, 60 + 216 / 4), 100);
  EXPECT_EQ(frame_pixel(156 + 324 * 15 / 64, 60 + 216 * 20 / 64), 150);
  EXPECT_EQ(frame_pixel(479 - 324 * 15 / 64, 60 + 216 * 20 / 64), 40);
  // The whole frame, as checked by eye in a picture of it.
  EXPECT_EQ(fnv1a(screen_buffer, SCREEN_BUFFER_SIZE), 0xc49cac52a14c954bull);
}

TEST_F(RetainedSceneTest, ObjectsWithinEightyUnitsAreNotDrawn) {
  tSurfaceRecord close = quad(50, 50, 30, -30, 20, -20);
  game_render_draw_object(renderer, &close, 1, POLY_TEXTURED | 1, 0.0f);
  game_render_draw_object(renderer, &close, 0, 9, 0.0f);
  EXPECT_TRUE(changed_pixels(0).empty());
}

TEST_F(RetainedSceneTest, QuadsThroughTheCameraPlaneAreCutToTheViewport) {
  game_render_set_target_rect(renderer, 100, 100, 200, 150);
  const tSceneProjection low_centre = {{0, 0, 1, -1, 0, 0, 0, 1, 0}, 128, 50, 180, 0};
  game_render_set_projection(renderer, &low_centre);
  // A floor from 100 behind the camera to 2000 ahead.
  tSurfaceRecord floor{};
  floor.aCorners[0] = {2000, -400, -50, {0, 0}};
  floor.aCorners[1] = {2000, 400, -50, {0, 0}};
  floor.aCorners[2] = {-100, 400, -50, {0, 0}};
  floor.aCorners[3] = {-100, -400, -50, {0, 0}};
  for (uint32_t flags : {uint32_t{9}, POLY_TEXTURED | 1}) {
    reset_frame(640, 400);
    game_render_draw_object(renderer, &floor, 1, flags, 0.0f);
    ASSERT_TRUE(save_frame_png(flags == 9 ? "retained_scene_floor_flat" : "retained_scene_floor", 640, 400));
    std::vector<std::pair<int, int>> drawn = changed_pixels(0);
    EXPECT_FALSE(drawn.empty()) << flags;
    for (auto [x, y] : drawn) {
      ASSERT_GE(x, 100);
      ASSERT_LT(x, 300);
      ASSERT_GE(y, 100);
      ASSERT_LT(y, 250);
    }
  }
}

TEST_F(RetainedSceneTest, ModeDecidesWhetherScreenPointsAreRounded) {
  // The left edge projects to x = 200.6 in 320-wide units: 402 rounded, 400 not.
  tSurfaceRecord box = quad(1000, 1000, -154.0741f, -300, 100, -100);
  const struct {
    uint32_t mode;
    int left;
  } cases[] = {{OBJECT_MODE_UNROUNDED, 400}, {0, 402}, {OBJECT_MODE_DEFAULT, 402}};
  for (const auto& c : cases) {
    reset_frame(640, 400);
    game_render_draw_object_mode(renderer, &box, 0, 9, c.mode, 1.0f);
    std::vector<std::pair<int, int>> drawn = changed_pixels(0);
    ASSERT_FALSE(drawn.empty());
    int left = 640;
    for (auto [x, y] : drawn) left = std::min(left, x);
    EXPECT_EQ(left, c.left) << c.mode;
  }
}

TEST_F(RetainedSceneTest, TextureIndexLoadedTwiceKeepsOneSlot) {
  tRetainedScene* scene = retained_scene_create(nullptr, nullptr);
  std::vector<uint8_t> a(BAND_BYTES), b(BAND_BYTES);
  EXPECT_EQ(retained_scene_load_texture(scene, a.data(), 256, 64, 5, 0), 1);
  EXPECT_EQ(retained_scene_load_texture(scene, b.data(), 256, 64, 5, 0), 1);
  EXPECT_EQ(retained_scene_texture_slots_in_use(scene), 1);
  EXPECT_EQ(retained_scene_texture_slot(scene, 5), 1);
  EXPECT_EQ(retained_scene_load_texture(scene, nullptr, 256, 64, 5, 0), 0);  // no pack: released, nothing loaded
  EXPECT_EQ(retained_scene_texture_slot(scene, 5), 0);
  EXPECT_EQ(retained_scene_texture_slot(scene, 32), 0);
  retained_scene_destroy(scene);
}

TEST_F(RetainedSceneTest, AttachingAGpuUploadsEveryRetainedTexture) {
  install_fake_gpu();
  tRetainedScene* scene = retained_scene_create(nullptr, nullptr);
  ASSERT_EQ(retained_scene_gpu_backend(scene), nullptr);
  std::vector<uint8_t> pack(BAND_BYTES);
  retained_scene_load_texture(scene, pack.data(), 256, 64, 5, 0);
  retained_scene_load_texture(scene, pack.data(), 256, 64, 17, 0);
  EXPECT_FALSE(retained_scene_attach_gpu(scene, nullptr));
  fake_gpu.uploads_accepted = 0;
  EXPECT_FALSE(retained_scene_attach_gpu(scene, fake_device(1)));
  EXPECT_STREQ(SDL_GetError(), "retained scene texture 5 (256x64 half=0) GPU upload failed: out of video memory");
  EXPECT_EQ(fake_gpu.scenes_destroyed, 1);
  EXPECT_EQ(retained_scene_gpu_backend(scene), nullptr);
  fake_gpu.uploads_accepted = 1;
  fake_gpu.uploaded_indices.clear();
  EXPECT_TRUE(retained_scene_attach_gpu(scene, fake_device(1)));
  EXPECT_EQ(fake_gpu.uploaded_indices, (std::vector<int>{5, 17}));
  EXPECT_TRUE(retained_scene_attach_gpu(scene, fake_device(1)));
  EXPECT_FALSE(retained_scene_attach_gpu(scene, fake_device(2)));
  retained_scene_destroy(scene);
}

TEST_F(RetainedSceneTest, TheActiveGpuTakesTheObjectsUnlessTheViewIsSplit) {
  tSurfaceRecord wall = quad(1000, 1000, 300, -300, 200, -200);
  retained_scene_set_gpu_active(renderer->pScene, 1);
  game_render_draw_object(renderer, &wall, 0, 9, 0.0f);
  EXPECT_TRUE(changed_pixels(0).empty());
  retained_scene_set_split_view(renderer->pScene, 1);
  game_render_draw_object(renderer, &wall, 0, 9, 0.0f);
  EXPECT_FALSE(changed_pixels(0).empty());
}

}  // namespace
