/*
 * Works out, once per tick, how loud, how high and how far left or right each heard car sounds,
 * and plays the result back a few ticks later. updatecarsounds picks the listener, hear_car turns
 * a car's position and velocity into distance, approach speeds and pan, and updatecarengine turns
 * those into an entry of the car's ring. playrecordedcarsounds later hands the entry at the read
 * counter to playcarsound, which starts, retunes or stops the loops. One-shots skip the ring:
 * updatecarengine plays them at once. updatecarengine writes to g_car_sound_slot, so that must be
 * set from the write counter before the call.
 */
#include "sound/car_sounds.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "base/sim_math.h"
#include "base/views.h"
#include "sound/sample_loading.h"
#include "sound/sound.h"
#include "sound/sound_effects.h"
#include "track/towers.h"
#include "track/track_data.h"
#include "track/view_transform.h"

int32_t g_car_sound_ring[16][CAR_SOUND_RING][CAR_SOUND_VALUES];
// The writer starts CAR_SOUND_DELAY ahead of the reader, which is what creates the delay. Both
// counters count on past the ring's size and are masked only when an entry is looked up.
int32_t g_car_sound_write = CAR_SOUND_DELAY, g_car_sound_read = 0;
// A second name for the same storage, so a change through either name moves the counter for both.
int32_t& carsound_write_frame = g_car_sound_write;
int32_t& carsound_play_frame = g_car_sound_read;
int32_t g_car_sound_slot = 0;
tCarSoundEvent g_car_sound_events[16][CAR_SOUND_EVENTS];
int32_t g_car_sound_event_count[16];
int32_t g_car_sound_slot_flags[CAR_SOUND_RING];
int32_t g_sound_view_car = -1;
uint8_t replay_sound_event[16];
uint8_t replay_sound_volume[16];

