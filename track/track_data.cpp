/*
 * Holds the arrays of the loaded track, the default values by track number, and the means to undo
 * a load. A table of memory regions drives the undo: track_arrays_save copies the regions into one
 * block, track_arrays_restore copies them back, and track_arrays_free releases the block. The save
 * has to come before the load's first write. The point setters check their indices and then share
 * one store function.
 */
#include "track/track_data.h"

#include <cstdlib>
#include <cstring>

int32_t chunk_count = 0;
tTrackChunk track_chunks[MAX_TRACK_CHUNKS];
tChunkPoints chunk_points[MAX_TRACK_CHUNKS];
tChunkPoints chunk_profile_points[MAX_TRACK_CHUNKS];
int32_t chunk_surface_words[MAX_TRACK_CHUNKS][6];
int32_t chunk_surface_words_ext[MAX_TRACK_CHUNKS][5];
uint8_t chunk_surface_bytes[MAX_TRACK_CHUNKS][11];
int32_t chunk_horizon_words[MAX_TRACK_CHUNKS];
tChunkShape chunk_shapes[MAX_TRACK_CHUNKS];
tChunkLink chunk_links[MAX_TRACK_CHUNKS];
int16_t chunk_flags[MAX_TRACK_CHUNKS];
int16_t chunk_corner_fast[MAX_TRACK_CHUNKS];
int16_t chunk_corner_slow[MAX_TRACK_CHUNKS];
float chunk_floor_heights[MAX_TRACK_CHUNKS];

int32_t building_count = 0;
tBuildingDef building_defs[MAX_BUILDINGS];
float building_angles[MAX_BUILDINGS][3];
int32_t tower_count = 0;
tTowerDef towers[MAX_TOWERS];
int16_t building_surfaces[BUILDING_SURFACE_COUNT];
int32_t back_textures[BACK_TEXTURE_SETS * 256];

int32_t track_own_number = 0;
int32_t track_laps[6];
// The map scale, map step and preview distance start with the values of default row 0; the laps
// stay zero until something fills them.
float track_map_scale = 6000.0f;
int32_t track_map_step = 10;
float track_preview_distance = 400000.0f;
char track_texture_name[TRACK_NAME_SIZE] = "texture.drh";
char building_texture_name[TRACK_NAME_SIZE] = "building.drh";
// Not among the regions below, so restoring a backup does not turn the counter back.
int32_t track_load_counter = 0;

// Lap rows shared by several tracks. Each has six values, from the most laps at level 0 to the
// fewest at level 5.
#define LAPS_A {12, 10, 8, 6, 4, 2}
#define LAPS_B {18, 15, 12, 10, 7, 4}
#define LAPS_C {15, 13, 10, 8, 5, 3}
const int32_t track_default_laps[DEFAULT_TRACK_ROWS][6] = {
    LAPS_A, {10, 8, 7, 5, 4, 2}, LAPS_B, LAPS_C, LAPS_B, {23, 19, 16, 12, 9, 5}, LAPS_C, LAPS_C,
    {17, 14, 11, 9, 6, 3}, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A,
    LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A, LAPS_A};
#undef LAPS_A
#undef LAPS_B
#undef LAPS_C
const float track_default_map_scale[DEFAULT_TRACK_ROWS] = {
    6000, 6000, 3500, 4500, 6000, 3000, 4000, 3000, 4000, 6000, 6000, 6000, 6000,
    6000, 6000, 6000, 6000, 6000, 6000, 6000, 6000, 6000, 6000, 6000, 6000};
const float track_default_preview_distance[DEFAULT_TRACK_ROWS] = {
    400000, 800000, 400000, 500000, 400000, 400000, 500000, 500000, 400000, 400000, 400000, 800000, 800000,
    800000, 800000, 800000, 800000, 800000, 400000, 500000, 400000, 400000, 500000, 500000, 400000};
const int32_t track_default_map_step[DEFAULT_TRACK_ROWS] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                                                           10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

void apply_track_defaults(int32_t number) {
  // Any number outside the tables takes row 1, not row 0: number 25 gives laps 10, 8, 7, 5, 4, 2,
  // map scale 6000, step 10 and preview distance 800000.
  const int row = (number >= 0 && number < DEFAULT_TRACK_ROWS) ? number : 1;
  std::memcpy(track_laps, track_default_laps[row], sizeof track_laps);
  track_map_scale = track_default_map_scale[row];
  track_map_step = track_default_map_step[row];
  track_preview_distance = track_default_preview_distance[row];
}

