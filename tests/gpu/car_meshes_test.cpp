// Cars on the GPU: the mesh of each animation variant (every variant fits
// the shared indices, the textured and coloured corners, the shadow quad),
// the cache's rebuilds, the queued draws and a car in the picture; the name
// tags: their texts, filters, smoothing, placement and depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/angle_tables.h"
#include "base/car_models.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "gpu/car_meshes.h"
#include "gpu/car_tags.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_quads.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_submit.h"
#include "gpu/scene_textures.h"
#include "tests/core/race_fixture.h"
#include "tests/gpu/gpu_test_support.h"
#include "track/language.h"
#include "track/picture.h"
#include "track/texture_packs.h"
#include "track/track_scene.h"
#include "track/view_transform.h"

namespace {

constexpr int W = 320, H = 200;

// A model of its own: a textured front polygon, a coloured one linked in
// front of it in its plane, a polygon with a tile beyond the sheet, and a
// two-sided animated polygon whose second frame hides its back.
const tCarModelPoint MODEL_POINTS[4] = {{100, -100, 100}, {100, 100, 100}, {100, 100, -100}, {100, -100, -100}};
const tCarAnimation MODEL_ANIMATIONS[1] = {{2, {0x2101, 0x22101}}};
const tCarPolygon MODEL_POLYGONS[4] = {
    {{0, 1, 2, 3}, 0x102, 1, {0, 0}},
    {{0, 1, 2, 3}, 207, -1, {0, 0}},
    {{0, 1, 2, 3}, 0x10A, -1, {0, 0}},
    {{0, 1, 2, 3}, 0x2200, -1, {0, 0}},
};
const tCarModel MODEL = {4, 4, MODEL_POLYGONS, MODEL_POINTS, nullptr, 1, nullptr, MODEL_ANIMATIONS};

struct tMesh {
  std::vector<float> vertices = std::vector<float>(9 * 64);
  std::vector<uint32_t> indices = std::vector<uint32_t>(96);
  int count = 0, index_count = 0, body = 0;
  const float* vertex(int i) const { return &vertices[9 * static_cast<size_t>(i)]; }
};

tMesh model_mesh(int variant, int design = 1, bool swap = false) {
  tMesh m;
  EXPECT_TRUE(car_mesh_model_geometry(MODEL, 0, design, variant, 8, 129, swap, m.vertices.data(), 64, &m.count,
                                      m.indices.data(), 96, &m.index_count, &m.body));
  return m;
}

class CarMeshGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sin_table[4096] == 0) build_angle_tables();
    scale_car_models();
    set_test_palette();
  }
};

TEST_F(CarMeshGeometry, EveryVariantHasTheVerticesTheSharedIndicesAddress) {
  const tMesh v0 = model_mesh(0), v1 = model_mesh(1);
  // Four front faces, one back face, the shadow quad.
  EXPECT_EQ(v0.count, 4 * 6);
  EXPECT_EQ(v1.count, v0.count) << "the frame that hides the back keeps its place";
  EXPECT_EQ(v0.body, 6 * 5);
  EXPECT_EQ(v0.index_count, v0.body + 6);
  for (int i = 0; i < v0.index_count; ++i) ASSERT_LT(v0.indices[i], static_cast<uint32_t>(v1.count));
  // Variant 1's back face has no area; variant 0's is the polygon reversed.
  const int back = 4 * 4;
  EXPECT_EQ(std::memcmp(v1.vertex(back), v1.vertex(back + 2), 3 * sizeof(float)), 0);
  EXPECT_EQ(v0.vertex(back)[1], MODEL_POINTS[3].fY);
  // The shadow quad comes last, half black, on the box's floor.
  const float* s = v0.vertex(v0.count - 4);
  EXPECT_EQ(s[8], 0.5f);
  EXPECT_EQ(s[5], 0.0f);
  EXPECT_EQ(s[2], car_model_boxes[1][0][2]);
  EXPECT_EQ(s[1], car_model_boxes[1][0][1] + 50);
  // Every real design, every variant: the same vertex count.
  for (int design = 0; design < CAR_DESIGN_COUNT; ++design) {
    std::vector<float> vertices(9 * 2100);
    int first = -1;
    for (int v = 0; v < CAR_MESH_VARIANTS; ++v) {
      int count = 0, indices = 0, body = 0;
      ASSERT_TRUE(car_mesh_geometry(design & 1, design, v, 8, 129, false, vertices.data(), 2100, &count, nullptr,
                                    0, &indices, &body));
      if (first < 0) first = count;
      EXPECT_EQ(count, first) << "design " << design << " variant " << v;
    }
  }
}

