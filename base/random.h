// The game random generator. Every random decision of the simulation draws
// from it, so that peers and replays starting from one seed stay in step.
#pragma once
#include <cstdint>

extern uint32_t random_seed;   // generator state; 1 at program start
extern uint64_t random_count;  // draws since it was last set
extern int32_t machine_speed;  // measured at start-up (9000 in snapshot mode)

int rand_next();           // 0..32767
int next_random_scaled();  // 0..32766
// n x r / 32768 rounded down: a draw r mapped to 0..n-1.
int random_scale(int n, int r);
void seed_random(uint32_t seed);
void random_set_seed(uint32_t seed);
uint32_t random_get_seed();
uint64_t random_get_count();
void random_set_count(uint64_t count);

// Counts busy-loop rounds over nine game-timer periods; the 36 Hz game timer
// must be running. Stores the result in machine_speed.
void measure_machine_speed();
// The same count on a thread of its own (about 360 ms), so that the caller
// goes on meanwhile; one at a time, begun and ended on the main thread.
void machine_speed_measure_begin();
// Waits until the count begun above is done and stores it in machine_speed;
// false (machine_speed as it was) when none was begun.
bool machine_speed_measure_end();
