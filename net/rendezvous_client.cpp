/*
 * Finds games on the local network and in the server's directory, and opens a path from a joiner
 * to a host, directly or through a relay. Datagrams enter at NetRvzClientOnDatagram, which sorts
 * them into discovery, probes and server messages; NetRvzClientPump does what depends on time,
 * such as resends, probing, expiry and deadlines, so it has to be called regularly. A joiner asks
 * the server for the host's addresses, probes them in turn, and turns to the relay if none answers
 * in time. Host and joiner share one record, and bHosting decides which messages it accepts.
 */
#include "net/rendezvous_client.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "net/net_wire.h"
#include "net/rendezvous_server.h"

namespace {

uint64_t now_of(const tNetRvzClient* c) { return NetEndpointNow(c->pEndpoint); }
bool due(uint64_t now, uint64_t at) { return now >= at; }

// A draw of 0 counts as a failure, just like a missing callback, so a token from here is nonzero.
// NetRvzClientHostGame relies on that when it cuts a LAN id out of the token.
bool draw_u64(tNetRvzClient* c, uint64_t* out) {
  uint8_t b[8];
  if (!c->random || !c->random(c->pRandomUser, b, 8)) return false;
  *out = net_get_u64(b);
  return *out != 0;
}

// Without a server this does nothing, so callers needn't check first. The sequence number moves on
// before the message is built and stays used up even if building fails.
void send_rvz(tNetRvzClient* c, uint8_t type, uint64_t session, const uint8_t* payload, int length) {
  if (!c->bServerKnown) return;
  c->usSequence++;
  uint8_t out[NET_MAX_DATAGRAM];
  const int n = NetRvzBuildMessage(out, sizeof out, c->usSequence, session, type, payload, length);
  if (n) NetEndpointSendRaw(c->pEndpoint, &c->server, out, n);
}

// The session field carries the server's cookie, which is 0 until the first address check;
// on_address_check then calls this again with the new one. The game id goes out as 0 because the
// server hands it out in its REGISTERED reply.
void send_register(tNetRvzClient* c) {
  tNetRvzRegister r{};
  r.ullHostToken = c->ullHostToken;
  r.info = c->hosted;
  r.info.uiGameId = 0;
  r.nAddresses = c->nOwn;
  std::memcpy(r.aAddresses, c->aOwn, sizeof c->aOwn);
  uint8_t payload[265];
  if (NetRvzEncodeRegister(payload, &r)) send_rvz(c, NET_RVZ_REGISTER, c->ullServerCookie, payload, 265);
}

void send_refresh(tNetRvzClient* c) {
  tNetGameInfo info = c->hosted;
  info.uiGameId = c->uiGameId;
  uint8_t payload[NET_GAME_INFO_SIZE];
  NetRvzEncodeRefresh(payload, &info);
  // Once registered, the host names itself by its session id rather than by the cookie that
  // requests for a first contact carry.
  send_rvz(c, NET_RVZ_REFRESH, c->ullSessionId, payload, NET_GAME_INFO_SIZE);
}

// Depends on the hosting and registered flags, so it has to be called before they are cleared.
void send_leave(tNetRvzClient* c) {
  if (!c->bHosting || !c->bRegistered || !c->bServerKnown) return;
  uint8_t payload[4];
  NetRvzEncodeU32(payload, c->uiGameId);
  send_rvz(c, NET_RVZ_LEAVE, c->ullSessionId, payload, 4);
}

void send_query(tNetRvzClient* c) {
  tNetRvzDirectoryQuery q{};
  q.usPage = c->usPage;
  q.ucFilter = c->ucFilter;
  std::memcpy(q.szKey, c->szFilter, 16);
  uint8_t payload[20];
  if (NetRvzEncodeDirectoryQuery(payload, &q)) send_rvz(c, NET_RVZ_DIRECTORY_QUERY, c->ullServerCookie, payload, 20);
}

void send_join(tNetRvzClient* c) {
  tNetRvzJoin j{};
  j.uiGameId = c->uiTargetId;
  j.ullJoinToken = c->ullJoinToken;
  j.nAddresses = c->nOwn;
  std::memcpy(j.aAddresses, c->aOwn, sizeof c->aOwn);
  uint8_t payload[208];
  if (NetRvzEncodeJoin(payload, NET_RVZ_JOIN_REQUEST, &j))
    send_rvz(c, NET_RVZ_JOIN_REQUEST, c->ullServerCookie, payload, 208);
}

void send_relay_request(tNetRvzClient* c) {
  tNetRvzRelayRequest r{c->uiTargetId, c->ullJoinToken};
  uint8_t payload[12];
  NetRvzEncodeRelayRequest(payload, &r);
  send_rvz(c, NET_RVZ_RELAY_REQUEST, c->ullServerCookie, payload, 12);
}

void send_probe(tNetRvzClient* c, const tNetAddress* to, uint32_t game_id, uint64_t token, uint8_t kind) {
  tNetProbe p{game_id, token, kind};
  uint8_t out[NET_PNC_SIZE];
  if (NetPncBuild(out, &p)) NetEndpointSendRaw(c->pEndpoint, to, out, NET_PNC_SIZE);
}

bool is_own(const tNetRvzClient* c, const tNetAddress* a) {
  for (int i = 0; i < c->nOwn; i++)
    if (net_endpoint_equal(&c->aOwn[i], a)) return true;
  return false;
}

// A probe partner: never one of this node's own addresses; a loopback
// address only while the server itself is on this machine and no own port
// or the discovery port could make it point back at this node.
bool acceptable(const tNetRvzClient* c, const tNetAddress* a) {
  // Own addresses are turned away first, so that this node never takes itself for its partner.
  if (is_own(c, a)) return false;
  if (!net_address_is_loopback(a)) return true;
  if (!c->bServerKnown || !net_address_is_loopback(&c->server)) return false;
  if (c->bDiscovery && c->server.usPort == c->usDiscoveryPort) return false;
  for (int i = 0; i < c->nOwn; i++)
    if (c->aOwn[i].usPort == c->server.usPort) return false;
  return true;
}

bool in_list(const tNetAddress* list, int count, const tNetAddress* a) {
  for (int i = 0; i < count; i++)
    if (net_endpoint_equal(&list[i], a)) return true;
  return false;
}

// Sets two clocks: the deadline after which the relay attempt fails, and the shorter rhythm on
// which NetRvzClientPump repeats the request until then.
void request_relay(tNetRvzClient* c, uint64_t now) {
  c->iRouteState = NET_ROUTE_RELAY_REQUESTED;
  c->ullRelayDeadline = now + NET_RVZ_RELAY_MS;
  c->ullNextResend = now + NET_RVZ_RETRY_MS;
  send_relay_request(c);
}

void add_lan_game(tNetRvzClient* c, const tNetGameInfo* info, const tNetAddress* from, uint64_t now) {
  tNetDiscoveredGame* g = nullptr;
  // A game is known by its id, so a repeated reply refreshes its entry instead of adding a second
  // one. When the table is full, new games are dropped and known ones still refresh.
  for (int i = 0; i < c->nGames && !g; i++)
    if (c->aGames[i].info.uiGameId == info->uiGameId) g = &c->aGames[i];
  if (!g) {
    if (c->nGames >= NET_RVZ_MAX_GAMES) return;
    g = &c->aGames[c->nGames++];
  }
  NetRvzGameInfoClear(&g->info, info);
  // The port the reply came from replaces the one written in it. The stored source also marks the
  // entry as a LAN game: joining goes straight to that address, and the entry expires when replies
  // stop.
  g->info.usPort = from->usPort;
  g->source = *from;
  g->ullHeard = now;
  c->bListingReady = true;
}

void on_lan(tNetRvzClient* c, const tNetAddress* from, const uint8_t* b, int length, uint64_t now) {
  // The caller has checked for at least 8 bytes, so the kind and the byte after it can be read
  // before the exact length is tested.
  const uint8_t kind = b[5];
  if (kind == NET_LND_REPLY && !c->bHosting) {
    tNetGameInfo info;
    if (length != NET_LND_REPLY_SIZE || b[6] != 0 || !NetLndParseReply(b, length, &info)) return;
    // Compares the whole 16-byte field, so the bytes behind a shorter name count as well.
    if (c->ucFilter && std::memcmp(info.szSessionName, c->szFilter, 16) != 0) return;
    add_lan_game(c, &info, from, now);
  } else if (kind == NET_LND_QUERY && c->bHosting) {
    uint8_t filter;
    char key[16];
    if (length != NET_LND_QUERY_SIZE || !NetLndParseQuery(b, length, &filter, key)) return;
    if (filter && std::memcmp(key, c->hosted.szSessionName, 16) != 0) return;
    tNetGameInfo info = c->hosted;
    // The LAN id stands in for the server's, so a host can answer before it is registered, or with
    // no server at all.
    info.uiGameId = c->uiLanGameId;
    info.usPort = c->usDiscoveryPort;
    uint8_t reply[NET_LND_REPLY_SIZE];
    if (NetLndBuildReply(reply, &info)) NetEndpointSendRaw(c->pEndpoint, from, reply, NET_LND_REPLY_SIZE);
  }
}

tNetRvzJoiner* joiner_for_probe(tNetRvzClient* c, const tNetProbe& p, const tNetAddress* from) {
  if (!c->bHosting || !c->bRegistered || p.uiGameId != c->uiGameId) return nullptr;
  // A probe belongs to a joiner only if the token matches and the sender is among the addresses
  // the server passed on for it; knowing the token alone isn't enough.
  for (tNetRvzJoiner& j : c->aJoiners)
    if (j.bInUse && j.ullJoinToken == p.ullJoinToken && in_list(j.aCandidates, j.nCandidates, from)) return &j;
  return nullptr;
}

void on_probe(tNetRvzClient* c, const tNetAddress* from, const uint8_t* b, int length) {
  tNetProbe p;
  if (length != NET_PNC_SIZE || !NetPncParse(b, length, &p) || !acceptable(c, from)) return;
  if (tNetRvzJoiner* j = joiner_for_probe(c, p, from)) {
    // An answer proves that this host's probe got through and came back, which ends the probing of
    // that joiner. A plain probe is just answered and proves nothing yet about the way out.
    if (p.ucKind == NET_PNC_ANSWER) {
      j->bAnswered = true;
      j->peer = *from;
    } else {
      send_probe(c, from, p.uiGameId, p.ullJoinToken, NET_PNC_ANSWER);
    }
    return;
  }
  if (c->bHosting) return;
  if (c->iRouteState != NET_ROUTE_CONNECTING && c->iRouteState != NET_ROUTE_DIRECT) return;
  if (p.uiGameId != c->uiTargetId || p.ullJoinToken != c->ullJoinToken) return;
  if (!in_list(c->aCandidates, c->nCandidates, from)) return;
  if (p.ucKind == NET_PNC_ANSWER) {
    // The first answer settles the route. Later answers from other candidates leave the peer
    // alone, so the address doesn't move under a connection being set up.
    if (c->iRouteState != NET_ROUTE_DIRECT) {
      c->peer = *from;
      c->iRouteState = NET_ROUTE_DIRECT;
    }
  } else {
    send_probe(c, from, p.uiGameId, p.ullJoinToken, NET_PNC_ANSWER);
    // Probes back at once instead of waiting for this address's turn in NetRvzClientPump. This
    // can't echo forever, since the host replies to a probe with an answer and not with another
    // probe.
    if (c->iRouteState == NET_ROUTE_CONNECTING) send_probe(c, from, p.uiGameId, p.ullJoinToken, NET_PNC_PROBE);
  }
}

// The server asks this node to prove its address: every request that is
// still waiting goes out again at once with the new cookie. A registered
// host is asked so when its refresh came from another address than the
// one it registered from (its NAT port changed): registering again with
// the cookie moves the registration there.
void on_address_check(tNetRvzClient* c, uint64_t cookie) {
  if (!cookie) return;
  // A cookie already held triggers no repeats apart from the registration of a registered host;
  // otherwise each error reply could set off the same requests again.
  const bool fresh = cookie != c->ullServerCookie;
  c->ullServerCookie = cookie;
  if (c->bHosting && (fresh || c->bRegistered)) send_register(c);
  if (!fresh) return;
  if (c->bQueryRunning) send_query(c);
  if (!c->bHosting && c->iRouteState == NET_ROUTE_CONNECTING && !c->bCandidates) send_join(c);
  if (!c->bHosting && !c->bJoined &&
      (c->iRouteState == NET_ROUTE_RELAY_REQUESTED || c->iRouteState == NET_ROUTE_RELAY_READY))
    send_relay_request(c);
  if (c->uiRequestedGameId && !c->bGameAddress) {
    uint8_t payload[4];
    NetRvzEncodeU32(payload, c->uiRequestedGameId);
    send_rvz(c, NET_RVZ_ADDRESS_QUERY, c->ullServerCookie, payload, 4);
  }
}

void on_page(tNetRvzClient* c, const tNetRvzMessage& m, uint64_t now) {
  tNetRvzDirectoryPage page;
  if (!c->bQueryRunning || m.ullSessionId != 0) return;
  // Only the page now being asked for is taken. A late copy of an earlier page, brought on by a
  // resend, would otherwise list its games twice.
  if (!NetRvzDecodeDirectoryPage(m.pPayload, m.usPayloadLength, &page) || page.usPage != c->usPage) return;
  if (c->nGames + page.ucCount > NET_RVZ_MAX_GAMES) return;
  for (int i = 0; i < page.ucCount; i++) {
    tNetDiscoveredGame& g = c->aGames[c->nGames++];
    NetRvzGameInfoClear(&g.info, &page.aGames[i]);
    // The empty source marks a directory game: NetRvzClientJoinGame has to go through the server
    // for it, and the LAN expiry passes over it.
    g.source = tNetAddress{};
    g.ullHeard = now;
  }
  // The next page is asked for straight away, and the timer covers the loss of that query. The
  // listing counts as ready only after the last page.
  if (page.ucMore) {
    c->usPage++;
    c->ullNextPageResend = now + NET_RVZ_RETRY_MS;
    send_query(c);
  } else {
    c->bQueryRunning = false;
    c->bListingReady = true;
    c->ullNextListing = now + NET_RVZ_LISTING_MS;
  }
}

void on_join_forwarded(tNetRvzClient* c, const tNetRvzMessage& m, uint64_t now) {
  tNetRvzJoin j;
  if (!c->bHosting || !c->bRegistered || m.ullSessionId != c->ullSessionId) return;
  if (!NetRvzDecodeJoin(m.pPayload, m.usPayloadLength, NET_RVZ_JOIN_FORWARDED, &j) || j.uiGameId != c->uiGameId) return;
  tNetRvzJoiner* entry = nullptr;
  // The token identifies a join, so a resent request finds its old entry here rather than filling
  // a second slot.
  for (tNetRvzJoiner& e : c->aJoiners)
    if (e.bInUse && e.ullJoinToken == j.ullJoinToken) entry = &e;
  if (entry && entry->bAnswered) return;  // a repeat of a join that found its path
  if (!entry) {
    for (tNetRvzJoiner& e : c->aJoiners)
      if (!e.bInUse && !entry) entry = &e;
    if (!entry) {
      // With no slot free, the joiner that has waited longest gives way to the new one.
      entry = &c->aJoiners[0];
      for (tNetRvzJoiner& e : c->aJoiners)
        if (e.ullSince < entry->ullSince) entry = &e;
    }
    *entry = tNetRvzJoiner{};
    entry->bInUse = true;
    entry->ullJoinToken = j.ullJoinToken;
    entry->ullSince = now;
    // Set for a new entry only. A repeated join below brings fresh candidates and restarts the
    // round of probes, but doesn't buy more time.
    entry->ullDeadline = now + NET_RVZ_CONNECT_MS;
  }
  entry->nCandidates = j.nAddresses;
  std::memcpy(entry->aCandidates, j.aAddresses, sizeof j.aAddresses);
  entry->nNextProbe = 0;
  entry->ullNextProbe = now;
}

void on_join_answer(tNetRvzClient* c, const tNetRvzMessage& m, uint64_t now) {
  tNetRvzJoin j;
  if (c->bHosting || m.ullSessionId != 0 || c->iRouteState != NET_ROUTE_CONNECTING) return;
  if (!NetRvzDecodeJoin(m.pPayload, m.usPayloadLength, NET_RVZ_JOIN_ANSWER, &j)) return;
  if (j.uiGameId != c->uiTargetId || j.ullJoinToken != c->ullJoinToken) return;
  c->nCandidates = j.nAddresses;
  std::memcpy(c->aCandidates, j.aAddresses, sizeof j.aAddresses);
  // From here on NetRvzClientPump stops resending the join and begins to probe, with the first
  // probe due at once.
  c->bCandidates = true;
  c->nNextProbe = 0;
  c->ullNextProbe = now;
}

void on_relay(tNetRvzClient* c, const tNetRvzMessage& m) {
  tNetRvzRelayAllocation a;
  if (!NetRvzDecodeRelayAllocation(m.pPayload, m.usPayloadLength, &a)) return;
  if (m.ucType == NET_RVZ_RELAY_FOR_HOST) {
    if (!c->bHosting || !c->bRegistered || m.ullSessionId != c->ullSessionId || a.uiGameId != c->uiGameId) return;
    // The host only adds a route for this joiner and keeps its own state, since it may serve
    // several joiners over different paths.
    NetEndpointSetRoute(c->pEndpoint, &a.peer, &c->server, a.uiRelaySessionId, a.ullRelayToken);
    return;
  }
  if (c->bHosting || m.ullSessionId != 0 || a.uiGameId != c->uiTargetId) return;
  if (c->iRouteState != NET_ROUTE_RELAY_REQUESTED && c->iRouteState != NET_ROUTE_RELAY_READY) return;
  // Once a relay is in use, an allocation with another session or token is ignored. A repeat of
  // the same one passes and sets the same route again.
  if (c->iRouteState == NET_ROUTE_RELAY_READY &&
      (a.uiRelaySessionId != c->uiRelaySession || a.ullRelayToken != c->ullRelayToken))
    return;
  // The route has to stand before the state says ready, because the caller may send to the peer as
  // soon as it sees that state.
  if (!NetEndpointSetRoute(c->pEndpoint, &a.peer, &c->server, a.uiRelaySessionId, a.ullRelayToken)) return;
  c->uiRelaySession = a.uiRelaySessionId;
  c->ullRelayToken = a.ullRelayToken;
  c->peer = a.peer;
  c->iRouteState = NET_ROUTE_RELAY_READY;
}

void on_server(tNetRvzClient* c, const uint8_t* b, int length, uint64_t now) {
  tNetRvzMessage m;
  if (!NetRvzParseMessage(b, length, &m)) return;
  const uint8_t* p = m.pPayload;
  switch (m.ucType) {
    case NET_RVZ_REGISTERED:
      if (m.usPayloadLength != 8 || !m.ullSessionId || !c->bHosting) return;
      // A game id of 0 leaves the host unregistered, so once the refresh interval is over
      // NetRvzClientPump registers again instead of refreshing.
      c->uiGameId = net_get_u32(p);
      c->ullSessionId = m.ullSessionId;
      c->bRegistered = c->uiGameId != 0;
      c->ullNextRegistration = now + NET_RVZ_REFRESH_MS;
      return;
    case NET_RVZ_ACKNOWLEDGED:
      if (m.usPayloadLength == 8 && c->bRegistered && net_get_u32(p) == c->uiGameId)
        c->ullNextRegistration = now + NET_RVZ_REFRESH_MS;
      return;
    case NET_RVZ_DIRECTORY_PAGE:
      return on_page(c, m, now);
    case NET_RVZ_GAME_ADDRESS: {
      tNetRvzGameAddress a;
      if (!NetRvzDecodeGameAddress(p, m.usPayloadLength, &a) || a.uiGameId != c->uiRequestedGameId) return;
      c->gameAddress = a.address;
      c->bGameAddress = true;
      return;
    }
    case NET_RVZ_JOIN_FORWARDED:
      return on_join_forwarded(c, m, now);
    case NET_RVZ_JOIN_ANSWER:
      return on_join_answer(c, m, now);
    case NET_RVZ_RELAY_FOR_HOST:
    case NET_RVZ_RELAY_FOR_JOINER:
      return on_relay(c, m);
    case NET_RVZ_RELAY_LIMIT: {
      tNetRvzRelayLimit l;
      if (m.ullSessionId != 0 || !NetRvzDecodeRelayLimit(p, m.usPayloadLength, &l)) return;
      if (c->bHosting || (c->uiRelaySession && l.uiRelaySessionId == c->uiRelaySession))
        c->iRouteState = NET_ROUTE_RELAY_LIMIT;
      return;
    }
    case NET_RVZ_ERROR:
      // The address check carries its cookie in the session field; other errors are ignored and
      // left to the resend timers.
      if (m.usPayloadLength == 4 && net_get_u32(p) == NET_RVZ_ERROR_ADDRESS_CHECK) on_address_check(c, m.ullSessionId);
      return;
    default:
      return;
  }
}

}  // namespace

