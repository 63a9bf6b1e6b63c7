/*
 * Cuts a page of palette indices into GPU textures and keeps the bookkeeping that finds them
 * again. An upload picks a free set number, turns the page into RGBA words, records the tile,
 * alternate and pair textures with their mip levels in one copy pass, submits it, waits for the
 * GPU and then binds the set to its slot. The lookups go the other way, from slot to set to
 * texture, and give null where a step has no answer. Set number 0 stands for no set, so searches
 * and counts start at 1.
 */
#include "gpu/scene_textures.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/screen.h"
#include "gpu/gpu_resources.h"
#include "gpu/scene_gpu_backend.h"
#include "track/track_data.h"

namespace {

// Tiles, alternates and pairs of one set: the most textures one upload makes.
constexpr int MOST_UPLOADS = 3 * SCENE_SET_TILES;

// Null for 0, a number out of range or a set not in use, which is why freeing a set twice, or
// freeing 0, does nothing.
tSceneTextureSet* set_of(tSceneGpuBackend* b, int set) {
  return b && set >= 1 && set < SCENE_TEXTURE_SETS && b->aSets[set].nInUse ? &b->aSets[set] : nullptr;
}

const tSceneTextureSet* bound_set(const tSceneGpuBackend* b, int slot) {
  if (!b || slot < 0 || slot >= SCENE_TEXTURE_SLOTS) return nullptr;
  const int set = b->aSlotSets[slot];
  return set >= 1 && set < SCENE_TEXTURE_SETS && b->aSets[set].nInUse ? &b->aSets[set] : nullptr;
}

// Walks the full arrays rather than the set's tile count: an upload that failed halfway leaves
// null entries, which are skipped.
void release_set_textures(SDL_GPUDevice* device, tSceneTextureSet* s) {
  for (int i = 0; i < SCENE_SET_TILES; ++i) {
    for (SDL_GPUTexture** texture : {&s->apTiles[i], &s->apPairs[i], &s->apAlternates[i]}) {
      if (*texture) SDL_ReleaseGPUTexture(device, *texture);
      *texture = nullptr;
    }
  }
}

// Records the creation of one texture; false (and nothing kept) on failure.
bool add_texture(SDL_GPUDevice* device, SDL_GPUCopyPass* copy, const uint32_t* texels, int width, int height,
                 SDL_GPUTexture** out, SDL_GPUTransferBuffer** transfers, int* transfer_count) {
  // The transfer buffer is kept in the list because the recorded uploads still read from it; the
  // caller releases the list after the submit or cancel.
  SDL_GPUTransferBuffer* transfer = scene_tile_texture_create(device, copy, texels, width, height, out);
  if (!transfer) return false;
  transfers[(*transfer_count)++] = transfer;
  return true;
}

}  // namespace

uint32_t scene_palette_rgba(const uint8_t* palette, int index) {
  const uint8_t* entry = palette + 3 * (index & 0xFF);
  // Components above 63 are held at 63 so the result fits in 8 bits: 63 gives 255, and 32 gives
  // 8160 / 63 = 129.
  const auto scale = [](uint8_t c) { return static_cast<uint32_t>((c > 63 ? 63 : c) * 255 / 63); };
  const uint32_t alpha = (index & 0xFF) ? 255u : 0u;
  // The entry's third byte goes to green and its second to blue, since the palette stores blue
  // before green. Index 0 keeps its colour and loses just its alpha.
  return scale(entry[0]) | scale(entry[2]) << 8 | scale(entry[1]) << 16 | alpha << 24;
}

void scene_pair_indices(const uint8_t* page, int width, int height, int tile_size, int tile, uint8_t* out) {
  const int t = tile_size;
  const int per_row = width / t;
  if (per_row <= 0) return;
  // With a page 256 wide and 64-pixel tiles, tile 3 starts at 192. Its column x = 64 on row 0 is
  // then pixel 256, the first pixel of page row 1, which is how the right half wraps to tile 0 one
  // row further down.
  const int64_t origin = static_cast<int64_t>(tile / per_row) * t * width + static_cast<int64_t>(tile % per_row) * t;
  const int64_t end = static_cast<int64_t>(width) * height;
  for (int y = 0; y < t; ++y)
    for (int x = 0; x < 2 * t; ++x) {
      const int64_t at = origin + static_cast<int64_t>(y) * width + x;
      out[y * 2 * t + x] = at < end ? page[at] : 0;
    }
}

