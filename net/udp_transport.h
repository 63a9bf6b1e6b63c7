// The real transport behind tNetTransportOps: one IPv6 socket (IPv6 only)
// and one IPv4 socket bound to the same UDP port, both non-blocking, and a
// millisecond clock from the monotonic counter.
#pragma once
#include <cstdint>

#include "net/net_address.h"
#include "net/net_socket.h"

struct tUdpTransport {
  tNetSocket sock4;
  tNetSocket sock6;
  uint16_t usPort;  // the port actually bound
  uint64_t (*clock)(void* user);  // replacement clock, none by default
  void* pClockUser;
  int64_t llFrequency;  // counter ticks per second, > 0
};

// Port 0 asks for any free port. Null on failure.
tUdpTransport* udp_transport_open(uint16_t port);
void udp_transport_close(tUdpTransport* transport);
// user = transport and the three operations below; all cleared for null.
void udp_transport_ops(tNetTransportOps* out, tUdpTransport* transport);
uint16_t udp_transport_port(const tUdpTransport* transport);
// The user pointer is stored only together with a clock.
void udp_transport_set_clock(tUdpTransport* transport, uint64_t (*clock)(void* user), void* user);

int udp_transport_send(void* transport, const tNetAddress* address, const uint8_t* bytes, int length);
int udp_transport_recv(void* transport, tNetAddress* from, uint8_t* buffer, int capacity);
uint64_t udp_transport_clock_ms(void* transport);
// One receive on one socket: the length, 0 when nothing is waiting, -1 on
// error. Reports of earlier datagrams that could not be delivered, empty
// datagrams and datagrams too large for the buffer are passed over.
int udp_transport_recvfrom(tNetSocket socket, tNetAddress* from, uint8_t* buffer, int capacity);
