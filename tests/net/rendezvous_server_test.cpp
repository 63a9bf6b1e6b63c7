// The rendezvous and relay server core over the in-memory network with a
// fake clock: address checks, registrations and their limits, directory
// pages, join brokering, relay sessions and their bandwidth limit, and the
// request rate limit.
#include "net/rendezvous_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_endpoint.h"
#include "net/net_wire.h"
#include "tests/net/memory_transport.h"
#include "tests/net/session_support.h"

namespace {

struct tReply {
  uint8_t type;
  uint16_t sequence;
  uint64_t session;
  std::vector<uint8_t> payload;
  size_t length;
  tNetAddress from;
};

struct Server : ::testing::Test {
  MemoryNet net{21, 100000};
  uint64_t random_state = 9;
  int server_node = net.add_node("10.9.9.9:7778");
  tNetRelayServer* server = nullptr;

  void SetUp() override {
    tNetTransportOps o = net.ops(server_node);
    server = NetRelayServerCreate(&o, test_random_bytes, &random_state);
    ASSERT_TRUE(server);
  }
  void TearDown() override { NetRelayServerDestroy(server); }

  int node(const char* endpoint) { return net.add_node(endpoint); }
  void send(int from, const std::vector<uint8_t>& bytes) {
    tNetTransportOps o = net.ops(from);
    o.send(o.pUser, &net.address(server_node), bytes.data(), static_cast<int>(bytes.size()));
  }
  std::vector<uint8_t> message(uint8_t type, const std::vector<uint8_t>& payload, uint64_t session, uint16_t seq = 1) {
    std::vector<uint8_t> out(NET_MAX_DATAGRAM);
    int n = NetRvzBuildMessage(out.data(), NET_MAX_DATAGRAM, seq, session, type, payload.data(),
                               static_cast<int>(payload.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }
  // Sends a request carrying the node's cookie and pumps the server.
  void request(int from, uint8_t type, const std::vector<uint8_t>& payload, uint16_t seq = 1) {
    send(from, message(type, payload, NetRelayServerCookie(server, &net.address(from)), seq));
    NetRelayServerPump(server);
  }
  std::vector<tReply> replies(int at) {
    std::vector<tReply> out;
    tNetTransportOps o = net.ops(at);
    uint8_t buf[NET_RECEIVE_BUFFER];
    tNetAddress from;
    int n;
    while ((n = o.recv(o.pUser, &from, buf, sizeof buf)) > 0) {
      tNetRvzMessage m;
      if (!NetRvzParseMessage(buf, n, &m)) {
        out.push_back({0, 0, 0, std::vector<uint8_t>(buf, buf + n), static_cast<size_t>(n), from});
        continue;
      }
      out.push_back({m.ucType, m.usSequence, m.ullSessionId,
                     std::vector<uint8_t>(m.pPayload, m.pPayload + m.usPayloadLength), static_cast<size_t>(n), from});
    }
    return out;
  }
  static uint32_t error_code(const tReply& r) { return r.type == NET_RVZ_ERROR ? net_get_u32(r.payload.data()) : 0; }

  std::vector<uint8_t> register_payload(uint64_t token, const char* session_name = "OPEN") {
    tNetRvzRegister r{};
    r.ullHostToken = token;
    r.info.usTickRate = 36;
    r.info.ucPlayers = 1;
    r.info.ucMaxPlayers = 8;
    std::strcpy(r.info.szTitle, "HOST'S GAME");
    std::strcpy(r.info.szTrackLabel, "TRACK1.TRK");
    std::memcpy(r.info.szSessionName, session_name, std::strlen(session_name));
    r.nAddresses = 1;
    r.aAddresses[0] = memory_address("192.168.1.5:7777");
    std::vector<uint8_t> p(265);
    NetRvzEncodeRegister(p.data(), &r);
    return p;
  }
  // Registers a game from `host`; its id and session id.
  std::pair<uint32_t, uint64_t> host_game(int host, uint64_t token, const char* session_name = "OPEN") {
    request(host, NET_RVZ_REGISTER, register_payload(token, session_name));
    for (const tReply& r : replies(host))
      if (r.type == NET_RVZ_REGISTERED) return {net_get_u32(r.payload.data()), r.session};
    return {0, 0};
  }
  std::vector<uint8_t> join_payload(uint32_t id, uint64_t token) {
    tNetRvzJoin j{};
    j.uiGameId = id;
    j.ullJoinToken = token;
    j.nAddresses = 1;
    j.aAddresses[0] = memory_address("192.168.7.7:6000");
    std::vector<uint8_t> p(208);
    NetRvzEncodeJoin(p.data(), NET_RVZ_JOIN_REQUEST, &j);
    return p;
  }
  std::vector<uint8_t> relay_request(uint32_t id, uint64_t token) {
    std::vector<uint8_t> p(12);
    net_put_u32(p.data(), id);
    net_put_u64(p.data() + 4, token);
    return p;
  }
  std::vector<uint8_t> query(uint16_t page, const char* key = nullptr) {
    std::vector<uint8_t> p(20, 0);
    net_put_u16(p.data(), page);
    if (key) {
      p[2] = 1;
      std::memcpy(p.data() + 4, key, std::strlen(key));
    }
    return p;
  }
};

TEST_F(Server, UnverifiedSourcesGetNoMoreBytesThanTheySent) {
  int host = node("10.0.0.2:7777"), client = node("10.0.0.3:5000");
  ASSERT_NE(host_game(host, 11).first, 0u);
  for (int i = 0; i < 20; i++) host_game(node(("10.1.0." + std::to_string(i + 1) + ":7777").c_str()), 100 + i);
  // A directory query, a join request and a relay request without the
  // cookie: each gets only the 32-byte address check.
  for (auto [type, payload] :
       std::vector<std::pair<uint8_t, std::vector<uint8_t>>>{{NET_RVZ_DIRECTORY_QUERY, query(0)},
                                                             {NET_RVZ_JOIN_REQUEST, join_payload(1, 5)},
                                                             {NET_RVZ_RELAY_REQUEST, relay_request(1, 5)},
                                                             {NET_RVZ_REGISTER, register_payload(77)}}) {
    const std::vector<uint8_t> m = message(type, payload, 0);
    send(client, m);
    NetRelayServerPump(server);
    std::vector<tReply> got = replies(client);
    ASSERT_EQ(got.size(), 1u) << int(type);
    EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_ADDRESS_CHECK);
    EXPECT_LE(got[0].length, m.size());
    EXPECT_EQ(got[0].session, NetRelayServerCookie(server, &net.address(client)));
  }
  EXPECT_TRUE(replies(host).empty());  // nothing was forwarded to the host
  // A header-only request of an unknown type is smaller than any error: no answer.
  send(client, message(40, {}, 0));
  NetRelayServerPump(server);
  EXPECT_TRUE(replies(client).empty());
  // Another address's cookie does not count here.
  int other = node("10.0.0.4:5000");
  send(other, message(NET_RVZ_DIRECTORY_QUERY, query(0), NetRelayServerCookie(server, &net.address(client))));
  NetRelayServerPump(server);
  std::vector<tReply> got = replies(other);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_ADDRESS_CHECK);
  // With its own cookie the source gets the page; the cookie lasts into the
  // next half minute, not further.
  net.advance(NET_SERVER_COOKIE_EPOCH_MS - net.now() % NET_SERVER_COOKIE_EPOCH_MS);
  uint64_t old_cookie = got[0].session;
  send(other, message(NET_RVZ_DIRECTORY_QUERY, query(0), old_cookie));
  NetRelayServerPump(server);
  got = replies(other);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, NET_RVZ_DIRECTORY_PAGE);
  EXPECT_EQ(got[0].payload[6], 12);
  net.advance(2 * NET_SERVER_COOKIE_EPOCH_MS);
  send(other, message(NET_RVZ_DIRECTORY_QUERY, query(0), old_cookie));
  NetRelayServerPump(server);
  got = replies(other);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_ADDRESS_CHECK);
}

TEST_F(Server, RegistrationLimitsAndExpiry) {
  int a = node("10.0.0.2:7000");
  auto [id, session] = host_game(a, 50);
  ASSERT_NE(id, 0u);
  // The same token from the same address is the same registration.
  auto again = host_game(a, 50);
  EXPECT_EQ(again.first, id);
  EXPECT_EQ(again.second, session);
  for (int port = 7001; port <= 7003; port++)
    EXPECT_NE(host_game(node(("10.0.0.2:" + std::to_string(port)).c_str()), 51 + port).first, 0u);
  int fifth = node("10.0.0.2:7004");
  request(fifth, NET_RVZ_REGISTER, register_payload(60));
  std::vector<tReply> got = replies(fifth);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_TOO_MANY_REGISTRATIONS);
  // IPv6 addresses of one /64 count as one address.
  for (int i = 1; i <= 4; i++)
    EXPECT_NE(host_game(node(("[2001:db8:1:2::" + std::to_string(i) + "]:7777").c_str()), 200 + i).first, 0u);
  int v6 = node("[2001:db8:1:2:ffff::9]:7777");
  request(v6, NET_RVZ_REGISTER, register_payload(300));
  got = replies(v6);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_TOO_MANY_REGISTRATIONS);
  EXPECT_NE(host_game(node("[2001:db8:1:3::1]:7777"), 301).first, 0u);  // the next /64
  // Refreshes keep a registration; without them it is gone after 30 s.
  tNetGameInfo info{};
  info.uiGameId = id;
  info.usTickRate = 36;
  info.ucPlayers = 2;
  info.ucMaxPlayers = 8;
  std::strcpy(info.szTitle, "HOST'S GAME");
  std::strcpy(info.szTrackLabel, "TRACK1.TRK");
  std::memcpy(info.szSessionName, "OPEN", 4);
  std::vector<uint8_t> refresh(85);
  NetRvzEncodeRefresh(refresh.data(), &info);
  net.advance(20000);
  send(a, message(NET_RVZ_REFRESH, refresh, session));
  NetRelayServerPump(server);
  got = replies(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, NET_RVZ_ACKNOWLEDGED);
  send(a, message(NET_RVZ_REFRESH, refresh, session + 1));
  NetRelayServerPump(server);
  got = replies(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_NOT_FOUND);
  net.advance(29999);
  NetRelayServerPump(server);
  tNetRelayServerStats st;
  NetRelayServerStats(server, &st);
  EXPECT_EQ(st.ullExpiredRegistrations, 8u);  // all but the refreshed one
  net.advance(1);
  NetRelayServerPump(server);
  NetRelayServerStats(server, &st);
  EXPECT_EQ(st.uiRegistrations, 0u);
}

