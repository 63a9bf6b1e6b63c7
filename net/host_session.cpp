/*
 * Takes each client record from waiting to joined, refused or freed. NetHostSessionAccept gives a
 * source address a record; NetHostSessionUpdate does the rest in a fixed order: it confirms and
 * drops records, admits joins that wait, then reads messages. Requests are checked in handle_join
 * and placed by admit, and handle_rejoin answers a peer whose record still stands. The shared
 * state is the record array, where ucState, bConfirmed and ullSince decide what may happen next.
 * Lookups by index go through joined_peer. No join is answered and no record expires between
 * updates, so the owner has to keep calling it.
 */
#include "net/host_session.h"

#include <cstdlib>
#include <cstring>

#include "net/net_wire.h"

namespace {

struct tWorkRule {
  uint32_t uiBurst;  // pieces of work
  uint32_t uiPerMs;  // thousandths of a piece regained per ms
};
constexpr tWorkRule WORK_RULES[NET_HOST_WORK_KINDS] = {
    {8, 1},  // chat and strategy: 8, then one a second
    {2, 0},  // resynchronisations: 2, then one every 2 s (see work_refill)
};

// Resynchronisations regain half a thousandth per ms, which the integer uiPerMs cannot hold, so
// their rule says 0 and the rate is here: 3000 ms give 1500. Both limits keep the result within 32
// bits and lie far above a full bucket.
uint32_t work_refill(int kind, uint64_t elapsed) {
  if (kind == NET_HOST_WORK_RESYNC) return static_cast<uint32_t>(elapsed > 4000000 ? 2000000 : elapsed / 2);
  const uint64_t gained = elapsed * WORK_RULES[kind].uiPerMs;
  return static_cast<uint32_t>(gained > 1000000 ? 1000000 : gained);
}

// A newly admitted peer starts with full buckets, 8000 for chat and 2000 for resynchronisations.
void fill_work(tNetHostPeer* p, uint64_t now) {
  for (int k = 0; k < NET_HOST_WORK_KINDS; k++) {
    p->aWork[k].uiTokens = WORK_RULES[k].uiBurst * 1000;
    p->aWork[k].ullRefill = now;
  }
}

// The connection goes first because the memset wipes the only pointer to it here. Zeroing also
// makes the state NET_PEER_FREE, which is 0.
void free_record(tNetHostSession* s, tNetHostPeer* p) {
  if (p->pConnection) NetConnectionRemove(s->pEndpoint, p->pConnection);
  std::memset(p, 0, sizeof *p);
}

bool send_refusal(tNetConnection* c, uint8_t reason) {
  const uint8_t payload[NET_JOIN_REFUSAL_SIZE] = {reason, 0, 1, 0};
  return NetConnectionSend(c, NET_MSG_JOIN_REFUSAL, NET_MSG_RELIABLE_ORDERED, payload, sizeof payload);
}

// Bytes 10 and 11 stay zero. A rejoin request carries the same layout back, and handle_rejoin
// compares it field by field.
bool send_accept(tNetConnection* c, uint64_t token, uint8_t generation, uint8_t index) {
  uint8_t payload[NET_JOIN_ACCEPT_SIZE] = {};
  net_put_u64(payload, token);
  payload[8] = generation;
  payload[9] = index;
  return NetConnectionSend(c, NET_MSG_JOIN_ACCEPT, NET_MSG_RELIABLE_ORDERED, payload, sizeof payload);
}

void send_settings(tNetHostSession* s, tNetConnection* c) {
  if (!s->bSettings) return;
  uint8_t payload[RACE_SETTINGS_SIZE];
  if (RaceSettingsEncode(&s->settings, payload, sizeof payload))
    NetConnectionSend(c, NET_MSG_RACE_SETTINGS, NET_MSG_RELIABLE_ORDERED, payload, sizeof payload);
}

// Takes 1 to 8 printable ASCII characters, with zeros in the rest of the field: a 3-character name
// needs 5 zero bytes after it. A full 8-character name has no terminator here.
bool name_valid(const uint8_t* name) {
  int n = 0;
  while (n < NET_PLAYER_NAME_LENGTH && name[n]) {
    if (name[n] < 32 || name[n] > 126) return false;
    n++;
  }
  return n >= 1 && net_all_zero(name + n, static_cast<unsigned>(NET_PLAYER_NAME_LENGTH - n));
}

// Zero is never given out, since it marks a record without a token. Four failed, zero or already
// used draws in a row make this give up.
bool draw_token(tNetHostSession* s, uint64_t* out) {
  for (int attempt = 0; attempt < 4; attempt++) {
    uint8_t bytes[8];
    if (!s->random(s->pRandomUser, bytes, 8)) continue;
    const uint64_t t = net_get_u64(bytes);
    if (!t) continue;
    bool used = false;
    for (const tNetHostPeer& p : s->aPeers) used = used || p.ullToken == t;
    if (used) continue;
    *out = t;
    return true;
  }
  return false;
}

// The index is the one given at admission, not the position in aPeers, so the records have to be
// searched.
const tNetHostPeer* joined_peer(const tNetHostSession* s, int index) {
  if (!s || index < 0 || index >= NET_HOST_PEERS) return nullptr;
  for (const tNetHostPeer& p : s->aPeers)
    if (p.ucState == NET_PEER_JOINED && p.bConfirmed && p.ucPeerIndex == index) return &p;
  return nullptr;
}

// Joins that wait are taken in the order their records began (then in
// record order).
bool came_before(const tNetHostPeer& q, const tNetHostPeer& p) {
  // Two records begun in the same millisecond are ordered by their place in the array, so the
  // order has no ties.
  return q.ullSince < p.ullSince || (q.ullSince == p.ullSince && &q < &p);
}

// Whether another join request waits for a place and came before p's.
bool earlier_join_waits(const tNetHostSession* s, const tNetHostPeer* p) {
  for (const tNetHostPeer& q : s->aPeers)
    if (&q != p && q.ucState == NET_PEER_WAITING && q.bWaitsForPlace && came_before(q, *p)) return true;
  return false;
}

// A valid join request (b, 13 bytes) of a waiting record: admitted, left
// waiting for a place, or refused.
void admit(tNetHostSession* s, tNetHostPeer* p, const uint8_t* b, uint64_t now) {
  const uint8_t locals = b[2];
  // Both sums start with the joiner's own players. With 4 places, 2 confirmed players, 1
  // unconfirmed and a joiner of 2, confirmed is 4 and held is 5, so the join waits; with 3
  // confirmed players it would be 5 and refused.
  int held = locals, confirmed = locals;
  bool index_used[NET_HOST_PEERS] = {};
  for (const tNetHostPeer& q : s->aPeers) {
    if (q.ucState != NET_PEER_JOINED) continue;
    held += q.ucLocalPlayers;
    if (q.bConfirmed) confirmed += q.ucLocalPlayers;
    index_used[q.ucPeerIndex] = true;
  }
  // Cleared before any outcome, so that only the branch below sets it again. admit_waiting relies
  // on this to move on to the next record.
  p->bWaitsForPlace = false;
  if (confirmed > s->ucMaxPlayers) {
    NetHostSessionRefuse(p, NET_REFUSE_FULL);
    return;
  }
  if (held > s->ucMaxPlayers || earlier_join_waits(s, p)) {
    p->bWaitsForPlace = true;
    std::memcpy(p->aucRequest, b, NET_JOIN_REQUEST_SIZE);
    return;
  }
  int index = 0;
  while (index < NET_HOST_PEERS && index_used[index]) index++;
  uint64_t token = 0;
  if (index >= NET_HOST_PEERS || !draw_token(s, &token)) {
    NetHostSessionRefuse(p, NET_REFUSE_NO_SECURE_SESSION);
    return;
  }
  // The record takes its index, token and state only after the accept was handed over, so a
  // failure leaves it waiting and holding no place.
  if (!send_accept(p->pConnection, token, 1, static_cast<uint8_t>(index))) return;  // retried on the next request
  p->ucPeerIndex = static_cast<uint8_t>(index);
  p->ucLocalPlayers = locals;
  std::memset(p->szName, 0, sizeof p->szName);
  std::memcpy(p->szName, b + 4, NET_PLAYER_NAME_LENGTH);
  p->ullToken = token;
  NetConnectionSetToken(p->pConnection, token, 1);
  p->ucState = NET_PEER_JOINED;
  // The time limit starts afresh here: the peer gets the full NET_HOST_JOIN_LIMIT_MS to confirm,
  // however long its join waited.
  p->ullSince = now;
  p->bConfirmed = false;
  fill_work(p, now);
}

void handle_join(tNetHostSession* s, tNetHostPeer* p, const tNetReceivedMessage& m, uint64_t now) {
  if (p->ucState == NET_PEER_REFUSED) {
    send_refusal(p->pConnection, p->ucRefusal);
    return;
  }
  // A repeated request gets the same token and index again, so asking twice does not take a second
  // place.
  if (p->ucState == NET_PEER_JOINED) {
    send_accept(p->pConnection, p->ullToken, 1, p->ucPeerIndex);
    return;
  }
  const uint8_t* b = m.aPayload;
  // The version is compared before the other fields, so a client with another protocol learns that
  // reason and not a complaint about its layout.
  if (net_get_u16(b) != NET_PROTOCOL_VERSION) {
    NetHostSessionRefuse(p, NET_REFUSE_PROTOCOL);
    return;
  }
  const uint8_t locals = b[2];
  // The caller has checked the length, so b[12], the byte after the name, can be read. One
  // connection brings one or two local players.
  if (locals < 1 || locals > 2 || b[3] != 0 || !name_valid(b + 4) || b[12] != 0) {
    NetHostSessionRefuse(p, NET_REFUSE_INVALID_REQUEST);
    return;
  }
  admit(s, p, b, now);
}

// Joins that wait for a place, oldest first, until one still has to wait.
void admit_waiting(tNetHostSession* s, uint64_t now) {
  // Each pass either clears the oldest record's wait flag or returns, so the loop ends. Stopping
  // at the first join that still waits keeps a smaller, later one from overtaking it.
  for (;;) {
    tNetHostPeer* oldest = nullptr;
    for (tNetHostPeer& q : s->aPeers)
      if (q.ucState == NET_PEER_WAITING && q.bWaitsForPlace && (!oldest || came_before(q, *oldest))) oldest = &q;
    if (!oldest) return;
    admit(s, oldest, oldest->aucRequest, now);
    if (oldest->bWaitsForPlace) return;
  }
}

void handle_rejoin(tNetHostSession* s, tNetHostPeer* p, const tNetReceivedMessage& m, uint64_t now) {
  const uint8_t* b = m.aPayload;
  const uint64_t token = net_get_u64(b);
  const uint8_t generation = b[8];
  // The request must match what the record already holds, including the connection's current
  // generation; zero never passes as token or generation.
  if (!token || token != p->ullToken || !generation || generation != NetConnectionGeneration(p->pConnection) ||
      b[9] != p->ucPeerIndex || b[10] || b[11]) {
    NetHostSessionRefuse(p, NET_REFUSE_INVALID_REQUEST);
    return;
  }
  // Without a callback a matching rejoin is admitted at once. The index, token and name stay as
  // they were.
  if (s->rejoin) {
    const int reason = s->rejoin(s->pRejoinUser, p->ucPeerIndex, now);
    if (reason) {
      NetHostSessionRefuse(p, static_cast<uint8_t>(reason));
      return;
    }
  }
  if (send_accept(p->pConnection, token, generation, p->ucPeerIndex)) send_settings(s, p->pConnection);
}

// Frees a record that cannot lead to a player (see the header).
bool record_is_stale(const tNetHostPeer& p, uint64_t now) {
  const bool closed = NetConnectionIsClosed(p.pConnection);
  const bool late = net_ms_since(now, p.ullSince) > NET_HOST_JOIN_LIMIT_MS;
  switch (p.ucState) {
    case NET_PEER_WAITING:
      return closed || late;
    case NET_PEER_REFUSED:
      return closed || late;
    // A confirmed peer is not dropped here even when its connection has closed, because its record
    // is what a later rejoin is checked against.
    case NET_PEER_JOINED:
      return !p.bConfirmed && (closed || late);
    default:
      return false;
  }
}

// A peer that sent a frame with its token has read the accept: it is
// joined now, and its settings follow.
void check_confirmed(tNetHostSession* s, tNetHostPeer* p) {
  if (p->ucState != NET_PEER_JOINED || p->bConfirmed || NetConnectionUnproven(p->pConnection)) return;
  p->bConfirmed = true;
  send_settings(s, p->pConnection);
}

}  // namespace

