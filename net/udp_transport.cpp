#include "net/udp_transport.h"

#include <cstdlib>

// Attempts at binding both halves of a port-0 transport: the IPv4 half of
// the free IPv6 port chosen by the system may be taken.
constexpr int UDP_BIND_ATTEMPTS = 8;
// Stale reports (and empty datagrams) passed over in one receive before it
// gives up for now.
constexpr int UDP_MAX_SKIPPED = 64;

static void close_sockets(tUdpTransport* t) {
  net_socket_close(t->sock6);
  net_socket_close(t->sock4);
  t->sock6 = NET_INVALID_SOCKET;
  t->sock4 = NET_INVALID_SOCKET;
}

// One attempt: 1 success, 0 the IPv4 half's port was taken, -1 failure.
static int open_sockets(tUdpTransport* t, uint16_t port) {
  t->sock6 = net_socket_udp(6);
  if (t->sock6 == NET_INVALID_SOCKET || !net_socket_set_v6only(t->sock6)) return -1;
  t->llFrequency = net_counter_frequency();
  if (t->llFrequency <= 0) return -1;
  if (net_socket_bind_any(t->sock6, 6, port) != NET_SOCKET_OK) return -1;
  int bound = net_socket_bound_port(t->sock6);
  if (bound <= 0) return -1;
  t->usPort = static_cast<uint16_t>(bound);
  t->sock4 = net_socket_udp(4);
  if (t->sock4 == NET_INVALID_SOCKET || !net_socket_set_broadcast(t->sock4)) return -1;
  int r = net_socket_bind_any(t->sock4, 4, t->usPort);
  if (r == NET_SOCKET_OK) return 1;
  return r == NET_SOCKET_ADDRESS_IN_USE ? 0 : -1;
}

tUdpTransport* udp_transport_open(uint16_t port) {
  auto* t = static_cast<tUdpTransport*>(std::calloc(1, sizeof(tUdpTransport)));
  if (!t) return nullptr;
  t->sock4 = NET_INVALID_SOCKET;
  t->sock6 = NET_INVALID_SOCKET;
  for (int attempt = 0; attempt < UDP_BIND_ATTEMPTS; attempt++) {
    int r = open_sockets(t, port);
    if (r == 1) return t;
    close_sockets(t);
    if (r < 0 || port != 0) break;
  }
  std::free(t);
  return nullptr;
}

void udp_transport_close(tUdpTransport* t) {
  if (!t) return;
  close_sockets(t);
  std::free(t);
}

void udp_transport_ops(tNetTransportOps* out, tUdpTransport* t) {
  if (!out) return;
  *out = tNetTransportOps{};
  if (!t) return;
  out->pUser = t;
  out->send = udp_transport_send;
  out->recv = udp_transport_recv;
  out->now_ms = udp_transport_clock_ms;
}

uint16_t udp_transport_port(const tUdpTransport* t) { return t ? t->usPort : 0; }

void udp_transport_set_clock(tUdpTransport* t, uint64_t (*clock)(void* user), void* user) {
  if (!t) return;
  t->clock = clock;
  t->pClockUser = clock ? user : nullptr;
}

int udp_transport_send(void* user, const tNetAddress* address, const uint8_t* bytes, int length) {
  auto* t = static_cast<tUdpTransport*>(user);
  if (!t || !address || !bytes || length < 1 || length > NET_MAX_WIRE_DATAGRAM) return -1;
  tNetSocket s;
  if (address->ucFamily == 6)
    s = t->sock6;
  else if (address->ucFamily == 4)
    s = t->sock4;
  else
    return -1;
  return net_socket_sendto(s, address, bytes, length) == length ? length : -1;
}

int udp_transport_recvfrom(tNetSocket socket, tNetAddress* from, uint8_t* buffer, int capacity) {
  // An earlier send to a peer that has gone away comes back as an error on
  // this socket; it says nothing about the datagrams waiting behind it, so
  // it must not hold them up (nor must one oversized datagram).
  for (int skipped = 0; skipped < UDP_MAX_SKIPPED; skipped++) {
    int r = net_socket_recvfrom(socket, from, buffer, capacity);
    if (r > 0) return r;
    if (r == 0) continue;  // an empty datagram carries nothing
    if (r == NET_SOCKET_WOULD_BLOCK) return 0;
    if (r != NET_SOCKET_PEER_UNREACHABLE && r != NET_SOCKET_TRUNCATED) return -1;
  }
  return 0;
}

int udp_transport_recv(void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
  auto* t = static_cast<tUdpTransport*>(user);
  if (!t || !buffer || capacity <= 0) return -1;
  int r6 = udp_transport_recvfrom(t->sock6, from, buffer, capacity);
  if (r6 > 0) return r6;
  // An error on the IPv6 socket does not hide what waits on the IPv4 one.
  int r4 = udp_transport_recvfrom(t->sock4, from, buffer, capacity);
  if (r4 != 0) return r4;
  return r6;
}

uint64_t udp_transport_clock_ms(void* user) {
  auto* t = static_cast<tUdpTransport*>(user);
  if (!t) return 0;
  if (t->clock) return t->clock(t->pClockUser);
  int64_t count = net_counter_now();
  int64_t f = t->llFrequency;
  return static_cast<uint64_t>((count / f) * 1000 + ((count % f) * 1000) / f);
}
