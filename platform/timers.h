// The timer table: up to 16 SDL nanosecond timers, each started at a rate in
// Hz and kept at that rate on average: every firing returns the next interval
// shortened by the firing's lateness. The main thread starts and stops
// timers; SDL's timer thread runs the callbacks. Every access to the table
// holds g_timer_mutex (made by InitSDL).
#pragma once
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdint>

constexpr int TIMER_SLOTS = 16;

// Period of a timer at `rate` Hz: 1e9 / rate ns (0 for rate 0).
uint64_t timer_period_ns(uint32_t rate);
// The interval after a firing at `now` of a timer last fired at `last`: the
// period shortened by the lateness, never below 1 ns nor above the period (a
// firing a whole period late or more gets 1 ns, and the timer goes on).
uint64_t timer_interval_after(uint64_t period, uint64_t last, uint64_t now);

// Starts an SDL timer at `rate` Hz and records it in the first free slot; the
// SDL timer id, or 0 when SDL could not add it (or the rate is 0). More than
// 16 timers at once is a programming error and stops the program.
SDL_TimerID timer_start(uint32_t rate, SDL_NSTimerCallback callback, void* user);
// Removes the SDL timer, then clears its slot.
void timer_stop(SDL_TimerID id);
// The slot holding `id`, or -1.
int timer_find_slot(SDL_TimerID id);
// Works out the next interval of timer `id` and records this firing; false
// when the id is not in the table (the timer was stopped).
bool timer_next_period(SDL_TimerID id, uint64_t* interval);
// Forgets every slot (after SDL_Quit, when no SDL timer is left).
void timer_table_clear();
// The clock the table reads its firing times from (SDL_GetTicksNS unless a
// test gives one of its own to see the lateness correction on times it
// chooses); nullptr goes back to SDL's.
using tTimerClock = uint64_t (*)();
void timer_use_clock(tTimerClock clock);

// SDL callback of the 36 Hz game timer (runs timer_tick); the next interval,
// or 0 for a stopped id.
Uint64 game_timer_callback(void* user, SDL_TimerID id, Uint64 interval);
// Nothing calls it; answers 0.
int zero_hook();
