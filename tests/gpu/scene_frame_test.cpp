// The frame on a real device: its begin and submission, the readback
// contract, target sizes, clear colours and the sky, the HUD layer, signs
// over the depth copy, fences, offscreen frames, statistics, the texture
// dump, the palette colour textures, the present mode and the FPS counter,
// offscreen view captures and the mesh queue; a windowed back end.
#include <gtest/gtest.h>

#include <SDL3_image/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/screen.h"
#include "gpu/debug_overlay.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_diagnostics.h"
#include "gpu/scene_draw.h"
#include "gpu/scene_frame.h"
#include "gpu/scene_projection.h"
#include "gpu/scene_quads.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_submit.h"
#include "gpu/scene_textures.h"
#include "gpu/scene_view_capture.h"
#include "platform/settings.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/support/run_program.h"

namespace {

using SceneFrame = SceneTest;
constexpr int W = 320, H = 200;

// The colour the frame draws palette entry `index` in.
void palette_rgb(int index, uint8_t out[3]) {
  const uint32_t c = scene_palette_rgba(master_palette, index);
  std::memcpy(out, &c, 3);
}

bool near(const uint8_t* pixel, const uint8_t* rgb, int tolerance = 1) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(pixel[k] - rgb[k]) > tolerance) return false;
  return true;
}

bool near_float(const uint8_t* pixel, const float* rgb) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(pixel[k] - std::lround(rgb[k] * 255.0f)) > 1) return false;
  return true;
}

// A flat quad of palette colour `colour` over normalised x0..x1, y0..y1 at
// view depth z (the flat view of the tests).
void colour_quad(tSceneGpuBackend* b, float x0, float x1, float y0, float y1, float z, int colour) {
  const tSurfaceRecord q = view_quad(x0 * z, x1 * z, y0 * z * H / W, y1 * z * H / W, z);
  scene_quads_build(b, &q, 0, static_cast<uint32_t>(colour), QUAD_MODE_NORMAL);
}

TEST_F(SceneFrame, ReadbackContract) {
  flat_view(scene_, W, H);
  struct tCase {
    const char* name;
    int width, height;
    uint32_t pitch, size;
  };
  const tCase refused[] = {
      {"pitch short of 4 x width", W, H, 4 * W - 1, 4 * W * H},
      {"a buffer one byte short", W, H, 4 * W, 4 * W * H - 1},
      {"no width", 0, H, 4 * W, 4 * W * H},
      {"2^30 pixels", 32768, 32768, 131072, 0xFFFFFFFFu},
  };
  std::vector<uint8_t> buffer(4 * W * H, 0xAB);
  for (const tCase& c : refused) {
    scene_begin_frame(scene_);
    colour_quad(scene_, -0.5f, 0.5f, 0.5f, -0.5f, 1000, 37);
    EXPECT_EQ(scene_render_frame(scene_, buffer.data(), c.size, c.pitch, c.width, c.height), 0) << c.name;
    EXPECT_EQ(scene_->pCommandBuffer, nullptr) << c.name << ": the frame is cancelled";
    for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xAB) << c.name << ": nothing is written";
  }
  EXPECT_EQ(scene_render_frame_readback(scene_, nullptr, 0, 0, W, H), 0);

  // A good one, at a pitch wider than the rows; then a second call after
  // the same frame begin has no frame to render.
  const uint32_t pitch = 4 * W + 16;
  std::vector<uint8_t> wide(pitch * H, 0xAB);
  scene_begin_frame(scene_);
  colour_quad(scene_, -0.5f, 0.5f, 0.5f, -0.5f, 1000, 37);
  ASSERT_EQ(scene_render_frame_readback(scene_, wide.data(), pitch * H, pitch, W, H), 1);
  uint8_t rgb[3];
  palette_rgb(37, rgb);
  EXPECT_TRUE(near(&wide[pitch * (H / 2) + 4 * (W / 2)], rgb));
  EXPECT_EQ(wide[pitch * 10 + 4 * W + 3], 0xAB) << "the row's padding is left alone";
  EXPECT_EQ(scene_render_frame_readback(scene_, wide.data(), pitch * H, pitch, W, H), 0);
}

