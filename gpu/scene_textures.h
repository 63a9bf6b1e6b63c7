// Texture sets: an 8-bit page of square tiles (64x64, or 32x32 in half mode)
// becomes one mipmapped RGBA texture per tile, one double-width texture per
// pair of neighbouring tiles (walls are drawn with pairs), for texture slot
// 18 (the generic textures) an alternate texture of every tile, and a kept
// RGBA copy of the page. The facade's 32 texture slots are bound to sets;
// uploading a slot again replaces its set. Uploads submit their own command
// buffers and end by waiting for the GPU, so they run between frames.
#pragma once
#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct tSceneGpuBackend;

// The texture slot whose sets carry alternate textures.
constexpr int SCENE_ALTERNATE_SLOT = 18;

// Palette entry `index` of a 768-byte palette (stored red, blue, green, 6-bit
// components) as red | green << 8 | blue << 16 | alpha << 24, each component
// c becoming floor(c x 255 / 63); alpha 0 for index 0, else 255.
uint32_t scene_palette_rgba(const uint8_t* palette, int index);

// The right half of pair texture `tile` of a page of `width` x `height`
// pixels: what a read twice a tile wide, starting at the tile, finds in the
// row-major page, so the last tile of a page row is followed by the first
// tile of that tile row moved up by one pixel row. Pixels past the page's end
// read as 0. Fills a 2t x t image of palette indices (t = tile size).
void scene_pair_indices(const uint8_t* page, int width, int height, int tile_size, int tile, uint8_t* out);

// A page as a new texture set bound to texture slot 0..31 (other slots are
// uploaded but never bound), converted with `master_palette`: the set number
// 1..63, or 0 (bad arguments, no free set, a tile count outside 1..256, or a
// GPU failure, which is logged).
int scene_textures_upload(tSceneGpuBackend* b, const uint8_t* pixels, int width, int height, int slot, int half);
// Releases set 1..63 and unbinds its slot when the slot still names it.
void scene_texture_free(tSceneGpuBackend* b, int set);
// One tile texture of width x height RGBA texels with its whole mip chain
// (scene_mip_level), the uploads of every level recorded in the copy pass:
// the transfer buffer to release after submitting, or null.
// One mip level from the level before (width x height RGBA words): each
// channel the mean of a 2 x 2 box as a linear blit makes it, the rounded
// mean of each row's pair, then the rounded mean of the two (a side of 1
// stays 1).
void scene_mip_level(const uint32_t* from, int width, int height, uint32_t* to);
SDL_GPUTransferBuffer* scene_tile_texture_create(SDL_GPUDevice* device, SDL_GPUCopyPass* copy, const uint32_t* texels,
                                                 int width, int height, SDL_GPUTexture** out);

int scene_count_texture_sets(const tSceneGpuBackend* b);
// Tile and pair textures of all sets in use (alternate textures not counted).
int scene_count_tile_textures(const tSceneGpuBackend* b);
// The set bound to slot 0..31, 0 otherwise.
int scene_slot_texture_set(const tSceneGpuBackend* b, int slot);
// A tile's texture of the set bound to slot 0..31, or none (slot out of
// range or unbound, tile negative or not below the set's count). The _alt
// form gives the alternate texture where the set has one.
SDL_GPUTexture* scene_slot_texture(const tSceneGpuBackend* b, int slot, int tile);
SDL_GPUTexture* scene_slot_texture_alt(const tSceneGpuBackend* b, int slot, int tile);
// The tile drawn on the back of `tile` of texture slot `slot` (the low byte
// of the track's back-texture table entry) when it lies below the set's
// tile count, else -1 (the tile stays). The table has entries for the slots
// the software renderer knows (track, cars, buildings, generic: 0..18) only;
// quads of other slots, or a tile outside 0..255, keep their own tile.
int scene_back_texture_tile(int slot, int tile, int tile_count);

// Pair texture `tile` of the set bound to slot 0..31, or none.
SDL_GPUTexture* scene_slot_pair_texture(const tSceneGpuBackend* b, int slot, int tile);