// Returns null on a bad argument, a failed or zero random draw, or lack of memory. calloc leaves
// all records free, and the session registers itself with the endpoint, so it has to be ended with
// NetHostSessionDestroy.
tNetHostSession* NetHostSessionCreate(tNetEndpoint* endpoint, int max_players, tNetRandomCallback random, void* user) {
  if (!endpoint || max_players < 1 || max_players > 16 || !random) return nullptr;
  uint8_t bytes[8];
  if (!random(user, bytes, 8) || !net_get_u64(bytes)) return nullptr;
  auto* s = static_cast<tNetHostSession*>(std::calloc(1, sizeof(tNetHostSession)));
  if (!s) return nullptr;
  s->pEndpoint = endpoint;
  s->random = random;
  s->pRandomUser = user;
  s->ullHostToken = net_get_u64(bytes);
  s->ucMaxPlayers = static_cast<uint8_t>(max_players);
  NetEndpointSetAcceptCallback(endpoint, NetHostSessionAccept, s);
  return s;
}

// The endpoint must still exist, since it is read here. Its callback is cleared only if it still
// belongs to this session; peer connections are left to the endpoint.
void NetHostSessionDestroy(tNetHostSession* s) {
  if (!s) return;
  if (s->pEndpoint && s->pEndpoint->pAcceptUser == s) NetEndpointSetAcceptCallback(s->pEndpoint, nullptr, nullptr);
  std::free(s);
}