TEST_F(Server, DirectoryPagesAndFilter) {
  for (int i = 0; i < 30; i++) {
    int h = node(("10.2.0." + std::to_string(i + 1) + ":7777").c_str());
    ASSERT_NE(host_game(h, 1000 + i, i % 3 ? "OPEN" : "FRIENDS").first, 0u);
  }
  int c = node("10.0.0.3:5000");
  request(c, NET_RVZ_DIRECTORY_QUERY, query(2), 17);
  std::vector<tReply> got = replies(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sequence, 17);
  tNetRvzDirectoryPage page;
  ASSERT_TRUE(NetRvzDecodeDirectoryPage(got[0].payload.data(), static_cast<int>(got[0].payload.size()), &page));
  EXPECT_EQ(page.ucCount, 6);  // games 24 to 29
  EXPECT_EQ(page.usPageCount, 3);
  EXPECT_EQ(page.usGameCount, 30);
  EXPECT_EQ(page.ucMore, 0);
  EXPECT_EQ(page.aGames[0].usPort, 7777);
  request(c, NET_RVZ_DIRECTORY_QUERY, query(0, "FRIENDS"));
  got = replies(c);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(NetRvzDecodeDirectoryPage(got[0].payload.data(), static_cast<int>(got[0].payload.size()), &page));
  EXPECT_EQ(page.usGameCount, 10);
  EXPECT_EQ(page.ucCount, 10);
}