TEST_F(SceneFrame, TargetSizeFollowsViewportAndRenderScale) {
  struct tCase {
    int viewport_w, viewport_h;
    float scale;
    int target_w, target_h;
    bool supersample;
  };
  const tCase cases[] = {
      {0, 0, 1.0f, 640, 400, false},   {800, 0, 1.0f, 800, 400, false}, {320, 200, 0.25f, 320, 200, false},
      {640, 400, 2.0f, 1280, 800, true}, {320, 200, 0.5f, 160, 100, false},
  };
  for (const tCase& c : cases) {
    scene_set_viewport(scene_, 0, 0, c.viewport_w, c.viewport_h);
    scene_set_render_scale(scene_, c.scale);
    int w, h;
    bool super;
    scene_frame_target_size(scene_, false, 0, 0, &w, &h, &super);
    EXPECT_EQ(w, c.target_w);
    EXPECT_EQ(h, c.target_h);
    EXPECT_EQ(super, c.supersample);
    scene_begin_frame(scene_);
    ASSERT_EQ(scene_render_frame(scene_, nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(scene_->nSceneWidth, c.target_w) << c.viewport_w << "x" << c.viewport_h << " at " << c.scale;
    EXPECT_EQ(scene_->nSceneHeight, c.target_h);
    EXPECT_EQ(scene_->nDepthWidth, c.target_w);
  }
  // A readback renders at its own size whatever the scale.
  scene_set_render_scale(scene_, 2.0f);
  std::vector<uint8_t> pixels;
  scene_begin_frame(scene_);
  ASSERT_TRUE(read_frame(scene_, 96, 60, &pixels));
  EXPECT_EQ(scene_->nSceneWidth, 96);
  EXPECT_EQ(scene_->nSceneHeight, 60);
}

TEST_F(SceneFrame, ClearColourSkyAndFog) {
  flat_view(scene_, W, H);
  const float sky[3] = {0.07f, 0.10f, 0.16f};
  const float fog[3] = {0.7f, 0.75f, 0.8f};
  std::vector<uint8_t> pixels;

  scene_set_fog_density(scene_, 0.0f);
  scene_begin_frame(scene_);
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  EXPECT_TRUE(near_float(texel_of(pixels, W, 5, 5), sky)) << "a fog density of 0 keeps the sky colour";

  scene_set_fog_density(scene_, 0.001f);
  scene_begin_frame(scene_);
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  EXPECT_TRUE(near_float(texel_of(pixels, W, 5, 5), fog)) << "0.001 gives the fog colour";

  // A filled horizon clears to its palette entry; its fan (the lower half)
  // always takes the sky's colour.
  scene_set_fog_density(scene_, 0.0f);
  const float points[8] = {-1, 0, 1, 0, 1, -1, -1, -1};
  scene_begin_frame(scene_);
  scene_set_horizon(scene_, 40, 1, points, 4);
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  uint8_t ground[3];
  palette_rgb(40, ground);
  EXPECT_TRUE(near(texel_of(pixels, W, 5, 5), ground, 2)) << "the clear colour is the horizon's entry";
  EXPECT_TRUE(near_float(texel_of(pixels, W, 160, 190), sky)) << "the fan shows the sky colour";
  float clear[4];
  scene_clear_colour(scene_, clear);
  EXPECT_NEAR(clear[0], master_palette[3 * 40] / 63.0f, 1e-6);
  EXPECT_EQ(scene_->nHorizonColour, 40) << "the main frame keeps the horizon";
}

// The sky fan is drawn after the kinds that write depth, on the far plane:
// it fills what they left, never a pixel one of them drew, and a kind that
// writes no depth (a tree) still shows over it.
TEST_F(SceneFrame, TheSkyFillsOnlyWhatTheWorldLeftAndTreesShowOverIt) {
  flat_view(scene_, W, H);
  scene_set_fog_density(scene_, 0.0f);
  const float sky[3] = {0.07f, 0.10f, 0.16f};
  const float points[8] = {-1, 0, 1, 0, 1, -1, -1, -1};  // the lower half
  scene_begin_frame(scene_);
  scene_set_horizon(scene_, 40, 1, points, 4);
  colour_quad(scene_, -0.9f, -0.5f, -0.2f, -0.8f, 1000, 37);
  colour_quad(scene_, 0.5f, 0.9f, -0.2f, -0.8f, 1000, 52);
  ASSERT_EQ(scene_->nCommandCount, 2);
  ASSERT_TRUE(scene_kind_writes_depth(scene_->pCommands[0].nKind));
  scene_->pCommands[1].nKind = SCENE_KIND_TREE;
  ASSERT_FALSE(scene_kind_writes_depth(SCENE_KIND_TREE));
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  uint8_t ground[3], wall[3], tree[3];
  palette_rgb(40, ground);
  palette_rgb(37, wall);
  palette_rgb(52, tree);
  EXPECT_TRUE(near(texel_of(pixels, W, 48, 150), wall, 2)) << "the sky leaves what writes depth";
  EXPECT_TRUE(near(texel_of(pixels, W, 272, 150), tree, 2)) << "a tree shows over the sky";
  EXPECT_TRUE(near_float(texel_of(pixels, W, 160, 150), sky)) << "the fan fills what nothing drew";
  EXPECT_TRUE(near(texel_of(pixels, W, 160, 30), ground, 2)) << "beyond the fan the clear colour stays";

  // Graded (a gamma), the tree after the sky is graded with the frame's
  // pixel uniforms, not with the sky's (whose fog would paint it in the
  // fan's colour).
  scene_set_gamma(scene_, 2.0f);
  ASSERT_EQ(scene_->bGradedPipelines, 1);
  scene_begin_frame(scene_);
  scene_set_horizon(scene_, 40, 1, points, 4);
  colour_quad(scene_, 0.5f, 0.9f, -0.2f, -0.8f, 1000, 52);
  ASSERT_EQ(scene_->nCommandCount, 1);
  scene_->pCommands[0].nKind = SCENE_KIND_TREE;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  scene_set_gamma(scene_, 1.0f);
  float graded[3];
  for (int k = 0; k < 3; ++k) graded[k] = std::sqrt(tree[k] / 255.0f);
  const uint8_t* seen = texel_of(pixels, W, 272, 150);
  EXPECT_TRUE(near_float(seen, graded)) << "a graded tree over the sky: " << int(seen[0]) << "," << int(seen[1]) << ","
                                        << int(seen[2]);
}

// The shadow kind as the only surface after the sky, with the graded
// programs (a gamma): it halves what lies under it with the frame's pixel
// uniforms, not with the sky's (whose fog would paint it in the fan's
// colour).
TEST_F(SceneFrame, AShadowAloneAfterTheSkyHalvesWhatLiesUnder) {
  flat_view(scene_, W, H);
  scene_set_fog_density(scene_, 0.0f);
  scene_set_gamma(scene_, 2.0f);
  ASSERT_EQ(scene_->bGradedPipelines, 1);
  const float points[8] = {-1, 0, 1, 0, 1, -1, -1, -1};
  scene_begin_frame(scene_);
  scene_set_horizon(scene_, 40, 1, points, 4);
  colour_quad(scene_, -0.9f, -0.5f, 0.9f, 0.5f, 1000, 37);
  ASSERT_EQ(scene_->nCommandCount, 1);
  scene_->pCommands[0].nKind = SCENE_KIND_SHADOW;
  scene_->pCommands[0].pTexture = scene_->apSolidTextures[SCENE_SOLID_HALF_BLACK];
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  uint8_t under[3];
  palette_rgb(40, under);
  const uint8_t* seen = texel_of(pixels, W, 50, 30);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(seen[k], under[k] / 2.0, 2.0) << "channel " << k;
  scene_set_gamma(scene_, 1.0f);
}

TEST_F(SceneFrame, HudLayerOverTheScene) {
  flat_view(scene_, W, H);
  std::vector<uint8_t> hud(W * H, 0);
  for (int y = 20; y < 40; ++y)
    for (int x = 250; x < 300; ++x) hud[y * W + x] = 77;  // on the right half
  for (int y = 150; y < 170; ++y)
    for (int x = 20; x < 60; ++x) hud[y * W + x] = 78;  // on the left half
  uint8_t hud_rgb[3], left_rgb[3], scene_rgb[3];
  palette_rgb(77, hud_rgb);
  palette_rgb(78, left_rgb);
  palette_rgb(37, scene_rgb);
  const auto frame = [&](int width, std::vector<uint8_t>* pixels) {
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    scene_set_hud_source(scene_, hud.data(), W, H);
    return read_frame(scene_, width, H, pixels);
  };
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(frame(W, &pixels));
  EXPECT_TRUE(near(texel_of(pixels, W, 270, 30), hud_rgb)) << "HUD colours are opaque";
  EXPECT_TRUE(near(texel_of(pixels, W, 100, 100), scene_rgb)) << "index 0 lets the scene show";
  // A palette change (a fade) reaches the HUD in the next frame, and the
  // HUD keeps up when it changes back.
  uint8_t saved[3];
  std::memcpy(saved, master_palette + 3 * 77, 3);
  master_palette[3 * 77] = static_cast<uint8_t>(63 - saved[0]);
  uint8_t faded_rgb[3];
  palette_rgb(77, faded_rgb);
  ASSERT_TRUE(frame(W, &pixels));
  EXPECT_TRUE(near(texel_of(pixels, W, 270, 30), faded_rgb)) << "the HUD shows the changed palette";
  std::memcpy(master_palette + 3 * 77, saved, 3);
  ASSERT_TRUE(frame(W, &pixels));
  EXPECT_TRUE(near(texel_of(pixels, W, 270, 30), hud_rgb)) << "and the palette it changed back to";
  int hw, hh;
  EXPECT_NE(scene_get_hud_texture(scene_, &hw, &hh), nullptr);
  EXPECT_EQ(hw, W);
  EXPECT_EQ(hh, H);

  // Split view: the HUD layer keeps to the left half.
  scene_set_split_view(scene_, 1);
  ASSERT_TRUE(frame(W, &pixels));
  EXPECT_TRUE(near(texel_of(pixels, W, 270, 30), scene_rgb));
  EXPECT_TRUE(near(texel_of(pixels, W, 40, 160), left_rgb));
  scene_set_split_view(scene_, 0);

  // A target wider than the HUD keeps the HUD's shape in the middle.
  ASSERT_TRUE(frame(2 * W, &pixels));
  EXPECT_TRUE(near(texel_of(pixels, 2 * W, W / 2 + 270, 30), hud_rgb));
  EXPECT_TRUE(near(texel_of(pixels, 2 * W, W / 2 + 40, 160), left_rgb));

  // With a view-projection override (a VR eye) there is no HUD layer.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  scene_set_view_projection(scene_, identity);
  ASSERT_TRUE(frame(W, &pixels));
  EXPECT_FALSE(near(texel_of(pixels, W, 270, 30), hud_rgb));
  scene_set_view_projection(scene_, nullptr);

  // The HUD palette's colours: index 0 transparent, every other opaque.
  uint32_t words[3];
  for (int i = 0; const int index : {0, 1, 255}) words[i++] = scene_palette_rgba(master_palette, index);
  EXPECT_EQ(words[0] >> 24, 0u);
  EXPECT_EQ(words[1] >> 24, 255u);
  EXPECT_EQ(words[2], scene_palette_rgba(master_palette, 255) | 0xFF000000u);
}

// Drawn by tiles, the HUD texture takes only the pixels the tile quads
// cover; a quad reaches a pixel into the tiles around its run, and those
// pixels show this frame's HUD too, not what an earlier frame left there.
TEST_F(SceneFrame, HudTilesShowNoRowOfAnEarlierFrame) {
  flat_view(scene_, W, H);
  std::vector<uint8_t> first(W * H, 0), second(W * H, 0);
  // Beside the second frame's tile: the rows above and below, the column
  // right of it, and tiles it leaves clear.
  for (const int at : {31 * W + 10, 64 * W + 10, 40 * W + 32, 40 * W + 70, 150 * W + 100}) first[at] = 77;
  second[40 * W + 10] = 78;
  uint8_t scene_rgb[3], hud_rgb[3];
  palette_rgb(37, scene_rgb);
  palette_rgb(78, hud_rgb);
  std::vector<uint8_t> pixels;
  for (const std::vector<uint8_t>* hud : {&first, &second}) {
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    scene_set_hud_source(scene_, hud->data(), W, H);
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  }
  EXPECT_TRUE(near(texel_of(pixels, W, 10, 40), hud_rgb)) << "the second frame's HUD pixel";
  EXPECT_TRUE(near(texel_of(pixels, W, 10, 31), scene_rgb)) << "the row above its tile row";
  EXPECT_TRUE(near(texel_of(pixels, W, 10, 64), scene_rgb)) << "the row below it";
  EXPECT_TRUE(near(texel_of(pixels, W, 32, 40), scene_rgb)) << "the column right of it";
  EXPECT_TRUE(near(texel_of(pixels, W, 70, 40), scene_rgb)) << "a tile the second frame leaves clear";
  EXPECT_TRUE(near(texel_of(pixels, W, 100, 150), scene_rgb)) << "a tile row it leaves clear";
}

// The HUD layer is drawn over the tiles that hold HUD pixels only, and
// there over the box of their pixels, yet every pixel of the picture is
// what the whole layer would give: the HUD's colour where its pixel is not
// 0, the scene's elsewhere. Pixels on tile edges, frame edges and corners,
// a run of tiles and lone tiles, two runs of a tile row of which the later
// starts higher, at the HUD's size, in a wider target and at twice the
// size, drawn at the end of the scene's pass and (with MSAA) in a pass of
// its own; an empty HUD draws nothing.
TEST_F(SceneFrame, HudTilesDrawEveryHudPixelAndLeaveTheRest) {
  flat_view(scene_, W, H);
  std::vector<uint8_t> hud(W * H, 0);
  const int points[][2] = {{0, 0},    {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {31, 31},  {32, 32},  {63, 100},
                           {64, 100}, {150, 199}, {200, 64},  {223, 95},      {224, 96}, {260, 130}};
  for (const auto& p : points) hud[p[1] * W + p[0]] = 77;
  for (int x = 40; x < 200; ++x) hud[150 * W + x] = 78;  // a run across five tiles
  std::vector<tSceneHudVertex> quads(scene_hud_tile_capacity(W, H));
  const int count = scene_hud_tile_quads(hud.data(), W, H, quads.data());
  EXPECT_GT(count, 0);
  EXPECT_LT(count, 6 * 20) << "the tiles of a row are joined into runs";
  float area = 0;  // in HUD pixels
  for (int v = 0; v + 5 < count; v += 6)
    area += (quads[v + 1].u - quads[v].u) * W * (quads[v + 2].v - quads[v].v) * H;
  EXPECT_LT(area, W * H / 20) << "the quads reach a pixel past the pixels, not over their whole tiles";
  uint8_t scene_rgb[3];
  palette_rgb(37, scene_rgb);
  struct tSize {
    int w, h, offset, scale;  // the HUD's place in the target
  };
  const tSize sizes[] = {{W, H, 0, 1}, {2 * W, H, W / 2, 1}, {2 * W, 2 * H, 0, 2}};
  for (int run = 0; run < 6; ++run) {
    const int msaa = run < 3 ? 0 : 2;
    const tSize& t = sizes[run % 3];
    scene_set_antialiasing(scene_, msaa);
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    scene_set_hud_source(scene_, hud.data(), W, H);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, t.w, t.h, &pixels));
    int wrong = 0;
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x) {
        const int hx = (x - t.offset) / t.scale, hy = y / t.scale;
        const bool inside = x >= t.offset && hx < W;
        uint8_t rgb[3];
        if (inside && hud[hy * W + hx])
          palette_rgb(hud[hy * W + hx], rgb);
        else
          std::memcpy(rgb, scene_rgb, 3);
        wrong += near(texel_of(pixels, t.w, x, y), rgb) ? 0 : 1;
      }
    EXPECT_EQ(wrong, 0) << t.w << "x" << t.h << " MSAA level " << msaa;
  }
  scene_set_antialiasing(scene_, 0);
  // Without a HUD pixel the frame draws no HUD: one draw fewer.
  std::fill(hud.begin(), hud.end(), 0);
  scene_begin_frame(scene_);
  colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
  scene_set_hud_source(scene_, hud.data(), W, H);
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  EXPECT_EQ(scene_->uiDrawCalls, 1u);
}

