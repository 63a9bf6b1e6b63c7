#include "platform/timers.h"

#include <SDL3/SDL_mutex.h>

#include "core/tick_timer.h"

std::atomic<uint8_t> g_freeze_ticks{0};

struct tTimerSlot {
  SDL_TimerID id;
  Uint64 period_ns;
};
static tTimerSlot timer_table[TIMER_SLOTS];
static SDL_Mutex* timer_mutex = nullptr;

static SDL_Mutex* table_mutex() {
  if (!timer_mutex) timer_mutex = SDL_CreateMutex();
  return timer_mutex;
}

int timer_start(int rate, SDL_NSTimerCallback callback, void* user) {
  if (rate <= 0) return 0;
  Uint64 period = 1000000000ull / static_cast<Uint64>(rate);
  SDL_LockMutex(table_mutex());
  int slot = -1;
  for (int i = 0; i < TIMER_SLOTS && slot < 0; ++i)
    if (!timer_table[i].id) slot = i;
  SDL_TimerID id = 0;
  if (slot >= 0) {
    id = SDL_AddTimerNS(period, callback, user);
    if (id) timer_table[slot] = {id, period};
  }
  SDL_UnlockMutex(table_mutex());
  return static_cast<int>(id);
}

void timer_stop(int id) {
  if (!id) return;
  SDL_RemoveTimer(static_cast<SDL_TimerID>(id));
  SDL_LockMutex(table_mutex());
  for (tTimerSlot& s : timer_table)
    if (s.id == static_cast<SDL_TimerID>(id)) s = tTimerSlot{};
  SDL_UnlockMutex(table_mutex());
}

Uint64 game_timer_callback(void*, SDL_TimerID, Uint64 interval) {
  timer_tick();
  return interval;
}

Uint64 fade_timer_callback(void*, SDL_TimerID, Uint64 interval) { return interval; }
