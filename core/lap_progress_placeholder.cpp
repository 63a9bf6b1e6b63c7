/*
 * Detects a crossing of the start line from the jump in a car's chunk number, and keeps race_order
 * sorted by lap and chunk. The first finisher raises cars_finished, after which other cars are
 * classified at their next crossing, whatever their lap. out_flags makes sure each car is counted
 * once and freezes its place in the order.
 */
#include "core/lap_progress.h"

#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/driving.h"
#include "core/game_globals.h"
#include "frontend/frontend_globals.h"
#include "net/net_race.h"
#include "sound/sound.h"
#include "track/track_data.h"

// Lap progress is not built yet: this counts the start-line crossings and
// classifies the finishers so that races end, without lap records,
// announcements of places or the closing race's camera.

int32_t cars_finished = 0;
int32_t cars_out = 0;
int32_t humans_finished = 0;
float lap_time_table[16][6];

static void classify(tCar* car) {
  const int idx = car->car_index;
  out_flags[idx] = -1;
  ++cars_finished;
  if (human_flags[idx]) ++humans_finished;
  if (is_local_player_car(idx) && car->lives > 0) queueannouncement(30, 0x8000, 18, idx);
}

static void late_classification(tCar* car) {
  // The difference leaves only cars that finished: if all the classified cars are out of lives,
  // nobody is classified early.
  if (cars_finished - cars_out > 0 && !out_flags[car->car_index] && racers > 1) classify(car);
}

void car_race_progress(tCar* car) {
  if (NetSimIsPuppet(car) || net_sim_authority == 1) return;
  if (car->cur_chunk == -1 || car->ref_chunk == -1) return;
  const int half = chunk_count / 2;
  const int moved = car->ref_chunk - car->cur_chunk;
  // On 200 chunks, going from 198 to 2 gives 196, above 100, so the line was crossed forwards; 2
  // to 198 gives -196, backwards.
  if (moved > half) {
    // A car that backs over the line has lap below laps_done, so driving forward again restores
    // lap without crediting a second lap.
    if (!out_flags[car->car_index] && car->laps_done == car->lap && car->laps_done <= race_laps) {
      if (game_type == 2 && car->laps_done < 6) lap_time_table[car->car_index][car->laps_done] = car->lap_time;
      ++car->laps_done;
      if (race_laps && car->laps_done > race_laps) classify(car);
      if (car->best_lap > car->lap_time && car->laps_done > 1) car->best_lap = car->lap_time;
      car->shown_lap_time = car->lap_time;
      car->lap_time = 0;
    }
    ++car->lap;
    late_classification(car);
  } else if (moved < -half) {
    --car->lap;
    late_classification(car);
  }
  if (car->lap < 0) car->lap = 0;
}

void update_race_order() {
  if (net_sim_authority) return;
  const int n = numcars < 16 ? numcars : 16;
  // A slow car can drop several places in one pass, but a faster one climbs only one place per
  // tick.
  for (int i = 0; i + 1 < n; ++i) {
    const int a = race_order[i], b = race_order[i + 1];
    if (a < 0 || a >= 16 || b < 0 || b >= 16) continue;
    const tCar& ca = Car[a];
    const tCar& cb = Car[b];
    if (out_flags[a] || out_flags[b] || ca.cur_chunk == -1 || cb.cur_chunk == -1) continue;
    if (ca.lap < cb.lap || (ca.lap == cb.lap && ca.cur_chunk < cb.cur_chunk) ||
        (ca.lap == cb.lap && ca.cur_chunk == cb.cur_chunk && cb.pos[0] > ca.pos[0])) {
      race_order[i] = b;
      race_order[i + 1] = a;
    }
  }
  for (int i = 0; i < n; ++i) {
    const int c = race_order[i];
    if (c >= 0 && c < 16 && !NetSimIsPuppet(&Car[c])) Car[c].race_position = static_cast<uint8_t>(i);
  }
}
