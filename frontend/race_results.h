// The race result: the tables that capture_race_results fills from the race
// just run (read by every screen after it and by the show races), and the
// race result screen (game state 21), one row per car in finishing order
// with driver, car, wrecks, fastest lap, time or laps behind and points.
// The finishing order, designs and human flags of the last race are
// result_order, result_design and result_human (frontend_globals.h).
// Main thread only.
#pragma once
#include <cstdint>

#include "base/race_state.h"  // RESULT_CARS

extern int32_t result_absent[RESULT_CARS];      // by car: -1 for an empty slot
extern float result_best_lap[RESULT_CARS];      // by car: 9999.99 without a timed lap
extern int32_t result_laps[RESULT_CARS];        // by car: start-line crossings
extern int32_t result_lives[RESULT_CARS];       // by car: 0 or less once out
extern float result_race_time[RESULT_CARS];     // by car: seconds
extern int32_t result_player1_position, result_player2_position;  // 0-based finishing places

// Labels by finishing place: " 1st" ... "15th", "last".
extern const char position_texts[RESULT_CARS][5];
// The points column of the race result (position_points, but the snapshot
// scene shows a table of its own).
extern const int32_t* race_result_points;

// The race's cars (race_car_count, at most 16).
int result_car_count();
// Car slot of finishing place `place`, or -1 for a place or entry outside
// the tables.
int result_car_at(int place);
// The design of a car slot in the last race, 0..13, or -1.
int result_design_of(int car);

// The time column's whole hundredths of a time in seconds, as every screen
// rounds race times (race_time_hundredths), held to 0..599999 (99:59:99).
int32_t race_result_hundredths(float seconds);

// Fills the result tables from the race just run.
void capture_race_results();

// State 21.
void race_result_enter();
int race_result_update();  // 0 running, -1 done
void race_result_leave();
// The snapshot scene "race-result": a built-in eight-car result.
void snapshot_race_result();

// The screens' state, for tests.
extern int32_t race_result_phase;
extern uint8_t race_result_active;