// The vignette darkens the picture towards the corners, the scene under the
// HUD's clear pixels as much as the HUD's own: v = strength x (x^2 + y^2)
// over the frame's -1..1, the colour times 1 - v. Without it the layer's
// pixels are written whole (the HUD's colour, or the scene's where clear).
TEST_F(SceneFrame, TheVignetteDarkensSceneAndHudTowardsTheCorners) {
  flat_view(scene_, W, H);
  std::vector<uint8_t> hud(W * H, 0);
  hud[10 * W + (W - 11)] = 77;  // near the top-right corner
  uint8_t scene_rgb[3], hud_rgb[3];
  palette_rgb(37, scene_rgb);
  palette_rgb(77, hud_rgb);
  const auto dimmed = [](const uint8_t* rgb, int x, int y, float strength, uint8_t out[3]) {
    const float px = (x + 0.5f) / W * 2 - 1, py = (y + 0.5f) / H * 2 - 1;
    const float v = std::clamp(strength * (px * px + py * py), 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::lround(rgb[k] * (1 - v)));
  };
  for (const float strength : {0.0f, 0.3f}) {
    scene_set_vignette(scene_, strength);
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    scene_set_hud_source(scene_, hud.data(), W, H);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    struct tPoint {
      int x, y;
      const uint8_t* rgb;
    };
    const tPoint points[] = {
        {W / 2, H / 2, scene_rgb}, {5, 5, scene_rgb}, {W / 4, 3 * H / 4, scene_rgb}, {W - 11, 10, hud_rgb}};
    for (const tPoint& p : points) {
      uint8_t want[3];
      dimmed(p.rgb, p.x, p.y, strength, want);
      EXPECT_TRUE(near(texel_of(pixels, W, p.x, p.y), want, 2))
          << "strength " << strength << " at " << p.x << "," << p.y;
    }
  }
  scene_set_vignette(scene_, 0.0f);
}

