/*
 * Supplies a reduced set of the race operations, sharing the same global car, view and ring state.
 * Damage still ends in the wrecked flag and the counts of cars out, but without puffs,
 * announcements, view changes or reordering.
 */
#include "core/race_helpers.h"

#include "core/car_designs.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/game_globals.h"
#include "core/lap_progress.h"
#include "core/messages.h"
#include "core/race_grid.h"
#include "core/race_keys.h"
#include "core/tables.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "frontend/frontend_globals.h"
#include "net/net_race.h"
#include "sound/sound.h"
#include "track/track_data.h"

// The race helpers are not built yet. What the simulation needs to run is
// here in its least form: the view table, damage that wrecks a car and
// takes it out with its last life, the planning groups and the repair-bay
// list. Team orders, drop-off edges, the chase height and the fireworks
// do nothing.

int32_t camera_type[2];
int32_t camera_lane_follow[2];
int32_t repair_bays[MAX_REPAIR_BAYS];
int32_t repair_bay_count = 0;
int32_t ai_groups[4][4];

// An unknown mode is shown as mode 0 without changing view_mode. Modes 2 and 7 force the largest
// view size.
void apply_view_mode(int row) {
  if (row < 0 || row > 1) return;
  static const int table[9][2] = {{0, 0}, {2, 0}, {0, 2}, {5, 0}, {3, 0}, {4, 0}, {1, 0}, {0, 1}, {6, 0}};
  const int mode = view_mode[row] >= 0 && view_mode[row] < 9 ? view_mode[row] : 0;
  if (mode == 7 || mode == 2) scr_size = hires ? 128 : 64;
  camera_type[row] = table[mode][0];
  view_inset = table[mode][1];
  if (camera_type[row] == 2) camera_lane_follow[row] = 0;
  // Type 5 never stays in camera_type: it becomes type 2 with lane follow switched on.
  if (camera_type[row] == 5) {
    camera_lane_follow[row] = 1;
    camera_type[row] = 2;
  }
  if (cheat_flags & 0x40) view_extra = -1;
}

void apply_car_damage(tCar* car, float amount) {
  if (NetSimIsPuppet(car) || net_sim_authority == 1) return;
  const int idx = car->car_index;
  if (no_damage[idx & 15] || out_flags[idx & 15]) return;
  car->health -= amount * design_record(car->design).damage_factor;
  // From here on the car is below 1 health. The zero is written before the wrecked test, so
  // repeated hits leave a wreck at 0 and take no further life.
  if (car->health >= 1) return;
  car->health = 0;
  if (car->status_flags & CAR_WRECKED) return;
  --car->lives;
  car->life_timer = 18;
  car->behaviour_hold = 1080;
  // out_flags stops any later damage at the top of the function, so these counts go up once per
  // car.
  if (car->lives <= 0) {
    ++cars_out;
    out_flags[idx & 15] = -1;
    ++cars_finished;
    if (human_flags[idx & 15]) ++humans_finished;
  }
  car->status_flags |= CAR_WRECKED;
}

void team_order(int, int) {}

void group_ai_cars() {
  for (int i = 0; i < 4; ++i) ai_groups[0][i] = -1;
  for (int g = 1; g < 4; ++g) ai_groups[g][0] = -1;
  int cars[16], n = 0;
  for (int i = 0; i < 16 && i < numcars; ++i)
    if (!absent_cars[i] && !human_flags[i]) cars[n++] = i;
  // Rounding down at each step leaves the extra cars to later groups: 6 cars split into 1, 1, 2
  // and 2.
  const int size0 = n / 4, size1 = (n - size0) / 3, size2 = (n - size0 - size1) / 2;
  const int sizes[4] = {size0, size1, size2, n - size0 - size1 - size2};
  int next = 0;
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 4; ++i) ai_groups[g][i] = i < sizes[g] ? cars[next + i] : -1;
    next += sizes[g];
  }
  ai_tick_group = 0;
}

void collect_flagged_chunks() {
  repair_bay_count = 0;
  for (int k = chunk_count - 1; k >= 0; --k)
    if (chunk_surface_words[k][1] & SURFACE_REPAIR_BAY) repair_bays[repair_bay_count++] = k;
}

// Clearing the roll rate still matters, as a value left in it would otherwise persist.
void wall_side_test(tCar* car) { car->air_roll_rate = 0; }

void update_lane_target(tCar*, int, int) {}

void step_finish_effect() {
  // Takes one ring entry per call and returns at once when there is none.
  if (ring_read == ring_write) return;
  if (!paused) ++ticks_this_frame;
  animate_messages(0);
  process_announcements();
  ring_read = (ring_read + 1) & 511;
}
