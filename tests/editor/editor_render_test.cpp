// The editor's render back end below the interface: what its overlays put
// into the 8-bit frame on a generated track, the frame sizes, the material
// table growing with the track's materials, and the windowless GPU path's
// switches and readback through a GPU back end of the test's own.
#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_init.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/angle_tables.h"
#include "base/screen.h"
#include "core/moving_sections.h"
#include "editor/editor_overlay.h"
#include "editor/editor_render.h"
#include "editor/editor_view.h"
#include "tests/core/race_fixture.h"
#include "track/gpu_backend.h"
#include "track/track_data.h"
#include "track/track_stage.h"

namespace {

std::string data_root() {
  const std::string& data = generated_data_folder();
  return data.substr(0, data.rfind('/'));
}

class EditorRender : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_reset_all();
    track_stage_init(&stage_);
  }
  void TearDown() override {
    editor_reset_all();
    track_stage_free(&stage_);
  }
  void load(const char* name) {
    const std::string path = data_root() + "/TRACKS/" + name;
    char message[256];
    ASSERT_EQ(stage_track_file(path.c_str(), &stage_, message, sizeof message), 0) << message;
    ASSERT_EQ(load_editor_track(path.c_str(), &stage_, generated_data_folder().c_str(),
                                generated_data_folder().c_str(), ZANTOR_ED_RENDERER_SOFTWARE, false, error_,
                                sizeof error_),
              0)
        << error_;
  }
  void overlay(uint32_t flags, int32_t start = -1, int32_t end = -1) {
    tEdOverlayState s = {sizeof s, 3, flags, start, end, 0x3FFF, 0, 0, 0};
    editor_overlay_set(&s);
  }
  // The camera 3000 units before a chunk's road centre and 800 above it,
  // looking at it.
  void look_at_chunk(int32_t chunk) {
    float target[3], from[3];
    ASSERT_TRUE(editor_chunk_centre(chunk, target));
    ASSERT_TRUE(editor_chunk_centre((chunk + chunk_count - 4) % chunk_count, from));
    const double dx = target[0] - from[0], dy = target[1] - from[1];
    const double yaw = std::atan2(dy, dx) * 180 / M_PI;
    const double horizontal = std::sqrt(dx * dx + dy * dy);
    const double pitch = std::atan2(target[2] + 300 - (from[2] + 800), horizontal) * 180 / M_PI;
    const tEdCameraState c = {sizeof c, 1, from[0], from[1], from[2] + 800, static_cast<float>(yaw),
                              static_cast<float>(pitch)};
    editor_camera_set(&c, nullptr, 0);
  }
  // Renders and counts the pixels of one palette colour in the 8-bit frame.
  int colour_pixels(uint8_t colour) {
    std::vector<uint8_t> rgba(320 * 200 * 4);
    EXPECT_EQ(render_editor_scene(rgba.data(), static_cast<uint32_t>(rgba.size()), 320 * 4, 320, 200, error_,
                                  sizeof error_),
              0)
        << error_;
    int n = 0;
    for (int i = 0; i < 320 * 200; ++i) n += screen_buffer[i] == colour;
    return n;
  }
  tTrackStage stage_;
  char error_[512] = "";
};

