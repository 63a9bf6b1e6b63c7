// Texture packs: the band layout at full and half size (streamed in either
// step size), the hand-over to the game renderer, packs that cannot be used,
// and the representative colour of a texture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/buffers.h"
#include "base/settings.h"
#include "tests/track/render_support.h"
#include "track/game_renderer.h"
#include "track/game_renderer_sw.h"
#include "track/palette.h"
#include "track/rasteriser.h"
#include "track/renderer_inputs.h"
#include "track/texture_packs.h"

namespace {

uint8_t tile_texel(int tile, int row, int column) { return static_cast<uint8_t>((tile * 7 + row + 2 * column) % 255 + 1); }

std::vector<uint8_t> tiles(int count) {
  std::vector<uint8_t> data(static_cast<size_t>(count) * TILE_BYTES);
  for (int t = 0; t < count; ++t)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 64; ++c) data[t * TILE_BYTES + r * 64 + c] = tile_texel(t, r, c);
  return data;
}

class TexturePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_frame(640, 400);
    half_textures = 0;
    low_memory = 0;
    detail_flags = 0;
    clear_texture_tables();
  }
  void TearDown() override {
    if (renderer) game_render_destroy(renderer);
    release_buffer(&track_texture_pack);
    release_buffer(&building_texture_pack);
    for (uint8_t*& p : car_texture_packs) release_buffer(&p);
    half_textures = low_memory = 0;
  }
  tScratchFolder folder;
};

TEST_F(TexturePackTest, FullSizeBandsAndTheRendererHandOver) {
  write_file("texture.drh", pack_literals(tiles(10)));
  renderer = game_render_create(nullptr, nullptr);
  load_track_textures();
  ASSERT_NE(track_texture_pack, nullptr);
  EXPECT_EQ(tracked_block_size(track_texture_pack), 3u * BAND_BYTES);
  EXPECT_EQ(track_texture_count, 10);
  EXPECT_EQ(texture_counts[19], 10);
  for (int t = 0; t < 10; ++t)
    for (int r : {0, 17, 63})
      for (int c : {0, 31, 63}) ASSERT_EQ(*pack_texel(track_texture_pack, t, r, c, 0), tile_texel(t, r, c)) << t;
  // The last band's unused columns keep what the scratch band held: tiles 6 and 7.
  EXPECT_EQ(track_texture_pack[2 * BAND_BYTES + 5 * 256 + 128 + 9], tile_texel(6, 5, 9));
  EXPECT_EQ(texture_tile_pointers[9], pack_texel(track_texture_pack, 9, 0, 0, 0));
  // The renderer got the pack as texture index 0, 256 wide and 3 x 64 high.
  EXPECT_EQ(game_render_has_texture(renderer, 0), 1);
  const tTextureSlot* slot = texture_table_record(&renderer->pSw->textures, game_render_sw_texture_slot(renderer->pSw, 0));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->uiWidth, 256u);
  EXPECT_EQ(slot->uiHeight, 192u);
  EXPECT_EQ(slot->uiHalf, 0u);
}

// A pack loaded again comes from the cache with the same bytes at both
// sizes; a file that changed is decoded afresh, also when only its bytes
// changed (same size, same modification time).
TEST_F(TexturePackTest, AReloadGivesTheSameBytesAndAChangedFileIsDecodedAgain) {
  texture_pack_cache_clear();
  for (const int half : {0, 1}) {
    half_textures = half;
    write_file("texture.drh", pack_literals(tiles(6)));
    load_track_textures();
    const std::vector<uint8_t> first(track_texture_pack, track_texture_pack + tracked_block_size(track_texture_pack));
    load_track_textures();
    ASSERT_EQ(track_texture_count, 6);
    EXPECT_EQ(std::vector<uint8_t>(track_texture_pack, track_texture_pack + tracked_block_size(track_texture_pack)),
              first) << half;
    EXPECT_EQ(texture_tile_pointers[5], pack_texel(track_texture_pack, 5, 0, 0, half));

    // The same size and time stamp, other texels.
    std::vector<uint8_t> other = tiles(6);
    other[3 * TILE_BYTES + 2 * 64 + 2] ^= 0x55;  // a texel the half size keeps too
    struct stat before;
    ASSERT_EQ(stat("texture.drh", &before), 0);
    write_file("texture.drh", pack_literals(other));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "texture.drh", times, 0), 0);
    load_track_textures();
    EXPECT_EQ(*pack_texel(track_texture_pack, 3, half ? 1 : 2, half ? 1 : 2, half), other[3 * TILE_BYTES + 2 * 64 + 2])
        << half;
    EXPECT_NE(std::vector<uint8_t>(track_texture_pack, track_texture_pack + tracked_block_size(track_texture_pack)),
              first) << half;
  }
}

TEST_F(TexturePackTest, FourTilesFillOneBand) {
  write_file("texture.drh", pack_literals(tiles(4)));
  load_track_textures();
  EXPECT_EQ(tracked_block_size(track_texture_pack), static_cast<uint32_t>(BAND_BYTES));
}

