// The state of the network session glue, shared by its two halves: the
// session and lobby half (net_session.cpp) and the race half
// (race_glue.cpp). Nothing else includes it but the race tests that put a
// client race into the glue. Main thread only.
#pragma once
#include <cstdint>

#include "net/client_lobby.h"
#include "net/client_race.h"
#include "net/host_lobby.h"
#include "net/host_race.h"
#include "net/net_endpoint.h"
#include "net/net_session.h"
#include "net/rendezvous_client.h"
#include "net/udp_transport.h"

// One transport's operations as the endpoint sees them, with the counters
// and the first-message log of the diagnostics.
struct tNetLoggedOps {
  tNetTransportOps ops;
  uint32_t uiDirectTx, uiDirectRx, uiRelayTx, uiRelayRx;
  uint32_t aLogged[4];  // message types logged: direct sent, direct received, relayed sent, relayed received
  uint32_t uiSendErrors, uiRecvErrors;
};

struct tNetSessionState {
  tUdpTransport* pMainTransport;
  tUdpTransport* pLocalTransport;
  tNetLoggedOps mainLog, localLog;
  tNetEndpoint* pHostEndpoint;
  tNetEndpoint* pClientEndpoint;
  tNetHostSession* pHost;
  tNetHostLobby* pHostLobby;
  tNetHostRace* pHostRace;
  tNetClientSession* pClient;
  tNetClientLobby* pClientLobby;
  tNetClient* pClientRace;
  tNetRvzClient* pRvz;
  tNetConnection* pConnection;
  tNetAddress hostAddress, rendezvousAddress;
  tNetGameInfo hosted;
  bool bHostedRegistered;
  tNetGameInfo aJoinable[NET_RVZ_MAX_GAMES];
  int nJoinable;
  bool bOpen, bHost, bHostAddressKnown, bRendezvousResolved, bBegun, bBeginRequested, bJoiningSelected;
  bool bRelayLimitReported, bSettingsApplied, bClaimSent, bReadySent, bRaceArmed, bRejoinRequested;
  bool bLoadedSent, bCarsAssigned, bRaceStarted, bRaceOverLogged;
  tRaceSettings applied;
  uint8_t ucClaimFirst, ucClaimSecond, ucClaimGearbox;
  uint32_t uiArmedStartValue;
  uint64_t ullJoinStart;
  uint64_t ullConnectionLost;
  char szStatus[NET_STATUS_SIZE];
  char szOverride[NET_STATUS_SIZE];
  int32_t aLobbySlotOfCar[16];
  int nLoggedPlayers, nLoggedReady;  // the last lobby line logged
};

extern tNetSessionState net_session;

// The race half's steps of the per-frame update: the race status override.
void net_race_session_step();
