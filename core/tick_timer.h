// The 36 Hz game tick. SDL's timer thread runs timer_tick, which only
// counts: the raw tick count, the time of the tick, and the ticks not yet
// serviced. The main thread services them (service_timer_ticks, once per
// run-loop pass and before the race runs its ticks): the replay clock, the
// screen counter, the legacy network's control exchange and the pending
// game ticks. So every value the two threads share is one atomic, and no
// other game state is touched off the main thread.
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
// A legacy master's player-0 word sampled at the tick, and its flag.
extern std::atomic<uint32_t> timer_control_word;
extern std::atomic<int32_t> timer_control_ready;

// Body of the game timer, run on SDL's timer thread (or at once in snapshot
// mode): counts one tick unless ticks are frozen.
void timer_tick();
// Main thread: the game side of every tick counted since the last call.
void service_timer_ticks();
// Clears the legacy master's sampled word (race state entry).
void reset_tick_sync();
