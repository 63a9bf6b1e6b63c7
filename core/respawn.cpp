/*
 * Puts a car back on the track or takes it out of the race, depending on its health and lives. A
 * car with health left gets a random free place near its reference chunk; a wreck waits for its
 * timer and then goes to a repair bay, or is parked for good once its lives are gone. Both ways
 * back share one reset of the driving state at the end. If the place is occupied, respawn_car
 * returns before that reset and the car stays as it was, so a later call can try again.
 */
#include "core/respawn.h"

#include <cmath>
#include <cstring>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_particles.h"
#include "core/driving.h"
#include "core/race_helpers.h"
#include "core/track_consumers.h"
#include "core/track_contact.h"
#include "sound/sound.h"
#include "track/track_data.h"

int32_t humans_out = 0;

namespace {

// A zone with one of these flags is no place to put a car; repair zones count too, so cars with
// health left aren't placed in the bays.
constexpr int32_t BLOCKING_BITS = SURFACE_NO_FLOOR | SURFACE_WALL | SURFACE_REPAIR | SURFACE_NO_GRID;

bool zone_blocked(int chunk, int zone) { return (chunk_surface_words[chunk][zone] & BLOCKING_BITS) != 0; }
bool chunk_has_room(int chunk) { return !zone_blocked(chunk, 0) || !zone_blocked(chunk, 1) || !zone_blocked(chunk, 2); }

// Chunk distance from `from` to `to` along the loop, -n/2 .. n/2.
int chunk_distance(int from, int to) {
  // The remainder keeps its sign, so the shorter way round is chosen afterwards: with 100 chunks,
  // 95 to 3 gives -92, then 8.
  int d = (to - from) % chunk_count;
  if (d < -chunk_count / 2) d += chunk_count;
  if (d > chunk_count / 2) d -= chunk_count;
  return d;
}

// Another car on the road in `zone` near chunk e keeps the place taken.
bool place_taken(const tCar* car, int e, int zone) {
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    const tCar& o = Car[i];
    if (&o == car || o.drive_state != DRIVE_ON_ROAD || !chunk_valid(o.cur_chunk) || o.lane_side != zone) continue;
    const int d = chunk_distance(e, o.cur_chunk);
    // Taken from two chunks before e to eight after it.
    if (d >= -2 && d <= 8) return true;
  }
  return false;
}

bool repair_bay_taken(const tCar* car, int bay) {
  for (int i = 0; i < numcars && i < CAR_SLOTS; ++i) {
    const tCar& o = Car[i];
    if (&o == car || o.lives <= 0 || o.drive_state != DRIVE_ON_ROAD || !chunk_valid(o.cur_chunk)) continue;
    // Counts cars standing on a repair zone within a chunk of the bay; others passing on the road
    // don't block it.
    if (!(chunk_surface_words[o.cur_chunk][o.lane_side & 3] & SURFACE_REPAIR)) continue;
    const int d = chunk_distance(bay, o.cur_chunk);
    if (d >= -1 && d <= 1) return true;
  }
  return false;
}

// A view that watched a car taken out of the race follows another one.
void views_leave(int car) {
  for (int v = 0; v < view_count && v < 2; ++v) {
    if (watched_car[v] != car) continue;
    // Takes the next car number with lives left, wrapping round; if there is none the view stays.
    for (int step = 1; step < CAR_SLOTS; ++step) {
      const int other = (car + step) % CAR_SLOTS;
      if (other < numcars && Car[other].lives > 0) {
        watched_car[v] = other;
        stopallsounds();
        camera_init_view(other, v);
        break;
      }
    }
  }
}

// A car out of lives leaves the race, parked high above the track.
void take_out(tCar* car) {
  const int idx = car->car_index;
  car->lives = -1;
  // View 1 (row 0) is the only row with a team view.
  if (view_mode[0] == 7 && (watched_car[0] == idx || watched_car[0] == (idx ^ 1))) {
    view_mode[0] = 0;
    apply_view_mode(0);
    camera_init_view(watched_car[0], 0);
  }
  if (human_flags[idx]) ++humans_out;
  // Once the last human is out, the car and the views stay where they are.
  if (humans_out >= human_players) return;
  car->drive_state = DRIVE_AIRBORNE;
  const int chunk = chunk_valid(car->cur_chunk) ? car->cur_chunk : 0;
  const float centre[3] = {0, 0, 0};
  chunk_point_to_world(chunk, centre, car->pos);
  car->pos[2] += 1000;
  // Set only after the position has been worked out; an invalid chunk makes the place searches
  // skip this car.
  car->cur_chunk = -1;
  car->speed = car->base_speed = car->speed_adjust = car->rpm = car->power = 0;
  car->gear = 0;
  views_leave(idx);
}

}  // namespace

