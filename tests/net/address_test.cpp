// Endpoint texts (parse, validate, format, resolve), address equality and
// the machine's own addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "net/net_address.h"

static std::string formatted(const tNetAddress& a) {
  // 80 bytes hold the longest IPv6 text with a ten-digit scope and a five-digit port. A refused
  // address comes back as an empty string, which matches no expected endpoint.
  char text[80];
  net_endpoint_format(&a, text, sizeof text);
  return text;
}

TEST(EndpointParse, NumericEndpoints) {
  struct tCase {
    const char* text;
    uint16_t default_port;
    const char* want;  // formatted result, or null when the text is refused
  } cases[] = {
      {"[fe80::1%3]:7000", 1, "[fe80::1%3]:7000"},
      {"[fe80::1]", 7777, "[fe80::1]:7777"},
      {"[::1]x", 7777, nullptr},
      {"[::1]:", 7777, nullptr},
      {"[::1", 7777, nullptr},
      {"[]:5", 7777, nullptr},
      {"::1", 7777, "[::1]:7777"},
      {"fe80::1%no-such-if", 9, nullptr},
      {"fe80::1%", 9, nullptr},
      {"[10.0.0.1]:5", 7777, "10.0.0.1:5"},
      {"10.0.0.1:70000", 7777, nullptr},
      {"10.0.0.1:65535", 7777, "10.0.0.1:65535"},
      {"10.0.0.1:0", 7777, "10.0.0.1:0"},
      {"10.0.0.1:12ab", 7777, nullptr},
      {"10.0.0.1%2", 7777, nullptr},
      {"10.0.0.1", 7777, "10.0.0.1:7777"},
      {"10.0.0", 7777, nullptr},
      {"example.org:80", 7777, nullptr},
      {"", 7777, nullptr},
      {"1.2.3.4:99999999999999999999", 7777, nullptr},
  };
  for (const tCase& c : cases) {
    tNetAddress a{};
    // 4242 appears nowhere in the table, neither as a default nor as a parsed port, so finding it
    // afterwards shows that a refused text left the port alone.
    a.usPort = 4242;
    bool ok = net_endpoint_parse(&a, c.text, c.default_port);
    EXPECT_EQ(ok, c.want != nullptr) << c.text;
    if (ok && c.want) {
      EXPECT_EQ(formatted(a), c.want) << c.text;
    } else {
      EXPECT_EQ(a.usPort, 4242) << c.text << ": written although refused";
    }
  }
  tNetAddress a;
  ASSERT_TRUE(net_endpoint_parse(&a, "[fe80::1%3]:7000", 0));
  EXPECT_EQ(a.ucFamily, 6);
  EXPECT_EQ(a.uiScope, 3u);
  ASSERT_TRUE(net_endpoint_parse(&a, "192.168.1.20:80", 0));
  EXPECT_EQ(a.ucFamily, 4);
  // IPv4 bytes sit at the front of aAddress in the order they are written: 192 first, 20 at index
  // 3.
  EXPECT_EQ(a.aAddress[0], 192);
  EXPECT_EQ(a.aAddress[3], 20);
  EXPECT_EQ(a.aAddress[4], 0);
  EXPECT_FALSE(net_endpoint_parse(&a, (std::string(80, '1') + ":1").c_str(), 0));
  ASSERT_TRUE(net_endpoint_parse(&a, "fe80::1%lo", 9));  // an interface name as the scope
  // The index is looked up rather than written as a number, so the test does not depend on how the
  // machine numbers its interfaces.
  EXPECT_EQ(a.uiScope, if_nametoindex("lo"));
}

