/*
 * Holds the tick counters shared by the timer thread and the main thread; while ticks are frozen,
 * timer_tick leaves even the recorded time unchanged.
 */
#include "base/game_time.h"

#include <SDL3/SDL_timer.h>

std::atomic<uint32_t> timer_ticks{0};
std::atomic<uint64_t> last_timer_tick_ns{0};
std::atomic<int32_t> frame_ticks{0};
std::atomic<int32_t> pending_ticks{0};
std::atomic<int32_t> unserviced_ticks{0};
std::atomic<uint8_t> g_freeze_ticks{0};
uint64_t g_game_timer_period_ns = 0;
uint64_t g_game_timer_start_ns = 0;

void timer_tick() {
  if (g_freeze_ticks.load()) return;
  last_timer_tick_ns.store(SDL_GetTicksNS());
  timer_ticks.fetch_add(1);
  unserviced_ticks.fetch_add(1);
}
