// The operating system's datagram sockets, interface list and monotonic
// counter behind a small layer of our own, so that the transport above keeps
// one meaning for "nothing waiting", "address in use" and "peer unreachable".
#pragma once
#include <cstdint>

#include "net/net_address.h"

using tNetSocket = int;
constexpr tNetSocket NET_INVALID_SOCKET = -1;

// Results of the socket calls besides a byte count.
enum : int {
  NET_SOCKET_OK = 0,
  NET_SOCKET_ERROR = -1,
  NET_SOCKET_WOULD_BLOCK = -2,     // nothing waiting / no room now
  NET_SOCKET_ADDRESS_IN_USE = -3,  // bind: the port is taken
  // receive: the report of an earlier datagram that a peer refused or could
  // not be reached (an ICMP error); the socket itself is fine
  NET_SOCKET_PEER_UNREACHABLE = -4,
  NET_SOCKET_BAD_FAMILY = -5,  // receive: a sender of neither family
  NET_SOCKET_TRUNCATED = -6,   // receive: a datagram larger than the buffer (dropped)
};

// A non-blocking datagram socket of family 4 or 6.
tNetSocket net_socket_udp(int family);
void net_socket_close(tNetSocket s);
bool net_socket_set_v6only(tNetSocket s);
bool net_socket_set_broadcast(tNetSocket s);
// Binds to the any-address of the family: NET_SOCKET_OK, _ADDRESS_IN_USE or _ERROR.
int net_socket_bind_any(tNetSocket s, int family, uint16_t port);
// The bound port, -1 on failure.
int net_socket_bound_port(tNetSocket s);
// Bytes sent or NET_SOCKET_ERROR / _WOULD_BLOCK. The socket's family must
// match the address's.
int net_socket_sendto(tNetSocket s, const tNetAddress* to, const uint8_t* bytes, int length);
// One datagram: its length (an empty datagram reads as 0), or one of the
// negative results. The sender (when `from` is given) is converted as the
// transport reports it: an IPv4-mapped IPv6 sender becomes family 4.
int net_socket_recvfrom(tNetSocket s, tNetAddress* from, uint8_t* buffer, int capacity);

// Unicast addresses of the interfaces that are up, loopback included, raw
// (IPv6 with their scope; IPv4-mapped ones left as IPv6). Count written, or
// -1 on failure.
int net_interface_addresses(tNetAddress* out, int capacity);

// One IPv4 address of an interface, as the legacy LAN layer lists them.
struct tNetIpv4Interface {
  uint8_t aAddress[4];
  int iPrefixLength;  // bits of the on-link prefix, 0..32
  bool bUp;
  bool bLoopback;
  char szName[48];  // the interface's name
};
// Every IPv4 address of every interface, in the system's order. Count
// written, or -1 on failure.
int net_ipv4_interfaces(tNetIpv4Interface* out, int capacity);
// The local IPv4 address through which the system would send to `to` (an
// IPv4 address and port); false when there is no route or a step fails.
// Nothing is sent.
bool net_route_local_ipv4(const tNetAddress* to, uint8_t out[4]);

// The monotonic counter and its ticks per second (> 0).
int64_t net_counter_now();
int64_t net_counter_frequency();