TEST_F(CarMeshGeometry, TexturedAndColouredCorners) {
  const tMesh m = model_mesh(0);
  // Tile 2 of a 4-tiles-a-row sheet 129 texels high: corners (right, top),
  // (left, top), (left, bottom), (right, bottom); colour white.
  const float left = 128 / 256.0f, right = 192 / 256.0f, bottom = 64 / 129.0f;
  const float u[4] = {right, left, left, right}, v[4] = {0, 0, bottom, bottom};
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(m.vertex(c)[3], u[c]);
    EXPECT_FLOAT_EQ(m.vertex(c)[4], v[c]);
    EXPECT_EQ(m.vertex(c)[5], 1.0f);
  }
  // A coloured polygon: its palette colour on the white row.
  const uint8_t* e = master_palette + 3 * 207;
  EXPECT_FLOAT_EQ(m.vertex(4)[5], e[0] / 63.0f);
  EXPECT_FLOAT_EQ(m.vertex(4)[6], e[2] / 63.0f);
  EXPECT_FLOAT_EQ(m.vertex(4)[3], 1 / 512.0f);
  EXPECT_FLOAT_EQ(m.vertex(4)[4], 128.5f / 129.0f);
  // The linked polygon lies a unit off its plane, towards the side it faces
  // (the corners' winding gives -x), so the depth test keeps it in front.
  EXPECT_EQ(m.vertex(4)[0], 99.0f);
  EXPECT_EQ(m.vertex(0)[0], 100.0f);
  // Tile 10 of 8 tiles: coloured with colour 10.
  EXPECT_FLOAT_EQ(m.vertex(8)[5], master_palette[3 * 10] / 63.0f);
  // The alternative colours: design 1 shows 195 for 207.
  const tMesh swapped = model_mesh(0, 1, true);
  EXPECT_FLOAT_EQ(swapped.vertex(4)[5], master_palette[3 * 195] / 63.0f);
  EXPECT_EQ(car_mesh_colour(1, 207, true), 195);
  EXPECT_EQ(car_mesh_colour(1, 207, false), 207);
  EXPECT_EQ(car_mesh_colour(0, 207, true), 207);
  EXPECT_EQ(car_mesh_colour(20, 231, true), 231) << "designs 14 and above count as 0";
  EXPECT_EQ(car_mesh_design(14), 0);
}

// The body matrix puts a model point where the software car's rotation
// does, lifted by the design's ground offset.
TEST_F(CarMeshGeometry, BodyMatrixFollowsTheSoftwareCar) {
  tCar& c = Car[3];
  c = tCar{};
  c.design = 2;
  c.cur_chunk = -1;
  c.pitch_offset = 300;
  c.roll_wobble = -200;
  const tCarDrawPose pose = {1000, -500, 40, 2000, 700, 15000};
  float m[16];
  car_mesh_body_matrix(3, &pose, m);
  const float p[3] = {300, -120, 80};
  const float yaw = 2000 * 0.0003834952f, pitch = 1000 * 0.0003834952f, roll = 14800 * 0.0003834952f;
  const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(roll), cr = std::cos(roll);
  const float rotation[3][3] = {{cy * cp, cy * sp * sr - sy * cr, -sy * sr - cy * sp * cr},
                                {sy * cp, sy * sp * sr + cy * cr, cy * sr - sy * sp * cr},
                                {sp, -cp * sr, cp * cr}};
  const float lift[3] = {0, 0, -car_model_boxes[2][0][2]};
  for (int i = 0; i < 3; ++i) {
    const float expected =
        rotation[i][0] * p[0] + rotation[i][1] * p[1] + rotation[i][2] * p[2] + (&pose.fX)[i] + lift[i];
    const float got = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    EXPECT_NEAR(got, expected, 0.01f) << "axis " << i;
  }
}

