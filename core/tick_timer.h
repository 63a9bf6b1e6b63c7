// The game side of the 36 Hz tick (base/game_time.h counts the ticks on
// SDL's timer thread). The main thread services the counted ticks
// (service_timer_ticks, once per run-loop pass and before the race runs its
// ticks): the replay clock, the screen counter, the legacy network's control
// exchange and the pending game ticks. So no game state is touched off the
// main thread.
#pragma once
#include <atomic>
#include <cstdint>

// A legacy master's player-0 word sampled at the tick, and its flag.
extern std::atomic<uint32_t> timer_control_word;
extern std::atomic<int32_t> timer_control_ready;

// Main thread: the game side of every tick counted since the last call.
void service_timer_ticks();
// Clears the legacy master's sampled word (race state entry).
void reset_tick_sync();