namespace {

constexpr int CARS = 16;
// No volume, pitch or pan shifted down for the cache can equal this, so the next retune of a
// forgotten loop is always sent.
constexpr int32_t NO_CACHE = INT32_MIN;
constexpr float SPEED_OF_SOUND = 1476.0f;  // units per tick, for the Doppler factor

// The last volume / 1024, pitch / 1024 and pan / 4096 sent to each loop of
// each car (engine, second loop, skid), so that a retune goes out only when
// its coarse value changed. One set per loop: shared by a car's loops, the
// loop updated first would hide the others' changes (a skid would keep the
// pan it started with).
struct tLoopCache {
  int32_t iVolume, iPitch, iPan;
};
tLoopCache loop_cache[CARS][3];

// Car loops: the looping descriptor, filled before every start.
tSampleDesc loop_desc = {nullptr, 0, SAMPLE_FULL_VOLUME, 0, SAMPLE_FLAGS_LOOP, 0, 0};
// Car one-shots.
tSampleDesc shot_desc = {nullptr, 0, SAMPLE_FULL_VOLUME, 0, SAMPLE_FLAGS_CAR_SHOT, 0, SAMPLE_PAN_CENTRE};

int loop_index(int sample) { return sample == SAMPLE_ENGINE_SECOND ? 1 : sample == SAMPLE_SKID ? 2 : 0; }

void forget_caches(int car) {
  for (tLoopCache& c : loop_cache[car]) c = tLoopCache{NO_CACHE, NO_CACHE, NO_CACHE};
}

bool valid_car(int car) { return car >= 0 && car < CARS; }
bool on_chunks(const tCar& c) { return c.cur_chunk >= 0 && c.cur_chunk < chunk_count; }
// Off the chunks the reference chunk stands in, so that a distance along the track can still be
// worked out.
int car_chunk(const tCar& c) { return on_chunks(c) ? c.cur_chunk : c.ref_chunk; }
bool silent() { return !soundon || net_resimulating; }

// Chunk-relative position turned into the world; the stored position off
// the chunks.
void car_world_position(const tCar& c, float out[3]) {
  if (!on_chunks(c)) {
    for (int i = 0; i < 3; ++i) out[i] = c.pos[i];
    return;
  }
  const tTrackChunk& k = track_chunks[c.cur_chunk];
  // fNegCentre holds the centre negated, so subtracting it moves the rotated point out to the
  // chunk's place in the world.
  for (int i = 0; i < 3; ++i)
    out[i] = k.fRotation[i][0] * c.pos[0] + k.fRotation[i][1] * c.pos[1] + k.fRotation[i][2] * c.pos[2] -
             k.fNegCentre[i];
}

// The speed along travel_yaw turned by the chunk's rotation; the world
// velocity off the chunks.
void car_world_velocity(const tCar& c, float out[3]) {
  if (!on_chunks(c)) {
    out[0] = c.air_vel_x;
    out[1] = c.air_vel_y;
    out[2] = c.air_vel_z;
    return;
  }
  const tTrackChunk& k = track_chunks[c.cur_chunk];
  // The speed lies in the chunk's own surface plane, so there is no third component and the
  // rotation's third column is not needed.
  const float local[2] = {c.speed * angle_cos(c.travel_yaw), c.speed * angle_sin(c.travel_yaw)};
  for (int i = 0; i < 3; ++i) out[i] = k.fRotation[i][0] * local[0] + k.fRotation[i][1] * local[1];
}

// Where the sound is heard from. It starts zeroed, and the two world cameras set no velocity, so
// with them only the cars' own motion shifts the pitch.
struct tListener {
  float fPos[3];
  float fVel[3];
  int32_t iChunk;
  bool bOriented;  // a car view: pan by the car's forward and left axes
  float fForward[3];
  float fLeft[3];
};

// Builds the forward and left axes from yaw, pitch and roll. On the road the car's angles are
// relative to its chunk and are converted first; otherwise they are used as they are. With all
// three angles at zero, forward is (1, 0, 0) and left is (0, 1, 0).
void orient(const tCar& c, tListener* l) {
  int yaw = c.rel_yaw, pitch = c.pitch, roll = c.roll;
  if (c.drive_state == DRIVE_ON_ROAD) chunk_to_world_angles(c.rel_yaw, c.pitch, c.roll, c.cur_chunk, &yaw, &pitch, &roll);
  const float sy = angle_sin(yaw), cy = angle_cos(yaw), sp = angle_sin(pitch), cp = angle_cos(pitch);
  const float sr = angle_sin(roll), cr = angle_cos(roll);
  l->fForward[0] = cy * cp;
  l->fForward[1] = sy * cp;
  l->fForward[2] = sp;
  l->fLeft[0] = sr * sp * cy - sy * cr;
  l->fLeft[1] = sr * sp * sy + cy * cr;
  l->fLeft[2] = -sr * cp;
  l->bOriented = true;
}

// Signed shortest way round the closed track, in chunks. With 100 chunks, from 95 to 5 gives -90,
// which is below -50 and becomes 10. A track without chunks counts as one, which avoids a division
// by zero and gives 0.
int32_t wrapped_chunk_distance(int32_t from, int32_t to) {
  const int32_t n = chunk_count > 0 ? chunk_count : 1;
  int32_t d = (to - from) % n;
  if (d > n / 2) d -= n;
  if (d < -n / 2) d += n;
  return d;
}

// Distance from the car to the nearer end of the run of chunks whose
// surface word for its lane side carries the second-loop flag; -1 off such
// chunks.
float second_loop_reach(const tCar& c) {
  const int side = c.lane_side >= 0 && c.lane_side <= 2 ? c.lane_side : 1;
  auto flagged = [side](int chunk) { return (chunk_surface_words[chunk][side] & 0x20000000) != 0; };
  if (!on_chunks(c) || !flagged(c.cur_chunk)) return -1.0f;
  const int n = chunk_count;
  // pos[0] runs along the chunk from its centre. With a half length of 500 and pos[0] at 100, the
  // end behind is 600 away and the end ahead 400.
  float back = track_chunks[c.cur_chunk].fHalfLength + c.pos[0];
  // Whole flagged chunks are added until the run ends or 6400 is reached, beyond which the result
  // is clamped anyway. The step limit ends the walk on a short track that is flagged all the way
  // round.
  for (int k = c.cur_chunk, steps = 0; back < 6400.0f && steps < n; ++steps) {
    k = k == 0 ? n - 1 : k - 1;
    if (!flagged(k)) break;
    back += 2 * track_chunks[k].fHalfLength;
  }
  float ahead = track_chunks[c.cur_chunk].fHalfLength - c.pos[0];
  for (int k = c.cur_chunk, steps = 0; ahead < 6400.0f && steps < n; ++steps) {
    k = k == n - 1 ? 0 : k + 1;
    if (!flagged(k)) break;
    ahead += 2 * track_chunks[k].fHalfLength;
  }
  const float f = back < ahead ? back : ahead;
  // A car slightly past its chunk's end can give a negative distance; it becomes 0 so that it is
  // not taken for the -1 that means no flagged chunk.
  return f < 0.0f ? 0.0f : f > 6400.0f ? 6400.0f : f;
}

// Marks the entry as "leave the loops alone", which differs from volume 0, which stops them. The
// slot is masked here, so callers may pass a raw counter. Pitches and pan keep their old values,
// since playback skips a loop whose volume is -1.
void clear_entry_volumes(int car, int slot) {
  int32_t* e = g_car_sound_ring[car][slot & (CAR_SOUND_RING - 1)];
  e[CAR_SOUND_ENGINE_VOLUME] = e[CAR_SOUND_SECOND_VOLUME] = e[CAR_SOUND_SKID_VOLUME] = -1;
}

// One-shots belong to the tick they were queued in, heard or not.
void drop_queued_shots() {
  for (int32_t& n : g_car_sound_event_count) n = 0;
}

void hear_car(int car, const tListener& l, bool world_camera) {
  const tCar& c = Car[car];
  // A car 40 or more chunks away still gets an entry, at the silent distance. That gives engine
  // volume 0 and so stops the loop, where a skipped car would keep its last sound running.
  if (std::abs(wrapped_chunk_distance(l.iChunk, car_chunk(c))) >= 40) {
    updatecarengine(car, 0, 0, CAR_SOUND_SILENT_DISTANCE, SAMPLE_PAN_CENTRE);
    return;
  }
  float p[3], v[3];
  car_world_position(c, p);
  car_world_velocity(c, v);
  const float d[3] = {p[0] - l.fPos[0], p[1] - l.fPos[1], p[2] - l.fPos[2]};
  const float flat = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // The two angles describe the direction from the listener to the car: h in the ground plane, e
  // upwards from it.
  const int h = vector_angle(d[0], d[1]);
  const int e = vector_angle(flat, d[2]);
  const float ch = angle_cos(h), sh = angle_sin(h), ce = angle_cos(e), se = angle_sin(e);
  const float listener_speed = (l.fVel[0] * ch + l.fVel[1] * sh) * ce + l.fVel[2] * se;
  // Negated so that both speeds are positive when they close the gap: the listener moving towards
  // the car, and the car moving towards the listener. Either one raises the pitch.
  const float source_speed = -((v[0] * ch + v[1] * sh) * ce + v[2] * se);
  int32_t pan = SAMPLE_PAN_CENTRE;
  if (!world_camera && l.bOriented) {
    const float ahead = l.fForward[0] * d[0] + l.fForward[1] * d[1] + l.fForward[2] * d[2];
    const float left = l.fLeft[0] * d[0] + l.fLeft[1] * d[1] + l.fLeft[2] * d[2];
    const int a = vector_angle(ahead, left);
    // A car straight to the left has a sine of 1 and gives pan 0, one dead ahead gives 32768, and
    // one straight to the right gives 65536, which the next line brings back into range.
    pan = trunc_int((1.0f - angle_sin(a)) * 32768.0f);
    if (pan > 65535) pan = 65535;
  }
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  updatecarengine(car, listener_speed, source_speed, distance, pan);
}

}  // namespace

