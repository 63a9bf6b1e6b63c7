#include "core/lap_progress.h"

#include <cstdio>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/driving.h"
#include "core/player_control.h"
#include "core/race.h"
#include "core/track_consumers.h"
#include "sound/sound.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/race_messages.h"
#include "track/track_data.h"

int32_t cars_finished = 0;
int32_t cars_out = 0;
int32_t humans_finished = 0;
float lap_time_table[16][6];
int32_t closing_flags[16];
int32_t closing_count = 0;

namespace {

// Front-end texts of the race's messages (the race loads its in-race texts
// into the front-end table): the places from 6 on, the winner, a lap
// record and the fastest lap.
constexpr int TEXT_FIRST_PLACE = 6;
constexpr int TEXT_WINNER = 40;
constexpr int TEXT_LAP_RECORD = 43;
constexpr int TEXT_FASTEST_LAP = 45;

int cars_in_race() { return numcars < CAR_SLOTS ? (numcars > 0 ? numcars : 0) : CAR_SLOTS; }

void announce(int type, int car) { queueannouncement(type, 0x8000, 18, car); }

// An announcement whose speech the sound layer has not loaded gives way to
// the plain lap announcement.
int spoken_or_plain(int type) {
  return type >= 0 && type < SAMPLE_SLOTS && g_sample_data[type] ? type : 15;
}

// The car in the place after `car`'s, or -1 when it is last.
int car_behind(const tCar* car) {
  const int p = car->race_position + 1;
  if (p >= cars_in_race() || p >= race_car_count) return -1;
  const int c = race_order[p];
  return c >= 0 && c < CAR_SLOTS ? c : -1;
}

void big_message_with_time(int text, const tCar* car, float time) {
  char line[2 * LANGUAGE_TEXT_SIZE];
  std::snprintf(line, sizeof line, "%s %s", front_texts[text], driver_names[car->car_index & 15]);
  set_big_message(line);
  char shown[16];
  format_race_time(shown, time);
  set_sub_message(shown);
}

void classify(tCar* car) {
  const int idx = car->car_index & 15;
  out_flags[idx] = -1;
  ++cars_finished;
  if (human_flags[idx]) ++humans_finished;
  const int place = car->race_position;
  if (is_local_player_car(idx)) {
    if (car->lives > 0) {
      announce(place == 0 ? 22 : place <= 2 ? 23 : place <= 12 ? 25 : 24, idx);
      announce(30, idx);
    }
  } else if (player_mode != 2) {
    if (place > 0)
      set_big_message(front_texts[(TEXT_FIRST_PLACE + place) % LANGUAGE_TEXT_SLOTS]);
    else
      set_player_message(front_texts[TEXT_WINNER], 0);
    set_sub_message(driver_names[idx]);
  }
}

// Once some car has finished, every car is classified at its next crossing.
void late_classification(tCar* car) {
  if (cars_finished - cars_out > 0 && !out_flags[car->car_index & 15] && racers > 1) classify(car);
}

// The car one place behind gets the closing race's flying start.
void flying_start(int c) {
  closing_flags[c] = -1;
  roll_at_top_speed(Car[c]);
}

bool fastest_of_race(const tCar* car) {
  for (int i = 0; i < race_car_count && i < cars_in_race(); ++i) {
    const int c = race_order[i];
    if (c < 0 || c >= CAR_SLOTS || c == car->car_index) continue;
    if (!(car->best_lap < Car[c].best_lap)) return false;
  }
  return true;
}

void best_lap(tCar* car) {
  const int idx = car->car_index & 15;
  const bool local = is_local_player_car(idx);
  car->best_lap = car->lap_time;
  const float record = lap_record_time(race_track_loaded);
  if (record <= car->lap_time) {
    const bool fastest = fastest_of_race(car);
    if (car->laps_done > 2) {
      if (local)
        announce(fastest ? 40 : 39, idx);
      else if (fastest)
        big_message_with_time(TEXT_FASTEST_LAP, car, car->lap_time);
    }
    return;
  }
  if (local)
    announce(record - car->lap_time < 0.5f ? 37 : 38, idx);
  else if (car->laps_done > 2)
    big_message_with_time(TEXT_LAP_RECORD, car, car->lap_time);
  const int32_t design = car->design + ((detail_flags & 0x10000) ? 16 : 0);
  set_lap_record(race_track_loaded, car->best_lap, design, driver_names[idx]);
}

void lap_announcement(const tCar* car) {
  const int idx = car->car_index & 15;
  if (!is_local_player_car(idx) || car->laps_done < 2 || cars_finished - cars_out > 0 || out_flags[idx] ||
      racers <= 1)
    return;
  const int left = race_laps - car->laps_done;
  int type = 15;
  if (left == 0)
    type = car->race_position == 0 ? 18 : car->race_position <= 4 ? 17 : 16;
  else if (left >= 1 && left <= 4)
    type = 52 + left;
  announce(spoken_or_plain(type), idx);
}

void forward_crossing(tCar* car) {
  const int idx = car->car_index & 15;
  if (!out_flags[idx] && car->laps_done == car->lap && car->laps_done <= race_laps) {
    if (game_type == 2 && car->laps_done < 6) lap_time_table[idx][car->laps_done] = car->lap_time;
    ++car->laps_done;
    if (finish_stage) {
      if (closing_count == 0) {
        finish_stage = 2;
        closing_flags[idx] = 0;
      } else if (idx == watched_car[0]) {
        const int next = car_behind(car);
        if (next >= 0) flying_start(next);
      }
    }
    const bool finished = race_laps && car->laps_done > race_laps;
    if (car->best_lap > car->lap_time && car->laps_done > 1) best_lap(car);
    if (finished) classify(car);
    lap_announcement(car);
    car->shown_lap_time = car->lap_time;
    car->lap_time = 0;
  }
  ++car->lap;
  late_classification(car);
}

}  // namespace

