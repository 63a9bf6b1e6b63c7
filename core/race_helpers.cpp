/*
 * Carries out race events that reach across several systems at once. Damage is the longest path:
 * it lowers a car's health, and at zero the car loses a life, the views watching it change,
 * announcements are queued and the standings shift if it was the last life. Team orders, time gaps
 * and computer-driver groups work on the same car table and race order. The edge tests compare a
 * car's lateral position with the chunk's walls and floor flags. The finish fireworks reuse the
 * car effect records, so clear_finish_effect has to run before the first step. Game random numbers
 * are drawn throughout, which makes the number of draws part of the behaviour.
 */
#include "core/race_helpers.h"

#include <cmath>
#include <cstdio>

#include "base/angle_tables.h"
#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "core/camera.h"
#include "core/car_designs.h"
#include "core/car_particles.h"
#include "core/computer_drivers.h"
#include "core/control_tick.h"
#include "core/driving.h"
#include "core/lap_progress.h"
#include "core/messages.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "sound/sound.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/picture.h"
#include "track/race_messages.h"
#include "track/track_data.h"
#include "track/view_transform.h"

int32_t camera_lane_follow[2];
int32_t repair_bays[MAX_REPAIR_BAYS];
int32_t repair_bay_count = 0;
int32_t ai_groups[4][4];
int32_t wreck_saved_view[2] = {-1, -1};
const uint8_t* text_font = nullptr;
const uint8_t* text_font_map = nullptr;

namespace {

// In-race texts (ingame.eng, loaded into the front-end table for the race)
// of the wreck messages.
constexpr int TEXT_WRECKED = 30;
constexpr int TEXT_OUT_OF_LIVES = 31;
constexpr int TEXT_WRECKED_BY = 32;

int random_below(int n) { return random_scale(n, rand_next()); }

bool valid_slot(int car) { return car >= 0 && car < CAR_SLOTS; }

// The partner announcements speak of player 1's team: only for a computer
// car of player 1's design (0..7) on a single screen without the one-make cheat.
bool partner_of_player1(const tCar* car) {
  if (player_mode == 2 || (cheat_flags & 0x4000) || !valid_slot(player1_car)) return false;
  const int idx = car->car_index;
  return idx != player1_car && !human_flags[idx & 15] && car->design <= 7 &&
         car->design == Car[player1_car].design;
}

// Arms idle particles by setting their delay to -1, each with a chance of density in 12. A density
// of 9 arms about three quarters of them, and 12 or more arms every idle one; particles still
// alive are left alone.
void puff_record(tParticle* record, int density) {
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i)
    if (record[i].life < 1 && random_below(12) < density) record[i].delay = -1;
}

// The car drops behind every car that still has lives.
void move_to_last_place_still_in(int idx) {
  // Expects the car's lives to be at zero already and closes the gap it leaves. With the order 4,
  // 7, 2, 9, where 9 is out and 7 has just gone out, the scan stops before 9 and the result is 4,
  // 2, 7, 9. race_order and each moved car's race_position must change together, because
  // car_time_gaps gives up when they disagree.
  const int n = numcars < CAR_SLOTS ? numcars : CAR_SLOTS;
  int p = 0;
  while (p < n && race_order[p] != idx) ++p;
  if (p >= n) return;
  int last = p;
  while (last + 1 < n && valid_slot(race_order[last + 1]) && Car[race_order[last + 1]].lives > 0) ++last;
  for (int q = p; q < last; ++q) {
    race_order[q] = race_order[q + 1];
    Car[race_order[q]].race_position = static_cast<uint8_t>(q);
  }
  race_order[last] = idx;
  Car[idx].race_position = static_cast<uint8_t>(last);
}

// Modes 1 and 3 both end up as camera type 2 in apply_view_mode, so they are already chase views
// and nothing is saved for them. The old mode must be stored before it is overwritten, as
// restore_wreck_view depends on it.
void switch_views_to_chase(int idx) {
  for (int v = 0; v < view_count && v < 2; ++v) {
    if (watched_car[v] != idx || view_mode[v] == 1 || view_mode[v] == 3) continue;
    wreck_saved_view[v] = view_mode[v];
    view_mode[v] = 1;
    apply_view_mode(v);
    camera_init_view(idx, v);
  }
}