void set_car_sound_slot_flags() {
  for (int32_t& f : g_car_sound_slot_flags) f = 1;
}

void note_sound_view_car(int car) { g_sound_view_car = car; }

// Resets the bookkeeping only: the channel maps, the channel owners, the queued shots and the
// retune caches. It stops no channel itself, so anything still playing can no longer be reached
// through the maps.
void initcarsounds() {
  for (auto& row : g_sample_channels)
    for (int32_t& entry : row) entry = -1;
  for (int c = 0; c < SAMPLE_CHANNELS; ++c) g_channel_sample[c] = g_channel_slot[c] = -1;
  drop_queued_shots();
  for (int car = 0; car < CARS; ++car) forget_caches(car);
}

void clear_car_sound_ring() {
  for (int car = 0; car < CARS; ++car)
    for (int slot = 0; slot < CAR_SOUND_RING; ++slot) clear_entry_volumes(car, slot);
}

void queuecarsound(int sample, int car, int volume) {
  if (!valid_car(car)) return;
  if (volume > SAMPLE_FULL_VOLUME) volume = SAMPLE_FULL_VOLUME;
  if (volume < 0) volume = 0;
  // Recorded before the test for silence, so a replay gets the event even when sound is off. In
  // replay mode 2 the arrays are left alone. Each car has one place, so a later sound in the tick
  // replaces an earlier one.
  if (replay_mode != 2) {
    replay_sound_event[car] = static_cast<uint8_t>(sample);
    replay_sound_volume[car] = static_cast<uint8_t>(volume / 256);
  }
  if (silent()) return;
  int32_t& count = g_car_sound_event_count[car];
  // A full queue drops the new shot, and a sample already queued for this car keeps its first
  // volume.
  if (count >= CAR_SOUND_EVENTS) return;
  for (int i = 0; i < count; ++i)
    if (g_car_sound_events[car][i].iSample == sample) return;
  g_car_sound_events[car][count++] = tCarSoundEvent{sample, volume * sfxvolume / 127};
}

