// The host lobby: the host's authoritative table of who takes part in the
// next race and with which car choice. One slot per peer index of the host
// session (the host's own player joins like any client, over a local
// connection). It fills and clears slots as peers join and go, takes car
// claims, ready and loaded reports, relays chat and strategy messages, and
// once every occupied slot is ready sends the loading signal and later the
// start signal. Every change of the table is broadcast as the slot table.
// Main thread only.
#pragma once
#include <cstdint>

#include "net/host_session.h"

constexpr int NET_LOBBY_SLOTS = 16;
constexpr int NET_LOBBY_SLOT_SIZE = 13;
constexpr int NET_CHAT_SIZE = 68;
constexpr int NET_CHAT_TEXT_SIZE = 64;
constexpr int NET_CAR_CLAIM_SIZE = 4;
constexpr int NET_READY_SIZE = 8;
constexpr int NET_LOADING_SIZE = 8;
constexpr uint8_t NET_NO_CAR = 255;
constexpr uint8_t NET_TO_ALL = 255;
constexpr uint64_t NET_LOADING_TIMEOUT_MS = 59999;

// Slot states.
enum : uint8_t {
  NET_SLOT_EMPTY = 0,
  NET_SLOT_PRESENT = 2,
  NET_SLOT_READY = 3,
  NET_SLOT_RACING = 4,  // loading or racing
  NET_SLOT_DROPPED = 5,
  NET_SLOT_ACCEPTED = 6,  // may appear in a received table
};

// A lobby slot; identical in memory, in the slot table and in the race's
// slot entries.
struct tNetLobbySlot {
  uint8_t ucState;
  uint8_t ucCar1;     // first local player's car choice 0..15
  uint8_t ucCar2;     // second local player's, or 255
  uint8_t ucGearbox;  // 1 or 2
  char aName[8];      // 1..8 printable characters, zero-padded
  uint8_t ucZero;
};
static_assert(sizeof(tNetLobbySlot) == NET_LOBBY_SLOT_SIZE);

using tNetHostRaceCallback = void (*)(void* user, int peer_index, const tNetReceivedMessage* message);

struct tNetHostLobby {
  tNetHostSession* pSession;
  tRaceSettings settings;  // its maximum players is the slot count
  int nSlots;
  tNetLobbySlot aSlots[NET_LOBBY_SLOTS];
  uint16_t usTableVersion;
  uint64_t ullLoadingStart;
  uint32_t uiStartValue;
  uint16_t usStartSequence;
  bool aLoaded[NET_LOBBY_SLOTS];
  bool bLoading;
  bool bStarted;
  uint8_t aLatest[NET_CHAT_SIZE];
  bool bLatest;
  tNetHostRaceCallback race;
  void* pRaceUser;
};

void NetLobbySlotClear(tNetLobbySlot* slot);
tNetHostLobby* NetHostLobbyCreate(tNetHostSession* session);
void NetHostLobbyDestroy(tNetHostLobby* lobby);
void NetHostLobbyOnMessage(void* lobby, int peer_index, const tNetReceivedMessage* message);
void NetHostLobbyUpdate(tNetHostLobby* lobby);
bool NetHostLobbyValidateSettings(tNetHostLobby* lobby, const tRaceSettings* settings);
bool NetHostLobbySendSlots(tNetHostLobby* lobby, bool bump_version);
bool NetHostLobbyBeginLoading(tNetHostLobby* lobby, uint32_t start_value);
void NetHostLobbyStartWhenReady(tNetHostLobby* lobby);
// Queues the message for every joined peer with an index below the slot
// count whose connection is open, stopping at the first that cannot take
// it; the number of peers that took it (-1 - that number after a failure).
int NetHostLobbySendToAll(tNetHostLobby* lobby, uint8_t type, const uint8_t* payload, int length);
bool NetHostLobbyCarCapacityOk(const tNetHostLobby* lobby, int slot, int car, int need);
bool NetHostLobbySetCars(tNetHostLobby* lobby, const uint8_t* first, const uint8_t* second, int count);
bool NetHostLobbyDropSlot(tNetHostLobby* lobby, int slot);
bool NetHostLobbyRestoreSlot(tNetHostLobby* lobby, int slot);
int NetHostLobbyOccupiedCount(const tNetHostLobby* lobby);
int NetHostLobbySlotCount(const tNetHostLobby* lobby);
bool NetHostLobbyGetSlot(const tNetHostLobby* lobby, int slot, tNetLobbySlot* out);
bool NetHostLobbyAllReady(const tNetHostLobby* lobby);
bool NetHostLobbyStartValue(const tNetHostLobby* lobby, uint32_t* out);
bool NetHostLobbyStarted(const tNetHostLobby* lobby);
bool NetHostLobbyLatestMessage(const tNetHostLobby* lobby, uint8_t* out);
void NetHostLobbySetRaceCallback(tNetHostLobby* lobby, tNetHostRaceCallback callback, void* user);

// Shared with the client lobby: the validity rule of a received slot, the
// car capacity of a table of `count` slots, and the chat content rule (the
// sender byte is not looked at).
bool NetLobbySlotValid(const tNetLobbySlot* slot);
int NetLobbyCarCapacity(int slot_count);
bool NetLobbyChatContentValid(const uint8_t* message);