tNetRvzClient* NetRvzClientCreate(tNetEndpoint* endpoint, const tNetAddress* server, tNetRandomCallback random,
                                  void* user) {
  // The server may be null or of no known family; the client then works on the local network
  // alone. The endpoint is kept by pointer and used again in NetRvzClientDestroy, so it has to
  // outlive the client.
  if (!endpoint) return nullptr;
  auto* c = static_cast<tNetRvzClient*>(std::calloc(1, sizeof(tNetRvzClient)));
  if (!c) return nullptr;
  c->pEndpoint = endpoint;
  if (server && (server->ucFamily == 4 || server->ucFamily == 6)) {
    c->server = *server;
    c->bServerKnown = true;
  }
  c->random = random;
  c->pRandomUser = user;
  NetEndpointSetDatagramCallback(endpoint, NetRvzClientOnDatagram, c);
  return c;
}

// Belongs before NetRvzClientHostGame, which checks the game info against the discovery port when
// discovery is on.
bool NetRvzClientEnableDiscovery(tNetRvzClient* c, uint16_t port) {
  if (!c || !port) return false;
  c->bDiscovery = true;
  c->usDiscoveryPort = port;
  net_endpoint_parse(&c->broadcast, "255.255.255.255", port);
  return true;
}

void NetRvzClientDestroy(tNetRvzClient* c) {
  if (!c) return;
  // The leave message goes first, while the endpoint and the registration are still in place.
  send_leave(c);
  NetEndpointClearRoutes(c->pEndpoint);
  // The callback is removed only if it still points at this client, so a newer client on the same
  // endpoint keeps its own.
  if (c->pEndpoint->pDatagramUser == c) NetEndpointSetDatagramCallback(c->pEndpoint, nullptr, nullptr);
  std::free(c);
}