void respawn_car(tCar* car) {
  if (NetSimIsPuppet(car) || net_sim_authority || chunk_count <= 0) return;
  const int idx = car->car_index;
  int e = car->ref_chunk + random_scale(10, rand_next());
  if (car->ref_chunk < 0) e = 0;
  // Held at the last chunk instead of wrapping to the first.
  if (e > chunk_count - 1) e = chunk_count - 1;
  // Without repair bays a wreck gets its health back and takes the road branch; this also means
  // the bay draw below has at least one bay.
  if (std::fabs(car->health) <= 1.1920929e-7f && repair_bay_count == 0) car->health = 100;

  float y = 0;
  if (std::fabs(car->health) > 1.1920929e-7f) {
    // The first chunk from e with a free zone; on a track without any the
    // car stays where it is.
    int found = -1;
    for (int i = 0, k = e; i < chunk_count && found < 0; ++i, k = next_chunk_of(k))
      if (chunk_has_room(k)) found = k;
    if (found < 0) return;
    e = found;
    int zone;
    // Ends only because chunk e is known to have a free zone.
    do {
      zone = random_scale(3, rand_next());
    } while (zone_blocked(e, zone));
    if (place_taken(car, e, zone)) return;
    const tChunkShape& s = chunk_shapes[e];
    const float half = track_chunks[e].fHalfWidth;
    // Positive is left: a half width of 10 and a left verge of 4 give 12, the middle of the verge.
    y = zone == 0 ? half + s.fLeftVergeWidth * 0.5f : zone == 2 ? -(half + s.fRightVergeWidth * 0.5f) : 0.0f;
    car->lane_side = zone;
  } else {
    // In a single-machine race the car also waits for the announcer to have been silent for a
    // while.
    const bool out = network_on ? car->lives < 1 && car->life_timer < 0
                                : car->lives < 1 && announce_speech_ticks < -144 && car->life_timer < -64;
    if (out) {
      take_out(car);
      return;
    }
    if (car->life_timer >= 0 || car->lives < 1) return;  // still burning
    const int bay = repair_bays[random_scale(repair_bay_count, rand_next())];
    if (!chunk_valid(bay) || repair_bay_taken(car, bay)) return;
    std::memset(car_effects[idx & 15], 0, sizeof car_effects[0]);
    std::memset(car_effects[CAR_SLOTS], 0, sizeof car_effects[0] * 2);
    y = track_chunks[bay].fLaneOffset[0];
    // A car well short of the first bay is moved ahead in chunk numbers, so it loses a lap, never
    // going below 0: first bay 200, reference 50, lap 3 becomes 2.
    if (car->ref_chunk < repair_bays[0] - 10) car->lap = static_cast<int8_t>(car->lap > 0 ? car->lap - 1 : 0);
    car->health = 100;
    // Lives are 1 or 2 here, giving announcement 44 or 43.
    if (is_local_player_car(idx) && car->lives <= 2) queueannouncement(45 - car->lives, 0x8000, 18, idx);
    e = bay;
  }

  car->pos[0] = 0;
  car->pos[1] = y;
  car->pos[2] = 0;
  car->rel_yaw = car->roll = car->pitch = 0;
  car->travel_yaw = 0;
  car->last_hit_timer = 0;
  car->spin_rate = 0;
  car->drive_state = DRIVE_ON_ROAD;
  car->behaviour_hold = 1080;
  car->wrong_way = car->behaviour = 0;
  car->control_off = 0;
  car->repair_bay = -1;
  car->ai_delay = 0;
  car->pitch_wobble_amp = car->pitch_wobble = car->roll_wobble_amp = car->roll_wobble = 0;
  car->speed = 0;
  car->wrong_way_timer = 0;
  car->base_speed = car->speed_adjust = car->rpm = car->power = 0;
  car->gear = 0;
  car->stop_timer = -1;
  car->throttle = car->accelerating = car->engine_start_timer = 0;
  car->cur_chunk = car->ref_chunk = static_cast<int16_t>(e);
  car->last_chunk = e;
  car->pitch_offset = car->roll_offset = 0;
  // The bay branch leaves lane_side alone, so an off-road value is brought back to the middle.
  if (car->lane_side < 0 || car->lane_side > 2) car->lane_side = 1;
  // Gets only the car, so chunk, offset and lane must be set before this call.
  settle_car_on_chunk(car);
  car->respawn_toggle ^= 1;

  // When the inset shows this car as partner of the watched one, the team view is refreshed
  // instead of restarting a camera.
  if (view_inset == 1 && watched_car[0] >= 0 && (watched_car[0] ^ 1) == idx) {
    refresh_team_view(idx);
  } else {
    for (int v = 0; v < view_count && v < 2; ++v)
      if (watched_car[v] == idx) camera_init_view(idx, v);
  }
  restore_wreck_view(idx);
  car->announced_chunk = -1;
  car->status_flags = 0;
  car->bump_timer = car->wall_hit_timer = 0;
  car->puff_toggle = static_cast<uint8_t>(1 - car->puff_toggle);
}
