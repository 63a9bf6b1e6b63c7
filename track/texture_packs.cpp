/*
 * Loads packed texture files into bands of tiles 256 texels wide and works out one representative
 * palette colour per texture. The track, building, generic and car loaders go through
 * load_texture_pack, which copies a decoded pack from a small cache or unpacks the file, arranges
 * its tiles and registers them with the rasteriser and the renderer. Packs and counts stay in
 * shared globals. compute_texture_colours reads those, so it has to run after the loaders and with
 * the half_textures setting they used.
 */
#include "track/texture_packs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "track/game_renderer.h"
#include "track/packed.h"
#include "track/palette.h"
#include "track/rasteriser.h"
#include "track/renderer_inputs.h"
#include "track/track_hooks.h"

uint8_t* track_texture_pack = nullptr;
uint8_t* building_texture_pack = nullptr;
uint8_t* generic_texture_pack = nullptr;
uint8_t* car_texture_packs[CAR_TEXTURE_SETS];
// Car sets 1 to 16 use entries 0 to 15, buildings 17, generic 18 and the track 19. A set number is
// therefore not always its index here; texture_index_count translates it.
int32_t texture_counts[32];
int32_t car_texture_map[16] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t car_texture_slot[16];
int32_t car_texture_count = 1;
char car_texture_names[CAR_TEXTURE_NAME_COUNT][256] = {
    "track0.drh", "xauto.bm",    "xdesilva.bm", "xpulse.bm", "xglobal.bm", "xmillion.bm",
    "xmission.bm", "xzizin.bm",  "xreise.bm",   "red28.bm",  "death.bm",
};
int32_t half_textures = 0;
int32_t low_memory = 0;

int32_t texture_colours_track[256];
int32_t texture_colours_building[256];
int32_t texture_colours_generic[256];
int32_t texture_colours_car[CAR_TEXTURE_SETS][256];

// Streamed half-size loading: the packed stream's step output lands here in
// the work buffer (the screen buffer).
constexpr uint32_t STREAM_OUTPUT_OFFSET = PACKED_STREAM_OUTPUT;

static void arrange_tiles(uint8_t* buffer, int count, int side, int per_band, int band_bytes) {
  if (!buffer || count <= 0) return;
  uint8_t* scratch = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(band_bytes)));
  if (!scratch) show_error_and_exit("Out of memory arranging texture tiles");
  // A last group of fewer tiles keeps what the scratch block held there.
  std::memset(scratch, 0, static_cast<size_t>(band_bytes));
  const int tile_bytes = side * side;
  for (int first = 0; first < count; first += per_band) {
    uint8_t* group = buffer + static_cast<size_t>(first / per_band) * band_bytes;
    int tiles = count - first < per_band ? count - first : per_band;
    // Tiles arrive one after the other and leave side by side in rows of 256. For side 64, row 2
    // of tile 1 moves from 4096 + 128 = 4224 to 512 + 64 = 576.
    for (int k = 0; k < tiles; ++k)
      for (int r = 0; r < side; ++r)
        std::memcpy(scratch + r * 256 + k * side, group + k * tile_bytes + r * side, static_cast<size_t>(side));
    // A whole band is written even for a short last group, so the buffer must be a whole number of
    // bands long. Scratch is not cleared between bands: with 6 tiles at 4 per band, the last two
    // places of the second band repeat tiles 2 and 3.
    std::memcpy(group, scratch, static_cast<size_t>(band_bytes));
  }
  release_buffer(&scratch);
}

void arrange_texture_tiles(uint8_t* buffer, int count) { arrange_tiles(buffer, count, 64, 4, BAND_BYTES); }

void arrange_half_texture_tiles(uint8_t* buffer, int count) {
  arrange_tiles(buffer, count, 32, 8, HALF_BAND_BYTES);
}

