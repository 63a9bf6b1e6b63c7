// The reliable message layer: an endpoint owns one transport and up to 16
// connections; each connection carries typed messages (unreliable, reliable,
// or reliable and ordered) in ZNT1 data frames with selective
// acknowledgements, resends, keepalives, round-trip estimation and a 10 s
// silence time-out. Peers that cannot be reached directly are reached
// through RLY1 relay frames sent to a relay server. Main thread only.
#pragma once
#include <cstdint>

#include "net/net_address.h"
#include "net/net_random.h"

constexpr uint32_t NET_FRAME_MAGIC = 0x5A4E5431;  // "1TNZ" on the wire
constexpr uint32_t NET_RELAY_MAGIC = 0x524C5931;  // "1YLR" on the wire
constexpr int NET_FRAME_HEADER = 22;
constexpr int NET_MESSAGE_HEADER = 6;
constexpr int NET_RELAY_HEADER = 20;
constexpr int NET_MAX_PAYLOAD = 1172;
constexpr int NET_MAX_CONNECTIONS = 16;
constexpr int NET_MAX_ROUTES = 64;
constexpr int NET_OUT_SLOTS = 64;
constexpr int NET_SENT_FRAMES = 256;
constexpr int NET_REORDER_SLOTS = 64;
constexpr int NET_RECEIVE_QUEUE = 128;
constexpr int NET_MAX_FRAMES_PER_PUMP = 64;
constexpr int NET_MAX_ORDERED_IN_FLIGHT = 64;
// Reliable (unordered) messages in flight: the receiver tells repeats from
// new ones with a 32-message window, so no more than that may be open.
constexpr int NET_MAX_RELIABLE_IN_FLIGHT = 32;
constexpr uint64_t NET_TIMEOUT_MS = 10000;
constexpr uint64_t NET_RESEND_MS = 100;
constexpr uint64_t NET_KEEPALIVE_MS = 1000;

// Path checks. A frame that carries a connection's token but comes from
// another address (a peer behind a changed NAT port, or somebody who read
// the token off the wire) does not move the connection: the endpoint sends
// a challenge (a random nonce) to the new address and moves the connection
// only when a frame from that address echoes the nonce. Until then nothing
// else goes there. A rejoin from a new address passes the same check.
// Challenge and answer travel as the payload of a keepalive message, which
// peers without path checks ignore: kind (1 challenge, 2 answer), nonce.
constexpr int NET_PATH_CHECK_SIZE = 9;
constexpr uint8_t NET_PATH_CHALLENGE = 1;
constexpr uint8_t NET_PATH_ANSWER = 2;
constexpr int NET_PATH_CHECKS = 4;  // new addresses being checked at a time per connection

// Unproven peers. A connection that the accept callback made for a join
// from a new address is unproven until a frame carrying its session token
// (which only the accept told the peer) arrives from that address. Until
// then the endpoint sends it nothing of its own accord (no resends, no
// keepalives, no bare acknowledgements): it answers each frame from the
// peer with at most one frame, no larger than the one it answers. A frame
// without the token that arrives for it once the accept is queued (the
// joiner has not read the accept yet, or somebody sends in its name) only
// asks for that answer again; it is not taken. The joining side's
// connection takes the accepted token as soon as the frame with the accept
// arrives, so that the very acknowledgement of that frame proves it.

// Message flags.
constexpr uint8_t NET_MSG_RELIABLE = 1;
constexpr uint8_t NET_MSG_ORDERED = 2;
constexpr uint8_t NET_MSG_RELIABLE_ORDERED = 3;

// Message types 1..28.
enum : uint8_t {
  NET_MSG_KEEPALIVE = 1,
  NET_MSG_RESERVED = 2,
  NET_MSG_JOIN_REQUEST = 3,
  NET_MSG_JOIN_ACCEPT = 4,
  NET_MSG_JOIN_REFUSAL = 5,
  NET_MSG_RACE_SETTINGS = 6,
  NET_MSG_LOBBY_SLOTS = 7,
  NET_MSG_CAR_CLAIM = 8,
  NET_MSG_READY = 9,
  NET_MSG_CHAT = 10,
  NET_MSG_LOADING = 11,
  NET_MSG_INPUT = 12,
  NET_MSG_FULL_SNAPSHOT = 13,
  NET_MSG_DELTA_SNAPSHOT = 14,
  NET_MSG_OWN_CARS = 15,
  NET_MSG_RACE_EVENT = 16,
  NET_MSG_CHANGED_CHUNKS = 17,
  NET_MSG_PAUSE = 18,
  NET_MSG_BEACON = 19,
  NET_MSG_REJOIN_REQUEST = 21,
  NET_MSG_RESYNC_REQUEST = 22,
  NET_MSG_STAGE_CONTROL = 23,
  NET_MSG_STAGE_CARS = 24,
  NET_MSG_STAGE_SLOTS = 25,
  NET_MSG_STAGE_CHUNKS = 26,
  NET_MSG_STAGE_END = 27,
  NET_MSG_LAST_TYPE = 28,
};