TEST_F(Server, JoinsAreBrokeredAndRelaysNeedABrokeredJoin) {
  int host = node("10.0.0.2:7777"), joiner = node("10.0.0.3:5000"), stranger = node("10.0.0.4:5000");
  auto [id, session] = host_game(host, 42);
  // A relay request for a join the server never brokered is refused.
  request(joiner, NET_RVZ_RELAY_REQUEST, relay_request(id, 99));
  std::vector<tReply> got = replies(joiner);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_NOT_FOUND);
  EXPECT_TRUE(replies(host).empty());

  request(joiner, NET_RVZ_JOIN_REQUEST, join_payload(id, 99));
  std::vector<tReply> to_host = replies(host), to_joiner = replies(joiner);
  ASSERT_EQ(to_host.size(), 1u);
  ASSERT_EQ(to_joiner.size(), 1u);
  tNetRvzJoin j;
  ASSERT_EQ(to_host[0].type, NET_RVZ_JOIN_FORWARDED);
  EXPECT_EQ(to_host[0].session, session);
  ASSERT_TRUE(NetRvzDecodeJoin(to_host[0].payload.data(), 208, NET_RVZ_JOIN_FORWARDED, &j));
  ASSERT_EQ(j.nAddresses, 2);  // its own address and the one the server saw
  EXPECT_TRUE(net_endpoint_equal(&j.aAddresses[1], &net.address(joiner)));
  ASSERT_TRUE(NetRvzDecodeJoin(to_joiner[0].payload.data(), 208, NET_RVZ_JOIN_ANSWER, &j));
  ASSERT_EQ(j.nAddresses, 2);
  EXPECT_TRUE(net_endpoint_equal(&j.aAddresses[1], &net.address(host)));

  request(joiner, NET_RVZ_RELAY_REQUEST, relay_request(id, 99));
  to_host = replies(host);
  to_joiner = replies(joiner);
  ASSERT_EQ(to_host.size(), 1u);
  ASSERT_EQ(to_joiner.size(), 1u);
  tNetRvzRelayAllocation host_side, joiner_side;
  ASSERT_TRUE(NetRvzDecodeRelayAllocation(to_host[0].payload.data(), 40, &host_side));
  ASSERT_TRUE(NetRvzDecodeRelayAllocation(to_joiner[0].payload.data(), 40, &joiner_side));
  EXPECT_TRUE(net_endpoint_equal(&host_side.peer, &net.address(joiner)));
  EXPECT_TRUE(net_endpoint_equal(&joiner_side.peer, &net.address(host)));
  EXPECT_EQ(host_side.uiRelaySessionId, joiner_side.uiRelaySessionId);
  // The same request again gives the same allocation.
  request(joiner, NET_RVZ_RELAY_REQUEST, relay_request(id, 99));
  to_joiner = replies(joiner);
  ASSERT_TRUE(NetRvzDecodeRelayAllocation(to_joiner[0].payload.data(), 40, &joiner_side));
  EXPECT_EQ(joiner_side.ullRelayToken, host_side.ullRelayToken);
  replies(host);

  auto relay_frame = [&](int length) {
    std::vector<uint8_t> f(20 + static_cast<size_t>(length), 0x5A);
    net_put_u32(f.data(), NET_RELAY_MAGIC);
    net_put_u32(f.data() + 4, host_side.uiRelaySessionId);
    net_put_u64(f.data() + 8, host_side.ullRelayToken);
    net_put_u16(f.data() + 16, static_cast<uint16_t>(length));
    net_put_u16(f.data() + 18, 0);
    return f;
  };
  send(joiner, relay_frame(100));
  NetRelayServerPump(server);
  got = replies(host);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].length, 120u);
  // Somebody else with the right token is not a member.
  send(stranger, relay_frame(100));
  NetRelayServerPump(server);
  EXPECT_TRUE(replies(host).empty());
  // At 36 ticks a second a direction passes 144 frames in its first second.
  int passed = 0, notices = 0;
  for (int i = 0; i < 150; i++) {
    send(host, relay_frame(40));
    NetRelayServerPump(server);
    passed += static_cast<int>(replies(joiner).size());
    for (const tReply& r : replies(host)) notices += r.type == NET_RVZ_RELAY_LIMIT;
  }
  EXPECT_EQ(passed, 144);
  EXPECT_EQ(notices, 1);  // to the sender, once
  net.advance(1000);
  for (int i = 0; i < 200; i++) {
    send(host, relay_frame(40));
    NetRelayServerPump(server);
  }
  int arrived = 0;
  for (const tReply& r : replies(joiner)) arrived += r.type == 0;
  EXPECT_EQ(arrived, 144);
  // A relay needs its game's registration: once that is gone nothing passes.
  send(host, message(NET_RVZ_LEAVE,
                     {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                      static_cast<uint8_t>(id >> 24)},
                     session));
  net.advance(2000);
  NetRelayServerPump(server);
  replies(host);
  send(joiner, relay_frame(100));
  NetRelayServerPump(server);
  EXPECT_TRUE(replies(host).empty());
}

