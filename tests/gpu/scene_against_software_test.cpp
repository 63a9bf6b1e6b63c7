// The GPU scene against the software renderer, surface by surface: one
// textured quad of each kind the track, the buildings and the signs emit,
// sent through the game's own path (the surface emitter and the game-view
// facade) once in software and once on the GPU, and the texel seen at the
// middle of each block of its tiles, in both pictures, against the texel it
// must be. The fixtures keep clear of what the two renderers do differently
// by design: each quad faces the camera (no perspective, the software's
// affine fill is exact), its tiles are magnified four times (no mip level
// below the first), quads never overlap (no depth order against the painter's
// order), and the software draws each quad whole (a quad it subdivides, near
// the camera, shows a pair's first tile alone).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/screen.h"
#include "gpu/gpu.h"
#include "platform/png_writer.h"
#include "platform/settings.h"
#include "tests/gpu/gpu_test_support.h"
#include "track/game_renderer.h"
#include "track/rasteriser.h"
#include "track/surface_emission.h"
#include "track/texture_packs.h"
#include "track/track_data.h"

namespace {

constexpr int W = 640, H = 400;
constexpr int TILES = 8;

// Tile t (four to a row of the 256-wide page) is four blocks of 32 x 32:
// index 1 + 4t at the top left, then top right, bottom left, bottom right.
uint8_t block_texel(int x, int y) {
  const int tile = (y / 64) * 4 + x / 64;
  return static_cast<uint8_t>(1 + 4 * tile + ((x % 64) >= 32 ? 1 : 0) + ((y % 64) >= 32 ? 2 : 0));
}

// Where the quad is seen from: in front of a wall, behind it, above a floor;
// behind it as the buildings emit a face turned away, its corners reversed.
enum tView { FRONT, BEHIND, ABOVE, BEHIND_REVERSED };

struct tCase {
  const char* name;
  uint32_t word;  // the surface word
  int mode;       // 0: a track surface; 666, 667: a building face
  tView view;
  bool pair, signs_on_top;
  int texels[8];  // the palette index seen at the 4 x 2 sample points
};

// The samples: columns in the middle of each 64-pixel quarter of the quad's
// 256 pixels (x 192..447), rows in the middle of its two halves (y 120..279).
constexpr int SAMPLE_X[4] = {224, 288, 352, 416};
constexpr int SAMPLE_Y[2] = {160, 240};

// Tile 3's back tile is 5, in the track set and in the building set.
constexpr uint32_t BACK = POLY_BACK_TEXTURE;
const tCase CASES[] = {
    {"track tile 0", 0x100, 0, FRONT, false, false, {1, 1, 2, 2, 3, 3, 4, 4}},
    {"track tile 1", 0x101, 0, FRONT, false, false, {5, 5, 6, 6, 7, 7, 8, 8}},
    {"mirrored", POLY_MIRROR | 0x100, 0, FRONT, false, false, {2, 2, 1, 1, 4, 4, 3, 3}},
    {"flipped", POLY_FLIP | 0x100, 0, FRONT, false, false, {3, 3, 4, 4, 1, 1, 2, 2}},
    {"road from above", 0x104, 0, ABOVE, false, false, {17, 17, 18, 18, 19, 19, 20, 20}},
    {"tile pair", POLY_TEXTURE_PAIR | 0x102, 0, FRONT, true, false, {9, 10, 13, 14, 11, 12, 15, 16}},
    {"tile pair from behind", POLY_TEXTURE_PAIR | 0x102, 0, BEHIND, true, false, {14, 13, 10, 9, 16, 15, 12, 11}},
    {"pair on the floor", POLY_TEXTURE_PAIR | 0x100, 0, ABOVE, true, false, {1, 2, 5, 6, 3, 4, 7, 8}},
    {"two-sided wall", POLY_WINDING_FIX | 0x101, 0, FRONT, false, false, {5, 5, 6, 6, 7, 7, 8, 8}},
    {"two-sided wall from behind", POLY_WINDING_FIX | 0x101, 0, BEHIND, false, false, {6, 6, 5, 5, 8, 8, 7, 7}},
    {"back texture", BACK | 0x103, 0, FRONT, false, false, {13, 13, 14, 14, 15, 15, 16, 16}},
    {"back texture from behind", BACK | 0x103, 0, BEHIND, false, false, {22, 22, 21, 21, 24, 24, 23, 23}},
    {"building", 0x102, 666, FRONT, false, false, {9, 9, 10, 10, 11, 11, 12, 12}},
    {"building from behind", POLY_WINDING_FIX | 0x102, 666, BEHIND_REVERSED, false, false, {12, 12, 11, 11, 10, 10, 9, 9}},
    {"building direct tile", POLY_DIRECT_TILE | 0x106, 666, FRONT, false, false, {25, 25, 26, 26, 27, 27, 28, 28}},
    {"sign", 0x100000 | 0x103, 667, FRONT, false, false, {13, 13, 14, 14, 15, 15, 16, 16}},
    {"sign on top", 0x100000 | 0x103, 667, FRONT, false, true, {13, 13, 14, 14, 15, 15, 16, 16}},
    {"sign from behind", 0x100000 | POLY_WINDING_FIX | 0x103, 667, BEHIND_REVERSED, false, false, {16, 16, 15, 15, 14, 14, 13, 13}},
    {"sign on top from behind", 0x100000 | POLY_WINDING_FIX | 0x103, 667, BEHIND_REVERSED, false, true, {16, 16, 15, 15, 14, 14, 13, 13}},
    {"tree card", 0x400000 | 0x105, 666, FRONT, false, false, {21, 21, 22, 22, 23, 23, 24, 24}},
    {"flat colour", 9, 0, FRONT, false, false, {9, 9, 9, 9, 9, 9, 9, 9}},
};

struct tPicture {
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * W + x) * 4]; }
};

