// The ZNT1 frame check, then the same bytes as a datagram through a pump:
// relay unwrap, connection lookup (known token, rejoin, join accept, accept
// callback), acknowledgements and delivery, and the replies.
#include <cstddef>
#include <cstdint>

#include "net/net_endpoint.h"

namespace {

// Fixed, so that an input carrying this token keeps matching the known connection from run to run.
constexpr uint64_t kToken = 0x0102030405060708ull;

struct tFeed {
  const uint8_t* pData;
  int nLength;
  bool bTaken;
  tNetAddress peer;
  tNetAddress relay;
  uint64_t ullNow;
};

int feed_send(void*, const tNetAddress*, const uint8_t*, int length) { return length; }

// Gives the input out once. bTaken is set before the length check, so an empty or too long input
// returns -1 one time and 0 after that, and a caller that reads until 0 comes to an end.
int feed_recv(void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
  auto* f = static_cast<tFeed*>(user);
  if (f->bTaken) return 0;
  f->bTaken = true;
  if (f->nLength > capacity || f->nLength <= 0) return -1;
  for (int i = 0; i < f->nLength; i++) buffer[i] = f->pData[i];
  // Relay frames come from the relay, everything else from the peer.
  *from = f->nLength >= 1 && f->pData[0] == 0x31 && f->nLength >= 4 && f->pData[3] == 0x52 ? f->relay : f->peer;
  return f->nLength;
}

uint64_t feed_now(void* user) { return static_cast<tFeed*>(user)->ullNow; }

tNetConnection* accept_any(void*, tNetEndpoint* e, const tNetAddress* from) { return NetConnectionCreate(e, from, 0, 0); }

void ignore_datagram(void*, const tNetAddress*, const uint8_t*, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const int length = static_cast<int>(size);
  tNetFrame frame;
  NetFrameParse(data, length, &frame);
  tNetRelayFrame relay;
  NetRelayParse(data, length, &relay);

  // In field order: the input, not yet taken, two empty addresses and a clock at 1000. The
  // addresses are filled in before the endpoint exists.
  tFeed feed{data, length, false, {}, {}, 1000};
  net_endpoint_parse(&feed.peer, "10.0.0.2:7001", 0);
  net_endpoint_parse(&feed.relay, "10.9.9.9:7778", 0);
  tNetTransportOps ops{&feed, feed_send, feed_recv, feed_now};
  tNetEndpoint* e = NetEndpointCreate(&ops);
  if (!e) return 0;
  NetEndpointSetAcceptCallback(e, accept_any, nullptr);
  NetEndpointSetDatagramCallback(e, ignore_datagram, nullptr);
  NetEndpointSetRoute(e, &feed.peer, &feed.relay, 5, 9);
  tNetConnection* known = NetConnectionCreate(e, &feed.peer, kToken, 1);
  // A second connection to the same peer, without the known token. Its pointer is not kept; the
  // loop below reaches it through the endpoint's list.
  NetConnectionCreate(e, &feed.peer, 0, 0);
  const uint8_t payload[4] = {1, 2, 3, 4};
  // Sent before the first pump, so that acknowledgements in the input can meet messages that are
  // really outstanding.
  NetConnectionSend(known, NET_MSG_CHAT, 3, payload, 4);
  NetConnectionSend(known, NET_MSG_READY, 1, payload, 4);
  NetEndpointPump(e);
  // Runs after the pump and reads the count afresh, so a connection made by accept_any is emptied
  // as well.
  for (int i = 0; i < e->nConnections; i++) {
    tNetReceivedMessage m;
    while (NetConnectionReceive(e->apConnections[i], &m)) {
    }
  }
  // The input has been taken, so this pump receives nothing; with the clock at 1150 it exercises
  // what depends on elapsed time.
  feed.ullNow += 150;
  NetEndpointPump(e);
  NetEndpointDestroy(e);
  return 0;
}
