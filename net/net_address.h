// Network addresses of the modern stack, the datagram transport record that
// every layer talks through, and the text forms of endpoints.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest data frame or rendezvous message. A relay frame wraps a data
// frame in 20 more bytes, so the largest datagram a transport must carry is
// 1220 bytes, and receive buffers are that large.
constexpr int NET_MAX_DATAGRAM = 1200;
constexpr int NET_MAX_WIRE_DATAGRAM = 1220;
constexpr int NET_RECEIVE_BUFFER = NET_MAX_WIRE_DATAGRAM;

// Passed by pointer, copied by value. IPv4 keeps its four bytes (network
// order) in aAddress[0..3] and zeros after them.
struct tNetAddress {
  uint8_t aAddress[16];
  uint16_t usPort;     // host byte order
  uint8_t ucFamily;    // 4 or 6; anything else is an invalid address
  uint8_t ucReserved;  // 0
  uint32_t uiScope;    // IPv6 interface index; 0 for IPv4
};

// One datagram transport: send one datagram, take one waiting datagram, read
// a monotonic millisecond clock. Copied by value into whoever uses it.
struct tNetTransportOps {
  void* pUser;
  // Returns the bytes sent (callers require the whole length), < 0 on failure.
  int (*send)(void* user, const tNetAddress* address, const uint8_t* bytes, int length);
  // Returns the datagram's length (> 0) and its sender, 0 when nothing is
  // waiting, < 0 on error.
  int (*recv)(void* user, tNetAddress* from, uint8_t* buffer, int capacity);
  uint64_t (*now_ms)(void* user);
};

// Same family (4 or 6), port, scope (IPv6) and address bytes; false for null.
bool net_endpoint_equal(const tNetAddress* a, const tNetAddress* b);

// Decimal digits only, non-empty, no overflow, at most `limit`.
bool net_parse_port(const char* text, uint32_t limit, uint32_t* out);

// A numeric endpoint: "a.b.c.d[:port]", "[v6[%scope]][:port]" or a bare IPv6
// address (several colons) with the default port. `out` is written only on
// success; port 0 is accepted.
bool net_endpoint_parse(tNetAddress* out, const char* text, uint16_t default_port);

// An optional "udp://", then a numeric endpoint or a host name (letters,
// digits, '-', '.') with an optional ":port"; the port must not be 0. The
// host output (may be null) receives the host name, or "" for a numeric
// endpoint; it must hold `host_size` bytes and the call fails when the name
// does not fit.
bool net_endpoint_validate(const char* text, uint16_t default_port, char* host_out, size_t host_size,
                           uint16_t* port_out);
bool net_rendezvous_valid(const char* text, uint16_t default_port);

// Validates, then parses a numeric endpoint or looks the host name up (the
// first IPv4 result wins over IPv6 ones).
bool net_endpoint_resolve(tNetAddress* out, const char* text, uint16_t default_port);

// "a.b.c.d:port", "[v6]:port" or "[v6%scope]:port"; false and an empty text
// for an invalid address or when the text does not fit.
bool net_endpoint_format(const tNetAddress* address, char* out, size_t size);

// The machine's own unicast addresses on interfaces that are up (no
// loopback, IPv4-mapped ones as IPv4), each with `port`, without repeats.
// Returns the count written, -1 on failure.
int net_local_endpoints(tNetAddress* out, int capacity, uint16_t port);

// 127.x.x.x, ::ffff:127.x.x.x or ::1.
bool net_address_is_loopback(const tNetAddress* address);
// Turns an IPv4-mapped IPv6 address (::ffff:a.b.c.d) into the IPv4 address
// a.b.c.d, keeping the port; false (unchanged) for any other address.
bool net_address_unmap(tNetAddress* address);
