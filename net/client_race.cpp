/*
 * Runs the client side of a networked race: it predicts the player's own cars ahead of the host,
 * checks them against host snapshots, and moves the other cars as puppets between those snapshots.
 * Messages enter through NetClientOnMessage and are filed by frame or sequence number in rings,
 * from which the later steps read them. After NetClientStart has succeeded, NetClientUpdateClock
 * turns elapsed time into owed frames and NetClientStepLocal spends one of them per call.
 * NetClientTick is installed as the tick hook and finds its client through net_active_client. A
 * nonzero iResync stops the stepping while the clock keeps asking the host for its whole state.
 */
#include "net/client_race.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "net/net_race.h"
#include "net/net_sim.h"
#include "net/net_wire.h"
#include "track/track_data.h"

// The one client served by the tick hook. NetClientStart sets it and refuses to start while
// another client holds it; NetClientDestroy gives it back.
tNetClient* net_active_client = nullptr;

namespace {

// The second modulo keeps negative frames in range: frame -1 lands in slot NET_CLIENT_HISTORY - 1.
// Frames that lie a whole history apart share a slot, so readers must also compare the frame
// stored in the entry.
int hist(int frame) { return ((frame % NET_CLIENT_HISTORY) + NET_CLIENT_HISTORY) % NET_CLIENT_HISTORY; }
// Takes 64 bits so that an unsigned event sequence, or such a sequence plus one, goes in without
// wrapping.
int ring(int64_t v) { return static_cast<int>(((v % NET_CLIENT_RING) + NET_CLIENT_RING) % NET_CLIENT_RING); }

uint64_t now_ms(const tNetClient* c) { return NetConnectionNow(NetClientSessionConnection(c->pSession)); }
float rtt_ms(const tNetClient* c) { return NetConnectionRtt(NetClientSessionConnection(c->pSession)); }
float jitter_ms(const tNetClient* c) { return NetConnectionRttVar(NetClientSessionConnection(c->pSession)); }

// Both parts together stay within 40 frames: an input delay of 38 with 4 extra frames gives 40,
// not 42.
int effective_delay(const tNetClient* c) {
  const int d = c->iInputDelay + c->iExtraDelay;
  return d > 40 ? 40 : d;
}

bool own_car(const tNetClient* c, int car) {
  for (int i = 0; i < c->nGroup; ++i)
    if (c->abyGroup[i] == car) return true;
  return false;
}

int players_of(const tNetClient* c) { return c->settings.ucMaxPlayers < 1 ? 1 : c->settings.ucMaxPlayers; }

// Returns a pointer into the ring, good only until a newer snapshot lands in the same slot. A slot
// still holding another frame counts as missing.
const tNetSimSnapshot* snapshot_at(const tNetClient* c, int frame) {
  const tNetClientSnapshotEntry& e = c->aSnapshots[ring(frame)];
  return e.ucValid && e.snapshot.iFrame == frame ? &e.snapshot : nullptr;
}

const tNetClientTailEntry* tails_at(const tNetClient* c, int frame) {
  const tNetClientTailEntry& e = c->aTails[ring(frame)];
  return e.ucValid && e.iFrame == frame ? &e : nullptr;
}

const tNetClientGameEntry* game_at(const tNetClient* c, int frame) {
  const tNetClientGameEntry& e = c->aGames[hist(frame)];
  return e.ucValid && e.iFrame == frame ? &e : nullptr;
}

// Here own is the position in abyGroup (0 or 1), not a car number.
const tNetSimCarState* predicted_at(const tNetClient* c, int own, int frame) {
  const tNetClientCarEntry& e = c->aPredicted[own][hist(frame)];
  return e.ucValid && e.iFrame == frame ? &e.state : nullptr;
}

// Checks the lower limit only, in 64 bits so the subtraction cannot overflow. Without a first
// snapshot no frame qualifies.
bool within_age(const tNetClient* c, int frame) {
  return c->bSnapshot && static_cast<int64_t>(frame) >= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge;
}

// The confirmed states of the own cars at a frame: the snapshot's cores
// with the received tails. 1 when all are there and pass the checks, 0
// when something is missing, -1 when a state fails.
int confirmed_states(const tNetClient* c, int frame, tNetSimCarState out[2]) {
  const tNetSimSnapshot* s = snapshot_at(c, frame);
  const tNetClientTailEntry* t = tails_at(c, frame);
  if (!s || !t) return 0;
  if (s->ucCars != numcars) return -1;
  for (int i = 0; i < c->nGroup; ++i) {
    // Cores are indexed by car number, tails by position in the group; the handler for
    // NET_MSG_OWN_CARS has already sorted the tails into that order.
    out[i].core = s->aCores[c->abyGroup[i]];
    out[i].tail = t->aTails[i];
    if (!NetSimCheckCarState(c->abyGroup[i], &out[i])) return -1;
  }
  return 1;
}

// Zeroing clears ucValid, which is what marks an entry as empty; the frame numbers alone could
// not, since 0 is a possible value.
void clear_histories(tNetClient* c) {
  std::memset(c->aInputs, 0, sizeof c->aInputs);
  std::memset(c->aPredicted, 0, sizeof c->aPredicted);
  std::memset(c->aGames, 0, sizeof c->aGames);
}

// Leaves uiLastApplied and uiCovered alone, so events applied before a rejoin are still recognised
// as old afterwards.
void clear_received(tNetClient* c) {
  std::memset(c->aSnapshots, 0, sizeof c->aSnapshots);
  std::memset(c->aTails, 0, sizeof c->aTails);
  std::memset(c->aStream, 0, sizeof c->aStream);
  c->bSnapshot = false;
  c->iNewestSnapshot = 0;
}

// Fills the client's own stats first, because the shared net_stats below is copied from them.
// Values changed later in a step show up only at the next call.
void publish_stats(tNetClient* c) {
  tNetClientStats& s = c->stats;
  s.uiLastApplied = c->uiLastApplied;
  s.uiCovered = c->uiCovered;
  s.iEffectiveDelay = effective_delay(c);
  s.iExtraDelay = c->iExtraDelay;
  s.iRollbackWindow = c->iRollbackWindow;
  s.iStreak = c->iStreak;
  s.iMode = c->iMode;
  s.iPhase = c->phase.ucPhase;
  s.iPaused = c->phase.ucPaused;
  s.usPauseSequence = c->phase.usPauseSequence;
  s.iResultsReady = c->bResultsReady;
  s.iResultsOut = c->iResultsOut;
  s.iResultsPlayers = c->iResultsPlayers;
  s.ucOffsetValid = c->bOffsetValid;
  s.fRateFactor = static_cast<float>(c->dRateFactor);
  s.fRttMs = rtt_ms(c);
  s.fJitterMs = jitter_ms(c);
  s.fFrameIntervalMs = static_cast<float>(c->dFrameIntervalMs);
  s.iNewestSnapshotFrame = c->iNewestSnapshot;
  s.iNewestSnapshotAgeMs = c->bSnapshot ? static_cast<int32_t>(net_ms_since(now_ms(c), c->ullNewestArrival)) : 0;
  net_stats.fRttMs = s.fRttMs;
  net_stats.fJitterMs = s.fJitterMs;
  net_stats.iSnapshotAgeMs = s.iNewestSnapshotAgeMs;
  net_stats.iStalled = s.ucStalled;
  net_stats.fLastCorrection = s.fCorrectionMagnitude;
  net_stats.iCorrections = static_cast<int32_t>(s.uiCorrections);
  net_stats.iDeferred = static_cast<int32_t>(s.uiDeferred);
  net_stats.iRampCorrections = static_cast<int32_t>(s.uiRampCorrections);
  net_stats.iReplayTicks = static_cast<int32_t>(s.uiReplayTicks);
  net_stats.iReplayDepth = s.iReplayDepth;
  net_stats.fReplayCostMs = s.fReplayMsTotal;
  net_stats.fReplayWorstMs = s.fReplayMsWorst;
  net_stats.iPredictionMode = c->iMode;
  net_stats.iModeTransitions = s.iTransitions;
  net_stats.uiDelayedMs = s.uiDelayedMs;
  net_stats.uiMissedInputs = s.uiHostMisses;
  net_stats.uiEarlyInputs = s.uiHostTooEarly;
  net_stats.fRateFactor = s.fRateFactor;
}

// The first sample is taken whole; later ones move the offset by a tenth of the difference, so one
// late packet hardly shifts the clock. With an offset of 2.0, a sample of 3.0 gives 2.1.
void offset_sample(tNetClient* c, double sample) {
  c->dClockOffset = c->bOffsetValid ? c->dClockOffset + 0.1 * (sample - c->dClockOffset) : sample;
  c->bOffsetValid = true;
}

// A received snapshot's own rules against this race.
bool snapshot_fits(const tNetSimSnapshot& s) {
  if (s.ucCars != numcars || s.ucMovingSections != NetSimMovingSectionCount()) return false;
  for (int i = 0; i < s.ucCars; ++i) {
    const tNetSimCarCore& k = s.aCores[i];
    // These values index the track's chunks, so a snapshot naming a chunk beyond chunk_count is
    // refused before it reaches the ring.
    if (k.nCurChunk >= chunk_count || k.nRefChunk >= chunk_count || k.nLastChunk >= chunk_count) return false;
  }
  for (int i = 0; i < s.ucMovingSections; ++i) {
    // Advancing a copy by 0 ticks uses the simulation's own check on the section state and leaves
    // the snapshot as it was received.
    tNetSimMovingSectionState m = s.aMoving[i];
    if (!NetSimAdvanceMovingSection(i, &m, 0)) return false;
  }
  return true;
}

// The host's snapshot of frame f says that the race ended there: the
// client stops and asks for the host's whole state of that frame (a stage
// asked for before, or one that already put it back in step, is asked
// for again: the host stands on its last frame now).
void take_race_end(tNetClient* c, int f) {
  // Only the first end frame counts; later snapshots of the finished race change nothing.
  if (c->bOver || c->iEndFrame >= 0) return;
  c->iEndFrame = f;
  // NetClientRequestResync does nothing while iResync is nonzero, so state 2 is dropped to 0 to
  // let the new request through. In state 1 the client is already waiting, and no second request
  // is needed.
  if (c->iResync == 2) c->iResync = 0;
  if (c->iResync == 0) NetClientRequestResync(c);
}

// Files a decoded snapshot and moves the client's view of the host forward. The checks come before
// the ring is written, so a refused snapshot cannot displace a good one.
void apply_host_frame(tNetClient* c, const tNetSimSnapshot& s, bool delta) {
  const int f = s.iFrame;
  const uint32_t seq = s.uiEventSequence;
  const uint64_t now = now_ms(c);
  if (c->bSnapshot) {
    // Event sequences may only grow with the frames: a newer frame that covers fewer events than
    // were already applied or announced contradicts the earlier ones.
    if (f > c->iNewestSnapshot && (seq < c->uiLastApplied || seq < c->uiCovered)) {
      c->stats.uiRejected++;
      return;
    }
    // The same frame may arrive twice, but then it must carry the same event sequence.
    const tNetSimSnapshot* same = snapshot_at(c, f);
    if (same && same->uiEventSequence != seq) {
      c->stats.uiRejected++;
      return;
    }
    if (static_cast<int64_t>(f) <= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge) {
      c->stats.uiStale++;
      // A frame exactly iMaxSnapshotAge behind the newest is already too late here, although a
      // stored one of that age still serves as a delta base.
      return;
    }
  } else if (seq < c->uiLastApplied) {
    c->stats.uiRejected++;
    return;
  }
  tNetClientSnapshotEntry& e = c->aSnapshots[ring(f)];
  e.snapshot = s;
  e.ucValid = 1;
  c->stats.uiSnapshots++;
  if (delta)
    c->stats.uiDeltaSnapshots++;
  else
    c->stats.uiFullSnapshots++;
  // A late, older frame is kept in the ring for interpolation and as a base, but must not turn
  // back the newest frame, the covered events or the clock.
  if (!c->bSnapshot || f > c->iNewestSnapshot) {
    c->bSnapshot = true;
    c->iNewestSnapshot = f;
    c->ullNewestArrival = now;
    c->uiCovered = seq;
    // The sample is the host's frame now, counted from the start, less the frames our clock has
    // run. At 50 frames a second, frame 160 of a race started at 100, with a round trip of 40 ms
    // and 1000 ms on the clock, gives 60 + 1 - 50 = 11.
    offset_sample(c, static_cast<double>(f) - c->iStartFrame + rtt_ms(c) * 0.5 * c->dFramesPerMs -
                         static_cast<double>(net_ms_since(now, c->ullClockStart)) * c->dFramesPerMs);
  }
  // Returns before the confirmed status is touched, because the final state is to come from the
  // resync requested here.
  if (s.ucPhase == NET_RACE_PHASE_OVER) {
    take_race_end(c, f);
    return;
  }
  NetClientApplyConfirmedStatus(c);
  // In state 2 each accepted snapshot, like each accepted own-cars message, gives the resync
  // another try.
  if (c->iResync == 2) NetClientResync(c);
}

// Files an event or a set of changed chunks under its sequence number. Nothing takes effect here;
// apply_stream uses the entry once a snapshot covers it.
void take_stream(tNetClient* c, const tNetReceivedMessage& m) {
  // Both kinds belong to one numbered stream, so a copy sent any other way is refused.
  if (m.ucFlags != NET_MSG_RELIABLE_ORDERED) {
    c->stats.uiRejected++;
    return;
  }
  tNetClientStreamEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.ucType = m.ucType;
  if (m.ucType == NET_MSG_RACE_EVENT) {
    if (!NetSimDecodeEvent(m.aPayload, m.usLength, numcars, players_of(c), &entry.event)) {
      c->stats.uiRejected++;
      return;
    }
    entry.uiSequence = entry.event.uiSequence;
    entry.iFrame = entry.event.iFrame;
    c->stats.uiEvents++;
  } else {
    tNetSectionsHeader h;
    if (!NetSimDecodeSections(m.aPayload, m.usLength, chunk_count, &h, entry.aChunks, NET_SECTIONS_MAX)) {
      c->stats.uiRejected++;
      return;
    }
    entry.uiSequence = h.uiSequence;
    entry.iFrame = h.iFrame;
    entry.ucCount = h.ucCount;
    c->stats.uiSections++;
  }
  // uiLastApplied starts at 0, so the first usable sequence number is 1.
  if (entry.uiSequence <= c->uiLastApplied) {
    c->stats.uiStale++;
    return;
  }
  // Accepts at most NET_CLIENT_RING numbers beyond the last applied one. Within that span each
  // number has its own slot, so a pending entry cannot collide with another valid one.
  if (static_cast<uint64_t>(entry.uiSequence) > static_cast<uint64_t>(c->uiLastApplied) + NET_CLIENT_RING) {
    c->stats.uiRejected++;
    return;
  }
  tNetClientStreamEntry& slot = c->aStream[ring(entry.uiSequence)];
  // apply_stream empties a slot once its entry is used, so a filled slot is still waiting. The
  // first copy stays: a repeat is merely stale, a different number is an error.
  if (slot.ucValid) {
    if (slot.uiSequence == entry.uiSequence)
      c->stats.uiStale++;
    else
      c->stats.uiRejected++;
    return;
  }
  slot = entry;
  slot.ucValid = 1;
}

// One entry of the event stream into the client's view of the race.
bool apply_stream_entry(tNetClient* c, const tNetClientStreamEntry& e) {
  if (e.ucType == NET_MSG_CHANGED_CHUNKS) {
    for (int i = 0; i < e.ucCount; ++i) NetSimApplyChunk(&e.aChunks[i]);
    return true;
  }
  const tNetSimEvent& v = e.event;
  const int car = v.ucCar;
  switch (v.ucKind) {
    case NET_EVENT_LAP:
      c->aucLapEvent[car] = 1;
      // The event carries a lap index and the count is one higher: a value of 2 is stored as 3.
      c->aucLapCount[car] = static_cast<uint8_t>(v.iValue + 1);
      // Converts milliseconds to seconds: 83456 becomes 83.456.
      Car[car].shown_lap_time = static_cast<float>(v.iValue2) / 1000.0f;
      Car[car].lap_time = 0;
      break;
    case NET_EVENT_FINISHED:
      c->aucOut[car] = 1;
      c->aucOwner[car] = v.ucOwner;
      c->aucFinish[car] = static_cast<uint8_t>(v.iValue);
      break;
    case NET_EVENT_ELIMINATED:
      Car[car].last_hit_by = static_cast<uint8_t>(v.iValue);
      c->aucOut[car] = 1;
      c->aucEliminated[car] = 1;
      c->aucOwner[car] = v.ucOwner;
      break;
    case NET_EVENT_PLAYER_LEFT:
      c->aucLeft[car] = 1;
      if (v.iValue2 == 2) c->aucLeft[v.iValue] = 1;
      break;
    case NET_EVENT_PLAYER_REJOINED:
      // A number outside 0 to 15 leaves the flags alone, since they have 16 entries.
      if (car < 16) c->aucLeft[car] = 0;
      if (v.iValue >= 0 && v.iValue < 16) c->aucLeft[v.iValue] = 0;
      break;
    case NET_EVENT_PHASE:
      if (!NetRacePhaseAdvance(&c->phase, v.iValue)) return false;
      break;
    case NET_EVENT_RESULTS: {
      int out = 0, owned = 0;
      for (int i = 0; i < 16; ++i) {
        out += c->aucOut[i];
        // aucOut has to be tested first: the owner of a car that is still racing is 0 from the
        // initial clearing, which would otherwise count as a player. 255 means no owner.
        owned += c->aucOut[i] && c->aucOwner[i] != 255;
      }
      // Results are accepted only in phase 2 and only if they agree with the events already
      // applied. With three cars out, one of them without an owner, the event must say 3 and 2.
      if (c->phase.ucPhase != 2 || v.iValue != out || v.iValue2 != owned) return false;
      c->iResultsOut = v.iValue;
      c->iResultsPlayers = v.iValue2;
      c->bResultsReady = true;
      break;
    }
    case NET_EVENT_TAKEDOWN:
      c->aucTakedownEvent[car] = 1;
      c->aucTakedowns[car] = static_cast<uint8_t>(v.iValue2);
      break;
    default:
      break;
  }
  return true;
}

// Applies waiting entries strictly in sequence, up to what the newest snapshot covers, so no event
// is shown before the host state that includes it. With 4 applied, 7 covered and only 5 and 7
// present, it applies 5 and stops; 7 waits for 6.
void apply_stream(tNetClient* c) {
  while (c->uiLastApplied < c->uiCovered) {
    tNetClientStreamEntry& e = c->aStream[ring(static_cast<int64_t>(c->uiLastApplied) + 1)];
    if (!e.ucValid || e.uiSequence != c->uiLastApplied + 1) break;
    // A refused entry is counted but still used up; otherwise it would block the stream for good.
    if (!apply_stream_entry(c, e)) c->stats.uiRejected++;
    e.ucValid = 0;
    c->uiLastApplied++;
    c->stats.uiStreamApplied++;
  }
}

}  // namespace

