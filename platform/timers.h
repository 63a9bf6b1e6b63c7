// The timer table: up to 16 SDL timers at a rate in Hz.
#pragma once
#include <SDL3/SDL_timer.h>
#include <atomic>
#include <cstdint>

constexpr int TIMER_SLOTS = 16;

// Starts a timer of period 1e9 / rate ns; its id, or 0 when none is free.
int timer_start(int rate, SDL_NSTimerCallback callback, void* user);
void timer_stop(int id);
// SDL callbacks of the 36 Hz game timer and the 70 Hz fade timer.
Uint64 game_timer_callback(void* user, SDL_TimerID id, Uint64 interval);
Uint64 fade_timer_callback(void* user, SDL_TimerID id, Uint64 interval);
// Set by the event pump while game ticks are frozen.
extern std::atomic<uint8_t> g_freeze_ticks;