TEST_F(SceneFrame, SignsAreDrawnOverTheDepthCopyNearWhatHidesThem) {
  const std::vector<uint8_t> page = make_page(64, 64, [](int, int) -> uint8_t { return 90; });
  const int set = scene_textures_upload(scene_, page.data(), 64, 64, 0, 0);
  ASSERT_GT(set, 0);
  flat_view(scene_, W, H);
  g_signs_on_top = 1;
  uint8_t sign_rgb[3];
  palette_rgb(90, sign_rgb);
  struct tCase {
    float behind;  // how far behind the wall the sign stands
    bool shown;
  };
  for (const tCase& c : {tCase{50, true}, tCase{5000, false}}) {
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    const float z = 1000 + c.behind;
    // Wound counter-clockwise on the screen: the sign faces the camera.
    const tSurfaceRecord sign = view_quad(0.3f * z, -0.3f * z, 0.3f * z, -0.3f * z, z);
    scene_quads_build(scene_, &sign, set, 0x100100, QUAD_MODE_BUILDING_OR_SIGN);
    EXPECT_EQ(scene_->pCommands[1].nKind, SCENE_KIND_SIGN);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    EXPECT_EQ(near(texel_of(pixels, W, 160, 100), sign_rgb), c.shown) << c.behind << " behind";
  }
  g_signs_on_top = 0;
}

// The world sent to the GPU ahead of the frame's end, while the HUD is still
// being drawn, gives the picture of the frame sent whole: the quads pushed
// after it, the sign over the depth copy and the HUD go on in a pass that
// keeps what the world drew. A readback of another size than the world's
// fails; MSAA and a second call keep the frame whole.
TEST_F(SceneFrame, TheWorldSubmittedAheadGivesTheFrameSentWhole) {
  const std::vector<uint8_t> page = make_page(64, 64, [](int, int) -> uint8_t { return 90; });
  const int set = scene_textures_upload(scene_, page.data(), 64, 64, 0, 0);
  ASSERT_GT(set, 0);
  flat_view(scene_, W, H);
  g_signs_on_top = 1;
  std::vector<uint8_t> hud(W * H, 0);
  for (int y = 20; y < 40; ++y)
    for (int x = 250; x < 300; ++x) hud[y * W + x] = 77;
  const auto queue_world = [&] {
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    colour_quad(scene_, -0.9f, -0.5f, 0.5f, -0.5f, 500, 40);
    const float z = 1050;  // a sign just behind the ground: it shows
    const tSurfaceRecord sign = view_quad(0.3f * z, -0.3f * z, 0.3f * z, -0.3f * z, z);
    scene_quads_build(scene_, &sign, set, 0x100100, QUAD_MODE_BUILDING_OR_SIGN);
  };
  const auto queue_rest = [&] {
    const float qx[4] = {-0.2f, -0.4f, -0.4f, -0.2f}, qy[4] = {-0.6f, -0.6f, -0.9f, -0.9f};
    scene_set_quad_depth(scene_, 0);
    scene_push_colour_quad(scene_, qx, qy, 1, 1, 1, 1);
    scene_set_hud_source(scene_, hud.data(), W, H);
  };
  std::vector<uint8_t> whole, ahead;
  queue_world();
  queue_rest();
  ASSERT_TRUE(read_frame(scene_, W, H, &whole));
  queue_world();
  ASSERT_EQ(scene_submit_world(scene_), 1);
  EXPECT_EQ(scene_submit_world(scene_), 0) << "once a frame";
  queue_rest();
  ASSERT_TRUE(read_frame(scene_, W, H, &ahead));
  EXPECT_TRUE(whole == ahead) << "the same picture, byte for byte";
  uint8_t rgb[3];
  const uint8_t white[3] = {255, 255, 255};
  palette_rgb(77, rgb);
  EXPECT_TRUE(near(texel_of(ahead, W, 270, 30), rgb)) << "the HUD";
  palette_rgb(90, rgb);
  EXPECT_TRUE(near(texel_of(ahead, W, 160, 100), rgb)) << "the sign";
  palette_rgb(40, rgb);
  EXPECT_TRUE(near(texel_of(ahead, W, 40, 100), rgb)) << "the world";
  EXPECT_TRUE(near(texel_of(ahead, W, 112, 170), white)) << "the colour quad pushed after the world";

  {
    LogCapture log;
    queue_world();
    ASSERT_EQ(scene_submit_world(scene_), 1);
    std::vector<uint8_t> other;
    EXPECT_FALSE(read_frame(scene_, W / 2, H, &other)) << "the world lies in a target of another size";
    EXPECT_TRUE(log.contains("scene_render_gpu: a 160x200 frame after a 320x200 world"));
  }
  if (scene_supported_msaa_level(scene_, 1) > 0) {
    scene_set_antialiasing(scene_, 1);
    queue_world();
    EXPECT_EQ(scene_submit_world(scene_), 0) << "MSAA keeps the frame in one pass";
    queue_rest();
    std::vector<uint8_t> msaa;
    ASSERT_TRUE(read_frame(scene_, W, H, &msaa));
    EXPECT_TRUE(near(texel_of(msaa, W, 112, 170), white));
    scene_set_antialiasing(scene_, 0);
  }
  scene_begin_frame(scene_);
  scene_cancel_frame(scene_);
  EXPECT_EQ(scene_submit_world(scene_), 0) << "no frame";
  g_signs_on_top = 0;
}