// ---- the cache and the draws on a device ----

class CarMeshes : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (sin_table[4096] == 0) build_angle_tables();
    scale_car_models();
    sheet_ = make_page(256, 128, [](int x, int y) -> uint8_t { return static_cast<uint8_t>(60 + x / 64 + 4 * (y / 64)); });
    car_texture_packs[0] = sheet_.data();
    texture_counts[0] = 8;
    car_texture_slot[0] = 1;
    game_ = game_gpu_backend_create(device_);
    ASSERT_NE(game_, nullptr);
    Car[0] = tCar{};
    Car[0].design = 1;
    Car[0].cur_chunk = -1;
    Car[0].last_chunk = -1;
    detail_flags = 0;
    flat_view(scene_, W, H);
  }
  void TearDown() override {
    game_gpu_backend_destroy(game_);
    car_texture_packs[0] = nullptr;
    texture_counts[0] = 0;
    car_texture_slot[0] = 0;
    detail_flags = 0;
    SceneTest::TearDown();
  }
  std::vector<uint8_t> sheet_;
  tGameGpuBackend* game_ = nullptr;
};

TEST_F(CarMeshes, TheCacheRebuildsForADesignOrColourChangeAndQueuesTheBody) {
  // A car 1500 ahead, nose to the left (the view: x right, y up, z ahead).
  const tCarDrawPose pose = {0, 0, 1500, 0, 0, 4096};
  scene_begin_frame(scene_);
  scene_draw_car(game_, scene_, 0, &pose, nullptr);
  const tCarMeshEntry& e = game_->aEntries[0];
  ASSERT_EQ(e.bBuilt, 1);
  EXPECT_EQ(e.uiDesign, 1u);
  EXPECT_EQ(e.nAtlasWidth, 256);
  EXPECT_EQ(e.nAtlasHeight, 129);
  ASSERT_EQ(scene_->nCarRunCount, 1);
  EXPECT_EQ(scene_->aCarRuns[0].nVertexCount, e.nBodyIndices);
  EXPECT_EQ(scene_->aCarRuns[0].pTexture, e.pAtlas);
  EXPECT_EQ(scene_->nShadowQuadCount, 0) << "a car off the chunks with no last chunk casts no shadow";
  // A run shows the variant's texture coordinates and colours.
  const auto shows_variant = [&](int run, int v) {
    const tSceneCarRun& r = scene_->aCarRuns[run];
    for (int i = 0; i < r.nVertexCount; ++i)
      if (std::memcmp(&scene_->pCarVertices[r.nFirstVertex + i].u, &e.apBodyTriangles[v][i].u, 6 * sizeof(float)))
        return false;
    return true;
  };
  EXPECT_TRUE(shows_variant(0, 0));

  const uint32_t variant = 7;  // 5 or more draws variant 0
  scene_draw_car(game_, scene_, 0, &pose, &variant);
  EXPECT_TRUE(shows_variant(1, 0));
  const uint32_t three = 3;
  scene_draw_car(game_, scene_, 0, &pose, &three);
  EXPECT_TRUE(shows_variant(2, 3));

  Car[0].design = 2;
  scene_draw_car(game_, scene_, 0, &pose, nullptr);
  EXPECT_EQ(e.uiDesign, 2u) << "a new design rebuilds the entry";
  detail_flags |= 0x10000;
  scene_draw_car(game_, scene_, 0, &pose, nullptr);
  EXPECT_EQ(e.bColourSwap, 1) << "the alternative colours rebuild it";
  const int queued = scene_->nCarRunCount;
  Car[0].status_flags = CAR_REMOVED;
  scene_draw_car(game_, scene_, 0, &pose, nullptr);
  EXPECT_EQ(scene_->nCarRunCount, queued) << "a car out of the race is not drawn";
  scene_draw_car(game_, scene_, 16, &pose, nullptr);
  scene_draw_car(game_, scene_, 0, nullptr, nullptr);
  EXPECT_EQ(scene_->nCarRunCount, queued);
  EXPECT_EQ(scene_->nMeshCount, 0) << "nothing went the one-by-one way";
  scene_cancel_frame(scene_);
}