// ---- life ----

tNetClient* NetClientCreate(tNetClientSession* session, tNetClientLobby* lobby) {
  if (!session || !lobby) return nullptr;
  auto* c = static_cast<tNetClient*>(std::calloc(1, sizeof(tNetClient)));
  if (!c) return nullptr;
  c->pSession = session;
  c->pLobby = lobby;
  c->dRateFactor = 1;
  // Messages may arrive from here on, but NetClientOnMessage drops them until bStarted is set.
  NetClientLobbySetRaceCallback(lobby, NetClientOnMessage, c);
  return c;
}

void NetClientDestroy(tNetClient* c) {
  if (!c) return;
  // Hook and puppet flags are shared by the whole game, so only the client that holds them may
  // reset them.
  if (net_active_client == c) {
    net_tick_hook = nullptr;
    net_active_client = nullptr;
    std::memset(net_puppet_flags, 0, sizeof net_puppet_flags);
    for (int i = 0; i < c->nGroup; ++i) NetSimClearSmoothing(c->abyGroup[i]);
  }
  // Unregisters only its own callback, in case the lobby has meanwhile been given to another
  // client.
  if (c->pLobby && c->pLobby->pRaceUser == c) NetClientLobbySetRaceCallback(c->pLobby, nullptr, nullptr);
  std::free(c);
}

