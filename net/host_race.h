// The host of a modern network race is its authority: it alone runs the
// simulation that counts, one frame per game tick, from its own input and
// the inputs that clients send ahead of time (repeating a peer's last input
// while a frame's input is missing). It numbers and sends race events and
// changed track chunks, sends every client a full or delta snapshot every
// few frames with the states of the client's own cars, beacons its frame,
// pauses the race, and gives a client that rejoins or asks for it a stage:
// the complete race state in a short burst of reliable messages. While the
// race stands (paused, or over) it repeats, at the beacon's period, the
// snapshot of the frame it stands on: a client applies only the events a
// snapshot covers, and this one covers every event sent.
//
// Frame numbers and leads that come from the wire are worked out in 64
// bits and saturated, and a peer's acknowledged snapshot frame never rises
// above the newest snapshot. A send that fails for one peer does not fail
// the race: that peer gets a stage instead (its event stream would
// otherwise have a gap it can never fill). Main thread only.
#pragma once
#include <cstdint>

#include "net/host_lobby.h"
#include "net/host_session.h"
#include "net/race_codec.h"
#include "net/race_run.h"

constexpr int NET_HOST_RING = 64;
constexpr int NET_HOST_HISTORY = 64;
constexpr int NET_HOST_TOO_EARLY = 48;  // frames ahead of the host from which an input is dropped
constexpr uint64_t NET_HOST_BEACON_MS = 250;
constexpr uint64_t NET_REJOIN_WINDOW_MS = 60000;

struct tNetHostInputEntry {
  int32_t iFrame;
  uint32_t auiWords[2];
  uint8_t ucValid;
};

struct tNetHostPeerStats {
  uint32_t uiMisses;          // frames stepped without the peer's input
  uint32_t uiTooEarly;
  uint32_t uiSanitised;       // control words that had to be cleaned
  uint32_t uiBadMessages;     // input messages that did not decode or named the wrong car count
  uint32_t uiInputMessages;
  uint64_t ullSkippedFrames;  // frames between consecutive messages that no message carried
  uint32_t uiStaleMessages;
  int64_t llFirstFrame;       // first frame of the first message
  int64_t llNewestFrame;      // first frame of the newest message
  int64_t llAckedFrame;       // newest snapshot frame acknowledged; INT64_MIN none
  uint32_t uiFullSnapshots;
  uint32_t uiDeltaSnapshots;
  uint64_t ullSnapshotBytes;
  uint32_t uiSendFailures;    // messages a full queue refused (each gives the peer a stage)
  uint32_t uiStagesSent;
  float fRttMs;
};

struct tNetHostRacePeer {
  uint8_t ucActive;
  uint8_t ucCarCount;
  uint8_t aucCars[2];
  uint8_t ucStagePending;
  uint8_t ucRejoinPending;
  uint64_t ullDisconnectTime;  // 0 none
  uint32_t uiWindowFrames, uiWindowMisses;
  uint32_t auiLastInput[2];
  tNetHostInputEntry aRing[NET_HOST_RING];
  tNetHostPeerStats stats;
  bool bHaveMessage;
  float fLossRatio;
  uint8_t ucHighLoss;
  int16_t nLead;
};

struct tNetHostSnapshotSlot {
  tNetSimSnapshot snapshot;
  tNetSimCarTail aTails[16];  // the rest of every car's state at that frame
  uint8_t ucValid;
};

// The step without the local game tick (tests and tools): true when the
// frame was stepped.
using tNetHostStepHook = int (*)(void* user, int frame, const uint32_t* words, int count);

struct tNetHostRace {
  tNetHostSession* pSession;
  tNetHostLobby* pLobby;
  tRaceSettings settings;
  int32_t iStartFrame, iCurrentFrame, iNewestSnapshotFrame, iNewestFullFrame;
  uint32_t uiLastEventSequence;
  uint64_t ullLastBeacon;
  int32_t iMaxSnapshotAge, iFullPeriod;
  int32_t iHistoryNext;
  int32_t iChunkCount;
  bool bStarted, bHistory, bFullSent, bResultsReady, bForceFull;
  int32_t iResultsOut, iResultsPlayers;
  tNetRacePhase phase;
  uint8_t aucCarPeer[16];
  uint8_t aucDirty[NET_SIM_MAX_CHUNKS];
  tNetHostRacePeer aPeers[16];
  tNetHostSnapshotSlot aHistory[NET_HOST_HISTORY];
  tNetSimChunkState aChunks[NET_SIM_MAX_CHUNKS];
  tNetHostStepHook stepHook;
  void* pStepUser;
  uint32_t uiMisses, uiTooEarly;  // over all peers
  uint32_t uiSkippedEvents;       // events the race's counts could not express
};

tNetHostRace* NetHostRaceCreate(tNetHostSession* session, tNetHostLobby* lobby);
void NetHostRaceDestroy(tNetHostRace* race);
int NetHostRaceStart(tNetHostRace* race);
int NetHostRaceAcceptInput(tNetHostRace* race, int slot, int frame, const uint32_t* words, int count);
int NetHostRaceStep(tNetHostRace* race, int frame);
void NetHostRaceUpdate(tNetHostRace* race);
int NetHostRacePause(tNetHostRace* race, int paused);
int NetHostRaceQueueEvent(tNetHostRace* race, int frame, int kind, int car, int value, int value2);
int NetHostRaceSendSections(tNetHostRace* race, int frame, const tNetSimChunkState* states, int count);
// The history slot's snapshot to every active peer, full or as a delta
// against the frame the peer acknowledged, each with its own cars' tails
// of that frame (kept in the slot: a repeat sends the frame's states, not
// the live ones).
int NetHostRaceSendSnapshots(tNetHostRace* race, const tNetHostSnapshotSlot* entry, int full);
void NetHostRaceOnMessage(void* race, int slot, const tNetReceivedMessage* message);
int NetHostRaceAdmitRejoin(void* race, int slot, uint64_t now);
int NetHostRaceSanitiseInput(uint32_t* word, int car);

int NetHostRaceFrame(const tNetHostRace* race);
int NetHostRaceIsPaused(const tNetHostRace* race);
int NetHostRacePhase(const tNetHostRace* race);
int NetHostRaceResults(const tNetHostRace* race, int* cars_out, int* player_cars_out);
int NetHostRacePeerStats(const tNetHostRace* race, int slot, tNetHostPeerStats* out);
uint16_t NetHostRacePauseSequence(const tNetHostRace* race);
uint32_t NetHostRaceEventSequence(const tNetHostRace* race);
int NetHostRaceChunkState(const tNetHostRace* race, int k, tNetSimChunkState* out);
int NetHostRaceFindSnapshot(const tNetHostRace* race, int frame, tNetSimSnapshot* out);
void NetHostRaceSetStepHook(tNetHostRace* race, tNetHostStepHook hook, void* user);
// Whether the race flags the peer (high loss), for the ping line.
int NetHostRacePeerFlagged(const tNetHostRace* race, int slot);
