#include "core/tick_timer.h"

#include "core/game_globals.h"
#include "platform/timers.h"

std::atomic<uint32_t> timer_ticks{0};
std::atomic<int32_t> frame_ticks{0};
std::atomic<int32_t> pending_ticks{0};
int32_t ring_write = 0, ring_read = 0;

void timer_tick() {
  if (g_freeze_ticks.load()) return;
  timer_ticks.fetch_add(1);
  if (replay_mode != 2) frame_ticks.fetch_add(1);
  pending_ticks.fetch_add(1);
}
