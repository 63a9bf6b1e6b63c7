// Car drawing: where a car's shadow falls, and the order its polygons and
// particles are drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "core/car_designs.h"
#include "core/car_drawing.h"
#include "core/track_contact.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"
#include "track/view_transform.h"

namespace {

TEST(CarShadow, OffTheRoadBesideTheTrackItLiesOnTheUpperProfileInTheChunksLevelFrame) {
  // Chunk 75 of the ring heads along +x and climbs to chunk 76; its upper
  // profile lies level, 250 up, far out on both sides. A car flies high
  // beside the road, well beyond the verges, so that no corner of its
  // shadow finds the road or a verge below it.
  build_test_track();
  constexpr int K = 75;
  for (int p = 0; p < 6; ++p) {
    float* point = chunk_points[K + 1].fPoint[p];
    set_chunk_point(K + 1, p, point[0], point[1], point[2] + 400);
  }
  precompute_track_orientation();
  const float start[3] = {(chunk_points[K].fPoint[2][0] + chunk_points[K].fPoint[3][0]) / 2,
                          (chunk_points[K].fPoint[2][1] + chunk_points[K].fPoint[3][1]) / 2, 0};
  const float across[6] = {6000, 5000, 4000, -4000, -5000, -6000};
  for (int p = 0; p < 6; ++p) set_chunk_upper_point(K, p, start[0], start[1] + across[p], 250);
  setup_test_race(1);
  tCar& c = Car[0];
  const float local[3] = {0, 3500, 800};
  float world[3];
  chunk_point_to_world(K, local, world);
  for (int i = 0; i < 3; ++i) c.pos[i] = world[i];
  c.cur_chunk = -1;
  c.last_chunk = K;
  c.lane_side = 1;
  c.pitch = c.roll = c.rel_yaw = 0;
  c.pitch_wobble = c.roll_wobble = c.pitch_offset = c.roll_offset = 0;
  const tCarDrawPose pose = {world[0], world[1], world[2], 0, 0, 0};

  // The level frame takes the profile's own height wherever the corner is;
  // the chunk's frame, tilted by its climb, reads it along its own axes.
  struct {
    const char* szCase;
    int32_t iProfileWord;  // the upper profile's surface between its points 2 and 3
    int32_t iDriveState;
    bool bLevel;
  } cases[] = {{"airborne under a profile surface", 0x109, DRIVE_AIRBORNE, true},
               {"on the floor under a profile surface", 0x109, DRIVE_OFF_ROAD, true},
               {"airborne under a profile word below 2", 1, DRIVE_AIRBORNE, false},
               {"in the road state", 0x109, DRIVE_ON_ROAD, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.szCase);
    chunk_surface_words_ext[K][2] = k.iProfileWord;
    c.drive_state = k.iDriveState;
    float corners[4][3];
    ASSERT_TRUE(car_shadow_corners(c, pose, corners));
    float low = 1e9f, high = -1e9f;
    for (const auto& corner : corners) {
      low = std::fmin(low, corner[2]);
      high = std::fmax(high, corner[2]);
    }
    if (k.bLevel) {
      EXPECT_NEAR(low, 250, 0.5);
      EXPECT_NEAR(high, 250, 0.5);
      // Lowered straight down: each corner keeps its place over the ground.
      for (const auto& corner : corners) EXPECT_NEAR(std::hypot(corner[0] - world[0], corner[1] - world[1]),
                                                     std::hypot(car_half_length, car_half_width - 50), 1);
    } else {
      EXPECT_GT(high - low, 100);  // about twice the half length times the climb
    }
  }
}

// The drawing order is the merge order the race frame hashes were taken
// with: farthest first, ties (many equal depths: linked polygons, particles
// on one spot) in the order they were listed, which any stable sort gives;
// a NaN depth, which compares equal to everything, stays where the merges
// leave it.
TEST(CarPolygonOrder, FarthestFirstTiesAsListed) {
  uint32_t seed = 12345;
  for (int count : {0, 1, 2, 3, 7, 64, 255, 288}) {
    std::vector<tCarPolyEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      entries[static_cast<size_t>(i)] = {-1, i, static_cast<float>((seed >> 16) % 9)};
    }
    std::vector<tCarPolyEntry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const tCarPolyEntry& a, const tCarPolyEntry& b) { return a.fDepth > b.fDepth; });
    sort_car_polys(entries.data(), count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(entries[static_cast<size_t>(i)].iIndex, expected[static_cast<size_t>(i)].iIndex) << count << " entries, at " << i;
    }
  }
  // [NaN, 1, 2]: the right half merges to 2, 1; the NaN ties with 2 and
  // stays in front.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  tCarPolyEntry with_nan[3] = {{-1, 0, nan}, {-1, 1, 1.0f}, {-1, 2, 2.0f}};
  sort_car_polys(with_nan, 3);
  EXPECT_EQ(with_nan[0].iIndex, 0);
  EXPECT_EQ(with_nan[1].iIndex, 2);
  EXPECT_EQ(with_nan[2].iIndex, 1);
}

}  // namespace