// Returns 1 on success and 0 when the race cannot start. The refusals all come before the first
// write to the client or the game's globals, so a failed start leaves both as they were.
int NetClientStart(tNetClient* c) {
  if (!c || c->bStarted || net_mode != NET_MODE_MODERN || (net_active_client && net_active_client != c)) return 0;
  uint32_t start = 0;
  tRaceSettings settings;
  if (!NetClientLobbyStartValue(c->pLobby, &start) || !NetClientSessionGetSettings(c->pSession, &settings)) return 0;
  // The tick rate is a divisor later, and the per-car arrays here hold 16 entries.
  if (!settings.usTickRate || numcars < 1 || numcars > 16) return 0;
  int slot_of_car[16];
  int gearbox[16] = {};
  for (int& s : slot_of_car) s = -1;
  uint8_t group[2] = {255, 255};
  int group_count = 0;
  const int self = NetClientSessionPeerIndex(c->pSession);
  for (int i = 0; i < NET_LOBBY_SLOTS; ++i) {
    tNetLobbySlot s;
    if (!NetClientLobbyGetSlot(c->pLobby, i, &s) || s.ucState != NET_SLOT_RACING) continue;
    const uint8_t cars[2] = {s.ucCar1, s.ucCar2};
    for (uint8_t car : cars) {
      if (car == NET_NO_CAR) continue;
      // A car may belong to one slot only; a second claim, or a number beyond the cars in the
      // race, stops the start.
      if (car >= numcars || slot_of_car[car] >= 0) return 0;
      slot_of_car[car] = i;
      gearbox[car] = s.ucGearbox;
      // The cars of our own slot form the group, Car1 before Car2. This order decides which input
      // word and which stored tail belongs to which car.
      if (i == self && group_count < 2) group[group_count++] = car;
    }
  }
  if (!group_count) return 0;
  for (int car = 0; car < 16; ++car) human_flags[car] = slot_of_car[car] >= 0 ? gearbox[car] : 0;
  const uint64_t now = now_ms(c);
  std::memset(&c->stats, 0, sizeof c->stats);
  clear_histories(c);
  clear_received(c);
  std::memset(&c->stage, 0, sizeof c->stage);
  c->settings = settings;
  c->dFramesPerMs = settings.usTickRate / 1000.0;
  // 600 ms in frames, rounded up: at 36 frames a second 21.6 becomes 22.
  c->iMaxSnapshotAge = static_cast<int32_t>((static_cast<int64_t>(settings.usTickRate) * 600 + 999) / 1000);
  // Half a second of frames, held between 16 and 64: 36 a second gives 18, 200 a second gives 64.
  int window = settings.usTickRate <= 32 ? 16 : settings.usTickRate / 2;
  c->iRollbackWindow = window > 64 ? 64 : window;
  c->abyGroup[0] = group[0];
  c->abyGroup[1] = group[1];
  c->nGroup = group_count;
  c->iStartFrame = static_cast<int32_t>(start);
  // One before the start, so the first local step computes the start frame itself. The
  // verification and status marks below start there for the same reason.
  c->iPredictedFrame = c->iResimFrame = c->iStartFrame - 1;
  c->iRunningFrame = c->iStartFrame;
  c->iLastVerified = c->iLastStatus = c->iStageFrame = c->iDeferredFrame = c->iStartFrame - 1;
  c->ullClockStart = c->ullLastUpdate = c->ullLastExtraChange = c->ullNewestArrival = c->ullHighLatency =
      c->ullRecovery = c->ullLastResyncRequest = now;
  c->bFirstInterval = true;
  c->dFramesDue = 0;
  c->iInputDelay = 0;
  c->iExtraDelay = 0;
  c->uiLastApplied = c->uiCovered = 0;
  NetPauseRecordInit(&c->phase);
  c->dRateFactor = 1;
  // NetClientTick uses this delay, so it needs a value before the first clock update; 50 is also
  // the lower limit applied there.
  c->stats.fInterpDelayMs = 50;
  c->iMode = 0;
  c->iStreak = 0;
  c->iResync = 0;
  c->iLastBeaconFrame = 0;
  c->bBeacon = c->bOffsetValid = c->bCatchUpDone = c->bResultsReady = c->bVerified = false;
  // No frame is the end frame yet; take_race_end tests for values from 0 up.
  c->iEndFrame = -1;
  c->bOver = false;
  // Cars outside the group become puppets moved from snapshots, while our own are left to the
  // local simulation.
  for (int car = 0; car < 16; ++car) NetSimSetPuppet(car, !own_car(c, car));
  for (int i = 0; i < c->nGroup; ++i) NetSimClearSmoothing(c->abyGroup[i]);
  net_active_client = c;
  net_tick_hook = NetClientTick;
  c->bStarted = true;
  return 1;
}

