// What a race leaves for the screens and the sounds, and what the screens
// set for the finale races: the closing race's flag and the counts of its
// spoken announcements, the race's results that the race teardown and the
// engine sounds read (wrecked opponents, the fastest lap, the players' cars),
// the championship's wins and wrecks, and the replay panel's state, which the
// event pump reads. Main thread only.
#pragma once
#include <cstdint>

// The championship's finale races (show_race): -1 while the closing race
// runs; the counts that choose their spoken race-end announcements (1..16,
// 17 and above read as 17): the closing race's two championship counts and
// the winner race's record count, with -1 in race_end_record_compared when
// that record entry is the one the front end compares with. The
// championship screens set the counts.
extern int32_t closing_race;
extern int32_t race_end_counts[2];
extern int32_t race_end_record_count;
extern int32_t race_end_record_compared;

constexpr int RESULT_CARS = 16;
constexpr float NO_FASTEST_LAP = 1e8f;
extern int32_t result_kills[RESULT_CARS];       // by car: opponents wrecked
extern float fastest_lap_time;                  // seconds; 1e8 when no car timed a lap
extern int32_t fastest_lap_car;                 // -1 none
extern int32_t result_player1_car, result_player2_car;            // by the race teardown

constexpr int CHAMP_CAR_SLOTS = 16;
extern int32_t champ_kills[CHAMP_CAR_SLOTS];
extern int32_t champ_wins[CHAMP_CAR_SLOTS];

extern int32_t replay_panel_state;        // 0 none, 1..4 name lists, 5 file menu, 6..9 messages