void NetRvzClientStopHosting(tNetRvzClient* c) {
  if (!c) return;
  // Has to come before the flags are cleared, or send_leave would see no registration and the
  // server would not be told.
  send_leave(c);
  c->bHosting = false;
  c->bRegistered = false;
}

bool NetRvzClientSetHosts(tNetRvzClient* c, const tNetAddress* addresses, int count) {
  // Refused while hosting, because the server may already hold the old list.
  if (!c || c->bHosting || count < 0 || count > NET_RVZ_MAX_OWN_ADDRESSES || (count && !addresses)) return false;
  uint8_t records[NET_RVZ_MAX_OWN_ADDRESSES * NET_ADDRESS_RECORD_SIZE] = {};
  for (int i = 0; i < count; i++) {
    // Each address is written as a wire record and read back, so one that can't be sent is caught
    // here rather than in a later request. The stored list changes only after all checks have
    // passed.
    NetRvzAddressToRecord(records + i * NET_ADDRESS_RECORD_SIZE, &addresses[i]);
    tNetAddress check;
    if (!NetRvzAddressFromRecord(&check, records + i * NET_ADDRESS_RECORD_SIZE)) return false;
  }
  if (!NetRvzAddressListValid(records, count)) return false;
  c->nOwn = 0;
  // Loopback addresses are left out without an error, as they mean nothing to another machine;
  // nOwn can therefore end up smaller than count.
  for (int i = 0; i < count; i++)
    if (!net_address_is_loopback(&addresses[i])) c->aOwn[c->nOwn++] = addresses[i];
  return true;
}

