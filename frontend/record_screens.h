// Two screens of the after-race sequence: the time-trial page (game state
// 25), one page for each human driver who completed a lap, with the best
// lap, every completed lap (the best flagged), the track's lap record and
// the race's fastest lap; and the lap-records table (state 24) of the
// built-in tracks, 16 rows a page, a second page for the bonus tracks once
// they are unlocked. Both draw once at entry and run the result screens'
// fade-in, wait and fade-out. Main thread only.
#pragma once
#include <cstdint>

// The time-trial page's time-out (60 s) and the records table's after a
// race (20 s; none when viewed from the menu, game type 4).
constexpr int32_t TIME_TRIAL_TIME_OUT_TICKS = 2160;
constexpr int32_t LAP_RECORDS_TIME_OUT_TICKS = 720;

void time_trial_enter(int car);
int time_trial_update();  // 0 running, -1 done
void time_trial_leave();
void lap_records_enter();
int lap_records_update();  // 0 running, -1 done, also after the second page
void lap_records_leave();
// One page of the table: slots first .. end - 1; starts its fade-in.
void draw_lap_records_table(int first, int end);
// Every slot gets "-----", 128 s, no car, no wrecks; slots 1..16 a fixed
// demo table.
void lap_records_demo_table();
// The snapshot scenes "lap-records" and "time-trials".
void snapshot_lap_records();
void snapshot_time_trials();

// Whole hundredths as each screen shows them: the time-trial page shows
// 1000.01 s and more as 0, the table limits to 99:59:99.
int32_t time_trial_hundredths(float seconds);
int32_t lap_table_hundredths(float seconds);

// The screens' state, for tests.
extern int32_t time_trial_phase, lap_records_phase;
extern uint8_t time_trial_active, lap_records_active;
extern int32_t lap_records_page;       // 1 slots 1..16, 2 slots 17..24
extern uint8_t lap_records_last_page;  // 1 while the page shown is the last
