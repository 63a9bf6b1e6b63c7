// Throughput of the reliable layer through the in-memory network (frames
// encoded, sent, received and delivered; no loss) and the round trip of one
// reliable message over real UDP on loopback.
#include <benchmark/benchmark.h>

#include <cstring>

#include "net/net_endpoint.h"
#include "net/udp_transport.h"
#include "tests/net/memory_transport.h"

namespace {

constexpr uint64_t kToken = 0xC0FFEE0000000001ull;

// Each iteration: A queues a batch of messages, both endpoints pump, B
// takes everything that arrived.
void run_memory(benchmark::State& state, uint8_t flags) {
  const int payload = static_cast<int>(state.range(0));
  MemoryNet net;
  int a = net.add_node("10.0.0.1:7000"), b = net.add_node("10.0.0.2:7001");
  tNetTransportOps oa = net.ops(a), ob = net.ops(b);
  tNetEndpoint* ea = NetEndpointCreate(&oa);
  tNetEndpoint* eb = NetEndpointCreate(&ob);
  tNetConnection* ca = NetConnectionCreate(ea, &net.address(b), kToken, 1);
  tNetConnection* cb = NetConnectionCreate(eb, &net.address(a), kToken, 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(payload), 0x42);
  tNetReceivedMessage m;
  int64_t delivered = 0;
  for (auto _ : state) {
    for (int k = 0; k < 32; k++)
      if (!NetConnectionSend(ca, NET_MSG_CHAT, flags, bytes.data(), payload)) break;
    net.advance(1);
    NetEndpointPump(ea);
    NetEndpointPump(eb);
    while (NetConnectionReceive(cb, &m)) delivered++;
    net.clear_log();
  }
  state.SetItemsProcessed(delivered);
  state.SetBytesProcessed(delivered * payload);
  NetEndpointDestroy(ea);
  NetEndpointDestroy(eb);
}

void BM_MemoryOrderedMessages(benchmark::State& state) { run_memory(state, NET_MSG_RELIABLE_ORDERED); }
void BM_MemoryUnreliableMessages(benchmark::State& state) { run_memory(state, 0); }
BENCHMARK(BM_MemoryOrderedMessages)->Arg(16)->Arg(100)->Arg(1000);
BENCHMARK(BM_MemoryUnreliableMessages)->Arg(16)->Arg(100)->Arg(1000);

// One reliable ordered message from A to B and one back, each pumped until
// it is delivered, over real UDP sockets.
void BM_LoopbackRoundTrip(benchmark::State& state) {
  const char* host = state.range(0) == 6 ? "::1" : "127.0.0.1";
  tUdpTransport* ta = udp_transport_open(0);
  tUdpTransport* tb = udp_transport_open(0);
  if (!ta || !tb) {
    state.SkipWithError("cannot open the UDP transports");
    return;
  }
  tNetTransportOps oa, ob;
  udp_transport_ops(&oa, ta);
  udp_transport_ops(&ob, tb);
  tNetAddress addr_a, addr_b;
  net_endpoint_parse(&addr_a, host, udp_transport_port(ta));
  net_endpoint_parse(&addr_b, host, udp_transport_port(tb));
  tNetEndpoint* ea = NetEndpointCreate(&oa);
  tNetEndpoint* eb = NetEndpointCreate(&ob);
  tNetConnection* ca = NetConnectionCreate(ea, &addr_b, kToken, 1);
  tNetConnection* cb = NetConnectionCreate(eb, &addr_a, kToken, 1);
  uint8_t payload[64] = {};
  tNetReceivedMessage m;
  for (auto _ : state) {
    NetConnectionSend(ca, NET_MSG_CHAT, 3, payload, sizeof payload);
    do {
      NetEndpointPump(ea);
      NetEndpointPump(eb);
    } while (!NetConnectionReceive(cb, &m));
    NetConnectionSend(cb, NET_MSG_CHAT, 3, payload, sizeof payload);
    do {
      NetEndpointPump(eb);
      NetEndpointPump(ea);
    } while (!NetConnectionReceive(ca, &m));
  }
  NetEndpointDestroy(ea);
  NetEndpointDestroy(eb);
  udp_transport_close(ta);
  udp_transport_close(tb);
}
BENCHMARK(BM_LoopbackRoundTrip)->Arg(4)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace
