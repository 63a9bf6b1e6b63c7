/*
 * Carries short messages between peers over a datagram transport, adding acknowledgements,
 * resending, ordering, relay wrapping and checks on changed addresses. NetConnectionSend only
 * stores a message in an outgoing slot; NetEndpointPump does the network work, first reading
 * datagrams until the transport has none, then timing out or sending for the connections. A
 * datagram goes through receive_datagram, receive_frame and find_connection into the receive
 * queue, which NetConnectionReceive empties. An endpoint owns its connections, and a global list
 * links the endpoints for NetEndpointPumpAll. No lock is taken here, so calls that share an
 * endpoint or the list must not overlap.
 */
#include "net/net_endpoint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "net/net_wire.h"

// Head of the singly linked list of live endpoints. Creation pushes at the front, so
// NetEndpointPumpAll visits the newest endpoint first.
static tNetEndpoint* endpoint_list = nullptr;

// ---- sequences and windows ----

bool NetSeqNewer(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0; }

// Records `s` and returns true only the first time it is seen. Bit n of uiBits stands for sequence
// usHighest - (n + 1), so the window reaches 32 back; anything older counts as seen. With
// usHighest 10 and no bits, 13 gives d = 3, sets bit 2 for the old 10 and makes 13 the highest.
bool NetAckWindowUpdate(tNetSeqWindow* w, uint16_t s) {
  if (!w) return false;
  if (!w->bInitialised) {
    w->bInitialised = true;
    w->usHighest = s;
    w->uiBits = 0;
    return true;
  }
  if (s == w->usHighest) return false;
  if (NetSeqNewer(s, w->usHighest)) {
    unsigned d = static_cast<uint16_t>(s - w->usHighest);
    // Shifting a 32-bit value by 32 or more is undefined, so large jumps are handled apart. At
    // exactly 32 the old highest still fits as bit 31; beyond that the whole history has left the
    // window.
    if (d > 32)
      w->uiBits = 0;
    else if (d == 32)
      w->uiBits = 1u << 31;
    else
      w->uiBits = (w->uiBits << d) | (1u << (d - 1));
    w->usHighest = s;
    return true;
  }
  // Here `s` is not newer and not equal, so b is at least 1 and the shift by b - 1 is valid. With
  // usHighest 2 and s 65535 the cast gives b = 3, so the wrap needs no special case.
  unsigned b = static_cast<uint16_t>(w->usHighest - s);
  if (b > 32 || (w->uiBits & (1u << (b - 1)))) return false;
  w->uiBits |= 1u << (b - 1);
  return true;
}

// Reads the same layout that NetAckWindowUpdate builds, but takes the values from a received
// frame. A sequence ahead of `highest` wraps to a large b and counts as not acknowledged.
bool NetAckWindowTest(uint16_t highest, uint32_t bits, uint16_t s) {
  if (s == highest) return true;
  unsigned b = static_cast<uint16_t>(highest - s);
  return b >= 1 && b <= 32 && (bits & (1u << (b - 1)));
}

// The frame sequence after `s`. Sequence 0 is never used: a peer that has
// heard nothing yet acknowledges "sequence 0, no bits", which must not be
// taken for an acknowledgement of a real frame 0.
static uint16_t next_frame_sequence(uint16_t s) {
  s = static_cast<uint16_t>(s + 1);
  return s ? s : 1;
}

// ---- parsing ----

bool NetFrameParse(const uint8_t* bytes, int length, tNetFrame* out) {
  // The length must exceed 21 before the message count at offset 21 can be read.
  if (!bytes || !out || length <= 21 || length > NET_MAX_DATAGRAM) return false;
  if (net_get_u32(bytes) != NET_FRAME_MAGIC) return false;
  uint8_t count = bytes[21];
  if (count == 0 && length != NET_FRAME_HEADER) return false;
  size_t at = NET_FRAME_HEADER;
  const size_t end = static_cast<size_t>(length);
  for (unsigned i = 0; i < count; i++) {
    if (at + NET_MESSAGE_HEADER > end) return false;
    const uint8_t* h = bytes + at;
    uint8_t type = h[0];
    uint8_t flags = h[1];
    uint16_t len = net_get_u16(h + 2);
    if (type < 1 || type > NET_MSG_LAST_TYPE) return false;
    // The ordered flag is accepted only together with the reliable flag, as in NetConnectionSend.
    if (flags != 0 && flags != NET_MSG_RELIABLE && flags != NET_MSG_RELIABLE_ORDERED) return false;
    if (len > NET_MAX_PAYLOAD) return false;
    at += NET_MESSAGE_HEADER;
    // The payload bound is tested before the pointer is stored, so pPayload plus usLength stays
    // inside the datagram.
    if (at + len > end) return false;
    tNetFrameMessage& m = out->aMessages[i];
    m.ucType = type;
    m.ucFlags = flags;
    m.usLength = len;
    m.usSequence = net_get_u16(h + 4);
    m.pPayload = bytes + at;
    at += len;
  }
  if (at != end) return false;
  out->usSequence = net_get_u16(bytes + 4);
  out->usAck = net_get_u16(bytes + 6);
  out->uiAckBits = net_get_u32(bytes + 8);
  out->ullToken = net_get_u64(bytes + 12);
  out->ucGeneration = bytes[20];
  out->ucCount = count;
  return true;
}

// Session and token must be nonzero, the two bytes at offset 18 must be zero, and the inner length
// must account for the rest of the datagram exactly. `out` is written only on success, and pInner
// points into `bytes`. An inner length of 0 parses; receive_datagram drops it.
bool NetRelayParse(const uint8_t* bytes, int length, tNetRelayFrame* out) {
  if (!bytes || !out || length < NET_RELAY_HEADER) return false;
  if (net_get_u32(bytes) != NET_RELAY_MAGIC) return false;
  uint32_t session = net_get_u32(bytes + 4);
  uint64_t token = net_get_u64(bytes + 8);
  uint16_t inner = net_get_u16(bytes + 16);
  if (!session || !token || net_get_u16(bytes + 18) != 0) return false;
  if (inner > NET_MAX_DATAGRAM || static_cast<long>(inner) + NET_RELAY_HEADER != length) return false;
  out->uiSessionId = session;
  out->ullToken = token;
  out->pInner = bytes + NET_RELAY_HEADER;
  out->nInnerLength = inner;
  return true;
}

