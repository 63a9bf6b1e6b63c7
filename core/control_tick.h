// The control tick: one step of the whole race per tick of the control
// ring, in a fixed order that replays, network rollback and the legacy
// lock-step protocol rely on: timers, start release, sync checksum, replay
// playback, moving sections, network hooks, player and computer control,
// the driving model, collisions, lap progress, shake, sounds, the race order
// and the end-of-race test. Main thread only.
#pragma once
#include <cstdint>

extern int32_t race_tick_count;  // control ticks since race set-up (starts at -1)
extern int32_t race_started;     // -1 once the start is released
extern int32_t racing;           // -1 while the race runs
extern int32_t race_stop_index;  // ring index at which the race was halted; -1 while it runs
extern int32_t anim_angle;       // global animation angle
extern int32_t ticks_this_frame; // unpaused ticks since the race frame began
extern int32_t ai_tick_group;    // 0..3: the quarter of the computer cars that plans this tick
extern int32_t finish_stage;     // end-of-race stage of the closing race; 0 outside it
extern int32_t race_car_count;   // cars present in the race

// The tick at which the start is released (race_tick_count).
constexpr int32_t START_RELEASE_TICK = 145;

// Runs up to `count` pending ticks (a negative count: all of them); with
// `stop_if_idle` and nothing pending only the announcements run.
void control_tick(int count, int stop_if_idle);
// One pending tick: the entry the program uses.
void control_tick_once();
// Every pending tick (nothing calls it).
void control_tick_all();