class GpuSceneAgainstSoftware : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    gpu_renderers_install();
    set_test_palette();
    page_ = make_page(256, 128, block_texel);
    saved_signs_on_top_ = g_signs_on_top;
    r_ = game_render_create(device_, nullptr);
    ASSERT_NE(r_, nullptr);
    renderer = r_;  // the software subdivision draws through the game's renderer
  }
  void TearDown() override {
    game_render_destroy(r_);
    renderer = nullptr;
    g_signs_on_top = saved_signs_on_top_;
    clear_texture_tables();
    GpuTest::TearDown();
  }

  // The page as the track (set 0) and the buildings (set 17) load it.
  void load_textures() {
    clear_texture_tables();
    set_texture_tile_pointers(page_.data(), 0, 0, TILES);
    set_texture_tile_pointers(page_.data(), 17, 0, TILES);
    track_texture_count = building_texture_count = TILES;
    texture_counts[19] = texture_counts[17] = TILES;
    texture_counts[18] = 0;
    back_textures[3] = back_textures[17 * 256 + 3] = 5;
    ASSERT_EQ(game_render_load_texture(r_, page_.data(), 256, 128, 0, 0), 1);
    ASSERT_EQ(game_render_load_texture(r_, page_.data(), 256, 128, 17, 0), 18);
  }

  // One frame holding the case's quad: 800 x 500 units at 1000 from the
  // camera (view distance 160, scale 128: 256 x 160 pixels in the middle).
  tPicture draw(bool gpu, const tCase& c, int msaa) {
    game_render_set_software(r_, gpu ? 0 : 1);
    game_render_set_antialiasing(r_, msaa);
    g_signs_on_top = c.signs_on_top ? 1 : 0;
    game_render_begin_frame(r_);
    load_textures();
    std::vector<uint8_t> frame(static_cast<size_t>(W) * H, 0);
    screen_width = W;
    screen_height = H;
    game_render_set_frame_buffer(r_, frame.data(), W, W, H);
    game_render_set_target_rect(r_, 0, 0, W, H);
    // Rows of the view rotation: screen right, screen up, depth.
    tSceneCamera camera = {0, 0, 0, 1, 0, 160, 0};
    tSceneProjection projection = {{1, 0, 0, 0, 0, 1, 0, 1, 0}, 128, 160, 99, 0};
    tSurfaceRecord q{};
    if (c.view == ABOVE) {
      camera.fZ = 1000;
      const float down[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
      std::memcpy(projection.aRotation, down, sizeof down);
      q.aCorners[0] = {400, 250, 0, {0, 0}};
      q.aCorners[1] = {-400, 250, 0, {0, 0}};
      q.aCorners[2] = {-400, -250, 0, {0, 0}};
      q.aCorners[3] = {400, -250, 0, {0, 0}};
    } else {
      if (c.view == BEHIND || c.view == BEHIND_REVERSED) {
        camera.fY = 2000;
        const float back[9] = {-1, 0, 0, 0, 0, -1, 0, 1, 0};
        std::memcpy(projection.aRotation, back, sizeof back);
      }
      q.aCorners[0] = {400, 1000, 250, {0, 0}};
      q.aCorners[1] = {-400, 1000, 250, {0, 0}};
      q.aCorners[2] = {-400, 1000, -250, {0, 0}};
      q.aCorners[3] = {400, 1000, -250, {0, 0}};
      if (c.view == BEHIND_REVERSED) {
        std::swap(q.aCorners[0], q.aCorners[3]);
        std::swap(q.aCorners[1], q.aCorners[2]);
      }
    }
    game_render_set_camera(r_, &camera);
    game_render_set_projection(r_, &projection);
    tSurfaceRequest request{};
    request.iChunk = -1;
    request.uiWord = c.word;
    request.iBackWord = -1;
    request.iSet = c.mode ? 17 : 0;
    request.fScale = 1.0f;  // whole: nearer than 1 unit would be subdivided
    request.bPair = request.bDoubling = c.pair ? 1 : 0;
    request.iMode = c.mode ? c.mode : static_cast<int32_t>(OBJECT_MODE_DEFAULT);
    EXPECT_TRUE(emit_track_surface(r_, &q, &request)) << c.name;
    tPicture p;
    p.rgba.resize(static_cast<size_t>(W) * H * 4);
    if (gpu) {
      EXPECT_TRUE(game_render_frame_readback(r_, p.rgba.data(), p.rgba.size(), W * 4, W, H)) << SDL_GetError();
      return p;
    }
    for (int i = 0; i < W * H; ++i) {
      const uint8_t* e = master_palette + 3 * frame[i];
      const uint8_t rgba[4] = {static_cast<uint8_t>(e[0] * 255 / 63), static_cast<uint8_t>(e[2] * 255 / 63),
                               static_cast<uint8_t>(e[1] * 255 / 63), 255};
      std::memcpy(&p.rgba[4 * static_cast<size_t>(i)], rgba, 4);
    }
    game_render_end_frame(r_);
    return p;
  }

  tGameRenderer* r_ = nullptr;
  std::vector<uint8_t> page_;
  uint8_t saved_signs_on_top_ = 0;
};

