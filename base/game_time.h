// Game time: the 36 Hz tick the game counts on. SDL's timer thread runs
// timer_tick, which only counts (the raw tick count, the time of the tick,
// the ticks not yet serviced); the main thread services the counted ticks
// (core's service_timer_ticks). Every value the two threads share is one
// atomic.
#pragma once
#include <atomic>
#include <cstdint>

// Raw 36 Hz ticks of the timer thread (menus reset and read it).
extern std::atomic<uint32_t> timer_ticks;
// SDL's nanosecond clock at the last timer tick.
extern std::atomic<uint64_t> last_timer_tick_ns;
// 36 Hz screen counter: advanced outside replay playback; the playback
// position during playback.
extern std::atomic<int32_t> frame_ticks;
// Game ticks still to run (negative while a replay runs backwards); the
// race update moves it one step toward 0 per tick it runs.
extern std::atomic<int32_t> pending_ticks;
// Ticks the timer thread counted that the main thread has not serviced.
extern std::atomic<int32_t> unserviced_ticks;
// 1 while game ticks are frozen; written by the event pump, read by
// timer_tick on the timer thread.
extern std::atomic<uint8_t> g_freeze_ticks;

// Length of one game tick in ns (1e9 / rate); the frame pacer reads it.
extern uint64_t g_game_timer_period_ns;
// SDL's nanosecond clock when the game timer last started.
extern uint64_t g_game_timer_start_ns;

// Body of the game timer, run on SDL's timer thread (or at once in snapshot
// mode): counts one tick unless ticks are frozen.
void timer_tick();