// ---- endpoints ----

tNetEndpoint* NetEndpointCreate(const tNetTransportOps* ops) {
  if (!ops || !ops->send || !ops->recv || !ops->now_ms) return nullptr;
  auto* e = static_cast<tNetEndpoint*>(std::calloc(1, sizeof(tNetEndpoint)));
  if (!e) return nullptr;
  e->ops = *ops;
  e->random = net_random_bytes;
  e->pNext = endpoint_list;
  endpoint_list = e;
  return e;
}

// Unlinks the endpoint before freeing it, so NetEndpointPumpAll cannot reach it afterwards. Its
// connections are freed too, which makes the caller's pointers to them invalid.
void NetEndpointDestroy(tNetEndpoint* e) {
  if (!e) return;
  for (tNetEndpoint** p = &endpoint_list; *p; p = &(*p)->pNext) {
    if (*p == e) {
      *p = e->pNext;
      break;
    }
  }
  for (int i = 0; i < e->nConnections; i++) std::free(e->apConnections[i]);
  std::free(e);
}

void NetEndpointSetAcceptCallback(tNetEndpoint* e, tNetAcceptCallback callback, void* user) {
  if (!e) return;
  e->accept = callback;
  e->pAcceptUser = callback ? user : nullptr;
}

void NetEndpointSetDatagramCallback(tNetEndpoint* e, tNetDatagramCallback callback, void* user) {
  if (!e) return;
  e->datagram = callback;
  e->pDatagramUser = callback ? user : nullptr;
}

// A null callback restores net_random_bytes, so `random` is callable whenever send_path_challenge
// needs a nonce.
void NetEndpointSetRandom(tNetEndpoint* e, tNetRandomCallback callback, void* user) {
  if (!e) return;
  e->random = callback ? callback : net_random_bytes;
  e->pRandomUser = callback ? user : nullptr;
}

// Sends the bytes as they are, without a frame header and without looking up a relay route. True
// means the transport reported the full length.
bool NetEndpointSendRaw(tNetEndpoint* e, const tNetAddress* to, const uint8_t* bytes, int length) {
  if (!e || !to || !bytes || length < 1 || length > NET_MAX_DATAGRAM) return false;
  return e->ops.send(e->ops.pUser, to, bytes, length) == length;
}

// Makes frames for `peer` travel through `relay`. An entry with the same session or the same peer
// is overwritten first, so renewing a route needs no free entry. Otherwise a free one is taken,
// and a full table gives false.
bool NetEndpointSetRoute(tNetEndpoint* e, const tNetAddress* peer, const tNetAddress* relay, uint32_t session_id,
                         uint64_t token) {
  if (!e || !peer || !relay || !session_id || !token) return false;
  tNetRoute* route = nullptr;
  for (tNetRoute& r : e->aRoutes) {
    if (r.bInUse && (r.uiSessionId == session_id || net_endpoint_equal(&r.peer, peer))) {
      route = &r;
      break;
    }
  }
  for (int i = 0; !route && i < NET_MAX_ROUTES; i++)
    if (!e->aRoutes[i].bInUse) route = &e->aRoutes[i];
  if (!route) return false;
  route->bInUse = true;
  route->peer = *peer;
  route->relay = *relay;
  route->uiSessionId = session_id;
  route->ullToken = token;
  return true;
}

// Zeroing clears bInUse, so later frames go straight to the peer address and relayed datagrams are
// no longer accepted.
void NetEndpointClearRoutes(tNetEndpoint* e) {
  if (e) std::memset(e->aRoutes, 0, sizeof e->aRoutes);
}

uint64_t NetEndpointNow(const tNetEndpoint* e) { return e ? e->ops.now_ms(e->ops.pUser) : 0; }

// ---- connections ----

static void connection_start(tNetConnection* c, const tNetAddress* peer, uint64_t token, uint8_t generation,
                             uint64_t now) {
  uint16_t low = static_cast<uint16_t>(token);
  c->peer = *peer;
  c->ullToken = token;
  c->ucGeneration = generation;
  c->usNextFrameSeq = low ? low : 1;
  c->usNextOrderedSeq = low;
  c->usExpectedOrderedSeq = low;
  c->usNextReliableSeq = low;
  // The receive timeout counts from the start, so a peer that stays silent is also closed.
  c->ullLastReceive = now;
  c->ullLastSend = now;
  c->uiNextSerial = 1;
}

// The endpoint owns the new connection; release it with NetConnectionRemove or by destroying the
// endpoint. Null means bad arguments, a full connection table or no memory.
tNetConnection* NetConnectionCreate(tNetEndpoint* e, const tNetAddress* peer, uint64_t token, uint8_t generation) {
  if (!e || !peer || (peer->ucFamily != 4 && peer->ucFamily != 6)) return nullptr;
  if (e->nConnections >= NET_MAX_CONNECTIONS) return nullptr;
  auto* c = static_cast<tNetConnection*>(std::calloc(1, sizeof(tNetConnection)));
  if (!c) return nullptr;
  c->pEndpoint = e;
  connection_start(c, peer, token, generation, NetEndpointNow(e));
  e->apConnections[e->nConnections++] = c;
  return c;
}

// Frees the connection only if this endpoint lists it, along with its unsent and unread messages.
// Later entries move down one place, so the array stays dense and in order; an index held across
// this call may then name another connection.
bool NetConnectionRemove(tNetEndpoint* e, tNetConnection* c) {
  if (!e || !c) return false;
  for (int i = 0; i < e->nConnections; i++) {
    if (e->apConnections[i] != c) continue;
    std::free(c);
    for (int j = i + 1; j < e->nConnections; j++) e->apConnections[j - 1] = e->apConnections[j];
    e->apConnections[--e->nConnections] = nullptr;
    return true;
  }
  return false;
}

// The oldest message sequence among the outgoing slots whose flags are
// exactly `flags`; false when there is none.
static bool oldest_in_flight(const tNetConnection* c, uint8_t flags, uint16_t* oldest) {
  bool found = false;
  for (const tNetOutSlot& s : c->aOut) {
    if (!s.bInUse || s.ucFlags != flags) continue;
    // NetSeqNewer keeps this right across the wrap: of 65534 and 1, the older is 65534.
    if (!found || NetSeqNewer(*oldest, s.usSequence)) *oldest = s.usSequence;
    found = true;
  }
  return found;
}

// Copies the message into a free slot for the next pump to send. False leaves the connection
// unchanged, and happens when it is closed, the arguments are invalid, the slots are full or the
// in-flight range is used up. A null payload is fine when the length is 0.
bool NetConnectionSend(tNetConnection* c, uint8_t type, uint8_t flags, const uint8_t* payload, int length) {
  if (!c || c->bClosed || flags > 3 || type < 1 || type > NET_MSG_LAST_TYPE) return false;
  if (length < 0 || length > NET_MAX_PAYLOAD || (length > 0 && !payload)) return false;
  if (flags & NET_MSG_ORDERED) {
    if (!(flags & NET_MSG_RELIABLE)) return false;
    uint16_t oldest = 0;
    // The limit is on the distance from the oldest unacknowledged message, not on how many are
    // waiting. It must not exceed NET_REORDER_SLOTS: the receiver acknowledges a frame even when
    // an ordered message in it lies too far ahead to be held, and such a message would be lost.
    if (oldest_in_flight(c, flags, &oldest) &&
        static_cast<uint16_t>(c->usNextOrderedSeq - oldest) >= NET_MAX_ORDERED_IN_FLIGHT)
      return false;
  } else if (flags == NET_MSG_RELIABLE) {
    uint16_t oldest = 0;
    // The receiver's duplicate window reaches 32 sequences back and treats older ones as repeats.
    // This limit keeps a delayed message from falling behind that window.
    if (oldest_in_flight(c, flags, &oldest) &&
        static_cast<uint16_t>(c->usNextReliableSeq - oldest) >= NET_MAX_RELIABLE_IN_FLIGHT)
      return false;
  }
  tNetOutSlot* slot = nullptr;
  for (tNetOutSlot& s : c->aOut)
    if (!s.bInUse) {
      slot = &s;
      break;
    }
  // Checked before a sequence is taken. A number used up by a failed send would leave a gap that
  // the receiver's ordered delivery could not pass.
  if (!slot) return false;
  slot->bInUse = true;
  slot->bSent = false;
  slot->ucType = type;
  slot->ucFlags = flags;
  slot->usLength = static_cast<uint16_t>(length);
  if (length) std::memcpy(slot->aPayload, payload, static_cast<size_t>(length));
  // Serials fix the sending order across the message kinds and link sent frames to slots. A reused
  // slot gets a new serial, so a late acknowledgement cannot free the wrong message.
  slot->uiSerial = c->uiNextSerial++;
  slot->ullLastSend = 0;
  if (flags == NET_MSG_RELIABLE_ORDERED)
    slot->usSequence = c->usNextOrderedSeq++;
  else if (flags == NET_MSG_RELIABLE)
    slot->usSequence = c->usNextReliableSeq++;
  else
    slot->usSequence = 0;
  return true;
}

// Returns the entry behind the last one in the ring, or null when it is full. With a head of 2 and
// a count of 3 it is entry 5, taken modulo the ring size.
static tNetReceivedMessage* queue_push(tNetConnection* c) {
  if (c->nQueueCount >= NET_RECEIVE_QUEUE) return nullptr;
  tNetReceivedMessage* m = &c->aQueue[(c->nQueueHead + c->nQueueCount) % NET_RECEIVE_QUEUE];
  c->nQueueCount++;
  return m;
}

static void queue_message(tNetConnection* c, uint8_t type, uint8_t flags, uint16_t sequence, const uint8_t* payload,
                          uint16_t length) {
  tNetReceivedMessage* m = queue_push(c);
  if (!m) return;  // callers make room first
  m->ucType = type;
  m->ucFlags = flags;
  m->usLength = length;
  m->usSequence = sequence;
  if (length) std::memcpy(m->aPayload, payload, length);
}

static tNetReorderSlot* reorder_find(tNetConnection* c, uint16_t sequence) {
  for (tNetReorderSlot& r : c->aReorder)
    if (r.bInUse && r.usSequence == sequence) return &r;
  return nullptr;
}

// Moves early ordered messages that are now due into the queue while it
// has room beyond `reserve` entries. What does not fit stays in its reorder
// slot, so an acknowledged message is never lost; the next receive drains it.
static void drain_reorder(tNetConnection* c, int reserve) {
  // `reserve` entries stay free for messages the current frame still has to queue.
  while (c->nQueueCount + reserve < NET_RECEIVE_QUEUE) {
    tNetReorderSlot* r = reorder_find(c, c->usExpectedOrderedSeq);
    if (!r) return;
    queue_message(c, r->ucType, r->ucFlags, r->usSequence, r->aPayload, r->usLength);
    r->bInUse = false;
    c->usExpectedOrderedSeq++;
  }
}

// Hands out the oldest queued message; false means the queue is empty. Messages queued before the
// connection closed can still be read. Payload bytes beyond usLength are left as they were in
// `out`.
bool NetConnectionReceive(tNetConnection* c, tNetReceivedMessage* out) {
  if (!c || !out || c->nQueueCount == 0) return false;
  const tNetReceivedMessage& m = c->aQueue[c->nQueueHead];
  out->ucType = m.ucType;
  out->ucFlags = m.ucFlags;
  out->usLength = m.usLength;
  out->usSequence = m.usSequence;
  // The copy must come before the entry is released: when the ring was full, drain_reorder writes
  // its next message into this same entry.
  std::memcpy(out->aPayload, m.aPayload, m.usLength);
  c->nQueueHead = (c->nQueueHead + 1) % NET_RECEIVE_QUEUE;
  c->nQueueCount--;
  drain_reorder(c, 0);
  return true;
}