// ---- the clock ----

void NetClientUpdateClock(tNetClient* c) {
  if (!c || !c->bStarted) return;
  const uint64_t now = now_ms(c);
  const uint64_t dt = net_ms_since(now, c->ullLastUpdate);
  // The stored time never runs backwards, so a step back of the clock cannot make the same span
  // count twice.
  c->ullLastUpdate = now > c->ullLastUpdate ? now : c->ullLastUpdate;
  if (dt) {
    // A running mean with weight one tenth. Calls within the same millisecond are skipped, as they
    // would drag it towards 0.
    c->dFrameIntervalMs = c->bFirstInterval ? static_cast<double>(dt) : c->dFrameIntervalMs + 0.1 * (dt - c->dFrameIntervalMs);
    c->bFirstInterval = false;
  }
  // Extra frames earned by missed inputs wear off one at a time, after 10 seconds without a
  // change.
  if (c->iExtraDelay > 0 && net_ms_since(now, c->ullLastExtraChange) >= 10000) {
    c->iExtraDelay--;
    c->ullLastExtraChange = now;
  }
  const double rtt = rtt_ms(c), jitter = jitter_ms(c);
  const double frame_ms = 1000.0 / c->settings.usTickRate;
  // Puppets are drawn late by one snapshot interval plus twice the jitter, held between 50 and 250
  // ms. With 10 ms jitter and a snapshot every 2 frames at 50 a second this is 20 + 40 = 60 ms.
  double interp = 2 * jitter + c->settings.ucSnapshotInterval * frame_ms;
  interp = interp < 50 ? 50 : interp > 250 ? 250 : interp;
  c->stats.fInterpDelayMs = static_cast<float>(interp);
  // The lead an input needs: frame interval, jitter, half the round trip and one tick. With 16 + 4
  // + 30 + 20 = 70 ms at 50 frames a second that is 3.5 frames, so the delay becomes 4.
  const double l = (c->dFrameIntervalMs + jitter + rtt / 2 + frame_ms) * c->dFramesPerMs;
  // Rises as soon as the need exceeds it but falls only when the need is more than 1.25 frames
  // lower, which keeps it from flickering. A delay of 4 stays at a need of 2.8 and drops to 3 at
  // 2.7.
  if (l > c->iInputDelay || l < c->iInputDelay - 1.25) c->iInputDelay = static_cast<int32_t>(std::ceil(l));
  if (c->iInputDelay < 1) c->iInputDelay = 1;
  if (c->iInputDelay > 40) c->iInputDelay = 40;
  // While resyncing no frames build up. The request goes out at once if flagged, then again each
  // time the interval has passed, but only while the session is joined.
  if (c->iResync) {
    c->dFramesDue = 0;
    if (NetClientSessionState(c->pSession) == NET_CLIENT_JOINED &&
        (c->bResyncRequestNow || net_ms_since(now, c->ullLastResyncRequest) >= NET_CLIENT_RESYNC_REQUEST_MS)) {
      NetConnectionSend(NetClientSessionConnection(c->pSession), NET_MSG_RESYNC_REQUEST, NET_MSG_RELIABLE_ORDERED,
                        nullptr, 0);
      c->ullLastResyncRequest = now;
      c->bResyncRequestNow = false;
    }
    c->dRateFactor = 1;
    publish_stats(c);
    return;
  }
  const int eff = effective_delay(c);
  if (!c->phase.ucPaused) {
    const int h = static_cast<int>(std::ceil(c->dFramesPerMs * rtt / 2));
    if (c->iMode == 0) {
      // Host news would then arrive too late for a rollback to reach. ullHighLatency holds the
      // last moment it still fitted, so the excess must last 2 seconds before the mode changes.
      if (h + eff > c->iRollbackWindow) {
        if (net_ms_since(now, c->ullHighLatency) >= 2000) NetClientEnterDelayedMode(c);
      } else {
        c->ullHighLatency = now;
      }
    } else {
      const uint64_t delayed = static_cast<uint64_t>(c->stats.uiDelayedMs) + dt;
      // The sum is built in 64 bits and stops at the largest 32-bit value instead of wrapping to
      // 0.
      c->stats.uiDelayedMs = delayed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(delayed);
      // Going back needs a clear margin for 3 seconds: with a window of 18 the sum may be at most
      // 15.3. Only a wish is noted here, because the switch needs a rollback, which
      // NetClientStepLocal does.
      if (h + eff <= 0.85 * c->iRollbackWindow) {
        if (net_ms_since(now, c->ullRecovery) >= 3000) c->bSwitchBack = true;
      } else {
        c->ullRecovery = now;
      }
    }
  }
  if (c->bOffsetValid) {
    const double t = static_cast<double>(net_ms_since(now, c->ullClockStart)) * c->dFramesPerMs + c->dClockOffset;
    // How many frames we are ahead of the target, which is the host's estimated frame plus the
    // delay. Predicted frame 100 with 0.5 due, host at 95 and a delay of 4 give 100.5 - 99 = 1.5.
    const double u = c->dFramesDue + (static_cast<double>(c->iPredictedFrame) - c->iStartFrame) - (eff + t);
    if (!c->bCatchUpDone) {
      // Once per race a client that starts behind gets the missing frames at once, at most 48;
      // later errors are corrected through the rate alone.
      if (u < 0) c->dFramesDue += -u < 48 ? -u : 48;
      c->bCatchUpDone = true;
    }
    // Steers back by 5 percent per frame of error: 1.5 frames ahead gives 0.925. The limits of 0.9
    // and 1.1 are reached at 2 frames.
    double rate = 1 - 0.05 * u;
    c->dRateFactor = rate < 0.9 ? 0.9 : rate > 1.1 ? 1.1 : rate;
    c->dLastClockError = u;
    c->stats.fHostFrame = static_cast<float>(t);
    c->stats.fClockError = static_cast<float>(u);
  }
  if (c->phase.ucPaused) {
    c->dFramesDue = 0;
    // No step runs while paused, and every step first applies the events
    // its newest snapshot covers: those the host's snapshot of the frame it
    // paused on covers are shown now (the next step finds them applied, as
    // it would have made them before its tick).
    if (!c->bOver) NetClientApplyCoveredEvents(c);
  } else {
    c->dFramesDue += static_cast<double>(dt) * c->dFramesPerMs * c->dRateFactor;
  }
  publish_stats(c);
}

