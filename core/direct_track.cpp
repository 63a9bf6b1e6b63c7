/*
 * Loads the track named by direct_track_path and, when asked, tests what the load did to the rest
 * of the program. The random seed and the selection hash are noted before the load and checked or
 * handed on after it. The soak then alternates rejected and accepted loads and compares snapshots
 * of the track hash, load counter and allocation counts. Failures go through fail_check, which
 * logs a line and quits.
 */
#include "core/direct_track.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/buffers.h"
#include "base/checksums.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/run_loop.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

const char* direct_track_path = nullptr;
const char* direct_track_asset_root = nullptr;
const char* direct_track_fallback_root = nullptr;
bool verify_track_state = false;
const char* reload_malformed_paths[MAX_RELOAD_MALFORMED];
int reload_malformed_count = 0;
int reload_cycles = 0;

// Feeds v in low byte first, so the hash doesn't depend on the machine's byte order: 0x102 goes in
// as 02 01 00 00. h is the running hash.
static uint64_t hash_le32(uint64_t h, int32_t v) {
  uint8_t b[4];
  for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
  return fnv1a64(b, sizeof b, h);
}

uint64_t track_state_hash() {
  uint64_t h = hash_le32(FNV1A64_BASIS, chunk_count);
  h = hash_le32(h, building_count);
  h = hash_le32(h, tower_count);
  h = fnv1a64(track_texture_name, sizeof track_texture_name, h);
  h = fnv1a64(building_texture_name, sizeof building_texture_name, h);
  // The count sizes the array reads below, so a count out of range ends the hash after the counts
  // and names.
  if (chunk_count < 1 || chunk_count > MAX_TRACK_CHUNKS) return h;
  const size_t n = static_cast<size_t>(chunk_count);
  h = fnv1a64(chunk_points, n * sizeof chunk_points[0], h);
  h = fnv1a64(chunk_profile_points, n * sizeof chunk_profile_points[0], h);
  h = fnv1a64(chunk_surface_words, n * sizeof chunk_surface_words[0], h);
  h = fnv1a64(chunk_surface_words_ext, n * sizeof chunk_surface_words_ext[0], h);
  return fnv1a64(chunk_shapes, n * sizeof chunk_shapes[0], h);
}

// A self-check failed: one log line, then the program ends. Unlike the DOS
// game's checks this ends with exit code 1, so that scripts see the failure.
static void fail_check(const char* line) {
  SDL_Log("%s", line);
  quit_game(1);
}

// The community state the selection check starts from.
static void seed_community_state() {
  // Clearing the whole table leaves no bytes of earlier names behind the short new ones, so the
  // seeded state is the same on each run.
  std::memset(community_tracks.szNames, 0, sizeof community_tracks.szNames);
  std::strcpy(community_tracks.szNames[0], "ALPHA.TRK");
  std::strcpy(community_tracks.szNames[1], "BETA.TRK");
  std::strcpy(community_tracks.szNames[2], "GAMMA.TRK");
  community_tracks.iCount = 3;
  community_tracks.iSelected = 1;
  community_tracks.uiSelectedCrc = 0xD15EA5E5u;
  track_number = COMMUNITY_TRACK_NUMBER;
}

static const char* fallback_root() { return direct_track_fallback_root ? direct_track_fallback_root : "."; }

// The soak loads with the roots of the first load, so that the recovered
// track names the same asset paths as the first one.
static int32_t soak_load(const char* path) {
  char error[512];
  int32_t r = direct_track_asset_root
                  ? load_track_direct(path, direct_track_asset_root, fallback_root(), 0, error, sizeof error)
                  : load_track_direct_default(path, 0, error, sizeof error);
  // A rejection is only printed here, because the soak expects it for the malformed paths; the
  // caller judges the result.
  if (r != TRACK_LOAD_OK) std::fprintf(stderr, "Direct track load rejected '%s': %s\n", path, error);
  return r;
}

struct tLiveState {
  int32_t iLoads;
  uint64_t uiHash;
  int32_t iBlocks;
  int32_t iBytes;
  uint32_t uiStageBlocks;
  uint64_t uiStageBytes;
};

