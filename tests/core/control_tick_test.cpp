// The control tick's fixed steps: the start release, halts and leavers, the
// idle call, the legacy sync checksum and replay playback.
#include <gtest/gtest.h>

#include <cstring>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/replay.h"
#include "sound/sound.h"
#include "tests/core/race_fixture.h"

namespace {

class ControlTick : public ::testing::Test {
 protected:
  void SetUp() override {
    build_test_track();
    setup_test_race(3);
  }
  // These globals outlive a test, so they are cleared here, even after a failed check, and a later
  // test does not inherit a network race, playback or human cars.
  void TearDown() override {
    network_on = 0;
    replay_mode = 0;
    for (int32_t& h : human_flags) h = 0;
  }
  // One sampled tick: a frame of control words, then the tick.
  static void tick(tControlWord human_word = 0) {
    // Only cars marked human get the word; the slots of the others keep what they held. The words
    // must be in place before ring_write moves on, since that makes the frame due.
    for (int s = 0; s < 16; ++s)
      if (human_flags[s]) control_ring[ring_write][s] = human_word;
    // The ring has 512 frames: from 511 the index goes to 512 & 511, which is 0.
    ring_write = (ring_write + 1) & 511;
    control_tick_once();
  }
};

TEST_F(ControlTick, TheStartIsReleasedOnTick145) {
  human_flags[2] = 1;
  Car[1].gear = 2;  // a car already in gear is left alone
  while (race_tick_count < START_RELEASE_TICK - 1) tick();
  EXPECT_EQ(race_started, 0);
  EXPECT_EQ(Car[0].gear, -1);
  EXPECT_EQ(Car[2].gear, -1);
  EXPECT_EQ(Car[0].speed, 0);
  tick();
  EXPECT_EQ(race_tick_count, START_RELEASE_TICK);
  EXPECT_EQ(countdown, 144 - 146);
  EXPECT_EQ(race_started, -1);
  EXPECT_EQ(Car[0].gear, 0);
  EXPECT_EQ(Car[0].throttle, 255);  // computer cars leave at full throttle
  EXPECT_EQ(Car[0].ai_pedal, 1);
  EXPECT_EQ(Car[2].gear, 0);
  EXPECT_EQ(Car[2].ai_pedal, 0);
  // Car 1 was in gear 2, so the release passed it over and its pedal stays off.
  EXPECT_EQ(Car[1].ai_pedal, 0);
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_GT(Car[0].speed, 0);
}

TEST_F(ControlTick, AHaltStopsTheRaceOnceAndALeaverGoesToTheComputer) {
  human_flags[0] = human_flags[1] = 1;
  human_players = 2;
  for (int i = 0; i < 10; ++i) tick();
  // The frame the halt will be read from. The stop index must be the one after it, and a second
  // halt must not move it.
  const int32_t read = ring_read;
  tick(CONTROL_HALT);  // both human cars halt in the same tick
  EXPECT_EQ(race_stop_index, (read + 1) & 511);
  EXPECT_EQ(Car[0].gear, -1);
  tick(CONTROL_HALT);
  EXPECT_EQ(race_stop_index, (read + 1) & 511);
  const float x = Car[2].pos[0];
  tick();
  EXPECT_EQ(Car[2].pos[0], x);  // halted: nobody drives

  human_flags[1] = 1;
  // Written directly and not through tick(), which would give the same word to every human car and
  // make car 0 leave too.
  control_ring[ring_write][1] = CONTROL_LEFT;
  ring_write = (ring_write + 1) & 511;
  control_tick_once();
  EXPECT_EQ(human_flags[1], 0);
  EXPECT_EQ(human_players, 1);
}

TEST_F(ControlTick, AnIdleCallOnlyRunsTheAnnouncements) {
  // No frame is written first, so the ring is empty and no race tick may run.
  const int32_t t = race_tick_count, speech = announce_speech_ticks;
  control_tick_once();
  EXPECT_EQ(race_tick_count, t);
  EXPECT_EQ(announce_speech_ticks, speech - 1);
}

TEST_F(ControlTick, TheSyncChecksumOfNoPresentCarIsZero) {
  network_on = 1;
  net_mode = NET_MODE_LEGACY;
  master_node = wConsoleNode = 0;
  player1_car = 0;
  for (int32_t& a : absent_cars) a = -1;
  sync_write = 5;
  // Every byte is set first, so the 0 found afterwards must have been written by the tick.
  std::memset(net_frame_table, 0xFF, sizeof net_frame_table);
  tick();
  EXPECT_EQ(net_frame_table[5][0], 0);
  EXPECT_EQ(sync_write, 6);
  absent_cars[1] = 0;
  tick();
  EXPECT_LT(net_frame_table[6][0], 64);  // six bits
  // Put back here because TearDown does not reset net_mode.
  net_mode = NET_MODE_MODERN;
}

TEST_F(ControlTick, PlaybackRunsOneTickPerCallAndDrivesNoCar) {
  replay_mode = 2;
  const float x = Car[0].pos[0];
  const int32_t t = race_tick_count;
  control_tick(5, 1);
  control_tick(5, 1);
  EXPECT_EQ(race_tick_count, t + 2);
  EXPECT_EQ(ring_read, ring_write);
  EXPECT_EQ(Car[0].pos[0], x);
}

}  // namespace