void scene_mip_level(const uint32_t* from, int width, int height, uint32_t* to) {
  const int w = std::max(width / 2, 1), h = std::max(height / 2, 1);
  // A side of 1 has no second texel, so its step is 0 and the same texel is read twice instead of
  // one outside the image.
  const int dx = width > 1 ? 1 : 0, dy = height > 1 ? 1 : 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t* a = from + static_cast<int64_t>(2 * y) * width + 2 * x;
      const uint32_t q[4] = {a[0], a[dx], a[dy * width], a[dy * width + dx]};
      uint32_t texel = 0;
      // The two-stage rounding can differ from a plain mean of four: 0, 1, 0, 0 gives top 1,
      // bottom 0 and a result of 1, where the mean is 0.25. Alpha is averaged like the colours, so
      // edges beside clear texels become partly clear in smaller levels.
      for (int c = 0; c < 32; c += 8) {
        const uint32_t top = (((q[0] >> c) & 0xFF) + ((q[1] >> c) & 0xFF) + 1) / 2;
        const uint32_t bottom = (((q[2] >> c) & 0xFF) + ((q[3] >> c) & 0xFF) + 1) / 2;
        texel |= ((top + bottom + 1) / 2) << c;
      }
      to[static_cast<int64_t>(y) * w + x] = texel;
    }
}

// On success the caller owns both the texture in `out` and the returned transfer buffer. On
// failure both are released here and `out` stays null.
SDL_GPUTransferBuffer* scene_tile_texture_create(SDL_GPUDevice* device, SDL_GPUCopyPass* copy, const uint32_t* texels,
                                                 int width, int height, SDL_GPUTexture** out) {
  if (out) *out = nullptr;
  if (!device || !copy || !texels || !out || width <= 0 || height <= 0) return nullptr;
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
  // Colour-target use as every mipmapped texture has it (a blit could make
  // its levels; these are made below).
  info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
  info.width = static_cast<Uint32>(width);
  info.height = static_cast<Uint32>(height);
  info.layer_count_or_depth = 1;
  info.num_levels = static_cast<Uint32>(gpu_texture_mip_levels(width, height));
  info.sample_count = SDL_GPU_SAMPLECOUNT_1;
  SDL_GPUTexture* texture = SDL_CreateGPUTexture(device, &info);
  if (!texture) return nullptr;

  // Every level of the chain, one after the other in one buffer: each
  // made from the one before as a box of 2 x 2 texels.
  const int levels = static_cast<int>(info.num_levels);
  // Must add up the same level sizes as the loop below steps through. A 64 x 64 tile with levels
  // down to 1 x 1 needs 5461 texels, 21844 bytes.
  Uint32 bytes = 0;
  for (int level = 0; level < levels; ++level)
    bytes += static_cast<Uint32>(std::max(width >> level, 1) * std::max(height >> level, 1)) * 4u;
  SDL_GPUTransferBufferCreateInfo transfer_info{};
  transfer_info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  transfer_info.size = bytes;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &transfer_info);
  uint32_t* mapped = transfer ? static_cast<uint32_t*>(SDL_MapGPUTransferBuffer(device, transfer, false)) : nullptr;
  if (!mapped) {
    if (transfer) SDL_ReleaseGPUTransferBuffer(device, transfer);
    SDL_ReleaseGPUTexture(device, texture);
    return nullptr;
  }
  std::memcpy(mapped, texels, static_cast<size_t>(width) * height * 4);
  Uint32 offset = 0;
  for (int level = 0; level < levels; ++level) {
    const int w = std::max(width >> level, 1), h = std::max(height >> level, 1);
    uint32_t* here = mapped + offset / 4;
    // The next level is written directly behind this one, where the next turn of the loop reads it
    // as its source. The last level has no successor, and writing one would run past the buffer.
    if (level + 1 < levels) scene_mip_level(here, w, h, here + w * h);
    SDL_GPUTextureTransferInfo source{};
    source.transfer_buffer = transfer;
    source.offset = offset;
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.mip_level = static_cast<Uint32>(level);
    region.w = static_cast<Uint32>(w);
    region.h = static_cast<Uint32>(h);
    region.d = 1;
    SDL_UploadToGPUTexture(copy, &source, &region, false);
    offset += static_cast<Uint32>(w * h) * 4u;
  }
  SDL_UnmapGPUTransferBuffer(device, transfer);
  *out = texture;
  return transfer;
}

