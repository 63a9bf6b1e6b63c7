// Texture sets on a real device: tile, pair and alternate counts per page
// size and mode, refused pages, slot binding and freeing, the upload log
// line, and pair and tile textures read back from the GPU, compared byte for
// byte with the page; the back-texture lookup's bounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/screen.h"
#include "gpu/gpu.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_textures.h"
#include "tests/gpu/gpu_test_support.h"
#include "track/gpu_backend.h"
#include "track/retained_scene.h"
#include "track/track_data.h"

namespace {

using SceneTextures = SceneTest;

// Every pixel's index tells its place: no two neighbouring pixels, rows or
// tiles look alike, and no pixel is index 0 (which is transparent).
uint8_t place_pixel(int x, int y) { return static_cast<uint8_t>(1 + (x * 7 + y * 13) % 255); }

struct tPageCase {
  int width, height, half, slot;
  int set;          // expected result: 0 refused, else the set number
  int tiles;        // the set's tile count
  int textures;     // scene_count_tile_textures afterwards
};

TEST_F(SceneTextures, SetsPerPageSizeAndMode) {
  const tPageCase cases[] = {
      {256, 256, 0, 3, 1, 16, 16 + 15},
      {256, 256, 1, 3, 1, 64, 64 + 63},
      {256, 1088, 0, 3, 1, 68, 68 + 67},
      {256, 64, 0, 18, 1, 4, 4 + 3},           // alternates are not counted
      {64, 64, 0, 2, 1, 1, 1},                 // one tile: no pair
      {256, 4160, 0, 3, 0, 0, 0},              // 260 tiles
      {256, 1056, 1, 3, 0, 0, 0},              // 264 half tiles
      {32, 64, 0, 3, 0, 0, 0},                 // narrower than a tile
      {0, 64, 0, 3, 0, 0, 0},
  };
  for (const tPageCase& c : cases) {
    const std::vector<uint8_t> page = make_page(c.width > 0 ? c.width : 1, c.height, place_pixel);
    LogCapture log;
    const int set = scene_textures_upload(scene_, page.data(), c.width, c.height, c.slot, c.half);
    EXPECT_EQ(set, c.set) << c.width << "x" << c.height << " half " << c.half;
    EXPECT_EQ(scene_count_texture_sets(scene_), c.set ? 1 : 0);
    EXPECT_EQ(scene_count_tile_textures(scene_), c.textures);
    if (set) {
      const tSceneTextureSet& s = scene_->aSets[set];
      EXPECT_EQ(s.nTileCount, c.tiles);
      EXPECT_EQ(s.nTileSize, c.half ? 32 : 64);
      EXPECT_EQ(scene_slot_texture_set(scene_, c.slot), set);
      EXPECT_EQ(s.apPairs[c.tiles - 1], nullptr);  // the page's last tile has no pair
      for (int i = 0; i < c.tiles; ++i) EXPECT_EQ(s.apAlternates[i] != nullptr, c.slot == SCENE_ALTERNATE_SLOT);
      EXPECT_TRUE(log.contains("tex_idx=" + std::to_string(c.slot) + " tiles=" + std::to_string(c.tiles) +
                               " uploadOk=1 err=ok"));
      scene_texture_free(scene_, set);
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(scene_count_texture_sets(scene_), 0);
    EXPECT_EQ(scene_slot_texture_set(scene_, c.slot), 0);
  }
  EXPECT_EQ(scene_textures_upload(scene_, nullptr, 256, 256, 3, 0), 0);
  EXPECT_EQ(scene_textures_upload(nullptr, make_page(64, 64, place_pixel).data(), 64, 64, 3, 0), 0);
}

TEST_F(SceneTextures, SlotsAreReplacedBoundAndFreed) {
  const std::vector<uint8_t> page = make_page(256, 64, place_pixel);
  // Slot 5 twice: one set in use, bound to slot 5.
  const int first = scene_textures_upload(scene_, page.data(), 256, 64, 5, 0);
  const int second = scene_textures_upload(scene_, page.data(), 256, 64, 5, 0);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_EQ(scene_count_texture_sets(scene_), 1);
  EXPECT_EQ(scene_slot_texture_set(scene_, 5), second);

  // Lookups: the slot's tiles, nothing out of range.
  EXPECT_EQ(scene_slot_texture(scene_, 5, 3), scene_->aSets[second].apTiles[3]);
  EXPECT_NE(scene_slot_texture(scene_, 5, 3), nullptr);
  EXPECT_EQ(scene_slot_texture(scene_, 5, 4), nullptr);
  EXPECT_EQ(scene_slot_texture(scene_, 5, -1), nullptr);
  EXPECT_EQ(scene_slot_texture(scene_, 6, 0), nullptr);
  EXPECT_EQ(scene_slot_texture(scene_, 32, 0), nullptr);
  EXPECT_EQ(scene_slot_texture_alt(scene_, 5, 1), scene_slot_texture(scene_, 5, 1));

  // Slot 18 keeps a separate alternate of every tile.
  const int generic = scene_textures_upload(scene_, page.data(), 256, 64, SCENE_ALTERNATE_SLOT, 0);
  ASSERT_NE(generic, 0);
  EXPECT_NE(scene_slot_texture_alt(scene_, SCENE_ALTERNATE_SLOT, 2), nullptr);
  EXPECT_NE(scene_slot_texture_alt(scene_, SCENE_ALTERNATE_SLOT, 2), scene_slot_texture(scene_, SCENE_ALTERNATE_SLOT, 2));
  EXPECT_EQ(scene_count_tile_textures(scene_), 2 * (4 + 3));

  // A slot beyond 31 is uploaded but never bound.
  const int unbound = scene_textures_upload(scene_, page.data(), 256, 64, 40, 0);
  ASSERT_NE(unbound, 0);
  EXPECT_EQ(scene_count_texture_sets(scene_), 3);
  scene_texture_free(scene_, unbound);

  // Freeing unbinds; other numbers do nothing.
  scene_texture_free(scene_, second);
  EXPECT_EQ(scene_slot_texture_set(scene_, 5), 0);
  EXPECT_EQ(scene_slot_texture(scene_, 5, 0), nullptr);
  for (int set : {0, -1, 64, second}) scene_texture_free(scene_, set);
  EXPECT_EQ(scene_count_texture_sets(scene_), 1);
}

TEST_F(SceneTextures, SixtyThreeSetsAtMost) {
  const std::vector<uint8_t> page = make_page(64, 64, place_pixel);
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(scene_textures_upload(scene_, page.data(), 64, 64, 100 + i, 0), i);
  EXPECT_EQ(scene_textures_upload(scene_, page.data(), 64, 64, 200, 0), 0);
  scene_texture_free(scene_, 17);
  EXPECT_EQ(scene_textures_upload(scene_, page.data(), 64, 64, 200, 0), 17);
}

// The page's pixel at (x, y) as the texture must hold it.
std::vector<uint8_t> rgba_of(const std::vector<uint8_t>& page, int width, int x, int y) {
  const uint32_t c = scene_palette_rgba(master_palette, page[static_cast<size_t>(y) * width + x]);
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
          static_cast<uint8_t>(c >> 24)};
}

std::vector<uint8_t> download(SDL_GPUDevice* device, SDL_GPUTexture* texture, int level, int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  EXPECT_NE(texture, nullptr);
  EXPECT_TRUE(texture && gpu_texture_download_rgba(device, texture, level, w, h, pixels.data()));
  return pixels;
}

TEST_F(SceneTextures, PairTexturesHoldTheNextTexelsOfThePage) {
  // Full mode (4 tiles a row) and half mode (8 a row).
  for (const int half : {0, 1}) {
    const int t = half ? 32 : 64, per_row = 256 / t;
    const std::vector<uint8_t> page = make_page(256, 256, place_pixel);
    const int set = scene_textures_upload(scene_, page.data(), 256, 256, 0, half);
    ASSERT_NE(set, 0);
    const tSceneTextureSet& s = scene_->aSets[set];

    // Tile 1: its own square of the page.
    const std::vector<uint8_t> tile = download(device_, s.apTiles[1], 0, t, t);
    for (int y = 0; y < t; ++y)
      for (int x = 0; x < t; ++x)
        ASSERT_EQ(std::vector<uint8_t>(&tile[(y * t + x) * 4], &tile[(y * t + x) * 4] + 4), rgba_of(page, 256, t + x, y));

    // Pair 2 (not in the last column): tile 2 beside tile 3. Pair of the
    // row's last tile: the tile beside page rows 1..t, pixels 0..t-1 (tile 0
    // without its top row, then the top row of the next tile row's first tile).
    for (const int pair : {2, per_row - 1, per_row + per_row - 1}) {
      const std::vector<uint8_t> got = download(device_, s.apPairs[pair], 0, 2 * t, t);
      const int column = pair % per_row, row = pair / per_row;
      for (int y = 0; y < t; ++y)
        for (int x = 0; x < 2 * t; ++x) {
          int px = column * t + x, py = row * t + y;
          if (px >= 256) {  // past the page row's end: the next page row
            px -= 256;
            py += 1;
          }
          ASSERT_EQ(std::vector<uint8_t>(&got[(y * 2 * t + x) * 4], &got[(y * 2 * t + x) * 4] + 4),
                    rgba_of(page, 256, px, py))
              << "half " << half << " pair " << pair << " at " << x << "," << y;
        }
    }
    scene_texture_free(scene_, set);
  }
}

TEST_F(SceneTextures, TransparentIndexAndMipChains) {
  // Tile 0 all index 0, tile 1 one colour: fully transparent, and a mip
  // chain whose 1x1 level is that colour (7 levels; the pair 128x64 has 8).
  const std::vector<uint8_t> page = make_page(256, 64, [](int x, int) -> uint8_t { return x < 64 ? 0 : 77; });
  const int set = scene_textures_upload(scene_, page.data(), 256, 64, 4, 0);
  ASSERT_NE(set, 0);
  const tSceneTextureSet& s = scene_->aSets[set];
  const std::vector<uint8_t> clear_tile = download(device_, s.apTiles[0], 0, 64, 64);
  for (size_t i = 3; i < clear_tile.size(); i += 4) ASSERT_EQ(clear_tile[i], 0) << i;
  const std::vector<uint8_t> colour = rgba_of(page, 256, 64, 0);
  EXPECT_EQ(download(device_, s.apTiles[1], 6, 1, 1), colour);
  EXPECT_EQ(download(device_, s.apPairs[1], 7, 1, 1), colour);
  EXPECT_EQ(colour[3], 255);
}

// The mip chains the upload makes are the ones the GPU's own generation (a
// linear blit from level to level) makes of the same tile and pair, level
// by level: texels of every colour and alpha, a square tile and a pair.
TEST_F(SceneTextures, MipChainsAreTheGpuGenerationsOwn) {
  for (const int width : {64, 128}) {
    std::vector<uint32_t> texels(static_cast<size_t>(width) * 64);
    uint32_t seed = 12345;
    for (uint32_t& t : texels) {
      seed = seed * 1103515245u + 12345u;
      t = ((seed >> 8) & 0xFFFFFF) | ((seed >> 3) & 1 ? 0xFF000000u : 0u);
    }
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device_);
    ASSERT_NE(commands, nullptr);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTexture* made = nullptr;
    SDL_GPUTransferBuffer* transfer = scene_tile_texture_create(device_, copy, texels.data(), width, 64, &made);
    SDL_EndGPUCopyPass(copy);
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(commands));
    ASSERT_TRUE(transfer && made);
    SDL_WaitForGPUIdle(device_);
    SDL_ReleaseGPUTransferBuffer(device_, transfer);
    SDL_GPUTexture* generated =
        gpu_texture_create_rgba(device_, reinterpret_cast<const uint8_t*>(texels.data()), width, 64, true);
    ASSERT_NE(generated, nullptr);
    SDL_WaitForGPUIdle(device_);
    for (int level = 0; level < gpu_texture_mip_levels(width, 64); ++level) {
      const int w = std::max(width >> level, 1), h = std::max(64 >> level, 1);
      EXPECT_EQ(download(device_, made, level, w, h), download(device_, generated, level, w, h))
          << width << "x64, level " << level;
    }
    SDL_ReleaseGPUTexture(device_, made);
    SDL_ReleaseGPUTexture(device_, generated);
  }
}