// Each grading setting grades a textured surface, a textured wall and a car
// mesh (their pipelines are rebuilt with the grading programs as soon as a
// setting changes the colour), and back at the defaults they show their
// texels' own colours again.
TEST_F(SceneFrame, GradingSettingsGradeEverySurfaceAndTheDefaultsNone) {
  const std::vector<uint8_t> page = make_page(64, 64, [](int, int) -> uint8_t { return 20; });
  const int set = scene_textures_upload(scene_, page.data(), 64, 64, 0, 0);
  ASSERT_GT(set, 0);
  uint8_t texel[3];
  palette_rgb(20, texel);
  // A mesh in clip space over the right third of the picture, one texel.
  const tSceneMeshVertex mesh[4] = {{0.4f, 0.8f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1},
                                    {0.9f, 0.8f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1},
                                    {0.9f, -0.8f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1},
                                    {0.4f, -0.8f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}};
  const uint32_t indices[6] = {0, 2, 1, 0, 3, 2};
  const uint8_t white[4] = {255, 255, 255, 255};
  SDL_GPUBuffer* vertices = gpu_buffer_create_with_data(device_, GPU_BUFFER_VERTEX, mesh, sizeof mesh);
  SDL_GPUBuffer* index = gpu_buffer_create_with_data(device_, GPU_BUFFER_INDEX, indices, sizeof indices);
  SDL_GPUTexture* mesh_texture = gpu_texture_create_rgba(device_, white, 1, 1, false);
  ASSERT_TRUE(vertices && index && mesh_texture);
  static constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const auto draw = [&](uint8_t out[3][3]) {
    flat_view(scene_, W, H);
    scene_begin_frame(scene_);
    const float z = 1000;
    const tSurfaceRecord road = view_quad(-0.9f * z, -0.4f * z, 0.8f * z * H / W, -0.8f * z * H / W, z);
    scene_quads_build(scene_, &road, set, 0x100, QUAD_MODE_NORMAL);
    const tSurfaceRecord wall = view_quad(-0.2f * z, 0.2f * z, 0.8f * z * H / W, -0.8f * z * H / W, z);
    scene_quads_build(scene_, &wall, set, 0x10100, QUAD_MODE_NORMAL);
    scene_queue_mesh(scene_, vertices, index, mesh_texture, 0, 6, IDENTITY);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    std::memcpy(out[0], texel_of(pixels, W, 55, 100), 3);
    std::memcpy(out[1], texel_of(pixels, W, 160, 100), 3);
    std::memcpy(out[2], texel_of(pixels, W, 265, 100), 3);
  };
  uint8_t seen[3][3];
  const uint8_t mesh_white[3] = {255, 255, 255};
  draw(seen);
  EXPECT_EQ(scene_->bGradedPipelines, 0);
  EXPECT_TRUE(near(seen[0], texel) && near(seen[1], texel) && near(seen[2], mesh_white));

  struct tCase {
    const char* name;
    void (*set)(tSceneGpuBackend*, float);
    float value, neutral;
  };
  for (const tCase& c : {tCase{"gamma", scene_set_gamma, 2.0f, 1.0f},
                         tCase{"brightness", scene_set_brightness, -0.25f, 0.0f},
                         tCase{"contrast", scene_set_contrast, 0.5f, 1.0f},
                         tCase{"saturation", scene_set_saturation, 0.25f, 1.0f}}) {
    c.set(scene_, c.value);
    EXPECT_EQ(scene_->bGradedPipelines, 1) << c.name;
    draw(seen);
    tScenePixelUniforms u;
    scene_frame_pixel_uniforms(scene_, &u);
    for (int s = 0; s < 3; ++s) {
      // The grading of the shaders, on the colour the texel holds.
      float rgb[3];
      for (int k = 0; k < 3; ++k) rgb[k] = std::pow(std::max((s == 2 ? 255 : texel[k]) / 255.0f, 0.00001f), 1 / u.gamma);
      const float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
      for (float& v : rgb) {
        v = luma + (v - luma) * u.saturation;
        v = std::clamp(std::clamp((v - 0.5f) * u.contrast + 0.5f, 0.0f, 1.0f) + u.brightness, 0.0f, 1.0f);
      }
      EXPECT_TRUE(near_float(seen[s], rgb)) << c.name << " surface " << s << ": " << int(seen[s][0]) << ","
                                            << int(seen[s][1]) << "," << int(seen[s][2]);
    }
    c.set(scene_, c.neutral);
    EXPECT_EQ(scene_->bGradedPipelines, 0) << c.name;
    draw(seen);
    EXPECT_TRUE(near(seen[0], texel) && near(seen[1], texel) && near(seen[2], mesh_white)) << c.name;
  }
  SDL_ReleaseGPUBuffer(device_, vertices);
  SDL_ReleaseGPUBuffer(device_, index);
  SDL_ReleaseGPUTexture(device_, mesh_texture);
}

