/*
 * Serves the rendezvous protocol through caller-supplied transport callbacks: it lists games,
 * brokers joins and forwards relay frames. A pump reads the clock once, drops expired entries and
 * then takes datagrams; relay frames are told apart by their first four bytes, while the rest pass
 * parsing, a proof of the source, a token bucket and then a handler for their type. State lives in
 * the tables of one tNetRelayServer, and relays and joins name their game by id, so removing a
 * game has to clear them too. A joiner must send a join request before a relay request, because
 * only a remembered join is given a relay.
 */
#include "net/rendezvous_server.h"

#include <cstdlib>
#include <cstring>

#include "net/net_endpoint.h"
#include "net/net_wire.h"

namespace {

// One request costs 1000 of these units, so at 20 units a millisecond an empty bucket is full
// again after 2000 ms.
constexpr uint32_t SOURCE_TOKENS_MAX = 40000;  // thousandths: bursts of 40 requests
constexpr uint32_t SOURCE_REFILL_PER_MS = 20;  // 20 requests a second
// Compared with <=, so an entry becomes reusable once 60000 ms have passed.
constexpr uint64_t SOURCE_IDLE_MS = 59999;
constexpr uint32_t CHECK_TOKENS_MAX = 100000;  // address checks per source prefix: 100, then 50 a second
constexpr uint32_t CHECK_REFILL_PER_MS = 50;
constexpr uint64_t ABUSE_SWEEP_MS = 1000;
// Also compared with <=: a relay is dropped at 30000 ms without a forwarded frame.
constexpr uint64_t RELAY_SILENCE_MS = 29999;
constexpr uint64_t RELAY_BYTES_PER_MS = 98304;  // thousandths of a byte per ms: 98,304 bytes a second
constexpr uint64_t RELAY_NOTICE_MS = 999;

// b must lie in 1..63, since shifting a 64-bit value by 64 is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-2-4: the cookies are a keyed hash of the source and the time.
uint64_t siphash(const uint64_t key[2], const uint8_t* m, size_t n) {
  uint64_t v0 = 0x736f6d6570736575ull ^ key[0], v1 = 0x646f72616e646f6dull ^ key[1];
  uint64_t v2 = 0x6c7967656e657261ull ^ key[0], v3 = 0x7465646279746573ull ^ key[1];
  // One SipHash round, working on v0..v3 by reference. The order of the steps is part of the
  // algorithm: two rounds follow each message word and four finish the hash.
  auto round = [&] {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = net_get_u64(m + i);
    v3 ^= w;
    round(), round();
    v0 ^= w;
  }
  // The last word carries the length in its top byte and the 0..7 leftover bytes below it. For the
  // 31-byte cookie message, three whole words are hashed first, and bytes 24..30 then join the
  // length 31 here.
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (size_t j = 0; i + j < n; j++) last |= static_cast<uint64_t>(m[i + j]) << (8 * j);
  v3 ^= last;
  round(), round();
  v0 ^= last;
  v2 ^= 0xff;
  round(), round(), round(), round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Hashes the whole endpoint with the epoch number: 1 byte family, 2 port, 4 scope, 16 address and
// 8 epoch fill the 31 bytes exactly. Another port or scope is therefore hashed as another message,
// and nothing has to be stored per source.
uint64_t cookie_for(const tNetRelayServer* s, const tNetAddress* a, uint64_t epoch) {
  uint8_t m[31] = {};
  m[0] = a->ucFamily;
  net_put_u16(m + 1, a->usPort);
  net_put_u32(m + 3, a->uiScope);
  std::memcpy(m + 7, a->aAddress, 16);
  net_put_u64(m + 23, epoch);
  const uint64_t h = siphash(s->aCookieKey, m, sizeof m);
  // Zero means "no cookie" to cookie_valid, so a hash of 0 is handed out as 1.
  return h ? h : 1;
}

// Accepts cookies of the current epoch and the one before, so one issued just before an epoch ends
// still works through the next. In epoch 5 the cookies of epochs 5 and 4 pass; in epoch 0 there is
// no earlier one, and the test keeps epoch - 1 from wrapping.
bool cookie_valid(const tNetRelayServer* s, const tNetAddress* a, uint64_t cookie, uint64_t now) {
  if (!cookie) return false;
  const uint64_t epoch = now / NET_SERVER_COOKIE_EPOCH_MS;
  return cookie == cookie_for(s, a, epoch) || (epoch > 0 && cookie == cookie_for(s, a, epoch - 1));
}

// The address as the per-address limits see it: the IPv4 address, or the
// IPv6 /64, without port.
tNetAddress limit_key(const tNetAddress* a) {
  tNetAddress k{};
  k.ucFamily = a->ucFamily;
  // The bytes not copied stay zero from the initialiser. same_key relies on that, as it compares
  // all 16 bytes for IPv4 too.
  std::memcpy(k.aAddress, a->aAddress, a->ucFamily == 6 ? 8 : 4);
  return k;
}

// Two IPv4 endpoints that differ only in port count as the same holder here, so hosts behind one
// NAT address share its limits.
bool same_limit_key(const tNetAddress* a, const tNetAddress* b) {
  tNetAddress x = limit_key(a), y = limit_key(b);
  return x.ucFamily == y.ucFamily && std::memcmp(x.aAddress, y.aAddress, 16) == 0;
}

// Must agree with the bytes limit_key keeps (8 or 4), because the abuse log gets this as the
// prefix length of the key.
int limit_bits(const tNetAddress* a) { return a->ucFamily == 6 ? 64 : 32; }

// The source prefix whose address checks share one budget: the IPv4 /24
// or the IPv6 /48, without port.
tNetAddress prefix_key(const tNetAddress* a) {
  tNetAddress k{};
  k.ucFamily = a->ucFamily;
  std::memcpy(k.aAddress, a->aAddress, a->ucFamily == 6 ? 6 : 3);
  return k;
}

int prefix_bits(const tNetAddress* a) { return a->ucFamily == 6 ? 48 : 24; }

// Expects keys already cut down by limit_key or prefix_key; on full addresses it would tell apart
// hosts of one prefix.
bool same_key(const tNetAddress* a, const tNetAddress* b) {
  return a->ucFamily == b->ucFamily && std::memcmp(a->aAddress, b->aAddress, 16) == 0;
}

// The abuse log: a source's first dropped request is reported at once,
// later ones at most once a minute with their count (report_due, and the
// sweep in the pump).
void report_abuse(tNetRelayServer* s, tNetAbuseCount* a, const tNetAddress* key, bool checks, uint64_t now) {
  // take_token calls this for whatever entry it is about to reuse, so an entry without drops must
  // pass silently.
  if (!a->ullDropped) return;
  if (s->abuse) s->abuse(s->pAbuseUser, key, checks ? prefix_bits(key) : limit_bits(key), checks, a->ullDropped);
  // The count restarts even when no log is set, while bReported and the time stay behind to hold
  // back the next report.
  a->ullDropped = 0;
  a->ullLastReport = now;
  a->bReported = true;
}

bool report_due(const tNetAbuseCount* a, uint64_t now) {
  return a->ullDropped && (!a->bReported || net_ms_since(now, a->ullLastReport) >= NET_SERVER_ABUSE_REPORT_MS);
}

void count_dropped(tNetRelayServer* s, tNetAbuseCount* a, const tNetAddress* key, bool checks, uint64_t now) {
  // Counting comes before the test, so the first drop is reported with a count of 1.
  a->ullDropped++;
  if (report_due(a, now)) report_abuse(s, a, key, checks, now);
}

// Reports the sources whose counts are due (all with a count when `all`).
void report_pending(tNetRelayServer* s, uint64_t now, bool all) {
  for (tNetTrackedSource& t : s->aSources)
    if (t.bInUse && (all || report_due(&t.abuse, now))) report_abuse(s, &t.abuse, &t.key, false, now);
  for (tNetTrackedSource& b : s->aChecks)
    if (b.bInUse && (all || report_due(&b.abuse, now))) report_abuse(s, &b.abuse, &b.key, true, now);
}

void sweep_abuse(tNetRelayServer* s, uint64_t now) {
  // Both tables are scanned in full, so the sweep runs at most once per ABUSE_SWEEP_MS however
  // often the pump is called.
  if (net_ms_since(now, s->ullLastAbuseSweep) < ABUSE_SWEEP_MS) return;
  s->ullLastAbuseSweep = now;
  report_pending(s, now, false);
}

// A parsed request as the handlers see it. Both the source and the message payload point into the
// pump's local variables, so it must not be kept after the handler returns.
struct tRequest {
  const tNetAddress* from;
  int length;  // bytes the source sent
  bool verified;
  tNetRvzMessage message;
};

// A send that fails or is cut short is not retried, only left out of the count.
void send_to(tNetRelayServer* s, const tNetAddress* to, const uint8_t* bytes, int length) {
  if (s->ops.send(s->ops.pUser, to, bytes, length) == length) s->stats.ullSent++;
}

// Answers the request's source; an unverified source gets nothing larger
// than what it sent.
void answer(tNetRelayServer* s, const tRequest& r, uint64_t session, uint8_t type, const uint8_t* payload, int length) {
  uint8_t out[NET_MAX_DATAGRAM];
  const int n = NetRvzBuildMessage(out, sizeof out, r.message.usSequence, session, type, payload, length);
  if (!n) return;
  // An error message is 28 + 4 = 32 bytes, so a bare 28-byte header from an unproven source gets
  // no reply, not even an address check. This keeps forged source addresses from turning small
  // requests into larger traffic.
  if (!r.verified && n > r.length) {
    s->stats.ullUnverifiedDropped++;
    return;
  }
  send_to(s, r.from, out, n);
}

// Skips the size rule of answer, so it is meant for endpoints already tied to a registration or a
// relay.
void send_message(tNetRelayServer* s, const tNetAddress* to, uint16_t sequence, uint64_t session, uint8_t type,
                  const uint8_t* payload, int length) {
  uint8_t out[NET_MAX_DATAGRAM];
  const int n = NetRvzBuildMessage(out, sizeof out, sequence, session, type, payload, length);
  if (n) send_to(s, to, out, n);
}

void error(tNetRelayServer* s, const tRequest& r, uint32_t code, uint64_t session = 0) {
  uint8_t p[4];
  NetRvzEncodeU32(p, code);
  answer(s, r, session, NET_RVZ_ERROR, p, 4);
}

// The cookie travels in the session id field of the error. The source proves its address by
// repeating the request with that value as its session id, which handle_request then checks.
void address_check(tNetRelayServer* s, const tRequest& r, uint64_t now) {
  s->stats.ullAddressChecks++;
  error(s, r, NET_RVZ_ERROR_ADDRESS_CHECK, cookie_for(s, r.from, now / NET_SERVER_COOKIE_EPOCH_MS));
}

// Recounts from the tables instead of tracking each change. The peaks are sampled once per pump,
// so an entry made and removed within one pump does not show in them.
void count_tables(tNetRelayServer* s) {
  uint32_t regs = 0, sources = 0, relays = 0;
  for (const tNetRegistration& g : s->aRegistrations) regs += g.bInUse;
  for (const tNetTrackedSource& t : s->aSources) sources += t.bInUse;
  for (const tNetRelaySession& r : s->aRelays) relays += r.bInUse;
  tNetRelayServerStats& st = s->stats;
  st.uiRegistrations = regs;
  st.uiSources = sources;
  st.uiRelays = relays;
  if (regs > st.uiPeakRegistrations) st.uiPeakRegistrations = regs;
  if (sources > st.uiPeakSources) st.uiPeakSources = sources;
  if (relays > st.uiPeakRelays) st.uiPeakRelays = relays;
}

// Id 0 is refused up front because it stands for "no game". The result points into the table and
// is of use only until that slot is cleared.
tNetRegistration* find_game(tNetRelayServer* s, uint32_t id) {
  if (!id) return nullptr;
  for (tNetRegistration& g : s->aRegistrations)
    if (g.bInUse && g.info.uiGameId == id) return &g;
  return nullptr;
}

// Relays and joins are cleared along with the game. Left behind, they would attach themselves to a
// later game that happened to draw the same id.
void remove_registration(tNetRelayServer* s, tNetRegistration* g) {
  const uint32_t id = g->info.uiGameId;
  for (tNetRelaySession& r : s->aRelays)
    if (r.bInUse && r.uiGameId == id) r = tNetRelaySession{};
  for (tNetBrokeredJoin& j : s->aJoins)
    if (j.bInUse && j.uiGameId == id) j = tNetBrokeredJoin{};
  *g = tNetRegistration{};
}

void expire(tNetRelayServer* s, uint64_t now) {
  // A game registered at 1000 ms expires at 31000 and is removed once now reaches that value.
  // Relays that go with their game are not counted as expired relays.
  for (tNetRegistration& g : s->aRegistrations) {
    if (!g.bInUse || now < g.ullExpiry) continue;
    remove_registration(s, &g);
    s->stats.ullExpiredRegistrations++;
  }
  for (tNetRelaySession& r : s->aRelays) {
    if (!r.bInUse || net_ms_since(now, r.ullLastForward) <= RELAY_SILENCE_MS) continue;
    r = tNetRelaySession{};
    s->stats.ullExpiredRelays++;
  }
  for (tNetBrokeredJoin& j : s->aJoins)
    if (j.bInUse && net_ms_since(now, j.ullTime) > NET_SERVER_JOIN_MEMORY_MS) j = tNetBrokeredJoin{};
}

// How a table of token buckets refills and gives entries up.
struct tBucketRule {
  uint32_t uiMax;      // thousandths of a request
  uint32_t uiPerMs;    // thousandths regained per ms
  uint64_t ullIdleMs;  // a full table gives up its entry seen longest ago only after more silence (0: at once)
  bool bChecks;        // the abuse log's kind
};
// Proven sources: bursts of 40 requests, then 20 a second; an entry is
// reused after a minute of silence.
constexpr tBucketRule SOURCE_RULE = {SOURCE_TOKENS_MAX, SOURCE_REFILL_PER_MS, SOURCE_IDLE_MS, false};
// Address checks cost the server no state: a prefix seen longest ago gives
// its entry up at once.
constexpr tBucketRule CHECK_RULE = {CHECK_TOKENS_MAX, CHECK_REFILL_PER_MS, 0, true};

// Takes one request from the bucket of `key` in the table (made when
// missing); false when the request must be dropped.
bool take_token(tNetRelayServer* s, tNetTrackedSource* table, int size, const tNetAddress& key, const tBucketRule& rule,
                uint64_t now) {
  tNetTrackedSource* t = nullptr;
  for (int i = 0; i < size && !t; i++)
    if (table[i].bInUse && same_key(&table[i].key, &key)) t = &table[i];
  if (t) {
    // The gain is capped before it is added, so the sum fits into 32 bits after long silence. With
    // 500 units left, 100 ms bring a proven source 2000 more: two requests pass and 500 units
    // remain.
    const uint64_t gained = net_ms_since(now, t->ullRefill) * rule.uiPerMs;
    const uint64_t tokens = t->uiTokens + (gained > rule.uiMax ? rule.uiMax : gained);
    t->uiTokens = static_cast<uint32_t>(tokens > rule.uiMax ? rule.uiMax : tokens);
    // The refill time only moves forward, so a clock reading from before it cannot have the same
    // span credited twice.
    if (now > t->ullRefill) t->ullRefill = now;
  } else {
    for (int i = 0; i < size && !t; i++)
      if (!table[i].bInUse) t = &table[i];
    if (!t) {
      // With the table full, the entry seen longest ago is the candidate for reuse.
      tNetTrackedSource* idle = &table[0];
      for (int i = 0; i < size; i++)
        if (table[i].ullSeen < idle->ullSeen) idle = &table[i];
      // For proven sources a newcomer is refused while even the oldest entry is recent. That drop
      // has no entry to be counted in, so it shows only in ullRateLimited. The check rule has 0
      // here and skips the test.
      if (rule.ullIdleMs && net_ms_since(now, idle->ullSeen) <= rule.ullIdleMs) return false;
      t = idle;
      // Unreported drops have to go out now, since the next step wipes the entry.
      report_abuse(s, &t->abuse, &t->key, rule.bChecks, now);
    }
    *t = tNetTrackedSource{};
    t->bInUse = true;
    t->key = key;
    t->uiTokens = rule.uiMax;
    t->ullRefill = now;
  }
  // Refused requests refresh this time as well. A source that keeps sending therefore holds on to
  // its drained bucket instead of ageing out and returning with a full one.
  t->ullSeen = now;
  if (t->uiTokens < 1000) {
    count_dropped(s, &t->abuse, &t->key, rule.bChecks, now);
    return false;
  }
  t->uiTokens -= 1000;
  return true;
}

// A proven source's requests, limited per address.
bool take_request_token(tNetRelayServer* s, const tNetAddress* from, uint64_t now) {
  return take_token(s, s->aSources, NET_SERVER_SOURCES, limit_key(from), SOURCE_RULE, now);
}

// The address checks of an unproven source, limited per prefix.
bool take_check_token(tNetRelayServer* s, const tNetAddress* from, uint64_t now) {
  return take_token(s, s->aChecks, NET_SERVER_CHECK_PREFIXES, prefix_key(from), CHECK_RULE, now);
}

// Twelve bytes cover one attempt: four for an id and eight for a session id or relay token.
bool draw(tNetRelayServer* s, uint8_t* bytes) { return s->random(s->pRandomUser, bytes, 12); }

// Whether the address's IP (an IPv6 /64) may hold one more registration
// beside `besides`.
bool may_hold_another(const tNetRelayServer* s, const tNetAddress* from, const tNetRegistration* besides) {
  // A registration that is moving passes itself as `besides`, so it does not count against its own
  // new address; a new one passes null and everything held counts.
  int held = 0;
  for (const tNetRegistration& g : s->aRegistrations)
    held += g.bInUse && &g != besides && same_limit_key(&g.from, from);
  return held < NET_SERVER_MAX_REGISTRATIONS_PER_ADDRESS;
}

void handle_register(tNetRelayServer* s, const tRequest& r, uint64_t now) {
  tNetRvzRegister reg;
  if (!NetRvzDecodeRegister(r.message.pPayload, r.message.usPayloadLength, &reg)) return error(s, r, 1);
  uint8_t lease[8];
  // The host token is looked up before any limit or free slot. A host that repeats its request
  // because the answer was lost thus gets the same game id and session again, not a second game.
  for (tNetRegistration& g : s->aRegistrations) {
    if (!g.bInUse || g.ullHostToken != reg.ullHostToken) continue;
    // The host again. From another address, which its cookie proved (a
    // changed NAT port, a refresh from there was answered with a check),
    // the registration and its relays move there.
    if (!net_endpoint_equal(&g.from, r.from)) {
      // A move is possible only within one address family; a change between IPv4 and IPv6 is
      // answered as malformed.
      if (r.from->ucFamily != g.from.ucFamily) return error(s, r, 1);
      // The limit matters only when the move leaves the current IPv4 address or IPv6 /64; a mere
      // port change brings no new holder.
      if (!same_limit_key(&g.from, r.from) && !may_hold_another(s, r.from, &g))
        return error(s, r, NET_RVZ_ERROR_TOO_MANY_REGISTRATIONS);
      // Has to run before g.from is overwritten, because the relays are matched by the old host
      // address. Without it, frames from the host's new address would no longer fit its relays.
      for (tNetRelaySession& rs : s->aRelays)
        if (rs.bInUse && rs.uiGameId == g.info.uiGameId && net_endpoint_equal(&rs.host, &g.from)) rs.host = *r.from;
      g.from = *r.from;
      // The listed port is the one the server sees, not the one in the payload. Title, flags and
      // the other game fields of a repeated registration are ignored; they change through a
      // refresh.
      g.info.usPort = r.from->usPort;
      g.nAddresses = reg.nAddresses;
      std::memcpy(g.aAddresses, reg.aAddresses, sizeof reg.aAddresses);
    }
    g.ullExpiry = now + NET_RVZ_LIFETIME_MS;
    tNetRvzLease l{g.info.uiGameId, NET_RVZ_LIFETIME_MS};
    NetRvzEncodeLease(lease, &l);
    return answer(s, r, g.ullSessionId, NET_RVZ_REGISTERED, lease, 8);
  }
  if (!may_hold_another(s, r.from, nullptr)) return error(s, r, NET_RVZ_ERROR_TOO_MANY_REGISTRATIONS);
  tNetRegistration* slot = nullptr;
  for (tNetRegistration& g : s->aRegistrations)
    if (!g.bInUse && !slot) slot = &g;
  if (!slot) {
    s->stats.ullTableFull++;
    return error(s, r, NET_RVZ_ERROR_TABLE_FULL);
  }
  uint32_t id = 0;
  uint64_t session = 0;
  // A failed draw, a zero value or an id already in use costs one of the 16 attempts. Only a
  // complete success sets id, so id 0 after the loop means failure.
  for (int attempt = 0; attempt < 16 && !id; attempt++) {
    uint8_t b[12];
    if (!draw(s, b)) continue;
    const uint32_t i = net_get_u32(b);
    const uint64_t sid = net_get_u64(b + 4);
    if (!i || !sid || find_game(s, i)) continue;
    id = i;
    session = sid;
  }
  if (!id) return error(s, r, NET_RVZ_ERROR_NO_UNIQUE_ID);
  *slot = tNetRegistration{};
  slot->bInUse = true;
  slot->from = *r.from;
  slot->ullHostToken = reg.ullHostToken;
  slot->ullSessionId = session;
  slot->ullExpiry = now + NET_RVZ_LIFETIME_MS;
  // The decoded record carries game id 0, so the drawn id and the port seen by the server are
  // filled in afterwards.
  slot->info = reg.info;
  slot->info.uiGameId = id;
  slot->info.usPort = r.from->usPort;
  slot->nAddresses = reg.nAddresses;
  std::memcpy(slot->aAddresses, reg.aAddresses, sizeof reg.aAddresses);
  tNetRvzLease l{id, NET_RVZ_LIFETIME_MS};
  NetRvzEncodeLease(lease, &l);
  answer(s, r, session, NET_RVZ_REGISTERED, lease, 8);
}

void handle_refresh(tNetRelayServer* s, const tRequest& r, uint64_t now) {
  tNetGameInfo info;
  if (!NetRvzDecodeRefresh(r.message.pPayload, r.message.usPayloadLength, &info)) return error(s, r, 1);
  tNetRegistration* g = find_game(s, info.uiGameId);
  if (!g || g->ullSessionId != r.message.ullSessionId) return error(s, r, NET_RVZ_ERROR_NOT_FOUND);
  // The session id does not prove an address: from anywhere else the
  // refresh only gets an address check there (see the header).
  if (!net_endpoint_equal(r.from, &g->from)) return address_check(s, r, now);
  // Replaces the whole record, flags and texts included. The game was found by this same id, so
  // the copy cannot change it; only the port must be put back to the observed one.
  g->info = info;
  g->info.usPort = r.from->usPort;
  g->ullExpiry = now + NET_RVZ_LIFETIME_MS;
  uint8_t lease[8];
  tNetRvzLease l{info.uiGameId, NET_RVZ_LIFETIME_MS};
  NetRvzEncodeLease(lease, &l);
  answer(s, r, g->ullSessionId, NET_RVZ_ACKNOWLEDGED, lease, 8);
}

void handle_leave(tNetRelayServer* s, const tRequest& r) {
  uint32_t id;
  if (!NetRvzDecodeU32(r.message.pPayload, r.message.usPayloadLength, &id)) return error(s, r, 1);
  tNetRegistration* g = find_game(s, id);
  if (!g || g->ullSessionId != r.message.ullSessionId) return error(s, r, NET_RVZ_ERROR_NOT_FOUND);
  // Copied first because remove_registration zeroes the slot, and the answer still has to carry
  // this session id.
  const uint64_t session = g->ullSessionId;
  remove_registration(s, g);
  uint8_t lease[8];
  tNetRvzLease l{id, 0};
  NetRvzEncodeLease(lease, &l);
  answer(s, r, session, NET_RVZ_ACKNOWLEDGED, lease, 8);
}

void handle_query(tNetRelayServer* s, const tRequest& r) {
  tNetRvzDirectoryQuery q;
  if (!NetRvzDecodeDirectoryQuery(r.message.pPayload, r.message.usPayloadLength, &q)) return error(s, r, 1);
  tNetRvzDirectoryPage page{};
  page.usPage = q.usPage;
  int matching = 0;
  for (const tNetRegistration& g : s->aRegistrations) {
    // All 16 bytes are compared, zero padding included, so a key matches only the complete session
    // name and never a mere beginning of one.
    if (!g.bInUse || (q.ucFilter && std::memcmp(g.info.szSessionName, q.szKey, 16) != 0)) continue;
    // Page 2 takes the matches 24..35. Matches outside the page are still counted below, because
    // the totals cover the whole list. Games come in table order, so pages can shift between two
    // queries.
    const int first = q.usPage * NET_RVZ_PAGE_GAMES;
    if (matching >= first && matching < first + NET_RVZ_PAGE_GAMES) page.aGames[page.ucCount++] = g.info;
    matching++;
  }
  page.usGameCount = static_cast<uint16_t>(matching);
  // Rounds up: 25 matches give (25 + 11) / 12 = 3 pages, and no match gives 0. Of those three,
  // page 1 has the more flag set and page 2 has not.
  page.usPageCount = static_cast<uint16_t>((matching + NET_RVZ_PAGE_GAMES - 1) / NET_RVZ_PAGE_GAMES);
  page.ucMore = q.usPage + 1 < page.usPageCount ? 1 : 0;
  // At most 8 + 12 * 85 = 1028 bytes, which stays below the payload limit of 1172.
  uint8_t payload[8 + NET_RVZ_PAGE_GAMES * NET_GAME_INFO_SIZE];
  const int n = NetRvzEncodeDirectoryPage(payload, &page);
  answer(s, r, 0, NET_RVZ_DIRECTORY_PAGE, payload, n);
}

void handle_address_query(tNetRelayServer* s, const tRequest& r) {
  uint32_t id;
  if (!NetRvzDecodeU32(r.message.pPayload, r.message.usPayloadLength, &id)) return error(s, r, 1);
  const tNetRegistration* g = find_game(s, id);
  if (!g) return error(s, r, NET_RVZ_ERROR_NOT_FOUND);
  // Gives out the endpoint the host was seen at, not the addresses it reported for itself.
  tNetRvzGameAddress a{id, g->from};
  uint8_t payload[32];
  NetRvzEncodeGameAddress(payload, &a);
  answer(s, r, 0, NET_RVZ_GAME_ADDRESS, payload, 32);
}

void remember_join(tNetRelayServer* s, uint32_t id, uint64_t token, const tNetAddress* joiner, uint64_t now) {
  tNetBrokeredJoin* slot = nullptr;
  // A repeated join renews its own entry, so resending a request does not fill the table with
  // copies.
  for (tNetBrokeredJoin& j : s->aJoins)
    if (j.bInUse && j.uiGameId == id && j.ullJoinToken == token && net_endpoint_equal(&j.joiner, joiner)) slot = &j;
  for (tNetBrokeredJoin& j : s->aJoins)
    if (!slot && !j.bInUse) slot = &j;
  if (!slot) {
    // With neither a match nor a free entry, the join remembered longest ago is overwritten; its
    // joiner would have to ask again before it could get a relay.
    slot = &s->aJoins[0];
    for (tNetBrokeredJoin& j : s->aJoins)
      if (j.ullTime < slot->ullTime) slot = &j;
  }
  *slot = tNetBrokeredJoin{true, id, token, *joiner, now};
}

void handle_join(tNetRelayServer* s, const tRequest& r, uint64_t now) {
  tNetRvzJoin j;
  if (!NetRvzDecodeJoin(r.message.pPayload, r.message.usPayloadLength, NET_RVZ_JOIN_REQUEST, &j)) return error(s, r, 1);
  const tNetRegistration* g = find_game(s, j.uiGameId);
  if (!g) return error(s, r, NET_RVZ_ERROR_NOT_FOUND);
  tNetRvzJoin joiner = j;
  bool listed = false;
  for (int i = 0; i < joiner.nAddresses; i++) listed = listed || net_endpoint_equal(&joiner.aAddresses[i], r.from);
  // A join request holds at most 7 addresses, so there is room for this one among the 8
  // candidates. It is added only when not yet listed, because a list with a repeated record is
  // invalid.
  if (!listed) joiner.aAddresses[joiner.nAddresses++] = *r.from;
  // Starts zeroed, since the records beyond the count must be zero on the wire.
  tNetRvzJoin host{};
  host.uiGameId = j.uiGameId;
  host.ullJoinToken = j.ullJoinToken;
  host.nAddresses = g->nAddresses;
  std::memcpy(host.aAddresses, g->aAddresses, sizeof g->aAddresses);
  listed = false;
  for (int i = 0; i < host.nAddresses; i++) listed = listed || net_endpoint_equal(&host.aAddresses[i], &g->from);
  if (!listed && host.nAddresses < NET_RVZ_MAX_CANDIDATES) host.aAddresses[host.nAddresses++] = g->from;
  // Eight 24-byte records take 192 bytes and the fields before them the other 16.
  uint8_t payload[208];
  // Each side learns the other's candidates: the host gets the joiner's list under its own session
  // id, the joiner gets the host's list as the answer. Both carry the sequence number of the
  // request.
  if (NetRvzEncodeJoin(payload, NET_RVZ_JOIN_FORWARDED, &joiner))
    send_message(s, &g->from, r.message.usSequence, g->ullSessionId, NET_RVZ_JOIN_FORWARDED, payload, 208);
  if (NetRvzEncodeJoin(payload, NET_RVZ_JOIN_ANSWER, &host)) answer(s, r, 0, NET_RVZ_JOIN_ANSWER, payload, 208);
  // This entry is what handle_relay_request later looks for; without it the joiner's relay request
  // is answered as not found.
  remember_join(s, j.uiGameId, j.ullJoinToken, r.from, now);
}

// Both members get the same relay id and token and differ only in the peer: the host is told the
// joiner's endpoint, the joiner the host's.
void send_allocations(tNetRelayServer* s, const tRequest& r, const tNetRelaySession& rs, const tNetRegistration& g) {
  uint8_t payload[40];
  tNetRvzRelayAllocation a{rs.uiGameId, rs.uiRelayId, rs.ullRelayToken, rs.joiner};
  NetRvzEncodeRelayAllocation(payload, &a);
  send_message(s, &g.from, r.message.usSequence, g.ullSessionId, NET_RVZ_RELAY_FOR_HOST, payload, 40);
  a.peer = rs.host;
  NetRvzEncodeRelayAllocation(payload, &a);
  answer(s, r, 0, NET_RVZ_RELAY_FOR_JOINER, payload, 40);
}

void handle_relay_request(tNetRelayServer* s, const tRequest& r, uint64_t now) {
  tNetRvzRelayRequest q;
  if (!NetRvzDecodeRelayRequest(r.message.pPayload, r.message.usPayloadLength, &q)) return error(s, r, 1);
  const tNetRegistration* g = find_game(s, q.uiGameId);
  // A token of 0 passes the decoder and is turned away here, as is a host asking for a relay to
  // its own game.
  if (!g || !q.ullJoinToken || net_endpoint_equal(r.from, &g->from)) {
    s->stats.ullNotFound++;
    return error(s, r, NET_RVZ_ERROR_NOT_FOUND);
  }
  // Only a join that this server brokered for this joiner may be relayed.
  bool brokered = false;
  for (const tNetBrokeredJoin& j : s->aJoins)
    brokered = brokered || (j.bInUse && j.uiGameId == q.uiGameId && j.ullJoinToken == q.ullJoinToken &&
                            net_endpoint_equal(&j.joiner, r.from));
  if (!brokered) {
    s->stats.ullNotFound++;
    return error(s, r, NET_RVZ_ERROR_NOT_FOUND);
  }
  // A repeated request finds its existing relay, and both members are told again, which covers a
  // lost allocation. Setting ullLastForward also restarts the silence period.
  for (tNetRelaySession& rs : s->aRelays) {
    if (!rs.bInUse || rs.uiGameId != q.uiGameId || rs.ullJoinToken != q.ullJoinToken ||
        !net_endpoint_equal(&rs.joiner, r.from))
      continue;
    rs.ullLastForward = now;
    return send_allocations(s, r, rs, *g);
  }
  // One pass finds the first free slot and counts the relays this joiner's address already holds.
  // Both shortages are reported as a full table.
  int held = 0;
  tNetRelaySession* slot = nullptr;
  for (tNetRelaySession& rs : s->aRelays) {
    held += rs.bInUse && same_limit_key(&rs.joiner, r.from);
    if (!rs.bInUse && !slot) slot = &rs;
  }
  if (!slot || held >= NET_SERVER_MAX_RELAYS_PER_ADDRESS) {
    s->stats.ullTableFull++;
    return error(s, r, NET_RVZ_ERROR_TABLE_FULL);
  }
  uint32_t id = 0;
  uint64_t token = 0;
  for (int attempt = 0; attempt < 16 && !id; attempt++) {
    uint8_t b[12];
    if (!draw(s, b)) continue;
    const uint32_t i = net_get_u32(b);
    const uint64_t t = net_get_u64(b + 4);
    bool used = false;
    // The id only has to differ from relays now in use; an id from a removed relay may come up
    // again.
    for (const tNetRelaySession& rs : s->aRelays) used = used || (rs.bInUse && rs.uiRelayId == i);
    if (!i || !t || used) continue;
    id = i;
    token = t;
  }
  if (!id) return error(s, r, NET_RVZ_ERROR_NO_UNIQUE_ID);
  *slot = tNetRelaySession{};
  slot->bInUse = true;
  slot->uiGameId = q.uiGameId;
  slot->uiRelayId = id;
  slot->ullJoinToken = q.ullJoinToken;
  slot->ullRelayToken = token;
  slot->ullLastForward = now;
  // Copied when the relay is made, so a later refresh with another tick rate leaves the limits of
  // a running relay alone.
  slot->usTickRate = g->info.usTickRate;
  slot->joiner = *r.from;
  slot->host = g->from;
  for (tNetRelayDirection& d : slot->aDirection) {
    d.ullRefill = now;
    // Each direction starts with a full second's allowance. At tick rate 50 that is 200000
    // thousandths, or 200 frames; the byte bucket holds 98,304 bytes.
    d.ullPackets = slot->usTickRate * 4000ull;
    d.ullBytes = RELAY_BYTES_PER_MS * 1000;
  }
  send_allocations(s, r, *slot, *g);
}

// Charges one frame to a relay direction; false when over the limit.
bool charge(tNetRelaySession& rs, int direction, int inner, uint64_t now) {
  tNetRelayDirection& d = rs.aDirection[direction];
  const uint64_t elapsed = net_ms_since(now, d.ullRefill);
  const uint64_t packets_max = rs.usTickRate * 4000ull, bytes_max = RELAY_BYTES_PER_MS * 1000;
  // Thousandths of a frame: at tick rate 50, 10 ms bring back 10 * 50 * 4 = 2000, which is two
  // frames.
  d.ullPackets += elapsed * rs.usTickRate * 4;
  if (d.ullPackets > packets_max) d.ullPackets = packets_max;
  d.ullBytes += elapsed * RELAY_BYTES_PER_MS;
  if (d.ullBytes > bytes_max) d.ullBytes = bytes_max;
  if (now > d.ullRefill) d.ullRefill = now;
  // Only the inner bytes are charged, not the relay envelope. A frame of 500 inner bytes costs
  // 500000 thousandths, regained in a little over 5 ms.
  const uint64_t need_bytes = static_cast<uint64_t>(inner) * 1000;
  // Both buckets are tested before either is charged, so a refused frame uses up nothing.
  if (d.ullPackets < 1000 || d.ullBytes < need_bytes) return false;
  d.ullPackets -= 1000;
  d.ullBytes -= need_bytes;
  return true;
}

void handle_relay_frame(tNetRelayServer* s, const tNetAddress* from, const uint8_t* bytes, int length, uint64_t now) {
  tNetRelayFrame f;
  if (from->usPort == 0 || (from->ucFamily != 4 && from->ucFamily != 6) || !NetRelayParse(bytes, length, &f) ||
      f.nInnerLength < 1) {
    s->stats.ullMalformed++;
    return;
  }
  tNetRelaySession* rs = nullptr;
  // The relay id and the token must both match; the id alone is not enough to use a relay.
  for (tNetRelaySession& r : s->aRelays)
    if (r.bInUse && r.uiRelayId == f.uiSessionId && r.ullRelayToken == f.ullToken) rs = &r;
  // Direction 0 runs from joiner to host and 1 from host to joiner. It stays -1 without a matching
  // relay or when the sender is at neither endpoint, so a direction of 0 or 1 also means that rs
  // is set.
  int direction = -1;
  if (rs && net_endpoint_equal(from, &rs->joiner)) direction = 0;
  if (rs && direction < 0 && net_endpoint_equal(from, &rs->host)) direction = 1;
  if (direction < 0 || !find_game(s, rs->uiGameId)) {
    s->stats.ullNotFound++;
    return;
  }
  if (!charge(*rs, direction, f.nInnerLength, now)) {
    s->stats.ullRelayDropped++;
    tNetRelayDirection& d = rs->aDirection[direction];
    // The first drop in a direction is notified at once, later ones only after RELAY_NOTICE_MS, so
    // a flood of frames does not cause a flood of notices. The notice goes to the sender.
    if (!d.bNoticed || net_ms_since(now, d.ullLastNotice) >= RELAY_NOTICE_MS) {
      d.bNoticed = true;
      d.ullLastNotice = now;
      uint8_t payload[8];
      tNetRvzRelayLimit l{rs->uiRelayId, static_cast<uint8_t>(direction)};
      NetRvzEncodeRelayLimit(payload, &l);
      send_message(s, from, 0, 0, NET_RVZ_RELAY_LIMIT, payload, 8);
    }
    return;
  }
  // The datagram is passed on unchanged, envelope included.
  send_to(s, direction == 0 ? &rs->host : &rs->joiner, bytes, length);
  // A forwarded frame in either direction keeps the relay alive; frames over the limit return
  // earlier and do not.
  rs->ullLastForward = now;
  s->stats.aRelayFrames[direction]++;
  s->stats.aRelayBytes[direction] += static_cast<uint64_t>(f.nInnerLength);
}

// These requests carry a cookie in the session id field. Refresh and leave carry the session id of
// their registration there and are verified against that.
bool needs_address_proof(uint8_t type) {
  return type == NET_RVZ_REGISTER || type == NET_RVZ_DIRECTORY_QUERY || type == NET_RVZ_ADDRESS_QUERY ||
         type == NET_RVZ_JOIN_REQUEST || type == NET_RVZ_RELAY_REQUEST;
}

void handle_request(tNetRelayServer* s, const tNetAddress* from, const uint8_t* bytes, int length, uint64_t now) {
  tRequest r{from, length, false, {}};
  if (!NetRvzParseMessage(bytes, length, &r.message)) {
    s->stats.ullMalformed++;
    return;
  }
  const uint8_t type = r.message.ucType;
  const uint64_t session = r.message.ullSessionId;
  if (needs_address_proof(type)) {
    r.verified = cookie_valid(s, from, session, now);
  } else if (type == NET_RVZ_REFRESH || type == NET_RVZ_LEAVE) {
    // Both the session id and the exact endpoint must fit a registration. Session id 0 is ruled
    // out because it names none.
    for (const tNetRegistration& g : s->aRegistrations)
      r.verified =
          r.verified || (g.bInUse && session && g.ullSessionId == session && net_endpoint_equal(&g.from, from));
  }
  // Each request is charged to one bucket: proven sources to their own address, others to their
  // wider prefix. This comes before the type is looked at, so unknown types use up tokens too.
  if (!(r.verified ? take_request_token(s, from, now) : take_check_token(s, from, now))) {
    s->stats.ullRateLimited++;
    return;
  }
  if (type < 1 || type > NET_RVZ_RELAY_REQUEST) return error(s, r, NET_RVZ_ERROR_MALFORMED);
  // Past this point the five handlers for these types can rely on r.from being proven.
  if (needs_address_proof(type) && !r.verified) return address_check(s, r, now);
  switch (type) {
    case NET_RVZ_REGISTER:
      return handle_register(s, r, now);
    case NET_RVZ_REFRESH:
      return handle_refresh(s, r, now);
    case NET_RVZ_LEAVE:
      return handle_leave(s, r);
    case NET_RVZ_DIRECTORY_QUERY:
      return handle_query(s, r);
    case NET_RVZ_ADDRESS_QUERY:
      return handle_address_query(s, r);
    case NET_RVZ_JOIN_REQUEST:
      return handle_join(s, r, now);
    case NET_RVZ_RELAY_REQUEST:
      return handle_relay_request(s, r, now);
    default:
      return error(s, r, NET_RVZ_ERROR_MALFORMED);  // a type only the server sends
  }
}

}  // namespace

tNetRelayServer* NetRelayServerCreate(const tNetTransportOps* ops, tNetRandomCallback random, void* user) {
  if (!ops || !ops->send || !ops->recv || !ops->now_ms || !random) return nullptr;
  // The key is drawn before the allocation, so a failed draw leaves nothing to free. Each server
  // has its own key, and cookies issued under a different one do not validate.
  uint8_t key[16];
  if (!random(user, key, 16)) return nullptr;
  // The zeroed memory is the valid empty state: with bInUse false, every table entry is free.
  auto* s = static_cast<tNetRelayServer*>(std::calloc(1, sizeof(tNetRelayServer)));
  if (!s) return nullptr;
  s->ops = *ops;
  s->random = random;
  s->pRandomUser = user;
  s->aCookieKey[0] = net_get_u64(key);
  s->aCookieKey[1] = net_get_u64(key + 8);
  s->ullLastAbuseSweep = ops->now_ms(ops->pUser);
  return s;
}

// Abuse counts not yet reported are lost here; call NetRelayServerFlushAbuseLog first to keep
// them.
void NetRelayServerDestroy(tNetRelayServer* s) { std::free(s); }

// Returns the number of datagrams taken. A result equal to NET_SERVER_DATAGRAMS_PER_PUMP means
// that more may be waiting. Expiry runs first, so the handlers need not check for outdated entries
// themselves.
int NetRelayServerPump(tNetRelayServer* s) {
  if (!s) return 0;
  const uint64_t now = s->ops.now_ms(s->ops.pUser);
  expire(s, now);
  sweep_abuse(s, now);
  int handled = 0;
  uint8_t buffer[NET_RECEIVE_BUFFER];
  while (handled < NET_SERVER_DATAGRAMS_PER_PUMP) {
    tNetAddress from{};
    const int n = s->ops.recv(s->ops.pUser, &from, buffer, sizeof buffer);
    if (n <= 0) break;
    handled++;
    s->stats.ullReceived++;
    // The length test guards the four-byte read. Relay frames do not pass the request buckets;
    // charge limits them per relay and direction.
    if (n >= 4 && net_get_u32(buffer) == NET_RELAY_MAGIC)
      handle_relay_frame(s, &from, buffer, n, now);
    else
      handle_request(s, &from, buffer, n, now);
  }
  count_tables(s);
  return handled;
}

// Passing a null log switches reporting off and drops the user pointer with it.
void NetRelayServerSetAbuseLog(tNetRelayServer* s, tNetRelayServerAbuseLog log, void* user) {
  if (!s) return;
  s->abuse = log;
  s->pAbuseUser = log ? user : nullptr;
}

// Ignores the waiting time between reports, though entries without new drops are still left out.
void NetRelayServerFlushAbuseLog(tNetRelayServer* s) {
  if (s) report_pending(s, s->ops.now_ms(s->ops.pUser), true);
}

// The table counts and peaks are as of the end of the last pump, while the other counters run on
// as events happen. A null server yields zeros.
void NetRelayServerStats(const tNetRelayServer* s, tNetRelayServerStats* out) {
  if (!out) return;
  *out = s ? s->stats : tNetRelayServerStats{};
}

// Gives the cookie an address check would send this source now; 0 means a null argument, as
// cookie_for does not return it.
uint64_t NetRelayServerCookie(const tNetRelayServer* s, const tNetAddress* source) {
  if (!s || !source) return 0;
  return cookie_for(s, source, s->ops.now_ms(s->ops.pUser) / NET_SERVER_COOKIE_EPOCH_MS);
}
