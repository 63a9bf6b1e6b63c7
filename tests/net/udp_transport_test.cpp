// The dual-stack UDP transport on the loopback addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/udp_transport.h"

namespace {

// Sends real datagrams between sockets on this machine and checks what arrives, which calls are
// refused and how the clock can be replaced. The fixture is built anew for each test, so each
// starts with two open transports on ports the system chose, and TearDown closes them even after a
// failed ASSERT. Most tests use the transports directly. The last two receive on a plain socket
// through udp_transport_recvfrom, because they need socket options set by hand.
struct Transports : ::testing::Test {
  tUdpTransport* t1 = udp_transport_open(0);
  tUdpTransport* t2 = udp_transport_open(0);
  void TearDown() override {
    udp_transport_close(t1);
    udp_transport_close(t2);
  }
  // Serves both as the destination for a send to `t` and as the sender expected when `t` has sent.
  tNetAddress loopback(const char* host, const tUdpTransport* t) {
    tNetAddress a{};
    net_endpoint_parse(&a, host, udp_transport_port(t));
    return a;
  }
  // Waits briefly for a datagram: loopback delivery is quick but not instant.
  int receive(tUdpTransport* t, tNetAddress* from, uint8_t* buf, int cap) {
    for (int i = 0; i < 200; i++) {
      int n = udp_transport_recv(t, from, buf, cap);
      // Only 0 means nothing is waiting yet; a negative error also ends the wait and reaches the
      // caller.
      if (n != 0) return n;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
};

}  // namespace

TEST_F(Transports, SendAndReceiveOverBothLoopbacks) {
  ASSERT_TRUE(t1 && t2);
  EXPECT_NE(udp_transport_port(t1), 0);
  EXPECT_NE(udp_transport_port(t1), udp_transport_port(t2));
  uint8_t buf[NET_RECEIVE_BUFFER];
  tNetAddress from;
  // An empty socket gives 0 at once, distinct from the -1 of a failed call.
  EXPECT_EQ(udp_transport_recv(t2, &from, buf, sizeof buf), 0);
  for (const char* host : {"127.0.0.1", "::1"}) {
    const std::string text = std::string("datagram over ") + host;
    tNetAddress to = loopback(host, t2);
    ASSERT_EQ(udp_transport_send(t1, &to, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size())),
              static_cast<int>(text.size()));
    int n = receive(t2, &from, buf, sizeof buf);
    ASSERT_EQ(n, static_cast<int>(text.size())) << host;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), text);
    const tNetAddress sender = loopback(host, t1);
    EXPECT_TRUE(net_endpoint_equal(&from, &sender)) << host;
  }
}

TEST_F(Transports, SendsOutsideTheSizeLimitsOrFamiliesFail) {
  ASSERT_TRUE(t1 && t2);
  tNetAddress to = loopback("127.0.0.1", t2);
  // One byte over the limit, so the same buffer serves the refused size and the largest accepted
  // one.
  std::vector<uint8_t> bytes(NET_MAX_WIRE_DATAGRAM + 1, 1);
  EXPECT_EQ(udp_transport_send(t1, &to, bytes.data(), 0), -1);
  EXPECT_EQ(udp_transport_send(t1, &to, bytes.data(), NET_MAX_WIRE_DATAGRAM + 1), -1);
  EXPECT_EQ(udp_transport_send(t1, &to, nullptr, 5), -1);
  // A relay frame around the largest data frame is 1220 bytes.
  EXPECT_EQ(udp_transport_send(t1, &to, bytes.data(), NET_MAX_WIRE_DATAGRAM), NET_MAX_WIRE_DATAGRAM);
  uint8_t buf[NET_RECEIVE_BUFFER];
  tNetAddress from;
  // A refused send that had gone out anyway would be read here first, with another length.
  EXPECT_EQ(receive(t2, &from, buf, sizeof buf), NET_MAX_WIRE_DATAGRAM);
  to.ucFamily = 5;
  EXPECT_EQ(udp_transport_send(t1, &to, bytes.data(), 10), -1);
  // No room to receive is an error, not the 0 of an empty socket.
  EXPECT_EQ(udp_transport_recv(t1, &from, buf, 0), -1);
}

TEST_F(Transports, AGivenPortInUseIsRefusedAndPortZeroAlwaysOpens) {
  ASSERT_TRUE(t1);
  EXPECT_EQ(udp_transport_open(udp_transport_port(t1)), nullptr);
  // All stay open until the end, so each open must find a port of its own.
  std::vector<tUdpTransport*> many;
  for (int i = 0; i < 20; i++) {
    many.push_back(udp_transport_open(0));
    EXPECT_NE(many.back(), nullptr);
  }
  for (tUdpTransport* t : many) udp_transport_close(t);
}

