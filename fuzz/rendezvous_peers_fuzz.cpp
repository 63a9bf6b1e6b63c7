// The rendezvous and relay server core and the rendezvous client on
// arbitrary datagrams: the input is a sequence of datagrams (source index,
// 16-bit length, bytes) handed to the server as if from one of four
// sources, and to a hosting and a joining rendezvous client as if from the
// server or a stranger, with the clock moving on between them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/rendezvous_client.h"
#include "net/rendezvous_server.h"

namespace {

// What the transport callbacks share: the clock and one datagram with its source. The main loop
// refills it for each datagram, and waiting is true until feed_recv has handed it out.
struct tFeed {
  uint64_t clock = 100000;
  std::vector<uint8_t> pending;
  tNetAddress from{};
  bool waiting = false;
};

int quiet_send(void*, const tNetAddress*, const uint8_t*, int length) { return length; }
// Hands out the pending datagram once: clearing waiting makes the next call return 0, so a caller
// that reads until nothing is left stops. A datagram larger than capacity also gives 0, but stays
// waiting until the loop replaces it.
int feed_recv(void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
  auto* f = static_cast<tFeed*>(user);
  if (!f->waiting || static_cast<int>(f->pending.size()) > capacity) return 0;
  f->waiting = false;
  if (from) *from = f->from;
  std::memcpy(buffer, f->pending.data(), f->pending.size());
  return static_cast<int>(f->pending.size());
}
uint64_t feed_clock(void* user) { return static_cast<tFeed*>(user)->clock; }
// Repeatable bytes in place of random ones, so an input behaves the same on every run. Each step
// multiplies and adds modulo 2^64 and takes the top byte, since the low bits of such a generator
// repeat after short periods.
bool counter_bytes(void* user, uint8_t* out, int count) {
  auto* state = static_cast<uint64_t*>(user);
  for (int i = 0; i < count; i++) out[i] = static_cast<uint8_t>((*state = *state * 6364136223846793005ull + 1) >> 56);
  return true;
}

tNetAddress address(uint8_t last, uint16_t port) {
  tNetAddress a{};
  a.ucFamily = 4;
  a.aAddress[0] = 10;
  a.aAddress[3] = last;
  a.usPort = port;
  return a;
}

}  // namespace

// The server and both endpoints are built on the same ops, so they share the feed's clock and its
// one datagram. They also share the random state, so the order of the calls below decides which
// bytes each one draws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  tFeed feed;
  uint64_t random = 3;
  tNetTransportOps ops{&feed, quiet_send, feed_recv, feed_clock};
  tNetRelayServer* server = NetRelayServerCreate(&ops, counter_bytes, &random);
  const tNetAddress server_address = address(9, 7778);
  tNetEndpoint* host_endpoint = NetEndpointCreate(&ops);
  tNetEndpoint* join_endpoint = NetEndpointCreate(&ops);
  tNetRvzClient* host = NetRvzClientCreate(host_endpoint, &server_address, counter_bytes, &random);
  tNetRvzClient* joiner = NetRvzClientCreate(join_endpoint, &server_address, counter_bytes, &random);
  NetRvzClientEnableDiscovery(host, 7777);
  NetRvzClientEnableDiscovery(joiner, 7777);
  tNetGameInfo info{};
  info.usTickRate = 36;
  info.ucPlayers = 1;
  info.ucMaxPlayers = 8;
  // The copies leave out the terminating NUL; the bytes after them are zero already from info{}.
  std::memcpy(info.szTitle, "FUZZ'S GAME", 11);
  std::memcpy(info.szTrackLabel, "TRACK1.TRK", 10);
  std::memcpy(info.szSessionName, "unknown", 7);
  NetRvzClientHostGame(host, &info);
  NetRvzClientReset(joiner, nullptr);
  NetRvzClientJoinGame(joiner, 0x11223344);

  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t source = data[at];
    // Low byte first: 0x10 0x01 is 272. The length is then cut to the receive buffer and to the
    // bytes left, so a long one still gives a datagram.
    int length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (length > NET_RECEIVE_BUFFER) length = NET_RECEIVE_BUFFER;
    if (static_cast<size_t>(length) > size - at) length = static_cast<int>(size - at);
    feed.pending.assign(data + at, data + at + length);
    at += static_cast<size_t>(length);
    feed.clock += (source >> 4) * 250;
    feed.from = (source & 8) ? server_address : address(static_cast<uint8_t>(source & 3), 7777);
    // An empty datagram is not offered to feed_recv, but the two clients below still get it with
    // length 0.
    feed.waiting = length > 0;
    NetRelayServerPump(server);
    NetRvzClientOnDatagram(host, &feed.from, feed.pending.data(), length);
    NetRvzClientOnDatagram(joiner, &feed.from, feed.pending.data(), length);
    NetRvzClientPump(host);
    NetRvzClientPump(joiner);
  }

  // Taken down in reverse: the clients were created on the endpoints and go before them.
  NetRvzClientDestroy(joiner);
  NetRvzClientDestroy(host);
  NetEndpointDestroy(join_endpoint);
  NetEndpointDestroy(host_endpoint);
  NetRelayServerDestroy(server);
  return 0;
}
