// The host session admits clients into a hosted game. It is the accept
// callback of the host's endpoint, keeps up to 16 peer records keyed by
// address, answers join requests with an accept (a fresh 64-bit session
// token and the peer's index) or a refusal, lets a disconnected peer come
// back with a rejoin request, and sends the race settings to every admitted
// peer. Every other message of an admitted peer goes to one message
// callback (the host lobby).
//
// A peer counts as joined (for the lobby, the race and every query here)
// only once it has shown that it receives at its address: its join is
// answered with the accept alone, and only a frame that carries the
// accepted session token confirms it (the endpoint's "Unproven peers");
// the race settings follow then. An admitted peer that has not confirmed
// yet still holds its place, so a join that would not fit beside it waits
// (unanswered, as long as the joiner keeps asking) instead of being
// refused as full; joins that wait are taken in the order they came.
//
// Records that cannot lead to a player are freed with their connections: a
// connection that closed before its peer finished joining, a peer that
// never answered its accept within NET_HOST_JOIN_LIMIT_MS (a spoofed
// source), and a refusal once it has been delivered or timed out. So
// sources that never see the host's answers cannot fill the game for good,
// and a client whose first attempt failed can join again from the same
// address. Client-triggered work (chat and strategy relays,
// resynchronisations) is
// rate-limited per peer. Main thread only.
#pragma once
#include <cstdint>

#include "net/net_endpoint.h"
#include "net/net_random.h"
#include "net/race_settings.h"

constexpr int NET_HOST_PEERS = 16;
constexpr int NET_PROTOCOL_VERSION = 1;
constexpr int NET_PLAYER_NAME_LENGTH = 8;
// How long a join may take from the first request until the peer has
// answered the accept from its own address.
constexpr uint64_t NET_HOST_JOIN_LIMIT_MS = 5000;

// Sizes of the session payloads.
constexpr int NET_JOIN_REQUEST_SIZE = 13;
constexpr int NET_JOIN_ACCEPT_SIZE = 12;
constexpr int NET_JOIN_REFUSAL_SIZE = 4;
constexpr int NET_REJOIN_REQUEST_SIZE = 12;

// Refusal reasons.
enum : uint8_t {
  NET_REFUSE_PROTOCOL = 1,
  NET_REFUSE_FULL = 2,
  NET_REFUSE_NO_SECURE_SESSION = 3,
  NET_REFUSE_INVALID_REQUEST = 4,
  NET_REFUSE_TRACK_CRC = 5,
  NET_REFUSE_LOADING_TIMEOUT = 6,
  NET_REFUSE_REJOIN_EXPIRED = 7,
};

// Peer record states.
enum : uint8_t { NET_PEER_FREE = 0, NET_PEER_WAITING = 1, NET_PEER_JOINED = 2, NET_PEER_REFUSED = 3 };

// Work a client can make the host do, limited per peer.
enum tNetHostWork : int { NET_HOST_WORK_CHAT = 0, NET_HOST_WORK_RESYNC = 1, NET_HOST_WORK_KINDS = 2 };

// A token bucket in thousandths of one piece of work.
struct tNetWorkBucket {
  uint32_t uiTokens;
  uint64_t ullRefill;
};

struct tNetHostPeer {
  tNetConnection* pConnection;  // owned by the endpoint
  uint64_t ullToken;
  uint8_t ucState;
  uint8_t ucPeerIndex;
  uint8_t ucRefusal;
  uint8_t ucLocalPlayers;
  char szName[NET_PLAYER_NAME_LENGTH + 1];
  uint64_t ullSince;  // the record's connection, accept or refusal began then
  // The peer sent a frame with its session token after the accept, so its
  // address is its own.
  bool bConfirmed;
  // A valid join request that waits for a place held by a peer that has
  // not confirmed yet.
  bool bWaitsForPlace;
  uint8_t aucRequest[13];
  tNetWorkBucket aWork[NET_HOST_WORK_KINDS];
};

using tNetHostMessageCallback = void (*)(void* user, int peer_index, const tNetReceivedMessage* message);
// 0 admits the rejoin, else a refusal reason.
using tNetHostRejoinCallback = int (*)(void* user, int peer_index, uint64_t now_ms);

struct tNetHostSession {
  tNetEndpoint* pEndpoint;
  tNetRandomCallback random;
  void* pRandomUser;
  tNetHostMessageCallback message;
  void* pMessageUser;
  tNetHostRejoinCallback rejoin;
  void* pRejoinUser;
  uint64_t ullHostToken;
  uint8_t ucMaxPlayers;
  bool bSettings;
  tRaceSettings settings;
  tNetHostPeer aPeers[NET_HOST_PEERS];
};

tNetHostSession* NetHostSessionCreate(tNetEndpoint* endpoint, int max_players, tNetRandomCallback random, void* user);
void NetHostSessionDestroy(tNetHostSession* session);
tNetConnection* NetHostSessionAccept(void* session, tNetEndpoint* endpoint, const tNetAddress* source);
void NetHostSessionUpdate(tNetHostSession* session);
bool NetHostSessionSetSettings(tNetHostSession* session, const tRaceSettings* settings);
bool NetHostSessionReplaceSettings(tNetHostSession* session, const tRaceSettings* settings);
bool NetHostSessionGetSettings(const tNetHostSession* session, tRaceSettings* out);
void NetHostSessionSetMessageCallback(tNetHostSession* session, tNetHostMessageCallback callback, void* user);
void NetHostSessionSetRejoinCallback(tNetHostSession* session, tNetHostRejoinCallback callback, void* user);
bool NetHostSessionRefuse(tNetHostPeer* peer, uint8_t reason);
bool NetHostSessionRefusePeer(tNetHostSession* session, int peer_index, uint8_t reason);
// Frees the joined peer with that index and its connection (a player who
// left before the race); false when no joined peer has it.
bool NetHostSessionReleasePeer(tNetHostSession* session, int peer_index);
// Takes one piece of work of that kind from the peer's allowance; false
// when the peer has used it up (the request is then dropped). Chat and
// strategy: bursts of 8, then one a second; resynchronisations: 2, then
// one every 2 seconds.
bool NetHostSessionTakeWork(tNetHostSession* session, int peer_index, tNetHostWork kind);

// Queries on joined (confirmed) peers by peer index.
tNetConnection* NetHostSessionPeerConnection(const tNetHostSession* session, int peer_index);
uint64_t NetHostSessionPeerToken(const tNetHostSession* session, int peer_index);
const char* NetHostSessionPeerName(const tNetHostSession* session, int peer_index);
int NetHostSessionPeerLocalPlayers(const tNetHostSession* session, int peer_index);
int NetHostSessionJoinedCount(const tNetHostSession* session);
uint64_t NetHostSessionNow(const tNetHostSession* session);