// Does no index check; both callers have checked chunk and n. The coordinates are narrowed from
// double to float here.
static void store_point(tChunkPoints* row, int n, double x, double y, double z) {
  row->fPoint[n][0] = static_cast<float>(x);
  row->fPoint[n][1] = static_cast<float>(y);
  row->fPoint[n][2] = static_cast<float>(z);
}

void set_chunk_point(int chunk, int n, double x, double y, double z) {
  // Bad indices are ignored silently. The limit is the array size and not chunk_count, so points
  // can be written before the count is known.
  if (chunk < 0 || chunk >= MAX_TRACK_CHUNKS || n < 0 || n > 5) return;
  store_point(&chunk_points[chunk], n, x, y, z);
}

// The same as set_chunk_point, but for the row of upper profile points.
void set_chunk_upper_point(int chunk, int n, double x, double y, double z) {
  if (chunk < 0 || chunk >= MAX_TRACK_CHUNKS || n < 0 || n > 5) return;
  store_point(&chunk_profile_points[chunk], n, x, y, z);
}

// Everything a load writes, as (address, size) regions.
struct tTrackRegion {
  void* pData;
  size_t uiSize;
};
// Save and restore walk this table in the same order, and that order is the layout of the backup.
// A new array written by a load needs an entry here, or a failed load would leave it changed.
// Arrays are listed at full size, whatever chunk_count says, except back_textures: only the 256
// words of set 0 are listed, so a restore leaves the words of the other sets alone.
static const tTrackRegion track_regions[] = {
    {&chunk_count, sizeof chunk_count},
    {track_chunks, sizeof track_chunks},
    {chunk_points, sizeof chunk_points},
    {chunk_profile_points, sizeof chunk_profile_points},
    {chunk_surface_words, sizeof chunk_surface_words},
    {chunk_surface_words_ext, sizeof chunk_surface_words_ext},
    {chunk_surface_bytes, sizeof chunk_surface_bytes},
    {chunk_horizon_words, sizeof chunk_horizon_words},
    {chunk_shapes, sizeof chunk_shapes},
    {chunk_links, sizeof chunk_links},
    {chunk_flags, sizeof chunk_flags},
    {chunk_corner_fast, sizeof chunk_corner_fast},
    {chunk_corner_slow, sizeof chunk_corner_slow},
    {chunk_floor_heights, sizeof chunk_floor_heights},
    {&building_count, sizeof building_count},
    {building_defs, sizeof building_defs},
    {building_angles, sizeof building_angles},
    {&tower_count, sizeof tower_count},
    {towers, sizeof towers},
    {building_surfaces, sizeof building_surfaces},
    {back_textures, 256 * sizeof back_textures[0]},
    {&track_own_number, sizeof track_own_number},
    {track_laps, sizeof track_laps},
    {&track_map_scale, sizeof track_map_scale},
    {&track_map_step, sizeof track_map_step},
    {&track_preview_distance, sizeof track_preview_distance},
    {track_texture_name, sizeof track_texture_name},
    {building_texture_name, sizeof building_texture_name},
};

// Summed from the table, so a new entry enlarges the backup without another change.
static size_t track_regions_size() {
  size_t total = 0;
  for (const tTrackRegion& r : track_regions) total += r.uiSize;
  return total;
}

// The caller owns the block and releases it with track_arrays_free, whether or not it was
// restored.
tTrackArraysBackup* track_arrays_save() {
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(track_regions_size()));
  if (!copy) return nullptr;
  uint8_t* p = copy;
  for (const tTrackRegion& r : track_regions) {
    // Regions are packed without gaps or headers: chunk_count takes the first 4 bytes and
    // track_chunks follows at offset 4. Copying bytes makes the alignment of each region
    // irrelevant.
    std::memcpy(p, r.pData, r.uiSize);
    p += r.uiSize;
  }
  // The type is never defined here; the pointer is only a handle to raw bytes.
  return reinterpret_cast<tTrackArraysBackup*>(copy);
}

// A null backup, as a failed save returns, leaves the arrays as they are. The block is only read,
// so it can be restored again until it is freed.
void track_arrays_restore(const tTrackArraysBackup* backup) {
  if (!backup) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(backup);
  for (const tTrackRegion& r : track_regions) {
    std::memcpy(r.pData, p, r.uiSize);
    p += r.uiSize;
  }
}

// Null is allowed, as free ignores it.
void track_arrays_free(tTrackArraysBackup* backup) { std::free(backup); }