TEST_F(CarMeshes, ACarInThePicture) {
  const tCarDrawPose pose = {0, 0, 1500, 0, 0, 4096};
  scene_begin_frame(scene_);
  scene_draw_car(game_, scene_, 0, &pose, nullptr);
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  int car = 0;
  const uint8_t* sky = texel_of(pixels, W, 0, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) car += std::memcmp(texel_of(pixels, W, x, y), sky, 3) != 0 ? 1 : 0;
  EXPECT_GT(car, 2000) << "the car is in the picture";
  // Rolled onto its side it shows its flank across the middle, above the
  // ground offset it is lifted by.
  EXPECT_NE(std::memcmp(texel_of(pixels, W, W / 2, 80), sky, 3), 0);
}

// What writes no depth (a tree's card) shows over a car it stands in front
// of and not over one it stands behind, as in the software renderer's
// painter's order (with texels sampled whole, the default: the bodies then
// come before the world).
TEST_F(CarMeshes, ATreeInFrontOfACarShowsOverItAndOneBehindDoesNot) {
  const tCarDrawPose pose = {0, 0, 1500, 0, 0, 4096};
  const uint32_t tree_rgba = scene_palette_rgba(master_palette, 150);
  for (const float z : {1000.0f, 3000.0f}) {
    scene_begin_frame(scene_);
    scene_draw_car(game_, scene_, 0, &pose, nullptr);
    // Over the car's flank in the middle of the picture (x 0, y 80 of 200).
    const tSurfaceRecord card = view_quad(-0.1f * z, 0.1f * z, 0.4f * z * H / W, 0.0f, z);
    scene_quads_build(scene_, &card, 0, QUAD_TREE | 150u, QUAD_MODE_BUILDING);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    const bool tree = std::memcmp(texel_of(pixels, W, W / 2, 80), &tree_rgba, 3) == 0;
    EXPECT_EQ(tree, z < pose.fZ) << "a tree at " << z << ", the car at " << pose.fZ;
  }
}

// A car's texel is clear or opaque while it is sampled whole: the body is
// written over what lies behind it, never mixed with it. Filtered, the
// texels between clear and opaque ones are part clear, and there the body
// blends with what lies behind. Seen over two backgrounds: a pixel of the
// car that differs between them is mixed.
TEST_F(CarMeshes, AFilteredCarBlendsItsPartClearTexelsWithWhatLiesBehind) {
  // Clear texels in a checker of 4 x 4 blocks.
  sheet_ = make_page(256, 128, [](int x, int y) -> uint8_t { return ((x / 4 + y / 4) % 2) ? 0 : 100; });
  car_texture_packs[0] = sheet_.data();
  const tCarDrawPose pose = {0, 0, 1500, 0, 0, 4096};
  const auto frame = [&](int background) {
    scene_begin_frame(scene_);
    const tSurfaceRecord wall = view_quad(-5000, 5000, 5000, -5000, 4000);
    scene_quads_build(scene_, &wall, 0, static_cast<uint32_t>(background), QUAD_MODE_NORMAL);
    scene_draw_car(game_, scene_, 0, &pose, nullptr);
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(read_frame(scene_, W, H, &pixels));
    return pixels;
  };
  for (const int filter : {0, 1}) {
    scene_set_texture_filter(scene_, filter);
    const std::vector<uint8_t> one = frame(40), other = frame(200);
    const uint8_t* one_background = texel_of(one, W, 0, 0);
    const uint8_t* other_background = texel_of(other, W, 0, 0);
    int car = 0, mixed = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t* a = texel_of(one, W, x, y);
        const uint8_t* b = texel_of(other, W, x, y);
        if (std::memcmp(a, one_background, 3) == 0 || std::memcmp(b, other_background, 3) == 0) continue;
        ++car;
        mixed += std::memcmp(a, b, 3) != 0 ? 1 : 0;
      }
    EXPECT_GT(car, 500) << "filter " << filter << ": the car is in the picture";
    if (filter == 0)
      EXPECT_EQ(mixed, 0) << "sampled whole, the body is written";
    else
      EXPECT_GT(mixed, car / 20) << "filtered, the part-clear texels blend";
  }
  scene_set_texture_filter(scene_, 0);
}

