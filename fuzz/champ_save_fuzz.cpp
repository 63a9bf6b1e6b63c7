// The championship save reader on arbitrary bytes: the size and sum check
// on the input as it is, then the record (cut or padded to its size, its sum
// made right so that every input is applied) applied, after which every
// value the game indexes with lies in its range and the tables hold what
// eight rounds can give.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cars.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "frontend/champ_save.h"
#include "frontend/championship.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)championship_record_valid(data, size);
  uint8_t record[CHAMP_SAVE_SIZE] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  record[CHAMP_SAVE_CHECKSUM] = championship_record_sum(record);
  if (!championship_record_valid(record, sizeof record)) __builtin_trap();
  apply_championship_record(record);

  if (track_number < 1 || track_number > 24 || racers < 1 || racers > 16) __builtin_trap();
  if (human_players < 1 || human_players > 16 || difficulty < 0 || difficulty > 5) __builtin_trap();
  if (damage_mode < 0 || damage_mode > 2 || player_mode < 0 || player_mode > 2) __builtin_trap();
  if (race_car_count < 1 || race_car_count > 16) __builtin_trap();
  bool seen[16] = {};
  for (int k = 0; k < 16; ++k) {
    if (player_cars[k] < -1 || player_cars[k] > 13) __builtin_trap();
    if (manual[k] != 1 && manual[k] != 2) __builtin_trap();
    if (player_names[k][NAME_SIZE - 1] || computer_names[k][NAME_SIZE - 1] || driver_names[k][8]) __builtin_trap();
    const int32_t c = champ_order[k];
    if (c < 0 || c > 15 || seen[c]) __builtin_trap();
    seen[c] = true;
    if (champ_points[k] < 0 || champ_points[k] > CHAMP_MOST_POINTS || champ_kills[k] < 0 ||
        champ_kills[k] > CHAMP_MOST_KILLS || champ_wins[k] < 0 || champ_wins[k] > CHAMP_ROUNDS)
      __builtin_trap();
  }
  for (int t = 0; t < CHAMP_TEAMS; ++t)
    if (team_points[t] < 0 || team_points[t] > 2 * CHAMP_MOST_POINTS || team_fastest_laps[t] > CHAMP_ROUNDS)
      __builtin_trap();
  if (modem_phone[MODEM_PHONE_SIZE - 1]) __builtin_trap();
  return 0;
}
