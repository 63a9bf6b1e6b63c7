// The rendezvous client of every node of an internet or LAN session. On the
// host it registers the hosted game with the server's directory, keeps the
// registration fresh, answers LAN discovery queries and accepts relay
// allocations; on a client it lists the games of the directory and of the
// local network and joins one: it asks the server for the host's addresses
// and probes them until a direct path answers, and falls back to a relay on
// the server after 3 seconds. The host probes each joiner at the same time;
// it keeps one probing state per joiner, so a second join request does not
// disturb the first. The client is its endpoint's datagram callback and is
// pumped once per frame by the session glue. Main thread only.
#pragma once
#include <cstdint>

#include "net/net_endpoint.h"
#include "net/net_random.h"
#include "net/rendezvous_codec.h"

constexpr uint16_t NET_LAN_QUERY_PORT = 7777;
constexpr uint64_t NET_RVZ_RETRY_MS = 1000;
constexpr uint64_t NET_RVZ_REFRESH_MS = 10000;
constexpr uint64_t NET_RVZ_LISTING_MS = 5000;
constexpr uint64_t NET_LAN_QUERY_MS = 2000;
constexpr uint64_t NET_LAN_EXPIRY_MS = 6000;
constexpr uint64_t NET_RVZ_CONNECT_MS = 3000;
constexpr uint64_t NET_RVZ_RELAY_MS = 10000;
constexpr uint64_t NET_RVZ_PROBE_MS = 100;
constexpr int NET_RVZ_HOST_JOINERS = 8;

// Route states.
enum : int {
  NET_ROUTE_NONE = 0,
  NET_ROUTE_CONNECTING = 1,
  NET_ROUTE_DIRECT = 2,
  NET_ROUTE_FAILED = 3,
  NET_ROUTE_RELAY_REQUESTED = 4,
  NET_ROUTE_RELAY_READY = 5,
  NET_ROUTE_RELAY_LIMIT = 6,
};

struct tNetDiscoveredGame {
  tNetGameInfo info;
  tNetAddress source;  // family 0 for a game from the directory
  uint64_t ullHeard;
};

// A join that the host is probing toward.
struct tNetRvzJoiner {
  bool bInUse;
  uint64_t ullJoinToken;
  uint64_t ullSince;
  uint64_t ullDeadline;
  uint64_t ullNextProbe;
  int nCandidates;
  tNetAddress aCandidates[NET_RVZ_MAX_CANDIDATES];
  int nNextProbe;
  bool bAnswered;
  tNetAddress peer;
};

struct tNetRvzClient {
  tNetEndpoint* pEndpoint;
  tNetAddress server;
  bool bServerKnown;
  uint64_t ullServerCookie;  // proves this node's address to the server
  tNetRandomCallback random;
  void* pRandomUser;
  // LAN discovery
  bool bDiscovery;
  uint16_t usDiscoveryPort;
  tNetAddress broadcast;
  uint64_t ullNextBroadcast;
  // hosting
  bool bHosting;
  tNetGameInfo hosted;
  uint64_t ullHostToken;
  uint32_t uiLanGameId;
  bool bRegistered;
  uint32_t uiGameId;
  uint64_t ullSessionId;
  uint64_t ullNextRegistration;
  tNetRvzJoiner aJoiners[NET_RVZ_HOST_JOINERS];
  // own addresses
  int nOwn;
  tNetAddress aOwn[NET_RVZ_MAX_OWN_ADDRESSES];
  // discovered games
  tNetDiscoveredGame aGames[NET_RVZ_MAX_GAMES];
  int nGames;
  bool bListingReady;
  // directory query
  bool bQueryRunning;
  uint16_t usPage;
  uint64_t ullNextPageResend;
  uint64_t ullNextListing;
  uint8_t ucFilter;
  char szFilter[16];
  // joining
  uint32_t uiTargetId;
  uint64_t ullJoinToken;
  int iRouteState;
  bool bRelayAllowed;
  bool bJoined;
  bool bCandidates;
  int nCandidates;
  tNetAddress aCandidates[NET_RVZ_MAX_CANDIDATES];
  int nNextProbe;
  tNetAddress peer;
  uint32_t uiRelaySession;
  uint64_t ullRelayToken;
  uint64_t ullConnectDeadline;
  uint64_t ullRelayDeadline;
  uint64_t ullNextResend;
  uint64_t ullNextProbe;
  // game address query
  uint32_t uiRequestedGameId;
  bool bGameAddress;
  tNetAddress gameAddress;
  uint16_t usSequence;
};

tNetRvzClient* NetRvzClientCreate(tNetEndpoint* endpoint, const tNetAddress* server, tNetRandomCallback random,
                                  void* user);
bool NetRvzClientEnableDiscovery(tNetRvzClient* client, uint16_t port);
void NetRvzClientDestroy(tNetRvzClient* client);
void NetRvzClientStopHosting(tNetRvzClient* client);
bool NetRvzClientSetHosts(tNetRvzClient* client, const tNetAddress* addresses, int count);
bool NetRvzClientHostGame(tNetRvzClient* client, const tNetGameInfo* info);
void NetRvzClientSetGameInfo(tNetRvzClient* client, const tNetGameInfo* info);
bool NetRvzClientGameId(const tNetRvzClient* client, uint32_t* out);
bool NetRvzClientReset(tNetRvzClient* client, const char* filter_key);
void NetRvzDiscoveryBroadcast(tNetRvzClient* client);
bool NetRvzClientListingReady(const tNetRvzClient* client);
int NetRvzClientGameCount(const tNetRvzClient* client);
bool NetRvzClientGetGame(const tNetRvzClient* client, int n, tNetGameInfo* out);
bool NetRvzClientJoinGame(tNetRvzClient* client, uint32_t game_id);
bool NetRvzClientUseRelay(tNetRvzClient* client);
void NetRvzClientSetJoined(tNetRvzClient* client);
int NetRvzClientRouteState(const tNetRvzClient* client, tNetAddress* peer);
bool NetRvzClientQueryGameAddress(tNetRvzClient* client, uint32_t game_id);
bool NetRvzClientGetGameAddress(const tNetRvzClient* client, uint32_t game_id, tNetAddress* out);
void NetRvzClientPump(tNetRvzClient* client);
void NetRvzClientOnDatagram(void* client, const tNetAddress* sender, const uint8_t* bytes, int length);
