// The network game-state bridge: the only part of the modern network stack
// that reads or writes the game's own state.
//
// Cars: a car's chunk-relative record becomes a world-space pose and a
// 160-byte car state and back; states are checked and applied in three
// strengths (the whole state, the race-status fields, the 64-byte core of a
// snapshot); poses are interpolated; cars driven from the network are
// flagged as puppets; per-car draw-smoothing offsets hide corrections.
//
// The race as a whole: the game globals that a tick changes (besides the
// cars, the control ring and the moving sections) are saved and restored
// for rollback, seeded from a stage, gathered into race snapshots; moving
// sections and track chunks are captured and applied; input frames go into
// the control ring and single ticks run; a headless start sets up a race
// without menus for the network harness.
//
// Every operation returns 1 for success and 0 for failure unless stated,
// and a failed operation changes nothing. Main thread only.
#pragma once
#include <cstdint>

#include "base/cars.h"
#include "base/net_state.h"  // tNetSimPose, net_puppet_flags

constexpr int NET_SIM_CAR_STATE_SIZE = 160;
constexpr int NET_SIM_CAR_CORE_SIZE = 64;
constexpr int NET_SIM_CAR_TAIL_SIZE = 96;
constexpr int NET_SIM_CORE_FIELDS = 31;
constexpr int NET_SIM_MAX_MOVING_SECTIONS = 8;
constexpr int NET_SIM_MAX_CHUNKS = 500;
constexpr int NET_SIM_RING_FRAMES = 512;


// The first 64 bytes of a car state: what a snapshot carries of every car.
struct tNetSimCarCore {
  float fWorldPosX, fWorldPosY, fWorldPosZ;
  float fSpeed;
  float afMotion[4];  // air speed and the air velocity, as they are
  int16_t nCurChunk, nRefChunk, nLastChunk;
  int16_t nWorldRoll, nWorldPitch, nWorldYaw, nWorldTravelYaw;
  int16_t nLifeTimer;
  int16_t nSpinRate;
  uint8_t ucHealth;  // 0..100
  int8_t cLives;
  uint8_t ucLapsDone;
  uint8_t ucRacePosition;
  uint8_t ucFlags;       // 0x4 wrecked, 0x2 removed
  uint8_t ucControlOff;  // low byte of the control-off word
  uint8_t aucReplayStatus[3];  // smoke seen, smoke toggle (0/1), wheel frame (0..15)
  int8_t cGear;
  uint8_t ucHuman;  // the car's human_flags entry: 0, 1 or 2
  uint8_t ucDriveState;
  uint8_t ucChangeCounter;  // the ability charges a chunk-changing car spends
  uint8_t ucZero;
};
static_assert(sizeof(tNetSimCarCore) == NET_SIM_CAR_CORE_SIZE);

// Bytes 64..159 of a car state: what the own-cars message adds for a
// client's own cars.
struct tNetSimCarTail {
  float afLapTimes[4];  // current lap, best lap, last lap, race time
  float fBaseSpeed, fSpeedAdjust;
  float fPower;
  float fDesignFactor;  // the design's damage factor
  float fRpm;
  float fHealth;  // unclamped
  int32_t iEngine;  // pedal state (6, 8 or 10)
  int32_t aiShake[3];
  int32_t iRespawnToggle;
  int32_t aiSteer[2];  // steering input and slope steering
  int16_t anTimers[2];  // the stop timer and the behaviour hold (-1 and 1080 at the start)
  uint8_t ucTakedowns;
  uint8_t ucLastAttacker;
  int8_t cLap;
  uint8_t ucFinishPosition;  // race position once out of the race, else 255
  uint8_t ucSmokeDensity;
  uint8_t ucEffectTimer;
  uint8_t ucEngineStartTimer;
  uint8_t ucZero1;
  uint8_t ucThrottle;
  uint8_t aucStatus[4];  // accelerating, pedal of a computer driver, in the pit lane, repairing
  uint8_t aucZero2[3];
  int16_t nRelYaw, nPitch, nRoll, nTravelYaw;  // chunk-relative, restored verbatim
};
static_assert(sizeof(tNetSimCarTail) == NET_SIM_CAR_TAIL_SIZE);