bool NetConnectionIsClosed(const tNetConnection* c) { return !c || c->bClosed; }

// Redirects later frames without a path check and without touching sequences or queued messages. A
// port of 0 and closed connections are refused.
bool NetConnectionSetPeer(tNetConnection* c, const tNetAddress* peer) {
  if (!c || !peer || c->bClosed || peer->usPort == 0 || (peer->ucFamily != 4 && peer->ucFamily != 6)) return false;
  c->peer = *peer;
  return true;
}

// Changes only what identifies the connection. The sequence counters and windows go on, unlike in
// connection_reset, which starts them again from the token.
void NetConnectionSetToken(tNetConnection* c, uint64_t token, uint8_t generation) {
  if (!c) return;
  c->ullToken = token;
  c->ucGeneration = generation;
}

uint64_t NetConnectionToken(const tNetConnection* c) { return c ? c->ullToken : 0; }
uint8_t NetConnectionGeneration(const tNetConnection* c) { return c ? c->ucGeneration : 0; }

bool NetConnectionGetPeer(const tNetConnection* c, tNetAddress* out) {
  if (!c || !out) return false;
  *out = c->peer;
  return true;
}

// Counts both reliable kinds, including messages sent but not yet acknowledged. A slot is released
// in take_acknowledgements, so 0 means nothing reliable is outstanding.
int NetConnectionPendingReliable(const tNetConnection* c) {
  if (!c) return 0;
  int n = 0;
  for (const tNetOutSlot& s : c->aOut)
    if (s.bInUse && (s.ucFlags & NET_MSG_RELIABLE)) n++;
  return n;
}

float NetConnectionRtt(const tNetConnection* c) { return c ? c->fRtt : 0.0f; }
float NetConnectionRttVar(const tNetConnection* c) { return c ? c->fRttVar : 0.0f; }
uint64_t NetConnectionNow(const tNetConnection* c) { return c ? NetEndpointNow(c->pEndpoint) : 0; }
uint64_t NetConnectionLastReceive(const tNetConnection* c) { return c ? c->ullLastReceive : 0; }
int32_t NetConnectionRejectedFrames(const tNetConnection* c) { return c ? c->nRejectedFrames : 0; }
bool NetConnectionUnproven(const tNetConnection* c) { return c && c->bUnproven; }

// ---- receiving ----

static bool message_starts_with(const tNetFrameMessage& m, uint64_t token, uint8_t generation) {
  return m.usLength >= 9 && net_get_u64(m.pPayload) == token && m.pPayload[8] == generation;
}

// A frame from a known connection with a new generation that holds just a
// rejoin request for that generation: the peer reconnects in place.
static bool is_rejoin(const tNetFrame& f, const tNetConnection* c) {
  // The cast makes the step after 255 equal to 0, and generation 0 is not accepted for a rejoin.
  if (!f.ullToken || !f.ucGeneration || f.ucGeneration != static_cast<uint8_t>(c->ucGeneration + 1)) return false;
  if (f.ucCount != 1) return false;
  const tNetFrameMessage& m = f.aMessages[0];
  return m.ucType == NET_MSG_REJOIN_REQUEST && m.ucFlags == NET_MSG_RELIABLE_ORDERED && m.usLength == 12 &&
         message_starts_with(m, f.ullToken, f.ucGeneration);
}

// Wipes queues, slots, windows, path checks and timing, so nothing of the old generation mixes
// with the new one. The object keeps its address, so pointers to it stay valid. The endpoint and
// the rejected count are saved before the memset and put back after it.
static void connection_reset(tNetConnection* c, const tNetAddress* peer, uint64_t token, uint8_t generation,
                             uint64_t now) {
  tNetEndpoint* e = c->pEndpoint;
  int32_t rejected = c->nRejectedFrames;
  std::memset(c, 0, sizeof *c);
  c->pEndpoint = e;
  c->nRejectedFrames = rejected;
  connection_start(c, peer, token, generation, now);
}

// ---- path checks ----

static bool is_path_message(const tNetFrameMessage& m, uint8_t kind) {
  return m.ucType == NET_MSG_KEEPALIVE && m.ucFlags == 0 && m.usLength == NET_PATH_CHECK_SIZE && m.pPayload[0] == kind;
}

// True when the frame echoes the nonce of a challenge that went to `from`
// with the frame's generation; that check is then done.
static bool frame_answers_check(tNetConnection* c, const tNetFrame& f, const tNetAddress* from) {
  for (int i = 0; i < f.ucCount; i++) {
    if (!is_path_message(f.aMessages[i], NET_PATH_ANSWER)) continue;
    const uint64_t nonce = net_get_u64(f.aMessages[i].pPayload + 1);
    for (tNetPathCheck& k : c->aPathChecks) {
      if (!k.bInUse || k.ucGeneration != f.ucGeneration || k.ullNonce != nonce || !net_endpoint_equal(&k.address, from))
        continue;
      // A nonce works once; a repeated answer no longer matches.
      k.bInUse = false;
      return true;
    }
  }
  return false;
}

