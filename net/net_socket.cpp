/*
 * Wraps the system's datagram socket calls, interface list and monotonic clock. Two static helpers
 * convert between tNetAddress and the system's address structures, and the calls that carry an
 * address go through them or read the structure directly. System errors are turned into the
 * NET_SOCKET_ results, with interrupted transfers retried on the spot. A socket is created first,
 * given its options, then bound; no state is kept here between calls.
 */
#include "net/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Fills a socket address from a tNetAddress of family 4 or 6; the length, or
// 0 for another family.
static socklen_t to_sockaddr(const tNetAddress* a, sockaddr_storage* ss) {
  // Clears the whole structure, so fields not set below, such as the IPv6 flow information, are
  // zero.
  std::memset(ss, 0, sizeof *ss);
  if (a->ucFamily == 6) {
    auto* s6 = reinterpret_cast<sockaddr_in6*>(ss);
    s6->sin6_family = AF_INET6;
    // Ports are in host order in tNetAddress and in network order in the system's structure.
    s6->sin6_port = htons(a->usPort);
    std::memcpy(&s6->sin6_addr, a->aAddress, 16);
    // The scope tells the system which interface a link-local address belongs to.
    s6->sin6_scope_id = a->uiScope;
    return sizeof *s6;
  }
  if (a->ucFamily == 4) {
    auto* s4 = reinterpret_cast<sockaddr_in*>(ss);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a->usPort);
    std::memcpy(&s4->sin_addr, a->aAddress, 4);
    return sizeof *s4;
  }
  return 0;
}

// A socket address as tNetAddress; `unmap` turns ::ffff:a.b.c.d into
// family 4. False for another family.
static bool from_sockaddr(const sockaddr* sa, tNetAddress* out, bool unmap) {
  // For family 4 this leaves the last 12 address bytes and the scope at zero.
  std::memset(out, 0, sizeof *out);
  if (sa->sa_family == AF_INET) {
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(sa);
    out->ucFamily = 4;
    out->usPort = ntohs(s4->sin_port);
    std::memcpy(out->aAddress, &s4->sin_addr, 4);
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    out->ucFamily = 6;
    out->usPort = ntohs(s6->sin6_port);
    std::memcpy(out->aAddress, &s6->sin6_addr, 16);
    out->uiScope = s6->sin6_scope_id;
    if (unmap) net_address_unmap(out);
    return true;
  }
  return false;
}

tNetSocket net_socket_udp(int family) {
  int domain = family == 6 ? AF_INET6 : family == 4 ? AF_INET : -1;
  if (domain < 0) return NET_INVALID_SOCKET;
  // Both flags are set in the creating call, so the socket is never briefly blocking or open to
  // being inherited by a program started from another thread.
  int s = socket(domain, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return s < 0 ? NET_INVALID_SOCKET : s;
}

void net_socket_close(tNetSocket s) {
  if (s != NET_INVALID_SOCKET) close(s);
}

// Keeps an IPv6 socket from taking IPv4 traffic too, so an IPv4 socket can use the same port. It
// has to be called before the bind.
bool net_socket_set_v6only(tNetSocket s) {
  int one = 1;
  return setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) == 0;
}

bool net_socket_set_broadcast(tNetSocket s) {
  int one = 1;
  return setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
}

int net_socket_bind_any(tNetSocket s, int family, uint16_t port) {
  // An all-zero address is the any-address in both families. Port 0 lets the system choose one,
  // which net_socket_bound_port then reports.
  tNetAddress any{};
  any.ucFamily = static_cast<uint8_t>(family);
  any.usPort = port;
  sockaddr_storage ss;
  socklen_t len = to_sockaddr(&any, &ss);
  if (!len) return NET_SOCKET_ERROR;
  if (bind(s, reinterpret_cast<sockaddr*>(&ss), len) == 0) return NET_SOCKET_OK;
  return errno == EADDRINUSE ? NET_SOCKET_ADDRESS_IN_USE : NET_SOCKET_ERROR;
}

int net_socket_bound_port(tNetSocket s) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
  tNetAddress a;
  if (!from_sockaddr(reinterpret_cast<sockaddr*>(&ss), &a, false)) return -1;
  return a.usPort;
}