void updatecarengine(int car, float listener_speed, float source_speed, float distance, int32_t pan) {
  if (!soundon || !valid_car(car)) return;
  const tCar& c = Car[car];
  // Loudness falls with the square of the distance: 1 at the listener, about 0.94 at 2000 and one
  // half near 8095.
  const float g = 65536000.0f / (distance * distance + 65536000.0f);
  // Doppler factor, above 1 when the two approach. A car closing at 147.6 on a listener at rest
  // gives 1476 / 1328.4, about 1.11.
  const float k = (listener_speed + SPEED_OF_SOUND) / (SPEED_OF_SOUND - source_speed);

  // Below 0.1 rpm the volume runs down in a straight line to silence, so 0.05 gives half. With
  // enginevolume at 127 the base is 32766, just inside the volume range.
  const int32_t base = c.rpm >= 0.1f ? enginevolume * 258 : trunc_int(enginevolume * 258 * c.rpm * 10);
  int32_t v = static_cast<int32_t>(static_cast<int64_t>(base) * c.pedal_state / 8);
  if (v > 32767) v = 32767;
  int32_t engine_volume = trunc_int(v * g);
  // Faint engines are cut to exactly 0, because only 0 makes playcarsound stop the loop and give
  // up its channel.
  if (engine_volume < 256 || distance >= CAR_SOUND_SILENT_DISTANCE) engine_volume = 0;

  // Engine pitch in 16.16. The over-rev part levels off towards 50000, reaching half of it at
  // 2000. With rpm 0.5, over_rev 2000 and no spin this is 58192 + 25000 = 83192, about 1.27 times
  // the sample's own rate.
  const int32_t p = trunc_int(trunc_int(c.rpm * 100000.0f + 8192.0f) + 50000.0f * c.over_rev / (c.over_rev + 2000.0f)) +
                    6 * c.spin_rate;
  // A damaged engine's pitch wavers. From health 66 upwards there is no wobble; at health 16 the
  // factor is 0.5 and the pitch swings by up to 5000 either way.
  const float health = (c.health + 34) * 0.01f;
  const float wobble = (1.0f - (health < 1.0f ? health : 1.0f)) * angle_sin(c.engine_wobble) * 10000.0f;
  const int32_t engine_pitch = trunc_int((wobble + static_cast<float>(p)) * k);

  const float reach = second_loop_reach(c);
  // The second loop fades in from the ends of the flagged run, up to 0.6 of the engine's volume at
  // 6400 or more; 3200 in gives 0.3. The engine volume already carries the distance falloff, so it
  // is not applied again.
  const int32_t second_volume = reach < 0.0f ? 0 : trunc_int(engine_volume * reach * 0.6f / 6400.0f);

  int32_t skid_volume = 0, skid_pitch = engine_pitch;
  // Off the road, or with the car pointing where it travels, the skid volume stays 0, which stops
  // a skid still sounding.
  if (c.drive_state == DRIVE_ON_ROAD && c.rel_yaw != c.travel_yaw) {
    // The mask wraps the difference into one turn and the next line folds it, so a slide to either
    // side gives the same positive angle.
    int32_t slide = (c.rel_yaw - c.travel_yaw) & ANGLE_MASK;
    if (slide > 8192) slide = ANGLE_UNITS - slide;
    // At forward speed a slide has to pass 400 before it is heard, as smaller ones end up under
    // the 256 floor below. A slide of 1000 gives 9600, and at speed 200 the amount is again about
    // 9600 before sfxvolume and distance.
    const int32_t s = slide >= 200 ? (slide - 400) * 16 : 0;
    int32_t amount = trunc_int(s * c.speed * 0.0049999999);
    if (amount > 32767) amount = 32767;
    skid_volume = trunc_int((amount * sfxvolume / 127) * g);
    if (skid_volume < 256) skid_volume = 0;
    // The skid's pitch follows road speed instead of rpm: the sample's own rate at standstill,
    // twice that at 6400, then shifted by the Doppler factor.
    skid_pitch = trunc_int(trunc_int(k * 65536.0f) * (c.speed + 6400.0f) / 6400.0f);
  }

  int32_t* e = g_car_sound_ring[car][g_car_sound_slot];
  e[CAR_SOUND_ENGINE_PITCH] = engine_pitch;
  e[CAR_SOUND_ENGINE_VOLUME] = engine_volume;
  e[CAR_SOUND_SECOND_PITCH] = engine_pitch;
  e[CAR_SOUND_SECOND_VOLUME] = second_volume;
  e[CAR_SOUND_SKID_PITCH] = skid_pitch;
  e[CAR_SOUND_SKID_VOLUME] = skid_volume;
  e[CAR_SOUND_PAN] = pan;

  // The tick's one-shots play here at once, with the falloff and pan of this call; those that come
  // out below 256 are not started.
  for (int i = 0; i < g_car_sound_event_count[car] && i < CAR_SOUND_EVENTS; ++i) {
    const tCarSoundEvent& ev = g_car_sound_events[car][i];
    const int32_t volume = trunc_int((ev.iVolume < 32768 ? ev.iVolume : 32768) * g);
    if (volume >= 256) playcarsample(ev.iSample, volume, pan);
  }
  // Emptied so that a second call for the same car within the tick cannot play the shots again.
  g_car_sound_event_count[car] = 0;
}