// Sends (at most every 100 ms per address) a challenge to an address that
// claims to be the connection's peer. The frame carries the generation the
// peer used; for a rejoin (the next generation) it is numbered just before
// the sequence the reset connection will start with.
static void send_path_challenge(tNetConnection* c, const tNetAddress* to, uint8_t generation, uint64_t now) {
  tNetEndpoint* e = c->pEndpoint;
  tNetPathCheck* check = nullptr;
  // One check per address and generation keeps its nonce across repeats, so an answer to an
  // earlier copy still counts.
  for (tNetPathCheck& k : c->aPathChecks)
    if (k.bInUse && k.ucGeneration == generation && net_endpoint_equal(&k.address, to)) check = &k;
  if (check && net_ms_since(now, check->ullLastSent) < NET_RESEND_MS) return;
  if (!check) {
    for (tNetPathCheck& k : c->aPathChecks)
      if (!k.bInUse && !check) check = &k;
    // With the table full, the check that was sent longest ago is replaced and its nonce stops
    // being valid.
    if (!check) {
      check = &c->aPathChecks[0];
      for (tNetPathCheck& k : c->aPathChecks)
        if (k.ullLastSent < check->ullLastSent) check = &k;
    }
    uint8_t bytes[8];
    // Without random bytes nothing is marked in use and no challenge goes out; a later frame from
    // that address tries again.
    if (!e->random(e->pRandomUser, bytes, 8)) return;
    check->bInUse = true;
    check->address = *to;
    check->ucGeneration = generation;
    check->ullNonce = net_get_u64(bytes);
  }
  uint8_t frame[NET_FRAME_HEADER + NET_MESSAGE_HEADER + NET_PATH_CHECK_SIZE];
  uint16_t sequence;
  uint16_t ack = 0;
  uint32_t bits = 0;
  // With the current generation the challenge is an ordinary frame: it uses up a frame sequence
  // and carries the real acknowledgement state.
  if (generation == c->ucGeneration) {
    sequence = c->usNextFrameSeq;
    c->usNextFrameSeq = next_frame_sequence(sequence);
    if (c->received.bInitialised) {
      ack = c->received.usHighest;
      bits = c->received.uiBits;
    }
  } else {
    const uint16_t low = static_cast<uint16_t>(c->ullToken);
    // A low part of 1000 gives 999, and 0 gives 0, one below the first sequence set by
    // connection_start. The peer then sees the first real frame as newer, not as a repeat. The ack
    // fields stay 0, which acknowledges nothing.
    sequence = static_cast<uint16_t>((low ? low : 1) - 1);
  }
  net_put_u32(frame, NET_FRAME_MAGIC);
  net_put_u16(frame + 4, sequence);
  net_put_u16(frame + 6, ack);
  net_put_u32(frame + 8, bits);
  net_put_u64(frame + 12, c->ullToken);
  frame[20] = generation;
  frame[21] = 1;
  uint8_t* m = frame + NET_FRAME_HEADER;
  m[0] = NET_MSG_KEEPALIVE;
  m[1] = 0;
  net_put_u16(m + 2, NET_PATH_CHECK_SIZE);
  net_put_u16(m + 4, 0);
  m[6] = NET_PATH_CHALLENGE;
  net_put_u64(m + 7, check->ullNonce);
  // Goes straight to the address under test, not through a route. The result is not needed, since
  // later frames from that address bring a new challenge once the interval has passed.
  e->ops.send(e->ops.pUser, to, frame, sizeof frame);
  check->ullLastSent = now;
  c->uiPathChallenges++;
}

// An unproven peer sent a frame of `length` bytes: the next pump answers it.
static void owe_answer(tNetConnection* c, int length) {
  c->bAnswerOwed = true;
  // Keeps the largest size until the answer is sent: frames of 60 and 40 bytes before one pump
  // leave a single answer of up to 60 bytes.
  if (length > c->nAnswerLimit) c->nAnswerLimit = length;
}

// Finds the connection a frame belongs to, or returns null to drop the frame unacknowledged. It
// tries an exact token and generation, then the same token with another generation, then a join
// accept for a waiting client, and last a join request for the accept callback. It can move, reset
// or create a connection on the way.
static tNetConnection* find_connection(tNetEndpoint* e, const tNetFrame& f, int length, const tNetAddress* from,
                                       uint64_t now) {
  const uint64_t t = f.ullToken;
  const uint8_t g = f.ucGeneration;
  for (int i = 0; i < e->nConnections; i++) {
    tNetConnection* c = e->apConnections[i];
    if (c->ullToken != t || c->ucGeneration != g) continue;
    if (t != 0) {
      if (net_endpoint_equal(&c->peer, from)) return c;
      // The token alone does not move a connection: the new address must
      // answer a challenge first.
      if (frame_answers_check(c, f, from)) {
        c->peer = *from;
        // Checks still open for other addresses end with the move, so their late answers cannot
        // move the connection again.
        std::memset(c->aPathChecks, 0, sizeof c->aPathChecks);
        return c;
      }
      // The frame is dropped, not held. Its reliable messages stay unacknowledged and are resent,
      // and they are taken in once the address has answered.
      send_path_challenge(c, from, g, now);
      return nullptr;
    }
    // Several connections may have token 0 while joining. Only the address tells them apart, so
    // the search goes on after a mismatch.
    if (net_endpoint_equal(&c->peer, from)) return c;
  }
  for (int i = 0; i < e->nConnections; i++) {
    tNetConnection* c = e->apConnections[i];
    if (c->ullToken != t || (t == 0 && !net_endpoint_equal(&c->peer, from))) continue;
    // A rejoin from a new address takes three steps: the request brings a challenge, the answer
    // marks the address as checked, and the repeated request resets the connection.
    if (is_rejoin(f, c)) {
      if (net_endpoint_equal(&c->peer, from) ||
          (c->bRejoinAddressChecked && net_endpoint_equal(&c->rejoinAddress, from))) {
        connection_reset(c, from, t, g, now);
        return c;
      }
      send_path_challenge(c, from, g, now);
      return nullptr;
    }
    if (t && g == static_cast<uint8_t>(c->ucGeneration + 1) && frame_answers_check(c, f, from)) {
      c->bRejoinAddressChecked = true;
      c->rejoinAddress = *from;
      // The answer only records the address. The reset waits for the rejoin request, since
      // resetting here would drop state before that request is accepted.
      return nullptr;
    }
    // The token is known but the generation does not fit, such as a late frame of generation 2 at
    // a connection already in 3. It is counted and dropped.
    c->nRejectedFrames++;
    return nullptr;
  }
  if (t && g && f.ucCount >= 1 && f.aMessages[0].ucType == NET_MSG_JOIN_ACCEPT && f.aMessages[0].usLength == 12 &&
      message_starts_with(f.aMessages[0], t, g)) {
    for (int i = 0; i < e->nConnections; i++) {
      tNetConnection* c = e->apConnections[i];
      // Only a connection that has neither token nor generation yet, and that was talking to this
      // address, can take the token from an accept.
      if (c->ullToken == 0 && c->ucGeneration == 0 && net_endpoint_equal(&c->peer, from)) {
        // The joining client's connection takes the accepted token at once
        // (the client session sets the same when it reads the accept), so
        // that the acknowledgement of this frame already shows the host
        // that the accept arrived here.
        c->ullToken = t;
        c->ucGeneration = g;
        return c;
      }
    }
    return nullptr;
  }
  if (!t && !g && f.ucCount >= 1 && e->accept) {
    const tNetFrameMessage& m = f.aMessages[0];
    if (m.ucType == NET_MSG_JOIN_REQUEST && m.ucFlags == NET_MSG_RELIABLE_ORDERED && m.usLength == 13) {
      // Runs for a join request that matched no tokenless connection, so also when the joiner's
      // earlier request has already led to a token. The callback may return an existing
      // connection.
      tNetConnection* c = e->accept(e->pAcceptUser, e, from);
      bool listed = false;
      // The returned pointer is only compared until it is found in this endpoint's list; it is not
      // dereferenced before that.
      for (int i = 0; c && i < e->nConnections; i++) listed = listed || e->apConnections[i] == c;
      if (!listed) return nullptr;
      if (c->ullToken == 0) {
        if (c->uiFramesReceived == 0) c->bUnproven = true;  // a new address: see "Unproven peers"
        return c;
      }
      // The connection has its token: only frames with it count from now
      // on. An unproven joiner that asks again gets its answer again.
      if (c->bUnproven && net_endpoint_equal(&c->peer, from)) owe_answer(c, length);
    }
  }
  return nullptr;
}