TEST(SceneBackTexture, SwapReadsOnlyTheSlotsTheTableHas) {
  back_textures[5] = 0x1207;                  // slot 0, tile 5: tile 7 (low byte)
  back_textures[18 * 256 + 3] = 2;            // the generic slot, which the software renderer swaps too
  back_textures[18 * 256 + 255] = 40;
  struct tCase {
    int slot, tile, count, back;
  };
  const tCase cases[] = {
      {0, 5, 48, 7}, {0, 5, 7, -1},           // the back tile must exist in the set
      {18, 3, 32, 2}, {18, 255, 32, -1},
      {0, 6, 48, 0},                          // an entry left 0 names tile 0
      {19, 3, 32, -1}, {31, 0, 8, -1}, {-1, 0, 8, -1}, {0, 256, 48, -1}, {0, -1, 48, -1},
  };
  for (const tCase& c : cases) EXPECT_EQ(scene_back_texture_tile(c.slot, c.tile, c.count), c.back) << c.slot << "/" << c.tile;
  back_textures[5] = back_textures[18 * 256 + 3] = back_textures[18 * 256 + 255] = 0;
}

TEST_F(SceneTextures, RetainedSceneFreesTheSetItsPackBecame) {
  // Through the installed table, as the game reaches it: a pack loaded while
  // GPU uploads wait takes the first table slot but no GPU set, so the next
  // pack's table slot and GPU set numbers differ.
  gpu_renderers_install();
  tRetainedScene* retained = retained_scene_create(device_, nullptr);
  ASSERT_NE(retained, nullptr);
  ASSERT_NE(retained_scene_gpu_backend(retained), nullptr);
  tSceneGpuBackend* gpu = retained_scene_gpu_backend(retained);
  const std::vector<uint8_t> page = make_page(256, 64, place_pixel);
  retained_scene_set_gpu_upload(retained, 0);
  const int waiting = retained_scene_load_texture(retained, page.data(), 256, 64, 3, 0);
  retained_scene_set_gpu_upload(retained, 1);
  const int uploaded = retained_scene_load_texture(retained, page.data(), 256, 64, 5, 0);
  ASSERT_NE(waiting, uploaded);
  EXPECT_EQ(scene_count_texture_sets(gpu), 1);
  EXPECT_NE(scene_slot_texture_set(gpu, 5), 0);
  retained_scene_free_texture(retained, uploaded);
  EXPECT_EQ(scene_count_texture_sets(gpu), 0);
  EXPECT_EQ(scene_slot_texture_set(gpu, 5), 0);
  retained_scene_destroy(retained);
  gpu_backend_install(nullptr);
}

}  // namespace
