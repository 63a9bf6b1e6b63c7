// The rendezvous and relay server core: the other end of the rendezvous
// protocol. It keeps a directory of hosted games, answers directory queries
// page by page, brokers joins by telling host and joiner each other's
// candidate addresses, allocates relay sessions and forwards RLY1 frames
// between the two members of a relay session under a bandwidth limit. It
// runs over a transport and a random-byte source and is pumped by its owner
// (the zantor-rendezvous program); the game never creates one.
//
// The server is not an amplifier or a reflector for spoofed sources: it
// sends nothing but an "address check" to an address that has not proven
// that it receives there, and that check, an error (code 6) whose header
// carries a cookie in the session-id field, is no larger than the request.
// The source proves its address by sending the cookie back in the
// session-id field of its next request.
//
//   request              proves its sender by             answers go to
//   register             the cookie                       the sender
//   refresh, leave       the session id, sent from the    the registered address
//                        registered address
//   directory query,     the cookie                       the sender
//   address query, join
//   relay request        the cookie, and a join the       the sender (joiner) and
//                        server brokered for it           the registered address
//   relay frame          the relay token, from a member   the other member
//
// A registration moves to another address only when its host proves that
// address: a refresh from a new address is answered with an address check
// there (nothing else changes), and a register carrying the new address's
// cookie and the registration's host token moves the registration and its
// relays there. Limits per address treat an IPv6 /64 as one address; the
// address checks are budgeted per source prefix (an IPv4 /24, an IPv6 /48),
// so a flood from forged sources only uses up the budget of the prefixes it
// forges. A relay session needs a live registration and a join that the
// server brokered for that joiner. Sources whose requests are dropped by
// these limits are reported to the abuse log at once, then at most once a
// minute each with the count since.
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
constexpr int NET_SERVER_CHECK_PREFIXES = 1024;  // source prefixes with an address-check budget
constexpr uint64_t NET_SERVER_ABUSE_REPORT_MS = 60000;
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

// Requests of one source dropped by a limit, for the abuse log.
struct tNetAbuseCount {
  uint64_t ullDropped;     // since the last report
  uint64_t ullLastReport;  // ms
  bool bReported;
};

// A source's token bucket: a proven source keyed by its IPv4 address (an
// IPv6 /64), whose requests it limits, or an unproven source prefix keyed by
// its IPv4 /24 (IPv6 /48), whose address checks it limits. Port 0 in the key.
struct tNetTrackedSource {
  bool bInUse;
  tNetAddress key;
  uint64_t ullRefill;
  uint64_t ullSeen;
  uint32_t uiTokens;  // thousandths of a request
  tNetAbuseCount abuse;
};

// A report of the abuse log: `dropped` requests of the source `key` (its
// first `prefix_bits` bits) were dropped since its last report; `checks`
// tells an unproven prefix (address checks) from a proven source.
using tNetRelayServerAbuseLog = void (*)(void* user, const tNetAddress* key, int prefix_bits, bool checks,
                                         uint64_t dropped);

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
  tNetRelayServerAbuseLog abuse;
  void* pAbuseUser;
  uint64_t ullLastAbuseSweep;
  tNetRegistration aRegistrations[NET_SERVER_REGISTRATIONS];
  tNetTrackedSource aSources[NET_SERVER_SOURCES];
  tNetTrackedSource aChecks[NET_SERVER_CHECK_PREFIXES];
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
// Where the server reports rate-limited sources (none: not reported).
void NetRelayServerSetAbuseLog(tNetRelayServer* server, tNetRelayServerAbuseLog log, void* user);
// Reports every count not reported yet, now (before the server stops).
void NetRelayServerFlushAbuseLog(tNetRelayServer* server);
// The cookie the server expects from `source` now (for tests and tools).
uint64_t NetRelayServerCookie(const tNetRelayServer* server, const tNetAddress* source);