// Decoded packs of the last files loaded, so that loading the same track
// again (a restart, the next race of a championship, an editor's reload)
// decodes nothing. An entry is used only for the same file (device, inode,
// size and modification time) with the same bytes at the
// same size of texture: it keeps the file's bytes to compare, and the pack
// as the decoder left it.
namespace {
struct tPackCacheEntry {
  bool bUsed = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int half = 0;
  std::vector<uint8_t> file;  // the packed bytes
  int32_t tiles = 0;
  uint64_t last_use = 0;
  std::vector<uint8_t> pack;
};

constexpr int PACK_CACHE_ENTRIES = 6;
tPackCacheEntry pack_cache[PACK_CACHE_ENTRIES];
uint64_t pack_cache_clock = 0;

// The identity and bytes of a pack file; false when it cannot be read.
bool pack_file_key(const char* path, int half, tPackCacheEntry* key) {
  const int fd = open_nocase(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  // The size limit is tested before the resize, so an oversized file is never read in. Refusing a
  // file here is no error: load_texture_pack then goes on by path, without the cache.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= PACKED_MAX_SIZE + 65536ull;
  if (ok) {
    key->device = st.st_dev;
    key->inode = st.st_ino;
    key->size = st.st_size;
    key->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key->half = half;
    key->file.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may return fewer bytes than asked for. A file that has shrunk meanwhile gives 0 and
    // fails instead of looping for ever.
    while (ok && got < key->file.size()) {
      const ssize_t n = ::read(fd, key->file.data() + got, key->file.size() - got);
      if (n <= 0)
        ok = false;
      else
        got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

tPackCacheEntry* cached_pack(const tPackCacheEntry& key) {
  // The byte compare comes last, so it runs only when the cheap fields match; it catches a file
  // rewritten with the same size and time.
  for (tPackCacheEntry& e : pack_cache)
    if (e.bUsed && e.device == key.device && e.inode == key.inode && e.size == key.size &&
        e.modified_ns == key.modified_ns && e.half == key.half && e.file == key.file)
      return &e;
  return nullptr;
}

void remember_pack(const tPackCacheEntry& key, const uint8_t* pack, size_t bytes, int32_t tiles) {
  // The first free entry is taken, else the one used longest ago: with last uses 7, 3, 9, 5, 8 and
  // 6, the entry with 3 goes.
  tPackCacheEntry* slot = &pack_cache[0];
  for (tPackCacheEntry& e : pack_cache) {
    if (!e.bUsed) {
      slot = &e;
      break;
    }
    if (e.last_use < slot->last_use) slot = &e;
  }
  *slot = key;  // the file's bytes too
  // These fields must follow the copy, which overwrites the whole entry with a key whose bUsed is
  // false and last_use 0.
  slot->bUsed = true;
  slot->tiles = tiles;
  slot->last_use = ++pack_cache_clock;
  slot->pack.assign(pack, pack + bytes);
}
}  // namespace

void texture_pack_cache_clear() {
  for (tPackCacheEntry& e : pack_cache) e = tPackCacheEntry{};
}

// Hands a loaded pack to the rasteriser's tables and the game renderer.
static void register_pack(uint8_t* pack, int set, int half, int n, uint32_t bands) {
  set_texture_tile_pointers(pack, set, half ? -1 : 0, n);
  if (renderer)
    game_render_load_texture(renderer, pack, 256, static_cast<int>(bands) * (half ? 32 : 64), set, half ? 1 : 0);
}

uint8_t* load_texture_pack(const char* path, int set, int half, int32_t* count, char* error, size_t error_size) {
  *count = 0;
  if (error_size) error[0] = '\0';
  tPackCacheEntry key;
  const bool keyed = pack_file_key(path, half ? 1 : 0, &key);
  if (tPackCacheEntry* hit = keyed ? cached_pack(key) : nullptr) {
    // The caller gets its own copy, so releasing or changing it leaves the cache intact. If no
    // buffer can be had, the code goes on to the decoding below.
    uint8_t* pack = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(hit->pack.size())));
    if (pack) {
      std::memcpy(pack, hit->pack.data(), hit->pack.size());
      hit->last_use = ++pack_cache_clock;
      const int per_band = half ? 8 : 4;
      register_pack(pack, set, half, hit->tiles, static_cast<uint32_t>((hit->tiles + per_band - 1) / per_band));
      *count = hit->tiles;
      return pack;
    }
  }
  // The file's bytes were read for the cache: they are decoded from memory.
  const uint8_t* stream = keyed && key.file.size() >= 4 ? key.file.data() + 4 : nullptr;
  uint32_t size = 0;
  if (stream)
    size = static_cast<uint32_t>(key.file[0] | key.file[1] << 8 | key.file[2] << 16) |
           static_cast<uint32_t>(key.file[3]) << 24;
  else if (!keyed)
    size = packed_file_size(path);
  // The size comes from the file: a pack that is not a whole number of tiles
  // would unpack past its bands, one of more than 256 tiles past the tables.
  if (size == 0 || size % TILE_BYTES != 0) {
    std::snprintf(error, error_size, "Texture map data file %s is not a whole number of tiles (%u bytes)", path, size);
    return nullptr;
  }
  uint32_t tiles = size / TILE_BYTES;
  if (tiles > MAX_PACK_TILES) {
    std::snprintf(error, error_size, "Texture map data file %s holds %u tiles; at most %d fit", path, tiles,
                  MAX_PACK_TILES);
    return nullptr;
  }
  const int n = static_cast<int>(tiles);
  const int per_band = half ? 8 : 4;
  // Rounded up because arrange_tiles writes whole bands: 10 tiles take 3 bands of 4, or 2 bands of
  // 8 at half size.
  const uint32_t bands = (tiles + per_band - 1) / per_band;
  const uint32_t bytes = bands * (half ? HALF_BAND_BYTES : BAND_BYTES);
  uint8_t* pack = static_cast<uint8_t*>(getbuffer(bytes));
  if (!pack) {
    std::snprintf(error, error_size, "Out of memory loading texture map data file %s", path);
    return nullptr;
  }
  if (!half) {
    const int32_t unpacked =
        stream ? unpack_memory(stream, key.file.size() - 4, pack, size) : load_packed_into(path, pack, bytes);
    if (unpacked != UNPACK_OK) {
      release_buffer(&pack);
      std::snprintf(error, error_size, "Texture map data file %s is corrupt", path);
      return nullptr;
    }
    arrange_texture_tiles(pack, n);
  } else {
    // A full-size pack is never held whole: it streams through the screen
    // buffer a few tiles at a time, each tile reduced to every other texel.
    if (!screen_buffer) {
      release_buffer(&pack);
      std::snprintf(error, error_size, "No work buffer to load texture map data file %s", path);
      return nullptr;
    }
    // Steps and the pack's size are both whole tiles, so no tile is split between two steps: 100
    // tiles come as 48, 48 and 4.
    const uint32_t step = low_memory ? 5 * TILE_BYTES : 48 * TILE_BYTES;
    // This route opens the file by its path even when key holds the bytes. Every way out of the
    // loop has to close the stream again.
    open_packed_stream(path);
    uint8_t* out = pack;
    for (uint32_t left = size; left > 0;) {
      uint32_t chunk = left < step ? left : step;
      if (unpack_stream_step(screen_buffer, chunk) != UNPACK_OK) {
        close_packed_stream();
        release_buffer(&pack);
        std::snprintf(error, error_size, "Texture map data file %s is corrupt", path);
        return nullptr;
      }
      const uint8_t* in = screen_buffer + STREAM_OUTPUT_OFFSET;
      // Half texel row 3, column 5 comes from row 6, column 10 of the full tile, at 6 * 64 + 10 =
      // 394. The small tiles are written one after the other, so arranging has to wait until all
      // are in.
      for (uint32_t t = 0; t < chunk / TILE_BYTES; ++t, in += TILE_BYTES)
        for (int r = 0; r < 32; ++r)
          for (int c = 0; c < 32; ++c) *out++ = in[(2 * r) * 64 + 2 * c];
      left -= chunk;
    }
    close_packed_stream();
    arrange_half_texture_tiles(pack, n);
  }
  // The pack is stored after arranging, so a cache hit needs only a copy and the registration.
  if (keyed) remember_pack(key, pack, bytes, n);
  register_pack(pack, set, half, n, bands);
  *count = n;
  return pack;
}

// Loads a pack for one of the named loaders, or ends the program.
static uint8_t* load_pack_or_exit(const char* path, int set, int32_t* count, const char* missing_message) {
  // The message goes through %s because it may contain a file name, whose percent signs must not
  // be read as formats.
  if (!file_exists_nocase(path)) show_error_and_exit("%s", missing_message);
  char error[512];
  uint8_t* pack = load_texture_pack(path, set, half_textures, count, error, sizeof error);
  if (!pack) show_error_and_exit("%s", error);
  return pack;
}

void load_track_textures() {
  release_buffer(&track_texture_pack);
  int32_t count = 0;
  track_texture_pack = load_pack_or_exit(track_texture_name, 0, &count, "Unable to open texture map data file");
  // Both counts must change together: texture_index_count(0) reads this one,
  // compute_texture_colours the one at 19.
  track_texture_count = count;
  texture_counts[19] = count;
}

void load_building_textures() {
  release_buffer(&building_texture_pack);
  int32_t count = 0;
  building_texture_pack =
      load_pack_or_exit(building_texture_name, 17, &count, "Unable to open bld texture map data file");
  building_texture_count = count;
  texture_counts[17] = count;
}

void load_generic_textures(const char* path) {
  if (!path || !*path) show_error_and_exit("Generic texture map path is empty");
  release_buffer(&generic_texture_pack);
  int32_t count = 0;
  char missing[300];
  std::snprintf(missing, sizeof missing, "Unable to open texture map data file <%s>", path);
  generic_texture_pack = load_pack_or_exit(path, 18, &count, missing);
  texture_counts[18] = count;
}

void load_gentex() { load_generic_textures("gentex.drh"); }

void load_car_textures(int file_number, int set) {
  if (file_number == 0) {
    std::printf("Exiting name is %s\n", car_texture_names[0]);
    track_hooks->quit_game(1);
    return;
  }
  if (file_number < 0 || file_number >= CAR_TEXTURE_NAME_COUNT || set < 1 || set > CAR_TEXTURE_SETS)
    show_error_and_exit("Car texture file %d cannot be loaded as texture set %d", file_number, set);
  char name[256];
  // The name is a local copy, so changing its first letter, as from xauto.bm to yauto.bm, leaves
  // the table alone.
  std::snprintf(name, sizeof name, "%s", car_texture_names[file_number]);
  // With detail bit 0x10000 the first eight files are taken from their "y" names.
  if (file_number <= 8 && (detail_flags & 0x10000) && name[0] == 'x') name[0] = 'y';
  char missing[300];
  std::snprintf(missing, sizeof missing, "Unable to open texture map data file <%s>", name);
  if (!file_exists_nocase(name)) show_error_and_exit("%s", missing);
  // This test comes before the release below, so the set's old pack is still in place if the quit
  // hook returns.
  if (packed_file_size(name) == 0xFFFFFFFFu) {
    std::printf("File size error in texture map data file\n");
    track_hooks->quit_game(1);
    return;
  }
  release_buffer(&car_texture_packs[set - 1]);
  int32_t count = 0;
  car_texture_packs[set - 1] = load_pack_or_exit(name, set, &count, missing);
  texture_counts[set - 1] = count;
}

int32_t texture_index_count(int index) {
  if (index == 0) return track_texture_count;
  if (index == 17) return building_texture_count;
  if (index == 18) return texture_counts[18];
  if (index >= 1 && index <= 16) return texture_counts[index - 1];
  if (index >= 19 && index < 32) return texture_counts[index];
  return 0;
}

void compute_texture_set_colours(const uint8_t* pack, int set_id, int count, int half) {
  if (!pack) return;
  // Car sets are counted from 0 here, one less than their set number, so car set 1 arrives as 0
  // and the track needs -1.
  int32_t* table = set_id == -1   ? texture_colours_track
                   : set_id == 17 ? texture_colours_building
                   : set_id == 18 ? texture_colours_generic
                                  : texture_colours_car[set_id < 0 ? 0 : set_id > 15 ? 15 : set_id];
  const int side = half ? 32 : 64;
  // A colour must cover more texels than this to count: a sixteenth of a full tile (256 of 4096),
  // an eighth of a half one (128 of 1024).
  const int threshold = half ? 128 : 256;
  if (count > MAX_PACK_TILES) count = MAX_PACK_TILES;
  for (int i = 0; i < count; ++i) {
    int counts[256] = {};
    for (int r = 0; r < side; ++r) {
      const uint8_t* row = pack_texel(pack, i, r, 0, half);
      for (int c = 0; c < side; ++c) ++counts[row[c]];
    }
    // The commonest colour is the fallback when none passes the threshold; at a tie the lower
    // index wins. It is found now because the loop below clears counts.
    int first_best = 0;
    for (int k = 1; k < 256; ++k)
      if (counts[k] > counts[first_best]) first_best = k;
    int sums[3] = {0, 0, 0};
    int total = 0;
    // Up to four of the commonest colours are averaged by their texel counts. In a full tile with
    // counts 2000, 1000 and 200 the third is too rare; first components 30 and 60 then give (60000
    // + 60000) / 3000 = 40.
    for (int pick = 0; pick < 4; ++pick) {
      int best = 0;
      for (int k = 1; k < 256; ++k)
        if (counts[k] > counts[best]) best = k;
      if (counts[best] <= threshold) break;
      for (int j = 0; j < 3; ++j) sums[j] += counts[best] * master_palette[best * 3 + j];
      total += counts[best];
      counts[best] = 0;
    }
    int r, b, g;
    if (total > 0) {
      r = sums[0] / total;
      b = sums[1] / total;
      g = sums[2] / total;
    } else {
      r = master_palette[first_best * 3 + 0];
      b = master_palette[first_best * 3 + 1];
      g = master_palette[first_best * 3 + 2];
    }
    if (set_id == -1 || set_id == 17 || set_id == 18) {
      if (r > 28 && g <= (b <= r ? 1 : 0)) r = 28;
      // This test sees r as the line above left it. With r 40, b 35 and g 1, r is cut to 28; b is
      // then above r, so g would have to be 0 and b stays 35.
      if (b > 28 && g <= (b <= r ? 1 : 0)) b = 28;
    }
    table[i] = nearest_colour(r, b, g);
  }
}

void compute_texture_colours() {
  compute_texture_set_colours(generic_texture_pack, 18, texture_counts[18], half_textures);
  compute_texture_set_colours(building_texture_pack, 17, texture_counts[17], half_textures);
  int cars = numcars < 0 ? 0 : numcars > 16 ? 16 : numcars;
  for (int i = 0; i < cars; ++i) {
    int s = car_texture_map[i];
    // Entries below 1 name no car set. A set whose pack is null is passed on, but
    // compute_texture_set_colours returns at once and its table keeps the old colours.
    if (s < 1 || s > CAR_TEXTURE_SETS) continue;
    compute_texture_set_colours(car_texture_packs[s - 1], s - 1, texture_counts[s - 1], half_textures);
  }
  compute_texture_set_colours(track_texture_pack, -1, texture_counts[19], half_textures);
}