bool NetRvzClientHostGame(tNetRvzClient* c, const tNetGameInfo* info) {
  if (!c || !info) return false;
  if (c->bDiscovery) {
    tNetGameInfo check = *info;
    check.uiGameId = 1;
    check.usPort = c->usDiscoveryPort;
    if (!NetRvzGameInfoValid(&check)) return false;
  } else if (!NetRvzGameInfoFieldsValid(info)) {
    return false;
  }
  uint64_t token;
  if (!draw_u64(c, &token)) return false;
  NetRvzGameInfoClear(&c->hosted, info);
  c->hosted.uiGameId = 0;
  c->ullHostToken = token;
  // Takes the low half of the token, or the high half when the low one is 0: token
  // 0x0000000700000000 gives id 7. As the token isn't 0, neither is the id.
  c->uiLanGameId = static_cast<uint32_t>(token) ? static_cast<uint32_t>(token) : static_cast<uint32_t>(token >> 32);
  c->bHosting = true;
  c->bRegistered = false;
  if (c->bServerKnown) send_register(c);
  c->ullNextRegistration = now_of(c) + NET_RVZ_RETRY_MS;
  return true;
}

void NetRvzClientSetGameInfo(tNetRvzClient* c, const tNetGameInfo* info) {
  if (!c || !info) return;
  NetRvzGameInfoClear(&c->hosted, info);
  // Nothing is sent from here; the next refresh or LAN reply carries the new info. The registered
  // id is put back because the caller's info may hold another.
  c->hosted.uiGameId = c->uiGameId;
}