// The big message of a wreck for a player who did not cause it.
void wreck_message(const tCar* car, bool out, bool hit) {
  char line[2 * LANGUAGE_TEXT_SIZE];
  std::snprintf(line, sizeof line, "%s %s", front_texts[out ? TEXT_OUT_OF_LIVES : TEXT_WRECKED],
                driver_names[car->car_index & 15]);
  set_big_message(line);
  if (!hit) return;
  std::snprintf(line, sizeof line, "%s %s", front_texts[TEXT_WRECKED_BY], driver_names[car->last_hit_by & 15]);
  set_sub_message(line);
}

// Runs once for each wreck: apply_car_damage calls it only while CAR_WRECKED is clear, and the
// flag is set at the end. The life is taken first because the test for being out, the messages and
// the reordering all read the new count.
void car_wrecked(tCar* car) {
  const int idx = car->car_index;
  --car->lives;
  car->life_timer = 18;
  car->behaviour_hold = 1080;
  count_lap_record(race_track_loaded);
  if (partner_of_player1(car)) {
    // The high byte 0x43 is 67, the number of the announcement queued second, and the low byte is
    // the player's slot. The 0x4400 in apply_car_damage pairs with 68 in the same way.
    const int value = player1_car + 0x4300;
    queueannouncement(car->design + 71, 20000, 18, value);
    queueannouncement(67, 20000, 0, value);
  }
  switch_views_to_chase(idx);
  const bool out = car->lives <= 0;
  // out_flags lets a car be counted out only once. A car that is out also counts as finished, so
  // both totals go up together.
  if (out && !out_flags[idx & 15]) {
    ++cars_out;
    move_to_last_place_still_in(idx);
    out_flags[idx & 15] = -1;
    ++cars_finished;
    if (human_flags[idx & 15]) ++humans_finished;
  }
  if (is_local_player_car(idx)) {
    queueannouncement(14, 0x8000, 18, idx);
    if (out) {
      queueannouncement(45, 0x8000, 18, idx);
      queueannouncement(30, 0x8000, 18, idx);
    }
  }
  // A hit counts only while last_hit_timer is still running and the slot is valid. A car that was
  // its own last hitter earns no kill.
  const bool hit = car->last_hit_timer != 0 && valid_slot(car->last_hit_by);
  if (hit && car->last_hit_by != idx) ++Car[car->last_hit_by].kills;
  // The second entry is a real slot only in two-player mode; otherwise -1 makes the loop skip it.
  // A player who caused the wreck gets announcement 21, another player gets the big message, and
  // the wrecked player gets no message here.
  const int players[2] = {player1_car, player_mode == 2 ? player2_car : -1};
  for (int player : players) {
    if (!valid_slot(player)) continue;
    if (hit && car->last_hit_by == player)
      queueannouncement(21, 0x8000, 18, idx);
    else if (idx != player)
      wreck_message(car, out, hit);
  }
  car->status_flags |= CAR_WRECKED;
}

}  // namespace

void apply_view_mode(int row) {
  if (row < 0 || row > 1) return;
  // Each row holds a camera type and an inset, indexed by view mode. Type 5 is only a marker: mode
  // 3 reads {5, 0} and ends as camera type 2 with lane follow 1, while mode 1 reads {2, 0} and
  // ends as type 2 with lane follow 0.
  static const int table[9][2] = {{0, 0}, {2, 0}, {0, 2}, {5, 0}, {3, 0}, {4, 0}, {1, 0}, {0, 1}, {6, 0}};
  const int mode = view_mode[row] >= 0 && view_mode[row] < 9 ? view_mode[row] : 0;
  // The two modes with an inset force the view to its largest size, the same limits that grow_view
  // uses in the key handling.
  if (mode == 7 || mode == 2) scr_size = hires ? 128 : 64;
  camera_type[row] = table[mode][0];
  view_inset = table[mode][1];
  if (camera_type[row] == 2) camera_lane_follow[row] = 0;
  if (camera_type[row] == 5) {
    camera_lane_follow[row] = 1;
    camera_type[row] = 2;
  }
  if (cheat_flags & 0x40) view_extra = -1;
}

