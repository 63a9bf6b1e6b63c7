// The rendezvous and relay server core: the other end of the rendezvous
// protocol. It keeps a directory of hosted games, answers directory queries
// page by page, brokers joins by telling host and joiner each other's
// candidate addresses, allocates relay sessions and forwards RLY1 frames
// between the two members of a relay session under a bandwidth limit. It
// runs over a transport and a random-byte source and is pumped by its owner
// (the zantor-rendezvous program); the game never creates one.
//
// The server is not an amplifier or a reflector for spoofed sources: a
// request from a source that has not proven its address gets an answer no
// larger than the request, an "address check" error (code 6) whose header
// carries a cookie in the session-id field. The source proves its address
// by sending the cookie back in the session-id field of its next request
// (registrations, directory queries, address queries, joins and relay
// requests); refreshes and leaves prove themselves with the registration's
// session id. Limits per address treat an IPv6 /64 as one address, and a
// relay session needs a live registration and a join that the server
// brokered for that joiner.
#pragma once
#include <cstdint>

#include "net/net_address.h"
#include "net/net_random.h"
#include "net/rendezvous_codec.h"

constexpr int NET_SERVER_REGISTRATIONS = 512;
constexpr int NET_SERVER_SOURCES = 1024;
constexpr int NET_SERVER_RELAYS = 64;
constexpr int NET_SERVER_JOINS = 256;  // recently brokered joins, for relay requests
constexpr int NET_SERVER_MAX_REGISTRATIONS_PER_ADDRESS = 4;
constexpr int NET_SERVER_MAX_RELAYS_PER_ADDRESS = 4;
constexpr int NET_SERVER_DATAGRAMS_PER_PUMP = 256;
constexpr uint64_t NET_SERVER_JOIN_MEMORY_MS = 30000;
constexpr uint64_t NET_SERVER_COOKIE_EPOCH_MS = 30000;
// Error code 6: prove the address; the error's session id is the cookie.
constexpr uint32_t NET_RVZ_ERROR_ADDRESS_CHECK = 6;

struct tNetRegistration {
  bool bInUse;
  tNetAddress from;
  uint64_t ullHostToken;
  uint64_t ullSessionId;
  uint64_t ullExpiry;
  tNetGameInfo info;  // the game id in its id field, the registering port in its port
  int nAddresses;
  tNetAddress aAddresses[NET_RVZ_MAX_OWN_ADDRESSES];
};

struct tNetTrackedSource {
  bool bInUse;
  tNetAddress key;  // the IPv4 address, or the IPv6 /64 (port 0)
  uint64_t ullRefill;
  uint64_t ullSeen;
  uint32_t uiTokens;  // thousandths of a request, at most 40000
};

struct tNetRelayDirection {
  uint64_t ullRefill;
  uint64_t ullPackets;  // thousandths of a frame
  uint64_t ullBytes;    // thousandths of a byte
  uint64_t ullLastNotice;
  bool bNoticed;
};

struct tNetRelaySession {
  bool bInUse;
  uint32_t uiGameId;
  uint32_t uiRelayId;
  uint64_t ullJoinToken;
  uint64_t ullRelayToken;
  uint64_t ullLastForward;
  tNetRelayDirection aDirection[2];  // 0 joiner to host, 1 host to joiner
  uint16_t usTickRate;
  tNetAddress joiner;
  tNetAddress host;
};

struct tNetBrokeredJoin {
  bool bInUse;
  uint32_t uiGameId;
  uint64_t ullJoinToken;
  tNetAddress joiner;
  uint64_t ullTime;
};

struct tNetRelayServerStats {
  uint32_t uiRegistrations, uiPeakRegistrations;
  uint32_t uiSources, uiPeakSources;
  uint32_t uiRelays, uiPeakRelays;
  uint64_t ullReceived, ullSent, ullMalformed, ullRateLimited, ullNotFound, ullTableFull;
  uint64_t ullExpiredRegistrations, ullExpiredRelays;
  uint64_t aRelayFrames[2], aRelayBytes[2];
  uint64_t ullRelayDropped;
  uint64_t ullAddressChecks;      // cookies handed out
  uint64_t ullUnverifiedDropped;  // answers that would have been larger than the request
};

struct tNetRelayServer {
  tNetTransportOps ops;
  tNetRandomCallback random;
  void* pRandomUser;
  uint64_t aCookieKey[2];
  uint32_t uiCheckTokens;  // thousandths of an address check, shared by all sources
  uint64_t ullCheckRefill;
  tNetRegistration aRegistrations[NET_SERVER_REGISTRATIONS];
  tNetTrackedSource aSources[NET_SERVER_SOURCES];
  tNetRelaySession aRelays[NET_SERVER_RELAYS];
  tNetBrokeredJoin aJoins[NET_SERVER_JOINS];
  tNetRelayServerStats stats;
};

tNetRelayServer* NetRelayServerCreate(const tNetTransportOps* ops, tNetRandomCallback random, void* user);
void NetRelayServerDestroy(tNetRelayServer* server);
// Expires old entries, then handles at most 256 waiting datagrams; returns
// how many it handled.
int NetRelayServerPump(tNetRelayServer* server);
void NetRelayServerStats(const tNetRelayServer* server, tNetRelayServerStats* out);
// The cookie the server expects from `source` now (for tests and tools).
uint64_t NetRelayServerCookie(const tNetRelayServer* server, const tNetAddress* source);