void reset_closing_race(int rolling) {
  for (int32_t& f : closing_flags) f = 0;
  closing_count = 0;
  if (!finish_stage || rolling < 0 || rolling >= CAR_SLOTS) return;
  closing_flags[rolling] = -1;
  for (int i = 0; i < cars_in_race(); ++i)
    if (!absent_cars[i] && i != rolling) ++closing_count;
}

void car_race_progress(tCar* car) {
  if (NetSimIsPuppet(car) || net_sim_authority == 1) return;
  const int idx = car->car_index & 15;
  // The camera stands past the line: a car passes it after its crossing.
  // (On a track too short for the rolling start, 56 chunks before the line,
  // a car would otherwise pass the camera first, and the car behind it
  // would wait for a flying start that never comes.)
  if (finish_stage && closing_flags[idx] && car->laps_done >= 1 && car->cur_chunk >= 17 && car->cur_chunk <= 63) {
    // The car has passed the camera; the camera moves on to the car behind.
    closing_flags[idx] = 0;
    const int next = car_behind(car);
    if (next >= 0) {
      watched_car[0] = next;
      finish_announce_step = 0;
      --closing_count;
    }
  }
  if (car->cur_chunk == -1 || car->ref_chunk == -1) return;
  const int moved = car->ref_chunk - car->cur_chunk;
  if (moved > chunk_count / 2) {
    forward_crossing(car);
  } else if (moved < -(chunk_count / 2)) {
    --car->lap;
    late_classification(car);
  }
  if (car->lap < 0) car->lap = 0;
}

void update_race_order() {
  if (net_sim_authority) return;
  const int n = cars_in_race();
  for (int i = 0; i + 1 < n; ++i) {
    const int a = race_order[i], b = race_order[i + 1];
    if (a < 0 || a >= CAR_SLOTS || b < 0 || b >= CAR_SLOTS) continue;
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
    if (c >= 0 && c < CAR_SLOTS && !NetSimIsPuppet(&Car[c])) Car[c].race_position = static_cast<uint8_t>(i);
  }
}