TEST_F(EditorRender, SignsHighlightsAndTowersReachTheFrameInTheirColours) {
  load("OVAL.TRK");
  int32_t flagged = -1;
  for (int32_t k = 0; k < chunk_count && flagged < 0; ++k)
    if (editor_chunk_flagged(k)) flagged = k;
  ASSERT_GE(flagged, 0) << "the generated oval has flagged chunks";
  look_at_chunk(flagged);
  overlay(EDITOR_OVERLAY_CLASS_FILTER);
  const int plain_143 = colour_pixels(143), plain_218 = colour_pixels(218);
  overlay(EDITOR_OVERLAY_CLASS_FILTER | EDITOR_OVERLAY_FLAGGED);
  EXPECT_GT(colour_pixels(143), plain_143 + 10) << "signs on flagged chunks";
  overlay(EDITOR_OVERLAY_CLASS_FILTER | EDITOR_OVERLAY_SELECTION, flagged + 1, flagged);
  EXPECT_GT(colour_pixels(218), plain_218 + 500) << "the selected chunks";

  int32_t moving = -1;
  ASSERT_EQ(editor_moving_section_count(), 1);
  ASSERT_TRUE(editor_moving_section_chunk(0, &moving));
  look_at_chunk(moving);
  overlay(EDITOR_OVERLAY_CLASS_FILTER);
  const int plain_255 = colour_pixels(255);
  overlay(EDITOR_OVERLAY_CLASS_FILTER | EDITOR_OVERLAY_MOVING);
  EXPECT_GT(colour_pixels(255), plain_255 + 10) << "the sign on the moving section";

  // The towers stand where the tower query says; the overlay draws them in
  // their colour (231) even without the filter showing other classes.
  float position[3];
  int32_t tower_chunk = -1;
  ASSERT_TRUE(editor_tower(0, &tower_chunk, position, nullptr));
  look_at_chunk(tower_chunk);
  overlay(0);
  const int hidden = colour_pixels(231);
  overlay(EDITOR_OVERLAY_TOWERS);
  EXPECT_GT(colour_pixels(231), hidden + 10) << "the towers";
}

TEST_F(EditorRender, HighResolutionFillsTheScreenBufferAndScalesIntoTheHostBuffer) {
  load("OVAL.TRK");
  tEdGraphicsSettings s = {sizeof s, 2, 1, 0, 0, 0, 0, 0, 1.0f, 0, 1};
  ASSERT_EQ(apply_graphics_settings(&s, error_, sizeof error_), 0) << error_;
  EXPECT_EQ(screen_mode_width, 640);
  EXPECT_EQ(screen_mode_height, 400);
  look_at_chunk(10);
  // A 640x400 frame into a 320x100 buffer with a wider stride: fitted at
  // 160x100 in the middle, black beside it, the stride's tail untouched.
  const int stride = 320 * 4 + 16;
  std::vector<uint8_t> rgba(static_cast<size_t>(stride) * 100, 0xEE);
  ASSERT_EQ(render_editor_scene(rgba.data(), static_cast<uint32_t>(rgba.size()), stride, 320, 100, error_,
                                sizeof error_),
            0)
      << error_;
  int nonblack_inside = 0;
  for (int y = 0; y < 100; ++y) {
    const uint8_t* row = rgba.data() + y * stride;
    EXPECT_EQ(row[4 * 10], 0) << "left bar";
    EXPECT_EQ(row[4 * 10 + 3], 255);
    EXPECT_EQ(row[4 * 300 + 1], 0) << "right bar";
    EXPECT_EQ(row[320 * 4 + 15], 0xEE) << "beyond the row";
    for (int x = 80; x < 240; ++x) nonblack_inside += row[4 * x] | row[4 * x + 1] | row[4 * x + 2] ? 1 : 0;
  }
  EXPECT_GT(nonblack_inside, 160 * 100 / 2);
  s.uiHighResolution = 0;
  ASSERT_EQ(apply_graphics_settings(&s, error_, sizeof error_), 0);
  EXPECT_EQ(screen_mode_width, 320);
}

