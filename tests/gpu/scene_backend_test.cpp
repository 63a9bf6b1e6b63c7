// The scene back end's creation on a real device: every pipeline, sampler,
// buffer and solid texture exists, windowless and windowed; the shader
// format rule; a device without a usable format fails creation whole with
// the pipeline line; the one-step texture and buffer makers.
#include <gtest/gtest.h>

#include "gpu/gpu_resources.h"
#include "gpu/scene_gpu_backend.h"
#include "gpu/scene_shaders.h"
#include "tests/gpu/gpu_test_support.h"

namespace {

// Uses non-fatal checks, so one run names every handle that is missing. It reads through b at
// once, so a caller must have asserted that b is not null.
void expect_complete(const tSceneGpuBackend* b) {
  EXPECT_TRUE(scene_pipelines_complete(b));
  EXPECT_NE(b->pMeshPipeline, nullptr);
  EXPECT_NE(b->pShadowMeshPipeline, nullptr);
  EXPECT_NE(b->pHudPipeline, nullptr);
  EXPECT_NE(b->pColourQuadPipeline, nullptr);
  EXPECT_NE(b->pTexturedQuadPipeline, nullptr);
  EXPECT_NE(b->pSceneSampler, nullptr);
  EXPECT_NE(b->pNoMipSampler, nullptr);
  for (SDL_GPUTexture* solid : b->apSolidTextures) EXPECT_NE(solid, nullptr);
  EXPECT_NE(b->pHudQuadBuffer, nullptr);
  EXPECT_NE(b->pVertexBuffer, nullptr);
  EXPECT_NE(b->pSkyBuffer, nullptr);
  EXPECT_NE(b->pColourQuadBuffer, nullptr);
  EXPECT_NE(b->pTexturedQuadBuffer, nullptr);
}

using SceneBackend = GpuTest;

// The defaults are read from a back end nothing has drawn with or configured yet, so a changed
// starting value shows up here first.
TEST_F(SceneBackend, WindowlessCreationBuildsEverythingWithDefaults) {
  // The capture has to exist before the creation call, or a pipeline failure logged during it
  // would be missed.
  LogCapture log;
  tSceneGpuBackend* b = scene_gpu_backend_create_windowless(device_);
  ASSERT_NE(b, nullptr) << SDL_GetError();
  EXPECT_FALSE(log.contains("pipeline creation failed"));
  expect_complete(b);
  EXPECT_EQ(b->eColourFormat, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(b->pWindow, nullptr);
  // With a horizon colour of -1, scene_upload_sky yields no vertices, so a new back end draws no
  // sky fan until scene_set_horizon gives it a colour.
  EXPECT_EQ(b->nHorizonColour, -1);
  EXPECT_EQ(b->nMsaaLevel, 0);
  EXPECT_EQ(b->nAnisotropy, 3);
  EXPECT_FLOAT_EQ(b->fRenderScale, 1.0f);
  EXPECT_FLOAT_EQ(b->fGamma, 1.0f);
  EXPECT_FLOAT_EQ(b->aFogColour[0], 0.7f);
  EXPECT_FLOAT_EQ(b->aFogColour[1], 0.75f);
  EXPECT_FLOAT_EQ(b->aFogColour[2], 0.8f);
  EXPECT_FLOAT_EQ(b->aFogColour[3], 1.0f);
  EXPECT_FLOAT_EQ(b->aSkyColour[0], 0.25f);
  EXPECT_FLOAT_EQ(b->aSkyColour[1], 0.45f);
  EXPECT_FLOAT_EQ(b->aSkyColour[2], 0.75f);
  for (int slot : b->aSlotSets) EXPECT_EQ(slot, 0);
  scene_gpu_backend_destroy(b);
}

// The window must be claimed for the device before creation, because the swapchain format can only
// be asked for a claimed window. The expected colour format is queried rather than fixed, since it
// depends on the platform.
TEST_F(SceneBackend, WindowedBackEndDrawsInTheSwapchainFormat) {
  SDL_Window* window = SDL_CreateWindow("scene back end", 64, 40, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  ASSERT_TRUE(SDL_ClaimWindowForGPUDevice(device_, window)) << SDL_GetError();
  LogCapture log;
  tSceneGpuBackend* b = scene_gpu_backend_create(device_, window);
  ASSERT_NE(b, nullptr) << SDL_GetError();
  EXPECT_FALSE(log.contains("pipeline creation failed"));
  EXPECT_EQ(b->eColourFormat, SDL_GetGPUSwapchainTextureFormat(device_, window));
  EXPECT_EQ(b->pWindow, window);
  expect_complete(b);
  // Taken down in reverse order: the back end that draws to the window, then the device's claim on
  // it, then the window itself.
  scene_gpu_backend_destroy(b);
  SDL_ReleaseWindowFromGPUDevice(device_, window);
  SDL_DestroyWindow(window);
}

// Needs no device: the choice depends only on the mask of accepted formats and on three flags
// saying which forms the program has.
TEST(SceneShaderFormat, TriesSpirvThenMslThenDxil) {
  constexpr SDL_GPUShaderFormat SPIRV = SDL_GPU_SHADERFORMAT_SPIRV, MSL = SDL_GPU_SHADERFORMAT_MSL,
                                DXIL = SDL_GPU_SHADERFORMAT_DXIL, NONE = SDL_GPU_SHADERFORMAT_INVALID;
  struct tCase {
    SDL_GPUShaderFormat accepted;
    bool spirv, msl, dxil;
    SDL_GPUShaderFormat chosen;
  };
  // The first accepted format in the order SPIR-V, MSL, DXIL decides. MSL | DXIL with every form
  // present gives MSL, because the SPIR-V bit is absent.
  const tCase cases[] = {
      {SPIRV | MSL | DXIL, true, true, true, SPIRV},
      {MSL | DXIL, true, true, true, MSL},
      {DXIL, true, true, true, DXIL},
      // Direct 3D 12 with this build's programs, which have no DXIL form.
      {DXIL, true, true, false, NONE},
      {SDL_GPU_SHADERFORMAT_DXBC | SDL_GPU_SHADERFORMAT_METALLIB, true, true, true, NONE},
      {0, true, true, true, NONE},
      // A format the device takes first but the program lacks gives no shader.
      {SPIRV | MSL, false, true, true, NONE},
  };
  for (const tCase& c : cases)
    EXPECT_EQ(scene_shader_pick_format(c.accepted, c.spirv, c.msl, c.dxil), c.chosen) << c.accepted;
  // The built-in programs themselves. A SPIR-V module is a run of 4-byte words behind a five-word
  // header, so a real one is longer than 20 bytes and a multiple of 4. The Metal entry point is
  // main0, as Metal does not allow a shader function called main. The empty DXIL forms are what
  // makes the DXIL mask fail in the next test.
  for (const tShaderProgram& p : scene_shader_programs) {
    EXPECT_GT(p.uiSpirvSize, 20u) << p.pName;
    EXPECT_EQ(p.uiSpirvSize % 4, 0u) << p.pName;
    EXPECT_NE(std::string(p.pMsl, p.uiMslLength).find(" main0("), std::string::npos) << p.pName;
    EXPECT_EQ(p.uiDxilSize, 0u) << p.pName;
  }
}

TEST_F(SceneBackend, DeviceWithoutUsableFormatFailsWithThePipelineLine) {
  // A device that takes only formats this build has no programs for: DXIL
  // (Direct 3D 12; the DXIL forms are empty), or none of the three.
  for (SDL_GPUShaderFormat mask : {SDL_GPUShaderFormat{SDL_GPU_SHADERFORMAT_DXIL},
                                   SDL_GPUShaderFormat{SDL_GPU_SHADERFORMAT_DXBC}}) {
    // The override is global, so it is put back to 0 straight after creation and before any
    // assertion; an early return would otherwise leave it set for later tests.
    scene_shader_formats_override = mask;
    LogCapture log;
    tSceneGpuBackend* b = scene_gpu_backend_create_windowless(device_);
    scene_shader_formats_override = 0;
    EXPECT_EQ(b, nullptr);
    scene_gpu_backend_destroy(b);
    // Fatal, because lines[0] is read below. Exactly one line also means that the failure is not
    // reported once per pipeline.
    ASSERT_EQ(log.lines.size(), 1u) << mask;
    const std::string expected =
        "scene_render_gpu: scene pipeline creation failed format=" +
        std::to_string(static_cast<int>(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM)) +
        " opaque=0 blend=0 building=0 bfBuilding=0 sign=0 signBk=0 signDepth=0 signBkDepth=0 tree=0 wall=0 "
        "bfWall=0 shadow=0 darken=0 darkenBorder=0 sky=0 opaqueWhole=0 buildingWhole=0 bfBuildingWhole=0: ";
    // Only the part up to the last colon and space is compared; the text that follows it is left
    // free.
    EXPECT_EQ(log.lines[0].substr(0, expected.size()), expected);
  }
  EXPECT_EQ(scene_gpu_backend_create(nullptr, nullptr), nullptr);
  scene_gpu_backend_destroy(nullptr);
}

TEST_F(SceneBackend, TexturesAndBuffersFromCpuData) {
  struct tLevels {
    int w, h, levels;
  };
  // A level for each halving of the longer side down to 1, rounding down: 128x64 goes 128, 64, 32,
  // 16, 8, 4, 2, 1, which is 8 levels, and 3x5 goes 5, 2, 1, which is 3.
  for (const tLevels& c : {tLevels{1, 1, 1}, {4, 4, 3}, {32, 32, 6}, {64, 64, 7}, {128, 64, 8}, {3, 5, 3}})
    EXPECT_EQ(gpu_texture_mip_levels(c.w, c.h), c.levels) << c.w << "x" << c.h;

  // Red, green, blue and white: each colour channel is 255 in two of the four pixels, so the
  // average is 127.5, and alpha is 255 throughout. Hence the 128 within 1 and the exact 255
  // expected of the small level.
  const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(gpu_texture_create_rgba(nullptr, pixels, 2, 2, true), nullptr);
  EXPECT_EQ(gpu_texture_create_rgba(device_, nullptr, 2, 2, true), nullptr);
  EXPECT_EQ(gpu_texture_create_rgba(device_, pixels, 0, 2, true), nullptr);
  EXPECT_EQ(gpu_texture_create_rgba(device_, pixels, 2, -1, true), nullptr);

  // Level 0 holds the pixels; the generated 1x1 level is their average.
  SDL_GPUTexture* texture = gpu_texture_create_rgba(device_, pixels, 2, 2, true);
  ASSERT_NE(texture, nullptr) << SDL_GetError();
  uint8_t level0[16], level1[4];
  ASSERT_TRUE(gpu_texture_download_rgba(device_, texture, 0, 2, 2, level0));
  EXPECT_EQ(std::vector<uint8_t>(level0, level0 + 16), std::vector<uint8_t>(pixels, pixels + 16));
  ASSERT_TRUE(gpu_texture_download_rgba(device_, texture, 1, 1, 1, level1));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(level1[c], 128, 1) << c;
  EXPECT_EQ(level1[3], 255);
  SDL_ReleaseGPUTexture(device_, texture);

  // A 1x1 mipmapped texture has its one level and no generation.
  texture = gpu_texture_create_rgba(device_, pixels, 1, 1, true);
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(gpu_texture_download_rgba(device_, texture, 0, 1, 1, level1));
  EXPECT_EQ(std::vector<uint8_t>(level1, level1 + 4), std::vector<uint8_t>(pixels, pixels + 4));
  SDL_ReleaseGPUTexture(device_, texture);

  const float data[3] = {1, 2, 3};
  EXPECT_EQ(gpu_buffer_create_with_data(device_, GPU_BUFFER_VERTEX, data, 0), nullptr);
  // A usage of 3 is neither vertex nor index. Data and size are the ones accepted in the loop
  // below, so the usage alone causes the refusal.
  EXPECT_EQ(gpu_buffer_create_with_data(device_, 3, data, sizeof data), nullptr);
  for (int usage : {GPU_BUFFER_VERTEX, GPU_BUFFER_INDEX}) {
    SDL_GPUBuffer* buffer = gpu_buffer_create_with_data(device_, usage, data, sizeof data);
    EXPECT_NE(buffer, nullptr) << usage;
    if (buffer) SDL_ReleaseGPUBuffer(device_, buffer);
  }
}

}  // namespace