bool NetRvzClientGameId(const tNetRvzClient* c, uint32_t* out) {
  if (!c || !out) return false;
  // The server's id takes precedence, so the id reported by a host with discovery on changes once
  // its registration comes through.
  if (c->bRegistered) {
    *out = c->uiGameId;
    return true;
  }
  if (c->bHosting && c->bDiscovery) {
    *out = c->uiLanGameId;
    return true;
  }
  return false;
}

bool NetRvzClientReset(tNetRvzClient* c, const char* key) {
  if (!c) return false;
  c->nGames = 0;
  c->usPage = 0;
  c->bListingReady = false;
  std::memset(c->szFilter, 0, sizeof c->szFilter);
  c->ucFilter = 0;
  if (key) {
    for (int i = 0; i < 16 && key[i]; i++) c->szFilter[i] = key[i];
    c->ucFilter = c->szFilter[0] ? 1 : 0;
  }
  const uint64_t now = now_of(c);
  // Without a server no directory query runs, and the listing becomes ready with the first LAN
  // reply.
  c->bQueryRunning = c->bServerKnown;
  if (c->bServerKnown) {
    send_query(c);
    c->ullNextPageResend = now + NET_RVZ_RETRY_MS;
  }
  if (c->bDiscovery) {
    NetRvzDiscoveryBroadcast(c);
    c->ullNextBroadcast = now + NET_LAN_QUERY_MS;
  }
  return true;
}