int net_socket_sendto(tNetSocket s, const tNetAddress* to, const uint8_t* bytes, int length) {
  sockaddr_storage ss;
  socklen_t len = to_sockaddr(to, &ss);
  // A negative length would turn into a huge size in the cast below.
  if (!len || length < 0) return NET_SOCKET_ERROR;
  for (;;) {
    ssize_t n = sendto(s, bytes, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? NET_SOCKET_WOULD_BLOCK : NET_SOCKET_ERROR;
  }
}

int net_socket_recvfrom(tNetSocket s, tNetAddress* from, uint8_t* buffer, int capacity) {
  if (capacity < 0) return NET_SOCKET_ERROR;
  sockaddr_storage ss;
  for (;;) {
    // The call overwrites the length with the sender's size, so it is reset for each try.
    socklen_t len = sizeof ss;
    // If no sender address is filled in, the family stays 0 and the datagram is reported as
    // NET_SOCKET_BAD_FAMILY.
    std::memset(&ss, 0, sizeof ss);
    // MSG_TRUNC reports a datagram's whole length, so one larger than the
    // buffer is seen (and refused) instead of read cut short.
    ssize_t n = recvfrom(s, buffer, static_cast<size_t>(capacity), MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &len);
    if (n < 0) {
      switch (errno) {
        case EINTR:
          continue;
        // The two codes may share one value, and a duplicate case label would not compile.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return NET_SOCKET_WOULD_BLOCK;
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EPROTO:
          return NET_SOCKET_PEER_UNREACHABLE;
        default:
          return NET_SOCKET_ERROR;
      }
    }
    // With a capacity of 1200, a datagram of 1500 bytes gives n = 1500 and ends here. It has
    // already left the queue.
    if (n > capacity) return NET_SOCKET_TRUNCATED;
    if (from) {
      if (!from_sockaddr(reinterpret_cast<sockaddr*>(&ss), from, true)) return NET_SOCKET_BAD_FAMILY;
    } else if (ss.ss_family != AF_INET && ss.ss_family != AF_INET6) {
      return NET_SOCKET_BAD_FAMILY;
    }
    return static_cast<int>(n);
  }
}

int net_interface_addresses(tNetAddress* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int count = 0;
  for (ifaddrs* i = list; i && count < capacity; i = i->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
    if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6) continue;
    // The count moves only after a successful conversion, so a failed entry's slot is reused.
    if (from_sockaddr(i->ifa_addr, &out[count], false)) count++;
  }
  freeifaddrs(list);
  return count;
}

int net_ipv4_interfaces(tNetIpv4Interface* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int count = 0;
  for (ifaddrs* i = list; i && count < capacity; i = i->ifa_next) {
    // Interfaces that are down are listed too; bUp lets the caller tell them apart.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    tNetIpv4Interface& e = out[count++];
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.aAddress, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET) {
      uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
      while (mask & 0x80000000u) {
        e.iPrefixLength++;
        mask <<= 1;
      }
    }
    e.bUp = (i->ifa_flags & IFF_UP) != 0;
    e.bLoopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    // Names longer than the field are cut, always with a terminating zero.
    std::snprintf(e.szName, sizeof e.szName, "%s", i->ifa_name ? i->ifa_name : "");
  }
  freeifaddrs(list);
  return count;
}

bool net_route_local_ipv4(const tNetAddress* to, uint8_t out[4]) {
  if (!to || to->ucFamily != 4) return false;
  sockaddr_storage ss;
  socklen_t len = to_sockaddr(to, &ss);
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  // Connecting a datagram socket only chooses the route and the source.
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  sockaddr_in local{};
  socklen_t local_len = sizeof local;
  // After the connect, the socket's own address is the source the system picked. Each step runs
  // only if the one before it worked.
  ok = ok && getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && local.sin_family == AF_INET;
  // The output is written only on success; the socket is closed either way.
  if (ok) std::memcpy(out, &local.sin_addr, 4);
  close(s);
  return ok;
}

int64_t net_counter_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast comes before the multiplication so that it is done in 64 bits. 2 seconds and 5
  // nanoseconds give 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One tick is a nanosecond; this must stay in step with the scale used in net_counter_now.
int64_t net_counter_frequency() { return 1000000000; }
