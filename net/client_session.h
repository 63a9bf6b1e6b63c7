// The client session: the joining side of the host session. Over one
// connection to the host it sends the join request, learns its session
// token, generation and peer index from the accept, keeps the race settings,
// records a refusal and its reason, and after a connection loss sends a
// rejoin request on a new connection. Every other message from the host
// goes to one lobby callback (the client lobby). Main thread only.
#pragma once
#include <cstdint>

#include "net/net_endpoint.h"
#include "net/race_settings.h"

// Session states.
enum : int32_t { NET_CLIENT_IDLE = 0, NET_CLIENT_JOINING = 1, NET_CLIENT_JOINED = 2, NET_CLIENT_REFUSED = 3 };

using tNetClientLobbyCallback = void (*)(void* user, const tNetReceivedMessage* message);

struct tNetClientSession {
  tNetConnection* pConnection;  // not owned; replaced by a rejoin
  uint16_t usProtocolVersion;
  uint64_t ullToken;
  uint8_t ucLocalPlayers;
  uint8_t ucGeneration;
  uint8_t ucPeerIndex;
  uint8_t ucRefusal;
  bool bSettings;
  tRaceSettings settings;
  bool bRejoinPending;
  int32_t iState;
  tNetClientLobbyCallback lobby;
  void* pLobbyUser;
  char szName[16];
};

// Local players 1 or 2; a name of 1..8 characters 32..126.
tNetClientSession* NetClientSessionCreate(tNetConnection* connection, uint16_t protocol_version, int local_players,
                                          const char* name);
void NetClientSessionDestroy(tNetClientSession* session);
bool NetClientSessionJoin(tNetClientSession* session);
bool NetClientSessionRejoin(tNetClientSession* session, tNetConnection* connection);
void NetClientSessionUpdate(tNetClientSession* session);
int32_t NetClientSessionState(const tNetClientSession* session);
uint8_t NetClientSessionRefusal(const tNetClientSession* session);
uint64_t NetClientSessionToken(const tNetClientSession* session);
uint8_t NetClientSessionGeneration(const tNetClientSession* session);
uint8_t NetClientSessionPeerIndex(const tNetClientSession* session);  // 255 without session
tNetConnection* NetClientSessionConnection(const tNetClientSession* session);
bool NetClientSessionGetSettings(const tNetClientSession* session, tRaceSettings* out);
void NetClientSessionSetLobbyCallback(tNetClientSession* session, tNetClientLobbyCallback callback, void* user);
// The text of refusal reasons 1..7; "Session join refused" for any other.
const char* NetJoinRefusalText(int reason);