// A car wholly off the sides of the view or behind it is not queued. Moved
// outwards from the middle across each edge in small steps, the car's
// pixels fade out before it is left out: the last pose still queued shows
// a sliver of the car, not most of it (a test that cuts too early drops a
// car with much of it still in the picture).
TEST_F(CarMeshes, ACarOutsideTheViewIsNotQueuedButAPartlyVisibleOneIs) {
  const auto frame = [&](const tCarDrawPose& pose, int* queued) {
    scene_begin_frame(scene_);
    scene_draw_car(game_, scene_, 0, &pose, nullptr);
    *queued = scene_->nCarRunCount + scene_->nMeshCount;
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(read_frame(scene_, W, H, &pixels));
    const uint8_t* sky = texel_of(pixels, W, 0, 0);
    int shown = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) shown += std::memcmp(texel_of(pixels, W, x, y), sky, 3) != 0 ? 1 : 0;
    return shown;
  };
  int queued = 0;
  const int whole = frame({0, 0, 1500, 0, 0, 4096}, &queued);
  ASSERT_GT(whole, 4000);
  for (int axis = 0; axis < 2; ++axis)
    for (const float direction : {-1.0f, 1.0f}) {
      int last_shown = whole, step = 1;
      for (; step <= 64; ++step) {
        tCarDrawPose pose = {0, 0, 1500, 0, 0, 4096};
        (axis == 0 ? pose.fX : pose.fY) = direction * 62.5f * static_cast<float>(step);
        const int shown = frame(pose, &queued);
        if (queued == 0) break;
        last_shown = shown;
      }
      ASSERT_LE(step, 64) << "axis " << axis << " direction " << direction << ": the car leaves the view";
      EXPECT_LT(last_shown, whole / 10) << "axis " << axis << " direction " << direction
                                        << ": left out while much of it showed";
      EXPECT_EQ(frame({axis == 0 ? direction * 62.5f * static_cast<float>(step) : 0,
                       axis == 1 ? direction * 62.5f * static_cast<float>(step) : 0, 1500, 0, 0, 4096},
                      &queued),
                0)
          << "nothing of a car left out shows";
    }
  EXPECT_EQ(frame({0, 0, -1500, 0, 0, 4096}, &queued), 0);
  EXPECT_EQ(queued, 0) << "a car behind the eye";
}

// Cars of one texture pack share an atlas and are drawn in one call, each
// where its own pose puts it; past the batch's room the rest still show,
// one call each.
TEST_F(CarMeshes, CarsOfOnePackAreOneDrawEachInItsPlace) {
  Car[1] = Car[0];
  car_texture_slot[1] = 1;
  const tCarDrawPose left = {-500, 0, 1500, 0, 0, 4096}, right = {500, 0, 1500, 0, 0, 4096};
  const auto coloured = [&](const std::vector<uint8_t>& pixels, int x0, int x1) {
    const uint8_t* sky = texel_of(pixels, W, 0, 0);
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = x0; x < x1; ++x) n += std::memcmp(texel_of(pixels, W, x, y), sky, 3) != 0 ? 1 : 0;
    return n;
  };
  for (const bool full : {false, true}) {
    scene_begin_frame(scene_);
    if (full) scene_->nCarRunCount = SCENE_MESH_QUEUE;  // no room left in the batch
    scene_draw_car(game_, scene_, 0, &left, nullptr);
    scene_draw_car(game_, scene_, 1, &right, nullptr);
    if (full) {
      EXPECT_EQ(scene_->nMeshCount, 2);
      scene_->nCarRunCount = 0;
    }
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    EXPECT_EQ(game_->aEntries[0].pAtlas, game_->aEntries[1].pAtlas) << "one atlas for the pack";
    EXPECT_EQ(scene_->uiDrawCalls, full ? 2u : 1u) << (full ? "one by one" : "both cars in one draw");
    EXPECT_GT(coloured(pixels, 0, W / 2), 1000) << "the left car";
    EXPECT_GT(coloured(pixels, W / 2, W), 1000) << "the right car";
  }
  // The atlas outlives the first car that let it go.
  Car[0].design = 2;
  scene_begin_frame(scene_);
  scene_draw_car(game_, scene_, 0, &left, nullptr);
  scene_draw_car(game_, scene_, 1, &right, nullptr);
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  EXPECT_GT(coloured(pixels, W / 2, W), 1000) << "the right car keeps its atlas";
  Car[1] = tCar{};
  car_texture_slot[1] = 0;
}