TEST_F(Transports, OperationsAndClock) {
  tNetTransportOps ops;
  udp_transport_ops(&ops, t1);
  EXPECT_EQ(ops.pUser, t1);
  EXPECT_TRUE(ops.send && ops.recv && ops.now_ms);
  // A null transport clears the table filled above instead of leaving the old pointers in it.
  udp_transport_ops(&ops, nullptr);
  EXPECT_TRUE(!ops.pUser && !ops.send && !ops.recv && !ops.now_ms);
  EXPECT_EQ(udp_transport_port(nullptr), 0);

  // Milliseconds: at least the 20 slept, at most what the steady clock saw
  // around the two readings, however long the sleep really took.
  const auto before = std::chrono::steady_clock::now();
  uint64_t a = udp_transport_clock_ms(t1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t b = udp_transport_clock_ms(t1);
  const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  EXPECT_GE(b - a, 19u);
  // The extra 1 covers rounding: readings at 100.9 and 121.1 ms count as 100 and 121, 21 apart,
  // while the 20.2 ms between them is cut to 20.
  EXPECT_LE(b - a, static_cast<uint64_t>(seen.count()) + 1);
  static uint64_t fake = 5;
  udp_transport_set_clock(t1, [](void* user) { return *static_cast<uint64_t*>(user); }, &fake);
  EXPECT_EQ(udp_transport_clock_ms(t1), 5u);
  // A null function brings back the built-in clock, and the user pointer is dropped although one
  // is passed.
  udp_transport_set_clock(t1, nullptr, &fake);
  EXPECT_EQ(t1->pClockUser, nullptr);
  EXPECT_GE(udp_transport_clock_ms(t1), b);
}

// An IPv4 datagram arriving on a dual-stack IPv6 socket names an
// IPv4-mapped sender: it is reported as family 4, so a reply goes out on
// the IPv4 socket.
TEST_F(Transports, MappedSenderIsReportedAsIPv4) {
  ASSERT_TRUE(t1);
  int s = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(s, 0);
  int zero = 0;
  // Must come before bind; with IPV6_V6ONLY on, the IPv4 datagram would never reach this socket.
  setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  // The bind used port 0, so the port actually given has to be read back.
  socklen_t len = sizeof any;
  getsockname(s, reinterpret_cast<sockaddr*>(&any), &len);
  tNetAddress to{};
  net_endpoint_parse(&to, "127.0.0.1", ntohs(any.sin6_port));
  const uint8_t hello[] = "hello";
  ASSERT_EQ(udp_transport_send(t1, &to, hello, 5), 5);
  uint8_t buf[64];
  tNetAddress from{};
  int n = 0;
  for (int i = 0; i < 200 && n == 0; i++) {
    n = udp_transport_recvfrom(s, &from, buf, sizeof buf);
    if (!n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Closed before the assertions, since a failed ASSERT returns from the test at once.
  close(s);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(from.ucFamily, 4);
  char text[64];
  net_endpoint_format(&from, text, sizeof text);
  EXPECT_EQ(std::string(text), "127.0.0.1:" + std::to_string(udp_transport_port(t1)));
}

// A peer that has gone away answers with an ICMP error, which the socket
// reports on a later receive. That report must not hide the datagrams
// waiting behind it.
TEST_F(Transports, UnreachablePeerReportDoesNotHoldUpReceiving) {
  ASSERT_TRUE(t1);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(s, 0);
  int one = 1;
  // Without IP_RECVERR, Linux does not report ICMP errors on an unconnected UDP socket, and there
  // would be nothing to test.
  if (setsockopt(s, IPPROTO_IP, IP_RECVERR, &one, sizeof one) != 0) {
    close(s);
    GTEST_SKIP() << "socket error reports are not available here";
  }
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
  socklen_t len = sizeof self;
  getsockname(s, reinterpret_cast<sockaddr*>(&self), &len);

  // Send to a port nobody listens on (a closed transport's port).
  tUdpTransport* gone = udp_transport_open(0);
  ASSERT_TRUE(gone);
  sockaddr_in dead{};
  dead.sin_family = AF_INET;
  dead.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port has to be read while the transport is still open.
  dead.sin_port = htons(udp_transport_port(gone));
  udp_transport_close(gone);
  ASSERT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&dead), sizeof dead), 1);
  // Lets the ICMP error arrive first, so that it is already pending when the good datagram comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tNetAddress to{};
  net_endpoint_parse(&to, "127.0.0.1", ntohs(self.sin_port));
  const uint8_t hello[] = "after";
  ASSERT_EQ(udp_transport_send(t1, &to, hello, 5), 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint8_t buf[64];
  tNetAddress from{};
  // A single call without retries: it has to get past the pending error and return the 5 bytes
  // itself.
  EXPECT_EQ(udp_transport_recvfrom(s, &from, buf, sizeof buf), 5);
  // Then the socket is empty, with no error left over to report.
  EXPECT_EQ(udp_transport_recvfrom(s, &from, buf, sizeof buf), 0);
  close(s);
}