// Marks acknowledged frames, updates the round-trip estimate once for each and frees the reliable
// messages they carried. A message sent in several frames is freed by the first of them to be
// acknowledged; the others then find no slot with its serial.
static void take_acknowledgements(tNetConnection* c, const tNetFrame& f, uint64_t now) {
  for (tNetSentFrame& r : c->aSentFrames) {
    if (!r.bInUse || r.bAcked || !NetAckWindowTest(f.usAck, f.uiAckBits, r.usSequence)) continue;
    r.bAcked = true;
    float sample = static_cast<float>(net_ms_since(now, r.ullSendTime));
    if (!c->bRttSampled) {
      c->fRtt = sample;
      c->fRttVar = sample / 2.0f;
      c->bRttSampled = true;
    } else {
      float smoothed = c->fRtt;
      // The variation uses the old average, so it is updated first. With fRtt 100, fRttVar 50 and
      // a sample of 140, fRttVar becomes 47.5 and fRtt 105.
      c->fRttVar += 0.25f * (std::fabs(sample - smoothed) - c->fRttVar);
      c->fRtt = smoothed + 0.125f * (sample - smoothed);
    }
    for (unsigned i = 0; i < r.ucSerialCount; i++)
      for (tNetOutSlot& s : c->aOut)
        if (s.bInUse && s.uiSerial == r.aSerials[i]) s.bInUse = false;
  }
}

static void deliver_messages(tNetConnection* c, const tNetFrame& f) {
  c->bAckPending = true;
  for (int i = 0; i < f.ucCount; i++) {
    const tNetFrameMessage& m = f.aMessages[i];
    // Queue room the rest of this frame may still need: reorder slots only
    // drain into what is left over, so every message of an accepted frame
    // finds its place.
    const int reserve = f.ucCount - i - 1;
    if (is_path_message(m, NET_PATH_CHALLENGE)) {
      // Echo the nonce from this node's own address.
      uint8_t answer[NET_PATH_CHECK_SIZE];
      answer[0] = NET_PATH_ANSWER;
      std::memcpy(answer + 1, m.pPayload + 1, 8);
      NetConnectionSend(c, NET_MSG_KEEPALIVE, 0, answer, sizeof answer);
      continue;
    }
    if (m.ucType == NET_MSG_KEEPALIVE || m.ucType == NET_MSG_RESERVED) continue;
    if (m.ucFlags == 0) {
      queue_message(c, m.ucType, 0, 0, m.pPayload, m.usLength);
    } else if (m.ucFlags == NET_MSG_RELIABLE) {
      // A resent message arrives in a frame with a new sequence, so the frame window cannot spot
      // it. The message's own sequence does.
      if (NetAckWindowUpdate(&c->reliable, m.usSequence))
        queue_message(c, m.ucType, m.ucFlags, m.usSequence, m.pPayload, m.usLength);
    } else if (m.usSequence == c->usExpectedOrderedSeq) {
      // A copy of a message already held back in a reorder slot is dropped;
      // the slot delivers it.
      if (!reorder_find(c, m.usSequence)) {
        queue_message(c, m.ucType, m.ucFlags, m.usSequence, m.pPayload, m.usLength);
        c->usExpectedOrderedSeq++;
      }
      drain_reorder(c, reserve);
    } else {
      // Unsigned distance handles both directions. With 10 expected, 12 gives 2 and is held, while
      // 8 gives 65534 and is dropped as already delivered.
      uint16_t ahead = static_cast<uint16_t>(m.usSequence - c->usExpectedOrderedSeq);
      if (ahead >= 1 && ahead < NET_REORDER_SLOTS && !reorder_find(c, m.usSequence)) {
        for (tNetReorderSlot& r : c->aReorder) {
          if (r.bInUse) continue;
          r.bInUse = true;
          r.ucType = m.ucType;
          r.ucFlags = m.ucFlags;
          r.usSequence = m.usSequence;
          r.usLength = m.usLength;
          if (m.usLength) std::memcpy(r.aPayload, m.pPayload, m.usLength);
          break;
        }
      }
    }
  }
}