// Gives whole frames only; the fraction stays in dFramesDue and counts towards the next one.
int NetClientFramesDue(const tNetClient* c) {
  if (!c || !c->bStarted || c->iResync || c->phase.ucPaused || c->dFramesDue < 1) return 0;
  return static_cast<int>(c->dFramesDue);
}

// ---- messages ----

void NetClientOnMessage(void* user, const tNetReceivedMessage* m) {
  auto* c = static_cast<tNetClient*>(user);
  if (!c || !m || !c->bStarted) return;
  switch (m->ucType) {
    case NET_MSG_FULL_SNAPSHOT: {
      tNetSimSnapshot s;
      if (!NetSimDecodeFullSnapshot(m->aPayload, m->usLength, &s) || !snapshot_fits(s)) {
        c->stats.uiRejected++;
        return;
      }
      apply_host_frame(c, s, false);
      return;
    }
    case NET_MSG_DELTA_SNAPSHOT: {
      uint32_t frame = 0, base_frame = 0;
      // The base frame has to be known before decoding, because the delta is applied to that
      // stored snapshot.
      if (!NetSimPeekDeltaSnapshot(m->aPayload, m->usLength, &frame, &base_frame)) {
        c->stats.uiRejected++;
        return;
      }
      const int base_at = static_cast<int32_t>(base_frame);
      const tNetSimSnapshot* base = c->bSnapshot && within_age(c, base_at) ? snapshot_at(c, base_at) : nullptr;
      if (!base) {
        // A missing base is counted apart from rejects: the message may be sound, but its base has
        // expired or was not received.
        c->stats.uiMissingBases++;
        return;
      }
      tNetSimSnapshot s;
      // The decoded frame must agree with the one read in advance.
      if (!NetSimDecodeDeltaSnapshot(base, m->aPayload, m->usLength, &s) || s.iFrame != static_cast<int32_t>(frame) ||
          !snapshot_fits(s)) {
        c->stats.uiRejected++;
        return;
      }
      apply_host_frame(c, s, true);
      return;
    }
    case NET_MSG_OWN_CARS: {
      tNetOwnCars own;
      if (!NetSimDecodeOwnCars(m->aPayload, m->usLength, &own) || own.ucCount != c->nGroup) {
        c->stats.uiRejected++;
        return;
      }
      // The count was matched above; now each car must also be one of ours.
      for (int i = 0; i < own.ucCount; ++i)
        if (!own_car(c, own.aucCars[i])) {
          c->stats.uiRejected++;
          return;
        }
      if (c->bSnapshot && static_cast<int64_t>(own.iFrame) < static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge) {
        c->stats.uiStale++;
        return;
      }
      tNetClientTailEntry& e = c->aTails[ring(own.iFrame)];
      std::memset(&e, 0, sizeof e);
      e.iFrame = own.iFrame;
      // Sorts the tails into group order, whatever order the message uses, since readers index
      // them by group position.
      for (int g = 0; g < c->nGroup; ++g)
        for (int i = 0; i < own.ucCount; ++i)
          if (own.aucCars[i] == c->abyGroup[g]) e.aTails[g] = own.aTails[i];
      e.ucValid = 1;
      c->stats.uiOwnCarMessages++;
      NetClientApplyConfirmedStatus(c);
      if (c->iResync == 2) NetClientResync(c);
      return;
    }
    case NET_MSG_RACE_EVENT:
    case NET_MSG_CHANGED_CHUNKS:
      take_stream(c, *m);
      return;
    case NET_MSG_PAUSE: {
      tNetPauseRecord p;
      if (m->ucFlags != NET_MSG_RELIABLE_ORDERED || !NetPauseRecordDecode(m->aPayload, m->usLength, &p)) {
        c->stats.uiRejected++;
        return;
      }
      // Accepts by sequence number, so a repeated or overtaken record does not change the pause.
      if (!NetPauseRecordAccept(&c->phase, p.usSequence, p.ucPaused)) {
        c->stats.uiStale++;
        return;
      }
      c->stats.uiPauseRecords++;
      // Restarts the time base, so that the span around a pause or resume does not turn into a
      // burst of frames.
      c->dFramesDue = 0;
      c->ullLastUpdate = now_ms(c);
      return;
    }
    case NET_MSG_BEACON: {
      tNetBeacon b;
      if (!NetDecodeBeacon(m->aPayload, m->usLength, &b)) {
        c->stats.uiRejected++;
        return;
      }
      if (c->bBeacon && b.iHostFrame < c->iLastBeaconFrame) {
        c->stats.uiStale++;
        return;
      }
      const uint64_t now = now_ms(c);
      // The same sample as from a snapshot, less half a frame, so beacons and snapshots feed one
      // offset.
      offset_sample(c, static_cast<double>(b.iHostFrame) - c->iStartFrame - 0.5 + rtt_ms(c) * 0.5 * c->dFramesPerMs -
                           static_cast<double>(net_ms_since(now, c->ullClockStart)) * c->dFramesPerMs);
      // New misses at the host add a frame of delay, up to 4, only while our clock is within one
      // frame of its target; otherwise the clock error itself may be the cause. The first beacon
      // merely sets the count to compare with.
      if (c->bBeacon && c->bCatchUpDone && b.usMisses > c->stats.uiHostMisses && std::fabs(c->dLastClockError) < 1 &&
          c->iExtraDelay < 4) {
        c->iExtraDelay++;
        c->ullLastExtraChange = now;
      }
      c->bBeacon = true;
      c->iLastBeaconFrame = b.iHostFrame;
      c->stats.uiHostMisses = b.usMisses;
      c->stats.uiHostTooEarly = b.usTooEarly;
      c->stats.nHostLead = b.nLead;
      c->stats.uiBeacons++;
      return;
    }
    case NET_MSG_STAGE_CONTROL:
    case NET_MSG_STAGE_CARS:
    case NET_MSG_STAGE_SLOTS:
    case NET_MSG_STAGE_CHUNKS:
    case NET_MSG_STAGE_END:
      NetClientOnStageMessage(c, m);
      return;
    default:
      return;
  }
}

// ---- status and events ----

int NetClientApplyStatus(tNetClient* c, int frame, int force) {
  // Returns 1 when the status is in place, 0 when snapshot or tails are missing and -1 when a
  // state fails its check. Without force, a frame no newer than the last one applied counts as
  // done.
  if (!c) return 0;
  if (!force && frame <= c->iLastStatus && c->bStatusApplied) return 1;
  tNetSimCarState states[2];
  const int r = confirmed_states(c, frame, states);
  if (r <= 0) return r;
  for (int i = 0; i < c->nGroup; ++i) NetSimApplyCarStatus(c->abyGroup[i], &states[i]);
  c->iLastStatus = frame;
  c->bStatusApplied = true;
  return 1;
}

// Applies the newest host status that has both parts. It searches backwards, passes over frames we
// have not predicted yet, and ends at the frame applied last, so status does not go back in time.
void NetClientApplyConfirmedStatus(tNetClient* c) {
  if (!c || !c->bSnapshot) return;
  for (int64_t f = c->iNewestSnapshot; f >= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge; --f) {
    const int frame = static_cast<int>(f);
    if (frame > c->iPredictedFrame) continue;
    if (c->bStatusApplied && frame <= c->iLastStatus) return;
    if (!snapshot_at(c, frame) || !tails_at(c, frame)) continue;
    // Force is fine here, as the loop has already compared the frame with the last status.
    NetClientApplyStatus(c, frame, 1);
    return;
  }
}

