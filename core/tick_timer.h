// The 36 Hz game tick as seen from the rest of the program: the counters that
// the timer thread advances and the main thread reads.
#pragma once
#include <atomic>
#include <cstdint>

// Raw 36 Hz ticks of the timer thread (menus reset and read it).
extern std::atomic<uint32_t> timer_ticks;
// 36 Hz screen counter: advanced outside replay playback.
extern std::atomic<int32_t> frame_ticks;
// Game ticks not yet simulated (added by the timer, taken by the race update).
extern std::atomic<int32_t> pending_ticks;

// Body of the game timer, run on SDL's timer thread.
void timer_tick();

// Control ring positions (512 ticks of 16 players); both wrap at 512.
extern int32_t ring_write, ring_read;
