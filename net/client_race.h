// A client of a modern network race simulates the race itself, tick by
// tick, with its own players' input at once (prediction), while the host's
// simulation stays the authority. The client keeps a clock that follows
// the host's frame, sends its input a few frames ahead, stores what it
// predicted, and compares each confirmed state from the host's snapshots
// with its own prediction for the same frame. When they differ beyond
// small tolerances it rolls back to the confirmed frame and re-simulates
// to the present; when the connection is too slow for prediction it
// switches to delayed controls, where its own cars are shown like the
// others from the host's snapshots. Cars of other players (puppets) are
// interpolated between snapshots, or briefly extrapolated. Race events and
// chunk changes arrive as a numbered stream and are applied in order, as
// far as the newest snapshot covers them (by each step, and while paused
// by the clock's update, since the host repeats its snapshot then). A
// client that rejoins or asks for it takes in a stage, the complete race
// state, and resumes prediction from the first snapshot after it.
//
// net_sim_authority is 1 while the client predicts or re-simulates a tick
// (the tick then leaves progress, race order and respawns to the host);
// net_resimulating is 1 only while re-simulated ticks run (no sound starts
// and the replay records nothing then). A rollback that cannot be done
// leaves the client asking for a stage: the host's complete state puts it
// back in step instead of ending its race.
//
// The host decides the race's end: a snapshot whose race phase says the
// race is over names its last frame. The client stops there and asks for
// a stage, takes the host's whole state of that frame (every car's, so
// that the results are the host's) and steps no more: NetClientRaceOver.
// Main thread only.
#pragma once
#include <cstdint>

#include "base/cars.h"
#include "base/net_state.h"  // net_sim_authority, net_resimulating
#include "net/client_lobby.h"
#include "net/client_session.h"
#include "net/net_stats.h"
#include "net/race_codec.h"
#include "net/race_run.h"

constexpr int NET_CLIENT_HISTORY = 256;
constexpr int NET_CLIENT_RING = 64;
constexpr uint64_t NET_CLIENT_RESYNC_REQUEST_MS = 2000;
constexpr int NET_CLIENT_SMOOTHING_FRAMES = 8;

// The statistics record, 56 fields of four bytes in this order.
struct tNetClientStats {
  uint32_t uiLocalSteps, uiInputsSent, uiSnapshots, uiFullSnapshots, uiDeltaSnapshots, uiMissingBases;
  uint32_t uiOwnCarMessages, uiBeacons, uiEvents, uiSections, uiStreamApplied, uiPauseRecords;
  uint32_t uiLastApplied, uiCovered, uiRejected, uiStale;
  int32_t iNewestSnapshotFrame, iNewestSnapshotAgeMs, iLastSteppedFrame;
  uint32_t uiRampCorrections, uiCorrections, uiDeferred, uiReplayTicks, uiDelayedMs;
  uint32_t uiTickHookCalls, uiPuppetsMoved, uiUnderruns, uiExtrapolations;
  uint32_t uiHostMisses, uiHostTooEarly;
  int16_t nHostLead;
  uint8_t ucOffsetValid, ucStalled;
  int32_t iEffectiveDelay, iExtraDelay, iReplayDepth, iRollbackWindow, iStreak, iMode, iTransitions;
  int32_t iPhase, iPaused, iResultsReady, iResultsOut, iResultsPlayers;
  uint16_t usPauseSequence, usUnused;
  float fHostFrame, fClockError, fRateFactor, fRttMs, fJitterMs, fFrameIntervalMs, fInterpDelayMs;
  float fRenderFrame, fInterpPosition, fCorrectionMagnitude, fReplayMsTotal, fReplayMsWorst;
};
static_assert(sizeof(tNetClientStats) == 56 * 4);

struct tNetClientInputEntry {
  int32_t iFrame;
  uint32_t auiWords[2];
  uint8_t ucValid;
};
struct tNetClientCarEntry {
  int32_t iFrame;
  tNetSimCarState state;
  uint8_t ucValid;
};
struct tNetClientGameEntry {
  int32_t iFrame;
  tNetSimGameState state;
  tCar aOwnRecords[2];  // the own cars' whole records beside it
  uint8_t ucValid;
};
struct tNetClientSnapshotEntry {
  tNetSimSnapshot snapshot;
  uint8_t ucValid;
};
struct tNetClientTailEntry {
  int32_t iFrame;
  tNetSimCarTail aTails[2];
  uint8_t ucValid;
};
struct tNetClientStreamEntry {
  uint32_t uiSequence;
  int32_t iFrame;
  uint8_t ucType;  // 16 or 17
  uint8_t ucCount;
  uint8_t ucValid;
  tNetSimEvent event;
  tNetSimChunkState aChunks[NET_SECTIONS_MAX];
};

struct tNetClientStage {
  tNetSimStageControl control;
  tNetSimCarState aCars[16];
  uint8_t aucCarReceived[16];
  tNetLobbySlot aSlots[16];
  int nSlots;
  uint8_t ucSlotsReceived;
  tNetSimChunkState aChunks[NET_SIM_MAX_CHUNKS];
  int nChunks;
  uint8_t aucChunkSeen[NET_SIM_MAX_CHUNKS];
  int nCarMessages, nSectionMessages;
  uint8_t ucActive;
};