// The order of the steps matters: room in the queue is checked before the frame enters the window,
// because a sequence recorded there is acknowledged and its messages are not sent again.
static void receive_frame(tNetEndpoint* e, const uint8_t* bytes, int length, const tNetAddress* from, uint64_t now) {
  tNetFrame f;
  if (!NetFrameParse(bytes, length, &f)) return;
  tNetConnection* c = find_connection(e, f, length, from, now);
  if (!c || c->bClosed) return;
  // The peer can put this token in a frame only after learning it, so the connection is proven and
  // gets normal sending from now on.
  if (c->bUnproven && f.ullToken != 0 && f.ullToken == c->ullToken) c->bUnproven = false;
  if (c->bUnproven) owe_answer(c, length);
  if (f.ucCount + c->nQueueCount > NET_RECEIVE_QUEUE) return;  // not acknowledged: the sender resends
  c->ullLastReceive = now;
  c->uiFramesReceived++;
  // Acknowledgements are read before the repeat check, so a frame too old for the window still
  // releases what it confirms.
  take_acknowledgements(c, f, now);
  if (!NetAckWindowUpdate(&c->received, f.usSequence)) return;  // a repeat delivers nothing
  // Frames without messages do not set bAckPending. Otherwise two idle peers would keep answering
  // each other's bare acknowledgements.
  if (f.ucCount) deliver_messages(c, f);
}

// `from` is passed by value because unwrapping replaces the relay's address with the peer's. Later
// steps then treat a relayed frame like a direct one.
static void receive_datagram(tNetEndpoint* e, const uint8_t* bytes, int length, tNetAddress from, uint64_t now) {
  if (length >= 4 && net_get_u32(bytes) == NET_RELAY_MAGIC) {
    tNetRelayFrame relay;
    if (!NetRelayParse(bytes, length, &relay)) return;
    const tNetRoute* route = nullptr;
    for (const tNetRoute& r : e->aRoutes) {
      // Relay address, session and token must match the same route; otherwise the datagram is
      // dropped.
      if (r.bInUse && net_endpoint_equal(&r.relay, &from) && r.uiSessionId == relay.uiSessionId &&
          r.ullToken == relay.ullToken) {
        route = &r;
        break;
      }
    }
    if (!route || relay.nInnerLength == 0) return;
    from = route->peer;
    bytes = relay.pInner;
    length = relay.nInnerLength;
  }
  if (length >= 4 && net_get_u32(bytes) == NET_FRAME_MAGIC) {
    receive_frame(e, bytes, length, &from, now);
  } else if (e->datagram) {
    // Takes what is not a frame, including the contents of a relay datagram. The bytes lie in the
    // pump's buffer, which the next receive overwrites, so a callback that needs them later must
    // copy them.
    e->datagram(e->pDatagramUser, &from, bytes, length);
  }
}

// ---- sending ----

// The route that carries traffic to `peer`, if any.
static const tNetRoute* route_for(const tNetEndpoint* e, const tNetAddress* peer) {
  for (const tNetRoute& r : e->aRoutes)
    if (r.bInUse && net_endpoint_equal(&r.peer, peer)) return &r;
  return nullptr;
}

// Sends one data frame whose messages (if any) are already written after
// the header in `frame`; `carried` names the outgoing slots it holds.
static bool send_frame(tNetConnection* c, uint8_t* frame, int length, uint8_t count, const int* carried, int carried_count,
                       uint64_t now) {
  tNetEndpoint* e = c->pEndpoint;
  const uint16_t sequence = c->usNextFrameSeq;
  net_put_u32(frame, NET_FRAME_MAGIC);
  net_put_u16(frame + 4, sequence);
  net_put_u16(frame + 6, c->received.bInitialised ? c->received.usHighest : 0);
  net_put_u32(frame + 8, c->received.bInitialised ? c->received.uiBits : 0);
  net_put_u64(frame + 12, c->ullToken);
  frame[20] = c->ucGeneration;
  frame[21] = count;

  bool sent;
  if (const tNetRoute* route = route_for(e, &c->peer)) {
    uint8_t relay[NET_RELAY_HEADER + NET_MAX_DATAGRAM];
    net_put_u32(relay, NET_RELAY_MAGIC);
    net_put_u32(relay + 4, route->uiSessionId);
    net_put_u64(relay + 8, route->ullToken);
    net_put_u16(relay + 16, static_cast<uint16_t>(length));
    net_put_u16(relay + 18, 0);
    std::memcpy(relay + NET_RELAY_HEADER, frame, static_cast<size_t>(length));
    const int total = NET_RELAY_HEADER + length;
    sent = e->ops.send(e->ops.pUser, &route->relay, relay, total) == total;
  } else {
    sent = e->ops.send(e->ops.pUser, &c->peer, frame, length) == length;
  }
  // A failed send changes nothing: the sequence, the owed acknowledgement and the slots stay for
  // the next attempt.
  if (!sent) return false;

  c->usNextFrameSeq = next_frame_sequence(sequence);
  c->ullLastSend = now;
  c->bAckPending = false;
  // Bare acknowledgements are not recorded. The receiver does not answer them promptly, so timing
  // them would inflate the round-trip estimate.
  if (count) {
    // The ring overwrites the record from NET_SENT_FRAMES sequences ago. A later acknowledgement
    // of that old frame finds no record, and its reliable messages are freed through a later copy.
    tNetSentFrame& r = c->aSentFrames[sequence % NET_SENT_FRAMES];
    r.bInUse = true;
    r.bAcked = false;
    r.usSequence = sequence;
    r.ullSendTime = now;
    r.ucSerialCount = 0;
    for (int i = 0; i < carried_count; i++) {
      tNetOutSlot& s = c->aOut[carried[i]];
      if (s.ucFlags & NET_MSG_RELIABLE) r.aSerials[r.ucSerialCount++] = s.uiSerial;
    }
  }
  for (int i = 0; i < carried_count; i++) {
    tNetOutSlot& s = c->aOut[carried[i]];
    // An unreliable message gives up its slot once sent. Reliable ones stay until acknowledged.
    if (!(s.ucFlags & NET_MSG_RELIABLE)) s.bInUse = false;
    s.bSent = true;
    s.ullLastSend = now;
  }
  return true;
}

