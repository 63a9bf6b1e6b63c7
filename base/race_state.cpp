/*
 * Defines the values a race leaves behind, starting as if none had run: no fastest lap and no car
 * holding it.
 */
#include "base/race_state.h"

int32_t closing_race = 0;
int32_t race_end_counts[2] = {0, 0};
int32_t race_end_record_count = 0;
int32_t race_end_record_compared = 0;

int32_t result_kills[RESULT_CARS];
float fastest_lap_time = NO_FASTEST_LAP;
int32_t fastest_lap_car = -1;
int32_t result_player1_car = 0, result_player2_car = 1;

int32_t champ_kills[CHAMP_CAR_SLOTS];
int32_t champ_wins[CHAMP_CAR_SLOTS];

int32_t replay_panel_state = 0;