TEST_F(SceneFrame, WindowlessFramesKeepTheirLastFenceAndOffscreenFrames) {
  scene_begin_frame(scene_);
  ASSERT_EQ(scene_render_frame(scene_, nullptr, 0, 0, 0, 0), 1);
  SDL_GPUFence* first = scene_->pFrameFence;
  ASSERT_NE(first, nullptr);
  scene_begin_frame(scene_);
  ASSERT_EQ(scene_render_frame(scene_, nullptr, 0, 0, 0, 0), 1);
  // The first frame's fence was released when the second took its place.
  SDL_GPUFence* fence = scene_take_frame_fence(scene_);
  ASSERT_NE(fence, nullptr);
  EXPECT_EQ(scene_take_frame_fence(scene_), nullptr);
  EXPECT_TRUE(SDL_WaitForGPUFences(device_, true, &fence, 1));
  SDL_ReleaseGPUFence(device_, fence);
  EXPECT_EQ(scene_take_frame_fence(nullptr), nullptr);

  // An offscreen frame (a VR eye): its size stays the viewport, the render
  // scale becomes 1 and the override is gone afterwards.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  scene_set_render_scale(scene_, 2.0f);
  scene_set_view_projection(scene_, identity);
  scene_begin_frame(scene_);
  SDL_GPUTexture* eye = scene_render_offscreen(scene_, 200, 120);
  EXPECT_EQ(eye, scene_->pSceneColour);
  EXPECT_EQ(scene_last_target_texture(scene_), eye);
  EXPECT_EQ(scene_->nSceneWidth, 200);
  EXPECT_EQ(scene_->nViewportHeight, 120);
  EXPECT_EQ(scene_->fRenderScale, 1.0f);
  EXPECT_EQ(scene_->bViewProjectionOverride, 0);
  EXPECT_EQ(scene_render_offscreen(scene_, 200, 120), nullptr) << "no frame begun";
  if (SDL_GPUFence* f = scene_take_frame_fence(scene_)) {
    SDL_WaitForGPUFences(device_, true, &f, 1);
    SDL_ReleaseGPUFence(device_, f);
  }
}

TEST_F(SceneFrame, RenderStatisticsEverySixtiethFrame) {
  flat_view(scene_, W, H);
  g_render_stats_log = 1;
  LogCapture log;
  for (int frame = 0; frame < 60; ++frame) {
    scene_begin_frame(scene_);
    colour_quad(scene_, -0.5f, 0.5f, 0.5f, -0.5f, 1000, 37);
    colour_quad(scene_, -0.2f, 0.2f, 0.2f, -0.2f, 900, 38);
    ASSERT_EQ(scene_render_frame(scene_, nullptr, 0, 0, 0, 0), 1);
    if (frame == 58) {
      EXPECT_FALSE(log.contains("RENDER STATS"));
    }
  }
  g_render_stats_log = 0;
  EXPECT_TRUE(log.contains("RENDER STATS: drawcmds=2 verts=12 (peak dc=2 v=12) gpu-draws="));
  EXPECT_TRUE(log.contains("RENDER CPU TIME (ms): queue="));
  int commands = -1, vertices = -1;
  scene_get_draw_stats(scene_, &commands, &vertices);
  EXPECT_EQ(commands, 2);
  EXPECT_EQ(vertices, 12);
  scene_reset_counters(scene_);
  scene_get_draw_stats(scene_, &commands, &vertices);
  EXPECT_EQ(commands + vertices, 0);
}

TEST_F(SceneFrame, TextureDumpWritesThePicture) {
  flat_view(scene_, W, H);
  scene_begin_frame(scene_);
  colour_quad(scene_, -1, 0, 1, -1, 1000, 37);
  ASSERT_EQ(scene_render_frame(scene_, nullptr, 0, 0, 0, 0), 1);
  const std::string path = make_temp_dir("eye-dump") + "/eye.png";
  ASSERT_EQ(scene_dump_texture_png(scene_, scene_->pSceneColour, W, H, path.c_str()), 1);
  SDL_Surface* picture = IMG_Load(path.c_str());
  ASSERT_NE(picture, nullptr);
  SDL_Surface* rgba = SDL_ConvertSurface(picture, SDL_PIXELFORMAT_ABGR8888);
  uint8_t quad[3];
  palette_rgb(37, quad);
  const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels);
  EXPECT_TRUE(near(p + 100 * rgba->pitch + 4 * 40, quad));
  EXPECT_FALSE(near(p + 100 * rgba->pitch + 4 * 280, quad));
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(picture);
  EXPECT_EQ(scene_dump_texture_png(scene_, nullptr, W, H, path.c_str()), 0);
  EXPECT_EQ(scene_dump_texture_png(scene_, scene_->pSceneColour, 0, H, path.c_str()), 0);
  EXPECT_EQ(scene_dump_texture_png(nullptr, scene_->pSceneColour, W, H, path.c_str()), 0);
}

TEST_F(SceneFrame, PaletteColourTexturesFollowThePalette) {
  uint8_t before[768];
  std::memcpy(before, master_palette, sizeof before);
  const uint32_t hash = scene_palette_hash(master_palette);
  master_palette[3 * 200 + 1] ^= 1;  // one entry's blue byte
  EXPECT_NE(scene_palette_hash(master_palette), hash);
  std::memcpy(master_palette, before, sizeof before);

  scene_begin_frame(scene_);
  SDL_GPUTexture* t = scene_surface_colour_texture(scene_, 37);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(scene_surface_colour_texture(scene_, 37), t) << "made once";
  EXPECT_EQ(scene_surface_colour_texture(scene_, 256), nullptr);
  EXPECT_EQ(scene_surface_colour_texture(nullptr, 3), nullptr);
  uint8_t texels[4 * 4 * 4];
  ASSERT_TRUE(gpu_texture_download_rgba(device_, t, 0, 4, 4, texels));
  uint8_t rgb[3];
  palette_rgb(37, rgb);
  EXPECT_TRUE(near(texels, rgb, 0));
  EXPECT_EQ(texels[3], 255);
  scene_cancel_frame(scene_);

  // The same palette keeps them; a changed one drops them at the next begin.
  scene_begin_frame(scene_);
  EXPECT_EQ(scene_->apPaletteTextures[37], t);
  scene_cancel_frame(scene_);
  master_palette[3 * 37] ^= 2;
  scene_begin_frame(scene_);
  EXPECT_EQ(scene_->apPaletteTextures[37], nullptr);
  scene_cancel_frame(scene_);
  std::memcpy(master_palette, before, sizeof before);
}

TEST_F(SceneFrame, PresentModeAndPendingChange) {
  EXPECT_EQ(scene_present_mode(false, true), SDL_GPU_PRESENTMODE_IMMEDIATE);
  EXPECT_EQ(scene_present_mode(true, true), SDL_GPU_PRESENTMODE_MAILBOX);
  EXPECT_EQ(scene_present_mode(true, false), SDL_GPU_PRESENTMODE_VSYNC);
  // Without a window no change is tried and the wish waits.
  scene_set_vsync(scene_, 1);
  scene_begin_frame(scene_);
  EXPECT_EQ(scene_->bPresentModePending, 1);
  scene_cancel_frame(scene_);
}