TEST_F(TexturePackTest, HalfSizeStreamsEveryOtherTexelInEitherStepSize) {
  for (int count : {10, 60}) {
    for (int low : {0, 1}) {
      SCOPED_TRACE(std::to_string(count) + " tiles, low memory " + std::to_string(low));
      write_file("texture.drh", pack_literals(tiles(count)));
      renderer = game_render_create(nullptr, nullptr);
      half_textures = 1;
      low_memory = low;
      load_track_textures();
      EXPECT_EQ(tracked_block_size(track_texture_pack), static_cast<uint32_t>((count + 7) / 8 * HALF_BAND_BYTES));
      for (int t = 0; t < count; ++t)
        for (int r = 0; r < 32; ++r)
          for (int c = 0; c < 32; ++c)
            ASSERT_EQ(*pack_texel(track_texture_pack, t, r, c, 1), tile_texel(t, 2 * r, 2 * c)) << t << " " << r;
      const tTextureSlot* slot =
          texture_table_record(&renderer->pSw->textures, game_render_sw_texture_slot(renderer->pSw, 0));
      EXPECT_EQ(slot->uiHeight, static_cast<uint32_t>((count + 7) / 8 * 32));
      EXPECT_EQ(slot->uiHalf, 1u);
      game_render_destroy(renderer);
      renderer = nullptr;
    }
  }
}

TEST_F(TexturePackTest, PacksThatCannotBeUsedAreRefused) {
  std::vector<uint8_t> ragged = tiles(4);
  ragged.resize(ragged.size() + 100);
  write_file("ragged.drh", pack_literals(ragged));
  write_file("huge.drh", pack_literals(tiles(257)));
  write_file("empty.drh", pack_literals({}));
  for (const char* name : {"ragged.drh", "huge.drh", "empty.drh"}) {
    int32_t count = -1;
    char error[256];
    EXPECT_EQ(load_texture_pack(name, 0, 0, &count, error, sizeof error), nullptr) << name;
    EXPECT_EQ(count, 0);
    EXPECT_NE(std::strstr(error, name), nullptr) << error;
  }
  std::strcpy(track_texture_name, "huge.drh");
  EXPECT_EXIT(load_track_textures(), testing::ExitedWithCode(1), "huge.drh holds 257 tiles; at most 256 fit");
  std::strcpy(track_texture_name, "texture.drh");
}

TEST_F(TexturePackTest, MissingPacksEndTheProgramWithTheirMessage) {
  EXPECT_EXIT(load_track_textures(), testing::ExitedWithCode(1), "Unable to open texture map data file");
  EXPECT_EXIT(load_building_textures(), testing::ExitedWithCode(1), "Unable to open bld texture map data file");
  EXPECT_EXIT(load_generic_textures(""), testing::ExitedWithCode(1), "Generic texture map path is empty");
  EXPECT_EXIT(load_gentex(), testing::ExitedWithCode(1), "Unable to open texture map data file <gentex.drh>");
}

TEST_F(TexturePackTest, CarTexturesTakeTheirAlternativeNamesWithTheDetailBit) {
  write_file("yauto.bm", pack_literals(tiles(3)));
  detail_flags = 0x10000;
  load_car_textures(1, 3);
  EXPECT_NE(car_texture_packs[2], nullptr);
  EXPECT_EQ(texture_counts[2], 3);
  EXPECT_STREQ(car_texture_names[1], "xauto.bm");
  detail_flags = 0;
  EXPECT_EXIT(load_car_textures(1, 3), testing::ExitedWithCode(1), "Unable to open texture map data file <xauto.bm>");
}

// Colour i of the file: red i % 64, green i / 4, blue 63 - i % 64 (all distinct).
uint8_t ramp(int i, int c) { return static_cast<uint8_t>(c == 0 ? i % 64 : c == 1 ? i / 4 : 63 - i % 64); }
// Colour 1 red 40 / green 0 / blue 10, colour 2 red 28 / green 0 / blue 10, the rest white.
uint8_t reds(int i, int c) {
  if (i == 1) return c == 0 ? 40 : c == 1 ? 0 : 10;
  if (i == 2) return c == 0 ? 28 : c == 1 ? 0 : 10;
  return 63;
}

// One tile in a one-band pack from a texel generator.
std::vector<uint8_t> one_tile(uint8_t (*texel)(int n)) {
  std::vector<uint8_t> band(BAND_BYTES, 0);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) band[r * 256 + c] = texel(r * 64 + c);
  return band;
}

TEST_F(TexturePackTest, TextureColourIsTheDominantColoursAverage) {
  write_file("ramp.pal", palette_file(ramp));
  ASSERT_EQ(load_palette("ramp.pal"), 1);
  // 300 texels of colour 10, the rest spread thinner than the threshold over 20..39.
  std::vector<uint8_t> dominant = one_tile([](int n) { return static_cast<uint8_t>(n < 300 ? 10 : 20 + n % 20); });
  compute_texture_set_colours(dominant.data(), 18, 1, 0);
  EXPECT_EQ(texture_colours_generic[0], 10);
  // Sixteen colours of exactly 256 texels: none passes, the most frequent (lowest) is taken.
  std::vector<uint8_t> even = one_tile([](int n) { return static_cast<uint8_t>(50 + n / 256); });
  compute_texture_set_colours(even.data(), 17, 1, 0);
  EXPECT_EQ(texture_colours_building[0], 50);
}

TEST_F(TexturePackTest, TrackTexturesAreHeldBackFromStrongRed) {
  write_file("reds.pal", palette_file(reds));
  ASSERT_EQ(load_palette("reds.pal"), 1);
  std::vector<uint8_t> red = one_tile([](int) { return uint8_t{1}; });
  compute_texture_set_colours(red.data(), -1, 1, 0);
  EXPECT_EQ(texture_colours_track[0], 2);  // red 40 became 28
  compute_texture_set_colours(red.data(), 4, 1, 0);
  EXPECT_EQ(texture_colours_car[4][0], 1);  // car sets keep their red
}

}  // namespace