// A received message as NetConnectionReceive hands it out.
struct tNetReceivedMessage {
  uint8_t ucType;
  uint8_t ucFlags;
  uint16_t usLength;
  uint16_t usSequence;  // 0 for unreliable messages
  uint8_t aPayload[NET_MAX_PAYLOAD];
};

// A highest sequence H and 32 bits; bit i stands for sequence H - 1 - i.
struct tNetSeqWindow {
  bool bInitialised;
  uint16_t usHighest;
  uint32_t uiBits;
};

struct tNetOutSlot {
  bool bInUse;
  bool bSent;
  uint8_t ucType;
  uint8_t ucFlags;
  uint16_t usLength;
  uint16_t usSequence;
  uint32_t uiSerial;
  uint64_t ullLastSend;
  uint8_t aPayload[NET_MAX_PAYLOAD];
};

struct tNetSentFrame {
  bool bInUse;
  bool bAcked;
  uint8_t ucSerialCount;
  uint16_t usSequence;
  uint64_t ullSendTime;
  uint32_t aSerials[NET_OUT_SLOTS];  // the reliable messages it carried
};

struct tNetReorderSlot {
  bool bInUse;
  uint8_t ucType;
  uint8_t ucFlags;
  uint16_t usSequence;
  uint16_t usLength;
  uint8_t aPayload[NET_MAX_PAYLOAD];
};

struct tNetEndpoint;

struct tNetPathCheck {
  bool bInUse;
  tNetAddress address;
  uint8_t ucGeneration;  // the generation the challenge was sent with
  uint64_t ullNonce;
  uint64_t ullLastSent;
};

struct tNetConnection {
  tNetEndpoint* pEndpoint;
  tNetAddress peer;
  uint64_t ullToken;
  uint8_t ucGeneration;
  bool bClosed;
  bool bAckPending;  // a frame with messages arrived since the last send
  uint16_t usNextFrameSeq;
  uint16_t usNextOrderedSeq;
  uint16_t usExpectedOrderedSeq;
  uint16_t usNextReliableSeq;
  tNetSeqWindow received;  // frames from the peer
  tNetSeqWindow reliable;  // reliable (unordered) messages from the peer
  uint64_t ullLastReceive;
  uint64_t ullLastSend;
  float fRtt;
  float fRttVar;
  bool bRttSampled;
  int32_t nRejectedFrames;  // frames with this token and a wrong generation
  uint32_t uiFramesReceived;  // frames taken for this connection since it started
  bool bUnproven;             // see "Unproven peers" above
  bool bAnswerOwed;           // an unproven peer sent a frame not yet answered
  int nAnswerLimit;           // the largest frame the answer may be
  tNetPathCheck aPathChecks[NET_PATH_CHECKS];
  bool bRejoinAddressChecked;  // rejoinAddress answered a challenge for the next generation
  tNetAddress rejoinAddress;
  uint32_t uiPathChallenges;   // challenges sent (statistics and tests)
  uint32_t uiNextSerial;
  tNetOutSlot aOut[NET_OUT_SLOTS];
  tNetSentFrame aSentFrames[NET_SENT_FRAMES];
  tNetReorderSlot aReorder[NET_REORDER_SLOTS];
  tNetReceivedMessage aQueue[NET_RECEIVE_QUEUE];
  int nQueueHead;
  int nQueueCount;
};

struct tNetRoute {
  bool bInUse;
  tNetAddress peer;
  tNetAddress relay;
  uint32_t uiSessionId;  // never 0
  uint64_t ullToken;     // never 0
};

using tNetAcceptCallback = tNetConnection* (*)(void* user, tNetEndpoint* endpoint, const tNetAddress* from);
using tNetDatagramCallback = void (*)(void* user, const tNetAddress* from, const uint8_t* bytes, int length);

