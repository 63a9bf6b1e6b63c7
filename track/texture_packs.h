// Texture packs: packed files of 64 x 64 texel tiles, loaded into the band
// layout of the rasteriser (four tiles side by side in 256-wide bands of 64
// rows, or eight 32 x 32 tiles in bands of 32 rows at half size), registered
// in the tile table and handed to the game renderer. Also the representative
// palette colour of every texture, used where a surface is drawn untextured.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int TILE_BYTES = 4096;         // one 64 x 64 tile in the file
constexpr int BAND_BYTES = 16384;        // four tiles side by side
constexpr int HALF_BAND_BYTES = 8192;    // eight 32 x 32 tiles side by side
constexpr int MAX_PACK_TILES = 256;      // what a texture byte can address
constexpr int CAR_TEXTURE_SETS = 16;     // sets 1..16
constexpr int CAR_TEXTURE_NAME_COUNT = 11;    // entry 0 is never loaded as a car

extern uint8_t* track_texture_pack;      // set 0
extern uint8_t* building_texture_pack;   // set 17
extern uint8_t* generic_texture_pack;    // set 18
extern uint8_t* car_texture_packs[CAR_TEXTURE_SETS];  // car set s at entry s - 1
// Entry s - 1 for car set s, 17 buildings, 18 generic, 19 track.
extern int32_t texture_counts[32];
// Which texture-pack slot holds each car model's textures (the race grid
// assigns them).
extern int32_t car_texture_map[16];    // texture number -> texture-pack slot, -1 not loaded
extern int32_t car_texture_slot[16];   // per car slot: the texture-pack slot of its model
extern int32_t car_texture_count;      // next free texture-pack slot
extern char car_texture_names[CAR_TEXTURE_NAME_COUNT][256];
extern int32_t half_textures;  // nonzero: packs load and draw at 32 x 32
extern int32_t low_memory;     // nonzero: half-size loading streams 5 tiles a step

extern int32_t texture_colours_track[256];
extern int32_t texture_colours_building[256];
extern int32_t texture_colours_generic[256];
extern int32_t texture_colours_car[CAR_TEXTURE_SETS][256];

// The loaders end the program with a message when the pack is missing or
// unusable (a size that is not a whole number of tiles, no tiles, or more
// than 256): nothing is loaded in part.
void load_track_textures();
void load_building_textures();
void load_generic_textures(const char* path);
void load_gentex();
// Car texture file 1..10 as texture set 1..16.
void load_car_textures(int file_number, int set);
// The loaders keep the decoded packs of the last few files, so that the same
// file (its identity and its bytes) loads again without decoding; this
// forgets them.
void texture_pack_cache_clear();

// Loads one pack for texture set `set` (full or half size) into a new tracked
// buffer, registers its tiles and hands it to the game renderer. Null with a
// message for a pack that cannot be used; `count` gets the number of tiles.
uint8_t* load_texture_pack(const char* path, int set, int half, int32_t* count, char* error, size_t error_size);

// Rearranges `count` sequential tiles in place into the band layout.
void arrange_texture_tiles(uint8_t* buffer, int count);
void arrange_half_texture_tiles(uint8_t* buffer, int count);

// Texel (row, column) of tile `tile` of a pack in the band layout.
inline const uint8_t* pack_texel(const uint8_t* pack, int tile, int row, int column, int half) {
  return half ? pack + (tile / 8) * HALF_BAND_BYTES + row * 256 + (tile % 8) * 32 + column
              : pack + (tile / 4) * BAND_BYTES + row * 256 + (tile % 4) * 64 + column;
}

// The texture count of a renderer texture index 0..31 (0 track, 1..16 cars,
// 17 buildings, 18 generic, others their own entry).
int32_t texture_index_count(int index);

void compute_texture_colours();
// Set id -1 track, 17 buildings, 18 generic, 0..15 car set id + 1.
void compute_texture_set_colours(const uint8_t* pack, int set_id, int count, int half);