void NetRvzDiscoveryBroadcast(tNetRvzClient* c) {
  if (!c) return;
  uint8_t query[NET_LND_QUERY_SIZE];
  if (!NetLndBuildQuery(query, c->ucFilter, c->szFilter)) return;
  uint16_t ports[2] = {NET_LAN_QUERY_PORT, c->usDiscoveryPort};
  // A discovery port equal to the standard query port would send each query twice, so it is then
  // used once.
  const int port_count = c->usDiscoveryPort && c->usDiscoveryPort != NET_LAN_QUERY_PORT ? 2 : 1;
  for (int i = 0; i < port_count; i++) {
    // The loopback copy is meant for a host on this same machine, which a broadcast need not
    // reach.
    for (const char* host : {"255.255.255.255", "127.0.0.1"}) {
      tNetAddress to;
      if (net_endpoint_parse(&to, host, ports[i])) NetEndpointSendRaw(c->pEndpoint, &to, query, sizeof query);
    }
  }
}

bool NetRvzClientListingReady(const tNetRvzClient* c) { return c && c->bListingReady; }
int NetRvzClientGameCount(const tNetRvzClient* c) { return c ? c->nGames : 0; }

bool NetRvzClientGetGame(const tNetRvzClient* c, int n, tNetGameInfo* out) {
  if (!c || !out || n < 0 || n >= c->nGames) return false;
  NetRvzCopyGameInfo(out, &c->aGames[n].info);
  return true;
}