TEST(FpsCounter, SmoothingAndPlace) {
  EXPECT_EQ(fps_counter_smooth(0, 16), 16);             // the first sample sets it
  EXPECT_FLOAT_EQ(fps_counter_smooth(16, 26), 17);      // then a tenth of each
  EXPECT_EQ(fps_counter_smooth(16, 0.05f), 16);         // too short
  EXPECT_EQ(fps_counter_smooth(16, 2500), 16);          // too long
  struct tCase {
    int setting, length, w, h;
    bool split;
    int x, y;
    bool fits;
  };
  const tCase cases[] = {
      {4, 6, 320, 200, false, 286, 189, true},  // "60 FPS" bottom right
      {1, 6, 320, 200, false, 4, 4, true},      {2, 6, 320, 200, false, 286, 4, true},
      {3, 6, 320, 200, false, 4, 189, true},    {1, 6, 640, 400, true, 305, 4, true},
      {2, 70, 320, 200, false, -34, 4, false},
  };
  for (const tCase& c : cases) {
    int x, y;
    EXPECT_EQ(fps_counter_position(c.setting, c.length, c.w, c.h, c.split, &x, &y), c.fits);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST_F(SceneFrame, ViewCaptures) {
  struct tSize {
    int w, h;
    float scale;
    int tw, th;
  };
  for (const tSize& s : {tSize{0, 0, 2.0f, 2, 2}, tSize{320, 200, 0.2f, 320, 200}, tSize{5000, 5000, 2.0f, 8192, 8192}}) {
    scene_set_render_scale(scene_, s.scale);
    int tw, th;
    scene_capture_size(scene_, s.w, s.h, &tw, &th);
    EXPECT_EQ(tw, s.tw);
    EXPECT_EQ(th, s.th);
  }
  scene_set_render_scale(scene_, 1.0f);
  flat_view(scene_, W, H);
  EXPECT_EQ(scene_capture_view(scene_, 0, W, H), nullptr) << "no frame begun";

  // The view: a quad of colour 37 and a colour quad queued before the
  // capture, which neither the view nor the main frame shows.
  scene_begin_frame(scene_);
  EXPECT_EQ(scene_capture_view(scene_, 2, W, H), nullptr);
  scene_begin_view(scene_);
  scene_set_horizon(scene_, 40, 0, nullptr, 0);
  colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
  const float cx[4] = {1, -1, -1, 1}, cy[4] = {1, 1, -1, -1};
  scene_push_colour_quad(scene_, cx, cy, 1, 1, 1, 1);
  SDL_GPUTexture* view = scene_capture_view(scene_, 0, W / 2, H / 2);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(scene_->nCommandCount, 0);
  EXPECT_EQ(scene_->nColourQuadVertices, 0);
  EXPECT_EQ(scene_->nHorizonColour, -1) << "the next view sets its own sky";
  EXPECT_EQ(scene_->aViewTargets[0].nWidth, W / 2);

  // The captured texture drawn as a textured quad of the main frame: the
  // left half.
  const float qx[4] = {0, -1, -1, 0}, qy[4] = {1, 1, -1, -1};
  scene_set_quad_depth(scene_, 0);
  ASSERT_TRUE(scene_push_textured_quad(scene_, qx, qy, view, 1, 1, 1, 1));
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  uint8_t rgb[3];
  palette_rgb(37, rgb);
  EXPECT_TRUE(near(texel_of(pixels, W, 80, 100), rgb));
  EXPECT_FALSE(near(texel_of(pixels, W, 240, 100), rgb));
  const uint8_t white[3] = {255, 255, 255};
  EXPECT_FALSE(near(texel_of(pixels, W, 240, 100), white)) << "the colour quad was dropped";

  // The same size reuses the target, another replaces it.
  scene_begin_frame(scene_);
  EXPECT_EQ(scene_capture_view(scene_, 0, W / 2, H / 2), view);
  SDL_GPUTexture* other = scene_capture_view(scene_, 0, W, H);
  EXPECT_EQ(scene_->aViewTargets[0].nWidth, W);
  EXPECT_NE(other, nullptr);
  scene_cancel_frame(scene_);
}

TEST_F(SceneFrame, MeshQueues) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SDL_GPUTexture* texture = scene_->apSolidTextures[SCENE_SOLID_GREY_CC];
  scene_begin_frame(scene_);
  const float corners[4][3] = {};
  for (int i = 0; i < SCENE_MESH_QUEUE + 1; ++i) {
    scene_queue_mesh(scene_, nullptr, nullptr, texture, 0, 3, identity);
    scene_queue_shadow_quad(scene_, corners, identity);
  }
  EXPECT_EQ(scene_->nMeshCount, SCENE_MESH_QUEUE) << "a 33rd mesh is not queued";
  EXPECT_EQ(scene_->nShadowQuadCount, SCENE_MESH_QUEUE);
  scene_queue_mesh(nullptr, nullptr, nullptr, texture, 0, 3, identity);
  scene_cancel_frame(scene_);

  // A mesh without a texture is skipped: the frame shows the clear colour.
  const tSceneMeshVertex triangle[3] = {
      {-1, -1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}, {1, -1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}, {0, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}};
  const uint32_t indices[3] = {0, 1, 2};
  SDL_GPUBuffer* vb = gpu_buffer_create_with_data(device_, GPU_BUFFER_VERTEX, triangle, sizeof triangle);
  SDL_GPUBuffer* ib = gpu_buffer_create_with_data(device_, GPU_BUFFER_INDEX, indices, sizeof indices);
  flat_view(scene_, W, H);
  std::vector<uint8_t> pixels;
  for (SDL_GPUTexture* t : {static_cast<SDL_GPUTexture*>(nullptr), texture}) {
    scene_begin_frame(scene_);
    scene_queue_mesh(scene_, vb, ib, t, 0, 3, identity);
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    const uint8_t grey[3] = {0xCC, 0xCC, 0xCC};
    EXPECT_EQ(near(texel_of(pixels, W, 160, 120), grey), t != nullptr);
  }
  SDL_ReleaseGPUBuffer(device_, vb);
  SDL_ReleaseGPUBuffer(device_, ib);
}

// The cars' shadows darken what lies under them by half, each where its
// own view-projection puts it; the shadows queued under one view-projection
// go in one draw call, a change of it starts the next.
TEST_F(SceneFrame, ShadowQuadsDarkenByHalfInOneCallPerViewProjection) {
  flat_view(scene_, W, H);
  float vp[16], shifted[16];
  scene_view_projection(scene_, vp);
  std::memcpy(shifted, vp, sizeof vp);
  for (int c = 0; c < 4; ++c) shifted[c * 4] += vp[c * 4 + 3];  // one unit right in clip space
  const float z = 900;
  const auto quad = [&](float x0, float x1, float out[4][3]) {
    const float y0 = -0.3f * z * H / W, y1 = 0.3f * z * H / W;
    const float corners[4][3] = {{x0 * z, y1, z}, {x1 * z, y1, z}, {x1 * z, y0, z}, {x0 * z, y0, z}};
    std::memcpy(out, corners, sizeof corners);
  };
  float a[4][3], b[4][3];
  quad(-0.9f, -0.6f, a);
  quad(-0.4f, -0.1f, b);
  uint32_t calls[2] = {};
  std::vector<uint8_t> pixels;
  for (int shadows = 0; shadows < 2; ++shadows) {
    scene_begin_frame(scene_);
    colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
    if (shadows) {
      scene_queue_shadow_quad(scene_, a, vp);
      scene_queue_shadow_quad(scene_, b, vp);
      scene_queue_shadow_quad(scene_, a, shifted);
    }
    ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
    calls[shadows] = scene_->uiDrawCalls;
  }
  EXPECT_EQ(calls[1] - calls[0], 2u) << "two runs of one view-projection";
  uint8_t ground[3], half[3];
  palette_rgb(37, ground);
  for (int i = 0; i < 3; ++i) half[i] = static_cast<uint8_t>(ground[i] / 2);
  const auto at = [&](float x) { return texel_of(pixels, W, static_cast<int>((x + 1) / 2 * W), H / 2); };
  EXPECT_TRUE(near(at(-0.75f), half, 2)) << "the first shadow";
  EXPECT_TRUE(near(at(-0.25f), half, 2)) << "the second, in the same call";
  EXPECT_TRUE(near(at(0.25f), half, 2)) << "the first shadow's corners under the shifted view-projection";
  EXPECT_TRUE(near(at(-0.5f), ground, 1)) << "between the shadows";
  EXPECT_TRUE(near(at(0.75f), ground, 1)) << "right of the shadows";
  EXPECT_TRUE(near(texel_of(pixels, W, W / 8, H / 8), ground, 1)) << "above them";

  // Graded (a brightness), the shadow's black is graded like the ground
  // under it before the two are blended.
  scene_set_brightness(scene_, 0.25f);
  ASSERT_EQ(scene_->bGradedPipelines, 1);
  scene_begin_frame(scene_);
  colour_quad(scene_, -1, 1, 1, -1, 1000, 37);
  scene_queue_shadow_quad(scene_, a, vp);
  ASSERT_TRUE(read_frame(scene_, W, H, &pixels));
  scene_set_brightness(scene_, 0.0f);
  float graded[3];
  for (int i = 0; i < 3; ++i) graded[i] = 0.5f * std::min(1.0f, ground[i] / 255.0f + 0.25f) + 0.5f * 0.25f;
  EXPECT_TRUE(near_float(at(-0.75f), graded)) << "a graded shadow: " << int(at(-0.75f)[0]) << ","
                                              << int(at(-0.75f)[1]) << "," << int(at(-0.75f)[2]);
}

// A window's back end draws in the swapchain's format; its readback comes
// back as RGBA like a windowless one's, and its frames are presented.
class WindowedScene : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_test_palette();
    window_ = SDL_CreateWindow("scene", W, H, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device_, window_)) << SDL_GetError();
    windowed_ = scene_gpu_backend_create(device_, window_);
    windowless_ = scene_gpu_backend_create(device_, nullptr);
    ASSERT_NE(windowed_, nullptr);
    ASSERT_NE(windowless_, nullptr);
  }
  void TearDown() override {
    if (device_) SDL_WaitForGPUIdle(device_);
    scene_gpu_backend_destroy(windowed_);
    scene_gpu_backend_destroy(windowless_);
    if (window_) {
      SDL_ReleaseWindowFromGPUDevice(device_, window_);
      SDL_DestroyWindow(window_);
    }
    GpuTest::TearDown();
  }
  SDL_Window* window_ = nullptr;
  tSceneGpuBackend* windowed_ = nullptr;
  tSceneGpuBackend* windowless_ = nullptr;
};

