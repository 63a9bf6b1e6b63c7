// The scene settings: setter clamps, the view state, the MSAA level lowered
// to what the formats support, and pipelines that stay whole and draw every
// kind through every change (culling and wireframe seen in the picture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "gpu/scene_draw.h"
#include "gpu/scene_settings.h"
#include "gpu/scene_textures.h"
#include "tests/gpu/gpu_test_support.h"

namespace {

using SceneSettings = SceneTest;

// Each row calls one setter and reads the field back. Where a limit applies, an out-of-range value
// is not pulled to the nearest bound but replaced by a fixed one: a render scale of 0.25 is stored
// as 1.0 while 0.26 stays 0.26, and a fov of 0.1 becomes 1.0 while 0.11 stays. Brightness and lod
// bias keep negative values.
TEST_F(SceneSettings, SettersClampAndStore) {
  struct tCase {
    const char* name;
    std::function<void(tSceneGpuBackend*, float)> set;
    std::function<float(const tSceneGpuBackend*)> get;
    float value, stored;
  };
  // Turns a pointer to a float member into a getter, so one loop can check fields of different
  // names.
  const auto field = [](float tSceneGpuBackend::*member) {
    return [member](const tSceneGpuBackend* b) { return b->*member; };
  };
  const tCase cases[] = {
      {"render scale", scene_set_render_scale, field(&tSceneGpuBackend::fRenderScale), 0.25f, 1.0f},
      {"render scale", scene_set_render_scale, field(&tSceneGpuBackend::fRenderScale), 0.26f, 0.26f},
      {"fog density", scene_set_fog_density, field(&tSceneGpuBackend::fFogDensity), -1.0f, 0.0f},
      {"fog density", scene_set_fog_density, field(&tSceneGpuBackend::fFogDensity), 0.002f, 0.002f},
      {"gamma", scene_set_gamma, field(&tSceneGpuBackend::fGamma), 0.0f, 1.0f},
      {"gamma", scene_set_gamma, field(&tSceneGpuBackend::fGamma), 2.2f, 2.2f},
      {"fog start", scene_set_fog_start, field(&tSceneGpuBackend::fFogStart), -3.0f, 0.0f},
      {"saturation", scene_set_saturation, field(&tSceneGpuBackend::fSaturation), 0.0f, 0.0f},
      {"saturation", scene_set_saturation, field(&tSceneGpuBackend::fSaturation), -0.5f, 1.0f},
      {"contrast", scene_set_contrast, field(&tSceneGpuBackend::fContrast), -0.5f, 1.0f},
      {"contrast", scene_set_contrast, field(&tSceneGpuBackend::fContrast), 1.3f, 1.3f},
      {"vignette", scene_set_vignette, field(&tSceneGpuBackend::fVignette), -1.0f, 0.0f},
      {"brightness", scene_set_brightness, field(&tSceneGpuBackend::fBrightness), -0.2f, -0.2f},
      {"fov", scene_set_fov, field(&tSceneGpuBackend::fFov), 0.1f, 1.0f},
      {"fov", scene_set_fov, field(&tSceneGpuBackend::fFov), 0.11f, 0.11f},
      {"lod bias", scene_set_lod_bias, field(&tSceneGpuBackend::fLodBias), -1.5f, -1.5f},
  };
  for (const tCase& c : cases) {
    c.set(scene_, c.value);
    EXPECT_FLOAT_EQ(c.get(scene_), c.stored) << c.name << " " << c.value;
    c.set(nullptr, c.value);  // none does nothing
  }
  // Saturation and contrast 0 render as 1.
  scene_set_saturation(scene_, 0.0f);
  // The table shows that a saturation of 0 is stored as it is, so the change to 1 must come from
  // scene_pixel_uniforms and not from the setter.
  scene_set_contrast(scene_, 0.0f);
  tScenePixelUniforms uniforms;
  scene_pixel_uniforms(scene_, &uniforms);
  EXPECT_FLOAT_EQ(uniforms.saturation, 1.0f);
  EXPECT_FLOAT_EQ(uniforms.contrast, 1.0f);

  // The setter takes three channels; the fourth is expected to be 1.
  scene_set_fog_color(scene_, 0.1f, 0.2f, 0.3f);
  EXPECT_FLOAT_EQ(scene_->aFogColour[2], 0.3f);
  EXPECT_FLOAT_EQ(scene_->aFogColour[3], 1.0f);
  // Storing the flag is not enough for vsync: the setter must also mark the present mode as
  // pending.
  scene_set_vsync(scene_, 1);
  EXPECT_EQ(scene_->bVsync, 1);
  EXPECT_EQ(scene_->bPresentModePending, 1);
  scene_set_reference_height(scene_, -4);
  EXPECT_EQ(scene_->nReferenceHeight, 0);
}

TEST_F(SceneSettings, SamplerFollowsFilterAnisotropyAndMipmapSettings) {
  struct tCase {
    // The first five columns are the settings to apply, no_mip picks the sampler variant to
    // describe, and the rest are the expected fields of the create info.
    int filter, anisotropy, trilinear, mipmaps_off;
    float bias;
    bool no_mip;
    SDL_GPUFilter filtering;
    SDL_GPUSamplerMipmapMode mip_mode;
    bool anisotropic;
    float max_anisotropy, max_lod, lod_bias;
  };
  constexpr SDL_GPUFilter NEAREST = SDL_GPU_FILTER_NEAREST, LINEAR = SDL_GPU_FILTER_LINEAR;
  constexpr SDL_GPUSamplerMipmapMode MIP_NEAREST = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST,
                                     MIP_LINEAR = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR;
  const tCase cases[] = {
      {0, 3, 0, 0, 0, false, NEAREST, MIP_NEAREST, false, 1, 1000, 0},   // the creation defaults
      {1, 3, 0, 0, 0, false, LINEAR, MIP_NEAREST, false, 1, 1000, 0},    // bilinear: no anisotropy
      {2, 3, 0, 0, 0, false, LINEAR, MIP_NEAREST, true, 16, 1000, 0},
      {2, 0, 0, 0, 0, false, LINEAR, MIP_NEAREST, true, 2, 1000, 0},
      {2, 2, 0, 0, 0, false, LINEAR, MIP_NEAREST, true, 8, 1000, 0},
      {2, 9, 0, 0, 0, false, LINEAR, MIP_NEAREST, true, 16, 1000, 0},    // above 3 counts as 3
      {0, 3, 1, 0, -0.5f, false, NEAREST, MIP_LINEAR, false, 1, 1000, -0.5f},
      {1, 3, 1, 1, 0, false, LINEAR, MIP_LINEAR, false, 1, 0, 0},         // mipmaps off
      {2, 3, 1, 0, 0.5f, true, NEAREST, MIP_NEAREST, false, 1, 0, 0},     // the no-mip sampler
  };
  // All five settings are written for each row, so no row depends on what the one before it left
  // behind.
  for (const tCase& c : cases) {
    scene_set_texture_filter(scene_, c.filter);
    scene_set_anisotropy(scene_, c.anisotropy);
    scene_set_trilinear(scene_, c.trilinear);
    scene_set_disable_mipmaps(scene_, c.mipmaps_off);
    scene_set_lod_bias(scene_, c.bias);
    // The sampler must still exist after the setters have run; its parameters are checked through
    // scene_sampler_info, since a created SDL sampler cannot be queried.
    EXPECT_NE(scene_->pSceneSampler, nullptr);
    SDL_GPUSamplerCreateInfo info;
    // The no-mip variant overrides the stored settings: with filter 2, trilinear on and a bias of
    // 0.5 it still gives nearest filtering, no anisotropy, max_lod 0 and a bias of 0.
    scene_sampler_info(scene_, c.no_mip, &info);
    EXPECT_EQ(info.min_filter, c.filtering);
    EXPECT_EQ(info.mag_filter, c.filtering);
    EXPECT_EQ(info.mipmap_mode, c.mip_mode);
    EXPECT_EQ(info.enable_anisotropy, c.anisotropic) << c.filter << " " << c.anisotropy;
    // With filter 2 the maximum is 2 shifted left by the level: 0 gives 2, 2 gives 8, 3 gives 16,
    // and 9 is first lowered to 3. With other filters anisotropy is off and the value stays 1.
    EXPECT_EQ(info.max_anisotropy, c.max_anisotropy) << c.filter << " " << c.anisotropy;
    // A max_lod of 0 holds sampling at the base level, which is how turning mipmaps off works
    // here; the mipmap mode itself still follows the trilinear setting.
    EXPECT_EQ(info.max_lod, c.max_lod);
    EXPECT_EQ(info.min_lod, 0.0f);
    EXPECT_EQ(info.mip_lod_bias, c.lod_bias);
    // Clamping u and v keeps filtering at a tile's border from blending in texels of the opposite
    // edge.
    EXPECT_EQ(info.address_mode_u, SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE);
    EXPECT_EQ(info.address_mode_v, SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE);
    EXPECT_EQ(info.address_mode_w, SDL_GPU_SAMPLERADDRESSMODE_REPEAT);
    EXPECT_FALSE(info.enable_compare);
  }
}

TEST_F(SceneSettings, ViewStateAndHorizon) {
  const tSceneCamera camera{1, 2, 3, 0.5f, 0.25f, 160, 42};
  EXPECT_EQ(scene_set_camera(scene_, &camera), 1);
  tSceneCamera back{};
  scene_get_camera(scene_, &back);
  // Comparing the whole struct covers each camera field at once, including ones added later.
  EXPECT_EQ(std::memcmp(&back, &camera, sizeof camera), 0);
  EXPECT_EQ(scene_get_camera_word(scene_), 42);
  // Without a back end the camera word reads as -1.
  EXPECT_EQ(scene_get_camera_word(nullptr), -1);
  tSceneProjection projection{};
  projection.nScreenScale = 128;
  projection.nHalfTextures = 1;
  scene_set_projection(scene_, &projection);
  tSceneProjection projection_back{};
  scene_get_projection(scene_, &projection_back);
  EXPECT_EQ(std::memcmp(&projection_back, &projection, sizeof projection), 0);

  // Seven points keep five; a count of 0 keeps the points and sets index and flag.
  const float points[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // The points are x, y pairs, so seven of them are 14 floats. Five kept points fill indices 0 to
  // 9, and index 9 is the y of the fifth, 10.
  scene_set_horizon(scene_, 17, 1, points, 7);
  EXPECT_EQ(scene_->nHorizonCount, 5);
  EXPECT_FLOAT_EQ(scene_->aHorizonPoints[9], 10.0f);
  // A null array is allowed with a count of 0. The stored count drops to 0 too, so the old
  // coordinates remain in the array but no longer count as horizon points.
  scene_set_horizon(scene_, 23, 0, nullptr, 0);
  EXPECT_EQ(scene_->nHorizonColour, 23);
  EXPECT_EQ(scene_->bHorizonFill, 0);
  EXPECT_EQ(scene_->nHorizonCount, 0);
  EXPECT_FLOAT_EQ(scene_->aHorizonPoints[9], 10.0f);
}

TEST_F(SceneSettings, MsaaLevelFollowsWhatTheFormatsSupport) {
  // The highest level not above the request at which both the colour format
  // and D32 take the sample count (Mesa's software driver: 1 and 4 only).
  const auto supported = [this](int level) {
    // The cast relies on SDL's enum order, where value n stands for 2 to the power n samples: 0 is
    // one sample, 1 is two, 2 is four and 3 is eight.
    return SDL_GPUTextureSupportsSampleCount(device_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                             static_cast<SDL_GPUSampleCount>(level)) &&
           SDL_GPUTextureSupportsSampleCount(device_, SDL_GPU_TEXTUREFORMAT_D32_FLOAT,
                                             static_cast<SDL_GPUSampleCount>(level));
  };
  for (int request : {-1, 0, 1, 2, 3, 4, 5}) {
    // Requests outside 1 to 3 mean no MSAA and are not clamped, so 4 gives 0 and not 3. On a
    // device with 1 and 4 samples, request 3 steps down to 2, while request 1 falls to 0.
    int want = request >= 1 && request <= 3 ? request : 0;
    while (want > 0 && !supported(want)) --want;
    EXPECT_EQ(scene_supported_msaa_level(scene_, request), want) << request;
  }
  // The same level again rebuilds nothing.
  scene_set_antialiasing(scene_, 2);
  // The handles are kept so that an unwanted rebuild would show up as a changed pointer.
  SDL_GPUGraphicsPipeline* opaque = scene_->apPipelines[SCENE_PIPELINE_OPAQUE];
  SDL_GPUGraphicsPipeline* quads = scene_->pTexturedQuadPipeline;
  scene_set_antialiasing(scene_, 2);
  EXPECT_EQ(scene_->apPipelines[SCENE_PIPELINE_OPAQUE], opaque);
  EXPECT_EQ(scene_->pTexturedQuadPipeline, quads);
  // A change drops the MSAA targets; the HUD pipeline is not rebuilt.
  SDL_GPUGraphicsPipeline* hud = scene_->pHudPipeline;
  // Targets are made first so that the change below has something to drop. At level 0 there are
  // none to make, and the call would return false.
  if (scene_->nMsaaLevel > 0) {
    ASSERT_TRUE(scene_msaa_targets_ensure(scene_, 16, 16));
  }
  // 5 is outside the valid levels, so this turns MSAA off on any device.
  scene_set_antialiasing(scene_, 5);
  EXPECT_EQ(scene_->nMsaaLevel, 0);
  EXPECT_EQ(scene_->pMsaaColour, nullptr);
  EXPECT_EQ(scene_->nMsaaWidth, 0);
  EXPECT_EQ(scene_->pHudPipeline, hud);
  EXPECT_FALSE(scene_msaa_targets_ensure(scene_, 16, 16));
}

TEST_F(SceneSettings, MsaaTargetsThatCannotBeMadeDropTheFrameToOneSample) {
  // Pipelines built for a sample count the device does not take (as a level
  // stored before the device changed would be): the targets are not made,
  // and the back end goes back to one sample, every pipeline with it.
  int unsupported = 1;
  while (unsupported <= 3 && scene_supported_msaa_level(scene_, unsupported) == unsupported) ++unsupported;
  // The loop stops at the first level that is lowered, or at 4 if none is. With 1 and 4 samples it
  // stops at 1, because level 1 is lowered to 0.
  if (unsupported > 3) GTEST_SKIP() << "this device takes every sample count";
  // Written straight into the field, since scene_set_antialiasing would lower the level to a
  // supported one and the failure could not be reached.
  scene_->nMsaaLevel = unsupported;
  scene_pipelines_release(scene_);
  scene_pipelines_build(scene_, unsupported, 0);
  ASSERT_TRUE(scene_rebuild_mesh_pipelines(scene_));
  ASSERT_TRUE(scene_rebuild_quad_pipelines(scene_));
  // Must exist before the call below, so that the message about the failed targets is captured.
  LogCapture log;
  EXPECT_FALSE(scene_msaa_targets_ensure(scene_, 32, 32));
  // The level and the pipelines have to change together: a pipeline's sample count must match that
  // of the target it draws to.
  EXPECT_EQ(scene_->nMsaaLevel, 0);
  EXPECT_EQ(scene_->pMsaaColour, nullptr);
  EXPECT_TRUE(scene_pipelines_complete(scene_));
  EXPECT_NE(scene_->pTexturedQuadPipeline, nullptr);
  EXPECT_TRUE(log.contains("MSAA targets"));
}

// One quad of every kind in its own column, textured with an opaque tile;
// `back` winds them clockwise as seen from the camera.
constexpr int FRAME_W = 88, FRAME_H = 16;
void queue_every_kind(tSceneGpuBackend* b, bool back) {
  SDL_GPUTexture* tile = scene_slot_texture(b, 0, 0);
  for (int kind = 0; kind < SCENE_DRAW_KINDS; ++kind) {
    tSceneVertex v[6];
    // Clip space is 2 wide and split evenly among the kinds, with 0.02 trimmed from both sides.
    // With 11 kinds, kind 0 runs from -0.98 to about -0.84, leaving a gap of nearly two pixels
    // between neighbours in an 88-pixel frame.
    const float x0 = -1.0f + 2.0f * kind / SCENE_DRAW_KINDS + 0.02f, x1 = -1.0f + 2.0f * (kind + 1) / SCENE_DRAW_KINDS - 0.02f;
    quad_vertices(b, x0, -0.8f, x1, 0.8f, 100.0f, v);
    if (back) {
      // Swapping the last two corners of both triangles reverses their winding and leaves the
      // covered area unchanged.
      std::swap(v[1], v[2]);
      std::swap(v[4], v[5]);
    }
    // A failed assertion ends this helper but not the test that called it.
    ASSERT_TRUE(scene_queue_draw(b, tile, v, 6, kind, 0));
  }
}

// Which kinds' columns differ from the clear colour at their centres.
std::vector<bool> drawn_kinds(tSceneGpuBackend* b, bool back, std::vector<uint8_t>* picture = nullptr) {
  queue_every_kind(b, back);
  const float clear[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  std::vector<uint8_t> pixels;
  EXPECT_TRUE(render_test_frame(b, FRAME_W, FRAME_H, clear, &pixels));
  std::vector<bool> drawn;
  for (int kind = 0; kind < SCENE_DRAW_KINDS; ++kind) {
    // The centre of a column in pixels: with 11 kinds the columns are 8 wide, so kind 0 is sampled
    // at x = 4 and kind 10 at x = 84, both at y = 8.
    const int x = (2 * kind + 1) * FRAME_W / (2 * SCENE_DRAW_KINDS), y = FRAME_H / 2;
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * FRAME_W + x) * 4];
    // The clear value 0.5 comes out as 127 or 128 in a byte. The margin of 8 absorbs rounding, and
    // one channel beyond it is enough to count as drawn.
    drawn.push_back(std::abs(p[0] - 128) > 8 || std::abs(p[1] - 128) > 8 || std::abs(p[2] - 128) > 8);
  }
  if (picture) *picture = pixels;
  return drawn;
}

void upload_plain_tile(tSceneGpuBackend* b) {
  // Palette index 200: a colour far from mid grey in every channel.
  const std::vector<uint8_t> page = make_page(64, 64, [](int, int) -> uint8_t { return 200; });
  // Has to run before anything is queued, because the drawing helpers look the tile up with
  // scene_slot_texture at 0, 0.
  ASSERT_NE(scene_textures_upload(b, page.data(), 64, 64, 0, 0), 0);
}

TEST_F(SceneSettings, CullModeChoosesWhichKindsLoseTheirBackFaces) {
  upload_plain_tile(scene_);
  aim_camera_forward(scene_, FRAME_W, FRAME_H);
  // Kinds: opaque, blend, building, bfBuilding, sign, signBk, tree, wall,
  // bfWall, shadow, darken. The "setting" kinds follow the cull mode; signs
  // always lose their back faces; the others never cull.
  const std::vector<bool> all(SCENE_DRAW_KINDS, true);
  // The positions follow the kind order above; the single 0 at index 4 is the sign.
  const std::vector<bool> sign_culled = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
  // Mode 2 removes back faces of the setting kinds as well, leaving signBk, tree, shadow and
  // darken at indices 5, 6, 9 and 10.
  const std::vector<bool> setting_culled = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
  // Mode 3 removes front faces of the setting kinds. The sign seen from the front stays, so this
  // differs from the list above at index 4 alone.
  const std::vector<bool> setting_only = {0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1};
  struct tCase {
    int mode;
    bool back;
    std::vector<bool> drawn;
  };
  // In mode 3 the reversed quads of the setting kinds are visible again and just the sign is lost,
  // the same picture as modes 0 and 1 give from behind.
  const tCase cases[] = {{0, false, all},           {0, true, sign_culled}, {1, true, sign_culled},
                         {2, false, all},           {2, true, setting_culled},
                         {3, false, setting_only},  {3, true, sign_culled}};
  for (const tCase& c : cases) {
    scene_set_culling(scene_, c.mode);
    EXPECT_EQ(drawn_kinds(scene_, c.back), c.drawn) << "cull mode " << c.mode << (c.back ? " back" : " front");
  }
}

TEST_F(SceneSettings, EveryChangeLeavesAllPipelinesDrawing) {
  upload_plain_tile(scene_);
  aim_camera_forward(scene_, FRAME_W, FRAME_H);
  struct tChange {
    const char* name;
    std::function<void(tSceneGpuBackend*)> apply;
  };
  // The changes add up, each starting from the state the previous one left. MSAA and culling
  // alternate so that a rebuild for one setting has to work with a changed value of the other.
  const tChange changes[] = {
      {"msaa 4x", [](tSceneGpuBackend* b) { scene_set_antialiasing(b, 2); }},
      {"msaa 8x", [](tSceneGpuBackend* b) { scene_set_antialiasing(b, 3); }},
      {"cull back", [](tSceneGpuBackend* b) { scene_set_culling(b, 2); }},
      {"msaa 2x", [](tSceneGpuBackend* b) { scene_set_antialiasing(b, 1); }},
      {"cull default", [](tSceneGpuBackend* b) { scene_set_culling(b, 0); }},
      {"msaa 4x again", [](tSceneGpuBackend* b) { scene_set_antialiasing(b, 2); }},
      {"filter anisotropic", [](tSceneGpuBackend* b) { scene_set_texture_filter(b, 2); }},
      {"anisotropy 9", [](tSceneGpuBackend* b) { scene_set_anisotropy(b, 9); }},
      {"trilinear", [](tSceneGpuBackend* b) { scene_set_trilinear(b, 1); }},
      {"no mipmaps", [](tSceneGpuBackend* b) { scene_set_disable_mipmaps(b, 1); }},
      {"filter bilinear", [](tSceneGpuBackend* b) { scene_set_texture_filter(b, 1); }},
      {"transparent borders", [](tSceneGpuBackend* b) { scene_set_transparent_borders(b, 1); }},
      {"msaa off", [](tSceneGpuBackend* b) { scene_set_antialiasing(b, 0); }},
      {"msaa 5", [](tSceneGpuBackend* b) { scene_set_antialiasing(b, 5); }},
  };
  for (const tChange& change : changes) {
    change.apply(scene_);
    EXPECT_TRUE(scene_pipelines_complete(scene_)) << change.name;
    EXPECT_NE(scene_->pMeshPipeline, nullptr) << change.name;
    EXPECT_NE(scene_->pShadowMeshPipeline, nullptr) << change.name;
    EXPECT_NE(scene_->pHudPipeline, nullptr) << change.name;
    EXPECT_NE(scene_->pColourQuadPipeline, nullptr) << change.name;
    EXPECT_NE(scene_->pTexturedQuadPipeline, nullptr) << change.name;
    EXPECT_NE(scene_->pSceneSampler, nullptr) << change.name;
    // The quads face the camera, and cull modes 0 and 2 both keep front faces, so all kinds must
    // appear after any of these changes. Mode 3 would hide some and is not in the list.
    EXPECT_EQ(drawn_kinds(scene_, false), std::vector<bool>(SCENE_DRAW_KINDS, true)) << change.name;
  }
}

TEST_F(SceneSettings, WireframeDrawsOnlyEdges) {
  upload_plain_tile(scene_);
  constexpr int size = 64;
  aim_camera_forward(scene_, size, size);
  // Queues one quad, renders a frame and counts the pixels that differ from the clear colour. Each
  // call queues its own quad, so the calls before, during and after wireframe draw the same scene.
  const auto covered = [this] {
    tSceneVertex v[6];
    quad_vertices(scene_, -0.5f, -0.5f, 0.5f, 0.5f, 100.0f, v);
    EXPECT_TRUE(scene_queue_draw(scene_, scene_slot_texture(scene_, 0, 0), v, 6, SCENE_KIND_OPAQUE, 0));
    const float clear[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(render_test_frame(scene_, size, size, clear, &pixels));
    int count = 0;
    // Pixels are four bytes apart and the red byte alone is tested, which suffices because the
    // tile's colour is far from grey in each channel.
    for (size_t i = 0; i < pixels.size(); i += 4) count += std::abs(pixels[i] - 128) > 8 ? 1 : 0;
    return count;
  };
  const int solid = covered();
  scene_set_wireframe(scene_, 1);
  EXPECT_TRUE(scene_pipelines_complete(scene_));
  EXPECT_NE(scene_->pMeshPipeline, nullptr);
  EXPECT_NE(scene_->pShadowMeshPipeline, nullptr);
  const int lines = covered();
  scene_set_wireframe(scene_, 0);
  // The quad spans half of clip space both ways, 32 by 32 of the 64 by 64 pixels, or 1024. The
  // margin of 70 is about two rows, for differences in edge coverage.
  EXPECT_NEAR(solid, 32 * 32, 70);
  // Four sides of about 32 pixels and a diagonal come to roughly 160. The bounds, 64 and about
  // 341, leave room for how a driver rasterises lines yet still rule out an empty or filled quad.
  EXPECT_GT(lines, 64);
  EXPECT_LT(lines, solid / 3);
  // Turning wireframe off must bring back exactly the same coverage, which shows that the fill
  // mode was restored.
  EXPECT_EQ(covered(), solid);
}

}  // namespace
