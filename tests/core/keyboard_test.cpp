// The keyboard queue: ASCII and extended keys, the ring's limits, and the
// Pause key.
#include <gtest/gtest.h>

#include "base/game_globals.h"
#include "base/keyboard.h"

namespace {

class KeyQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    key_head = key_tail = key_pending = 0;
    pause_requested = 0;
    attract_demo = 0;
    frontend_active = 0;
  }
};

TEST_F(KeyQueue, ReadsAsciiAndExtendedKeys) {
  key_event(0x1E);        // A
  key_event(0x1E | 0x80); // release: not queued
  key_event(0x3B);        // F1
  key_event(0x48);        // Up: two entries, 0 then the code
  key_event(0x1C);        // Enter
  EXPECT_EQ(key_state[0x1E], 0);
  EXPECT_EQ(key_state[0x1C], 1);
  const int expected[] = {'A', 0, 59, 127, 0, 72, 13};
  for (int e : expected) {
    EXPECT_TRUE(key_available());
    EXPECT_EQ(get_key(), e);
  }
  EXPECT_FALSE(key_available());
  EXPECT_EQ(get_key(), 0);
}

TEST_F(KeyQueue, RingHoldsSixtyThreeKeys) {
  for (int i = 0; i < 64; ++i) key_event(0x10);  // Q
  int n = 0;
  while (key_available()) {
    EXPECT_EQ(get_key(), 'Q');
    ++n;
  }
  EXPECT_EQ(n, 63);
}

TEST_F(KeyQueue, TwoEntryKeyIsDroppedWhenOnlyOneIsFree) {
  for (int i = 0; i < 62; ++i) key_event(0x10);
  key_event(0x50);  // Down needs two entries, only one is free
  key_event(0x11);  // W still fits
  int last = 0, n = 0;
  while (key_available()) {
    last = get_key();
    ++n;
  }
  EXPECT_EQ(n, 63);
  EXPECT_EQ(last, 'W');
}

TEST_F(KeyQueue, PauseSequenceRequestsPauseOnlyDuringARace) {
  for (int code : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) key_event(code);
  EXPECT_EQ(pause_requested, -1);
  EXPECT_EQ(key_state[0x45], 0);
  EXPECT_EQ(get_key(), 127);  // 0x1D and 0x45 are queued and mean nothing
  EXPECT_EQ(get_key(), 127);
  EXPECT_FALSE(key_available());

  pause_requested = 0;
  attract_demo = -1;
  for (int code : {0xE1, 0x1D, 0x45}) key_event(code);
  EXPECT_EQ(pause_requested, 0);
  attract_demo = 0;
  frontend_active = -1;
  for (int code : {0xE1, 0x1D, 0x45}) key_event(code);
  EXPECT_EQ(pause_requested, 0);
}

TEST_F(KeyQueue, FlushEmptiesQueueAndPendingCode) {
  key_event(0x3C);
  key_event(0x10);
  EXPECT_EQ(get_key(), 0);  // F2 leaves 60 pending
  EXPECT_EQ(clear_key_queue(), key_head);
  EXPECT_FALSE(key_available());
}

}  // namespace