TEST_F(WindowedScene, ReadsBackAsRgbaAndPresents) {
  std::vector<uint8_t> a, b;
  for (tSceneGpuBackend* s : {windowed_, windowless_}) {
    flat_view(s, W, H);
    scene_begin_frame(s);
    colour_quad(s, -0.5f, 0.5f, 0.5f, -0.5f, 1000, 37);
    colour_quad(s, 0.0f, 0.9f, 0.0f, -0.9f, 900, 200);
    ASSERT_TRUE(read_frame(s, W, H, s == windowed_ ? &a : &b));
  }
  EXPECT_NE(windowed_->eColourFormat, windowless_->eColourFormat);
  EXPECT_EQ(a, b) << "the windowed picture in RGBA order";

  EXPECT_EQ(scene_render_offscreen(windowed_, W, H), nullptr) << "offscreen frames are windowless only";
  scene_set_vsync(windowed_, 0);
  scene_begin_frame(windowed_);
  EXPECT_EQ(windowed_->bPresentModePending, 0);
  colour_quad(windowed_, -0.5f, 0.5f, 0.5f, -0.5f, 1000, 37);
  EXPECT_EQ(scene_render_frame(windowed_, nullptr, 0, 0, 0, 0), 1);
  EXPECT_EQ(windowed_->pCommandBuffer, nullptr);
  EXPECT_EQ(windowed_->pFrameFence, nullptr) << "presented frames keep no fence";

  // The letterbox: the viewport's shape fitted and centred in the window.
  struct tCase {
    int vw, vh, ww, wh;
    SDL_Rect r;
  };
  for (const tCase& c : {tCase{640, 400, 1024, 768, {0, 64, 1024, 640}}, tCase{0, 0, 640, 400, {0, 0, 640, 400}},
                         tCase{320, 200, 1000, 400, {180, 0, 640, 400}}}) {
    scene_set_viewport(windowed_, 0, 0, c.vw, c.vh);
    const SDL_Rect r = scene_letterbox(windowed_, c.ww, c.wh);
    EXPECT_EQ(r.x, c.r.x);
    EXPECT_EQ(r.y, c.r.y);
    EXPECT_EQ(r.w, c.r.w);
    EXPECT_EQ(r.h, c.r.h);
  }
}

}  // namespace

namespace {

// A texture made without mipmaps has its one level only (a car's atlas of
// 256 x 129, say): it is made and reads back whole.
TEST_F(SceneFrame, TexturesWithoutMipmapsOfAnySize) {
  std::vector<uint8_t> pixels(256 * 129 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  SDL_GPUTexture* t = gpu_texture_create_rgba(device_, pixels.data(), 256, 129, false);
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> back(pixels.size());
  ASSERT_TRUE(gpu_texture_download_rgba(device_, t, 0, 256, 129, back.data()));
  EXPECT_EQ(back, pixels);
  SDL_ReleaseGPUTexture(device_, t);
}

}  // namespace
