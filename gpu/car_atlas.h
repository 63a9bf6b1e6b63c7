// The RGBA atlas of a car's 8-bit texture pack, shared by the GPU's car
// meshes of the race and the menus' turning car, and the colour substitution
// of the car designs that follows bit 16 of detail_flags.
#pragma once
#include <cstdint>
#include <vector>

constexpr int CAR_ATLAS_WIDTH = 256;
constexpr int CAR_ATLAS_TILE = 64;

// The atlas of a pack of `tiles` tiles in the band layout (64x64 tiles four
// to a 256-wide band, or 32x32 tiles eight to a band with `half`): 256 wide,
// rows x 64 + 1 high with rows = (tiles + 3) / 4, tile t at
// ((t mod 4) x 64, (t / 4) x 64) (half-size tiles drawn twice as large),
// palette index 0 transparent, every other index opaque in its colour of
// the 768-byte palette, and the last row opaque white. False for no pack or
// a tile count outside 1..256.
bool car_atlas_pixels(const uint8_t* pack, int tiles, int half, const uint8_t* palette, std::vector<uint8_t>* out,
                      int* width, int* height);

// The colour index an untextured polygon of the design shows while the
// colour substitution is on (the index itself when the design has none).
int car_colour_substitute(int design, int index);
