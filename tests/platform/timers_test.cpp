// The timer table: periods, the lateness correction of the next interval,
// the slots, and real SDL timers driving the game tick.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>

#include "base/game_time.h"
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

// The table's clock, moved by the tests below.
std::atomic<uint64_t> fake_now_ns{0};
uint64_t fake_clock() { return fake_now_ns.load(); }

// The game timer at 200 Hz over one second of a clock the test moves, with
// SDL's timer thread played by the test: each firing comes some time after
// the moment SDL scheduled it, the callback's answer schedules the next one
// from that firing. A late firing is made up by the interval after it, so
// the firings that follow are on the timer's schedule again and the count
// over the second is the rate's.
TEST_F(TimerTable, LateFiringsAreMadeUpSoTheGameTimerKeepsItsRate) {
  const uint64_t P = 5000000, start = 1000000000;
  struct Case {
    const char* szName;
    uint64_t uiLateEvery;  // the first of every n firings comes late (0: none)
    uint64_t uiLateness;
  };
  const Case cases[] = {
      {"on time", 0, 0},
      {"every fourth firing 3 ms late", 4, 3000000},
      {"every other firing 4.9 ms late", 2, 4900000},
  };
  for (const Case& c : cases) {
    timer_use_clock(fake_clock);
    fake_now_ns.store(start);
    timer_ticks.store(0);
    // SDL drops its own timer after one firing of fire_once; the slot stays
    // for the firings the test plays.
    const SDL_TimerID id = timer_start(200, fire_once, nullptr);
    ASSERT_NE(id, 0u);
    uint64_t scheduled = start + P, last = 0, interval = P;
    uint32_t fired = 0;
    for (uint64_t k = 1;; ++k) {
      const uint64_t at = scheduled + (c.uiLateEvery && k % c.uiLateEvery == 1 ? c.uiLateness : 0);
      if (at > start + 1000000000 + P / 2) break;
      fake_now_ns.store(at);
      interval = game_timer_callback(nullptr, id, interval);
      ASSERT_GT(interval, 0u) << c.szName;
      scheduled = at + interval;
      last = at;
      ++fired;
    }
    timer_stop(id);
    timer_use_clock(nullptr);
    EXPECT_EQ(fired, 200u) << c.szName;
    EXPECT_EQ(timer_ticks.load(), fired) << c.szName;
    // The last firing (an on-time one in every case) is on the schedule.
    EXPECT_EQ(last, start + 200 * P) << c.szName;
  }
}

// The real thing on SDL's timer thread: it ticks, never faster than its rate
// over the time that really passed (a late firing only shortens the next
// interval, so any two intervals in a row last two periods; how soon the
// thread is scheduled on a busy machine bounds nothing), and once stopped it
// stops (a firing already under way at the stop may still count).
TEST_F(TimerTable, TheGameTimerTicksOnSDLsThreadNoFasterThanItsRateAndStops) {
  timer_ticks.store(0);
  const Uint64 started = SDL_GetTicksNS();
  SDL_TimerID id = timer_start(200, game_timer_callback, nullptr);
  ASSERT_NE(id, 0u);
  while (timer_ticks.load() < 40) SDL_Delay(10);
  timer_stop(id);
  const Uint64 elapsed = SDL_GetTicksNS() - started;
  const uint32_t ticks = timer_ticks.load();
  EXPECT_LE(ticks, elapsed * 200.0 / 1e9 + 2.0) << "elapsed ns " << elapsed;
  SDL_Delay(50);  // ten periods
  EXPECT_LE(timer_ticks.load(), ticks + 1);
}

}  // namespace
