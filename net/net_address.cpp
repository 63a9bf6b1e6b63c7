/*
 * Turns endpoint text into addresses and back, compares addresses and lists those of this machine.
 * net_endpoint_resolve runs net_endpoint_validate first, which settles whether the text is numeric
 * or a host name, and then either parses it or asks getaddrinfo, which can block. Results are
 * built in a local and copied out last, so a failed parse or lookup leaves the caller's address
 * untouched. No state is kept between calls.
 */
#include "net/net_address.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include "net/net_socket.h"

bool net_endpoint_equal(const tNetAddress* a, const tNetAddress* b) {
  if (!a || !b) return false;
  if ((a->ucFamily != 4 && a->ucFamily != 6) || a->ucFamily != b->ucFamily) return false;
  if (a->usPort != b->usPort) return false;
  // The scope counts for IPv6 only, and IPv4 compares just its four bytes, so leftovers in the
  // unused fields of an IPv4 address make no difference.
  if (a->ucFamily == 6 && a->uiScope != b->uiScope) return false;
  return std::memcmp(a->aAddress, b->aAddress, a->ucFamily == 4 ? 4 : 16) == 0;
}

bool net_parse_port(const char* text, uint32_t limit, uint32_t* out) {
  if (!text || !*text) return false;
  // Before each step the value is at most `limit`, so ten times that plus a digit fits in 64 bits.
  // With limit 65535, "65536" reaches 6553, then 65536, and is refused. Leading zeros pass: "0080"
  // is 80.
  uint64_t value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > limit) return false;  // also stops any overflow
  }
  if (out) *out = static_cast<uint32_t>(value);
  return true;
}

// Host text as an address of family 4 or 6 (IPv6 with an optional %scope).
static bool parse_numeric_host(const char* host, tNetAddress* out) {
  tNetAddress a{};
  if (std::strchr(host, ':')) {
    // A copy, because the scope is cut off in place. net_endpoint_parse passes at most 79
    // characters, so nothing is truncated here.
    char text[80];
    std::snprintf(text, sizeof text, "%s", host);
    char* percent = std::strrchr(text, '%');
    if (percent) {
      *percent = '\0';
      const char* scope = percent + 1;
      uint32_t number;
      // An all-digit scope is taken as the interface index itself; other text must name an
      // interface of this machine. An empty scope, as in "fe80::1%", fails.
      if (net_parse_port(scope, 0xFFFFFFFFu, &number)) {
        a.uiScope = number;
      } else {
        a.uiScope = *scope ? if_nametoindex(scope) : 0;
        if (a.uiScope == 0) return false;
      }
    }
    if (inet_pton(AF_INET6, text, a.aAddress) != 1) return false;
    a.ucFamily = 6;
  } else {
    if (std::strchr(host, '%')) return false;
    if (inet_pton(AF_INET, host, a.aAddress) != 1) return false;
    a.ucFamily = 4;
  }
  *out = a;
  return true;
}

bool net_endpoint_parse(tNetAddress* out, const char* text, uint16_t default_port) {
  if (!out || !text || !*text) return false;
  char host[80];
  size_t host_length;
  uint32_t port = default_port;
  // Brackets keep the colons of the address apart from the one before the port: "[::1]:7777" gives
  // a host length of 3 and port 7777. A bracket followed by a colon and no digits is refused.
  if (text[0] == '[') {
    const char* close = std::strchr(text, ']');
    if (!close) return false;
    host_length = static_cast<size_t>(close - text - 1);
    if (close[1] == ':') {
      if (!close[2] || !net_parse_port(close + 2, 65535, &port)) return false;
    } else if (close[1]) {
      return false;
    }
    if (host_length < 1 || host_length > 79) return false;
    std::memcpy(host, text + 1, host_length);
  } else {
    const char* colon = std::strchr(text, ':');
    // Exactly one colon splits host from port. With two or more the whole text is a bare IPv6
    // address, so "::1:80" holds no port and takes the default.
    bool one_colon = colon && !std::strchr(colon + 1, ':');
    host_length = one_colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (one_colon && !net_parse_port(colon + 1, 65535, &port)) return false;
    if (host_length < 1 || host_length > 79) return false;
    std::memcpy(host, text, host_length);
  }
  host[host_length] = '\0';
  tNetAddress a;
  if (!parse_numeric_host(host, &a)) return false;
  a.usPort = static_cast<uint16_t>(port);
  *out = a;
  return true;
}

static const char* skip_udp_prefix(const char* text) { return std::strncmp(text, "udp://", 6) == 0 ? text + 6 : text; }

bool net_endpoint_validate(const char* text, uint16_t default_port, char* host_out, size_t host_size,
                           uint16_t* port_out) {
  if (!text || !*text) return false;
  const char* rest = skip_udp_prefix(text);
  tNetAddress numeric;
  if (net_endpoint_parse(&numeric, rest, default_port)) {
    if (numeric.usPort == 0) return false;
    if (host_out) {
      if (host_size < 1) return false;
      host_out[0] = '\0';
    }
    if (port_out) *port_out = numeric.usPort;
    return true;
  }
  const char* colon = std::strchr(rest, ':');
  size_t host_length;
  uint32_t port;
  if (colon) {
    host_length = static_cast<size_t>(colon - rest);
    if (!net_parse_port(colon + 1, 65535, &port) || port == 0) return false;
  } else {
    if (default_port == 0) return false;
    port = default_port;
    host_length = std::strlen(rest);
  }
  if (host_length < 1 || host_length > 253) return false;
  for (size_t i = 0; i < host_length; i++) {
    // isalnum is undefined for negative values, which a plain char above 127 can be.
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
  }
  if (host_out) {
    if (host_size < host_length + 1) return false;
    std::memcpy(host_out, rest, host_length);
    host_out[host_length] = '\0';
  }
  if (port_out) *port_out = static_cast<uint16_t>(port);
  return true;
}

