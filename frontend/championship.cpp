/*
 * Settles a race that ended before all cars were home and adds its result to the championship.
 * complete_race_classification picks one of three ways by the leader's laps: finish the field
 * behind a winner, retire the humans at the back, or choose a new order for a race stopped early.
 * The last two then get simulated times for the running computer cars. The two add functions read
 * the race result and add to running totals, so each must run once per race; both finish with
 * sort_standings.
 */
#include "frontend/championship.h"

#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "frontend/race_results.h"
#include "track/lap_records.h"

int32_t champ_points[CHAMP_CAR_SLOTS];
int32_t champ_fastest_laps[CHAMP_CAR_SLOTS];
int32_t team_points[CHAMP_TEAMS];
int32_t team_kills[CHAMP_TEAMS];
int32_t team_fastest_laps[CHAMP_TEAMS];
int32_t team_wins[CHAMP_TEAMS];
int32_t team_standings_order[CHAMP_TEAMS] = {0, 1, 2, 3, 4, 5, 6, 7};
// Indexed by finishing place from 0, so fifteenth place still earns 1 and the last nothing.
const int32_t position_points[CHAMP_CAR_SLOTS] = {25, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Only the totals are cleared; champ_order and team_standings_order keep their entries.
void clear_championship_tables() {
  std::memset(champ_points, 0, sizeof champ_points);
  std::memset(champ_kills, 0, sizeof champ_kills);
  std::memset(champ_fastest_laps, 0, sizeof champ_fastest_laps);
  std::memset(champ_wins, 0, sizeof champ_wins);
  std::memset(team_points, 0, sizeof team_points);
  std::memset(team_kills, 0, sizeof team_kills);
  std::memset(team_fastest_laps, 0, sizeof team_fastest_laps);
  std::memset(team_wins, 0, sizeof team_wins);
}

void sort_standings(int32_t* order, int count, const int32_t* points, int points_size) {
  if (!order || !points) return;
  if (count > CHAMP_CAR_SLOTS) count = CHAMP_CAR_SLOTS;
  // An index outside the table ranks below all real totals and reads no memory.
  auto points_of = [&](int32_t index) { return index >= 0 && index < points_size ? points[index] : INT32_MIN; };
  for (int i = 0; i < count; ++i) {
    int best = i;
    for (int j = i; j < count; ++j)
      if (points_of(order[j]) > points_of(order[best])) best = j;
    const int32_t t = order[i];
    order[i] = order[best];
    order[best] = t;
  }
}

// ---- completing the classification -----------------------------------------

namespace {

constexpr int SLOTS = CHAMP_CAR_SLOTS;
// High enough that the first simulated lap replaces it.
constexpr float UNTIMED_BEST_LAP = 1e18f;
constexpr float COMMUNITY_BASE_LAP = 60.0f;
constexpr float SHORTEST_LAP_LENGTH = 10.0f;
constexpr int RANDOM_ORDER_DRAWS = 1 << 20;

int clamp_count(int n) { return n < 0 ? 0 : n > SLOTS ? SLOTS : n; }
bool valid_car(int c) { return c >= 0 && c < SLOTS; }
bool human(int c) { return human_flags[c] != 0; }
bool classified(int c) { return out_flags[c] != 0; }

void classify(int c) {
  // Keeps cars_finished from counting a car twice.
  if (classified(c)) return;
  out_flags[c] = -1;
  ++cars_finished;
}

// The leader has finished: every car not yet classified is classified in
// its place; those on their last lap finish just behind their own time.
void classify_behind_the_winner(int cars) {
  while (cars_finished < cars) {
    int c = -1;
    for (int p = 0; p < cars && c < 0; ++p)
      if (valid_car(race_order[p]) && !classified(race_order[p])) c = race_order[p];
    // Without this exit the loop would not end when cars_finished is below the number of
    // classified cars.
    if (c < 0) return;
    classify(c);
    tCar& car = Car[c];
    // A count equal to race_laps means the last lap is being driven; race_laps + 1 means finished.
    if (car.laps_done == race_laps) {
      car.laps_done = static_cast<uint8_t>(race_laps + 1);
      car.race_time += 0.02f;
      // A draw of 16384 gives 12 * 16384 / 32768 = 6 steps, each adding a tenth of a second and a
      // random part.
      const int steps = 12 * next_random_scaled() / 32768;
      for (int k = 0; k < steps; ++k) car.race_time += 0.1f + 0.1f * static_cast<float>(next_random_scaled()) / 32768.0f;
    } else if (car.laps_done < race_laps) {
      // Cars further behind are credited with the lap they are on; their time stays.
      ++car.laps_done;
    }
  }
}

// Moves car `c` to place `to` of race_order; the cars between move one
// place toward the one it left.
void move_to_place(int c, int to, int cars) {
  int from = -1;
  for (int p = 0; p < cars && from < 0; ++p)
    if (race_order[p] == c) from = p;
  if (from < 0 || to < 0 || to >= cars) return;
  // In the order 4, 7, 2, 9, moving car 7 to place 3 gives 4, 2, 9, 7.
  if (from < to)
    for (int p = from; p < to; ++p) race_order[p] = race_order[p + 1];
  else
    for (int p = from; p > to; --p) race_order[p] = race_order[p - 1];
  race_order[to] = c;
}

// The race was mostly run: each running human drops to the last place not
// yet classified and is retired there.
void retire_humans_at_the_back(int slots, int cars) {
  // Each human is classified right after the move, so the next one lands in front of it: of two
  // running humans, the one in the lower slot ends further back.
  for (int j = 0; j < slots; ++j) {
    if (!human(j) || classified(j)) continue;
    int k = -1;
    for (int p = cars - 1; p >= 0 && k < 0; --p)
      if (valid_car(race_order[p]) && !classified(race_order[p])) k = p;
    if (k < 0) continue;
    move_to_place(j, k, cars);
    Car[j].lives = -1;
    classify(j);
  }
}

// The race was stopped early: the running computer cars take the first
// places in `chosen` order, the running humans follow in slot order and are
// retired, the cars that were out keep their order below them.
void reorder_stopped_race(const int* chosen, int chosen_count, int slots, int cars) {
  int order[SLOTS];
  bool placed[SLOTS] = {};
  int n = 0;
  for (int i = 0; i < chosen_count; ++i) {
    order[n++] = chosen[i];
    placed[chosen[i]] = true;
  }
  for (int j = 0; j < slots; ++j) {
    if (!human(j) || classified(j) || placed[j]) continue;
    bool in_race = false;
    // A human slot that is not among the race's cars is skipped and takes no place.
    for (int p = 0; p < cars && !in_race; ++p) in_race = race_order[p] == j;
    if (!in_race) continue;
    Car[j].lives = -1;
    classify(j);
    order[n++] = j;
    placed[j] = true;
  }
  for (int p = 0; p < cars && n < cars; ++p) {
    const int c = race_order[p];
    if (!valid_car(c) || placed[c]) continue;
    order[n++] = c;
    placed[c] = true;
  }
  for (int p = 0; p < n; ++p) race_order[p] = order[p];
}

// The running computer cars' race, simulated from the track's lap record.
void simulate_computer_race(const int* order, int count, int slots) {
  // Computer cars only: the humans keep the times they drove.
  for (int j = 0; j < slots; ++j) {
    if (human(j)) continue;
    Car[j].race_time = 0;
    Car[j].best_lap = UNTIMED_BEST_LAP;
  }
  // The community slot has no usable record time until a car holds it, so a fixed lap stands in.
  const float base = track_number == LAP_RECORD_COMMUNITY_SLOT && lap_record_car(LAP_RECORD_COMMUNITY_SLOT) < 0
                         ? COMMUNITY_BASE_LAP
                         : lap_record_time(track_number);
  for (int lap = 0; lap < race_laps && count > 0; ++lap) {
    float previous = base;
    for (int p = 0; p < count; ++p) {
      tCar& car = Car[order[p]];
      // Each car's lap builds on that of the car ahead, so times grow down the order and agree
      // with the places. From a base of 60, a draw of 16384 gives 60.52, and a following draw of 0
      // gives 60.54.
      car.lap_time = previous + 0.02f + static_cast<float>(next_random_scaled()) / 32768.0f;
      previous = car.lap_time;
      car.race_time += car.lap_time;
      if (car.lap_time < car.best_lap) car.best_lap = car.lap_time;
    }
  }
  if (count <= 0) return;
  const float leader_time = Car[order[0]].race_time;
  // With a record time near zero, even a small gap would cost a car all its laps.
  const float lap_length = base > SHORTEST_LAP_LENGTH ? base : SHORTEST_LAP_LENGTH;
  for (int p = 0; p < count; ++p) {
    tCar& car = Car[order[p]];
    int laps = race_laps + 1;
    float gap = car.race_time - leader_time;
    // With ten laps and a lap length of 60, a gap of 130 takes off two laps: 11 becomes 9.
    while (gap > lap_length && laps > 0) {
      --laps;
      gap -= lap_length;
    }
    car.laps_done = static_cast<uint8_t>(laps);
  }
}

}  // namespace

void complete_race_classification() {
  // Machines with the same net_seed then draw the same numbers. This holds only while the number
  // and order of the draws below stay the same on all of them.
  if (player_mode == 1) seed_random(net_seed);
  const int cars = clamp_count(race_car_count);
  const int slots = clamp_count(numcars);
  if (cars == 0 || !valid_car(race_order[0])) return;
  const int leader_laps = Car[race_order[0]].laps_done;

  // The running computer cars, in race order.
  int running[SLOTS];
  int count = 0;
  bool is_running[SLOTS] = {};
  for (int p = 0; p < cars; ++p) {
    const int c = race_order[p];
    // The last test keeps a car listed twice from entering twice, which also keeps count within
    // the array.
    if (!valid_car(c) || human(c) || Car[c].lives <= 0 || classified(c) || is_running[c]) continue;
    running[count++] = c;
    is_running[c] = true;
  }

  if (leader_laps > race_laps) {
    classify_behind_the_winner(cars);
    return;
  }
  // Ten laps need a leader at 8 or more; races under four laps need only 1.
  const int mostly_run = race_laps >= 4 ? race_laps - 2 : 1;
  if (leader_laps >= mostly_run) {
    retire_humans_at_the_back(slots, cars);
  } else {
    int chosen[SLOTS];
    int n = 0;
    // From the second round on the standings decide the order; otherwise it is drawn at random.
    if (game_type == 1 && champ_round > 0) {
      for (int i = 0; i < SLOTS && n < count; ++i) {
        const int c = champ_order[i];
        if (!valid_car(c) || !is_running[c]) continue;
        bool taken = false;
        for (int k = 0; k < n && !taken; ++k) taken = chosen[k] == c;
        if (!taken) chosen[n++] = c;
      }
      // A standing that misses a running car (a damaged save) leaves it in
      // its race order after the others.
      for (int i = 0; i < count && n < count; ++i) {
        bool taken = false;
        for (int k = 0; k < n && !taken; ++k) taken = chosen[k] == running[i];
        if (!taken) chosen[n++] = running[i];
      }
    } else {
      bool taken[SLOTS] = {};
      // A running car in a slot beyond the slot count could never be drawn;
      // after that many draws the rest follow in race order.
      for (int draws = 0; n < count && draws < RANDOM_ORDER_DRAWS; ++draws) {
        int s = random_scale(slots, rand_next());
        if (s >= slots) s = slots - 1;
        // Draws that hit a human, a car that is out or one already taken are repeated, so the
        // number of draws varies.
        if (s < 0 || !is_running[s] || taken[s]) continue;
        chosen[n++] = s;
        taken[s] = true;
      }
      for (int i = 0; i < count && n < count; ++i)
        if (!taken[running[i]]) {
          chosen[n++] = running[i];
          taken[running[i]] = true;
        }
    }
    for (int i = 0; i < n; ++i) classify(chosen[i]);
    reorder_stopped_race(chosen, n, slots, cars);
  }
  // The computer cars' times and laps; the humans keep theirs.
  int order[SLOTS];
  // Collected again because both branches above may have rearranged race_order. The simulation
  // needs the new order, as it makes times grow along it.
  int n = 0;
  for (int p = 0; p < cars && n < count; ++p)
    if (valid_car(race_order[p]) && is_running[race_order[p]]) order[n++] = race_order[p];
  simulate_computer_race(order, n, slots);
  for (int p = 0; p < cars; ++p)
    if (valid_car(race_order[p])) Car[race_order[p]].race_position = static_cast<uint8_t>(p);
}

void champ_after_race() { complete_race_classification(); }

// ---- adding a race to the tables ------------------------------------------

void add_race_to_driver_table() {
  const int cars = result_car_count();
  // The standings start from this race's order and are then sorted by the new totals.
  for (int i = 0; i < cars; ++i) champ_order[i] = result_order[i];
  if (game_type != 3) {
    for (int i = 0; i < cars; ++i) {
      const int c = result_car_at(i);
      // An empty entry still uses up its place, so the cars after it get the points of their own
      // places.
      if (c < 0) continue;
      // Second place with three kills and the fastest lap earns 18 + 3 + 1 = 22.
      champ_points[c] += position_points[i] + result_kills[c];
      champ_kills[c] += result_kills[c];
      if (c == fastest_lap_car) {
        champ_points[c] += 1;
        champ_fastest_laps[c] += 1;
      }
      if (i == 0) champ_wins[c] += 1;
    }
  }
  sort_standings(champ_order, cars, champ_points, CHAMP_CAR_SLOTS);
}

void add_race_to_team_table() {
  if (game_type != 3) {
    const int cars = result_car_count();
    for (int i = 0; i < cars; ++i) {
      const int c = result_car_at(i);
      const int d = result_design_of(c);
      // Designs from CHAMP_TEAMS up belong to no maker and add nothing here.
      if (d < 0 || d >= CHAMP_TEAMS) continue;
      // Both cars of a maker count: first and third place bring 25 + 16 = 41 before kills.
      team_points[d] += position_points[i] + result_kills[c];
      team_kills[d] += result_kills[c];
      if (c == fastest_lap_car) {
        team_points[d] += 1;
        team_fastest_laps[d] += 1;
      }
      if (i == 0) team_wins[d] += 1;
    }
  }
  // Starting from 0 to 7 again keeps the order of an earlier round from deciding ties.
  for (int t = 0; t < CHAMP_TEAMS; ++t) team_standings_order[t] = t;
  sort_standings(team_standings_order, CHAMP_TEAMS, team_points, CHAMP_TEAMS);
}