TEST(EndpointValidate, HostNamesAndPorts) {
  struct tCase {
    const char* text;
    uint16_t default_port;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"udp://host-1.example.org:7778", 0, true, "host-1.example.org", 7778},
      {"example.org", 7778, true, "example.org", 7778},
      {"example.org", 0, false, "", 0},
      {"bad_host:7000", 7778, false, "", 0},
      {"bad host", 7778, false, "", 0},
      {"example.org:", 7778, false, "", 0},
      {"example.org:0", 7778, false, "", 0},
      {"example.org:99999", 7778, false, "", 0},
      {"example.org:80:90", 7778, false, "", 0},
      {":80", 7778, false, "", 0},
      {"10.0.0.1:9000", 7778, true, "", 9000},
      {"udp://[::1]:5", 7778, true, "", 5},
      {"10.0.0.1:0", 7778, false, "", 0},
      {"::1", 0, false, "", 0},
      {"", 7778, false, "", 0},
  };
  for (const tCase& c : cases) {
    // Prefilled so that the rows with a numeric address prove something: they are accepted with an
    // empty host, which the call has to write itself.
    char host[256] = "unchanged";
    uint16_t port = 0;
    EXPECT_EQ(net_endpoint_validate(c.text, c.default_port, host, sizeof host, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_STREQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
    // The shorter check must agree with the full one on every row, accepted or refused.
    EXPECT_EQ(net_rendezvous_valid(c.text, c.default_port), c.ok) << c.text;
  }
  // The limit of 253 characters covers the host name alone, without ":1". A single label of that
  // length passes, so no limit per label is applied here.
  EXPECT_TRUE(net_rendezvous_valid((std::string(253, 'a') + ":1").c_str(), 0));
  EXPECT_FALSE(net_rendezvous_valid((std::string(254, 'a') + ":1").c_str(), 0));
  // "example.org" needs 12 bytes with its terminator; a host buffer that is too small means
  // refusal, not a shortened name.
  char small[4];
  EXPECT_FALSE(net_endpoint_validate("example.org", 1, small, sizeof small, nullptr));
}

TEST(EndpointFormat, BothFamiliesAndRefusals) {
  tNetAddress a{};
  // inet_pton stores the 16 bytes in network order, the layout aAddress uses.
  inet_pton(AF_INET6, "fe80::1", a.aAddress);
  a.ucFamily = 6;
  a.uiScope = 5;
  a.usPort = 7777;
  EXPECT_EQ(formatted(a), "[fe80::1%5]:7777");
  // The full text takes 16 characters and a terminator. The "x" makes it visible that a refusal
  // empties the buffer instead of leaving old or partial text.
  char tiny[8] = "x";
  EXPECT_FALSE(net_endpoint_format(&a, tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
  // Here there is room enough; the family, neither 4 nor 6, is what gets the address refused.
  a.ucFamily = 0;
  char text[64] = "x";
  EXPECT_FALSE(net_endpoint_format(&a, text, sizeof text));
  EXPECT_STREQ(text, "");
}

TEST(EndpointEqual, FamilyPortScopeAndBytes) {
  tNetAddress a, b;
  ASSERT_TRUE(net_endpoint_parse(&a, "[fe80::1%3]:7000", 0));
  b = a;
  EXPECT_TRUE(net_endpoint_equal(&a, &b));
  // The same link-local address on another interface is another endpoint, so the scope counts for
  // IPv6.
  b.uiScope = 4;
  EXPECT_FALSE(net_endpoint_equal(&a, &b));
  ASSERT_TRUE(net_endpoint_parse(&a, "10.0.0.1:7000", 0));
  b = a;
  b.uiScope = 9;  // ignored for IPv4
  EXPECT_TRUE(net_endpoint_equal(&a, &b));
  b.usPort = 7001;
  EXPECT_FALSE(net_endpoint_equal(&a, &b));
  // With an unknown family even an address compared with itself is unequal, so callers cannot rely
  // on equality being reflexive for such values.
  a.ucFamily = b.ucFamily = 5;
  EXPECT_FALSE(net_endpoint_equal(&a, &a));
  EXPECT_FALSE(net_endpoint_equal(nullptr, &a));
}

TEST(EndpointResolve, NumericTextsAndLocalhost) {
  tNetAddress a;
  ASSERT_TRUE(net_endpoint_resolve(&a, "udp://10.1.2.3", 5000));
  EXPECT_EQ(formatted(a), "10.1.2.3:5000");
  // The port in the text wins over the default 7778, and the name must come out as the IPv4
  // loopback even where it also has an IPv6 one.
  ASSERT_TRUE(net_endpoint_resolve(&a, "localhost:99", 7778));
  EXPECT_EQ(formatted(a), "127.0.0.1:99");
  EXPECT_FALSE(net_endpoint_resolve(&a, "bad_name", 7778));
}

// The loopback rule of the own-address list, and the addresses of a private
// network namespace whose interfaces the test sets up itself.
TEST(LocalEndpoints, OwnAddressesWithoutLoopbackOrRepeats) {
  tNetAddress list[32];
  // Bad arguments give -1, which stays distinct from 0, the valid answer of a machine that has no
  // address to list.
  EXPECT_EQ(net_local_endpoints(nullptr, 4, 1), -1);
  EXPECT_EQ(net_local_endpoints(list, 0, 1), -1);
  int n = net_local_endpoints(list, 32, 7777);
  ASSERT_GE(n, 0);
  for (int i = 0; i < n; i++) {
    EXPECT_FALSE(net_address_is_loopback(&list[i])) << formatted(list[i]);
    EXPECT_EQ(list[i].usPort, 7777);
    // Comparing each entry with those before it covers every pair once.
    for (int j = 0; j < i; j++) EXPECT_FALSE(net_endpoint_equal(&list[i], &list[j]));
  }
  // An IPv4 loopback address written in IPv6-mapped form must still be recognised, and so must one
  // other than 127.0.0.1.
  tNetAddress mapped;
  ASSERT_TRUE(net_endpoint_parse(&mapped, "::ffff:127.0.0.9", 1));
  EXPECT_TRUE(net_address_is_loopback(&mapped));
}

// unshare moves the calling process into the new namespace, so a forked child does that and the
// test process keeps its own network. The child reports through a pipe, as text the parent can
// check, because a failed expectation in the child would not reach the parent's results.
TEST(LocalEndpoints, InAPrivateNamespace) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipefd[0]);
    // Creating a namespace needs privileges that many machines withhold; status 77 tells the
    // parent to skip instead of fail.
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 1);
    // The && chain turns any failed step into a non-zero status. "nodad" makes the IPv6 address
    // usable at once, without the wait for duplicate address detection. Nothing is removed
    // afterwards, since the virtual interfaces go away with the namespace.
    if (std::system("ip link set lo up && ip link add zt0 type veth peer name zt1 && "
                    "ip addr add 10.77.0.1/24 dev zt0 && ip -6 addr add fd77::1/64 dev zt0 nodad && "
                    "ip link set zt0 up && ip link set zt1 up && ip link add zt2 type veth peer name zt3 && "
                    "ip addr add 10.78.0.1/24 dev zt2") != 0)  // zt2 stays down
      _exit(77);
    tNetAddress list[32];
    int n = net_local_endpoints(list, 32, 4000);
    // With the count on a line of its own, every address has a newline before and after it, so the
    // parent can search for whole lines.
    std::string out = std::to_string(n) + "\n";
    for (int i = 0; i < n; i++) out += formatted(list[i]) + "\n";
    ssize_t w = write(pipefd[1], out.data(), out.size());
    // _exit leaves without running the test program's exit handlers or flushing output buffers
    // copied by fork.
    _exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  // The parent's copy of the write end has to go, or read would never report end of file and the
  // loop below would hang.
  close(pipefd[1]);
  std::string text;
  char buf[512];
  ssize_t r;
  while ((r = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
  close(pipefd[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so the child cannot be stuck writing while the parent
  // waits for it.
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private network namespace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(text.find("\n10.77.0.1:4000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[fd77::1]:4000\n"), std::string::npos) << text;
  // Searched without port or newlines, so the address fails the test in whatever form it appears.
  EXPECT_EQ(text.find("10.78.0.1"), std::string::npos) << text;  // interface down
  // The loopback interface was brought up in the namespace, so its absence comes from the list's
  // own rule and not from a missing interface.
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find("[::1]"), std::string::npos) << text;
  // Link-local addresses keep their interface.
  for (size_t at = text.find("[fe80"); at != std::string::npos; at = text.find("[fe80", at + 1))
    EXPECT_NE(text.substr(at, text.find('\n', at) - at).find('%'), std::string::npos) << text;
}