// Includes the load counter, so this suits a rejected load, which must not advance it. A good
// reload adds one and is compared field by field instead.
static bool same_state(const tLiveState& a, const tLiveState& b) {
  return a.iLoads == b.iLoads && a.uiHash == b.uiHash && a.iBlocks == b.iBlocks && a.iBytes == b.iBytes &&
         a.uiStageBlocks == b.uiStageBlocks && a.uiStageBytes == b.uiStageBytes;
}

static tLiveState live_state() {
  return {track_load_counter, track_state_hash(), hibuffers, mem_used, track_stage_alloc_count(),
          track_stage_alloc_bytes()};
}

// base is the state after the first good load. Each malformed path in each cycle is followed by a
// good reload, so 3 cycles over 2 paths make 6 rejected and 6 good loads.
static void run_reload_soak(uint32_t seed_before, uint32_t seed_after) {
  const tLiveState base = live_state();
  char line[256];
  for (int cycle = 1; cycle <= reload_cycles; ++cycle) {
    for (int k = 0; k < reload_malformed_count; ++k) {
      const tLiveState before = live_state();
      if (soak_load(reload_malformed_paths[k]) == TRACK_LOAD_OK) {
        std::snprintf(line, sizeof line, "F-S3 FAIL: malformed fixture %d loaded in cycle %d", k + 1, cycle);
        return fail_check(line);
      }
      const tLiveState after = live_state();
      if (!same_state(before, after)) {
        std::snprintf(line, sizeof line, "F-S3 FAIL: rejected fixture mutated live state/resources in cycle %d",
                      cycle);
        return fail_check(line);
      }
      // Putting back the seed from before the first load lets the reload draw the same random
      // numbers, so it must end at seed_after too.
      random_set_seed(seed_before);
      const bool loaded = soak_load(direct_track_path) == TRACK_LOAD_OK;
      const tLiveState now = live_state();
      // The counter is compared with before, as it rises with each good reload; the hash is
      // compared with base, which stays fixed.
      if (!loaded || now.iLoads != before.iLoads + 1 || now.uiHash != base.uiHash ||
          random_get_seed() != seed_after) {
        std::snprintf(line, sizeof line, "F-S3 FAIL: valid recovery failed in cycle %d", cycle);
        return fail_check(line);
      }
      if (now.iBlocks != base.iBlocks || now.iBytes != base.iBytes || now.uiStageBlocks != base.uiStageBlocks ||
          now.uiStageBytes != base.uiStageBytes) {
        std::snprintf(line, sizeof line,
                      "F-S3 FAIL: tracked allocation drift after recovery cycle %d (%d/%d blocks, %llu/%llu bytes)",
                      cycle, now.iBlocks, base.iBlocks, static_cast<unsigned long long>(now.iBytes),
                      static_cast<unsigned long long>(base.iBytes));
        return fail_check(line);
      }
    }
  }
  SDL_Log("F-S3 PASS: %d valid/malformed/valid cycles across %d malformed classes; scene and tracked allocations "
          "stable",
          reload_cycles, reload_malformed_count);
}

void load_direct_track() {
  const uint32_t seed_before = random_get_seed();
  // Seeding comes before the selection hash is taken; the other way round the seeding itself would
  // count as a change.
  if (verify_track_state) seed_community_state();
  const uint64_t selection = track_selection_hash();
  char error[512];
  int32_t r = direct_track_asset_root
                  ? load_track_direct(direct_track_path, direct_track_asset_root, fallback_root(), 0, error,
                                      sizeof error)
                  : load_track_direct_default(direct_track_path, 0, error, sizeof error);
  if (r != TRACK_LOAD_OK) {
    char line[768];
    std::snprintf(line, sizeof line, "Direct track load failed for '%s': %s", direct_track_path, error);
    return fail_check(line);
  }
  // Read straight after the load, since the soak expects each reload to leave this same seed.
  const uint32_t seed_after = random_get_seed();
  if (verify_track_state) {
    if (track_selection_hash() != selection)
      return fail_check("F-S2 FAIL: populated community discovery and selection state changed");
    SDL_Log("F-S2 PASS: populated community discovery and selection state remained unchanged");
  }
  if (reload_cycles > 0 && reload_malformed_count > 0) run_reload_soak(seed_before, seed_after);
}
