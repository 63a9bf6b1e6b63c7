/*
 * Turns a car's palette-indexed tile pack into RGBA pixels, and separately swaps single colour
 * indices for some designs. The atlas builder checks its input, clears the output, then copies
 * tile by tile into four columns, doubling half-size tiles. Neither function keeps state between
 * calls.
 */
#include "gpu/car_atlas.h"

#include <algorithm>

#include "base/buffers.h"

int car_colour_substitute(int design, int index) {
  struct tSubstitution {
    int iDesign, iFrom, iTo;
  };
  // Matched on design and index together: index 231 becomes 171 for design 2 but 255 for design 3.
  static constexpr tSubstitution TABLE[] = {{1, 207, 195}, {2, 231, 171}, {3, 231, 255}, {5, 195, 171}, {6, 143, 219}};
  for (const tSubstitution& s : TABLE)
    if (s.iDesign == design && s.iFrom == index) return s.iTo;
  return index;
}

bool car_atlas_pixels(const uint8_t* pack, int tiles, int half, const uint8_t* palette, std::vector<uint8_t>* out,
                      int* width, int* height) {
  if (!pack || !palette || !out || tiles < 1 || tiles > 256) return false;
  const int rows = (tiles + 3) / 4;
  const int w = CAR_ATLAS_WIDTH, h = rows * CAR_ATLAS_TILE + 1;
  out->assign(static_cast<size_t>(w) * h * 4, 0);
  const int tile_size = half ? CAR_ATLAS_TILE / 2 : CAR_ATLAS_TILE;
  const int per_band = CAR_ATLAS_WIDTH / tile_size;
  const int scale = CAR_ATLAS_TILE / tile_size;
  // A pack in a tracked buffer holds whole bands; one that is shorter is not read.
  const uint32_t needed = static_cast<uint32_t>((tiles + per_band - 1) / per_band * tile_size * CAR_ATLAS_WIDTH);
  const uint32_t held = tracked_block_size(pack);
  // Five full-size tiles need two bands, 2 x 64 x 256 = 32768 bytes. A size of 0 skips the check.
  // On this return out is already resized and zeroed, while width and height are untouched.
  if (held && held < needed) return false;
  for (int t = 0; t < tiles; ++t) {
    const int source_x = (t % per_band) * tile_size, source_y = (t / per_band) * tile_size;
    const int atlas_x = (t % 4) * CAR_ATLAS_TILE, atlas_y = (t / 4) * CAR_ATLAS_TILE;
    for (int y = 0; y < CAR_ATLAS_TILE; ++y)
      for (int x = 0; x < CAR_ATLAS_TILE; ++x) {
        const uint8_t index =
            pack[static_cast<size_t>(source_y + y / scale) * CAR_ATLAS_WIDTH + source_x + x / scale];
        uint8_t* p = out->data() + (static_cast<size_t>(atlas_y + y) * w + atlas_x + x) * 4;
        const uint8_t* entry = palette + 3 * index;
        // Palette entries are 6-bit and stored red, blue, green, hence the swapped 2 and 1. The
        // scaling takes 63 to 255 and 32 to 129; larger values are capped first.
        p[0] = static_cast<uint8_t>(std::min<int>(entry[0], 63) * 255 / 63);
        p[1] = static_cast<uint8_t>(std::min<int>(entry[2], 63) * 255 / 63);
        p[2] = static_cast<uint8_t>(std::min<int>(entry[1], 63) * 255 / 63);
        p[3] = index ? 255 : 0;
      }
  }
  std::fill(out->begin() + static_cast<size_t>(h - 1) * w * 4, out->end(), uint8_t{255});
  *width = w;
  *height = h;
  return true;
}