// The signed difference survives the wrap: 0xFFFFFFFF comes before 1, since the difference is -2.
static bool serial_before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// Messages in the outgoing slots after `frame`'s header, oldest serial
// first, while they fit in `limit` bytes; the slots taken go to `carried`.
// `resend_due` leaves out reliable messages sent less than 100 ms ago.
static int fill_frame(tNetConnection* c, uint8_t* frame, int limit, bool resend_due, uint64_t now, int* carried,
                      int* count) {
  int order[NET_OUT_SLOTS];
  int eligible = 0;
  for (int i = 0; i < NET_OUT_SLOTS; i++) {
    const tNetOutSlot& s = c->aOut[i];
    if (!s.bInUse) continue;
    if (resend_due && (s.ucFlags & NET_MSG_RELIABLE) && s.bSent && net_ms_since(now, s.ullLastSend) < NET_RESEND_MS)
      continue;
    order[eligible++] = i;
  }
  // Slots are reused in whatever order they become free, so the slot index says nothing about age.
  std::sort(order, order + eligible,
            [c](int a, int b) { return serial_before(c->aOut[a].uiSerial, c->aOut[b].uiSerial); });
  int length = NET_FRAME_HEADER;
  *count = 0;
  for (int k = 0; k < eligible; k++) {
    const tNetOutSlot& s = c->aOut[order[k]];
    // Stops at the first message that does not fit and does not look for a smaller one, so newer
    // messages do not overtake it. If the oldest exceeds `limit`, the count is 0.
    if (length + NET_MESSAGE_HEADER + s.usLength > limit) break;
    uint8_t* m = frame + length;
    m[0] = s.ucType;
    m[1] = s.ucFlags;
    net_put_u16(m + 2, s.usLength);
    net_put_u16(m + 4, s.usSequence);
    if (s.usLength) std::memcpy(m + NET_MESSAGE_HEADER, s.aPayload, s.usLength);
    length += NET_MESSAGE_HEADER + s.usLength;
    carried[(*count)++] = order[k];
  }
  return length;
}

// An unproven peer gets one frame per frame it sent, no larger than that
// frame, and only when there is something to tell it: a bare
// acknowledgement would let a joiner stop repeating its join request
// before it has the answer.
static void answer_unproven(tNetConnection* c, uint64_t now) {
  if (!c->bAnswerOwed) return;
  uint8_t frame[NET_MAX_DATAGRAM];
  int carried[NET_OUT_SLOTS];
  int count = 0;
  const int limit = c->nAnswerLimit < NET_MAX_DATAGRAM ? c->nAnswerLimit : NET_MAX_DATAGRAM;
  // Passes false so that a recently sent reliable answer is repeated each time the joiner asks
  // again.
  const int length = fill_frame(c, frame, limit, false, now, carried, &count);
  // When nothing fits or the send fails, the debt and its limit remain for a later pump.
  if (!count || !send_frame(c, frame, length, static_cast<uint8_t>(count), carried, count, now)) return;
  c->bAnswerOwed = false;
  c->nAnswerLimit = 0;
}

// Sends at most NET_MAX_FRAMES_PER_PUMP message frames; the rest wait for the next pump. Only when
// no such frame went out does it send a bare acknowledgement or, after a quiet spell, a keepalive.
static void send_connection(tNetConnection* c, uint64_t now) {
  if (c->bUnproven) {
    answer_unproven(c, now);
    return;
  }
  // Frames of the eligible messages in increasing serial order: unreliable
  // ones, reliable ones never sent, and reliable ones last sent at least
  // 100 ms ago (a sent frame's messages are no longer eligible, so each
  // frame goes on where the last one stopped).
  uint8_t frame[NET_MAX_DATAGRAM];
  int carried[NET_OUT_SLOTS];
  int frames = 0;
  while (frames < NET_MAX_FRAMES_PER_PUMP) {
    int count = 0;
    const int length = fill_frame(c, frame, NET_MAX_DATAGRAM, true, now, carried, &count);
    if (!count || !send_frame(c, frame, length, static_cast<uint8_t>(count), carried, count, now)) break;
    frames++;
  }
  // A message frame already carries the current acknowledgement state, so a separate one would be
  // redundant.
  if (frames) return;
  if (c->bAckPending) {
    send_frame(c, frame, NET_FRAME_HEADER, 0, nullptr, 0, now);
  } else if (net_ms_since(now, c->ullLastSend) >= NET_KEEPALIVE_MS) {
    uint8_t* m = frame + NET_FRAME_HEADER;
    m[0] = NET_MSG_KEEPALIVE;
    m[1] = 0;
    net_put_u16(m + 2, 0);
    net_put_u16(m + 4, 0);
    // Counted as one message, so the peer acknowledges it. That keeps both timeouts from running
    // out on an idle link and yields a round-trip sample.
    send_frame(c, frame, NET_FRAME_HEADER + NET_MESSAGE_HEADER, 1, nullptr, 0, now);
  }
}

// Runs one pass with a single clock reading. Receiving comes first, so a frame already waiting in
// the transport renews ullLastReceive before the timeout is tested. Call it regularly, because
// resends, acknowledgements and timeouts depend on it.
void NetEndpointPump(tNetEndpoint* e) {
  if (!e) return;
  const uint64_t now = e->ops.now_ms(e->ops.pUser);
  uint8_t buffer[NET_RECEIVE_BUFFER];
  for (;;) {
    tNetAddress from{};
    int n = e->ops.recv(e->ops.pUser, &from, buffer, sizeof buffer);
    // An error ends this pass's receiving, not the pass: the connections
    // below still time out, resend and acknowledge.
    if (n <= 0) break;
    receive_datagram(e, buffer, n, from, now);
  }
  for (int i = 0; i < e->nConnections; i++) {
    tNetConnection* c = e->apConnections[i];
    if (c->bClosed) continue;
    if (net_ms_since(now, c->ullLastReceive) > NET_TIMEOUT_MS) {
      // The connection is only marked. It stays listed and allocated until NetConnectionRemove or
      // the endpoint's destruction.
      c->bClosed = true;
      continue;
    }
    send_connection(c, now);
  }
}

// Reads pNext after the pump returns, so an endpoint must still exist when its own pump ends.
void NetEndpointPumpAll() {
  for (tNetEndpoint* e = endpoint_list; e; e = e->pNext) NetEndpointPump(e);
}