void apply_car_damage(tCar* car, float amount) {
  if (NetSimIsPuppet(car) || net_sim_authority == 1) return;
  const int idx = car->car_index & 15;
  const bool wrecked = car->status_flags & CAR_WRECKED;
  // The puffs depend on the raw amount, before the design's factor, and come ahead of the
  // no-damage test, so a car that takes no damage still smokes. An amount of 0.6 gives trunc(9.6)
  // = 9 as density.
  if (!wrecked && amount > 0.55f) {
    car->puff_toggle = static_cast<uint8_t>(1 - car->puff_toggle);
    const int32_t density = trunc_int(16 * amount);
    car->puff_density = static_cast<uint8_t>(density > 255 ? 255 : density);
    puff_record(car_effects[idx], density);
    // In two-player mode the records after the car slots belong to the two views, so a watched
    // car's puffs are armed there as well.
    if (player_mode == 2)
      for (int v = 0; v < 2; ++v)
        if (watched_car[v] == idx) puff_record(car_effects[CAR_SLOTS + v], density);
  }
  if (no_damage[idx] || out_flags[idx]) return;
  const float before = car->health;
  car->health -= amount * design_record(car->design).damage_factor;
  // Health is held at 0 rather than going negative. A car already wrecked can be hit again without
  // losing another life.
  if (car->health < 1) {
    car->health = 0;
    if (!wrecked) car_wrecked(car);
  } else if (before >= 30 && car->health < 30) {
    car->behaviour_hold = 1080;
    if (partner_of_player1(car)) {
      const int value = player1_car + 0x4400;
      queueannouncement(car->design + 71, 20000, 18, value);
      queueannouncement(68, 20000, 0, value);
    }
    if (is_local_player_car(idx) && car->design <= 7) queueannouncement(27, 0x8000, 18, idx);
  }
}

void restore_wreck_view(int car) {
  for (int v = 0; v < view_count && v < 2; ++v) {
    if (watched_car[v] != car || wreck_saved_view[v] < 0) continue;
    // A view the player changed since keeps the player's choice.
    if (view_mode[v] == 1) {
      view_mode[v] = wreck_saved_view[v];
      apply_view_mode(v);
      camera_init_view(car, v);
    }
    // Cleared even when the player had picked another view, so that an old mode cannot come back
    // after a later wreck.
    wreck_saved_view[v] = -1;
  }
}

void team_order(int car, int order) {
  if (!valid_slot(car)) return;
  // Partners are the slots that differ in the lowest bit: 0 with 1, 4 with 5. A partner that is
  // out of lives or driven by a human takes no orders.
  tCar& partner = Car[car ^ 1];
  if (partner.lives <= 0 || human_flags[car ^ 1]) return;
  const bool spoken = car == player1_car && player_mode != 2 && !(cheat_flags & 0x4000);
  // An order the partner already follows is only acknowledged; no random number is drawn and no
  // hold starts.
  if (partner.behaviour == order) {
    if (spoken) queueannouncement(order + 57, 0x8000, 18, car);
    return;
  }
  // Drawn before the hold is looked at, so a held partner uses up the same first number as a free
  // one. A free partner refuses when the draw is 3, one time in four.
  const int r = random_below(4);
  const bool held = partner.behaviour_hold > 0;
  if (r == 3 || held) {
    // The same draws whether it is spoken or not, so that every peer stays in step.
    const int refusal = random_below(2) ? 66 : 65;
    if (spoken) {
      // The value packs the number of the next announcement above the slot: 0x3D is 61, so
      // behaviour 2 gives 0x3F, which is 63, the same as behaviour + 61 on the line below.
      queueannouncement(refusal, 0x8000, 18, car + partner.behaviour * 256 + 0x3D00);
      queueannouncement(partner.behaviour + 61, 0x8000, 18, car);
    }
    // A partner refusing because of a hold keeps its remaining time, so repeated orders do not
    // prolong it. Acceptance and a random refusal both start a new hold.
    if (held) return;
  } else {
    partner.behaviour = order;
    if (spoken) queueannouncement(order + 57, 0x8000, 18, car);
  }
  partner.behaviour_hold = 1080;
}

// Distance since the start as laps, whole chunks of mean length and the position within the chunk.
// A car off the track has no usable chunk position, so its last chunk stands in without one.
static double track_distance(const tCar& c) {
  const bool on = chunk_valid(c.cur_chunk);
  const int chunk = on ? c.cur_chunk : c.last_chunk;
  return static_cast<double>(chunk) * mean_chunk_length + static_cast<double>(c.lap) * track_length +
         (on ? c.pos[0] : 0.0);
}