// Writes the noted events into the game's globals. The totals are counted afresh each time, so it
// can be repeated after a rollback or a tick to restore the host's verdicts.
void NetClientApplyRaceEvents(tNetClient* c) {
  if (!c) return;
  int out = 0, players_out = 0, eliminated = 0;
  const int cars = numcars < 16 ? numcars : 16;
  for (int i = 0; i < cars; ++i) {
    tCar& car = Car[i];
    if (c->aucLeft[i]) human_flags[i] = 0;
    if (c->aucLapEvent[i]) {
      // Laps are only raised, so a local car that is already further on is not set back.
      if (car.laps_done < c->aucLapCount[i]) car.laps_done = c->aucLapCount[i];
      if (car.lap < static_cast<int8_t>(c->aucLapCount[i])) car.lap = static_cast<int8_t>(c->aucLapCount[i]);
    }
    if (c->aucTakedownEvent[i]) car.kills = c->aucTakedowns[i];
    if (c->aucOut[i]) {
      out_flags[i] = -1;
      ++out;
      if (c->aucOwner[i] != 255) ++players_out;
      // An eliminated car gets no finishing place. For the others the place is checked before it
      // indexes race_order.
      if (c->aucEliminated[i]) ++eliminated;
      else if (c->aucFinish[i] < cars) {
        car.race_position = c->aucFinish[i];
        race_order[c->aucFinish[i]] = i;
      }
    }
  }
  cars_finished = out;
  humans_finished = players_out;
  cars_out = eliminated;
  // Once the results are in, the host's totals replace the counts made here.
  if (c->bResultsReady) {
    cars_finished = c->iResultsOut;
    humans_finished = c->iResultsPlayers;
  }
}

void NetClientApplyCoveredEvents(tNetClient* c) {
  if (!c || !c->bStarted) return;
  apply_stream(c);
  NetClientApplyRaceEvents(c);
}

// Records the state after a frame for later checks and rollbacks. Returns 0 if a car cannot be
// captured.
int NetClientSnapshotStore(tNetClient* c, int frame, int with_cars) {
  if (!c) return 0;
  if (with_cars) {
    tNetSimCarState states[2];
    // Captures the whole group before storing any of it, so a failure leaves no half-written
    // frame.
    for (int i = 0; i < c->nGroup; ++i)
      if (!NetSimCaptureCar(c->abyGroup[i], &states[i])) return 0;
    for (int i = 0; i < c->nGroup; ++i) {
      tNetClientCarEntry& e = c->aPredicted[i][hist(frame)];
      e.iFrame = frame;
      e.state = states[i];
      e.ucValid = 1;
    }
  }
  tNetClientGameEntry& g = c->aGames[hist(frame)];
  NetSimSaveState(&g.state);
  for (int i = 0; i < c->nGroup; ++i) g.aOwnRecords[i] = Car[c->abyGroup[i]];
  g.iFrame = frame;
  g.ucValid = 1;
  return 1;
}

// Gives up prediction: our own cars become puppets too and follow the host's snapshots. The stored
// predictions are wiped so they are not compared later, and both timers start again.
void NetClientEnterDelayedMode(tNetClient* c) {
  if (!c || c->iMode != 0) return;
  c->iMode = 1;
  c->stats.iTransitions++;
  c->ullHighLatency = c->ullRecovery = now_ms(c);
  c->bSwitchBack = false;
  std::memset(c->aPredicted, 0, sizeof c->aPredicted);
  for (int i = 0; i < c->nGroup; ++i) {
    NetSimSetPuppet(c->abyGroup[i], 1);
    NetSimClearSmoothing(c->abyGroup[i]);
  }
}

// Each message carries the last NET_INPUT_MAX_FRAMES frames ending with this one, so the next
// message makes up for a lost one. It also reports the newest snapshot we hold, or 0 for none.
int NetClientSendInput(tNetClient* c, int frame) {
  if (!c) return 0;
  tNetInputMessage in;
  std::memset(&in, 0, sizeof in);
  in.iFirstFrame = frame - (NET_INPUT_MAX_FRAMES - 1);
  in.iAckFrame = c->bSnapshot ? c->iNewestSnapshot : 0;
  in.ucFrames = NET_INPUT_MAX_FRAMES;
  in.ucCars = static_cast<uint8_t>(c->nGroup);
  for (int i = 0; i < NET_INPUT_MAX_FRAMES; ++i) {
    const int f = in.iFirstFrame + i;
    const tNetClientInputEntry& e = c->aInputs[hist(f)];
    // Frames before the start, or no longer in the history, go out as zero words.
    if (f < c->iStartFrame || !e.ucValid || e.iFrame != f) continue;
    in.auiWords[i][0] = e.auiWords[0];
    in.auiWords[i][1] = e.auiWords[1];
  }
  uint8_t payload[NET_INPUT_HEADER + 4 * NET_INPUT_MAX_FRAMES * 2];
  const int n = NetEncodeInput(&in, payload, sizeof payload);
  if (!n || !NetConnectionSend(NetClientSessionConnection(c->pSession), NET_MSG_INPUT, 0, payload, n)) return 0;
  c->stats.uiInputsSent++;
  return 1;
}

// Only marks the need and stops the stepping; the message itself leaves with the next clock update
// while joined. A resync already under way is not restarted.
void NetClientRequestResync(tNetClient* c) {
  if (!c || c->iResync) return;
  c->iResync = 1;
  c->dFramesDue = 0;
  std::memset(&c->stage, 0, sizeof c->stage);
  c->bResyncRequestNow = true;
}

// ---- the local step ----

int NetClientStatesMatch(const tNetSimCarState* p, const tNetSimCarState* q) {
  if (!p || !q) return 0;
  const tNetSimCarCore& a = p->core;
  const tNetSimCarCore& b = q->core;
  const double dx = a.fWorldPosX - b.fWorldPosX, dy = a.fWorldPosY - b.fWorldPosY, dz = a.fWorldPosZ - b.fWorldPosZ;
  // The limit is a distance of 0.5: offsets of 0.3 and 0.4 just pass. Written as a negated
  // comparison, so a NaN counts as a mismatch.
  if (!(dx * dx + dy * dy + dz * dz <= 0.25)) return 0;
  const int16_t aa[4] = {a.nWorldRoll, a.nWorldPitch, a.nWorldYaw, a.nWorldTravelYaw};
  const int16_t ab[4] = {b.nWorldRoll, b.nWorldPitch, b.nWorldYaw, b.nWorldTravelYaw};
  for (int i = 0; i < 4; ++i)
    if (NetClientAngleDifference(aa[i], ab[i]) > 91) return 0;
  if (!(std::fabs(a.fSpeed - b.fSpeed) <= 1.0f)) return 0;
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(a.afMotion[i] - b.afMotion[i]) <= 1.0f)) return 0;
  if (a.nCurChunk != b.nCurChunk || a.nRefChunk != b.nRefChunk || a.nLastChunk != b.nLastChunk ||
      a.nSpinRate != b.nSpinRate || a.cGear != b.cGear || a.ucDriveState != b.ucDriveState)
    return 0;
  // Tail floats are compared bit by bit, without the tolerance used for the core: these values are
  // expected to come out identical.
  const tNetSimCarTail& s = p->tail;
  const tNetSimCarTail& t = q->tail;
  // The shake offsets are drawn from the race's random generator, which a
  // client (it simulates only its own cars) never shares with the host;
  // they only move the drawn body, so they are not compared.
  if (std::memcmp(&s.fBaseSpeed, &t.fBaseSpeed, 4) || std::memcmp(&s.fSpeedAdjust, &t.fSpeedAdjust, 4) ||
      std::memcmp(&s.fPower, &t.fPower, 4) || std::memcmp(&s.fRpm, &t.fRpm, 4) ||
      std::memcmp(&s.fHealth, &t.fHealth, 4) || s.iEngine != t.iEngine || s.iRespawnToggle != t.iRespawnToggle ||
      s.aiSteer[0] != t.aiSteer[0] || s.aiSteer[1] != t.aiSteer[1] || s.anTimers[0] != t.anTimers[0] ||
      s.anTimers[1] != t.anTimers[1] || s.ucEngineStartTimer != t.ucEngineStartTimer || s.ucThrottle != t.ucThrottle ||
      std::memcmp(s.aucStatus, t.aucStatus, 4))
    return 0;
  return 1;
}