struct tNetClient {
  tNetClientSession* pSession;
  tNetClientLobby* pLobby;
  tRaceSettings settings;
  double dFramesPerMs;
  int32_t iMaxSnapshotAge, iRollbackWindow;
  bool bStarted, bSnapshot, bStatusApplied, bVerified, bHistoryMissing, bResultsReady, bCatchUpDone, bOffsetValid,
      bBeacon;
  int32_t iResync;
  uint8_t abyGroup[2];
  int32_t nGroup;
  int32_t iStartFrame, iPredictedFrame, iResimFrame, iRunningFrame, iLastVerified, iLastStatus, iStageFrame;
  int32_t iDeferredFrame;
  uint64_t ullClockStart, ullLastUpdate, ullLastExtraChange, ullNewestArrival, ullHighLatency, ullRecovery,
      ullLastResyncRequest;
  bool bFirstInterval;
  bool bResyncRequestNow;  // the next clock update asks for a stage at once
  double dFramesDue, dClockOffset, dFrameIntervalMs, dRateFactor, dLastClockError;
  int32_t iInputDelay, iExtraDelay;
  int32_t iMode, iStreak;
  bool bSwitchBack;
  uint32_t uiLastApplied, uiCovered;
  int32_t iNewestSnapshot;
  int32_t iLastBeaconFrame;
  tNetRacePhase phase;
  int32_t iResultsOut, iResultsPlayers;
  // The race's end: the host's last frame (-1 before a snapshot said it),
  // and whether the host's whole state of that frame has been taken in.
  int32_t iEndFrame;
  bool bOver;
  // Per car: what the event stream said.
  uint8_t aucOut[16], aucEliminated[16], aucOwner[16], aucFinish[16], aucLapEvent[16], aucLapCount[16],
      aucTakedownEvent[16], aucTakedowns[16], aucLeft[16];
  tNetClientStats stats;
  tNetClientInputEntry aInputs[NET_CLIENT_HISTORY];
  tNetClientCarEntry aPredicted[2][NET_CLIENT_HISTORY];
  tNetClientGameEntry aGames[NET_CLIENT_HISTORY];
  tNetClientSnapshotEntry aSnapshots[NET_CLIENT_RING];
  tNetClientTailEntry aTails[NET_CLIENT_RING];
  tNetClientStreamEntry aStream[NET_CLIENT_RING];
  tNetClientStage stage;
};

extern tNetClient* net_active_client;


tNetClient* NetClientCreate(tNetClientSession* session, tNetClientLobby* lobby);
void NetClientDestroy(tNetClient* client);
int NetClientStart(tNetClient* client);
void NetClientOnMessage(void* client, const tNetReceivedMessage* message);
void NetClientUpdateClock(tNetClient* client);
int NetClientFramesDue(const tNetClient* client);
int NetClientStepLocal(tNetClient* client, const uint32_t* words);
void NetClientTick();
int NetClientRejoin(tNetClient* client, tNetConnection* connection);
const char* NetClientStatusText(const tNetClient* client);

int NetClientFrame(const tNetClient* client);
int NetClientLocalCars(const tNetClient* client, uint8_t out[2]);
int NetClientResyncState(const tNetClient* client);
int NetClientIsPaused(const tNetClient* client);
int NetClientPhase(const tNetClient* client);
// True once the client stands on the host's last frame with the host's state of it.
int NetClientRaceOver(const tNetClient* client);
int NetClientResults(const tNetClient* client, int* cars_out, int* player_cars_out);
int NetClientStats(const tNetClient* client, tNetClientStats* out);
uint16_t NetClientPauseSequence(const tNetClient* client);
int NetClientInputAt(const tNetClient* client, int frame, uint32_t words[2]);
int NetClientPredictedCarAt(const tNetClient* client, int frame, int own_index, tNetSimCarState* out);
int NetClientGameStateAt(const tNetClient* client, int frame, tNetSimGameState* out);
int NetClientSnapshotAt(const tNetClient* client, int frame, tNetSimSnapshot* out);
int NetClientOwnCarsAt(const tNetClient* client, int frame, tNetSimCarTail out[2]);

// Steps of the client race used by its stage and rollback operations.
int NetClientSnapshotStore(tNetClient* client, int frame, int with_cars);
int NetClientApplyStatus(tNetClient* client, int frame, int force);
void NetClientApplyRaceEvents(tNetClient* client);
void NetClientEnterDelayedMode(tNetClient* client);
int NetClientSendInput(tNetClient* client, int frame);
void NetClientApplyConfirmedStatus(tNetClient* client);
// The event stream that the newest snapshot covers, applied in order, and
// the race's counts from it (what every local step does first).
void NetClientApplyCoveredEvents(tNetClient* client);
// Asks the host for a stage (the client race stops until it arrives).
void NetClientRequestResync(tNetClient* client);

// Stages, resynchronisation and rollback.
int NetClientOnStageMessage(tNetClient* client, const tNetReceivedMessage* message);
int NetClientCheckStage(tNetClient* client);
int NetClientResync(tNetClient* client);
int NetClientRollback(tNetClient* client, int confirmed_frame);
// The verification rule between a predicted and a confirmed own-car state.
int NetClientStatesMatch(const tNetSimCarState* predicted, const tNetSimCarState* confirmed);
int NetClientAngleDifference(int a, int b);
