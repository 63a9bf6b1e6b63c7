// The timer table: periods, the lateness correction of the next interval,
// the slots, and real SDL timers driving the game tick.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>

#include "core/tick_timer.h"
#include "platform/platform.h"
#include "platform/timers.h"

namespace {

TEST(TimerPeriod, IsOneSecondByTheRate) {
  EXPECT_EQ(timer_period_ns(36), 27777777u);
  EXPECT_EQ(timer_period_ns(70), 14285714u);
  EXPECT_EQ(timer_period_ns(1), 1000000000u);
  EXPECT_EQ(timer_period_ns(0), 0u);
}

TEST(TimerInterval, IsThePeriodShortenedByTheLateness) {
  const uint64_t P = 27777777, last = 1000000000;
  struct Case {
    uint64_t now, expected;
  };
  const Case cases[] = {
      {last + P, P},                       // on time
      {last + P + 5000000, 22777777},      // 5 ms late: 5 ms shorter
      {last + P - 3000000, P},             // early: never longer than the period
      {last + 1, P},                       // very early
      {last + 2 * P - 1, 1},               // late by all but 1 ns of a period
      {last + 2 * P, 1},                   // late by exactly a period: still goes on
      {last + 50 * P, 1},                  // after a suspend: positive, not longer than the period
  };
  for (const Case& c : cases) EXPECT_EQ(timer_interval_after(P, last, c.now), c.expected) << c.now - last;
}

class TimerTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(0));
    g_timer_mutex = SDL_CreateMutex();
  }
  void TearDown() override {
    SDL_Quit();
    timer_table_clear();
    SDL_DestroyMutex(g_timer_mutex);
    g_timer_mutex = nullptr;
  }
};

// A callback that never lets SDL fire it again: the slot stays for the test.
Uint64 fire_once(void*, SDL_TimerID, Uint64) { return 0; }

TEST_F(TimerTable, SlotsAreTakenInOrderAndReused) {
  SDL_TimerID a = timer_start(1, fire_once, nullptr);
  SDL_TimerID b = timer_start(1, fire_once, nullptr);
  SDL_TimerID c = timer_start(1, fire_once, nullptr);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(timer_find_slot(a), 0);
  EXPECT_EQ(timer_find_slot(b), 1);
  EXPECT_EQ(timer_find_slot(c), 2);
  timer_stop(b);
  EXPECT_EQ(timer_find_slot(b), -1);
  SDL_TimerID d = timer_start(36, fire_once, nullptr);
  EXPECT_EQ(timer_find_slot(d), 1);  // the first free slot

  // Just started, the next firing is early: the full period.
  uint64_t interval = 0;
  EXPECT_TRUE(timer_next_period(d, &interval));
  EXPECT_EQ(interval, 27777777u);
  // A stopped timer's callback makes SDL drop it.
  EXPECT_FALSE(timer_next_period(b, &interval));
  EXPECT_EQ(game_timer_callback(nullptr, b, 27777777), 0u);
  EXPECT_EQ(timer_start(0, fire_once, nullptr), 0u);
}

TEST_F(TimerTable, SeventeenTimersStopTheProgram) {
  EXPECT_DEATH(
      {
        for (int i = 0; i < TIMER_SLOTS + 1; ++i) timer_start(1, fire_once, nullptr);
      },
      "more than 16 timers");
}

TEST_F(TimerTable, TheGameTimerTicksAtItsRate) {
  timer_ticks.store(0);
  // 200 Hz for half a second keeps the test short; the correction is the same.
  // The count is compared with the time that really passed, so a loaded
  // machine (sanitizer builds, parallel tests) does not fail it; lateness
  // correction keeps the count at the rate over that time.
  Uint64 started = SDL_GetTicksNS();
  SDL_TimerID id = timer_start(200, game_timer_callback, nullptr);
  ASSERT_NE(id, 0u);
  SDL_Delay(500);
  timer_stop(id);
  Uint64 elapsed = SDL_GetTicksNS() - started;
  uint32_t ticks = timer_ticks.load();
  double expected = elapsed * 200.0 / 1e9;
  EXPECT_GE(ticks, expected * 0.85) << "elapsed ns " << elapsed;
  EXPECT_LE(ticks, expected + 2.0) << "elapsed ns " << elapsed;
  SDL_Delay(20);
  EXPECT_EQ(timer_ticks.load(), ticks);  // stopped means stopped
}

}  // namespace