// Divides the distance by the faster car's speed per tick and by 36 ticks a second: 7200 apart at
// speeds 200 and 150 gives 7200 / 200 / 36 = 1 second. The floor of 100 keeps slow or standing
// cars from giving huge gaps or a division by zero.
static float gap_between(const tCar& a, const tCar& b) {
  const double d = std::fabs(track_distance(a) - track_distance(b));
  if (track_length > 0 && d >= track_length) return static_cast<float>(d * 1e7 / track_length);
  const float faster = a.speed > b.speed ? a.speed : b.speed;
  return static_cast<float>(d / (faster > 100 ? faster : 100) / 36);
}

void car_time_gaps(int car, float* ahead, float* behind) {
  *ahead = *behind = -1;
  if (!valid_slot(car) || Car[car].lives <= 0) return;
  const int n = numcars < CAR_SLOTS ? numcars : CAR_SLOTS;
  const int p = Car[car].race_position;
  // The position is trusted only if race_order agrees with it; otherwise both gaps stay at -1. A
  // neighbour without lives also leaves its side at -1.
  if (p >= n || race_order[p] != car) return;
  if (p > 0 && valid_slot(race_order[p - 1]) && Car[race_order[p - 1]].lives > 0)
    *ahead = gap_between(Car[car], Car[race_order[p - 1]]);
  if (p + 1 < n && valid_slot(race_order[p + 1]) && Car[race_order[p + 1]].lives > 0)
    *behind = gap_between(Car[car], Car[race_order[p + 1]]);
}

void group_ai_cars() {
  int cars[CAR_SLOTS], n = 0;
  for (int i = 0; i < CAR_SLOTS && i < numcars; ++i)
    if (!absent_cars[i] && !human_flags[i]) cars[n++] = i;
  // Each group takes an equal share of the cars that remain, rounded down, so leftovers land in
  // the later groups. With 14 cars: 14 / 4 = 3, 11 / 3 = 3, 8 / 2 = 4, and 4 are left.
  const int size0 = n / 4, size1 = (n - size0) / 3, size2 = (n - size0 - size1) / 2;
  const int sizes[4] = {size0, size1, size2, n - size0 - size1 - size2};
  // Every entry past a group's size is cleared, so that no car of an
  // earlier grouping is left behind in a group.
  int next = 0;
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 4; ++i) ai_groups[g][i] = i < sizes[g] ? cars[next + i] : -1;
    next += sizes[g];
  }
  ai_tick_group = 0;
}

void collect_flagged_chunks() {
  repair_bay_count = 0;
  // Goes from the last chunk down, so the list is in descending chunk order; once it is full, the
  // bays nearest the start of the track are the ones left out.
  for (int k = chunk_count - 1; k >= 0 && repair_bay_count < MAX_REPAIR_BAYS; --k)
    if (chunk_surface_words[k][1] & SURFACE_REPAIR_BAY) repair_bays[repair_bay_count++] = k;
  // The computer drivers' other list of the track: where its chunks start.
  ai_measure_track();
}

double chunk_profile_height(float y, int chunk, const tTrackChunk* record) {
  if (!chunk_valid(chunk)) return 0;
  const tTrackChunk& t = record ? *record : track_chunks[chunk];
  double py[6], pz[6];
  for (int i = 0; i < 6; ++i) {
    // Shifts the point by the negated centre and multiplies by the columns of the rotation, which
    // is its transpose, taking the point into the record's own frame. The coordinate along the
    // track is not needed and not computed.
    const float* w = chunk_profile_points[chunk].fPoint[i];
    const double v[3] = {w[0] + t.fNegCentre[0], w[1] + t.fNegCentre[1], w[2] + t.fNegCentre[2]};
    py[i] = t.fRotation[0][1] * v[0] + t.fRotation[1][1] * v[1] + t.fRotation[2][1] * v[2];
    pz[i] = t.fRotation[0][2] * v[0] + t.fRotation[1][2] * v[1] + t.fRotation[2][2] * v[2];
  }
  // The points run from high y to low y, so the first one below y ends the right segment. Between
  // (100, 10) and (40, 4), a y of 70 gives 10 + (-6)(-30) / (-60) = 7. Beyond the first point the
  // first segment is extended; at or below the last point the last height is used.
  for (int k = 0; k < 5; ++k) {
    if (!(y > py[k + 1])) continue;
    const double span = py[k + 1] - py[k];
    // Can only be met on the first segment: on later ones y is at most py[k] and above py[k + 1],
    // so the span is not zero.
    if (span == 0) return pz[k];
    return pz[k] + (pz[k + 1] - pz[k]) * (y - py[k]) / span;
  }
  return pz[5];
}

