/*
 * Keeps running SDL timers near their rates by handing SDL a corrected interval after a firing.
 * timer_start records id, period and start time in a slot; a callback then asks timer_next_period,
 * which measures the lateness and stores the new firing time. The slots are shared between threads
 * under g_timer_mutex, while the clock pointer is atomic and needs no lock.
 */
#include "platform/timers.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_mutex.h>

#include <cstdio>
#include <cstdlib>

#include "base/game_time.h"
#include "platform/platform.h"

struct tTimerSlot {
  SDL_TimerID id;  // 0 = free
  uint64_t period_ns;
  uint64_t last_firing_ns;
};
static tTimerSlot timer_table[TIMER_SLOTS];
static std::atomic<tTimerClock> timer_clock{nullptr};

static uint64_t timer_now_ns() {
  const tTimerClock clock = timer_clock.load();
  return clock ? clock() : SDL_GetTicksNS();
}

void timer_use_clock(tTimerClock clock) { timer_clock.store(clock); }

uint64_t timer_period_ns(uint32_t rate) { return rate ? 1000000000u / rate : 0; }

uint64_t timer_interval_after(uint64_t period, uint64_t last, uint64_t now) {
  // The unsigned difference is read as signed, so an early firing comes out negative. At 36 Hz the
  // period is 27777777 ns; a firing 2000000 ns late gets 25777777.
  int64_t lateness = static_cast<int64_t>(now - (last + period));
  if (lateness <= 0) return period;
  if (static_cast<uint64_t>(lateness) >= period) return 1;
  return period - static_cast<uint64_t>(lateness);
}

SDL_TimerID timer_start(uint32_t rate, SDL_NSTimerCallback callback, void* user) {
  if (rate == 0) return 0;  // a timer without a period would fire without pause
  SDL_LockMutex(g_timer_mutex);
  uint64_t period = timer_period_ns(rate);
  int slot = timer_find_slot(0);
  if (slot < 0) {
    SDL_UnlockMutex(g_timer_mutex);
    std::fprintf(stderr, "zantor: assertion failed: more than %d timers at once\n", TIMER_SLOTS);
    std::abort();
  }
  // The lock is held across the add: a first firing before the slot is
  // filled waits for it and then finds its slot.
  SDL_TimerID id = SDL_AddTimerNS(period, callback, user);
  timer_table[slot] = tTimerSlot{id, period, timer_now_ns()};
  // A failed add gives the slot back.
  if (!id) timer_table[slot] = tTimerSlot{};
  SDL_UnlockMutex(g_timer_mutex);
  return id;
}

void timer_stop(SDL_TimerID id) {
  SDL_RemoveTimer(id);
  SDL_LockMutex(g_timer_mutex);
  for (tTimerSlot& slot : timer_table)
    if (slot.id == id) slot = tTimerSlot{};
  SDL_UnlockMutex(g_timer_mutex);
}

// Id 0 finds a free slot, which is why timer_next_period turns 0 away first. The caller holds
// g_timer_mutex.
int timer_find_slot(SDL_TimerID id) {
  for (int i = 0; i < TIMER_SLOTS; ++i)
    if (timer_table[i].id == id) return i;
  return -1;
}

bool timer_next_period(SDL_TimerID id, uint64_t* interval) {
  SDL_LockMutex(g_timer_mutex);
  int slot = id ? timer_find_slot(id) : -1;
  if (slot < 0) {
    SDL_UnlockMutex(g_timer_mutex);
    return false;
  }
  tTimerSlot& s = timer_table[slot];
  uint64_t now = timer_now_ns();
  uint64_t next = timer_interval_after(s.period_ns, s.last_firing_ns, now);
  s.last_firing_ns = now;
  SDL_UnlockMutex(g_timer_mutex);
  if (interval) *interval = next;
  return true;
}

void timer_table_clear() {
  SDL_LockMutex(g_timer_mutex);
  for (tTimerSlot& slot : timer_table) slot = tTimerSlot{};
  SDL_UnlockMutex(g_timer_mutex);
}

Uint64 game_timer_callback(void*, SDL_TimerID id, Uint64) {
  // The tick runs before the clock is read, so its duration enters the measured lateness.
  // Returning 0 makes SDL drop the timer.
  timer_tick();
  uint64_t next = 0;
  return timer_next_period(id, &next) ? next : 0;
}

int zero_hook() { return 0; }