// The palette index whose colour the pixel shows (within 2 a channel), or -1.
int index_at(const tPicture& p, int x, int y) {
  const uint8_t* px = p.at(x, y);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = master_palette + 3 * i;
    if (std::abs(px[0] - e[0] * 255 / 63) <= 2 && std::abs(px[1] - e[2] * 255 / 63) <= 2 &&
        std::abs(px[2] - e[1] * 255 / 63) <= 2)
      return i;
  }
  return -1;
}

std::string output_path(const std::string& name) {
  const std::string zantor = ZANTOR_BINARY;
  return zantor.substr(0, zantor.rfind('/')) + "/" + name;
}

TEST_F(GpuSceneAgainstSoftware, EachSurfaceKindShowsTheSameTexelsInBothRenderers) {
  for (const int msaa : {0, 2}) {
    for (const tCase& c : CASES) {
      const tPicture software = draw(false, c, 0), gpu = draw(true, c, msaa);
      std::string seen[2];
      bool right = true;
      for (int s = 0; s < 8; ++s) {
        const int x = SAMPLE_X[s % 4], y = SAMPLE_Y[s / 4];
        const int got[2] = {index_at(software, x, y), index_at(gpu, x, y)};
        for (int k = 0; k < 2; ++k) {
          seen[k] += " " + std::to_string(got[k]);
          right = right && got[k] == c.texels[s];
        }
      }
      std::string expected;
      for (int t : c.texels) expected += " " + std::to_string(t);
      if (right) continue;
      std::vector<uint8_t> beside(static_cast<size_t>(2 * W) * H * 4);
      for (int y = 0; y < H; ++y) {
        std::memcpy(&beside[static_cast<size_t>(y) * 2 * W * 4], software.at(0, y), W * 4);
        std::memcpy(&beside[(static_cast<size_t>(y) * 2 + 1) * W * 4], gpu.at(0, y), W * 4);
      }
      std::string name = std::string("scene_against_software_") + c.name + ".png";
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      write_png_rgba(output_path(name).c_str(), beside.data(), 2 * W, H);
      ADD_FAILURE() << c.name << " (GPU MSAA level " << msaa << "): expected" << expected << "\n  software:"
                    << seen[0] << "\n  GPU:     " << seen[1] << "\n  (software left, GPU right: "
                    << output_path(name) << ")";
    }
  }
}

}  // namespace