TEST_F(EditorRender, MaterialTableGrowsPastItsFirstSizeAndExtractionsAgree) {
  if (sin_table[4096] == 0) build_angle_tables();
  tTestTrack t;
  t.iChunks = 200;
  t.iWallWord = 0;
  build_test_track(t);
  // 600 surfaces in 512 flat colours and shade levels: 512 materials.
  for (int k = 0; k < 200; ++k)
    for (int s = 0; s < 3; ++s) {
      const int v = (3 * k + s) % 512;
      chunk_surface_words[k][s] = v < 256 ? v : 0x200000 | (v - 256);
    }
  tEditorGeometry a = {}, b = {};
  ASSERT_EQ(extract_track_geometry(&a, error_, sizeof error_), 0) << error_;
  ASSERT_EQ(extract_track_geometry(&b, error_, sizeof error_), 0) << error_;
  EXPECT_EQ(a.uiPrimitiveCount, 600u);
  EXPECT_EQ(a.uiMaterialCount, 512u);
  ASSERT_EQ(b.uiMaterialCount, a.uiMaterialCount);
  EXPECT_EQ(std::memcmp(a.pMaterials, b.pMaterials, sizeof(tEdMaterial) * a.uiMaterialCount), 0);
  EXPECT_EQ(std::memcmp(a.pVertices, b.pVertices, sizeof(tEdVertex) * a.uiVertexCount), 0);
  // Materials in the order of their first surfaces: chunk 100's road
  // (word 1, value 301) is primitive 300 and brings material 300, shade
  // level 45; its left verge (value 300) shade level 44.
  EXPECT_EQ(a.pMaterials[5].uiKind, 2u);
  EXPECT_EQ(a.pMaterials[5].uiColour, 5u);
  EXPECT_EQ(a.pMaterials[300].uiKind, 3u);
  EXPECT_EQ(a.pMaterials[300].uiShadeLevel, 45u);
  EXPECT_EQ(a.pMaterials[301].uiShadeLevel, 44u);
  EXPECT_EQ(a.pMaterials[300].uiFlags, 1u);
  EXPECT_EQ(a.pPrimitives[300].iMaterial, 300);
  EXPECT_EQ(a.pPrimitives[300].uiOwner, 100u);
  EXPECT_EQ(a.pPrimitives[300].iSecondMaterial, -1);
  editor_geometry_release(&a);
  editor_geometry_release(&b);
  EXPECT_EQ(extract_track_geometry(nullptr, error_, sizeof error_), 1);
  EXPECT_STREQ(error_, "geometry extraction requires an output");
}

// ---- the GPU path, behind a GPU back end of the test's own ----

struct tFakeScene {
  int readbacks = 0;
  int width = 0, height = 0, stride = 0;
  bool fail_game_backend = false;
};
tFakeScene fake;
uint8_t fake_objects[2];

tSceneGpuBackend* fake_scene_create(SDL_GPUDevice* device, SDL_Window*) {
  return device ? reinterpret_cast<tSceneGpuBackend*>(&fake_objects[0]) : nullptr;
}
tGameGpuBackend* fake_game_create(SDL_GPUDevice*) {
  if (fake.fail_game_backend) return nullptr;
  return reinterpret_cast<tGameGpuBackend*>(&fake_objects[1]);
}
bool fake_readback(tSceneGpuBackend*, uint8_t* pixels, size_t size, int stride, int width, int height) {
  ++fake.readbacks;
  fake.width = width;
  fake.height = height;
  fake.stride = stride;
  if (static_cast<size_t>(stride) * height > size) return false;
  for (int y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0x5A, 4 * width);
  return true;
}
uint32_t fake_formats() { return SDL_GPU_SHADERFORMAT_SPIRV; }