int chunk_edge_test(int chunk, float from, float to) {
  if (!chunk_valid(chunk)) return 1;
  const float w = track_chunks[chunk].fHalfWidth;
  // Zones follow lane_side: 0 is the left verge, 1 the road, 2 the right verge. With a half width
  // of 100, moving from 120 to 90 goes from zone 0 to 1 and is stopped only by a left barrier.
  auto zone = [w](float y) { return y > w ? 0 : y < -w ? 2 : 1; };
  const int a = zone(from), b = zone(to);
  if (a == b) return 1;
  const tChunkShape& s = chunk_shapes[chunk];
  const bool left_blocks = road_edge_barrier(s.iLeftWallType);
  const bool right_blocks = road_edge_barrier(s.iRightWallType);
  if ((a == 0 && b == 1) || (a == 1 && b == 0)) return left_blocks ? 0 : 1;
  if ((a == 2 && b == 1) || (a == 1 && b == 2)) return right_blocks ? 0 : 1;
  // From one verge to the other, across the road.
  if (left_blocks || (chunk_surface_words[chunk][1] & SURFACE_NO_FLOOR)) return 0;
  return right_blocks ? 0 : 1;
}

namespace {

// A car within 30 of going over an edge at `across` (its velocity toward
// the edge) goes over it at 40.
void push_over_edge(tCar* car, float along, float across, bool sideways, float sign) {
  if (!(across >= 0 && across < 30)) return;
  // The speed toward the edge becomes 40 and the speed along it is kept, so the new total uses 40
  // squared = 1600: 90 along the edge gives sqrt(8100 + 1600), about 98.5. A car moving away, or
  // toward the edge at 30 or more, keeps its motion.
  const float x = sideways ? along : sign * 40;
  const float y = sideways ? sign * 40 : along;
  car->travel_yaw = vector_angle(x, y);
  car->speed = std::sqrt(along * along + 1600);
}

}  // namespace

void wall_side_test(tCar* car) {
  // Starts from zero on each call, so a car clear of all edges loses its roll. The four edge tests
  // then add up, and opposite edges cancel out.
  car->air_roll_rate = 0;
  const int k = car->cur_chunk;
  if (!chunk_valid(k)) return;
  const float x = car->pos[0], y = car->pos[1];
  const float w = road_half_width_at(k, x);
  const int32_t* words = chunk_surface_words[k];
  const int side = car->lane_side;
  const float half_reach = car->car_reach[0] / 2, half_reach_along = car->car_reach[1] / 2;
  const float cos_yaw = angle_cos(car->rel_yaw), sin_yaw = angle_sin(car->rel_yaw);

  // The edges beside the car that have nothing beyond them.
  bool has_left = true, has_right = true;
  // The edge depends on where the car is: on the left verge it is the verge's outer end, on the
  // road the road edge if the left verge has no floor, and on the right verge the near road edge
  // if the road has none.
  float left = 0, right = 0;
  if (side == 0)
    left = verge_outer_edge_at(k, x, true);
  else if (side == 1 && (words[0] & SURFACE_NO_FLOOR))
    left = w;
  else if (side == 2 && (words[1] & SURFACE_NO_FLOOR))
    left = -w;
  else
    has_left = false;
  // The same choice mirrored, with negative y for the right side.
  if (side == 2)
    right = -verge_outer_edge_at(k, x, false);
  else if (side == 1 && (words[2] & SURFACE_NO_FLOOR))
    right = -w;
  else if (side == 0 && (words[1] & SURFACE_NO_FLOOR))
    right = w;
  else
    has_right = false;

  // Taken once before any push, so each edge judges the velocity the car came in with. When two
  // edges push, the later one sets the direction and speed.
  const float vx = car->speed * angle_cos(car->travel_yaw), vy = car->speed * angle_sin(car->travel_yaw);
  if (has_left && y + half_reach > left) {
    push_over_edge(car, vx, vy, true, 1);
    car->air_roll_rate += trunc_int(200 * cos_yaw);
  }
  if (has_right && y - half_reach < right) {
    push_over_edge(car, vx, -vy, true, -1);
    car->air_roll_rate -= trunc_int(200 * cos_yaw);
  }
  // A lane_side outside 0..2 is treated as road, which keeps the index into the surface words in
  // range.
  const int zone = side >= 0 && side <= 2 ? side : 1;
  const float hl = track_chunks[k].fHalfLength;
  // Drop-offs ahead and behind: the neighbouring chunk lacks a floor in the car's zone and half
  // the car's length reaches past this chunk's end. The roll follows the sine of the yaw here, so
  // a car pointing straight along the track gets none.
  if ((chunk_surface_words[next_chunk_of(k)][zone] & SURFACE_NO_FLOOR) && x + half_reach_along > hl) {
    push_over_edge(car, vy, vx, false, 1);
    car->air_roll_rate -= trunc_int(200 * sin_yaw);
  }
  if ((chunk_surface_words[prev_chunk_of(k)][zone] & SURFACE_NO_FLOOR) && x - half_reach_along < -hl) {
    push_over_edge(car, vy, -vx, false, -1);
    car->air_roll_rate += trunc_int(200 * sin_yaw);
  }
}

