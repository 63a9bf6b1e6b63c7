/*
 * Supplies race tests with a data folder written by the generator program, and with a flat ring
 * road and a race placed straight into the game's global arrays. A track has to be in those arrays
 * before setup_test_race runs, because its last step adds up the chunk lengths it finds there.
 * Both builders overwrite shared globals and put nothing back, so a test calls them again for a
 * fresh start.
 */
#include "tests/core/race_fixture.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "base/views.h"
#include "tests/support/run_program.h"

const std::string& generated_data_folder() {
  // The lambda runs on the first call only, and later calls return the same string. A failed
  // generator run ends the whole process.
  static const std::string folder = [] {
    std::string zantor = ZANTOR_BINARY;
    const std::string mkdata = zantor.substr(0, zantor.rfind('/')) + "/tools/zantor-mkdata";
    const std::string root = make_temp_dir("race-data");
    tProgramResult r = run_program(mkdata, {root});
    if (r.exit_code != 0) {
      std::fprintf(stderr, "zantor-mkdata failed: %s\n", r.err.c_str());
      std::abort();
    }
    return root + "/DIDUDAR";
  }();
  return folder;
}

tInDataFolder::tInDataFolder() {
  char old[PATH_MAX];
  // If getcwd fails, sOld stays empty and the destructor leaves the working folder as it is.
  if (getcwd(old, sizeof old)) sOld = old;
  if (chdir(generated_data_folder().c_str()) != 0) std::abort();
}

tInDataFolder::~tInDataFolder() {
  if (!sOld.empty() && chdir(sOld.c_str()) != 0) std::perror("chdir");
}

#include <cmath>
#include <cstring>

#include "core/car_designs.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/moving_sections.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "core/race_helpers.h"
#include "core/respawn.h"
#include "core/track_consumers.h"
#include "track/track_data.h"
#include "track/view_transform.h"

// Writes entries 0 to iChunks - 1 and leaves later ones untouched. The count is not checked here,
// so it must fit the track arrays.
void build_test_track(const tTestTrack& t) {
  const int n = t.iChunks;
  chunk_count = n;
  // A plain ring: nothing of a track loaded by an earlier test stays on it.
  free_moving_sections();
  building_count = tower_count = 0;
  // The circumference is chunks times length: 100 chunks of 2000 give a radius of about 31831.
  const double radius = n * t.fChunkLength / (2 * M_PI);
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    // Travelling anticlockwise: the left side faces the ring's centre.
    const double cx = radius * std::cos(a), cy = radius * std::sin(a), lx = -std::cos(a), ly = -std::sin(a);
    // Positive `across` moves toward the ring's centre: in chunk 0, point 2 lands at x = radius -
    // 1500 and point 3 at radius + 1500.
    auto put = [&](int p, double across, double up) {
      set_chunk_point(k, p, cx + lx * across, cy + ly * across, up);
    };
    put(0, t.fHalfWidth + t.fVerge, 0);
    put(1, t.fHalfWidth + t.fVerge, 500);
    put(2, t.fHalfWidth, 0);
    put(3, -t.fHalfWidth, 0);
    put(4, -(t.fHalfWidth + t.fVerge), 0);
    put(5, -(t.fHalfWidth + t.fVerge), 500);
    std::memset(&chunk_profile_points[k], 0, sizeof chunk_profile_points[k]);
    const int32_t words[6] = {0x102, 0x101, 0x102, t.iWallWord, t.iWallWord, -1};
    std::memcpy(chunk_surface_words[k], words, sizeof words);
    for (int32_t& w : chunk_surface_words_ext[k]) w = -1;
    chunk_shapes[k] = {t.fVerge, 0, t.fVerge, 0, 0, 0, t.iWallType, t.iWallType, 500};
    chunk_links[k] = {-1, 32, 0, -1, 32, 0};
    chunk_flags[k] = chunk_corner_fast[k] = chunk_corner_slow[k] = 0;
    chunk_floor_heights[k] = -1000;
    tTrackChunk& c = track_chunks[k];
    // A half-width of 1500 gives offsets 1200, 450, -450 and -1200, mirrored about zero.
    c.fLaneOffset[0] = 0.8f * t.fHalfWidth;
    c.fLaneOffset[1] = 0.3f * t.fHalfWidth;
    c.fLaneOffset[2] = -0.3f * t.fHalfWidth;
    c.fLaneOffset[3] = -0.8f * t.fHalfWidth;
    c.iGripRoad = c.iGripLeft = c.iGripRight = 0;
    c.fAiSpeed = 1000;
  }
  // Has to follow the loop, since the chunk frames come from the points set there.
  precompute_track_orientation();
  collect_flagged_chunks();
}

void setup_test_race(int cars) {
  static bool started = false;
  if (!started) {
    started = true;
    build_angle_tables();
    scale_car_models();
  }
  // Stays 16 for a smaller field too; with 4 cars, slots 4 to 15 are marked absent below.
  numcars = 16;
  network_on = 0;
  replay_mode = 0;
  attract_demo = 0;
  show_race = 0;
  finish_stage = 0;
  paused = 0;
  cheat_flags = detail_flags = 0;
  player_mode = 0;
  human_players = 0;
  player1_car = player2_car = -1;
  watched_car[0] = 0;
  watched_car[1] = -1;
  view_count = 1;
  racers = cars;
  game_type = 0;
  for (int s = 0; s < 16; ++s) {
    absent_cars[s] = s < cars ? 0 : -1;
    human_flags[s] = 0;
    no_damage[s] = 0;
    grid_order[s] = s;
    // Neighbouring slots share a design: 0 and 1 get design 0, 14 and 15 get design 7.
    race_designs[s] = s / 2;
  }
  std::memset(control_ring, 0, sizeof control_ring);
  ring_read = ring_write = 0;
  race_tick_count = -1;
  countdown = 144;
  race_started = 0;
  racing = -1;
  race_stop_index = -1;
  race_laps = 3;
  cars_finished = cars_out = humans_finished = humans_out = 0;
  race_car_count = cars;
  init_cars();
  // Starts from zero so that an earlier race's length is not added in; chunk_count must not be
  // zero for the mean.
  track_length = 0;
  for (int k = 0; k < chunk_count; ++k) track_length += 2 * track_chunks[k].fHalfLength;
  mean_chunk_length = track_length / chunk_count;
}