void updatecarsounds(int viewed_car) {
  if (net_resimulating) return;  // a rollback's ticks write nothing: playback keeps its distance
  g_car_sound_slot = g_car_sound_write & (CAR_SOUND_RING - 1);
  // Every car's entry is cleared first. A car not written this tick would otherwise replay what it
  // sounded like 32 ticks ago, when the ring last used this slot.
  for (int car = 0; car < CARS; ++car) clear_entry_volumes(car, g_car_sound_slot);
  // Without a mixer (a headless race, the network harness) or with sound
  // switched off nothing is heard: the entry stays without volumes, which
  // leaves every loop as it is, and the listener's distances, angles and
  // Doppler factors are not worked out for nobody. The one-shots of the
  // tick go as always.
  if (!soundon || !sample_mixer_ready()) {
    drop_queued_shots();
    ++g_car_sound_write;
    return;
  }

  tListener l{};
  const int type = camera_type[0];
  const bool world_camera = type == 3 || type == 6;
  const bool viewed_valid = valid_car(viewed_car) && viewed_car < numcars;
  if (type == 3) {
    for (int i = 0; i < 3; ++i) l.fPos[i] = tv_camera_pos[i];
    // Without a valid tower the viewed car's chunk is used, and chunk 0 failing that; the chunk
    // only serves to rule out distant cars.
    l.iChunk = camera_tower >= 0 && camera_tower < tower_count ? towers[camera_tower].iChunk
               : viewed_valid                                 ? car_chunk(Car[viewed_car])
                                                              : 0;
  } else if (type == 6) {
    // The fixed camera stands 1024 above the centre of chunk 2.
    l.iChunk = chunk_count > 0 ? 2 % chunk_count : 0;
    for (int i = 0; i < 3; ++i) l.fPos[i] = -track_chunks[l.iChunk].fNegCentre[i];
    l.fPos[2] += 1024.0f;
  } else if (viewed_valid) {
    const tCar& c = Car[viewed_car];
    // The viewed car is heard from a fixed distance of 2000, centred and without Doppler, so its
    // own engine stays steady however it moves.
    updatecarengine(viewed_car, 0, 0, 2000, SAMPLE_PAN_CENTRE);
    car_world_position(c, l.fPos);
    car_world_velocity(c, l.fVel);
    l.iChunk = car_chunk(c);
    orient(c, &l);
  }
  const int cars = numcars < CARS ? numcars : CARS;
  if (world_camera || viewed_valid) {
    for (int car = 0; car < cars; ++car) {
      if (Car[car].lives < 0) continue;
      // A world camera hears the viewed car, and the others only with allengines. From a car view
      // the viewed car is already written above, so just the others are added, again only with
      // allengines.
      if (world_camera ? (car != viewed_car && !allengines) : (!allengines || car == viewed_car)) continue;
      hear_car(car, l, world_camera);
    }
  }
  drop_queued_shots();
  ++g_car_sound_write;
}