class EditorGpu : public EditorRender {
 protected:
  void SetUp() override {
    EditorRender::SetUp();
    fake = {};
    // A windowless device needs the video subsystem for Vulkan. The X
    // library SDL loads for it keeps some state for good: held loaded, it
    // can be named in the sanitizer build's leak suppressions.
    dlopen("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) GTEST_SKIP() << "no video: " << SDL_GetError();
    video_ = true;
    tGpuBackendInterface api{};
    api.scene_gpu_backend_create = fake_scene_create;
    api.game_gpu_backend_create = fake_game_create;
    api.scene_render_frame_readback = fake_readback;
    api.scene_shader_formats = fake_formats;
    gpu_backend_install(&api);
    if (!SDL_GPUSupportsShaderFormats(SDL_GPU_SHADERFORMAT_SPIRV, nullptr)) GTEST_SKIP() << "no SPIR-V GPU here";
  }
  void TearDown() override {
    EditorRender::TearDown();
    gpu_backend_install(nullptr);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool video_ = false;
};

TEST_F(EditorRender, WithoutAGpuBackEndOnlySoftwareIsOffered) {
  EXPECT_EQ(editor_renderer_availability(), 1u);
  EXPECT_EQ(switch_renderer(ZANTOR_ED_RENDERER_GPU, error_, sizeof error_), 4);
  EXPECT_STREQ(error_, "windowless GPU renderer is unavailable");
  EXPECT_EQ(editor_current_renderer(), 0u);
  // The load's own fallback: software when allowed, else the GPU's failure.
  const std::string path = data_root() + "/TRACKS/OVAL.TRK";
  char message[256];
  ASSERT_EQ(stage_track_file(path.c_str(), &stage_, message, sizeof message), 0);
  EXPECT_EQ(load_editor_track(path.c_str(), &stage_, generated_data_folder().c_str(), generated_data_folder().c_str(),
                              ZANTOR_ED_RENDERER_GPU, false, error_, sizeof error_),
            4);
  EXPECT_EQ(load_editor_track(path.c_str(), &stage_, generated_data_folder().c_str(), generated_data_folder().c_str(),
                              ZANTOR_ED_RENDERER_GPU, true, error_, sizeof error_),
            0)
      << error_;
  EXPECT_EQ(editor_current_renderer(), 1u);
}

TEST_F(EditorGpu, RendersAreReadBackIntoTheHostBufferAtItsSize) {
  EXPECT_EQ(editor_renderer_availability(), 3u);
  ASSERT_EQ(switch_renderer(ZANTOR_ED_RENDERER_GPU, error_, sizeof error_), 0) << error_;
  EXPECT_EQ(editor_current_renderer(), 2u);
  load("OVAL.TRK");
  // The GPU draws at 640x400 whatever the settings ask of the software path.
  tEdGraphicsSettings s = {sizeof s, 2, 2, 2, 1, 1, 1, 1, 0.5f, -1.0f, 0};
  ASSERT_EQ(apply_graphics_settings(&s, error_, sizeof error_), 0) << error_;
  EXPECT_EQ(screen_mode_width, 640);
  look_at_chunk(10);
  std::vector<uint8_t> rgba(800 * 4 * 300);
  ASSERT_EQ(render_editor_scene(rgba.data(), static_cast<uint32_t>(rgba.size()), 800 * 4, 800, 300, error_,
                                sizeof error_),
            0)
      << error_;
  EXPECT_EQ(fake.readbacks, 1);
  EXPECT_EQ(fake.width, 800);
  EXPECT_EQ(fake.height, 300);
  EXPECT_EQ(rgba[4 * 799 + 800 * 4 * 299], 0x5A);
  // Back to software and on to the GPU again: the device is kept.
  ASSERT_EQ(switch_renderer(ZANTOR_ED_RENDERER_SOFTWARE, error_, sizeof error_), 0);
  ASSERT_EQ(render_editor_scene(rgba.data(), static_cast<uint32_t>(rgba.size()), 800 * 4, 800, 300, error_,
                                sizeof error_),
            0);
  EXPECT_EQ(fake.readbacks, 1);
  ASSERT_EQ(switch_renderer(ZANTOR_ED_RENDERER_GPU, error_, sizeof error_), 0) << error_;
}

TEST_F(EditorGpu, ASwitchThatCannotBindTheDeviceKeepsSoftware) {
  ASSERT_EQ(switch_renderer(ZANTOR_ED_RENDERER_SOFTWARE, error_, sizeof error_), 0);
  load("OVAL.TRK");
  fake.fail_game_backend = true;
  EXPECT_EQ(switch_renderer(ZANTOR_ED_RENDERER_GPU, error_, sizeof error_), 9);
  EXPECT_STREQ(error_, "GPU renderer switch failed while preserving software mode: game GPU backend allocation failed");
  EXPECT_EQ(editor_current_renderer(), 1u);
  // The settings fall back to software the same way.
  tEdGraphicsSettings s = {sizeof s, 2, 2, 0, 0, 0, 0, 0, 1.0f, 0, 1};
  ASSERT_EQ(apply_graphics_settings(&s, error_, sizeof error_), 0) << error_;
  EXPECT_EQ(editor_current_renderer(), 1u);
  EXPECT_EQ(screen_mode_width, 640);
  look_at_chunk(10);
  std::vector<uint8_t> rgba(320 * 200 * 4);
  ASSERT_EQ(render_editor_scene(rgba.data(), static_cast<uint32_t>(rgba.size()), 320 * 4, 320, 200, error_,
                                sizeof error_),
            0)
      << error_;
  EXPECT_EQ(fake.readbacks, 0);
}

}  // namespace