bool NetRvzClientJoinGame(tNetRvzClient* c, uint32_t id) {
  if (!c || c->bHosting || !id) return false;
  c->bRelayAllowed = false;
  c->bJoined = false;
  for (int i = 0; i < c->nGames; i++) {
    const tNetDiscoveredGame& g = c->aGames[i];
    // A LAN game has a known address, so the route is direct at once, with no probing and no relay
    // to fall back on. A directory game is skipped here and goes through the server below.
    if (g.info.uiGameId != id || (g.source.ucFamily != 4 && g.source.ucFamily != 6)) continue;
    c->uiTargetId = id;
    c->peer = g.source;
    c->iRouteState = NET_ROUTE_DIRECT;
    return true;
  }
  uint64_t token;
  if (!c->bServerKnown || !draw_u64(c, &token)) return false;
  const uint64_t now = now_of(c);
  // Routes of an earlier attempt are dropped before the new one begins, so traffic can't follow an
  // old relay.
  NetEndpointClearRoutes(c->pEndpoint);
  c->uiTargetId = id;
  c->ullJoinToken = token;
  c->iRouteState = NET_ROUTE_CONNECTING;
  c->bCandidates = false;
  c->nCandidates = 0;
  c->uiRelaySession = 0;
  c->bRelayAllowed = true;
  c->ullConnectDeadline = now + NET_RVZ_CONNECT_MS;
  c->ullNextResend = now + NET_RVZ_RETRY_MS;
  send_join(c);
  return true;
}

bool NetRvzClientUseRelay(tNetRvzClient* c) {
  if (!c || c->bHosting || !c->bRelayAllowed) return false;
  // Also allowed from a direct route, for a path that answered a probe but then fails to carry the
  // session.
  if (c->iRouteState != NET_ROUTE_CONNECTING && c->iRouteState != NET_ROUTE_DIRECT) return false;
  request_relay(c, now_of(c));
  return true;
}

void NetRvzClientSetJoined(tNetRvzClient* c) {
  // Ends the repeated relay requests, both in NetRvzClientPump and after an address check.
  if (c) c->bJoined = true;
}

int NetRvzClientRouteState(const tNetRvzClient* c, tNetAddress* peer) {
  if (!c) return NET_ROUTE_NONE;
  const int s = c->iRouteState;
  // The peer is written only in states that can have one; in the others the caller's address stays
  // as it was.
  if (peer && (s == NET_ROUTE_DIRECT || s == NET_ROUTE_RELAY_READY || s == NET_ROUTE_RELAY_LIMIT)) *peer = c->peer;
  return s;
}

bool NetRvzClientQueryGameAddress(tNetRvzClient* c, uint32_t id) {
  if (!c || !id || !c->bServerKnown) return false;
  // One request is kept at a time, and a new one discards the address found before.
  // NetRvzClientPump doesn't repeat it; only a fresh cookie sends it again.
  c->uiRequestedGameId = id;
  c->bGameAddress = false;
  uint8_t payload[4];
  NetRvzEncodeU32(payload, id);
  send_rvz(c, NET_RVZ_ADDRESS_QUERY, c->ullServerCookie, payload, 4);
  return true;
}

bool NetRvzClientGetGameAddress(const tNetRvzClient* c, uint32_t id, tNetAddress* out) {
  if (!c || !out || !c->bGameAddress || id != c->uiRequestedGameId) return false;
  *out = c->gameAddress;
  return true;
}

