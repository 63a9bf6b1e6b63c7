/*
 * Turns a car's record, held relative to a track chunk, into a world-space state of 160 bytes and
 * back, and validates, serialises, interpolates and applies such states. Sending goes from
 * NetSimCaptureCar to the wire writers; receiving goes through the readers, which decode without
 * judging, and then an apply function, which runs its checks before it touches Car, human_flags or
 * out_flags. Both pose conversions work in the frame of the record's cur_chunk, so the chunk has
 * to be in place before a pose is written. A separate table, net_smoothing, holds world-space draw
 * offsets that are set after a correction, shrunk by NetSimDecaySmoothing and added by
 * NetSimGetDrawPose without changing the car itself.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/track_contact.h"
#include "net/net_sim.h"
#include "net/net_wire.h"
#include "track/track_data.h"
#include "track/view_transform.h"

// An offset is live while iFramesLeft is above zero; static storage starts every slot at zero, so
// no car is smoothed until NetSimSetSmoothing runs.
tNetSimSmoothing net_smoothing[16];

const tNetSimField net_sim_core_fields[NET_SIM_CORE_FIELDS] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 2}, {34, 2}, {36, 2},
    {38, 2}, {40, 2}, {42, 2}, {44, 2}, {46, 2}, {48, 2}, {50, 1}, {51, 1}, {52, 1}, {53, 1}, {54, 1},
    {55, 1}, {56, 1}, {57, 1}, {58, 1}, {59, 1}, {60, 1}, {61, 1}, {62, 1}, {63, 1},
};

namespace {

// Angles have 14 bits, so a full turn is 16384 and masking with this wraps an angle into 0..16383.
constexpr int ANGLE_BITS = 0x3FFF;

// Comparisons with NaN are false, so this one test rejects NaN as well as both infinities.
bool finite(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

// Clamped to 0..16, so that an index below the result fits the 16-entry per-car tables even if
// numcars is out of range.
int cars_in_use() { return numcars < 0 ? 0 : numcars > 16 ? 16 : numcars; }

// Gives the shorter way round the circle. The mask also wraps negative differences: from 16380 to
// 5 the raw difference is -16375, which masks to 9. Exactly half a turn, 8192, comes out as -8192.
int wrap_delta(int d) {
  d &= ANGLE_BITS;
  return d >= 8192 ? d - 16384 : d;
}

int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The bit pattern travels as an integer, so a float comes back bit for bit and shares the byte
// order of net_put_u32.
void put_f32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  net_put_u32(p, bits);
}
float get_f32(const uint8_t* p) {
  const uint32_t bits = net_get_u32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// The body angles and travel direction of the pose, into the record
// relative to the chunk it names.
void angles_to_chunk(const tNetSimPose& pose, tCar* car) {
  int yaw, pitch, roll;
  // Both conversions depend on car->cur_chunk, which must already name the chunk the position was
  // converted for. The pose's angles are masked on the way in, so negative or overlarge values are
  // wrapped first.
  const int travel = world_to_chunk_yaw(pose.nTravelYaw & ANGLE_BITS, pose.nPitch & ANGLE_BITS, car->cur_chunk);
  world_to_chunk_angles(pose.nYaw & ANGLE_BITS, pose.nPitch & ANGLE_BITS, pose.nRoll & ANGLE_BITS, car->cur_chunk,
                        &yaw, &pitch, &roll);
  car->travel_yaw = travel & ANGLE_BITS;
  car->rel_yaw = static_cast<int16_t>(yaw & ANGLE_BITS);
  car->pitch = static_cast<int16_t>(pitch & ANGLE_BITS);
  car->roll = static_cast<int16_t>(roll & ANGLE_BITS);
}

// One lap beyond the race's length is allowed: with race_laps at 3, the values 0..4 pass. When
// race_laps is zero or negative the bound is 127.
bool lap_count_ok(int v) {
  const int top = race_laps > 0 ? race_laps + 1 : 127;
  return v >= 0 && v <= top;
}

}  // namespace

int NetSimAngleDelta(int a, int b) { return wrap_delta(b - a); }

// ---- poses ----

int NetSimLegacyToWorld(const tCar* car, tNetSimPose* pose) {
  // Chunk -1 is legal and means the car belongs to no chunk; anything below it or past the track's
  // last chunk fails before the pose is written.
  if (!car || !pose || car->cur_chunk < -1 || car->cur_chunk >= chunk_count) return 0;
  tNetSimPose p;
  std::memset(&p, 0, sizeof p);
  // Without a chunk the record already holds world values, so they are copied as they stand, with
  // no rotation and no masking.
  if (car->cur_chunk == -1) {
    p.fX = car->pos[0];
    p.fY = car->pos[1];
    p.fZ = car->pos[2];
    p.nYaw = car->rel_yaw;
    p.nPitch = car->pitch;
    p.nRoll = car->roll;
    p.nTravelYaw = low16(car->travel_yaw);
    *pose = p;
    return 1;
  }
  float world[3];
  chunk_point_to_world(car->cur_chunk, car->pos, world);
  p.fX = world[0];
  p.fY = world[1];
  p.fZ = world[2];
  int yaw, pitch, roll;
  // The travel direction is converted separately from the body angles, because a car may move in
  // another direction than the one it faces; it shares the body's pitch.
  const int travel = chunk_to_world_yaw(car->travel_yaw, car->pitch, car->cur_chunk);
  chunk_to_world_angles(car->rel_yaw, car->pitch, car->roll, car->cur_chunk, &yaw, &pitch, &roll);
  p.nTravelYaw = static_cast<int16_t>(travel & ANGLE_BITS);
  p.nYaw = static_cast<int16_t>(yaw & ANGLE_BITS);
  p.nPitch = static_cast<int16_t>(pitch & ANGLE_BITS);
  p.nRoll = static_cast<int16_t>(roll & ANGLE_BITS);
  *pose = p;
  return 1;
}

// The record's own cur_chunk selects the target frame, so the caller sets it first. Only the
// position and the four angles are written, and on failure nothing is.
int NetSimWorldToLegacy(const tNetSimPose* pose, tCar* car) {
  if (!pose || !car || car->cur_chunk < -1 || car->cur_chunk >= chunk_count) return 0;
  if (car->cur_chunk == -1) {
    car->pos[0] = pose->fX;
    car->pos[1] = pose->fY;
    car->pos[2] = pose->fZ;
    car->rel_yaw = pose->nYaw;
    car->pitch = pose->nPitch;
    car->roll = pose->nRoll;
    car->travel_yaw = pose->nTravelYaw;
    return 1;
  }
  // fNegCentre is the negated centre, so adding it moves the origin to the chunk. The sum below
  // runs over the first index of fRotation, which multiplies by the transpose and so undoes the
  // rotation. Doubles limit the rounding loss when large world coordinates nearly cancel.
  const tTrackChunk& t = track_chunks[car->cur_chunk];
  const double v[3] = {static_cast<double>(pose->fX) + t.fNegCentre[0], static_cast<double>(pose->fY) + t.fNegCentre[1],
                       static_cast<double>(pose->fZ) + t.fNegCentre[2]};
  for (int j = 0; j < 3; ++j)
    car->pos[j] = static_cast<float>(t.fRotation[0][j] * v[0] + t.fRotation[1][j] * v[1] + t.fRotation[2][j] * v[2]);
  angles_to_chunk(*pose, car);
  return 1;
}

void NetSimRelocateCar(tCar* car) {
  if (!car || !chunk_valid(car->cur_chunk)) return;
  // pos[0] runs along the chunk and is measured from its centre, so the search is needed only once
  // the car is past either end. With a half length of 100, a car at -100 keeps its chunk and one
  // at -100.5 is looked up again.
  if (std::fabs(car->pos[0]) > track_chunks[car->cur_chunk].fHalfLength) locate_chunk(car);
}

// ---- car states ----

int NetSimCaptureCar(int n, tNetSimCarState* out) {
  if (!out || n < 0 || n >= cars_in_use()) return 0;
  const tCar& c = Car[n];
  tNetSimPose pose;
  if (!NetSimLegacyToWorld(&c, &pose)) return 0;
  // The state is built in a local and copied out at the end, so a failed capture leaves the
  // caller's buffer alone; clearing it first makes the reserved bytes zero.
  tNetSimCarState s;
  std::memset(&s, 0, sizeof s);
  tNetSimCarCore& k = s.core;
  k.fWorldPosX = pose.fX;
  k.fWorldPosY = pose.fY;
  k.fWorldPosZ = pose.fZ;
  k.fSpeed = c.speed;
  k.afMotion[0] = c.air_speed;
  k.afMotion[1] = c.air_vel_x;
  k.afMotion[2] = c.air_vel_y;
  k.afMotion[3] = c.air_vel_z;
  k.nCurChunk = c.cur_chunk;
  k.nRefChunk = c.ref_chunk;
  // The record's field is wider than the wire's, so only its low 16 bits travel.
  k.nLastChunk = low16(c.last_chunk);
  k.nWorldRoll = pose.nRoll;
  k.nWorldPitch = pose.nPitch;
  k.nWorldYaw = pose.nYaw;
  k.nWorldTravelYaw = pose.nTravelYaw;
  k.nLifeTimer = c.life_timer;
  k.nSpinRate = low16(c.spin_rate);
  // The core carries health as a whole number: 62.9 becomes 62 and 0.4 becomes 0. The negated test
  // sends NaN to 0 too, which keeps the float-to-integer cast within range. The exact value goes
  // into the tail.
  const float h = c.health;
  k.ucHealth = static_cast<uint8_t>(!(h > 0) ? 0 : h >= 100 ? 100 : static_cast<int>(h));
  k.cLives = c.lives;
  k.ucLapsDone = c.laps_done;
  k.ucRacePosition = c.race_position;
  k.ucFlags = c.status_flags;
  // Only the low byte is kept; the apply functions extend its sign again, so -1 travels as 255 and
  // returns as -1.
  k.ucControlOff = static_cast<uint8_t>(c.control_off);
  k.aucReplayStatus[0] = c.puff_seen;
  k.aucReplayStatus[1] = c.puff_toggle;
  k.aucReplayStatus[2] = c.wheel_frame;
  k.cGear = c.gear;
  k.ucHuman = static_cast<uint8_t>(human_flags[n]);
  k.ucDriveState = static_cast<uint8_t>(c.drive_state);
  k.ucChangeCounter = c.ability_charges;
  tNetSimCarTail& t = s.tail;
  t.afLapTimes[0] = c.lap_time;
  t.afLapTimes[1] = c.best_lap;
  t.afLapTimes[2] = c.shown_lap_time;
  t.afLapTimes[3] = c.race_time;
  t.fBaseSpeed = c.base_speed;
  t.fSpeedAdjust = c.speed_adjust;
  t.fPower = c.power;
  t.fDesignFactor = c.damage_factor;
  t.fRpm = c.rpm;
  t.fHealth = c.health;
  t.iEngine = c.pedal_state;
  t.aiShake[0] = c.shake_x;
  t.aiShake[1] = c.shake_y;
  t.aiShake[2] = c.shake_z;
  t.iRespawnToggle = c.respawn_toggle;
  t.aiSteer[0] = c.steer_input;
  t.aiSteer[1] = c.slope_steer;
  t.anTimers[0] = c.stop_timer;
  t.anTimers[1] = c.behaviour_hold;
  t.ucTakedowns = c.kills;
  t.ucLastAttacker = c.last_hit_by;
  t.cLap = c.lap;
  // This one byte carries both the out flag and the place: 255 means still racing, and
  // NetSimApplyCar and NetSimApplyCarStatus rebuild out_flags from it.
  t.ucFinishPosition = out_flags[n] ? c.race_position : 255;
  t.ucSmokeDensity = c.puff_density;
  t.ucEffectTimer = c.effect_timer;
  t.ucEngineStartTimer = c.engine_start_timer;
  t.ucThrottle = c.throttle;
  t.aucStatus[0] = c.accelerating;
  t.aucStatus[1] = static_cast<uint8_t>(c.ai_pedal);
  t.aucStatus[2] = c.in_pit_lane;
  t.aucStatus[3] = c.repairing;
  // The chunk-relative angles are sent beside the world angles because a trip through world space
  // and back may round them; state_into_record restores these instead.
  t.nRelYaw = static_cast<int16_t>(c.rel_yaw & ANGLE_BITS);
  t.nPitch = static_cast<int16_t>(c.pitch & ANGLE_BITS);
  t.nRoll = static_cast<int16_t>(c.roll & ANGLE_BITS);
  t.nTravelYaw = static_cast<int16_t>(c.travel_yaw & ANGLE_BITS);
  *out = s;
  return 1;
}

// The limit is the number of chunks, from 1 to 500. The caller passes it in, so a core can also be
// checked against a bound other than the loaded track's.
int NetSimCheckCarCore(const tNetSimCarCore* k, int limit) {
  if (!k || limit < 1 || limit > NET_SIM_MAX_CHUNKS) return 0;
  const int16_t chunks[3] = {k->nCurChunk, k->nRefChunk, k->nLastChunk};
  // -1 passes, since it marks a car without a chunk.
  for (int16_t c : chunks)
    if (c < -1 || c >= limit) return 0;
  const int16_t angles[4] = {k->nWorldRoll, k->nWorldPitch, k->nWorldYaw, k->nWorldTravelYaw};
  for (int16_t a : angles)
    if (a < 0 || a > ANGLE_BITS) return 0;
  if (k->ucDriveState > 3 || k->ucHuman > 2 || k->ucHealth > 100) return 0;
  const float floats[8] = {k->fWorldPosX, k->fWorldPosY, k->fWorldPosZ, k->fSpeed,
                           k->afMotion[0], k->afMotion[1], k->afMotion[2], k->afMotion[3]};
  for (float f : floats)
    if (!finite(f)) return 0;
  return 1;
}

// Needs the loaded race: the car count, the chunk count, the lap count and the design of car n all
// bound the values. Unlike the capture it takes numcars unclamped and fails when that is outside
// 1..16.
int NetSimCheckCarState(int n, const tNetSimCarState* s) {
  const int cars = numcars;
  if (!s || n < 0 || cars < 1 || cars > 16 || n >= cars) return 0;
  const tNetSimCarCore& k = s->core;
  const tNetSimCarTail& t = s->tail;
  if (!NetSimCheckCarCore(&k, NET_SIM_MAX_CHUNKS)) return 0;
  // The core check above used the fixed maximum, so here the chunks are held to the track actually
  // loaded; on a track of 200 chunks, 199 passes and 200 fails.
  if (k.nCurChunk >= chunk_count || k.nRefChunk >= chunk_count || k.nLastChunk >= chunk_count) return 0;
  const float floats[9] = {t.afLapTimes[0], t.afLapTimes[1], t.afLapTimes[2], t.afLapTimes[3], t.fBaseSpeed,
                           t.fSpeedAdjust,  t.fPower,        t.fDesignFactor, t.fRpm};
  for (float f : floats)
    if (!finite(f)) return 0;
  if (!finite(t.fHealth) || t.fHealth < 0 || t.fHealth > 100) return 0;
  const int16_t angles[4] = {t.nRelYaw, t.nPitch, t.nRoll, t.nTravelYaw};
  for (int16_t a : angles)
    if (a < 0 || a > ANGLE_BITS) return 0;
  // The last attacker is a car number, so it must name a car in this race.
  if (t.ucLastAttacker >= cars) return 0;
  // The design is read from the local car, not from the state, and is bounded before it indexes
  // car_designs. The gear must be in -2..5 and also below that design's gear count: with 4 gears,
  // 3 passes and 4 fails.
  const int design = Car[n].design;
  if (design > 13) return 0;
  if (k.cGear < -2 || k.cGear > 5 || k.cGear >= car_designs[design].gear_count) return 0;
  if (k.aucReplayStatus[2] > 15 || k.aucReplayStatus[1] > 1) return 0;
  if (k.ucRacePosition >= cars) return 0;
  // 255 is the mark for a car still racing and is exempt from the range of places.
  if (t.ucFinishPosition != 255 && t.ucFinishPosition >= cars) return 0;
  if (k.cLives > 3) return 0;
  // The lap counter goes on counting crossings after the finish (laps_done
  // stops there), so a finished car's lap may exceed the race's laps.
  if (!lap_count_ok(k.ucLapsDone) || t.cLap < 0) return 0;
  return 1;
}

namespace {

// Writes every field of the state into the record (the inverse of the
// capture), with the position and angles through the state's own chunk.
bool state_into_record(const tNetSimCarState& s, tCar* c) {
  const tNetSimCarCore& k = s.core;
  const tNetSimCarTail& t = s.tail;
  c->speed = k.fSpeed;
  c->air_speed = k.afMotion[0];
  c->air_vel_x = k.afMotion[1];
  c->air_vel_y = k.afMotion[2];
  c->air_vel_z = k.afMotion[3];
  // The chunk has to be stored before NetSimWorldToLegacy runs below, because that call converts
  // into the frame of c->cur_chunk.
  c->cur_chunk = k.nCurChunk;
  c->ref_chunk = k.nRefChunk;
  c->last_chunk = k.nLastChunk;
  c->life_timer = k.nLifeTimer;
  c->spin_rate = k.nSpinRate;
  c->lives = k.cLives;
  c->laps_done = k.ucLapsDone;
  c->race_position = k.ucRacePosition;
  c->status_flags = k.ucFlags;
  // The cast to a signed byte restores negative values: 255 becomes -1.
  c->control_off = static_cast<int8_t>(k.ucControlOff);
  c->puff_seen = k.aucReplayStatus[0];
  c->puff_toggle = k.aucReplayStatus[1];
  c->wheel_frame = k.aucReplayStatus[2];
  c->gear = k.cGear;
  c->drive_state = k.ucDriveState;
  c->ability_charges = k.ucChangeCounter;
  c->lap_time = t.afLapTimes[0];
  c->best_lap = t.afLapTimes[1];
  c->shown_lap_time = t.afLapTimes[2];
  c->race_time = t.afLapTimes[3];
  c->base_speed = t.fBaseSpeed;
  c->speed_adjust = t.fSpeedAdjust;
  c->power = t.fPower;
  c->damage_factor = t.fDesignFactor;
  c->rpm = t.fRpm;
  // Taken from the tail, which has the fraction; the core's rounded byte is not used when the full
  // state is present.
  c->health = t.fHealth;
  c->pedal_state = t.iEngine;
  c->shake_x = t.aiShake[0];
  c->shake_y = t.aiShake[1];
  c->shake_z = t.aiShake[2];
  c->respawn_toggle = t.iRespawnToggle;
  c->steer_input = t.aiSteer[0];
  c->slope_steer = t.aiSteer[1];
  c->stop_timer = t.anTimers[0];
  c->behaviour_hold = t.anTimers[1];
  c->kills = t.ucTakedowns;
  c->last_hit_by = t.ucLastAttacker;
  c->lap = t.cLap;
  c->puff_density = t.ucSmokeDensity;
  c->effect_timer = t.ucEffectTimer;
  c->engine_start_timer = t.ucEngineStartTimer;
  c->throttle = t.ucThrottle;
  c->accelerating = t.aucStatus[0];
  c->ai_pedal = static_cast<int8_t>(t.aucStatus[1]);
  c->in_pit_lane = t.aucStatus[2];
  c->repairing = t.aucStatus[3];
  // The initialisers follow the member order of tNetSimPose, with yaw first, while the core stores
  // roll, pitch, yaw. Swapping them would compile without complaint and turn the car the wrong
  // way.
  const tNetSimPose pose = {k.fWorldPosX, k.fWorldPosY, k.fWorldPosZ, k.nWorldYaw, k.nWorldPitch, k.nWorldRoll,
                            k.nWorldTravelYaw};
  // Of this conversion only the position is kept for good; the angles it computes are overwritten
  // right after, so those assignments must stay behind the call.
  if (!NetSimWorldToLegacy(&pose, c)) return false;
  // The chunk-relative angles as they were, so that they survive exactly.
  c->rel_yaw = t.nRelYaw;
  c->pitch = t.nPitch;
  c->roll = t.nRoll;
  c->travel_yaw = t.nTravelYaw;
  return true;
}

}  // namespace

int NetSimApplyCar(int n, const tNetSimCarState* s) {
  if (!NetSimCheckCarState(n, s)) return 0;
  // All work is done on a copy, so a failed conversion leaves the live car as it was.
  tCar copy = Car[n];
  if (!state_into_record(*s, &copy)) return 0;
  // Comes after the position and angles are complete, because a car past the end of its chunk is
  // handed to locate_chunk as a whole record.
  NetSimRelocateCar(&copy);
  Car[n] = copy;
  human_flags[n] = s->core.ucHuman;
  // A car that is out is flagged with -1 and one still racing with 0; the place itself comes from
  // ucRacePosition.
  out_flags[n] = s->tail.ucFinishPosition != 255 ? -1 : 0;
  return 1;
}

// Takes over race progress, damage, lives and effects but leaves the car's position, angles,
// chunk, speed, gear and steering alone, so its local motion goes on undisturbed. It writes
// straight into Car[n], since nothing after the check can fail.
int NetSimApplyCarStatus(int n, const tNetSimCarState* s) {
  if (!NetSimCheckCarState(n, s)) return 0;
  const tNetSimCarCore& k = s->core;
  const tNetSimCarTail& t = s->tail;
  tCar& c = Car[n];
  c.lap_time = t.afLapTimes[0];
  c.best_lap = t.afLapTimes[1];
  c.shown_lap_time = t.afLapTimes[2];
  c.race_time = t.afLapTimes[3];
  c.health = t.fHealth;
  c.damage_factor = t.fDesignFactor;
  c.life_timer = k.nLifeTimer;
  c.lives = k.cLives;
  c.laps_done = k.ucLapsDone;
  c.race_position = k.ucRacePosition;
  c.status_flags = k.ucFlags;
  c.control_off = static_cast<int8_t>(k.ucControlOff);
  c.puff_seen = k.aucReplayStatus[0];
  c.puff_toggle = k.aucReplayStatus[1];
  c.ability_charges = k.ucChangeCounter;
  c.lap = t.cLap;
  c.puff_density = t.ucSmokeDensity;
  c.effect_timer = t.ucEffectTimer;
  c.kills = t.ucTakedowns;
  c.last_hit_by = t.ucLastAttacker;
  human_flags[n] = k.ucHuman;
  out_flags[n] = t.ucFinishPosition != 255 ? -1 : 0;
  return 1;
}

int NetSimApplyCarCore(int n, const tNetSimCarCore* k) {
  // Here chunk_count itself is the limit, so the call also fails when no track is loaded.
  if (!k || n < 0 || n >= cars_in_use() || !NetSimCheckCarCore(k, chunk_count)) return 0;
  // Starting from the live car keeps what a core doesn't carry, such as lap times, steering and
  // rpm. Committing the copy at the end keeps a failure from leaving a half-written car.
  tCar c = Car[n];
  c.speed = k->fSpeed;
  c.air_speed = k->afMotion[0];
  c.air_vel_x = k->afMotion[1];
  c.air_vel_y = k->afMotion[2];
  c.air_vel_z = k->afMotion[3];
  c.cur_chunk = k->nCurChunk;
  c.ref_chunk = k->nRefChunk;
  c.last_chunk = k->nLastChunk;
  c.life_timer = k->nLifeTimer;
  c.spin_rate = k->nSpinRate;
  // Only whole health points arrive this way: 62.9 on the sender is 62 here, and the car's own
  // fraction is lost.
  c.health = k->ucHealth;
  c.lives = k->cLives;
  c.laps_done = k->ucLapsDone;
  c.race_position = k->ucRacePosition;
  c.status_flags = k->ucFlags;
  c.control_off = static_cast<int8_t>(k->ucControlOff);
  c.puff_seen = k->aucReplayStatus[0];
  c.puff_toggle = k->aucReplayStatus[1];
  c.wheel_frame = k->aucReplayStatus[2];
  c.gear = k->cGear;
  c.drive_state = k->ucDriveState;
  c.ability_charges = k->ucChangeCounter;
  const tNetSimPose pose = {k->fWorldPosX, k->fWorldPosY, k->fWorldPosZ, k->nWorldYaw, k->nWorldPitch, k->nWorldRoll,
                            k->nWorldTravelYaw};
  // There are no chunk-relative angles in a core, so the ones converted from world space stand.
  // The chunk is kept as sent, without the relocation NetSimApplyCar does, and out_flags is not
  // changed.
  if (!NetSimWorldToLegacy(&pose, &c)) return 0;
  Car[n] = c;
  human_flags[n] = k->ucHuman;
  return 1;
}

// ---- wire forms ----

void NetSimWriteCore(const tNetSimCarCore* k, uint8_t* o) {
  // The caller provides at least 64 bytes; there is no length argument to check. Writing field by
  // field keeps the wire form independent of the host's byte order and padding.
  const float f[8] = {k->fWorldPosX, k->fWorldPosY, k->fWorldPosZ, k->fSpeed,
                      k->afMotion[0], k->afMotion[1], k->afMotion[2], k->afMotion[3]};
  for (int i = 0; i < 8; ++i) put_f32(o + 4 * i, f[i]);
  const int16_t h[9] = {k->nCurChunk,  k->nRefChunk,      k->nLastChunk, k->nWorldRoll, k->nWorldPitch,
                        k->nWorldYaw,  k->nWorldTravelYaw, k->nLifeTimer, k->nSpinRate};
  for (int i = 0; i < 9; ++i) net_put_u16(o + 32 + 2 * i, static_cast<uint16_t>(h[i]));
  // The last byte is written as a literal zero whatever ucZero holds, so equal cores give equal
  // bytes.
  const uint8_t b[14] = {k->ucHealth,
                         static_cast<uint8_t>(k->cLives),
                         k->ucLapsDone,
                         k->ucRacePosition,
                         k->ucFlags,
                         k->ucControlOff,
                         k->aucReplayStatus[0],
                         k->aucReplayStatus[1],
                         k->aucReplayStatus[2],
                         static_cast<uint8_t>(k->cGear),
                         k->ucHuman,
                         k->ucDriveState,
                         k->ucChangeCounter,
                         0};
  std::memcpy(o + 50, b, 14);
}

void NetSimReadCore(const uint8_t* in, tNetSimCarCore* k) {
  // Clears ucZero as well: byte 63 of the input is never read, so a sender's nonzero value there
  // is dropped.
  std::memset(k, 0, sizeof *k);
  float* f[8] = {&k->fWorldPosX, &k->fWorldPosY, &k->fWorldPosZ, &k->fSpeed,
                 &k->afMotion[0], &k->afMotion[1], &k->afMotion[2], &k->afMotion[3]};
  for (int i = 0; i < 8; ++i) *f[i] = get_f32(in + 4 * i);
  int16_t* h[9] = {&k->nCurChunk, &k->nRefChunk,       &k->nLastChunk, &k->nWorldRoll, &k->nWorldPitch,
                   &k->nWorldYaw, &k->nWorldTravelYaw, &k->nLifeTimer, &k->nSpinRate};
  for (int i = 0; i < 9; ++i) *h[i] = static_cast<int16_t>(net_get_u16(in + 32 + 2 * i));
  k->ucHealth = in[50];
  k->cLives = static_cast<int8_t>(in[51]);
  k->ucLapsDone = in[52];
  k->ucRacePosition = in[53];
  k->ucFlags = in[54];
  k->ucControlOff = in[55];
  k->aucReplayStatus[0] = in[56];
  k->aucReplayStatus[1] = in[57];
  k->aucReplayStatus[2] = in[58];
  k->cGear = static_cast<int8_t>(in[59]);
  k->ucHuman = in[60];
  k->ucDriveState = in[61];
  k->ucChangeCounter = in[62];
}

void NetSimWriteTail(const tNetSimCarTail* t, uint8_t* o) {
  const float f[10] = {t->afLapTimes[0], t->afLapTimes[1], t->afLapTimes[2], t->afLapTimes[3], t->fBaseSpeed,
                       t->fSpeedAdjust,  t->fPower,        t->fDesignFactor, t->fRpm,          t->fHealth};
  // The offsets add up as ten floats at 0..39, seven 32-bit integers at 40..67, two timers at 68
  // and 70, sixteen bytes at 72..87 and four angles at 88..95. NetSimReadTail repeats these
  // numbers, so both must change together.
  for (int i = 0; i < 10; ++i) put_f32(o + 4 * i, f[i]);
  const int32_t w[7] = {t->iEngine,        t->aiShake[0], t->aiShake[1], t->aiShake[2],
                        t->iRespawnToggle, t->aiSteer[0], t->aiSteer[1]};
  for (int i = 0; i < 7; ++i) net_put_u32(o + 40 + 4 * i, static_cast<uint32_t>(w[i]));
  net_put_u16(o + 68, static_cast<uint16_t>(t->anTimers[0]));
  net_put_u16(o + 70, static_cast<uint16_t>(t->anTimers[1]));
  // The zeros at places 7 and 13..15 are the reserved bytes, landing at offsets 79 and 85..87.
  const uint8_t b[16] = {t->ucTakedowns,      t->ucLastAttacker, static_cast<uint8_t>(t->cLap),
                         t->ucFinishPosition, t->ucSmokeDensity, t->ucEffectTimer,
                         t->ucEngineStartTimer, 0,               t->ucThrottle,
                         t->aucStatus[0],     t->aucStatus[1],   t->aucStatus[2],
                         t->aucStatus[3],     0,                 0,
                         0};
  std::memcpy(o + 72, b, 16);
  const int16_t a[4] = {t->nRelYaw, t->nPitch, t->nRoll, t->nTravelYaw};
  for (int i = 0; i < 4; ++i) net_put_u16(o + 88 + 2 * i, static_cast<uint16_t>(a[i]));
}

void NetSimReadTail(const uint8_t* in, tNetSimCarTail* t) {
  std::memset(t, 0, sizeof *t);
  float* f[10] = {&t->afLapTimes[0], &t->afLapTimes[1], &t->afLapTimes[2], &t->afLapTimes[3], &t->fBaseSpeed,
                  &t->fSpeedAdjust,  &t->fPower,        &t->fDesignFactor, &t->fRpm,          &t->fHealth};
  for (int i = 0; i < 10; ++i) *f[i] = get_f32(in + 4 * i);
  int32_t* w[7] = {&t->iEngine,        &t->aiShake[0], &t->aiShake[1], &t->aiShake[2],
                   &t->iRespawnToggle, &t->aiSteer[0], &t->aiSteer[1]};
  for (int i = 0; i < 7; ++i) *w[i] = static_cast<int32_t>(net_get_u32(in + 40 + 4 * i));
  t->anTimers[0] = static_cast<int16_t>(net_get_u16(in + 68));
  t->anTimers[1] = static_cast<int16_t>(net_get_u16(in + 70));
  t->ucTakedowns = in[72];
  t->ucLastAttacker = in[73];
  t->cLap = static_cast<int8_t>(in[74]);
  t->ucFinishPosition = in[75];
  t->ucSmokeDensity = in[76];
  t->ucEffectTimer = in[77];
  t->ucEngineStartTimer = in[78];
  // Offset 79 is skipped as reserved, and the status bytes follow at 81..84; the reserved fields
  // keep the zeros from the clearing above.
  t->ucThrottle = in[80];
  for (int i = 0; i < 4; ++i) t->aucStatus[i] = in[81 + i];
  int16_t* a[4] = {&t->nRelYaw, &t->nPitch, &t->nRoll, &t->nTravelYaw};
  for (int i = 0; i < 4; ++i) *a[i] = static_cast<int16_t>(net_get_u16(in + 88 + 2 * i));
}

int NetSimCopyCarState(const tNetSimCarState* src, uint8_t* dst, int capacity) {
  // A larger buffer is fine here, while NetSimReadCarState wants exactly 160 bytes, so a truncated
  // or padded message is refused.
  if (!src || !dst || capacity < NET_SIM_CAR_STATE_SIZE) return 0;
  NetSimWriteCore(&src->core, dst);
  NetSimWriteTail(&src->tail, dst + NET_SIM_CAR_CORE_SIZE);
  return 1;
}

// Success says only that the length was right. The values may still be out of range and have to
// pass NetSimCheckCarState, which NetSimApplyCar and NetSimApplyCarStatus call themselves.
int NetSimReadCarState(const uint8_t* src, int length, tNetSimCarState* dst) {
  if (!src || !dst || length != NET_SIM_CAR_STATE_SIZE) return 0;
  NetSimReadCore(src, &dst->core);
  NetSimReadTail(src + NET_SIM_CAR_CORE_SIZE, &dst->tail);
  return 1;
}

int NetSimInterpolatePose(const tNetSimCarCore* a, const tNetSimCarCore* b, double t, tNetSimCarCore* out) {
  // A NaN t would slip through both clamps below, since its comparisons are false, so it is
  // refused here.
  if (!a || !b || !out || !std::isfinite(t)) return 0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  // Whatever is not blended, such as chunks, gear, lives and flags, comes from b, even at t = 0.
  tNetSimCarCore r = *b;
  // The loop walks from the first float through the next seven, position, speed and air motion, so
  // these eight must stay adjacent at the head of tNetSimCarCore.
  const float* fa = &a->fWorldPosX;
  const float* fb = &b->fWorldPosX;
  float* fr = &r.fWorldPosX;
  for (int i = 0; i < 8; ++i) fr[i] = static_cast<float>(fa[i] + (fb[i] - fa[i]) * t);
  const int16_t* aa[4] = {&a->nWorldRoll, &a->nWorldPitch, &a->nWorldYaw, &a->nWorldTravelYaw};
  const int16_t* ab[4] = {&b->nWorldRoll, &b->nWorldPitch, &b->nWorldYaw, &b->nWorldTravelYaw};
  int16_t* ar[4] = {&r.nWorldRoll, &r.nWorldPitch, &r.nWorldYaw, &r.nWorldTravelYaw};
  for (int i = 0; i < 4; ++i) {
    // Blending the wrapped difference turns the car the short way. From 16380 to 4 the difference
    // is 8; at t = 0.5 that adds 4, and 16384 masks to 0. A plain average would give 8192, facing
    // backwards.
    const int d = wrap_delta(*ab[i] - *aa[i]);
    *ar[i] = static_cast<int16_t>((*aa[i] + std::lround(d * t)) & ANGLE_BITS);
  }
  *out = r;
  return 1;
}

int NetSimGetCarRecord(int n, tCar* out) {
  // Accepts all 16 slots, whether or not the race uses them, unlike the captures, which stop at
  // the cars in use.
  if (!out || n < 0 || n >= 16) return 0;
  *out = Car[n];
  return 1;
}

// A raw copy without checks or relocation; human_flags and out_flags are left for the caller.
int NetSimSetCarRecord(int n, const tCar* in) {
  if (!in || n < 0 || n >= 16) return 0;
  Car[n] = *in;
  return 1;
}

// ---- puppets ----

void NetSimSetPuppet(int n, int flag) {
  // Nonzero flags are stored as 1, and a slot outside 0..15 is ignored.
  if (n >= 0 && n <= 15) net_puppet_flags[n] = flag ? 1 : 0;
}

// ---- draw smoothing ----

void NetSimClearSmoothing(int n) {
  if (n >= 0 && n <= 15) std::memset(&net_smoothing[n], 0, sizeof net_smoothing[n]);
}

// Stores old minus new, so adding the offset to the corrected pose draws the car where it was
// before. The yaw wraps: before 10 and after 16380 gives 14, not -16370. An earlier offset is
// replaced rather than added to, and pitch and roll are not smoothed.
int NetSimSetSmoothing(int n, const tNetSimPose* a, const tNetSimPose* b, int frames) {
  if (n < 0 || n >= 16 || !a || !b || frames <= 0) return 0;
  tNetSimSmoothing& s = net_smoothing[n];
  s.dx = a->fX - b->fX;
  s.dy = a->fY - b->fY;
  s.dz = a->fZ - b->fZ;
  s.dyaw = static_cast<int16_t>(wrap_delta(a->nYaw - b->nYaw));
  s.iFramesLeft = frames;
  return 1;
}

void NetSimDecaySmoothing() {
  for (tNetSimSmoothing& s : net_smoothing) {
    if (s.iFramesLeft <= 0) continue;
    // The last frame clears the slot outright, so no rounding remainder is left in the offset.
    if (s.iFramesLeft == 1) {
      std::memset(&s, 0, sizeof s);
      continue;
    }
    // Scaling by (n - 1) / n makes the offset fade in equal steps: 8 with 4 frames left goes to 6,
    // 4, 2 and then 0. Calling this more than once per frame would shorten the fade.
    const float k = static_cast<float>(s.iFramesLeft - 1) / static_cast<float>(s.iFramesLeft);
    s.dx *= k;
    s.dy *= k;
    s.dz *= k;
    // The yaw is rounded to a whole unit at each step, so its steps are only nearly equal: 10 with
    // 4 frames left goes to 8, 5, 3 and 0.
    s.dyaw = static_cast<int16_t>(std::lround(s.dyaw * static_cast<double>(s.iFramesLeft - 1) / s.iFramesLeft));
    --s.iFramesLeft;
  }
}

int NetSimGetDrawPose(int n, float position[3], int16_t* rel_yaw, int16_t* pitch, int16_t* roll) {
  if (n < 0 || n >= cars_in_use() || !position || !rel_yaw || !pitch || !roll) return 0;
  const tNetSimSmoothing& s = net_smoothing[n];
  if (s.iFramesLeft <= 0) return 1;
  // The offset is in world axes, so a copy of the car goes out to world space, is shifted and
  // comes back; the live record stays as the simulation left it.
  tCar copy = Car[n];
  tNetSimPose pose;
  if (!NetSimLegacyToWorld(&copy, &pose)) return 0;
  pose.fX += s.dx;
  pose.fY += s.dy;
  pose.fZ += s.dz;
  pose.nYaw = static_cast<int16_t>((pose.nYaw + s.dyaw) & ANGLE_BITS);
  // The copy still names the car's own chunk, so the results are relative to that chunk even if
  // the shifted point lies beyond its end. All three angles are returned, because a change of
  // world yaw can alter each of them on a sloping chunk.
  if (!NetSimWorldToLegacy(&pose, &copy)) return 0;
  for (int i = 0; i < 3; ++i) position[i] = copy.pos[i];
  *rel_yaw = copy.rel_yaw;
  *pitch = copy.pitch;
  *roll = copy.roll;
  return 1;
}

// Reads a slot even when its offset has run out, so the caller looks at iFramesLeft to tell
// whether it is live.
int NetSimGetSmoothing(int n, tNetSimSmoothing* out) {
  if (n < 0 || n >= 16 || !out) return 0;
  *out = net_smoothing[n];
  return 1;
}
