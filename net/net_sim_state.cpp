/*
 * Moves the race's global state between the live game and plain records. A full record is saved
 * and restored field by field, while a smaller snapshot, the moving sections and the track chunks
 * are captured, range-checked and applied through their own functions. Player input enters through
 * the control ring: a frame is written at the write index, the index moves on with wrap-around,
 * and some calls then run a control tick at once. The headless start prepares the same globals for
 * a race without the normal game around it. Functions that can refuse return 1 on success and 0 on
 * refusal, except the section count, which uses -1.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/cars.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/headless_race.h"
#include "core/lap_progress.h"
#include "core/moving_sections.h"
#include "core/player_control.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/respawn.h"
#include "core/track_consumers.h"
#include "net/net_sim.h"
#include "net/net_wire.h"
#include "track/lap_records.h"
#include "track/track_data.h"

// The save and restore code copies these arrays with the size of the record's field, so a size
// that differs would cut the data short or run past an array. The checks cover sizes only; a
// reordered layout of equal size would still pass.
static_assert(sizeof(car_effects) == sizeof(tNetSimGameState::aucEffects));
static_assert(sizeof(start_objects) == sizeof(tNetSimGameState::aucStartObjects));
static_assert(sizeof(lap_records.time) == sizeof(tNetSimGameState::afRecordTimes));
static_assert(sizeof(lap_records.name) == sizeof(tNetSimGameState::aRecordNames));
static_assert(sizeof(ai_groups) == sizeof(tNetSimGameState::aiAiGroups));

namespace {

// Set by the first call to NetSimHeadlessInit, even one that fails, so a process gets a single
// attempt.
bool headless_done = false;

// The race scalars of the saved state, in their order.
int32_t* const race_scalars[12] = {&player_controls_on, &human_players,   &humans_out,      &cars_out,
                                   &race_stop_index,    &cars_finished,   &humans_finished, &finish_stage,
                                   &closing_count,      &ability_key_active, &watched_car[0], &master_gone};

// Clamps the car count to 0..16, so a negative numcars gives 0 and the result can bound a loop
// over the car records.
int cars_in_use() { return numcars < 0 ? 0 : numcars > 16 ? 16 : numcars; }

bool ring_index_ok(int i) { return i >= 0 && i < NET_SIM_RING_FRAMES; }

// Clears the words of every car in the frame. Without it, a car that gets no word this time would
// keep the one left from the ring's last round.
void clear_ring_frame(int index) { std::memset(control_ring[index], 0, sizeof control_ring[index]); }

}  // namespace

// ---- whole-game state ----

int NetSimSaveState(tNetSimGameState* out) {
  if (!out) return 0;
  // The effects, most of the record, are copied over whole below: only the
  // rest is cleared first (padding included), so that every byte is set.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  // The two clears cover the bytes before the effects and the bytes from their end to the end of
  // the record.
  const size_t effects = offsetof(tNetSimGameState, aucEffects), after = effects + sizeof out->aucEffects;
  std::memset(bytes, 0, effects);
  std::memset(bytes + after, 0, sizeof *out - after);
  out->iRaceTickCount = race_tick_count;
  out->iCountdown = countdown;
  out->iRaceStarted = race_started;
  out->iRacing = racing;
  // Only the low 14 bits are kept, so the saved angle is in 0..16383: 16390 is stored as 6 and -1
  // as 16383.
  out->iAnimAngle = anim_angle & 0x3FFF;
  out->aiTimers[0] = view_key_delay[0];
  out->aiTimers[1] = view_key_delay[1];
  out->aiTimers[2] = quit_prompt_delay;
  out->iAiTickGroup = ai_tick_group;
  out->iUnpausedTicks = ticks_this_frame;
  // Only the two ring indices are saved. The words in control_ring are not part of the record and
  // have to be brought back separately, for instance with NetSimLoadInputFrames.
  out->iRingRead = ring_read;
  out->iRingWrite = ring_write;
  // Save and restore both walk race_scalars, so the order of that table is the layout of
  // aiScalars. Reordering it changes the meaning of records already saved.
  for (int i = 0; i < 12; ++i) out->aiScalars[i] = *race_scalars[i];
  std::memcpy(out->aiRaceOrder, race_order, sizeof out->aiRaceOrder);
  std::memcpy(out->aiOutFlags, out_flags, sizeof out->aiOutFlags);
  std::memcpy(out->aiAiGroups, ai_groups, sizeof out->aiAiGroups);
  std::memcpy(out->aiClosingFlags, closing_flags, sizeof out->aiClosingFlags);
  std::memcpy(out->afLapTimeTable, lap_time_table, sizeof out->afLapTimeTable);
  std::memcpy(out->afRecordTimes, lap_records.time, sizeof out->afRecordTimes);
  std::memcpy(out->aiRecordCars, lap_records.car, sizeof out->aiRecordCars);
  std::memcpy(out->aiRecordCounts, lap_records.count, sizeof out->aiRecordCounts);
  std::memcpy(out->aRecordNames, lap_records.name, sizeof out->aRecordNames);
  std::memcpy(out->aucEffects, car_effects, sizeof out->aucEffects);
  std::memcpy(out->aucStartObjects, start_objects, sizeof out->aucStartObjects);
  out->uiRandomSeed = random_get_seed();
  out->ullRandomCount = random_get_count();
  return 1;
}

// Mirrors NetSimSaveState field for field, so a field added to one must be added to the other.
// Values are taken as they stand, so the record has to come from NetSimSaveState,
// NetSimSeedGameState or an equally well-formed source.
int NetSimRestoreState(const tNetSimGameState* s) {
  if (!s) return 0;
  race_tick_count = s->iRaceTickCount;
  countdown = s->iCountdown;
  race_started = s->iRaceStarted;
  racing = s->iRacing;
  anim_angle = s->iAnimAngle;
  view_key_delay[0] = s->aiTimers[0];
  view_key_delay[1] = s->aiTimers[1];
  quit_prompt_delay = s->aiTimers[2];
  ai_tick_group = s->iAiTickGroup;
  ticks_this_frame = s->iUnpausedTicks;
  ring_read = s->iRingRead;
  ring_write = s->iRingWrite;
  for (int i = 0; i < 12; ++i) *race_scalars[i] = s->aiScalars[i];
  std::memcpy(race_order, s->aiRaceOrder, sizeof s->aiRaceOrder);
  std::memcpy(out_flags, s->aiOutFlags, sizeof s->aiOutFlags);
  std::memcpy(ai_groups, s->aiAiGroups, sizeof s->aiAiGroups);
  std::memcpy(closing_flags, s->aiClosingFlags, sizeof s->aiClosingFlags);
  std::memcpy(lap_time_table, s->afLapTimeTable, sizeof s->afLapTimeTable);
  std::memcpy(lap_records.time, s->afRecordTimes, sizeof s->afRecordTimes);
  std::memcpy(lap_records.car, s->aiRecordCars, sizeof s->aiRecordCars);
  std::memcpy(lap_records.count, s->aiRecordCounts, sizeof s->aiRecordCounts);
  std::memcpy(lap_records.name, s->aRecordNames, sizeof s->aRecordNames);
  std::memcpy(car_effects, s->aucEffects, sizeof s->aucEffects);
  std::memcpy(start_objects, s->aucStartObjects, sizeof s->aucStartObjects);
  random_set_seed(s->uiRandomSeed);
  random_set_count(s->ullRandomCount);
  return 1;
}

// Builds a full record from 12 packed bytes: tick count at 0, countdown at 4, the started and
// racing flags at 8 and 9, and the angle at 10. Everything else except the ring indices and the
// seed stays zero. The work is done in a local, so a refused call leaves the output untouched.
int NetSimSeedGameState(const uint8_t* compact, uint32_t seed, int ring_index, tNetSimGameState* out) {
  if (!compact || !out || !ring_index_ok(ring_index)) return 0;
  // The packed flags must be exactly 0 or 1; they are widened to 0 or -1 below.
  if (compact[8] > 1 || compact[9] > 1) return 0;
  tNetSimGameState s;
  std::memset(&s, 0, sizeof s);
  s.iRaceTickCount = static_cast<int32_t>(net_get_u32(compact));
  s.iCountdown = static_cast<int32_t>(net_get_u32(compact + 4));
  // The race's flags are -1 for true.
  s.iRaceStarted = compact[8] ? -1 : 0;
  s.iRacing = compact[9] ? -1 : 0;
  s.iAnimAngle = static_cast<int16_t>(net_get_u16(compact + 10));
  // Equal read and write indices mean an empty ring, so the seeded game starts with no input
  // waiting.
  s.iRingRead = s.iRingWrite = ring_index;
  s.uiRandomSeed = seed;
  *out = s;
  return 1;
}

int NetSimSnapshotValid(const tNetSimSnapshot* s) {
  // The car count is bounded here, before the loop below uses it to index the cores.
  if (!s || s->ucCars > 16 || s->ucPhase > 3 || s->ucPaused > 1 || s->ucMovingSections > NET_SIM_MAX_MOVING_SECTIONS ||
      s->ucStarted > 1 || s->ucRacing > 1)
    return 0;
  // Only the cores in use are checked; entries from ucCars upward are not looked at.
  for (int i = 0; i < s->ucCars; ++i)
    if (!NetSimCheckCarCore(&s->aCores[i], NET_SIM_MAX_CHUNKS)) return 0;
  return 1;
}

int NetSimCaptureSnapshot(tNetSimSnapshot* out, int frame, uint32_t event_sequence, int phase, int paused_flag) {
  // A section count of -1 means more sections than the snapshot can hold, so it is refused rather
  // than captured in part.
  if (!out || numcars > 16 || NetSimMovingSectionCount() < 0) return 0;
  tNetSimSnapshot s;
  std::memset(&s, 0, sizeof s);
  s.iFrame = frame;
  s.uiEventSequence = event_sequence;
  s.iSeed = static_cast<int32_t>(random_get_seed());
  s.iTickCount = race_tick_count;
  s.iCountdown = countdown;
  // The live flags use -1 for true, while the snapshot holds 1, which is what NetSimSnapshotValid
  // accepts.
  s.ucStarted = race_started ? 1 : 0;
  s.ucRacing = racing ? 1 : 0;
  s.nAnimAngle = static_cast<int16_t>(anim_angle & 0x3FFF);
  s.ucCars = static_cast<uint8_t>(cars_in_use());
  s.ucPhase = static_cast<uint8_t>(phase);
  s.ucPaused = static_cast<uint8_t>(paused_flag);
  s.ucMovingSections = static_cast<uint8_t>(NetSimMovingSectionCount());
  // This tests the original integers because the casts above keep only the low byte: a phase of
  // 256 would be stored as 0 and pass the final check.
  if (phase < 0 || phase > 3 || paused_flag < 0 || paused_flag > 1) return 0;
  NetSimCaptureMovingSections(s.aMoving);
  for (int i = 0; i < s.ucCars; ++i) {
    tNetSimCarState state;
    // One car that can't be captured fails the whole snapshot, and the caller's buffer keeps its
    // old content.
    if (!NetSimCaptureCar(i, &state)) return 0;
    s.aCores[i] = state.core;
  }
  if (!NetSimSnapshotValid(&s)) return 0;
  *out = s;
  return 1;
}

// ---- moving sections ----

int NetSimMovingSectionCount() {
  int n = 0;
  // The functions below use every i under this count as a direct index into moving_sections, so
  // the filled slots have to come first, without gaps.
  for (int i = 0; i < moving_section_count && i < MAX_MOVING_SECTION_SLOTS; ++i)
    if (moving_sections[i]) ++n;
  return n > NET_SIM_MAX_MOVING_SECTIONS ? -1 : n;
}

int NetSimCaptureMovingSections(tNetSimMovingSectionState out[NET_SIM_MAX_MOVING_SECTIONS]) {
  if (!out) return 0;
  // Entries past the last section stay zero, so equal states give equal bytes.
  std::memset(out, 0, sizeof(tNetSimMovingSectionState) * NET_SIM_MAX_MOVING_SECTIONS);
  const int n = NetSimMovingSectionCount();
  for (int i = 0; i < n; ++i) {
    const tMovingSection* m = moving_sections[i];
    out[i].nPosition = static_cast<int16_t>(m->step);
    // The section rises only on direction 1 and falls on anything else:
    // the wire holds the two directions as +1 and -1.
    out[i].nDirection = static_cast<int16_t>(m->direction == 1 ? 1 : -1);
    out[i].nPause = static_cast<int16_t>(m->pause);
  }
  return 1;
}

int NetSimMovingStateValid(int i, const tNetSimMovingSectionState* s) {
  // With a count of -1 every index fails this test, so no section state is valid when there are
  // too many.
  if (!s || i < 0 || i >= NetSimMovingSectionCount()) return 0;
  const tMovingSection* m = moving_sections[i];
  // The position must be a step the section has: with a step_count of 5, that is 0 to 4.
  return s->nPosition >= 0 && s->nPosition <= m->step_count - 1 && (s->nDirection == 1 || s->nDirection == -1) &&
         s->nPause >= 0;
}

int NetSimApplyMovingSection(int i, const tNetSimMovingSectionState* s) {
  if (!NetSimMovingStateValid(i, s)) return 0;
  tMovingSection* m = moving_sections[i];
  m->step = s->nPosition;
  m->direction = s->nDirection;
  m->pause = s->nPause;
  // The counters are set first because this call works from the section they belong to.
  apply_moving_section(m);
  return 1;
}

int NetSimApplyMovingSections(const tNetSimMovingSectionState states[NET_SIM_MAX_MOVING_SECTIONS]) {
  if (!states) return 0;
  const int n = NetSimMovingSectionCount();
  if (n < 0) return 0;
  // Sections are checked and applied one at a time, so a bad entry stops the loop after the
  // earlier ones have already changed.
  for (int i = 0; i < n; ++i)
    if (!NetSimApplyMovingSection(i, &states[i])) return 0;
  return 1;
}

// Runs a copy of the counters forward by a number of ticks and writes the result back to the
// caller's record. The track is not updated here; that takes NetSimApplyMovingSection.
int NetSimAdvanceMovingSection(int i, tNetSimMovingSectionState* s, int ticks) {
  // The upper limit bounds the loop below, which does one step per tick. Zero ticks is allowed and
  // leaves the state as it was.
  if (ticks < 0 || ticks > 10000 || !NetSimMovingStateValid(i, s)) return 0;
  int32_t step = s->nPosition, direction = s->nDirection, pause = s->nPause;
  for (int k = 0; k < ticks; ++k) step_moving_counters(&step, &direction, &pause, moving_sections[i]);
  s->nPosition = static_cast<int16_t>(step);
  s->nDirection = static_cast<int16_t>(direction == 1 ? 1 : -1);
  s->nPause = static_cast<int16_t>(pause);
  return 1;
}

// ---- chunk states ----

int NetSimCaptureChunk(int k, tNetSimChunkState* out) {
  if (!out || chunk_count < 1 || chunk_count > NET_SIM_MAX_CHUNKS || k < 0 || k >= chunk_count) return 0;
  const tTrackChunk& t = track_chunks[k];
  const int32_t v[3] = {t.iGripRoad, t.iGripLeft, t.iGripRight};
  // Values outside 0..13 are refused, which also means that the narrowing to a byte below loses
  // nothing.
  for (int32_t x : v)
    if (x < 0 || x >= 14) return 0;
  tNetSimChunkState s;
  // Clearing the record also sets ucZero to 0, which NetSimChunkStateValid demands.
  std::memset(&s, 0, sizeof s);
  s.nChunk = static_cast<int16_t>(k);
  for (int i = 0; i < 3; ++i) s.aucValues[i] = static_cast<uint8_t>(v[i]);
  for (int i = 0; i < 3; ++i) s.aiSurface[i] = chunk_surface_words[k][i];
  *out = s;
  return 1;
}

// Compares by field, so padding and ucZero play no part. A null on either side counts as not
// equal, even when both are null.
int NetSimChunkEqual(const tNetSimChunkState* a, const tNetSimChunkState* b) {
  if (!a || !b) return 0;
  return a->nChunk == b->nChunk && std::memcmp(a->aucValues, b->aucValues, 3) == 0 &&
         std::memcmp(a->aiSurface, b->aiSurface, sizeof a->aiSurface) == 0;
}

// The caller gives the number of chunks as the limit; NetSimApplyChunk passes the loaded track's
// chunk_count. The surface words are not checked.
int NetSimChunkStateValid(const tNetSimChunkState* s, int limit) {
  if (!s || limit < 1 || limit > NET_SIM_MAX_CHUNKS || s->nChunk < 0 || s->nChunk >= limit || s->ucZero) return 0;
  for (uint8_t v : s->aucValues)
    if (v >= 14) return 0;
  return 1;
}

int NetSimApplyChunk(const tNetSimChunkState* s) {
  if (!NetSimChunkStateValid(s, chunk_count)) return 0;
  tTrackChunk& t = track_chunks[s->nChunk];
  t.iGripRoad = s->aucValues[0];
  t.iGripLeft = s->aucValues[1];
  t.iGripRight = s->aucValues[2];
  for (int i = 0; i < 3; ++i) chunk_surface_words[s->nChunk][i] = s->aiSurface[i];
  return 1;
}

// Takes 6 bytes. Negative values survive the unsigned form: direction -1 is written as 0xFFFF, and
// NetSimReadMoving casts it back to -1.
void NetSimWriteMoving(const tNetSimMovingSectionState* s, uint8_t* o) {
  net_put_u16(o, static_cast<uint16_t>(s->nPosition));
  net_put_u16(o + 2, static_cast<uint16_t>(s->nDirection));
  net_put_u16(o + 4, static_cast<uint16_t>(s->nPause));
}

void NetSimReadMoving(const uint8_t* in, tNetSimMovingSectionState* s) {
  s->nPosition = static_cast<int16_t>(net_get_u16(in));
  s->nDirection = static_cast<int16_t>(net_get_u16(in + 2));
  s->nPause = static_cast<int16_t>(net_get_u16(in + 4));
}

// Takes 18 bytes: the chunk index, three values, a zero byte, then three 32-bit words at offsets
// 6, 10 and 14.
void NetSimWriteChunk(const tNetSimChunkState* s, uint8_t* o) {
  net_put_u16(o, static_cast<uint16_t>(s->nChunk));
  o[2] = s->aucValues[0];
  o[3] = s->aucValues[1];
  o[4] = s->aucValues[2];
  o[5] = 0;
  for (int i = 0; i < 3; ++i) net_put_u32(o + 6 + 4 * i, static_cast<uint32_t>(s->aiSurface[i]));
}

void NetSimReadChunk(const uint8_t* in, tNetSimChunkState* s) {
  s->nChunk = static_cast<int16_t>(net_get_u16(in));
  s->aucValues[0] = in[2];
  s->aucValues[1] = in[3];
  s->aucValues[2] = in[4];
  // The byte is kept as received, not forced to 0, so that NetSimChunkStateValid can refuse a
  // record where it is set.
  s->ucZero = in[5];
  for (int i = 0; i < 3; ++i) s->aiSurface[i] = static_cast<int32_t>(net_get_u32(in + 6 + 4 * i));
}

// ---- the control ring ----

int NetSimPushInput() {
  // Queues a frame with no input for any car, then runs one control tick.
  if (numcars < 0 || !ring_index_ok(ring_write)) return 0;
  clear_ring_frame(ring_write);
  ring_write = (ring_write + 1) % NET_SIM_RING_FRAMES;
  control_tick_once();
  return 1;
}

int NetSimStep(const uint32_t* words, int count) {
  // A null word list is accepted only with a count of 0, which steps the race with an empty frame.
  if (count < 0 || count > numcars || count > 16 || (count && !words) || !ring_index_ok(ring_write)) return 0;
  clear_ring_frame(ring_write);
  for (int i = 0; i < count; ++i) control_ring[ring_write][i] = words[i];
  ring_write = (ring_write + 1) % NET_SIM_RING_FRAMES;
  control_tick_once();
  return 1;
}

// Queues a frame without running a tick, so several can wait in the ring.
int NetSimPushInputFrame(const uint32_t* words, int count) {
  if (!words || count < 1 || count > 16 || !ring_index_ok(ring_read) || !ring_index_ok(ring_write)) return 0;
  // One slot is always left free here, because a completely filled ring would have equal indices
  // and look empty.
  if (ring_read == (ring_write + 1) % NET_SIM_RING_FRAMES) return 0;  // full
  clear_ring_frame(ring_write);
  for (int i = 0; i < count; ++i) control_ring[ring_write][i] = words[i];
  ring_write = (ring_write + 1) % NET_SIM_RING_FRAMES;
  return 1;
}

int NetSimLoadInputFrames(const tNetSimInputRecord* records, int first_frame, int count, int ring_start) {
  if (!records || !ring_index_ok(ring_start) || count < 1 || count > 256) return 0;
  // All frame numbers are checked to be consecutive before the ring is touched. The sum is made in
  // 64 bits so that a first_frame near the top of the range doesn't overflow.
  for (int i = 0; i < count; ++i)
    if (records[i].iFrame != static_cast<int32_t>(static_cast<int64_t>(first_frame) + i)) return 0;
  for (int i = 0; i < count; ++i) {
    // The first record goes one slot before the read position, as the frame already consumed.
    // Adding the ring size keeps the index from going negative when ring_start is 0. With
    // ring_start 5 and three records, slots 4, 5 and 6 are filled, reading starts at 5 and writing
    // at 7, so two frames are waiting.
    const int slot = (ring_start - 1 + i + NET_SIM_RING_FRAMES) % NET_SIM_RING_FRAMES;
    std::memcpy(control_ring[slot], records[i].auiWords, sizeof control_ring[slot]);
  }
  ring_read = ring_start;
  ring_write = (ring_start + count - 1) % NET_SIM_RING_FRAMES;
  return 1;
}

// Keeps bits 0 to 19, 21 and 29 and drops the rest: 0xFFFFFFFF becomes 0x202FFFFF, and 0x40101234
// becomes 0x00001234.
uint32_t NetSimMaskControls(uint32_t word) { return (word & 0xFFFFu) | (word & 0x202F0000u); }

// ---- headless start ----

int NetSimHeadlessInit(const char* track_path, const char* asset_root, int cars, uint32_t seed, char* error,
                       int error_size) {
  const bool repeated = headless_done;
  headless_done = true;
  if (repeated || cars < 1 || cars > 16 || !track_path || !track_path[0] || !asset_root || !asset_root[0]) {
    if (error && error_size > 0) std::snprintf(error, static_cast<size_t>(error_size), "invalid or repeated headless initialization");
    return 0;
  }
  // The race reads its pictures, texts and samples from the data folder, as
  // the game does: the asset root becomes the working folder.
  if (chdir(asset_root) != 0) {
    if (error && error_size > 0)
      std::snprintf(error, static_cast<size_t>(error_size), "cannot enter the assets folder %s", asset_root);
    return 0;
  }
  // This runs after the folder change, so a relative track path is resolved from the asset root.
  if (access(track_path, R_OK) != 0) {
    if (error && error_size > 0) std::snprintf(error, static_cast<size_t>(error_size), "cannot read the track %s", track_path);
    return 0;
  }
  tHeadlessRaceSetup setup;
  setup.szTrackPath = track_path;
  setup.iCars = cars;
  setup.uiSeed = seed;
  if (!headless_race_begin(setup)) {
    if (error && error_size > 0) std::snprintf(error, static_cast<size_t>(error_size), "the track %s did not load", track_path);
    return 0;
  }
  // The globals are set only once the track has loaded.
  race_car_count = numcars = cars;
  human_players = 1;
  player_mode = 0;
  paused = 0;
  finish_stage = 0;
  replay_mode = 0;
  network_on = 0;
  player1_car = 0;
  player2_car = 1;
  race_laps = 3;
  for (int i = 0; i < cars; ++i) {
    absent_cars[i] = 0;
    human_flags[i] = 0;
    grid_order[i] = i;
  }
  // Seeds again after loading, so the sequence from here on starts at the caller's seed.
  seed_random(seed);
  group_ai_cars();
  race_tick_count = -1;
  countdown = 144;
  racing = -1;
  ai_tick_group = 0;
  ticks_this_frame = 0;
  race_started = 0;
  race_stop_index = -1;
  // Equal indices make the ring empty, and the clear below removes words left in it.
  ring_write = ring_read = 0;
  std::memset(control_ring, 0, sizeof control_ring);
  return 1;
}