// Both cars are written as a viewed car is: fixed distance, centre pan, no Doppler. Only their two
// entries are cleared, while other cars' entries in this slot keep what they held. The write
// counter moves once for the pair.
void resetcarsoundpair(int car_a, int car_b) {
  if (!soundon || net_resimulating) return;
  g_car_sound_slot = g_car_sound_write & (CAR_SOUND_RING - 1);
  for (int car : {car_a, car_b}) {
    if (!valid_car(car)) continue;
    clear_entry_volumes(car, g_car_sound_slot);
    if (sample_mixer_ready()) updatecarengine(car, 0, 0, 2000, SAMPLE_PAN_CENTRE);  // nobody hears without a mixer
  }
  drop_queued_shots();
  ++g_car_sound_write;
}

void playrecordedcarsounds() {
  if (!soundon || paused || net_resimulating) return;
  // The reader has caught up with the writer, so there is no finished entry to play.
  if (g_car_sound_read >= g_car_sound_write) return;
  const int slot = g_car_sound_read & (CAR_SOUND_RING - 1);
  int chosen[CARS];
  int count = 0;
  if (replay_mode == 2 || allengines) {
    for (int car = 0; car < numcars && car < CARS; ++car) chosen[count++] = car;
  } else {
    if (valid_car(watched_car[0])) chosen[count++] = watched_car[0];
    // The second view's car is added only in player mode 2, and not while a network game has
    // show_race off.
    if (player_mode == 2 && !(network_on && !show_race) && valid_car(watched_car[1])) chosen[count++] = watched_car[1];
  }
  for (int i = 0; i < count; ++i) {
    const int car = chosen[i];
    const int32_t* e = g_car_sound_ring[car][slot];
    if (e[CAR_SOUND_ENGINE_VOLUME] >= 0)
      playcarsound(car, SAMPLE_ENGINE, e[CAR_SOUND_ENGINE_VOLUME], e[CAR_SOUND_ENGINE_PITCH], e[CAR_SOUND_PAN]);
    if (e[CAR_SOUND_SECOND_VOLUME] >= 0)
      playcarsound(car, SAMPLE_ENGINE_SECOND, e[CAR_SOUND_SECOND_VOLUME], e[CAR_SOUND_SECOND_PITCH], e[CAR_SOUND_PAN]);
    if (e[CAR_SOUND_SKID_VOLUME] >= 0)
      playcarsound(car, SAMPLE_SKID, e[CAR_SOUND_SKID_VOLUME], e[CAR_SOUND_SKID_PITCH], e[CAR_SOUND_PAN]);
  }
  // The reader moves on only while it is at least CAR_SOUND_DELAY behind. With 10 written and 5
  // read the gap is 5, so entry 5 is played again until the writer gets further ahead. A larger
  // gap is not caught up, as the reader moves at most one entry per call.
  if (g_car_sound_write - g_car_sound_read >= CAR_SOUND_DELAY) ++g_car_sound_read;
}