// Callbacks run inside NetEndpointPump and must not destroy the endpoint.
struct tNetEndpoint {
  tNetTransportOps ops;
  tNetConnection* apConnections[NET_MAX_CONNECTIONS];  // in creation order
  int nConnections;
  tNetAcceptCallback accept;
  void* pAcceptUser;
  tNetDatagramCallback datagram;
  void* pDatagramUser;
  tNetRoute aRoutes[NET_MAX_ROUTES];
  tNetRandomCallback random;  // nonces of the path checks (net_random_bytes by default)
  void* pRandomUser;
  tNetEndpoint* pNext;  // registered endpoints, newest first
};

// A data frame taken apart by NetFrameParse; payloads point into the datagram.
struct tNetFrameMessage {
  uint8_t ucType;
  uint8_t ucFlags;
  uint16_t usLength;
  uint16_t usSequence;
  const uint8_t* pPayload;
};
struct tNetFrame {
  uint16_t usSequence;
  uint16_t usAck;
  uint32_t uiAckBits;
  uint64_t ullToken;
  uint8_t ucGeneration;
  uint8_t ucCount;
  tNetFrameMessage aMessages[255];
};

// A relay frame's header; the inner datagram points into the relay frame.
struct tNetRelayFrame {
  uint32_t uiSessionId;
  uint64_t ullToken;
  const uint8_t* pInner;
  int nInnerLength;
};

// Frame and relay-frame checks of the pump: the whole datagram is checked
// before anything is taken out. The relay check accepts an empty inner
// datagram (the caller decides).
bool NetFrameParse(const uint8_t* bytes, int length, tNetFrame* out);
bool NetRelayParse(const uint8_t* bytes, int length, tNetRelayFrame* out);

// Endpoints.
tNetEndpoint* NetEndpointCreate(const tNetTransportOps* ops);
void NetEndpointDestroy(tNetEndpoint* endpoint);
void NetEndpointSetAcceptCallback(tNetEndpoint* endpoint, tNetAcceptCallback callback, void* user);
void NetEndpointSetDatagramCallback(tNetEndpoint* endpoint, tNetDatagramCallback callback, void* user);
// The source of the path checks' nonces; null restores the system generator.
void NetEndpointSetRandom(tNetEndpoint* endpoint, tNetRandomCallback callback, void* user);
bool NetEndpointSendRaw(tNetEndpoint* endpoint, const tNetAddress* to, const uint8_t* bytes, int length);
bool NetEndpointSetRoute(tNetEndpoint* endpoint, const tNetAddress* peer, const tNetAddress* relay,
                         uint32_t session_id, uint64_t token);
void NetEndpointClearRoutes(tNetEndpoint* endpoint);
uint64_t NetEndpointNow(const tNetEndpoint* endpoint);
void NetEndpointPump(tNetEndpoint* endpoint);
void NetEndpointPumpAll();

// Connections.
tNetConnection* NetConnectionCreate(tNetEndpoint* endpoint, const tNetAddress* peer, uint64_t token,
                                    uint8_t generation);
bool NetConnectionRemove(tNetEndpoint* endpoint, tNetConnection* connection);
// Queues one message; it goes out with the next pump.
bool NetConnectionSend(tNetConnection* connection, uint8_t type, uint8_t flags, const uint8_t* payload, int length);
bool NetConnectionReceive(tNetConnection* connection, tNetReceivedMessage* out);
bool NetConnectionIsClosed(const tNetConnection* connection);
bool NetConnectionSetPeer(tNetConnection* connection, const tNetAddress* peer);
void NetConnectionSetToken(tNetConnection* connection, uint64_t token, uint8_t generation);
uint64_t NetConnectionToken(const tNetConnection* connection);
uint8_t NetConnectionGeneration(const tNetConnection* connection);
bool NetConnectionGetPeer(const tNetConnection* connection, tNetAddress* out);
int NetConnectionPendingReliable(const tNetConnection* connection);
float NetConnectionRtt(const tNetConnection* connection);
float NetConnectionRttVar(const tNetConnection* connection);
uint64_t NetConnectionNow(const tNetConnection* connection);
uint64_t NetConnectionLastReceive(const tNetConnection* connection);
int32_t NetConnectionRejectedFrames(const tNetConnection* connection);
// True while the connection's peer has not shown that it receives at its
// address (see "Unproven peers").
bool NetConnectionUnproven(const tNetConnection* connection);

// Sequence helpers (16-bit sequences wrap).
bool NetSeqNewer(uint16_t a, uint16_t b);
bool NetAckWindowUpdate(tNetSeqWindow* window, uint16_t sequence);
bool NetAckWindowTest(uint16_t highest, uint32_t bits, uint16_t sequence);