TEST_F(Server, RelayLimitNoticesComeAtMostOnceASecond) {
  int host = node("10.0.0.2:7777"), joiner = node("10.0.0.3:5000");
  auto [id, session] = host_game(host, 42);
  request(joiner, NET_RVZ_JOIN_REQUEST, join_payload(id, 7));
  request(joiner, NET_RVZ_RELAY_REQUEST, relay_request(id, 7));
  replies(host);
  tNetRvzRelayAllocation a;
  std::vector<tReply> got = replies(joiner);
  ASSERT_TRUE(NetRvzDecodeRelayAllocation(got.back().payload.data(), 40, &a));
  std::vector<uint8_t> f(60, 0);
  net_put_u32(f.data(), NET_RELAY_MAGIC);
  net_put_u32(f.data() + 4, a.uiRelaySessionId);
  net_put_u64(f.data() + 8, a.ullRelayToken);
  net_put_u16(f.data() + 16, 40);
  int notices = 0;
  for (int ms = 0; ms < 2500; ms += 5) {
    for (int i = 0; i < 2; i++) send(joiner, f);
    NetRelayServerPump(server);
    for (const tReply& r : replies(joiner)) notices += r.type == NET_RVZ_RELAY_LIMIT;
    net.advance(5);
  }
  EXPECT_GE(notices, 2);
  EXPECT_LE(notices, 3);
}

TEST_F(Server, BurstsOfFortyRequestsThenTwentyASecond) {
  int c = node("10.0.0.3:5000");
  int answered = 0;
  for (int i = 0; i < 45; i++) {
    request(c, NET_RVZ_DIRECTORY_QUERY, query(0));
    answered += static_cast<int>(replies(c).size());
  }
  EXPECT_EQ(answered, 40);
  net.advance(1000);
  answered = 0;
  for (int i = 0; i < 25; i++) {
    request(c, NET_RVZ_DIRECTORY_QUERY, query(0));
    answered += static_cast<int>(replies(c).size());
  }
  EXPECT_EQ(answered, 20);
  // Malformed datagrams get nothing.
  send(c, std::vector<uint8_t>(40, 0x11));
  NetRelayServerPump(server);
  EXPECT_TRUE(replies(c).empty());
}