int NetClientAngleDifference(int a, int b) {
  const int d = NetSimAngleDelta(a, b);
  return d < 0 ? -d : d;
}

// Computes one frame and returns its number, or 0 if it was not run; the owed frame is then not
// spent. The order matters: host events and status first, then correction of the past, then the
// new tick, then the record of its result.
int NetClientStepLocal(tNetClient* c, const uint32_t* words) {
  if (!c || !words || !c->bStarted || c->phase.ucPaused || c->iResync || c->dFramesDue < 1) return 0;
  const int n = c->iPredictedFrame + 1;
  NetSimDecaySmoothing();
  apply_stream(c);
  NetClientApplyRaceEvents(c);
  NetClientApplyConfirmedStatus(c);

  // Moving sections as the host has them, advanced to the predicted frame.
  for (int64_t f = c->iNewestSnapshot; c->bSnapshot && f >= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge;
       --f) {
    const tNetSimSnapshot* s = f <= c->iPredictedFrame ? snapshot_at(c, static_cast<int>(f)) : nullptr;
    if (!s) continue;
    // Too wide a gap to advance the sections across; they are left as they are.
    if (static_cast<int64_t>(c->iPredictedFrame) - s->iFrame > 10000) break;
    tNetSimMovingSectionState states[NET_SIM_MAX_MOVING_SECTIONS], live[NET_SIM_MAX_MOVING_SECTIONS];
    std::memcpy(states, s->aMoving, sizeof states);
    for (int i = 0; i < s->ucMovingSections; ++i)
      if (!NetSimAdvanceMovingSection(i, &states[i], c->iPredictedFrame - s->iFrame)) return 0;
    NetSimCaptureMovingSections(live);
    // Writes the live sections only if they differ. A snapshot of frame 200 at predicted frame 206
    // is advanced 6 ticks before this comparison.
    if (std::memcmp(states, live, sizeof(tNetSimMovingSectionState) * s->ucMovingSections) != 0) {
      if (!NetSimApplyMovingSections(states)) return 0;
      c->stats.uiRampCorrections++;
    }
    break;
  }

  // Verification of the prediction against the newest confirmed frame.
  if (c->iMode == 0) {
    // Takes the newest snapshot that is not yet verified and not ahead of us. One frame is handled
    // per step.
    for (int64_t f = c->iNewestSnapshot; c->bSnapshot && f > c->iLastVerified &&
                                         f >= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge;
         --f) {
      const int v = static_cast<int>(f);
      if (v > c->iPredictedFrame || !snapshot_at(c, v)) continue;
      bool have = tails_at(c, v) && game_at(c, v) && snapshot_at(c, v)->ucCars == numcars;
      for (int i = 0; i < c->nGroup && have; ++i) have = predicted_at(c, i, v) != nullptr;
      if (!have) {
        // Tails or predictions may be absent. The frame is counted once as deferred and looked at
        // again in the next step.
        if (c->iDeferredFrame != v) {
          c->iDeferredFrame = v;
          c->stats.uiDeferred++;
        }
        break;
      }
      tNetSimCarState confirmed[2];
      if (confirmed_states(c, v, confirmed) < 0) {
        // Drops the bad tails so the same data is not tested in each step; a new message can fill
        // the slot again.
        c->aTails[ring(v)].ucValid = 0;
        c->stats.uiRejected++;
        break;
      }
      bool match = true;
      for (int i = 0; i < c->nGroup && match; ++i) match = NetClientStatesMatch(predicted_at(c, i, v), &confirmed[i]);
      if (match) {
        c->iLastVerified = v;
        c->bVerified = true;
        if (c->iStreak > 0) c->iStreak--;
        NetClientApplyStatus(c, v, 1);
      } else if (static_cast<int64_t>(c->iPredictedFrame) - v <= c->iRollbackWindow) {
        if (!NetClientRollback(c, v)) {
          NetClientRequestResync(c);
          return 0;
        }
      } else {
        if (c->iStreak < 3) c->iStreak++;
        // Too old to replay. The frame is marked as handled so that it adds to the streak only
        // once; at 3 the mode changes, while each match takes one off.
        c->iLastVerified = v;
        if (c->iStreak >= 3) NetClientEnterDelayedMode(c);
      }
      break;
    }
  }

  // Back from delayed controls: the newest fully confirmed frame.
  if (c->iMode == 1 && c->bSwitchBack) {
    // Without a confirmed frame bSwitchBack stays set, and the next step tries again.
    int found = -1;
    for (int64_t f = c->iNewestSnapshot; c->bSnapshot && f >= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge;
         --f) {
      tNetSimCarState confirmed[2];
      if (f <= c->iPredictedFrame && confirmed_states(c, static_cast<int>(f), confirmed) == 1) {
        found = static_cast<int>(f);
        break;
      }
    }
    if (found >= 0) {
      // The cars must stop being puppets before the rollback, so that the replay simulates them.
      // If it fails they become puppets again and the host is asked for its state.
      for (int i = 0; i < c->nGroup; ++i) NetSimSetPuppet(c->abyGroup[i], 0);
      if (!NetClientRollback(c, found)) {
        for (int i = 0; i < c->nGroup; ++i) NetSimSetPuppet(c->abyGroup[i], 1);
        NetClientRequestResync(c);
        return 0;
      }
      c->iMode = 0;
      c->iStreak = 0;
      c->bSwitchBack = false;
      c->stats.iTransitions++;
      c->ullHighLatency = now_ms(c);
    }
  }

  // The frame itself.
  NetClientApplyRaceEvents(c);
  // Stored before the tick, so that the message to the host and the simulation use the same masked
  // words.
  tNetClientInputEntry& in = c->aInputs[hist(n)];
  in.iFrame = n;
  in.auiWords[0] = NetSimMaskControls(words[0]);
  in.auiWords[1] = c->nGroup > 1 ? NetSimMaskControls(words[1]) : 0;
  in.ucValid = 1;
  uint32_t frame_words[16] = {};
  // From group order to car number, the order the simulation expects.
  for (int i = 0; i < c->nGroup; ++i) frame_words[c->abyGroup[i]] = in.auiWords[i];
  if (!NetSimPushInputFrame(frame_words, 16)) return 0;
  NetClientSendInput(c, n);
  // Set for this tick only and then given back its earlier value.
  const int32_t authority = net_sim_authority;
  net_sim_authority = 1;
  // NetClientTick works out its render time from this frame, so it has to be set before the tick.
  c->iRunningFrame = n;
  control_tick_once();
  net_sim_authority = authority;
  c->iPredictedFrame = c->iResimFrame = n;
  c->dFramesDue -= 1;
  c->stats.uiLocalSteps++;
  c->stats.iLastSteppedFrame = n;
  // Status and events go in before the state is stored, so the history holds the frame as the host
  // has confirmed it so far.
  NetClientApplyConfirmedStatus(c);
  NetClientApplyRaceEvents(c);
  NetClientSnapshotStore(c, n, c->iMode == 0);
  publish_stats(c);
  return n;
}

// ---- puppets ----

