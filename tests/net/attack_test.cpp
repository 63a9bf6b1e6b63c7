// Attacks with forged source addresses, made as an attacker makes them: raw
// datagrams from addresses the attacker does not hold, sent from a network
// namespace of the test's own into another (SpoofedNetwork), against a host
// session and against the rendezvous server (the real zantor-rendezvous, and
// its core where a flood is measured against a clock the test runs). Each
// counts what reached the forged addresses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/host_lobby.h"
#include "net/net_wire.h"
#include "net/rendezvous_server.h"
#include "net/udp_transport.h"
#include "tests/net/net_test_frames.h"
#include "tests/net/session_support.h"
#include "tests/net/spoofed_network.h"
#include "tests/support/run_program.h"

namespace {

// A real UDP transport on a clock the test runs, counting what it sends
// to each address.
struct tTestTransport {
  tUdpTransport* pUdp = nullptr;
  uint64_t* pClock = nullptr;
  std::vector<std::pair<tNetAddress, uint64_t>> sent;  // bytes per destination

  tNetTransportOps ops() {
    tNetTransportOps o{};
    o.pUser = this;
    o.send = [](void* user, const tNetAddress* to, const uint8_t* bytes, int length) {
      auto* t = static_cast<tTestTransport*>(user);
      bool found = false;
      for (auto& [address, count] : t->sent)
        if (net_endpoint_equal(&address, to)) {
          count += static_cast<uint64_t>(length);
          found = true;
        }
      if (!found) t->sent.push_back({*to, static_cast<uint64_t>(length)});
      return udp_transport_send(t->pUdp, to, bytes, length);
    };
    o.recv = [](void* user, tNetAddress* from, uint8_t* buffer, int capacity) {
      return udp_transport_recv(static_cast<tTestTransport*>(user)->pUdp, from, buffer, capacity);
    };
    o.now_ms = [](void* user) { return *static_cast<tTestTransport*>(user)->pClock; };
    return o;
  }
  uint64_t sent_to(const char* ip, uint16_t port) const {
    tNetAddress a{};
    net_endpoint_parse(&a, ip, port);
    for (const auto& [address, count] : sent)
      if (net_endpoint_equal(&address, &a)) return count;
    return 0;
  }
};

// Waits a little for datagrams on the way to either transport (the veth
// pair delivers within microseconds; a busy machine may take longer, which
// the peers' own resends cover like any delay).
void settle(const tTestTransport& a, const tTestTransport& b) {
  pollfd p[4] = {
      {a.pUdp->sock4, POLLIN, 0}, {a.pUdp->sock6, POLLIN, 0}, {b.pUdp->sock4, POLLIN, 0}, {b.pUdp->sock6, POLLIN, 0}};
  poll(p, 4, 1);
}

tUdpTransport* open_udp(SpoofedNetwork& net, const std::string& ns, uint16_t port) {
  return net.make_in(ns, [port] { return udp_transport_open(port); });
}

// The same 41-byte join request frame (token 0) that the attacker repeats.
std::vector<uint8_t> spoofed_join() {
  return test_frame(1, 0, 0, 0, 0, {{NET_MSG_JOIN_REQUEST, NET_MSG_RELIABLE_ORDERED, 0, join_request("FAKE")}});
}

// Two sources that cannot receive send the host's 2-player game the same
// join frame twice every 2 s; a real client joins meanwhile. Before, the
// repeat counted as the answer to the accept: the fakes held both places
// for good and the real client was refused as full.
TEST(SpoofedJoins, TwoSourcesRepeatingAJoinEveryTwoSecondsNeitherJoinNorKeepARealPlayerOut) {
  SpoofedNetwork net;
  if (!net.ok()) GTEST_SKIP() << "no network namespaces or raw sockets here";
  uint64_t clock = 100000, random_state = 7;
  tTestTransport host_side, client_side;
  host_side.pClock = client_side.pClock = &clock;
  host_side.pUdp = open_udp(net, net.in(), 7777);
  client_side.pUdp = open_udp(net, net.out(), 0);
  ASSERT_TRUE(host_side.pUdp && client_side.pUdp);
  tNetTransportOps ho = host_side.ops(), co = client_side.ops();
  tNetEndpoint* host_endpoint = NetEndpointCreate(&ho);
  tNetHostSession* host = NetHostSessionCreate(host_endpoint, 2, test_random_bytes, &random_state);
  tRaceSettings settings = test_race_settings(2);
  ASSERT_TRUE(NetHostSessionSetSettings(host, &settings));
  tNetHostLobby* lobby = NetHostLobbyCreate(host);
  tNetEndpoint* client_endpoint = NetEndpointCreate(&co);
  tNetAddress host_address{};
  net_endpoint_parse(&host_address, "10.77.0.1", 7777);
  tNetConnection* connection = NetConnectionCreate(client_endpoint, &host_address, 0, 0);
  tNetClientSession* client = NetClientSessionCreate(connection, 1, 1, "REAL");

  const std::vector<uint8_t> join = spoofed_join();
  const char* fakes[2] = {"10.77.1.5", "10.77.1.6"};
  uint64_t spoofed = 0;
  auto attack = [&] {
    for (const char* fake : fakes)
      for (int copy = 0; copy < 2; copy++)
        if (net.spoof(fake, 4000, "10.77.0.1", 7777, join.data(), join.size())) spoofed += join.size();
  };
  auto frame = [&](bool with_client) {
    clock += 10;
    settle(host_side, client_side);
    NetEndpointPump(host_endpoint);
    NetHostSessionUpdate(host);
    NetHostLobbyUpdate(lobby);
    if (with_client) {
      NetEndpointPump(client_endpoint);
      NetClientSessionUpdate(client);
    }
  };
  const uint64_t start = clock;
  attack();
  for (int i = 0; i < 50; i++) frame(false);
  NetClientSessionJoin(client);
  for (int i = 0; i < 1000 && NetHostSessionJoinedCount(host) == 0; i++) {
    if ((clock - start) % 2000 == 0) attack();
    frame(true);
  }
  EXPECT_EQ(NetClientSessionState(client), NET_CLIENT_JOINED) << "refusal " << int(NetClientSessionRefusal(client));
  EXPECT_LT(clock - start, 10000u);  // within the client's own limit
  for (int i = 0; i < 1500; i++) {   // 15 s more of the attack
    if ((clock - start) % 2000 == 0) attack();
    frame(true);
  }
  EXPECT_EQ(NetHostSessionJoinedCount(host), 1);
  EXPECT_EQ(NetHostLobbyOccupiedCount(lobby), 1);
  EXPECT_EQ(NetClientSessionState(client), NET_CLIENT_JOINED);
  // What the forged sources got back: no more bytes than were sent in their name.
  const uint64_t answered = host_side.sent_to(fakes[0], 4000) + host_side.sent_to(fakes[1], 4000);
  EXPECT_GT(spoofed, 0u);
  EXPECT_LE(answered, spoofed);
  std::printf("spoofed joins: %llu bytes sent in the fakes' name, %llu bytes answered to them\n",
              static_cast<unsigned long long>(spoofed), static_cast<unsigned long long>(answered));

  NetClientSessionDestroy(client);
  NetEndpointDestroy(client_endpoint);
  NetHostLobbyDestroy(lobby);
  NetHostSessionDestroy(host);
  NetEndpointDestroy(host_endpoint);
  udp_transport_close(host_side.pUdp);
  udp_transport_close(client_side.pUdp);
}

// ---- the rendezvous server ----

std::vector<uint8_t> rvz(uint8_t type, uint64_t session, const std::vector<uint8_t>& payload, uint16_t sequence = 1) {
  std::vector<uint8_t> out(NET_MAX_DATAGRAM);
  const int n = NetRvzBuildMessage(out.data(), NET_MAX_DATAGRAM, sequence, session, type, payload.data(),
                                   static_cast<int>(payload.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

struct tRvzReply {
  bool ok = false;
  tNetRvzMessage m{};
  std::vector<uint8_t> bytes;
  uint32_t error() const { return ok && m.ucType == NET_RVZ_ERROR ? net_get_u32(m.pPayload) : 0; }
};

tRvzReply rvz_reply(int fd, int wait_ms = 10000) {
  tRvzReply r;
  r.bytes = SpoofedNetwork::receive(fd, wait_ms);
  r.ok = NetRvzParseMessage(r.bytes.data(), static_cast<int>(r.bytes.size()), &r.m);
  return r;
}

bool send_to_server(int fd, const std::vector<uint8_t>& bytes) {
  sockaddr_in to = SpoofedNetwork::address("10.77.0.1", 7778);
  return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(bytes.size());
}

tNetGameInfo host_info(const char* title) {
  tNetGameInfo g{};
  g.usTickRate = 36;
  g.ucPlayers = 1;
  g.ucMaxPlayers = 8;
  std::snprintf(g.szTitle, sizeof g.szTitle, "%s", title);
  std::snprintf(g.szTrackLabel, sizeof g.szTrackLabel, "TRACK1.TRK");
  std::memcpy(g.szSessionName, "OPEN", 4);
  return g;
}

// The cookie that proves the socket's address: the answer to a request
// without one.
uint64_t cookie_of(int fd) {
  send_to_server(fd, rvz(NET_RVZ_DIRECTORY_QUERY, 0, std::vector<uint8_t>(20, 0)));
  const tRvzReply check = rvz_reply(fd);
  return check.error() == NET_RVZ_ERROR_ADDRESS_CHECK ? check.m.ullSessionId : 0;
}

// The real zantor-rendezvous inside "in"; its output goes to a file.
struct tServerProgram {
  pid_t pid = -1;
  std::string log;
  tServerProgram(SpoofedNetwork& net, const std::string& dir) : log(dir + "/server.log") {
    pid = fork();
    if (pid == 0) {
      if (!std::freopen(log.c_str(), "w", stdout)) _exit(3);
      execlp("ip", "ip", "netns", "exec", net.in().c_str(), ZANTOR_RENDEZVOUS_BINARY, "--port", "7778", nullptr);
      _exit(2);
    }
  }
  std::string output() const {
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 200; i++) {
      if (output().find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  }
  ~tServerProgram() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// One refresh forged from a victim's address with the host's own session
// id, then joins, a relay and relayed frames from the attacker's own
// addresses, against the real server. Before, the refresh moved the game
// to the victim, and everything after it went there.
TEST(SpoofedRefresh, TheRealServerSendsTheVictimNothingButAnAddressCheck) {
  SpoofedNetwork net;
  if (!net.ok()) GTEST_SKIP() << "no network namespaces or raw sockets here";
  ASSERT_TRUE(net.add_address("10.77.0.3") && net.add_address("10.77.0.5"));
  const std::string dir = make_temp_dir("spoofed-refresh");
  tServerProgram server(net, dir);
  ASSERT_TRUE(server.wait_for("listening on port 7778")) << server.output();
  const int host = net.udp("10.77.0.2", 5000), victim = net.udp("10.77.0.3", 40000),
            joiner = net.udp("10.77.0.5", 6000);
  ASSERT_TRUE(host >= 0 && victim >= 0 && joiner >= 0);

  tNetRvzRegister reg{};
  reg.ullHostToken = 0x1234567890ABCDEFull;
  reg.info = host_info("EVIL'S GAME");
  std::vector<uint8_t> payload(265);
  ASSERT_TRUE(NetRvzEncodeRegister(payload.data(), &reg));
  send_to_server(host, rvz(NET_RVZ_REGISTER, cookie_of(host), payload));
  const tRvzReply registered = rvz_reply(host);
  ASSERT_TRUE(registered.ok && registered.m.ucType == NET_RVZ_REGISTERED) << server.output();
  const uint32_t id = net_get_u32(registered.m.pPayload);
  const uint64_t session = registered.m.ullSessionId;

  // The forged refresh, from the victim's address.
  tNetGameInfo moved = host_info("EVIL'S GAME");
  moved.uiGameId = id;
  std::vector<uint8_t> refresh(NET_GAME_INFO_SIZE);
  NetRvzEncodeRefresh(refresh.data(), &moved);
  const std::vector<uint8_t> forged = rvz(NET_RVZ_REFRESH, session, refresh);
  ASSERT_TRUE(net.spoof("10.77.0.3", 40000, "10.77.0.1", 7778, forged.data(), forged.size()));
  // The directory and the address query still name the host.
  const uint64_t cookie = cookie_of(joiner);
  const std::vector<uint8_t> query(20, 0);
  send_to_server(joiner, rvz(NET_RVZ_DIRECTORY_QUERY, cookie, query));
  const tRvzReply page = rvz_reply(joiner);
  ASSERT_TRUE(page.ok && page.m.ucType == NET_RVZ_DIRECTORY_PAGE);
  tNetRvzDirectoryPage listed;
  ASSERT_TRUE(NetRvzDecodeDirectoryPage(page.m.pPayload, page.m.usPayloadLength, &listed));
  ASSERT_EQ(listed.ucCount, 1);
  EXPECT_EQ(listed.aGames[0].usPort, 5000);
  std::vector<uint8_t> id_payload(4);
  net_put_u32(id_payload.data(), id);
  send_to_server(joiner, rvz(NET_RVZ_ADDRESS_QUERY, cookie, id_payload));
  const tRvzReply where = rvz_reply(joiner);
  ASSERT_TRUE(where.ok && where.m.ucType == NET_RVZ_GAME_ADDRESS);
  tNetRvzGameAddress address;
  ASSERT_TRUE(NetRvzDecodeGameAddress(where.m.pPayload, where.m.usPayloadLength, &address));
  EXPECT_EQ(address.address.usPort, 5000);
  // 30 joins and a relay from the attacker's own addresses: the host gets
  // what is forwarded, and the relayed frames.
  tNetRvzJoin j{};
  j.uiGameId = id;
  j.ullJoinToken = 99;
  std::vector<uint8_t> join(208);
  ASSERT_TRUE(NetRvzEncodeJoin(join.data(), NET_RVZ_JOIN_REQUEST, &j));
  for (int i = 0; i < 30; i++) {
    send_to_server(joiner, rvz(NET_RVZ_JOIN_REQUEST, cookie, join));
    ASSERT_EQ(rvz_reply(joiner).m.ucType, NET_RVZ_JOIN_ANSWER);
  }
  int forwarded = 0;
  while (forwarded < 30 && rvz_reply(host).m.ucType == NET_RVZ_JOIN_FORWARDED) forwarded++;
  EXPECT_EQ(forwarded, 30);
  std::vector<uint8_t> relay(12);
  net_put_u32(relay.data(), id);
  net_put_u64(relay.data() + 4, 99);
  send_to_server(joiner, rvz(NET_RVZ_RELAY_REQUEST, cookie, relay));
  const tRvzReply allocation = rvz_reply(joiner);
  ASSERT_TRUE(allocation.ok && allocation.m.ucType == NET_RVZ_RELAY_FOR_JOINER);
  tNetRvzRelayAllocation a;
  ASSERT_TRUE(NetRvzDecodeRelayAllocation(allocation.m.pPayload, 40, &a));
  EXPECT_EQ(a.peer.usPort, 5000);
  ASSERT_EQ(rvz_reply(host).m.ucType, NET_RVZ_RELAY_FOR_HOST);
  std::vector<uint8_t> frame(1048, 0x5A);
  net_put_u32(frame.data(), NET_RELAY_MAGIC);
  net_put_u32(frame.data() + 4, a.uiRelaySessionId);
  net_put_u64(frame.data() + 8, a.ullRelayToken);
  net_put_u16(frame.data() + 16, 1028);
  net_put_u16(frame.data() + 18, 0);
  for (int i = 0; i < 20; i++) send_to_server(joiner, frame);
  int relayed = 0;
  while (relayed < 20 && SpoofedNetwork::receive(host).size() == frame.size()) relayed++;
  EXPECT_EQ(relayed, 20);

  // The victim's own request comes back after everything the server sent
  // it before: all it got is the check in answer to the forged refresh.
  send_to_server(victim, rvz(NET_RVZ_DIRECTORY_QUERY, 0, query, 77));
  std::vector<tRvzReply> to_victim;
  for (;;) {
    to_victim.push_back(rvz_reply(victim));
    ASSERT_FALSE(to_victim.back().bytes.empty()) << "the victim's own answer never came";
    if (to_victim.back().ok && to_victim.back().m.usSequence == 77) break;
  }
  ASSERT_EQ(to_victim.size(), 2u);
  EXPECT_EQ(to_victim[0].error(), NET_RVZ_ERROR_ADDRESS_CHECK);
  EXPECT_LE(to_victim[0].bytes.size(), forged.size());
  std::printf("spoofed refresh: %zu bytes sent in the victim's name, %zu bytes answered to it\n", forged.size(),
              to_victim[0].bytes.size());

  // The abuse log: a prefix that floods the server with unproven requests
  // is named (its address checks beyond 100 are dropped).
  const std::vector<uint8_t> flood = rvz(NET_RVZ_DIRECTORY_QUERY, 0, query);
  for (int i = 0; i < 1000; i++)
    net.spoof(("10.77.60." + std::to_string(1 + i % 200)).c_str(), 5000, "10.77.0.1", 7778, flood.data(), flood.size());
  EXPECT_TRUE(server.wait_for("zantor-rendezvous: rate-limited 10.77.60.0/24: ")) << server.output();
}

// 6000 directory queries a second forged from random 10.77.x.y sources
// while ten new clients ask for their first answer, against the server
// core on a clock this test runs (so that the verdict does not depend on
// how fast the machine floods). Before, all unproven sources shared one
// budget of 2000 checks a second and the flood used it up.
TEST(SpoofedFlood, NewClientsGetTheirAddressCheckWhileForgedSourcesFloodTheServer) {
  SpoofedNetwork net;
  if (!net.ok()) GTEST_SKIP() << "no network namespaces or raw sockets here";
  uint64_t clock = 100000, random_state = 5;
  tTestTransport side;
  side.pClock = &clock;
  side.pUdp = open_udp(net, net.in(), 7778);
  ASSERT_TRUE(side.pUdp);
  tNetTransportOps ops = side.ops();
  tNetRelayServer* server = NetRelayServerCreate(&ops, test_random_bytes, &random_state);
  std::vector<std::string> reports;
  NetRelayServerSetAbuseLog(
      server,
      [](void* user, const tNetAddress* key, int bits, bool checks, uint64_t dropped) {
        char line[96];
        std::snprintf(line, sizeof line, "%u.%u.%u.%u/%d %s %llu", key->aAddress[0], key->aAddress[1], key->aAddress[2],
                      key->aAddress[3], bits, checks ? "checks" : "requests", static_cast<unsigned long long>(dropped));
        static_cast<std::vector<std::string>*>(user)->push_back(line);
      },
      &reports);
  std::vector<int> clients;
  for (int i = 0; i < 10; i++) {
    // Nine beside the flood, one inside a flooded /24.
    const std::string ip = i == 9 ? "10.77.9.4" : "10.77.0." + std::to_string(10 + i);
    ASSERT_TRUE(net.add_address(ip.c_str()));
    clients.push_back(net.udp(ip.c_str(), 5000));
    ASSERT_GE(clients.back(), 0);
  }
  const std::vector<uint8_t> query = rvz(NET_RVZ_DIRECTORY_QUERY, 0, std::vector<uint8_t>(20, 0));
  int handled = 0, sent = 0;
  auto pump_all = [&] {
    // Everything sent so far is handled before the clock moves on.
    for (int wait = 0; handled < sent && wait < 5000; wait++) {
      const int n = NetRelayServerPump(server);
      handled += n;
      if (!n) settle(side, side);
    }
  };
  uint64_t state = 11;
  for (int i = 0; i < 6000; i++) {
    uint8_t b[2];
    test_random_bytes(&state, b, 2);
    const std::string from = "10.77." + std::to_string(1 + b[0] % 200) + "." + std::to_string(1 + b[1] % 254);
    sent += net.spoof(from.c_str(), 5000, "10.77.0.1", 7778, query.data(), query.size());
    if (i % 600 == 350) sent += send_to_server(clients[static_cast<size_t>(i / 600)], query);
    if (i % 100 == 99) {
      pump_all();
      clock += 16;
    }
  }
  pump_all();
  ASSERT_EQ(handled, sent);
  for (size_t i = 0; i < clients.size(); i++) {
    const tRvzReply r = rvz_reply(clients[i], 5000);
    EXPECT_EQ(r.error(), NET_RVZ_ERROR_ADDRESS_CHECK) << "client " << i << " got no answer";
    EXPECT_LE(r.bytes.size(), query.size());
  }
  tNetRelayServerStats st;
  NetRelayServerStats(server, &st);
  EXPECT_EQ(st.ullRateLimited, 0u);  // about 30 a second for each forged /24
  EXPECT_TRUE(reports.empty());
  std::printf("forged flood: %d requests of %zu bytes, %llu answers (each an address check of at most %zu bytes)\n",
              sent, query.size(), static_cast<unsigned long long>(st.ullSent), query.size());

  // One /24 flooded on its own: 100 checks, then 50 a second; the abuse
  // log names it at its first drop, then once a minute with the count.
  for (int i = 0; i < 300; i++) {
    sent += net.spoof("10.77.250.7", 5000, "10.77.0.1", 7778, query.data(), query.size());
    if (i % 50 == 49) pump_all();
  }
  ASSERT_EQ(handled, sent);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "10.77.250.0/24 checks 1");
  clock += NET_SERVER_ABUSE_REPORT_MS;
  NetRelayServerPump(server);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], "10.77.250.0/24 checks 199");

  NetRelayServerDestroy(server);
  udp_transport_close(side.pUdp);
}

}  // namespace