bool net_rendezvous_valid(const char* text, uint16_t default_port) {
  // 256 bytes hold the longest accepted name, 253 characters and its terminator, so the buffer
  // size never causes a refusal.
  char host[256];
  uint16_t port;
  return net_endpoint_validate(text, default_port, host, sizeof host, &port);
}

bool net_endpoint_resolve(tNetAddress* out, const char* text, uint16_t default_port) {
  char host[256];
  uint16_t port;
  if (!out || !net_endpoint_validate(text, default_port, host, sizeof host, &port)) return false;
  // An empty host is the validator's mark for a numeric endpoint. The prefix has to be skipped
  // again because net_endpoint_parse does not accept it.
  if (!host[0]) return net_endpoint_parse(out, skip_udp_prefix(text), default_port);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for one socket type keeps getaddrinfo from repeating each address for every type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
  // These point into the list, so the address is copied before freeaddrinfo, and the failure
  // return waits until after it.
  const addrinfo* v4 = nullptr;
  const addrinfo* v6 = nullptr;
  for (const addrinfo* i = list; i; i = i->ai_next) {
    if (i->ai_family == AF_INET && !v4) v4 = i;
    if (i->ai_family == AF_INET6 && !v6) v6 = i;
  }
  tNetAddress a{};
  bool found = true;
  if (v4) {
    a.ucFamily = 4;
    std::memcpy(a.aAddress, &reinterpret_cast<const sockaddr_in*>(v4->ai_addr)->sin_addr, 4);
  } else if (v6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(v6->ai_addr);
    a.ucFamily = 6;
    std::memcpy(a.aAddress, &s6->sin6_addr, 16);
    a.uiScope = s6->sin6_scope_id;
  } else {
    found = false;
  }
  freeaddrinfo(list);
  if (!found) return false;
  a.usPort = port;
  *out = a;
  return true;
}

bool net_endpoint_format(const tNetAddress* address, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!address) return false;
  char inner[INET6_ADDRSTRLEN];
  int n;
  if (address->ucFamily == 4) {
    if (!inet_ntop(AF_INET, address->aAddress, inner, sizeof inner)) return false;
    n = std::snprintf(out, size, "%s:%u", inner, static_cast<unsigned>(address->usPort));
  } else if (address->ucFamily == 6) {
    if (!inet_ntop(AF_INET6, address->aAddress, inner, sizeof inner)) return false;
    // The scope is written as a number, which net_endpoint_parse reads back without an interface
    // lookup.
    if (address->uiScope)
      n = std::snprintf(out, size, "[%s%%%u]:%u", inner, static_cast<unsigned>(address->uiScope),
                        static_cast<unsigned>(address->usPort));
    else
      n = std::snprintf(out, size, "[%s]:%u", inner, static_cast<unsigned>(address->usPort));
  } else {
    return false;
  }
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

bool net_address_is_loopback(const tNetAddress* a) {
  if (!a) return false;
  if (a->ucFamily == 4) return a->aAddress[0] == 127;
  if (a->ucFamily != 6) return false;
  if (std::memcmp(a->aAddress, kMappedPrefix, 12) == 0) return a->aAddress[12] == 127;
  return std::memcmp(a->aAddress, kLoopback6, 16) == 0;
}

bool net_address_unmap(tNetAddress* a) {
  if (!a || a->ucFamily != 6 || std::memcmp(a->aAddress, kMappedPrefix, 12) != 0) return false;
  // Built apart from *a because the source bytes lie in the address being replaced; the zeroed
  // local also clears the scope and the twelve unused bytes.
  tNetAddress v4{};
  v4.ucFamily = 4;
  v4.usPort = a->usPort;
  std::memcpy(v4.aAddress, a->aAddress + 12, 4);
  *a = v4;
  return true;
}

int net_local_endpoints(tNetAddress* out, int capacity, uint16_t port) {
  if (!out || capacity <= 0) return -1;
  tNetAddress found[128];
  int n = net_interface_addresses(found, 128);
  if (n < 0) return -1;
  int count = 0;
  for (int i = 0; i < n && count < capacity; i++) {
    tNetAddress a = found[i];
    // Unmapping comes before the loopback test and the comparison, so the mapped and plain forms
    // of one address count as one.
    net_address_unmap(&a);
    if (net_address_is_loopback(&a)) continue;
    // The port must be set before comparing, since net_endpoint_equal checks it and the entries
    // already in `out` carry it.
    a.usPort = port;
    bool repeat = false;
    for (int j = 0; j < count && !repeat; j++) repeat = net_endpoint_equal(&out[j], &a);
    if (!repeat) out[count++] = a;
  }
  return count;
}
