// The three operations of the client race that replace the game state
// wholesale: taking in a stage (the whole race state the host sends to a
// client that rejoins or asks for it), resuming prediction from the first
// confirmed snapshot after a stage, and rolling the own cars and the game
// back to a confirmed frame to re-simulate the frames since then with the
// stored inputs. Each checks that the cars it restored reproduce the
// states it restored them from.
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "core/control_tick.h"
#include "net/client_race.h"
#include "net/net_sim.h"
#include "net/net_wire.h"
#include "track/track_data.h"

namespace {

int hist(int frame) { return ((frame % NET_CLIENT_HISTORY) + NET_CLIENT_HISTORY) % NET_CLIENT_HISTORY; }
int ring(int64_t v) { return static_cast<int>(((v % NET_CLIENT_RING) + NET_CLIENT_RING) % NET_CLIENT_RING); }

uint64_t now_ms(const tNetClient* c) { return NetConnectionNow(NetClientSessionConnection(c->pSession)); }

const tNetSimSnapshot* snapshot_at(const tNetClient* c, int frame) {
  const tNetClientSnapshotEntry& e = c->aSnapshots[ring(frame)];
  return e.ucValid && e.snapshot.iFrame == frame ? &e.snapshot : nullptr;
}

const tNetClientTailEntry* tails_at(const tNetClient* c, int frame) {
  const tNetClientTailEntry& e = c->aTails[ring(frame)];
  return e.ucValid && e.iFrame == frame ? &e : nullptr;
}

bool own_car(const tNetClient* c, int car) {
  for (int i = 0; i < c->nGroup; ++i)
    if (c->abyGroup[i] == car) return true;
  return false;
}

int effective_delay(const tNetClient* c) {
  const int d = c->iInputDelay + c->iExtraDelay;
  return d > 40 ? 40 : d;
}

bool confirmed_states(const tNetClient* c, int frame, tNetSimCarState out[2]) {
  const tNetSimSnapshot* s = snapshot_at(c, frame);
  const tNetClientTailEntry* t = tails_at(c, frame);
  if (!s || !t || s->ucCars != numcars) return false;
  for (int i = 0; i < c->nGroup; ++i) {
    out[i].core = s->aCores[c->abyGroup[i]];
    out[i].tail = t->aTails[i];
    if (!NetSimCheckCarState(c->abyGroup[i], &out[i])) return false;
  }
  return true;
}

// A restored car must give back the state it was restored from.
bool round_trip(int car, const tNetSimCarState& s) {
  tNetSimCarState back;
  if (!NetSimCaptureCar(car, &back)) return false;
  return std::fabs(back.core.fWorldPosX - s.core.fWorldPosX) <= 0.05f &&
         std::fabs(back.core.fWorldPosY - s.core.fWorldPosY) <= 0.05f &&
         std::fabs(back.core.fWorldPosZ - s.core.fWorldPosZ) <= 0.05f &&
         NetClientAngleDifference(back.core.nWorldYaw, s.core.nWorldYaw) <= 2;
}

// The stage's game values over this node's own: the values the stage does
// not carry (lap records, race order, the controls switch, car effects)
// stay as they are instead of falling back to zero.
void seed_over_live(const uint8_t compact[12], uint32_t seed, tNetSimGameState* out) {
  tNetSimGameState seeded;
  NetSimSeedGameState(compact, seed, 0, &seeded);
  NetSimSaveState(out);
  out->iRaceTickCount = seeded.iRaceTickCount;
  out->iCountdown = seeded.iCountdown;
  out->iRaceStarted = seeded.iRaceStarted;
  out->iRacing = seeded.iRacing;
  out->iAnimAngle = seeded.iAnimAngle;
  out->iRingRead = out->iRingWrite = 0;
  out->uiRandomSeed = seeded.uiRandomSeed;
  out->ullRandomCount = 0;
}

// Re-simulates frames first..last with the inputs already in the ring,
// keeping the predicted states and game states of each.
bool resimulate(tNetClient* c, int first, int last) {
  const int32_t authority = net_sim_authority, resimulating = net_resimulating;
  net_sim_authority = 1;
  net_resimulating = 1;
  bool ok = true;
  for (int f = first; f <= last && ok; ++f) {
    c->iRunningFrame = f;
    control_tick_once();
    ok = NetClientSnapshotStore(c, f, c->iMode == 0) != 0;
    if (ok) c->aGames[hist(f)].state.iRingWrite = c->aGames[hist(f)].state.iRingRead;
  }
  net_sim_authority = authority;
  net_resimulating = resimulating;
  return ok;
}

// The results of a race whose end this client learnt only from the stage:
// the cars out of the race, and those of players among them.
void end_results_from_stage(tNetClient* c) {
  int out = 0, players = 0;
  for (int i = 0; i < 16; ++i) {
    out += c->aucOut[i];
    players += c->aucOut[i] && c->aucOwner[i] != 255;
  }
  c->iResultsOut = out;
  c->iResultsPlayers = players;
  c->bResultsReady = true;
}

// The race order as the host's cars' places give it (the host keeps every
// car's place as its index in the order).
void race_order_from_positions() {
  const int cars = numcars < 16 ? numcars : 16;
  int order[16];
  for (int& o : order) o = -1;
  for (int i = 0; i < cars; ++i) {
    const int place = Car[i].race_position;
    if (place >= cars || order[place] >= 0) return;
    order[place] = i;
  }
  for (int place = 0; place < cars; ++place) race_order[place] = order[place];
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int NetClientOnStageMessage(tNetClient* c, const tNetReceivedMessage* m) {
  if (!c || !m) return 0;
  if (!c->iResync || m->ucFlags != NET_MSG_RELIABLE_ORDERED) {
    c->stats.uiRejected++;
    return 0;
  }
  tNetClientStage& st = c->stage;
  bool ok = false;
  switch (m->ucType) {
    case NET_MSG_STAGE_CONTROL: {
      tNetSimStageControl control;
      ok = NetSimDecodeControl(m->aPayload, m->usLength, &control) && control.ucCars == numcars &&
           control.ucSlots == c->settings.ucMaxPlayers && control.ucSectionMessages < 9;
      if (ok) {
        std::memset(&st, 0, sizeof st);
        st.control = control;
        st.ucActive = 1;
        c->iResync = 1;
      }
      break;
    }
    case NET_MSG_STAGE_CARS: {
      int first = 0, count = 0;
      tNetSimCarState states[NET_STAGE_CARS_MAX];
      ok = st.ucActive && NetSimDecodeCarStates(m->aPayload, m->usLength, &first, &count, states) &&
           first + count <= st.control.ucCars;
      for (int i = 0; ok && i < count; ++i) ok = !st.aucCarReceived[first + i];
      if (ok) {
        for (int i = 0; i < count; ++i) {
          st.aCars[first + i] = states[i];
          st.aucCarReceived[first + i] = 1;
        }
        st.nCarMessages++;
      }
      break;
    }
    case NET_MSG_STAGE_SLOTS: {
      tNetLobbySlot slots[16];
      int count = 0;
      ok = st.ucActive && !st.ucSlotsReceived && NetSimDecodeSlots(m->aPayload, m->usLength, slots, &count) &&
           count == st.control.ucSlots;
      if (ok) {
        std::memcpy(st.aSlots, slots, sizeof(tNetLobbySlot) * static_cast<size_t>(count));
        st.nSlots = count;
        st.ucSlotsReceived = 1;
      }
      break;
    }
    case NET_MSG_STAGE_CHUNKS: {
      tNetSimChunkState records[NET_SECTIONS_MAX];
      int count = 0;
      ok = st.ucActive && NetSimDecodeSectionBatch(m->aPayload, m->usLength, chunk_count, records, &count) &&
           st.nSectionMessages < st.control.ucSectionMessages && st.nChunks + count <= NET_SIM_MAX_CHUNKS;
      for (int i = 0; ok && i < count; ++i) ok = !st.aucChunkSeen[records[i].nChunk];
      if (ok) {
        for (int i = 0; i < count; ++i) {
          st.aChunks[st.nChunks++] = records[i];
          st.aucChunkSeen[records[i].nChunk] = 1;
        }
        st.nSectionMessages++;
      }
      break;
    }
    case NET_MSG_STAGE_END: {
      int32_t frame = 0;
      ok = st.ucActive && NetSimDecodeStageEnd(m->aPayload, m->usLength, &frame) && frame == st.control.iFrame &&
           NetClientCheckStage(c);
      break;
    }
    default:
      return 0;
  }
  if (!ok) c->stats.uiRejected++;
  return ok ? 1 : 0;
}

int NetClientCheckStage(tNetClient* c) {
  if (!c) return 0;
  tNetClientStage& st = c->stage;
  const tNetSimStageControl& k = st.control;
  if (!st.ucActive || !st.ucSlotsReceived || k.ucCars != numcars || k.ucSlots != c->settings.ucMaxPlayers) return 0;
  if (k.ucSectionMessages != st.nSectionMessages || k.ucCarMessages != st.nCarMessages ||
      k.ucCarMessages != (k.ucCars + NET_STAGE_CARS_MAX - 1) / NET_STAGE_CARS_MAX)
    return 0;
  const int self = NetClientSessionPeerIndex(c->pSession);
  if (self >= st.nSlots) return 0;
  for (int i = 0; i < k.ucCars; ++i)
    if (!st.aucCarReceived[i] || !NetSimCheckCarState(i, &st.aCars[i])) return 0;
  for (int i = 0; i < st.nSlots; ++i) {
    const tNetLobbySlot& s = st.aSlots[i];
    if (s.ucState == 0) continue;
    if (s.ucCar1 >= numcars || (s.ucCar2 != NET_NO_CAR && s.ucCar2 >= numcars)) return 0;
  }
  const tNetLobbySlot& own = st.aSlots[self];
  const int own_count = own.ucCar2 == NET_NO_CAR ? 1 : 2;
  if (own.ucState != NET_SLOT_RACING || own_count != c->nGroup || own.ucCar1 != c->abyGroup[0] ||
      (own_count == 2 && own.ucCar2 != c->abyGroup[1]))
    return 0;
  for (int i = 0; i < NetSimMovingSectionCount(); ++i) {
    tNetSimMovingSectionState m = k.aMoving[i];
    if (!NetSimAdvanceMovingSection(i, &m, 0)) return 0;
  }
  // 2. The lobby takes the slots; then the race control state.
  if (!NetClientLobbySetTable(c->pLobby, st.aSlots, st.nSlots)) return 0;
  c->phase.usPauseSequence = k.usPauseSequence;
  c->phase.ucPhase = k.ucPhase;
  c->phase.ucPaused = k.ucPaused;
  // 3. Track chunks and moving sections.
  for (int i = 0; i < st.nChunks; ++i) NetSimApplyChunk(&st.aChunks[i]);
  NetSimApplyMovingSections(k.aMoving);
  // 4. The cars.
  std::memset(c->aucOut, 0, sizeof c->aucOut);
  std::memset(c->aucEliminated, 0, sizeof c->aucEliminated);
  std::memset(c->aucOwner, 255, sizeof c->aucOwner);
  std::memset(c->aucFinish, 0, sizeof c->aucFinish);
  std::memset(c->aucLapEvent, 0, sizeof c->aucLapEvent);
  std::memset(c->aucLapCount, 0, sizeof c->aucLapCount);
  std::memset(c->aucTakedownEvent, 0, sizeof c->aucTakedownEvent);
  std::memset(c->aucTakedowns, 0, sizeof c->aucTakedowns);
  std::memset(c->aucLeft, 0, sizeof c->aucLeft);
  for (int i = 0; i < k.ucCars; ++i) {
    const tNetSimCarState& s = st.aCars[i];
    if (!NetSimApplyCar(i, &s)) return 0;
    NetSimSetPuppet(i, !own_car(c, i));
    NetSimClearSmoothing(i);
    if (!round_trip(i, s)) return 0;
    c->aucLapEvent[i] = 1;
    c->aucLapCount[i] = s.core.ucLapsDone;
    c->aucTakedownEvent[i] = 1;
    c->aucTakedowns[i] = s.tail.ucTakedowns;
    if (s.tail.ucFinishPosition != 255) {
      c->aucOut[i] = 1;
      c->aucFinish[i] = s.tail.ucFinishPosition;
      for (int slot = 0; slot < st.nSlots; ++slot)
        if (st.aSlots[slot].ucState && (st.aSlots[slot].ucCar1 == i || st.aSlots[slot].ucCar2 == i))
          c->aucOwner[i] = static_cast<uint8_t>(slot);
    }
  }
  // 5. Everything received before is forgotten; the stage's game state.
  std::memset(c->aInputs, 0, sizeof c->aInputs);
  std::memset(c->aPredicted, 0, sizeof c->aPredicted);
  std::memset(c->aGames, 0, sizeof c->aGames);
  std::memset(c->aSnapshots, 0, sizeof c->aSnapshots);
  std::memset(c->aTails, 0, sizeof c->aTails);
  std::memset(c->aStream, 0, sizeof c->aStream);
  c->bSnapshot = false;
  uint8_t compact[12];
  NetSimControlCompact(&k, compact);
  tNetSimGameState state;
  seed_over_live(compact, static_cast<uint32_t>(k.iSeed), &state);
  NetSimRestoreState(&state);
  std::memset(control_ring, 0, sizeof control_ring);
  NetClientSnapshotStore(c, k.iFrame, 0);
  // 6. The client stands at the stage frame.
  const bool had_results = c->bResultsReady;
  c->iPredictedFrame = c->iResimFrame = c->iStageFrame = k.iFrame;
  c->iLastVerified = c->iLastStatus = k.iFrame;
  c->uiLastApplied = c->uiCovered = k.uiEventSequence;
  c->bStatusApplied = c->bVerified = c->bResultsReady = false;
  c->dFramesDue = 0;
  c->iResync = 2;
  c->ullLastResyncRequest = now_ms(c);
  // 7. The race's last frame: the host's state of it is the race's end
  // here too. A stage from before the end is followed by the last one.
  if (k.ucPhase == NET_RACE_PHASE_OVER) {
    c->iEndFrame = k.iFrame;
    c->bOver = true;
    c->bResultsReady = had_results;
    if (!had_results) end_results_from_stage(c);
  } else if (c->iEndFrame >= 0) {
    c->iResync = 0;
    NetClientRequestResync(c);
  }
  NetClientApplyRaceEvents(c);
  if (c->bOver) race_order_from_positions();
  return 1;
}

int NetClientResync(tNetClient* c) {
  if (!c || c->iResync != 2 || c->bOver) return 0;
  // 1. The newest confirmed frame after the stage.
  int d = 0;
  bool found = false;
  tNetSimCarState confirmed[2];
  for (int64_t f = c->iNewestSnapshot; c->bSnapshot && f > c->iStageFrame &&
                                       f >= static_cast<int64_t>(c->iNewestSnapshot) - c->iMaxSnapshotAge;
       --f)
    if (confirmed_states(c, static_cast<int>(f), confirmed)) {
      d = static_cast<int>(f);
      found = true;
      break;
    }
  if (!found) return 0;
  const tNetSimSnapshot& s = *snapshot_at(c, d);
  // 2. How far ahead of it this client runs.
  const double rtt = NetConnectionRtt(NetClientSessionConnection(c->pSession));
  const int g = static_cast<int>(std::ceil(rtt / 2 * c->dFramesPerMs));
  int e = effective_delay(c);
  if (e < 1) e = 1;
  if (g + e > 255) return 0;
  // 3. Moving sections, 4. the own cars.
  for (int i = 0; i < s.ucMovingSections; ++i) {
    tNetSimMovingSectionState m = s.aMoving[i];
    if (!NetSimAdvanceMovingSection(i, &m, 0)) return 0;
  }
  if (!NetSimApplyMovingSections(s.aMoving)) return 0;
  for (int i = 0; i < c->nGroup; ++i) {
    if (!NetSimApplyCar(c->abyGroup[i], &confirmed[i])) return 0;
    NetSimSetPuppet(c->abyGroup[i], 0);
    NetSimClearSmoothing(c->abyGroup[i]);
  }
  // 5. Empty inputs for the frames up to the present.
  std::memset(c->aInputs, 0, sizeof c->aInputs);
  std::memset(c->aPredicted, 0, sizeof c->aPredicted);
  std::memset(c->aGames, 0, sizeof c->aGames);
  const int k = g + e + 1;
  static tNetSimInputRecord records[256];
  for (int i = 0; i < k; ++i) {
    std::memset(&records[i], 0, sizeof records[i]);
    records[i].iFrame = d + i;
    tNetClientInputEntry& in = c->aInputs[hist(d + i)];
    in.iFrame = d + i;
    in.auiWords[0] = in.auiWords[1] = 0;
    in.ucValid = 1;
  }
  // 6. D's game state.
  uint8_t compact[12];
  net_put_u32(compact, static_cast<uint32_t>(s.iTickCount));
  net_put_u32(compact + 4, static_cast<uint32_t>(s.iCountdown));
  compact[8] = s.ucStarted;
  compact[9] = s.ucRacing;
  net_put_u16(compact + 10, static_cast<uint16_t>(s.nAnimAngle));
  tNetSimGameState state;
  seed_over_live(compact, static_cast<uint32_t>(s.iSeed), &state);
  NetSimRestoreState(&state);
  if (!NetSimLoadInputFrames(records, d, k, ring_read)) return 0;
  c->iMode = 0;
  NetClientSnapshotStore(c, d, 1);
  // 7. Up to the present.
  if (!resimulate(c, d + 1, d + g + e)) return 0;
  // 8. Prediction resumes.
  c->iPredictedFrame = c->iResimFrame = d + g + e;
  c->iLastVerified = d;
  c->bVerified = true;
  c->phase.ucPhase = s.ucPhase;
  c->phase.ucPaused = s.ucPaused;
  c->dFramesDue = 0;
  c->bCatchUpDone = true;
  c->ullLastUpdate = now_ms(c);
  c->iResync = 0;
  if (g + effective_delay(c) > c->iRollbackWindow) NetClientEnterDelayedMode(c);
  // 9. The confirmed status, the stage's chunks once more, the events.
  NetClientApplyStatus(c, d, 1);
  for (int i = 0; i < c->stage.nChunks; ++i) NetSimApplyChunk(&c->stage.aChunks[i]);
  NetClientApplyRaceEvents(c);
  NetClientSnapshotStore(c, d + g + e, c->iMode == 0);
  return 1;
}

int NetClientRollback(tNetClient* c, int a) {
  if (!c) return 0;
  const auto started = std::chrono::steady_clock::now();
  const int p = c->iPredictedFrame;
  const int64_t depth = static_cast<int64_t>(p) - a;
  // 1. Everything the rollback needs.
  if (depth < 0 || depth > c->iRollbackWindow || depth > 255) return 0;
  const tNetSimSnapshot* s = snapshot_at(c, a);
  const tNetClientGameEntry& game = c->aGames[hist(a)];
  if (!s || !tails_at(c, a) || !game.ucValid || game.iFrame != a || s->ucCars != numcars) return 0;
  tNetSimCarState confirmed[2];
  if (!confirmed_states(c, a, confirmed)) return 0;
  static tNetSimInputRecord records[256];
  for (int i = 0; i <= depth; ++i) {
    const tNetClientInputEntry& in = c->aInputs[hist(a + i)];
    if (!in.ucValid || in.iFrame != a + i) return 0;
    std::memset(&records[i], 0, sizeof records[i]);
    records[i].iFrame = a + i;
    for (int g = 0; g < c->nGroup; ++g) records[i].auiWords[c->abyGroup[g]] = in.auiWords[g];
  }
  // 2. Where the own cars are shown now.
  tNetSimPose before[2];
  for (int i = 0; i < c->nGroup; ++i)
    if (!NetSimLegacyToWorld(&Car[c->abyGroup[i]], &before[i])) return 0;
  // 3. The confirmed frame: moving sections, then the own cars (their whole
  // records as predicted for that frame first, so that the values the car
  // state does not carry come from the same frame too).
  if (!NetSimApplyMovingSections(s->aMoving)) return 0;
  for (int i = 0; i < c->nGroup; ++i) {
    const int car = c->abyGroup[i];
    const tCar keep = Car[car];
    Car[car] = game.aOwnRecords[i];
    if (!NetSimApplyCar(car, &confirmed[i])) {
      Car[car] = keep;
      return 0;
    }
    if (!round_trip(car, confirmed[i])) return 0;
  }
  // 4. The game state of the frame and the stored inputs since.
  NetSimRestoreState(&game.state);
  if (!NetSimLoadInputFrames(records, a, static_cast<int>(depth) + 1, ring_read)) return 0;
  NetClientSnapshotStore(c, a, 1);
  // 5. Re-simulation up to the present.
  if (!resimulate(c, a + 1, p)) return 0;
  c->iResimFrame = p;
  // 6. The confirmed race status.
  if (NetClientApplyStatus(c, a, 1) != 1) return 0;
  NetClientSnapshotStore(c, p, 1);
  // 7. The jump fades out on screen.
  {
    float magnitude = 0;
    for (int i = 0; i < c->nGroup; ++i) {
      tNetSimPose after;
      if (!NetSimLegacyToWorld(&Car[c->abyGroup[i]], &after)) continue;
      NetSimSetSmoothing(c->abyGroup[i], &before[i], &after, NET_CLIENT_SMOOTHING_FRAMES);
      const float dx = before[i].fX - after.fX, dy = before[i].fY - after.fY, dz = before[i].fZ - after.fZ;
      const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (dist > magnitude) magnitude = dist;
    }
    c->stats.fCorrectionMagnitude = magnitude;
  }
  // 8. Statistics.
  const double cost = elapsed_ms(started);
  c->stats.uiCorrections++;
  c->stats.uiReplayTicks += static_cast<uint32_t>(depth);
  c->stats.iReplayDepth = static_cast<int32_t>(depth);
  c->stats.fReplayMsTotal += static_cast<float>(cost);
  if (cost > c->stats.fReplayMsWorst) c->stats.fReplayMsWorst = static_cast<float>(cost);
  c->iLastVerified = a;
  if (c->iStreak > 0) c->iStreak--;
  net_stats.iCorrections = static_cast<int32_t>(c->stats.uiCorrections);
  net_stats.iReplayDepth = c->stats.iReplayDepth;
  net_stats.iReplayTicks = static_cast<int32_t>(c->stats.uiReplayTicks);
  net_stats.fLastCorrection = c->stats.fCorrectionMagnitude;
  net_stats.fReplayCostMs = c->stats.fReplayMsTotal;
  net_stats.fReplayWorstMs = c->stats.fReplayMsWorst;
  return 1;
}