void update_lane_target(tCar* car, int steps, int row) {
  if (row < 0 || row > 1 || (view_mode[row] != 1 && view_mode[row] != 3)) return;
  const tChasePreset& preset = chase_presets[camera_lane_follow[row] ? 1 : 0];
  float target;
  // Other drive states have no target and leave the height as it is.
  if (car->drive_state == DRIVE_AIRBORNE)
    target = preset.fAirborneHeight;
  else if (car->drive_state == DRIVE_OFF_ROAD || car->drive_state == DRIVE_ON_ROAD)
    target = car->control_off ? preset.fControlOffHeight : preset.fRoadHeight;
  else
    return;
  float& h = chase_height[row];
  const float step = 40.0f * steps;
  if (h > target) {
    h = h - step > target ? h - step : target;
  } else if (h < target) {
    // Climbing stops at the whole number below the target, so 250.5 is approached only up to 250,
    // while sinking ends exactly on the target. The comparisons prevent overshooting when steps is
    // large.
    const float top = static_cast<float>(trunc_int(target));
    h = h + step < top ? h + step : top;
  }
}

namespace {

const uint8_t FIREWORK_COLOURS[12] = {231, 207, 171, 255, 243, 219, 195, 183, 255, 159, 183, 143};
constexpr int32_t ROCKET_COLOUR = 143;
constexpr int FIREWORK_TRAIL = 5;  // the rocket and its last four positions

void firework_idle(tParticle* f) {
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
    f[i].sprite = ROCKET_COLOUR;
    f[i].life = 0;
    f[i].delay = 0;
  }
  f[0].state = FIREWORK_WAITING;
}

void firework_launch(tParticle* f) {
  tParticle& rocket = f[0];
  // The start lies in the middle third at the bottom edge: for a width of 640, 426 minus 0..212
  // gives 214..426. Screen y grows downward, so climbing needs a negative velocity.
  rocket.pos[0] = static_cast<float>(screen_width * 2 / 3 - random_below(screen_width / 3));
  rocket.pos[1] = static_cast<float>(screen_height);
  rocket.pos[2] = 0;
  rocket.vel[0] = static_cast<float>(2 - random_below(4));
  rocket.vel[1] = -4.8f - 1.2f * rand_next() / 32768.0f;
  rocket.vel[2] = 0;
  // Gives 18 to 65 ticks. A launch at -4.8 slows by 0.1 a tick and stands still after 48, so a
  // long-lived rocket can already be falling when it bursts.
  rocket.life = 18 + random_below(48);
  for (int i = 0; i < FIREWORK_TRAIL; ++i) {
    f[i].sprite = ROCKET_COLOUR;
    // The trail starts on the rocket itself; otherwise it would show positions left over from the
    // previous burst.
    if (i) {
      f[i].pos[0] = rocket.pos[0];
      f[i].pos[1] = rocket.pos[1];
    }
  }
  rocket.state = FIREWORK_CLIMBING;
}

void firework_burst(tParticle* f) {
  // Copied first because the loop overwrites particle 0, the rocket. Each spark keeps the rocket's
  // velocity and adds a push of up to 2 in a random direction.
  const float x = f[0].pos[0], y = f[0].pos[1], vx = f[0].vel[0], vy = f[0].vel[1];
  const int32_t colour = FIREWORK_COLOURS[random_below(12)];
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
    tParticle& p = f[i];
    const int32_t angle = random_below(ANGLE_UNITS);
    const float push = 2.0f * rand_next() / 32768.0f;
    p.pos[0] = x;
    p.pos[1] = y;
    p.vel[0] = vx + angle_cos(angle) * push;
    p.vel[1] = vy + angle_sin(angle) * push;
    p.life = 36 + random_below(36);
    p.sprite = colour;
  }
  f[0].state = FIREWORK_BURST;
}

