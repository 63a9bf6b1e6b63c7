// Moving track sections: the step rule, the geometry they rewrite, and the
// checks that keep a track file's values inside the arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "core/moving_sections.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

namespace {

class MovingSections : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(0);
    free_moving_sections();
    blocks_before = hibuffers;
    std::memcpy(original, chunk_points, sizeof original);
  }
  void TearDown() override {
    free_moving_sections();
    EXPECT_EQ(hibuffers, blocks_before);  // every section's buffers came back
  }
  static tMovingSection* make(int centre, int span, int steps, int top_pause, int bottom_pause, int end_scale = 1024) {
    tMovingSection* s = create_moving_section(centre, span, steps, 0, 1, 256, top_pause, bottom_pause, end_scale, 63);
    if (s) moving_sections[moving_section_count++] = s;
    return s;
  }
  int32_t blocks_before = 0;
  tChunkPoints original[MAX_TRACK_CHUNKS];
};

TEST_F(MovingSections, StepTraceWithPausesAtBothEnds) {
  tMovingSection* s = make(50, 3, 4, 2, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->step, 1);  // the set-up already took one step
  struct tState {
    int32_t step, direction, pause;
    bool operator==(const tState&) const = default;
  };
  std::vector<tState> trace;
  std::vector<bool> moved;
  for (int t = 0; t < 14; ++t) {
    tChunkPoints before;
    std::memcpy(&before, &chunk_points[49], sizeof before);
    update_moving_sections();
    trace.push_back({s->step, s->direction, s->pause});
    moved.push_back(std::memcmp(&before, &chunk_points[49], sizeof before) != 0);
  }
  const std::vector<tState> expected = {{2, 1, 0},  {3, 1, 0},  {3, -1, 2}, {3, -1, 1}, {3, -1, 0},
                                        {2, -1, 0}, {1, -1, 0}, {0, -1, 0}, {0, 1, 3},  {0, 1, 2},
                                        {0, 1, 1},  {0, 1, 0},  {1, 1, 0},  {2, 1, 0}};
  EXPECT_TRUE(trace == expected);
  // The geometry moves exactly on the ticks whose step changed.
  for (size_t t = 0; t < trace.size(); ++t) {
    const int32_t previous = t == 0 ? 1 : trace[t - 1].step;
    EXPECT_EQ(moved[t], trace[t].step != previous) << t;
  }
}

TEST_F(MovingSections, TheLeavesTiltAboutTheirHingesAndLieFlatAtStepZero) {
  tMovingSection* s = make(50, 3, 4, 0, 0);
  ASSERT_NE(s, nullptr);
  // Step 1: the first half rises toward the middle, the hinges stay.
  EXPECT_GT(chunk_points[50].fPoint[2][2], chunk_points[49].fPoint[2][2]);
  EXPECT_GT(chunk_points[49].fPoint[2][2], 1);
  EXPECT_GT(chunk_points[51].fPoint[2][2], 1);
  EXPECT_EQ(std::memcmp(&chunk_points[47], &original[47], sizeof original[47]), 0);
  EXPECT_EQ(std::memcmp(&chunk_points[54], &original[54], sizeof original[54]), 0);
  EXPECT_FLOAT_EQ(track_chunks[47].fGravity[0], -3 * std::sin(256 * 6.2831853f / 16384));
  s->step = 0;
  apply_moving_section(s);
  for (int row = 48; row <= 53; ++row)
    for (int p = 0; p < 6; ++p)
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(chunk_points[row].fPoint[p][i], original[row].fPoint[p][i], 1.5) << row << " " << p;
}

// A section that starts at its top step turns at once and pauses there: the
// road stands at the top step from the set-up on, and the first move after
// the pause is one step, not the whole way up.
TEST_F(MovingSections, ASectionStartingAtItsTopStandsThereThroughThePause) {
  tMovingSection* s = create_moving_section(50, 3, 10, 9, 1, 200, 30, 30, 1024, 63);
  ASSERT_NE(s, nullptr);
  moving_sections[moving_section_count++] = s;
  EXPECT_EQ(s->step, 9);
  EXPECT_EQ(s->direction, -1);
  EXPECT_EQ(s->pause, 30);
  const float top = chunk_points[50].fPoint[2][2];
  EXPECT_GT(top, 3000);  // the middle of the section is raised, not flat
  for (int t = 0; t < 30; ++t) update_moving_sections();
  EXPECT_FLOAT_EQ(chunk_points[50].fPoint[2][2], top);
  update_moving_sections();
  EXPECT_EQ(s->step, 8);
  EXPECT_LT(chunk_points[50].fPoint[2][2], top);
  EXPECT_GT(chunk_points[50].fPoint[2][2], top - 600);
}

TEST_F(MovingSections, ASingleStepSectionNeverMoves) {
  tMovingSection* s = make(50, 2, 1, 5, 5);
  ASSERT_NE(s, nullptr);
  std::memcpy(original, chunk_points, sizeof original);
  for (int t = 0; t < 30; ++t) update_moving_sections();
  EXPECT_EQ(s->step, 0);
  EXPECT_EQ(std::memcmp(original, chunk_points, sizeof original), 0);
}

TEST_F(MovingSections, TheFarEndShortensWithTheEndScale) {
  tMovingSection* s = make(50, 3, 4, 0, 0, 512);
  ASSERT_NE(s, nullptr);
  const float base = s->base[21];  // the first record's half length
  s->step = 2;
  apply_moving_section(s);
  EXPECT_FLOAT_EQ(track_chunks[47].fHalfLength, base * (1 + (0.5f - 1) * 2 / 4));
}

TEST_F(MovingSections, ValuesOutsideTheTrackAreRefused) {
  const int n = chunk_count;
  struct {
    int iCentre, iSpan, iSteps;
  } bad[] = {{2, 3, 4}, {n - 4, 3, 4}, {n - 1, 1, 4}, {-1, 1, 4}, {50, 0, 4}, {50, -3, 4}, {50, 3, 0}, {50, 3, -7},
             {0x7FFFFFF0, 0x7FFFFFF0, 4}};
  for (const auto& b : bad) {
    EXPECT_EQ(create_moving_section(b.iCentre, b.iSpan, b.iSteps, 0, 1, 32, 0, 0, 1024, 63), nullptr)
        << b.iCentre << " " << b.iSpan << " " << b.iSteps;
    EXPECT_EQ(hibuffers, blocks_before);
  }
  EXPECT_NE(make(3, 3, 4, 0, 0), nullptr);  // the first and last rows that fit
  EXPECT_NE(make(n - 5, 3, 4, 0, 0), nullptr);
}

}  // namespace
