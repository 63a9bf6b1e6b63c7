// The payloads of the race messages inside the reliable layer's frames,
// little-endian, with an encoder and a decoder each. Every decoder checks
// the whole payload before it copies anything out and rejects it whole on
// any broken rule; every encoder checks its input by the same rules and
// returns the payload length, or 0 when the input is invalid or does not
// fit the capacity. Decoders return 1 on success, 0 on rejection.
#pragma once
#include <cstdint>

#include "net/host_lobby.h"
#include "net/net_sim.h"

constexpr int NET_INPUT_HEADER = 10;
constexpr int NET_INPUT_MAX_FRAMES = 8;
constexpr int NET_FULL_SNAPSHOT_SIZE = 1104;
constexpr int NET_DELTA_HEADER = 36;
constexpr int NET_DELTA_MAX = 1172;
constexpr int NET_OWN_CARS_HEADER = 8;
constexpr int NET_OWN_CAR_SIZE = 100;
constexpr int NET_EVENT_SIZE = 20;
constexpr int NET_SECTIONS_HEADER = 12;
constexpr int NET_SECTIONS_MAX = 64;
constexpr int NET_PAUSE_SIZE = 8;
constexpr int NET_BEACON_SIZE = 12;
constexpr int NET_STAGE_CONTROL_SIZE = 80;
constexpr int NET_STAGE_CARS_MAX = 7;
constexpr int NET_STAGE_SECTIONS_HEADER = 4;
constexpr int NET_STAGE_END_SIZE = 4;

// Input (type 12): a client's control words for up to 8 frames.
struct tNetInputMessage {
  int32_t iFirstFrame;
  int32_t iAckFrame;  // the newest snapshot frame the client holds
  uint8_t ucFrames;   // 1..8
  uint8_t ucCars;     // 1..2
  uint32_t auiWords[NET_INPUT_MAX_FRAMES][2];
};
int NetEncodeInput(const tNetInputMessage* in, uint8_t* out, int capacity);
int NetDecodeInput(const uint8_t* payload, int length, tNetInputMessage* out);

// Snapshots (types 13 and 14).
int NetSimEncodeFullSnapshot(const tNetSimSnapshot* s, uint8_t* out, int capacity);
int NetSimDecodeFullSnapshot(const uint8_t* payload, int length, tNetSimSnapshot* out);
int NetSimEncodeDeltaSnapshot(const tNetSimSnapshot* base, const tNetSimSnapshot* current, uint8_t* out, int capacity);
int NetSimPeekDeltaSnapshot(const uint8_t* payload, int length, uint32_t* frame, uint32_t* base_frame);
int NetSimDecodeDeltaSnapshot(const tNetSimSnapshot* base, const uint8_t* payload, int length, tNetSimSnapshot* out);

// Own cars (type 15): the tails of a client's own cars.
struct tNetOwnCars {
  int32_t iFrame;
  uint8_t ucCount;  // 1 or 2
  uint8_t aucCars[2];
  tNetSimCarTail aTails[2];
};
int NetSimEncodeOwnCars(const tNetOwnCars* in, uint8_t* out, int capacity);
int NetSimDecodeOwnCars(const uint8_t* payload, int length, tNetOwnCars* out);

// Race events (type 16).
enum : uint8_t {
  NET_EVENT_LAP = 1,
  NET_EVENT_FINISHED = 2,
  NET_EVENT_ELIMINATED = 3,
  NET_EVENT_PLAYER_LEFT = 8,
  NET_EVENT_PLAYER_REJOINED = 9,
  NET_EVENT_PHASE = 10,
  NET_EVENT_RESULTS = 11,
  NET_EVENT_TAKEDOWN = 12,
};
struct tNetSimEvent {
  uint32_t uiSequence;  // not 0
  int32_t iFrame;
  uint8_t ucKind;   // 1..13
  uint8_t ucCar;    // 255 none
  uint8_t ucOwner;  // the car's owner slot, 255 none
  uint8_t ucZero;
  int32_t iValue;
  int32_t iValue2;
};
int NetSimCheckEvent(const tNetSimEvent* e, int cars, int slots);
int NetSimEncodeEvent(const tNetSimEvent* e, int cars, int slots, uint8_t* out, int capacity);
int NetSimDecodeEvent(const uint8_t* payload, int length, int cars, int slots, tNetSimEvent* out);

// Sections (type 17): changed track chunks, numbered with the events.
struct tNetSectionsHeader {
  uint32_t uiSequence;
  int32_t iFrame;
  uint8_t ucCount;
};
int NetSimEncodeSections(uint32_t sequence, int32_t frame, const tNetSimChunkState* records, int count, uint8_t* out,
                         int capacity);
int NetSimDecodeSections(const uint8_t* payload, int length, int chunk_limit, tNetSectionsHeader* header,
                         tNetSimChunkState* records, int capacity);

// Pause (type 18).
struct tNetPauseRecord {
  uint16_t usSequence;  // not 0
  uint8_t ucPaused;     // 0 or 1
  uint8_t ucZero;
  int32_t iFrame;
};
int NetPauseRecordEncode(const tNetPauseRecord* p, uint8_t* out, int capacity);
int NetPauseRecordDecode(const uint8_t* payload, int length, tNetPauseRecord* out);

// Beacon (type 19).
struct tNetBeacon {
  int32_t iHostFrame;
  uint16_t usMisses;
  uint16_t usTooEarly;
  int16_t nLead;
};
int NetEncodeBeacon(const tNetBeacon* b, uint8_t* out, int capacity);
int NetDecodeBeacon(const uint8_t* payload, int length, tNetBeacon* out);

// Stage control (type 23).
struct tNetSimStageControl {
  int32_t iFrame;
  uint32_t uiEventSequence;
  int32_t iSeed;
  int32_t iTickCount;
  int32_t iCountdown;
  uint8_t ucStarted, ucRacing;
  int16_t nAnimAngle;
  uint16_t usPauseSequence;
  uint8_t ucPhase, ucPaused;
  tNetSimMovingSectionState aMoving[NET_SIM_MAX_MOVING_SECTIONS];
  uint8_t ucCars;          // 1..16
  uint8_t ucCarMessages;   // ceil(cars / 7)
  uint8_t ucSlots;         // 1..16
  uint8_t ucSectionMessages;  // below 9
};
int NetSimEncodeControl(const tNetSimStageControl* c, uint8_t* out, int capacity);
int NetSimDecodeControl(const uint8_t* payload, int length, tNetSimStageControl* out);
// The 12-byte compact record (bytes 12..23 of the control's wire form).
void NetSimControlCompact(const tNetSimStageControl* c, uint8_t out[12]);

// Stage car states (type 24), stage slots (25), stage sections (26), stage end (27).
int NetSimEncodeCarStates(int first, int count, const tNetSimCarState* states, uint8_t* out, int capacity);
int NetSimDecodeCarStates(const uint8_t* payload, int length, int* first, int* count, tNetSimCarState* states);
int NetSimCheckName(const char* name9);
int NetSimEncodeSlots(const tNetLobbySlot* slots, int count, uint8_t* out, int capacity);
int NetSimDecodeSlots(const uint8_t* payload, int length, tNetLobbySlot* slots, int* count);
int NetSimEncodeSectionBatch(const tNetSimChunkState* records, int count, uint8_t* out, int capacity);
int NetSimDecodeSectionBatch(const uint8_t* payload, int length, int chunk_limit, tNetSimChunkState* records,
                             int* count);
int NetSimEncodeStageEnd(int32_t frame, uint8_t* out, int capacity);
int NetSimDecodeStageEnd(const uint8_t* payload, int length, int32_t* frame);
