// The texture packs: tiles of 64 x 64 texels, one after another.
//
// gentex.drh (the generic set) holds what the game draws from it by number:
// 0 and 21..23 smoke frames, 1..3 the start lights (red, amber, green),
// 4..7 smoke puffs, 8..12 sky clouds, 13..20 flame frames, 24..31 spare.
// texture.drh (track) and building.drh number their tiles by role (see
// TRACK_TILE_NAMES and BUILDING_TILE_NAMES). Each car texture file holds the
// tiles of tCarTextureTile in the maker's colours. Every tile shows its own
// number and an arrow pointing to its top row, so that a misplaced or turned
// tile shows at once.
#pragma once
#include "tools/mkdata/data_writer.h"

constexpr int GENERIC_TILES = 32;
constexpr int TRACK_TILES = 48;
constexpr int BUILDING_TILES = 32;
extern const char* const TRACK_TILE_NAMES[TRACK_TILES];
extern const char* const BUILDING_TILE_NAMES[BUILDING_TILES];

// The car texture files by file number 1..10 (index 0 unused), and the
// alternative set's files for numbers 1..8.
extern const char* const CAR_TEXTURE_FILE_NAMES[11];

void write_texture_packs(tDataWriter& writer);