// ---- name tags ----

class CarTags : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    in_data_ = std::make_unique<tInDataFolder>();
    if (sin_table[4096] == 0) build_angle_tables();
    scale_car_models();
    load_hud_pictures();
    flat_view(scene_, W, H);
    // The software view matching the flat view: camera at the origin,
    // looking along +z.
    std::memset(view_matrix, 0, sizeof view_matrix);
    view_matrix[0][0] = view_matrix[1][1] = view_matrix[2][2] = 1;
    camera_pos[0] = camera_pos[1] = camera_pos[2] = 0;
    VIEWDIST = 160;
    xbase = 160;
    ybase = 99;
    scr_size = 64;
    screen_width = W;
    screen_height = H;
    names_mode = 1;
    car_name_count = 0;
    replay_mode = show_race = attract_demo = 0;
    race_car_count = 2;
    for (int i = 0; i < 2; ++i) {
      Car[i] = tCar{};
      Car[i].cur_chunk = -1;
      Car[i].race_position = static_cast<uint8_t>(i);
      human_flags[i] = i == 0;
    }
    std::snprintf(driver_names[0], sizeof driver_names[0], "%s", "ALICE");
    std::snprintf(driver_names[1], sizeof driver_names[1], "%s", "BOB");
    std::snprintf(front_texts[6], sizeof front_texts[6], "%s", "1ST");
    std::snprintf(front_texts[21], sizeof front_texts[21], "%s", "LAST");
    scene_invalidate_state_cache();
    scene_begin_frame(scene_);
  }
  void TearDown() override {
    scene_cancel_frame(scene_);
    scene_car_tags_release(device_);
    free_hud_pictures();
    names_mode = 0;
    human_flags[0] = 0;
    in_data_.reset();
    SceneTest::TearDown();
  }
  // The pose whose label anchor (the top of the box, up along +z here)
  // lies at (x, y, depth).
  tCarDrawPose at(float x, float y, float depth, int car = 0) const {
    return {x, y, depth - car_model_boxes[Car[car].design][4][2], 0, 0, 0};
  }
  std::unique_ptr<tInDataFolder> in_data_;
};

TEST_F(CarTags, TextsFollowThePlace) {
  char text[64];
  scene_car_tag_text(0, text, sizeof text);
  EXPECT_STREQ(text, "ALICE (1ST)");
  scene_car_tag_text(1, text, sizeof text);
  EXPECT_STREQ(text, "BOB (LAST)") << "the second of two cars is the last";
}

TEST_F(CarTags, NamesSettingChoosesTheCars) {
  struct tCase {
    int names;
    bool human_shown, computer_shown;
  };
  for (const tCase& c : {tCase{1, true, true}, tCase{2, true, false}, tCase{3, false, true}, tCase{0, false, false},
                         tCase{4, false, false}}) {
    names_mode = c.names;
    for (int car = 0; car < 2; ++car) {
      scene_draw_reset(scene_);
      const tCarDrawPose pose = at(0, 0, 1000, car);
      scene_draw_car_tags_on(scene_, car, &pose, 0);
      // The label and its pointer, one texture.
      EXPECT_EQ(scene_->nTexturedQuadVertices, (car == 0 ? c.human_shown : c.computer_shown) ? 12 : 0)
          << "names " << c.names << " car " << car;
      EXPECT_EQ(scene_->nQuadGroups, (car == 0 ? c.human_shown : c.computer_shown) ? 1 : 0)
          << "names " << c.names << " car " << car;
    }
  }
}