tNetConnection* NetHostSessionAccept(void* user, tNetEndpoint* endpoint, const tNetAddress* source) {
  auto* s = static_cast<tNetHostSession*>(user);
  if (!s || !endpoint || !source) return nullptr;
  // An address that already has a record, even a refused one, gets its existing connection back,
  // so one source cannot fill several records.
  for (tNetHostPeer& p : s->aPeers) {
    tNetAddress peer;
    if (p.ucState != NET_PEER_FREE && NetConnectionGetPeer(p.pConnection, &peer) && net_endpoint_equal(&peer, source))
      return p.pConnection;
  }
  for (tNetHostPeer& p : s->aPeers) {
    if (p.ucState != NET_PEER_FREE) continue;
    tNetConnection* c = NetConnectionCreate(endpoint, source, 0, 0);
    if (!c) return nullptr;
    std::memset(&p, 0, sizeof p);
    p.pConnection = c;
    p.ucState = NET_PEER_WAITING;
    p.ullSince = NetEndpointNow(endpoint);
    return c;
  }
  return nullptr;
}

void NetHostSessionUpdate(tNetHostSession* s) {
  if (!s) return;
  const uint64_t now = NetEndpointNow(s->pEndpoint);
  for (tNetHostPeer& p : s->aPeers) {
    if (p.ucState == NET_PEER_FREE) continue;
    // Confirmation comes before the stale check, so a peer whose proof arrived just before the
    // limit is kept.
    check_confirmed(s, &p);
    if (record_is_stale(p, now)) free_record(s, &p);
  }
  // Places freed above go to joins already waiting before new requests are read.
  admit_waiting(s, now);
  for (tNetHostPeer& p : s->aPeers) {
    if (p.ucState == NET_PEER_FREE) continue;
    tNetReceivedMessage m;
    // The state is tested again for each message because the callback may release this very peer,
    // which zeroes the record and its connection pointer.
    while (p.ucState != NET_PEER_FREE && NetConnectionReceive(p.pConnection, &m)) {
      const uint8_t t = m.ucType;
      const bool session_type = t == NET_MSG_JOIN_REQUEST || t == NET_MSG_JOIN_ACCEPT || t == NET_MSG_JOIN_REFUSAL ||
                                t == NET_MSG_RACE_SETTINGS || t == NET_MSG_REJOIN_REQUEST;
      if (session_type && m.ucFlags != NET_MSG_RELIABLE_ORDERED) continue;
      if (t == NET_MSG_JOIN_REQUEST && m.usLength == NET_JOIN_REQUEST_SIZE) {
        handle_join(s, &p, m, now);
      } else if (t == NET_MSG_REJOIN_REQUEST && m.usLength == NET_REJOIN_REQUEST_SIZE && p.ucState == NET_PEER_JOINED) {
        handle_rejoin(s, &p, m, now);
      } else if (p.ucState == NET_PEER_JOINED && p.bConfirmed && s->message) {
        // Messages from a peer that is not confirmed yet are read and dropped.
        s->message(s->pMessageUser, p.ucPeerIndex, &m);
      }
    }
    check_confirmed(s, &p);
  }
}

