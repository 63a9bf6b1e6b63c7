// The view keys' cycling through the views allowed now, and the zoom of the
// in-race messages (in, hold, out) one control tick at a time.
#include <gtest/gtest.h>

#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/messages.h"
#include "core/race_keys.h"
#include "core/track_consumers.h"
#include "frontend/hud.h"

namespace {

class ViewCycling : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_numcars_ = numcars;
    numcars = 16;
    for (int i = 0; i < CAR_SLOTS; ++i) {
      Car[i].lives = 3;
      Car[i].status_flags = 0;
    }
    watched_car[0] = 0;
    view_inset = 0;
  }
  void TearDown() override {
    replay_mode = 0;
    player_mode = 0;
    view_mode[0] = 0;
    view_inset = 0;
    numcars = saved_numcars_;
  }
  std::vector<int> cycle(int from, int steps, int step) {
    view_mode[0] = from;
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) {
      if (step > 0)
        select_next_view(0);
      else
        select_prev_view(0);
      seen.push_back(view_mode[0]);
    }
    return seen;
  }
  int32_t saved_numcars_ = 0;
};

TEST_F(ViewCycling, EachSituationStepsThroughItsOwnViews) {
  struct tCase {
    int iReplay, iPlayerMode, iStep;
    std::vector<int> aModes;
  } cases[] = {
      {0, 0, +1, {1, 2, 3, 7, 0}},        // a race: in car, chase, mirror, behind, team
      {0, 0, -1, {7, 3, 2, 1, 0}},
      {0, 2, +1, {1, 3, 0}},              // split screen: in car, chase, behind
      {2, 0, +1, {1, 2, 3, 4, 6, 7, 0}},  // a replay adds the trackside camera and the back view
      {2, 0, -1, {7, 6, 4, 3, 2, 1, 0}},
  };
  for (const tCase& c : cases) {
    replay_mode = c.iReplay;
    player_mode = c.iPlayerMode;
    EXPECT_EQ(cycle(0, static_cast<int>(c.aModes.size()), c.iStep), c.aModes)
        << "replay " << c.iReplay << " player mode " << c.iPlayerMode << " step " << c.iStep;
  }
}

TEST_F(ViewCycling, AReplaySkipsTheTeamViewWhenTheTeamMateIsOut) {
  replay_mode = 2;
  Car[1].lives = 0;
  // From the back view (6) on to 8, which a replay does not offer, so 0;
  // back from 0 to 8 and on to 6.
  EXPECT_EQ(cycle(6, 1, +1), (std::vector<int>{0}));
  EXPECT_EQ(cycle(0, 1, -1), (std::vector<int>{6}));
  Car[1].lives = 1;
  EXPECT_EQ(cycle(6, 1, +1), (std::vector<int>{7}));
}

TEST_F(ViewCycling, AWreckedCarKeepsItsViewOutsideReplays) {
  Car[0].status_flags = CAR_WRECKED;
  EXPECT_EQ(cycle(1, 1, +1), (std::vector<int>{1}));
  replay_mode = 2;
  EXPECT_EQ(cycle(1, 1, +1), (std::vector<int>{2}));
}

class MessageZoom : public ::testing::Test {
 protected:
  void TearDown() override {
    finish_stage = 0;
    reset_message_slots();
  }
  // Ticks until the slot leaves its phase (zooming in, holding, zooming
  // out); the ticks taken.
  int ticks_in_state(int slot, int limit = 1000) {
    auto phase = [&] { return message_slots[slot].iState > 0 ? 1 : message_slots[slot].iState; };
    const int32_t state = phase();
    int n = 0;
    while (phase() == state && n < limit) {
      animate_messages(slot);
      ++n;
    }
    return n;
  }
};

TEST_F(MessageZoom, ZoomsInHoldsAndZoomsOut) {
  struct tCase {
    int32_t iFinishStage;
    int iIn, iHold, iOut;
  } cases[] = {
      {0, 24, 72, 24},  // 32768 / 1.3^24 falls below 64; 64 x 1.3^24 passes 32768
      {16, 10, 36, 10}, // the closing race: halves and doubles, a shorter hold
  };
  for (const tCase& c : cases) {
    finish_stage = c.iFinishStage;
    set_message_scale(0, 32768.0f);
    message_slots[0].iState = 0;
    message_slots[0].iSecondLine = -1;
    EXPECT_EQ(ticks_in_state(0), c.iIn) << c.iFinishStage;
    EXPECT_EQ(message_slots[0].fTargetScale, 64.0f);
    EXPECT_EQ(ticks_in_state(0), c.iHold) << c.iFinishStage;
    EXPECT_EQ(message_slots[0].iState, -1);
    EXPECT_EQ(ticks_in_state(0), c.iOut) << c.iFinishStage;
    EXPECT_EQ(message_slots[0].iState, -2);
    EXPECT_EQ(message_slots[0].fTargetScale, 32768.0f);
    EXPECT_EQ(message_slots[0].iSecondLine, 0);
  }
}

TEST_F(MessageZoom, AHoldEndingAwayFromFullSizeZoomsInAgain) {
  set_message_scale(1, 80.0f);
  message_slots[1].iState = 1;
  animate_messages(1);
  EXPECT_EQ(message_slots[1].iState, 0);
  animate_messages(1);  // 80 / 1.3 is below 64: full size, held again
  EXPECT_EQ(message_slots[1].fTargetScale, 64.0f);
  EXPECT_EQ(message_slots[1].iState, 72);
  EXPECT_EQ(message_slots[1].fStartScale, 80.0f);
}

}  // namespace
