/*
 * Supplies simple textures and a palette for whichever of the three asset files is absent.
 * write_track_asset_standins builds each one in memory and passes it to write_new, which keeps an
 * existing file or writes a temporary and renames it.
 */
#include "tools/mkdata/track_assets.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "tools/mkdata/packer.h"

namespace {
constexpr int TILE_SIZE = 64;
constexpr int STANDIN_TILES = 16;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool write_new(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // An existing file counts as success, whatever it holds.
  if (exists(path)) return true;
  const std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed write.
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    if (error) *error = "cannot write " + path;
  }
  return ok;
}

// Tiles of checkers in a colour band per tile, so that mapping errors show.
std::vector<uint8_t> standin_pack(int colour_base) {
  std::vector<uint8_t> tiles(STANDIN_TILES * TILE_SIZE * TILE_SIZE);
  for (int t = 0; t < STANDIN_TILES; ++t)
    for (int y = 0; y < TILE_SIZE; ++y)
      for (int x = 0; x < TILE_SIZE; ++x) {
        const bool dark = ((x / 8) + (y / 8)) % 2;
        // Eight colours a tile: with base 128 the last tile reaches 128 + 120 + 5 = 253, still
        // within a byte.
        tiles[(t * TILE_SIZE + y) * TILE_SIZE + x] = static_cast<uint8_t>(colour_base + t * 8 + (dark ? 2 : 5));
      }
  return pack_data(tiles.data(), tiles.size());
}

std::vector<uint8_t> standin_palette() {
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 256; ++i) {
    // Each component stays in 0..63.
    rgb[i * 3 + 0] = static_cast<uint8_t>((i * 7) % 64);
    rgb[i * 3 + 1] = static_cast<uint8_t>((i / 4) % 64);
    rgb[i * 3 + 2] = static_cast<uint8_t>(63 - (i / 4) % 64);
  }
  return rgb;
}
}  // namespace

bool write_track_asset_standins(const std::string& data, std::string* error) {
  // Stops at the first failure, leaving earlier files in place.
  return write_new(data + "TEXTURE.DRH", standin_pack(0), error) &&
         write_new(data + "BUILDING.DRH", standin_pack(128), error) &&
         write_new(data + "PALETTE.PAL", standin_palette(), error);
}
