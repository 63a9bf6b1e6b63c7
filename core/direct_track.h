// The direct track of race set-up: a track named on the command line with
// --track-path, loaded through the staging loader, with its two self-checks:
// the community-track selection survives the load (--verify-track-state),
// and a soak of valid, malformed, valid reloads leaves the live state and the
// tracked allocations as they were (--track-reload-malformed with
// --track-reload-cycles).
#pragma once
#include <cstdint>

constexpr int MAX_RELOAD_MALFORMED = 8;

// Direct-track settings (race set-up loads the named track).
extern const char* direct_track_path;
extern const char* direct_track_asset_root;
extern const char* direct_track_fallback_root;
extern bool verify_track_state;
extern const char* reload_malformed_paths[MAX_RELOAD_MALFORMED];
extern int reload_malformed_count;
extern int reload_cycles;

// Loads direct_track_path and runs the checks that were asked for. A failure
// logs one line and ends the program with exit code 1.
void load_direct_track();
// FNV-1a 64 of the loaded track: counts, texture names and the chunks' point
// rows, surface words and shapes.
uint64_t track_state_hash();