struct tNetSimCarState {
  tNetSimCarCore core;
  tNetSimCarTail tail;
};
static_assert(sizeof(tNetSimCarState) == NET_SIM_CAR_STATE_SIZE);

// The draw-smoothing offset of a car after a correction.
struct tNetSimSmoothing {
  float dx, dy, dz;
  int16_t dyaw;  // -8192..8191
  int32_t iFramesLeft;
};

extern tNetSimSmoothing net_smoothing[16];

// Byte offset and width of each of the 31 core fields.
struct tNetSimField {
  uint8_t ucOffset;
  uint8_t ucSize;
};
extern const tNetSimField net_sim_core_fields[NET_SIM_CORE_FIELDS];

// ---- poses ----
int NetSimLegacyToWorld(const tCar* car, tNetSimPose* pose);
int NetSimWorldToLegacy(const tNetSimPose* pose, tCar* car);
void NetSimRelocateCar(tCar* car);

// ---- car states ----
int NetSimCaptureCar(int n, tNetSimCarState* out);
int NetSimCheckCarCore(const tNetSimCarCore* core, int chunk_limit);
int NetSimCheckCarState(int n, const tNetSimCarState* state);
int NetSimApplyCar(int n, const tNetSimCarState* state);
int NetSimApplyCarStatus(int n, const tNetSimCarState* state);
int NetSimApplyCarCore(int n, const tNetSimCarCore* core);
// Field-by-field wire forms: 160 bytes; the reserved bytes are written 0.
int NetSimCopyCarState(const tNetSimCarState* src, uint8_t* dst, int capacity);
int NetSimReadCarState(const uint8_t* src, int length, tNetSimCarState* dst);
void NetSimWriteCore(const tNetSimCarCore* core, uint8_t* out64);
void NetSimReadCore(const uint8_t* in64, tNetSimCarCore* out);
void NetSimWriteTail(const tNetSimCarTail* tail, uint8_t* out96);
void NetSimReadTail(const uint8_t* in96, tNetSimCarTail* out);
int NetSimInterpolatePose(const tNetSimCarCore* a, const tNetSimCarCore* b, double t, tNetSimCarCore* out);
int NetSimGetCarRecord(int n, tCar* out);
int NetSimSetCarRecord(int n, const tCar* in);

// ---- puppets ----
void NetSimSetPuppet(int n, int flag);

// ---- draw smoothing ----
void NetSimClearSmoothing(int n);
int NetSimSetSmoothing(int n, const tNetSimPose* before, const tNetSimPose* after, int frames);
void NetSimDecaySmoothing();
// With no offset left it succeeds without writing, so the caller keeps the
// car's own values.
int NetSimGetDrawPose(int n, float position[3], int16_t* rel_yaw, int16_t* pitch, int16_t* roll);
int NetSimGetSmoothing(int n, tNetSimSmoothing* out);

// The 14-bit difference b - a wrapped to -8192..8191.
int NetSimAngleDelta(int a, int b);

// ---- the race as a whole ----

// One moving section's counters (low 16 bits): on the wire in snapshots.
struct tNetSimMovingSectionState {
  int16_t nPosition;
  int16_t nDirection;  // -1 or +1
  int16_t nPause;
};

// One track chunk's changeable state: its three grip rows and the first
// three surface words.
struct tNetSimChunkState {
  int16_t nChunk;
  uint8_t aucValues[3];  // grip rows of the road, the left and the right verge, each < 14
  uint8_t ucZero;
  int32_t aiSurface[3];
};
constexpr int NET_SIM_CHUNK_STATE_SIZE = 18;
constexpr int NET_SIM_MOVING_STATE_SIZE = 6;