int scene_textures_upload(tSceneGpuBackend* b, const uint8_t* pixels, int width, int height, int slot, int half) {
  if (!b || !pixels || width <= 0 || height <= 0) return 0;
  // The slot's old set goes first, so its number can be reused even when no other is free. It also
  // means that a failure further down leaves the slot unbound.
  if (slot >= 0 && slot < SCENE_TEXTURE_SLOTS && b->aSlotSets[slot]) scene_texture_free(b, b->aSlotSets[slot]);
  int set = 1;
  while (set < SCENE_TEXTURE_SETS && b->aSets[set].nInUse) ++set;
  if (set >= SCENE_TEXTURE_SETS) return 0;

  // A 256 x 256 page gives 4 x 4 = 16 tiles, or 8 x 8 = 64 in half mode. Pixels right of or below
  // the last whole tile belong to no tile.
  const int t = half ? 32 : 64;
  const int per_row = width / t;
  const int count = per_row * (height / t);
  if (count < 1 || count > SCENE_SET_TILES) return 0;

  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = scene_palette_rgba(master_palette, i);
  uint32_t* page = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(width) * height));
  // One buffer for a tile or a pair: the pair's indices, then its texels.
  uint8_t* pair_indices = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(2 * t * t)));
  uint32_t* texels = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 * t * t));
  SDL_GPUTransferBuffer** transfers =
      static_cast<SDL_GPUTransferBuffer**>(std::malloc(sizeof(SDL_GPUTransferBuffer*) * MOST_UPLOADS));
  if (!page || !pair_indices || !texels || !transfers) {
    std::free(page);
    std::free(pair_indices);
    std::free(texels);
    std::free(transfers);
    return 0;
  }
  for (int64_t i = 0; i < static_cast<int64_t>(width) * height; ++i) page[i] = colours[pixels[i]];

  // The set is filled in and marked in use before any GPU work, so that scene_texture_free can
  // undo a failure from here on, the page copy included. The slot is bound at the very end.
  tSceneTextureSet& s = b->aSets[set];
  s = {};
  s.nTileCount = count;
  s.nTileSize = t;
  s.nTilesPerRow = per_row;
  s.nSlot = slot;
  s.nHalf = half ? 1 : 0;
  s.nInUse = 1;
  s.pPage = page;
  s.nPageWidth = width;
  s.nPageHeight = height;

  SDL_GPUDevice* device = b->pDevice;
  int transfer_count = 0;
  bool ok = true;
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPUCopyPass* copy = commands ? SDL_BeginGPUCopyPass(commands) : nullptr;
  if (!copy) {
    if (commands) SDL_CancelGPUCommandBuffer(commands);
    std::free(pair_indices);
    std::free(texels);
    std::free(transfers);
    scene_texture_free(b, set);
    return 0;
  }
  // Packs tile `f` into `texels` without gaps between rows. For tile 5 of a 256-wide page of
  // 64-pixel tiles the origin is 64 x 256 + 64 = 16448 words in.
  const auto copy_tile = [&](int f) {
    const uint32_t* origin = page + static_cast<int64_t>(f / per_row) * t * width + (f % per_row) * t;
    for (int y = 0; y < t; ++y) std::memcpy(texels + y * t, origin + static_cast<int64_t>(y) * width, 4 * t);
  };
  for (int f = 0; ok && f < count; ++f) {
    copy_tile(f);
    // True when the tile has no pixel of index 0, the one index that scene_palette_rgba makes
    // clear.
    s.abWholeTiles[f] = std::all_of(texels, texels + t * t, [](uint32_t texel) { return texel >> 24 != 0; });
    ok = add_texture(device, copy, texels, t, t, &s.apTiles[f], transfers, &transfer_count);
  }
  // The alternates start with the same texels as the tiles but are textures of their own.
  if (ok && slot == SCENE_ALTERNATE_SLOT)
    for (int f = 0; ok && f < count; ++f) {
      copy_tile(f);
      ok = add_texture(device, copy, texels, t, t, &s.apAlternates[f], transfers, &transfer_count);
    }
  // Pairs are cut from the index page, as their right half may wrap into another tile row. The
  // last tile gets none, so a set of 16 tiles has 15 pairs.
  if (ok)
    for (int i = 0; ok && i + 1 < count; ++i) {
      scene_pair_indices(pixels, width, height, t, i, pair_indices);
      for (int p = 0; p < 2 * t * t; ++p) texels[p] = colours[pair_indices[p]];
      ok = add_texture(device, copy, texels, 2 * t, t, &s.apPairs[i], transfers, &transfer_count);
    }
  // The pass has to end before its command buffer is submitted.
  SDL_EndGPUCopyPass(copy);
  if (ok)
    ok = SDL_SubmitGPUCommandBuffer(commands);
  else
    SDL_CancelGPUCommandBuffer(commands);
  // SDL puts off the actual destruction until the GPU has finished with a buffer, so releasing
  // right after the submit is allowed.
  for (int i = 0; i < transfer_count; ++i) SDL_ReleaseGPUTransferBuffer(device, transfers[i]);
  std::free(pair_indices);
  std::free(texels);
  std::free(transfers);

  if (ok) ok = SDL_WaitForGPUIdle(device);
  if (!ok) {
    SDL_Log("tex_idx=%d tiles=%d uploadOk=%d err=%s", slot, count, 0, SDL_GetError());
    scene_texture_free(b, set);
    return 0;
  }
  SDL_Log("tex_idx=%d tiles=%d uploadOk=%d err=%s", slot, count, 1, "ok");
  if (slot >= 0 && slot < SCENE_TEXTURE_SLOTS) b->aSlotSets[slot] = set;
  return set;
}