// The channel map holds the loop's state: a negative entry means not running, so an audible volume
// starts it; otherwise volume 0 stops it and any other volume retunes it.
void playcarsound(int car, int sample, int32_t volume, int32_t pitch, int32_t pan) {
  if (!soundon || !valid_car(car) || sample < 0 || sample >= SAMPLE_SLOTS || !g_sample_data[sample]) return;
  int32_t& slot = g_sample_channels[sample][car];
  tLoopCache& cache = loop_cache[car][loop_index(sample)];
  if (slot < 0) {
    // Nothing starts while paused, but a loop that is already running can still be stopped or
    // retuned below.
    if (volume == 0 || paused) return;
    loop_desc.iSample = sample;
    loop_desc.iPitch = pitch;
    loop_desc.iLength = g_sample_length[sample];
    loop_desc.iPan = pan;
    loop_desc.pData = g_sample_data[sample];
    loop_desc.iVolume = volume;
    slot = sample_play(&loop_desc);
    if (slot >= 0) {
      claim_channel(slot, sample, car);
      cache = tLoopCache{volume >> 10, pitch >> 10, pan >> 12};
    }
    return;
  }
  // Stopping also clears the channel's owner, the map entry and this loop's cache, so the next
  // audible entry starts afresh.
  if (volume == 0) {
    DIGIStopSample(slot);
    if (slot < SAMPLE_CHANNELS) g_channel_sample[slot] = -1;
    slot = -1;
    cache = tLoopCache{NO_CACHE, NO_CACHE, NO_CACHE};
    return;
  }
  // Changes go out in steps of 1024: a volume of 20000 has the coarse value 19 and is sent as
  // 19456, and nothing more is sent until the coarse value changes.
  if ((volume >> 10) != cache.iVolume) {
    cache.iVolume = volume >> 10;
    DIGISetSampleVolume(slot, cache.iVolume << 10);
  }
  // Keeps the 16.16 pitch between 1/32 and 8 times the sample's own rate.
  const int32_t limited = pitch < 2048 ? 2048 : pitch > 524288 ? 524288 : pitch;
  if ((limited >> 10) != cache.iPitch) {
    cache.iPitch = limited >> 10;
    DIGISetSamplePitch(slot, cache.iPitch << 10);
  }
  if ((pan >> 12) != cache.iPan) {
    cache.iPan = pan >> 12;
    DIGISetSamplePan(slot, cache.iPan << 12);
  }
}

