// The client lobby mirrors the host lobby on every joined node, the host's
// own player included: a validated copy of the host's slot table, relayed
// chat lines in a ring for the screens, the loading and start signals, and
// this node's car claim, ready and loaded reports, chat lines and strategy
// messages. Once the start signal has arrived every message of another type
// goes to the client race synchronisation. Main thread only.
#pragma once
#include <cstdint>

#include "net/client_session.h"
#include "net/host_lobby.h"

constexpr int NET_CHAT_RING = 16;

using tNetClientRaceCallback = void (*)(void* user, const tNetReceivedMessage* message);

struct tNetClientLobby {
  tNetClientSession* pSession;
  tNetLobbySlot aSlots[NET_LOBBY_SLOTS];
  int nSlots;
  uint16_t usTableVersion;  // 0 until a table was accepted
  uint8_t aLatest[NET_CHAT_SIZE];
  bool bLatest;
  uint8_t aRing[NET_CHAT_RING][NET_CHAT_SIZE];
  int nRingHead;
  int nRingCount;
  bool bLoading;
  uint32_t uiStartValue;
  uint16_t usLoadingSequence;
  bool bStart;
  uint16_t usStartSequence;
  bool bLoadedSent;
  tNetClientRaceCallback race;
  void* pRaceUser;
};

tNetClientLobby* NetClientLobbyCreate(tNetClientSession* session);
void NetClientLobbyDestroy(tNetClientLobby* lobby);
void NetClientLobbyOnMessage(void* lobby, const tNetReceivedMessage* message);
bool NetClientLobbyClaimSlot(tNetClientLobby* lobby, int first_car, int second_car, int gearbox);
bool NetClientLobbySetReady(tNetClientLobby* lobby, int ready, uint32_t track_crc);
bool NetClientLobbySendStrategy(tNetClientLobby* lobby, int receiver, int index);
bool NetClientLobbySendChat(tNetClientLobby* lobby, int receiver, const char* text);
bool NetClientLobbyPopChat(tNetClientLobby* lobby, uint8_t* out);
bool NetClientLobbySendLoaded(tNetClientLobby* lobby);
bool NetClientLobbyLoadingValue(const tNetClientLobby* lobby, uint32_t* out);
bool NetClientLobbyStartValue(const tNetClientLobby* lobby, uint32_t* out);
bool NetClientLobbySetCars(tNetClientLobby* lobby, const uint8_t* first, const uint8_t* second, int count);
bool NetClientLobbySetTable(tNetClientLobby* lobby, const tNetLobbySlot* slots, int count);
bool NetClientLobbySlotValid(const tNetLobbySlot* slot);
int NetClientLobbyOccupiedCount(const tNetClientLobby* lobby);
int NetClientLobbySlotCount(const tNetClientLobby* lobby);
bool NetClientLobbyGetSlot(const tNetClientLobby* lobby, int slot, tNetLobbySlot* out);
bool NetClientLobbyLatestMessage(const tNetClientLobby* lobby, uint8_t* out);
void NetClientLobbySetRaceCallback(tNetClientLobby* lobby, tNetClientRaceCallback callback, void* user);