// The attack of a host against a third address: one refresh forged from
// the victim, then joins and relays from the attacker's own addresses. The
// victim gets only the address check, and the game stays where it was;
// the host itself moves only by proving its new address.
TEST_F(Server, ARefreshFromAnotherAddressMovesNothingUntilTheHostProvesIt) {
  int host = node("10.0.0.2:5000"), victim = node("10.0.0.3:40000"), joiner = node("10.0.0.5:6000");
  int moved = node("10.0.0.2:5001");
  auto [id, session] = host_game(host, 42);
  ASSERT_NE(id, 0u);
  tNetGameInfo info{};
  info.uiGameId = id;
  info.usTickRate = 36;
  info.ucPlayers = 1;
  info.ucMaxPlayers = 8;
  std::strcpy(info.szTitle, "EVIL'S GAME");
  std::strcpy(info.szTrackLabel, "TRACK1.TRK");
  std::memcpy(info.szSessionName, "OPEN", 4);
  std::vector<uint8_t> refresh(85);
  NetRvzEncodeRefresh(refresh.data(), &info);
  const std::vector<uint8_t> forged = message(NET_RVZ_REFRESH, refresh, session);
  send(victim, forged);
  NetRelayServerPump(server);
  std::vector<tReply> got = replies(victim);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_ADDRESS_CHECK);
  EXPECT_LE(got[0].length, forged.size());
  // The directory and the address query still name the host, unchanged.
  int client = node("10.0.0.4:5000");
  request(client, NET_RVZ_DIRECTORY_QUERY, query(0));
  got = replies(client);
  tNetRvzDirectoryPage page;
  ASSERT_TRUE(NetRvzDecodeDirectoryPage(got[0].payload.data(), static_cast<int>(got[0].payload.size()), &page));
  EXPECT_EQ(page.aGames[0].usPort, 5000);
  EXPECT_STREQ(page.aGames[0].szTitle, "HOST'S GAME");
  // Joins and a relay from the attacker's own addresses reach the host only.
  for (int i = 0; i < 30; i++) request(joiner, NET_RVZ_JOIN_REQUEST, join_payload(id, 99));
  request(joiner, NET_RVZ_RELAY_REQUEST, relay_request(id, 99));
  tNetRvzRelayAllocation a{};
  for (const tReply& r : replies(joiner)) {
    if (r.type == NET_RVZ_RELAY_FOR_JOINER) {
      ASSERT_TRUE(NetRvzDecodeRelayAllocation(r.payload.data(), 40, &a));
    }
  }
  ASSERT_NE(a.uiRelaySessionId, 0u);
  EXPECT_TRUE(net_endpoint_equal(&a.peer, &net.address(host)));
  std::vector<uint8_t> frame(120, 0x5A);
  net_put_u32(frame.data(), NET_RELAY_MAGIC);
  net_put_u32(frame.data() + 4, a.uiRelaySessionId);
  net_put_u64(frame.data() + 8, a.ullRelayToken);
  net_put_u16(frame.data() + 16, 100);
  net_put_u16(frame.data() + 18, 0);
  for (int i = 0; i < 20; i++) {
    send(joiner, frame);
    NetRelayServerPump(server);
  }
  EXPECT_TRUE(replies(victim).empty());
  size_t to_host = 0;
  for (const tReply& r : replies(host)) to_host += r.type == 0;  // the relayed frames
  EXPECT_EQ(to_host, 20u);

  // The host's own move: its refresh from the new port gets the check,
  // its register with that cookie moves the game and its relay there.
  send(moved, message(NET_RVZ_REFRESH, refresh, session));
  NetRelayServerPump(server);
  got = replies(moved);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(error_code(got[0]), NET_RVZ_ERROR_ADDRESS_CHECK);
  send(moved, message(NET_RVZ_REGISTER, register_payload(42), got[0].session));
  NetRelayServerPump(server);
  got = replies(moved);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, NET_RVZ_REGISTERED);
  EXPECT_EQ(got[0].session, session);
  EXPECT_EQ(net_get_u32(got[0].payload.data()), id);
  send(joiner, frame);
  NetRelayServerPump(server);
  EXPECT_EQ(replies(moved).size(), 1u);
  EXPECT_TRUE(replies(host).empty());
  send(moved, message(NET_RVZ_REFRESH, refresh, session));
  NetRelayServerPump(server);
  got = replies(moved);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, NET_RVZ_ACKNOWLEDGED);
}