void playcarsample(int sample, int32_t volume, int32_t pan) {
  if (!soundon || net_resimulating || sample < 0 || sample >= SAMPLE_SLOTS || !g_sample_data[sample]) return;
  // Every car's one-shot of a sample shares map entry 0, so a new one cuts off the same sample if
  // it is still sounding, whichever car it came from.
  int32_t& entry = g_sample_channels[sample][0];
  if (entry >= 0 && !DIGISampleDone(entry)) {
    DIGIStopSample(entry);
    if (entry < SAMPLE_CHANNELS) g_channel_sample[entry] = -1;
    entry = -1;
  }
  shot_desc.iSample = sample;
  shot_desc.iVolume = volume;
  shot_desc.iPan = pan;
  shot_desc.pData = g_sample_data[sample];
  shot_desc.iLength = g_sample_length[sample];
  // A negative result is stored as it is and means that no channel is playing the sample.
  entry = sample_play(&shot_desc);
  if (entry >= 0) claim_channel(entry, sample, 0);
}

// Does nothing when the slot already runs a loop of this sample. The last parameter is ignored,
// and the retune cache is not filled here.
void startcarloop(int slot, int sample, int32_t volume, int32_t pitch, int32_t pan, int) {
  if (!soundon || paused || net_resimulating || slot < 0 || slot >= SAMPLE_MAP_SLOTS || sample < 0 ||
      sample >= SAMPLE_SLOTS || !g_sample_data[sample] || g_sample_channels[sample][slot] >= 0)
    return;
  loop_desc.iSample = sample;
  loop_desc.iPitch = pitch;
  loop_desc.iLength = g_sample_length[sample];
  loop_desc.iPan = pan;
  loop_desc.pData = g_sample_data[sample];
  loop_desc.iVolume = volume;
  const int channel = sample_play(&loop_desc);
  g_sample_channels[sample][slot] = channel;
  if (channel >= 0) claim_channel(channel, sample, slot);
}

// Both arguments are raw tick counters, and the entries at both ends must already be written.
// Neighbouring ticks have nothing between them.
void fill_skipped_car_sounds(int32_t from, int32_t to) {
  const int32_t diff = to - from;
  if (diff < 2) return;
  // Only the last 31 entries before the new one are still in the ring.
  const int32_t first = diff > CAR_SOUND_RING ? diff - (CAR_SOUND_RING - 1) : 1;
  for (int car = 0; car < numcars && car < CARS; ++car) {
    if (absent_cars[car]) continue;
    const int32_t* start = g_car_sound_ring[car][from & (CAR_SOUND_RING - 1)];
    const int32_t* end = g_car_sound_ring[car][to & (CAR_SOUND_RING - 1)];
    // Copies are needed because a long gap wraps round the ring: from 0 to 40, tick 32 lands on
    // the start entry itself and would change the values still being interpolated from.
    int32_t s[CAR_SOUND_VALUES], t[CAR_SOUND_VALUES];
    for (int i = 0; i < CAR_SOUND_VALUES; ++i) {
      s[i] = start[i];
      t[i] = end[i];
    }
    for (int32_t m = first; m < diff; ++m) {
      int32_t* e = g_car_sound_ring[car][(from + m) & (CAR_SOUND_RING - 1)];
      auto between = [&](int i) {
        // Weighted by position in the gap: from 1000 to 2000 over 4 ticks, the first one gets (1 *
        // 2000 + 3 * 1000) / 4 = 1250. The products are 64-bit so that large pitches cannot
        // overflow.
        return static_cast<int32_t>((static_cast<int64_t>(m) * t[i] + static_cast<int64_t>(diff - m) * s[i]) / diff);
      };
      // Relies on the order of tCarSoundValue, where each loop's pitch is directly followed by its
      // volume.
      for (int pair = 0; pair < 3; ++pair) {
        const int pitch = 2 * pair, volume = 2 * pair + 1;
        if (s[volume] != -1 && t[volume] != -1) {
          e[pitch] = between(pitch);
          e[volume] = between(volume);
        } else {
          e[volume] = -1;
        }
      }
      e[CAR_SOUND_PAN] = between(CAR_SOUND_PAN);
    }
  }
}

// With the counters at their starting values these are the entries played before the first written
// one comes due; without volumes they leave the loops as they are.
void reset_car_sound_history() {
  for (int car = 0; car < numcars && car < CARS; ++car)
    for (int slot = 0; slot < CAR_SOUND_DELAY; ++slot) clear_entry_volumes(car, slot);
}