void scene_texture_free(tSceneGpuBackend* b, int set) {
  tSceneTextureSet* s = set_of(b, set);
  if (!s) return;
  release_set_textures(b->pDevice, s);
  // The slot is cleared just when it still names this set; during a failed upload it does not yet,
  // and another set's binding must survive.
  if (s->nSlot >= 0 && s->nSlot < SCENE_TEXTURE_SLOTS && b->aSlotSets[s->nSlot] == set) b->aSlotSets[s->nSlot] = 0;
  std::free(s->pPage);
  *s = {};
}

int scene_count_texture_sets(const tSceneGpuBackend* b) {
  if (!b) return 0;
  int count = 0;
  for (int set = 1; set < SCENE_TEXTURE_SETS; ++set) count += b->aSets[set].nInUse ? 1 : 0;
  return count;
}

int scene_count_tile_textures(const tSceneGpuBackend* b) {
  if (!b) return 0;
  int count = 0;
  for (int set = 1; set < SCENE_TEXTURE_SETS; ++set) {
    const tSceneTextureSet& s = b->aSets[set];
    if (!s.nInUse) continue;
    // A slot-18 set counts the same as any other: 16 tiles give 16 + 15 = 31.
    for (int i = 0; i < SCENE_SET_TILES; ++i) count += (s.apTiles[i] ? 1 : 0) + (s.apPairs[i] ? 1 : 0);
  }
  return count;
}

int scene_slot_texture_set(const tSceneGpuBackend* b, int slot) {
  return b && slot >= 0 && slot < SCENE_TEXTURE_SLOTS ? b->aSlotSets[slot] : 0;
}

SDL_GPUTexture* scene_slot_texture(const tSceneGpuBackend* b, int slot, int tile) {
  const tSceneTextureSet* s = bound_set(b, slot);
  return s && tile >= 0 && tile < s->nTileCount ? s->apTiles[tile] : nullptr;
}

// Falls back to the plain tile texture, so callers can ask for the alternate of any slot without
// checking which sets have them.
SDL_GPUTexture* scene_slot_texture_alt(const tSceneGpuBackend* b, int slot, int tile) {
  const tSceneTextureSet* s = bound_set(b, slot);
  if (!s || tile < 0 || tile >= s->nTileCount) return nullptr;
  return s->apAlternates[tile] ? s->apAlternates[tile] : s->apTiles[tile];
}

SDL_GPUTexture* scene_slot_pair_texture(const tSceneGpuBackend* b, int slot, int tile) {
  const tSceneTextureSet* s = bound_set(b, slot);
  // `tile + 1` matches the upload loop, which makes no pair for the last tile.
  return s && tile >= 0 && tile + 1 < s->nTileCount ? s->apPairs[tile] : nullptr;
}

int scene_back_texture_tile(int slot, int tile, int tile_count) {
  if (slot < 0 || slot >= BACK_TEXTURE_SETS || tile < 0 || tile > 255) return -1;
  // The table holds 256 entries per slot, so tile 5 of slot 2 is entry 517. The result is checked
  // against the caller's tile count, since the table may name a tile that the set does not have.
  const int back = back_textures[slot * 256 + tile] & 0xFF;
  return back < tile_count ? back : -1;
}