void step_firework(tParticle* f) {
  tParticle& head = f[0];
  switch (head.state) {
    case FIREWORK_CLIMBING:
      // Shifts from the tail forward before the rocket moves, so each particle takes the position
      // its predecessor had. The other way round, all would collapse onto one point.
      for (int i = FIREWORK_TRAIL - 1; i > 0; --i) {
        f[i].pos[0] = f[i - 1].pos[0];
        f[i].pos[1] = f[i - 1].pos[1];
      }
      head.vel[1] += 0.1f;
      head.pos[0] += head.vel[0];
      head.pos[1] += head.vel[1];
      if (--head.life <= 0) {
        sfxsample(6, 0x8000);
        firework_burst(f);
      }
      break;
    case FIREWORK_BURST: {
      // Counts particles that were alive at the start of the tick, so the record goes idle one
      // tick after the last one dies.
      bool alive = false;
      for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
        tParticle& p = f[i];
        if (p.life <= 0) continue;
        p.vel[1] += 0.1f;
        p.pos[0] += p.vel[0];
        p.pos[1] += p.vel[1];
        --p.life;
        alive = true;
      }
      if (!alive) firework_idle(f);
      break;
    }
    default:
      // Waiting has two stages: a delay of 0 means not armed and draws 1 to 36 ticks, and the
      // launch comes when the countdown reaches 0.
      if (head.delay <= 0) {
        head.delay = 1 + random_below(36);  // armed
      } else if (--head.delay == 0) {
        firework_launch(f);
      }
      break;
  }
}

}  // namespace

void step_finish_effect() {
  // Uses up one control ring entry per call and does nothing when the ring is empty. The index
  // wraps from 511 to 0.
  if (ring_read == ring_write) return;
  if (!paused) ++ticks_this_frame;
  animate_messages(0);
  if (ring_read >= 0)
    for (int r = 0; r < CAR_EFFECT_RECORDS; ++r) step_firework(car_effects[r]);
  process_announcements();
  ring_read = (ring_read + 1) & 511;
}

void clear_finish_effect() {
  for (auto& record : car_effects) firework_idle(record);
}

void draw_finish_emitters(uint8_t* frame, int width, int height) {
  auto plot = [&](const tParticle& p, int colour) {
    const int x = static_cast<int>(p.pos[0]), y = static_cast<int>(p.pos[1]);
    // The window test sits inside plot, so a missing frame or a spark off the window skips only
    // the pixel and not the random draw.
    if (!frame || x < 0 || y < 0 || x >= width || y >= height) return;
    frame[static_cast<intptr_t>(y) * width + x] = static_cast<uint8_t>(colour);
  };
  for (const auto& f : car_effects) {
    if (f[0].state == FIREWORK_CLIMBING) {
      // The rocket and its trail, each further back three shades darker.
      for (int i = 0; i < FIREWORK_TRAIL; ++i) plot(f[i], (f[i].sprite & 0xFF) - 3 * i);
    } else if (f[0].state == FIREWORK_BURST) {
      for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
        if (f[i].life <= 0) continue;
        // Every live particle flickers, drawn or not, so that the random
        // sequence does not depend on the window.
        const int flicker = random_scale(16, rand_next());
        // Draws 0 to 4 of 16 keep the full colour; 5 to 15 darken it by 1 to 11 shades.
        plot(f[i], (f[i].sprite & 0xFF) - (flicker >= 5 ? flicker - 4 : 0));
      }
    }
  }
}

int text_width(const char* text) {
  if (!text) return 0;
  int width = 0;
  // Read as unsigned bytes, because a character above 127 would otherwise index the map with a
  // negative number.
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    tBlockHeader glyph;
    const bool drawn = text_font && text_font_map && text_font_map[*c] != NO_GLYPH &&
                       picture_block(text_font, text_font_map[*c], &glyph);
    // A glyph counts its width plus one pixel of spacing, anything without one counts 8: glyphs of
    // 6 and 7 and a space give 7 + 8 + 8 = 23.
    width += drawn ? glyph.width + 1 : 8;
  }
  return width;
}