void NetClientTick() {
  tNetClient* c = net_active_client;
  if (!c || !c->bStarted) return;
  c->stats.uiTickHookCalls++;
  // The render time in frames from the start. Frame 100 with a delay of 4 and 50 ms at 50 frames a
  // second gives 100 - 4 - 2.5 = 93.5.
  const double r = (static_cast<double>(c->iRunningFrame) - c->iStartFrame) - effective_delay(c) -
                   c->stats.fInterpDelayMs * c->dFramesPerMs;
  c->stats.fRenderFrame = static_cast<float>(r);
  const tNetSimSnapshot *a = nullptr, *b = nullptr, *oldest = nullptr, *newest = nullptr, *previous = nullptr;
  if (c->bSnapshot) {
    // One pass from old to new finds the last snapshot at or before the render time, the first at
    // or after it, and the two newest.
    for (int64_t f = static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge; f <= c->iNewestSnapshot; ++f) {
      const tNetSimSnapshot* s = snapshot_at(c, static_cast<int>(f));
      if (!s) continue;
      const double rel = static_cast<double>(s->iFrame) - c->iStartFrame;
      if (!oldest) oldest = s;
      previous = newest;
      newest = s;
      if (rel <= r) a = s;
      if (rel >= r && !b) b = s;
    }
  }
  const tNetSimSnapshot *from = nullptr, *to = nullptr;
  double t = 1, extrapolate = 0;
  bool stalled = false;
  if (a && b) {
    from = a;
    to = b;
    // Position between the two: frames 92 and 95 at time 93.5 give 0.5. The same snapshot on both
    // sides is taken as it is, which avoids dividing by zero.
    t = a == b ? 1 : (r - (a->iFrame - c->iStartFrame)) / static_cast<double>(b->iFrame - a->iFrame);
  } else if (a) {
    // Past the newest snapshot: hold it and carry the motion on for at most 100 ms. This needs a
    // previous snapshot to take the speed from.
    from = to = newest;
    double x = r - (newest->iFrame - c->iStartFrame);
    const double cap = 100 * c->dFramesPerMs;
    if (x > cap) x = cap;
    extrapolate = previous && x >= 0 ? x : 0;
    c->stats.uiExtrapolations++;
    stalled = true;
  } else if (oldest) {
    // The render time lies before anything stored, so the cars stand at the oldest snapshot.
    from = to = oldest;
    c->stats.uiUnderruns++;
  } else {
    stalled = true;
  }
  c->stats.fInterpPosition = static_cast<float>(t);
  c->stats.ucStalled = stalled ? 1 : 0;
  net_stats.iStalled = c->stats.ucStalled;
  if (!from) return;
  const int cars = numcars < 16 ? numcars : 16;
  for (int car = 0; car < cars && car < from->ucCars && car < to->ucCars; ++car) {
    // Our own cars are passed over here while they are predicted.
    if (!net_puppet_flags[car]) continue;
    tNetSimCarCore pose;
    if (!NetSimInterpolatePose(&from->aCores[car], &to->aCores[car], t, &pose)) continue;
    if (extrapolate > 0 && previous) {
      // Adds a share of the last movement: snapshots 3 frames apart and 1.5 frames past the newest
      // add half of it. Only the position moves on; the rest of the pose stays as in the newest
      // snapshot.
      const double k = extrapolate / static_cast<double>(newest->iFrame - previous->iFrame);
      pose.fWorldPosX += static_cast<float>(k * (newest->aCores[car].fWorldPosX - previous->aCores[car].fWorldPosX));
      pose.fWorldPosY += static_cast<float>(k * (newest->aCores[car].fWorldPosY - previous->aCores[car].fWorldPosY));
      pose.fWorldPosZ += static_cast<float>(k * (newest->aCores[car].fWorldPosZ - previous->aCores[car].fWorldPosZ));
    }
    if (NetSimApplyCarCore(car, &pose))
      c->stats.uiPuppetsMoved++;
    else
      c->stats.uiRejected++;
  }
}

// ---- rejoin and status ----

int NetClientRejoin(tNetClient* c, tNetConnection* connection) {
  if (!c || !c->bStarted || c->iResync || !connection) return 0;
  if (!NetClientSessionRejoin(c->pSession, connection)) return 0;
  clear_histories(c);
  clear_received(c);
  std::memset(&c->stage, 0, sizeof c->stage);
  c->dFramesDue = 0;
  c->iResync = 1;
  // Starts the repeat timer for the resync request, which goes out only once the session is joined
  // again.
  c->ullLastResyncRequest = now_ms(c);
  return 1;
}

// The most serious state comes first: a refusal hides a resync, and a resync hides the notice
// about delayed controls. An empty text means there is nothing to show.
const char* NetClientStatusText(const tNetClient* c) {
  if (!c || !c->bStarted || c->bOver) return "";
  if (NetClientSessionState(c->pSession) == NET_CLIENT_REFUSED)
    return NetJoinRefusalText(NetClientSessionRefusal(c->pSession));
  if (c->iResync)
    return NetClientSessionState(c->pSession) == NET_CLIENT_JOINING ? "Connection lost, retrying" : "Resynchronising";
  if (c->iMode == 1) return "High latency: delayed controls";
  return "";
}

// ---- getters ----

int NetClientFrame(const tNetClient* c) { return c ? c->iPredictedFrame : 0; }

// Unused places are filled with 255; out may be null if only the count is wanted.
int NetClientLocalCars(const tNetClient* c, uint8_t out[2]) {
  if (!c) return 0;
  if (out) {
    out[0] = c->nGroup > 0 ? c->abyGroup[0] : 255;
    out[1] = c->nGroup > 1 ? c->abyGroup[1] : 255;
  }
  return c->nGroup;
}

int NetClientResyncState(const tNetClient* c) { return c ? c->iResync : 0; }
int NetClientIsPaused(const tNetClient* c) { return c && c->bStarted && c->phase.ucPaused; }
int NetClientPhase(const tNetClient* c) { return c ? c->phase.ucPhase : 3; }
int NetClientRaceOver(const tNetClient* c) { return c && c->bOver; }

int NetClientResults(const tNetClient* c, int* out, int* players) {
  if (!c || !c->bResultsReady) return 0;
  if (out) *out = c->iResultsOut;
  if (players) *players = c->iResultsPlayers;
  return 1;
}

// Copies the stats as they stand: the counters are current, the values derived from the clock are
// those of the last publish_stats.
int NetClientStats(const tNetClient* c, tNetClientStats* out) {
  if (!c || !out) return 0;
  *out = c->stats;
  return 1;
}

uint16_t NetClientPauseSequence(const tNetClient* c) { return c ? c->phase.usPauseSequence : 0; }

// The history keeps the last NET_CLIENT_HISTORY frames up to the predicted one; anything older has
// lost its slot.
static bool recent(const tNetClient* c, int frame) {
  return static_cast<int64_t>(frame) > static_cast<int64_t>(c->iPredictedFrame) - NET_CLIENT_HISTORY &&
         frame <= c->iPredictedFrame;
}

int NetClientInputAt(const tNetClient* c, int frame, uint32_t words[2]) {
  if (!c || !words || !recent(c, frame)) return 0;
  const tNetClientInputEntry& e = c->aInputs[hist(frame)];
  if (!e.ucValid || e.iFrame != frame) return 0;
  words[0] = e.auiWords[0];
  words[1] = e.auiWords[1];
  return 1;
}

// Gives 0 for frames run with delayed controls, because predictions are not stored in that mode.
int NetClientPredictedCarAt(const tNetClient* c, int frame, int own, tNetSimCarState* out) {
  if (!c || !out || own < 0 || own >= c->nGroup || !recent(c, frame)) return 0;
  const tNetSimCarState* s = predicted_at(c, own, frame);
  if (!s) return 0;
  *out = *s;
  return 1;
}

int NetClientGameStateAt(const tNetClient* c, int frame, tNetSimGameState* out) {
  if (!c || !out || !recent(c, frame)) return 0;
  const tNetClientGameEntry* g = game_at(c, frame);
  if (!g) return 0;
  *out = g->state;
  return 1;
}

int NetClientSnapshotAt(const tNetClient* c, int frame, tNetSimSnapshot* out) {
  if (!c || !out || !within_age(c, frame)) return 0;
  const tNetSimSnapshot* s = snapshot_at(c, frame);
  if (!s) return 0;
  *out = *s;
  return 1;
}

// The tails come in group order. With a single own car the second one is zero.
int NetClientOwnCarsAt(const tNetClient* c, int frame, tNetSimCarTail out[2]) {
  if (!c || !out || !within_age(c, frame)) return 0;
  const tNetClientTailEntry* t = tails_at(c, frame);
  if (!t) return 0;
  out[0] = t->aTails[0];
  out[1] = t->aTails[1];
  return 1;
}