void NetRvzClientPump(tNetRvzClient* c) {
  if (!c) return;
  const uint64_t now = now_of(c);
  // 1. the registration
  if (c->bHosting && c->bServerKnown && due(now, c->ullNextRegistration)) {
    if (c->bRegistered) {
      send_refresh(c);
      c->ullNextRegistration = now + NET_RVZ_REFRESH_MS;
    } else {
      send_register(c);
      c->ullNextRegistration = now + NET_RVZ_RETRY_MS;
    }
  }
  // 1b. the host's probes toward its joiners
  if (c->bHosting) {
    for (tNetRvzJoiner& j : c->aJoiners) {
      if (!j.bInUse) continue;
      // An answered joiner keeps its slot until this time is up, so that late repeats of its join
      // are recognised and ignored.
      if (net_ms_since(now, j.ullSince) > NET_RVZ_RELAY_MS) {
        j = tNetRvzJoiner{};
        continue;
      }
      if (j.bAnswered || now >= j.ullDeadline || !j.nCandidates || !due(now, j.ullNextProbe)) continue;
      // Candidates take turns, one per probe interval: with three of them the order is 0, 1, 2, 0.
      // An address that isn't acceptable still uses up its turn.
      const tNetAddress& to = j.aCandidates[j.nNextProbe % j.nCandidates];
      j.nNextProbe = (j.nNextProbe + 1) % j.nCandidates;
      j.ullNextProbe = now + NET_RVZ_PROBE_MS;
      if (acceptable(c, &to)) send_probe(c, &to, c->uiGameId, j.ullJoinToken, NET_PNC_PROBE);
    }
  }
  // 2. LAN games that fell silent, and the LAN query
  if (!c->bHosting && c->bDiscovery) {
    for (int i = 0; i < c->nGames;) {
      const tNetDiscoveredGame& g = c->aGames[i];
      // The last entry fills the gap and i stays put, so the moved entry is checked too. Expiry
      // can therefore change the order of the list, and an index a caller kept may then mean
      // another game.
      if ((g.source.ucFamily == 4 || g.source.ucFamily == 6) && net_ms_since(now, g.ullHeard) > NET_LAN_EXPIRY_MS)
        c->aGames[i] = c->aGames[--c->nGames];
      else
        i++;
    }
    if (due(now, c->ullNextBroadcast)) {
      NetRvzDiscoveryBroadcast(c);
      c->ullNextBroadcast = now + NET_LAN_QUERY_MS;
    }
  }
  // 3. the directory listing
  if (c->bServerKnown) {
    if (c->bQueryRunning) {
      if (due(now, c->ullNextPageResend)) {
        send_query(c);
        c->ullNextPageResend = now + NET_RVZ_RETRY_MS;
      }
    } else if (c->bListingReady && due(now, c->ullNextListing) && !c->bHosting) {
      NetRvzClientReset(c, c->ucFilter ? c->szFilter : nullptr);
    }
  }
  // 4. connecting
  if (c->iRouteState == NET_ROUTE_CONNECTING) {
    // No candidate answered in time, or the server never sent any. A join through the directory
    // now tries the relay.
    if (now >= c->ullConnectDeadline) {
      if (c->bHosting || !c->bRelayAllowed)
        c->iRouteState = NET_ROUTE_FAILED;
      else
        request_relay(c, now);
    } else if (!c->bCandidates) {
      if (due(now, c->ullNextResend)) {
        send_join(c);
        c->ullNextResend = now + NET_RVZ_RETRY_MS;
      }
    } else if (c->nCandidates && due(now, c->ullNextProbe)) {
      const tNetAddress& to = c->aCandidates[c->nNextProbe % c->nCandidates];
      c->nNextProbe = (c->nNextProbe + 1) % c->nCandidates;
      c->ullNextProbe = now + NET_RVZ_PROBE_MS;
      if (acceptable(c, &to)) send_probe(c, &to, c->uiTargetId, c->ullJoinToken, NET_PNC_PROBE);
    }
  }
  // 5. the relay deadline
  if (c->iRouteState == NET_ROUTE_RELAY_REQUESTED && now >= c->ullRelayDeadline) c->iRouteState = NET_ROUTE_FAILED;
  // 6. relay request resends
  if (!c->bHosting && !c->bJoined &&
      (c->iRouteState == NET_ROUTE_RELAY_REQUESTED || c->iRouteState == NET_ROUTE_RELAY_READY) &&
      now < c->ullRelayDeadline && due(now, c->ullNextResend)) {
    // Requests go on after the relay is ready, until the caller reports the join or the deadline
    // passes; on_relay accepts the repeated allocation.
    send_relay_request(c);
    c->ullNextResend = now + NET_RVZ_RETRY_MS;
  }
}

void NetRvzClientOnDatagram(void* user, const tNetAddress* from, const uint8_t* bytes, int length) {
  auto* c = static_cast<tNetRvzClient*>(user);
  if (!c || !from || !bytes || length <= 0) return;
  const uint64_t now = now_of(c);
  // Discovery is sorted out before the server test because it has to work without a server and its
  // datagrams may come from unknown addresses.
  if (c->bDiscovery && length >= 8 && net_get_u32(bytes) == NET_LND_MAGIC && bytes[4] == 1 && bytes[7] == 0) {
    on_lan(c, from, bytes, length, now);
    return;
  }
  if (!c->bServerKnown) return;
  // Server messages are accepted from the server's own address alone; from elsewhere only probes
  // are looked at, and on_probe checks them against the known candidates.
  if (!net_endpoint_equal(from, &c->server)) {
    if (length >= 4 && net_get_u32(bytes) == NET_PNC_MAGIC) on_probe(c, from, bytes, length);
    return;
  }
  on_server(c, bytes, length, now);
}