bool NetHostSessionSetSettings(tNetHostSession* s, const tRaceSettings* settings) {
  if (!s || !RaceSettingsValidate(settings) || settings->ucMaxPlayers != s->ucMaxPlayers) return false;
  // This function sends nothing, so a peer that already has the old settings would not learn of
  // new ones. NetHostSessionReplaceSettings covers that case.
  if (NetHostSessionJoinedCount(s) > 0) return false;
  s->settings = *settings;
  s->bSettings = true;
  return true;
}

bool NetHostSessionReplaceSettings(tNetHostSession* s, const tRaceSettings* settings) {
  if (!s || !RaceSettingsValidate(settings)) return false;
  int players = 0;
  for (const tNetHostPeer& p : s->aPeers) {
    if (p.ucState != NET_PEER_JOINED) continue;
    // Indices are not renumbered: a peer with index 3 blocks a maximum of 3 even if only two
    // players are in. Unconfirmed peers count too, and nothing is changed before all checks pass.
    if (p.ucPeerIndex >= settings->ucMaxPlayers) return false;
    players += p.ucLocalPlayers;
  }
  if (players > settings->ucMaxPlayers) return false;
  s->ucMaxPlayers = settings->ucMaxPlayers;
  s->settings = *settings;
  s->bSettings = true;
  for (tNetHostPeer& p : s->aPeers)  // a peer that confirms later gets them then
    if (p.ucState == NET_PEER_JOINED && p.bConfirmed) send_settings(s, p.pConnection);
  return true;
}