// Forged requests from many sources use up the address checks of the
// prefixes they forge, not those of a new client elsewhere; within its own
// prefix a source gets bursts of 100 checks, then 50 a second.
TEST_F(Server, AddressChecksAreBudgetedPerSourcePrefix) {
  std::vector<std::pair<tNetAddress, int>> reports;
  NetRelayServerSetAbuseLog(
      server,
      [](void* user, const tNetAddress* key, int bits, bool checks, uint64_t dropped) {
        if (checks)
          static_cast<std::vector<std::pair<tNetAddress, int>>*>(user)->push_back({*key, static_cast<int>(dropped)});
        (void)bits;
      },
      &reports);
  const std::vector<uint8_t> q = message(NET_RVZ_DIRECTORY_QUERY, query(0), 0);
  // 6000 forged queries a second from 10.1.x.y (256 prefixes); meanwhile
  // ten new clients ask, one of them in a flooded prefix.
  uint64_t state = 3;
  std::vector<int> clients;
  for (int i = 0; i < 6000; i++) {
    uint8_t b[2];
    test_random_bytes(&state, b, 2);
    tNetAddress from = memory_address(("10.1." + std::to_string(b[0]) + "." + std::to_string(b[1]) + ":5000").c_str());
    net.inject(server_node, from, q.data(), static_cast<int>(q.size()));
    if (i % 600 == 300) {
      const int k = static_cast<int>(clients.size());
      clients.push_back(node(("10." + std::to_string(k == 0 ? 1 : 20 + k) + ".0.7:5000").c_str()));
      send(clients.back(), q);
    }
    if (i % 200 == 199) {
      while (NetRelayServerPump(server) == NET_SERVER_DATAGRAMS_PER_PUMP) {
      }
      net.advance(30);
    }
  }
  tNetRelayServerStats st;
  NetRelayServerStats(server, &st);
  EXPECT_EQ(st.ullRateLimited, 0u);  // about 23 a prefix: within every budget
  for (size_t i = 0; i < clients.size(); i++) {
    std::vector<tReply> got = replies(clients[i]);
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(error_code(got[0]), NET_RVZ_ERROR_ADDRESS_CHECK);
  }
  // One prefix flooded on its own: 100 checks, then 50 a second; its
  // neighbour /24 is not touched. The abuse log names the prefix once at
  // the first drop, then once a minute with the count.
  int flooded = node("10.50.7.9:5000"), neighbour = node("10.50.8.9:5000");
  int answered = 0;
  for (int i = 0; i < 150; i++) {
    send(flooded, q);
    NetRelayServerPump(server);
    answered += static_cast<int>(replies(flooded).size());
  }
  EXPECT_EQ(answered, 100);
  send(neighbour, q);
  NetRelayServerPump(server);
  EXPECT_EQ(replies(neighbour).size(), 1u);
  net.advance(1000);
  answered = 0;
  for (int i = 0; i < 100; i++) {
    tNetAddress other = memory_address(("10.50.7." + std::to_string(i + 10) + ":6000").c_str());
    net.inject(server_node, other, q.data(), static_cast<int>(q.size()));
    NetRelayServerPump(server);
  }
  for (const tMemorySend& m : net.log()) answered += m.to.aAddress[2] == 7 && m.to.usPort == 6000;
  EXPECT_EQ(answered, 50);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, 1);
  EXPECT_EQ(reports[0].first.aAddress[2], 7);
  EXPECT_EQ(reports[0].first.aAddress[3], 0);
  net.advance(NET_SERVER_ABUSE_REPORT_MS);
  NetRelayServerPump(server);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].second, 49 + 50);
  net.advance(NET_SERVER_ABUSE_REPORT_MS);
  NetRelayServerPump(server);
  EXPECT_EQ(reports.size(), 2u);  // nothing more was dropped
  // A minute after its last report the prefix's next drop is reported at
  // once; what follows waits, and a server that stops reports it then.
  for (int i = 0; i < 120; i++) {
    send(flooded, q);
    NetRelayServerPump(server);
  }
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].second, 1);
  NetRelayServerFlushAbuseLog(server);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].second, 19);
}

}  // namespace