TEST_F(CarTags, SmoothingPlacementAndDepth) {
  EXPECT_EQ(scene_car_tag_smooth(100, -1, 320), 100) << "nothing stored";
  EXPECT_EQ(scene_car_tag_smooth(110, 100, 320), 103) << "a small move goes a quarter of the way";
  EXPECT_EQ(scene_car_tag_smooth(181, 100, 320), 181) << "a jump of more than a quarter screen is taken at once";
  EXPECT_EQ(scene_car_tag_smooth(180, 100, 320), 120);
  int x, y;
  EXPECT_FALSE(scene_car_tag_screen(0, 0, 0, &x, &y));
  ASSERT_TRUE(scene_car_tag_screen(40, 0, 50, &x, &y));
  EXPECT_EQ(x, 160 + 40 * 160 / 80) << "50 units ahead is placed as 80";

  // A car 50 ahead: its quads at the depth of 50.
  const tCarDrawPose near = at(0, -20, 50);
  scene_draw_car_tags_on(scene_, 0, &near, 0);
  ASSERT_EQ(scene_->nQuadGroups, 1);
  ASSERT_EQ(scene_->nTexturedQuadVertices, 12);
  EXPECT_FLOAT_EQ(scene_->pTexturedQuads[0].z, 1.0000005f - 10.000005f / 50.0f);
  int width, height;
  EXPECT_STREQ(scene_car_tag_cached(0, &width, &height), "ALICE (1ST)");
  EXPECT_GT(width, 20);
  // The label's right top corner: width - width / 2 pixels right of the
  // anchor, 16 above it (pixels of 80 / 160 view units at D = 80).
  int sx, sy;
  scene_car_tag_position(0, 0, &sx, &sy);
  const float ax = (sx - 160) * 80.0f / 160, k = 0.5f;
  EXPECT_NEAR(scene_->pTexturedQuads[0].x, (ax + (width - width / 2) * k) / 80, 1e-4);

  // Smoothed per view: a move of 8 pixels goes 2; view 1 starts afresh.
  scene_draw_reset(scene_);
  const tCarDrawPose moved = at(4, -20, 50);  // 4 units at D 80: 8 pixels
  scene_draw_car_tags_on(scene_, 0, &moved, 0);
  int mx, my;
  scene_car_tag_position(0, 0, &mx, &my);
  EXPECT_EQ(mx, (sx + 8 + 3 * sx + 2) / 4);
  scene_draw_car_tags_on(scene_, 0, &moved, 1);
  scene_car_tag_position(1, 0, &mx, &my);
  EXPECT_EQ(mx, sx + 8);
  scene_invalidate_state_cache();
  scene_car_tag_position(0, 0, &mx, &my);
  EXPECT_EQ(mx, -1);
}

TEST_F(CarTags, ALongLabelIsMadeOnce) {
  std::snprintf(front_texts[6], sizeof front_texts[6], "%s", "FIRST PLACE OF THE WHOLE FIELD");
  const tCarDrawPose pose = at(0, 0, 1000);
  scene_draw_car_tags_on(scene_, 0, &pose, 0);
  SDL_GPUTexture* texture = scene_->aQuadGroups[0].pTexture;
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(std::strlen(scene_car_tag_cached(0, nullptr, nullptr)), 31u);
  scene_draw_reset(scene_);
  scene_draw_car_tags_on(scene_, 0, &pose, 0);
  EXPECT_EQ(scene_->aQuadGroups[0].pTexture, texture) << "the cut text compares equal: no new texture";
  // A car out of the race forgets its place and shows nothing.
  Car[0].status_flags = CAR_REMOVED;
  scene_draw_reset(scene_);
  scene_draw_car_tags_on(scene_, 0, &pose, 0);
  EXPECT_EQ(scene_->nQuadGroups, 0);
  int x, y;
  scene_car_tag_position(0, 0, &x, &y);
  EXPECT_EQ(x, -1);
}

}  // namespace