bool NetHostSessionGetSettings(const tNetHostSession* s, tRaceSettings* out) {
  if (!s || !out || !s->bSettings) return false;
  *out = s->settings;
  return true;
}

void NetHostSessionSetMessageCallback(tNetHostSession* s, tNetHostMessageCallback callback, void* user) {
  if (!s) return;
  s->message = callback;
  s->pMessageUser = user;
}

void NetHostSessionSetRejoinCallback(tNetHostSession* s, tNetHostRejoinCallback callback, void* user) {
  if (!s) return;
  s->rejoin = callback;
  s->pRejoinUser = callback ? user : nullptr;
}

// The state changes only if the refusal could be sent. The record then holds no place any more,
// but stays for a while to answer repeated requests.
bool NetHostSessionRefuse(tNetHostPeer* p, uint8_t reason) {
  if (!p || !p->pConnection || !send_refusal(p->pConnection, reason)) return false;
  p->ucState = NET_PEER_REFUSED;
  p->ucRefusal = reason;
  p->ullSince = NetConnectionNow(p->pConnection);
  return true;
}

bool NetHostSessionRefusePeer(tNetHostSession* s, int index, uint8_t reason) {
  if (reason < 1 || reason > 7) return false;
  auto* p = const_cast<tNetHostPeer*>(joined_peer(s, index));
  return p && NetHostSessionRefuse(p, reason);
}

// Connection and name pointers obtained for this peer are invalid afterwards.
bool NetHostSessionReleasePeer(tNetHostSession* s, int index) {
  auto* p = const_cast<tNetHostPeer*>(joined_peer(s, index));
  if (!p) return false;
  free_record(s, p);
  return true;
}

// The bucket is refilled only when asked. Of nine chat requests in the same millisecond eight
// pass, each costing 1000 of the 8000, and the ninth is denied.
bool NetHostSessionTakeWork(tNetHostSession* s, int index, tNetHostWork kind) {
  auto* p = const_cast<tNetHostPeer*>(joined_peer(s, index));
  if (!p || kind < 0 || kind >= NET_HOST_WORK_KINDS) return false;
  tNetWorkBucket& b = p->aWork[kind];
  const uint64_t now = NetEndpointNow(s->pEndpoint);
  const uint64_t cap = WORK_RULES[kind].uiBurst * 1000ull;
  const uint64_t tokens = b.uiTokens + static_cast<uint64_t>(work_refill(kind, net_ms_since(now, b.ullRefill)));
  b.uiTokens = static_cast<uint32_t>(tokens > cap ? cap : tokens);
  // The refill time never moves back, so a smaller clock value cannot earn the same time twice.
  b.ullRefill = now > b.ullRefill ? now : b.ullRefill;
  if (b.uiTokens < 1000) return false;
  b.uiTokens -= 1000;
  return true;
}

tNetConnection* NetHostSessionPeerConnection(const tNetHostSession* s, int index) {
  const tNetHostPeer* p = joined_peer(s, index);
  return p ? p->pConnection : nullptr;
}

// 0 means no such peer, as draw_token never hands out 0.
uint64_t NetHostSessionPeerToken(const tNetHostSession* s, int index) {
  const tNetHostPeer* p = joined_peer(s, index);
  return p ? p->ullToken : 0;
}

// Points into the record, so it holds only until the peer is freed. The text is terminated, as
// szName has one byte more than the longest name.
const char* NetHostSessionPeerName(const tNetHostSession* s, int index) {
  const tNetHostPeer* p = joined_peer(s, index);
  return p ? p->szName : nullptr;
}

int NetHostSessionPeerLocalPlayers(const tNetHostSession* s, int index) {
  const tNetHostPeer* p = joined_peer(s, index);
  return p ? p->ucLocalPlayers : 0;
}

// Counts peers, not players: a peer with two local players adds one.
int NetHostSessionJoinedCount(const tNetHostSession* s) {
  if (!s) return 0;
  int n = 0;
  for (const tNetHostPeer& p : s->aPeers) n += p.ucState == NET_PEER_JOINED && p.bConfirmed;
  return n;
}

uint64_t NetHostSessionNow(const tNetHostSession* s) { return s ? NetEndpointNow(s->pEndpoint) : 0; }