// Everything a tick reads and changes besides the cars, the control ring
// and the moving sections: in memory only. The race values first, then the
// tables, the car effects, the lap records, the random generator last.
struct tNetSimGameState {
  int32_t iRaceTickCount, iCountdown, iRaceStarted, iRacing;
  int32_t iAnimAngle;
  int32_t aiTimers[3];  // the two views' view-key delays and the quit-prompt delay
  int32_t iAiTickGroup, iUnpausedTicks;
  int32_t iRingRead, iRingWrite;
  // Race scalars: controls enabled, human players, humans out, cars out
  // (lost every life), the ring index at which the race stopped, cars
  // classified, humans classified, the closing race's stage, its cars left
  // to pass, the ability key, the first watched car, master gone.
  int32_t aiScalars[12];
  int32_t aiRaceOrder[16], aiOutFlags[16];
  int32_t aiAiGroups[16];
  int32_t aiClosingFlags[16];
  float afLapTimeTable[16][6];
  float afRecordTimes[26];
  int32_t aiRecordCars[26], aiRecordCounts[26];
  char aRecordNames[26][9];
  uint8_t aucEffects[18 * 32 * 44];
  uint8_t aucStartObjects[2 * 3 * 48];
  uint32_t uiRandomSeed;
  uint64_t ullRandomCount;
};

// The whole snapshot of a race frame that the host sends (full form 1104 B).
struct tNetSimSnapshot {
  int32_t iFrame;
  uint32_t uiEventSequence;
  int32_t iSeed;
  int32_t iTickCount;
  int32_t iCountdown;
  uint8_t ucStarted, ucRacing;
  int16_t nAnimAngle;
  uint8_t ucCars, ucPhase, ucPaused, ucMovingSections;
  tNetSimMovingSectionState aMoving[NET_SIM_MAX_MOVING_SECTIONS];
  tNetSimCarCore aCores[16];
};

int NetSimSaveState(tNetSimGameState* out);
int NetSimRestoreState(const tNetSimGameState* state);
// The compact record: {i32 tick count, i32 countdown, u8 started, u8
// racing, i16 animation angle} (12 bytes).
int NetSimSeedGameState(const uint8_t* compact12, uint32_t seed, int ring_index, tNetSimGameState* out);
int NetSimCaptureSnapshot(tNetSimSnapshot* out, int frame, uint32_t event_sequence, int phase, int paused);
int NetSimSnapshotValid(const tNetSimSnapshot* s);

int NetSimCaptureMovingSections(tNetSimMovingSectionState out[NET_SIM_MAX_MOVING_SECTIONS]);
int NetSimMovingSectionCount();  // the sections of the race, -1 with more than 8
int NetSimMovingStateValid(int i, const tNetSimMovingSectionState* state);
int NetSimApplyMovingSection(int i, const tNetSimMovingSectionState* state);
int NetSimApplyMovingSections(const tNetSimMovingSectionState states[NET_SIM_MAX_MOVING_SECTIONS]);
int NetSimAdvanceMovingSection(int i, tNetSimMovingSectionState* state, int ticks);

int NetSimCaptureChunk(int k, tNetSimChunkState* out);
int NetSimChunkEqual(const tNetSimChunkState* a, const tNetSimChunkState* b);
// Writes a (checked) chunk state into the track.
int NetSimApplyChunk(const tNetSimChunkState* state);

// ---- the control ring ----
struct tNetSimInputRecord {
  int32_t iFrame;
  uint32_t auiWords[16];
};
int NetSimPushInput();
int NetSimStep(const uint32_t* words, int count);
int NetSimPushInputFrame(const uint32_t* words, int count);
int NetSimLoadInputFrames(const tNetSimInputRecord* records, int first_frame, int count, int ring_start);
uint32_t NetSimMaskControls(uint32_t word);

// ---- headless start (the network harness) ----
int NetSimHeadlessInit(const char* track_path, const char* asset_root, int cars, uint32_t seed, char* error,
                       int error_size);

// Wire forms of the two small records.
void NetSimWriteMoving(const tNetSimMovingSectionState* s, uint8_t* out6);
void NetSimReadMoving(const uint8_t* in6, tNetSimMovingSectionState* s);
void NetSimWriteChunk(const tNetSimChunkState* s, uint8_t* out18);
void NetSimReadChunk(const uint8_t* in18, tNetSimChunkState* s);
// A chunk state's own rules against a chunk limit (1..500).
int NetSimChunkStateValid(const tNetSimChunkState* s, int chunk_limit);
