// The rendezvous client against the real server core over the in-memory
// network with a fake clock: registration (with the address check), pages,
// LAN discovery, joins with probes, the relay fallback, the relay limit,
// expiry, and two joiners at once.
#include "net/rendezvous_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_wire.h"
#include "net/rendezvous_server.h"
#include "tests/net/memory_transport.h"
#include "tests/net/session_support.h"

namespace {

// Holds the game by value so that game_info(...).ptr() works within one call: the temporary lives
// until the end of the full expression, and the pointer must not be kept beyond it.
struct tInfo {
  tNetGameInfo g;
  const tNetGameInfo* ptr() const { return &g; }
};
// The value initialisation leaves uiGameId and usPort at 0 and fills szSessionName with zeros.
// memcpy writes no terminator, so those zeros end the name. Callers must pass strings that fit the
// fields.
tInfo game_info(const char* title = "ANNA'S GAME", const char* session = "unknown") {
  tInfo i{};
  tNetGameInfo& g = i.g;
  g.usTickRate = 36;
  g.ucPlayers = 1;
  g.ucMaxPlayers = 8;
  std::strcpy(g.szTitle, title);
  std::strcpy(g.szTrackLabel, "TRACK1.TRK");
  std::memcpy(g.szSessionName, session, std::strlen(session));
  return i;
}

// The length is tested first because net_get_u32 reads four bytes. Probes and answers share this
// magic, so a drop rule built on it stops both.
bool is_probe(const uint8_t* b, int n) { return n >= 4 && net_get_u32(b) == NET_PNC_MAGIC; }

struct tNode {
  int nNode;
  tNetEndpoint* pEndpoint;
  tNetRvzClient* pClient;
};

struct Rendezvous : ::testing::Test {
  MemoryNet net{31, 500000};
  uint64_t random_state = 3;
  int server_node = net.add_node("10.9.9.9:7778");
  tNetRelayServer* server = nullptr;
  // Kept in the order of add, so a test that adds its host first finds it at nodes[0] and the
  // joiner at nodes[1].
  std::vector<tNode> nodes;

  void SetUp() override {
    tNetTransportOps o = net.ops(server_node);
    server = NetRelayServerCreate(&o, test_random_bytes, &random_state);
  }
  // Each client was created on its endpoint, so it is destroyed before it.
  void TearDown() override {
    for (tNode& n : nodes) {
      NetRvzClientDestroy(n.pClient);
      NetEndpointDestroy(n.pEndpoint);
    }
    NetRelayServerDestroy(server);
  }
  // A node with a rendezvous client; its own address is its node address.
  tNetRvzClient* add(const char* endpoint, bool with_server = true, uint16_t discovery = 0) {
    tNode n;
    n.nNode = net.add_node(endpoint);
    tNetTransportOps o = net.ops(n.nNode);
    n.pEndpoint = NetEndpointCreate(&o);
    // A null server address gives a client that cannot register; the LAN test and the host that
    // leaves quietly use it.
    n.pClient = NetRvzClientCreate(n.pEndpoint, with_server ? &net.address(server_node) : nullptr, test_random_bytes,
                                   &random_state);
    NetRvzClientSetHosts(n.pClient, &net.address(n.nNode), 1);
    if (discovery) NetRvzClientEnableDiscovery(n.pClient, discovery);
    nodes.push_back(n);
    return n.pClient;
  }
  // Time moves first, then the server runs, then each node's endpoint before its client. A request
  // that a client sends during one frame is therefore handled by the server in the next frame at
  // the earliest, which is why the tests allow several frames per exchange. With the default 10
  // ms, step(300) covers 3 s.
  void step(int frames = 1, uint64_t ms = 10) {
    for (int f = 0; f < frames; f++) {
      net.advance(ms);
      NetRelayServerPump(server);
      for (tNode& n : nodes) {
        NetEndpointPump(n.pEndpoint);
        NetRvzClientPump(n.pClient);
      }
    }
  }
  int sends_from(tNetRvzClient* c) {
    for (tNode& n : nodes)
      if (n.pClient == c) {
        int k = 0;
        for (const tMemorySend& s : net.log()) k += s.nFromNode == n.nNode;
        return k;
      }
    return 0;
  }
};

TEST_F(Rendezvous, HostRegistersAClientListsAndJoinsDirectly) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  ASSERT_TRUE(NetRvzClientHostGame(host, game_info().ptr()));
  step(3);
  EXPECT_TRUE(host->bRegistered);  // after the address check's round trip
  uint32_t id = 0;
  ASSERT_TRUE(NetRvzClientGameId(host, &id));
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  NetRvzClientReset(joiner, nullptr);
  step(3);
  ASSERT_TRUE(NetRvzClientListingReady(joiner));
  ASSERT_EQ(NetRvzClientGameCount(joiner), 1);
  tNetGameInfo g;
  ASSERT_TRUE(NetRvzClientGetGame(joiner, 0, &g));
  EXPECT_EQ(g.uiGameId, id);
  EXPECT_STREQ(g.szTitle, "ANNA'S GAME");
  ASSERT_TRUE(NetRvzClientJoinGame(joiner, id));
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_CONNECTING);
  step(10);
  tNetAddress peer;
  ASSERT_EQ(NetRvzClientRouteState(joiner, &peer), NET_ROUTE_DIRECT);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(nodes[0].nNode)));
  // The host refreshes every 10 s; a game that stops refreshing expires.
  step(300, 100);
  // 300 frames of 100 ms are 30 s, a whole registration lifetime, so the entry still being there
  // shows that the refreshes extended it.
  tNetRelayServerStats st;
  NetRelayServerStats(server, &st);
  EXPECT_EQ(st.uiRegistrations, 1u);
  net.set_cut_off(nodes[0].nNode, true);
  // 31 s without contact is longer than the 30 s lifetime, wherever in its 10 s refresh cycle the
  // host was cut off. The expiry counter shows that the entry timed out rather than being removed
  // by a leave.
  step(310, 100);
  NetRelayServerStats(server, &st);
  EXPECT_EQ(st.uiRegistrations, 0u);
  EXPECT_EQ(st.ullExpiredRegistrations, 1u);
}

TEST_F(Rendezvous, ListingsComePageByPage) {
  for (int i = 0; i < 30; i++) {
    tNetRvzClient* h = add(("10.1.0." + std::to_string(i + 1) + ":7777").c_str());
    NetRvzClientHostGame(h, game_info(("GAME " + std::to_string(i)).c_str()).ptr());
  }
  step(3);
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  NetRvzClientReset(joiner, nullptr);
  // A page holds at most 12 games, so 30 games need at least three pages, each with its own query
  // and reply.
  step(6);
  ASSERT_TRUE(NetRvzClientListingReady(joiner));
  EXPECT_EQ(NetRvzClientGameCount(joiner), 30);
  // A page of the wrong number is ignored and asked for again a second later.
  NetRvzClientReset(joiner, nullptr);
  // The query for page 0 is already on its way, so its reply no longer matches the page the client
  // expects. Nothing of it may be stored, hence the count of 0 below.
  joiner->usPage = 1;
  step(3);
  EXPECT_FALSE(NetRvzClientListingReady(joiner));
  EXPECT_EQ(NetRvzClientGameCount(joiner), 0);
  joiner->usPage = 0;
  step(110);
  EXPECT_TRUE(NetRvzClientListingReady(joiner));
  EXPECT_EQ(NetRvzClientGameCount(joiner), 30);
}

TEST_F(Rendezvous, BlockedProbesFallBackToTheRelayAndItsLimitIsReported) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  NetRvzClientHostGame(host, game_info().ptr());
  step(3);
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  NetRvzClientReset(joiner, nullptr);
  step(3);
  uint32_t id;
  NetRvzClientGameId(host, &id);
  // Only packets with the probe magic are lost, so the join, the relay request and the data still
  // get through.
  net.set_drop_rule([](const tNetAddress&, const tNetAddress&, const uint8_t* b, int n) { return is_probe(b, n); });
  ASSERT_TRUE(NetRvzClientJoinGame(joiner, id));
  // 2.9 s of probing is not enough to give up and 3.1 s is, which puts the change to the relay at
  // about 3 s.
  step(290);
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_CONNECTING);
  step(20);
  tNetAddress peer;
  ASSERT_EQ(NetRvzClientRouteState(joiner, &peer), NET_ROUTE_RELAY_READY);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(nodes[0].nNode)));
  // Data frames between the two now travel through the server.
  tNetConnection* to_host = NetConnectionCreate(nodes[1].pEndpoint, &peer, 0, 0);
  // Addressed to the joiner, not the server: the relayed frames have to arrive here as if they
  // came straight from the joiner.
  tNetConnection* to_joiner = NetConnectionCreate(nodes[0].pEndpoint, &net.address(nodes[1].nNode), 0, 0);
  const std::vector<uint8_t> payload(1000, 1);
  for (int i = 0; i < 20; i++) NetConnectionSend(to_host, NET_MSG_INPUT, 0, payload.data(), 1000);
  step(2);
  tNetReceivedMessage m;
  int got = 0;
  while (NetConnectionReceive(to_joiner, &m)) got++;
  EXPECT_EQ(got, 20);
  tNetRelayServerStats st;
  NetRelayServerStats(server, &st);
  // Index 0 counts the direction from joiner to host. Two 1000-byte payloads do not fit one
  // 1200-byte datagram, so 20 messages make 20 frames.
  EXPECT_EQ(st.aRelayFrames[0], 20u);
  // More than 98,304 bytes a second exceed the relay's limit.
  for (int i = 0; i < 8; i++) {
    // 8 rounds of 60 sends are 480,000 payload bytes within 80 ms of fake time, nearly five times
    // a second's allowance.
    for (int k = 0; k < 60; k++) NetConnectionSend(to_host, NET_MSG_INPUT, 0, payload.data(), 1000);
    step(1);
  }
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_RELAY_LIMIT);
  NetRelayServerStats(server, &st);
  EXPECT_GT(st.ullRelayDropped, 0u);
}

TEST_F(Rendezvous, WithoutARelayAllocationTheRouteFails) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  NetRvzClientHostGame(host, game_info().ptr());
  step(3);
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  NetRvzClientReset(joiner, nullptr);
  step(3);
  uint32_t id;
  NetRvzClientGameId(host, &id);
  // Everything sent to the joiner is lost as well as every probe, while its own requests still
  // leave. The server's replies, a relay allocation among them, never arrive.
  net.set_drop_rule([this](const tNetAddress&, const tNetAddress& to, const uint8_t* b, int n) {
    return is_probe(b, n) || net_endpoint_equal(&to, &net.address(nodes[1].nNode));
  });
  ASSERT_TRUE(NetRvzClientJoinGame(joiner, id));
  // 3.05 s is just past the probing time, so the relay has been asked for; the 10 s after it use
  // up the wait for an answer.
  step(305);
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_RELAY_REQUESTED);
  step(1000);
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_FAILED);
}

TEST_F(Rendezvous, TwoJoinersAtOnceBothFindTheirDirectPath) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  NetRvzClientHostGame(host, game_info().ptr());
  step(3);
  uint32_t id;
  NetRvzClientGameId(host, &id);
  tNetRvzClient* first = add("10.0.0.3:5000");
  tNetRvzClient* second = add("10.0.0.4:5000");
  // The host's own probes are lost: each joiner needs the host to answer its
  // probes, which it does only for addresses of that joiner's join.
  net.set_drop_rule([this](const tNetAddress& from, const tNetAddress&, const uint8_t* b, int n) {
    // Byte 16 of a probe packet is its kind, so the host's answers still pass and only its own
    // probes are lost.
    return is_probe(b, n) && net_endpoint_equal(&from, &net.address(nodes[0].nNode)) && b[16] == NET_PNC_PROBE;
  });
  for (tNetRvzClient* j : {first, second}) {
    NetRvzClientReset(j, nullptr);
  }
  step(3);
  ASSERT_TRUE(NetRvzClientJoinGame(first, id));
  // Both joins are made before a frame runs, so the host has to keep two at the same time. If the
  // second displaced the first, the first joiner's probes would go unanswered.
  ASSERT_TRUE(NetRvzClientJoinGame(second, id));
  step(20);
  EXPECT_EQ(NetRvzClientRouteState(first, nullptr), NET_ROUTE_DIRECT);
  EXPECT_EQ(NetRvzClientRouteState(second, nullptr), NET_ROUTE_DIRECT);
}

TEST_F(Rendezvous, ProbesFromOwnOrUnrelatedAddressesAreIgnored) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  NetRvzClientHostGame(host, game_info().ptr());
  step(3);
  uint32_t id;
  NetRvzClientGameId(host, &id);
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  // Real probes are held back until the candidates are known; otherwise the route could turn
  // direct before the injected packets arrive.
  net.set_drop_rule([](const tNetAddress&, const tNetAddress&, const uint8_t* b, int n) { return is_probe(b, n); });
  NetRvzClientJoinGame(joiner, id);
  step(3);
  ASSERT_TRUE(joiner->bCandidates);
  net.set_drop_rule(nullptr);
  // Game id and token are right, so the sender's address alone decides whether this answer counts.
  tNetProbe answer{id, joiner->ullJoinToken, NET_PNC_ANSWER};
  uint8_t bytes[NET_PNC_SIZE];
  NetPncBuild(bytes, &answer);
  net.inject(nodes[1].nNode, memory_address("10.0.0.99:7777"), bytes, NET_PNC_SIZE);  // unrelated
  net.inject(nodes[1].nNode, net.address(nodes[1].nNode), bytes, NET_PNC_SIZE);       // its own address
  // Only the joiner's endpoint is pumped: the clock stands still and the host cannot answer, so a
  // change of route can come only from the injected packets.
  NetEndpointPump(nodes[1].pEndpoint);
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_CONNECTING);
  net.inject(nodes[1].nNode, net.address(nodes[0].nNode), bytes, NET_PNC_SIZE);  // a candidate
  NetEndpointPump(nodes[1].pEndpoint);
  EXPECT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_DIRECT);
}

TEST_F(Rendezvous, LanDiscoveryListsReplacesAndForgetsGames) {
  tNetRvzClient* host = add("10.0.0.2:7777", false, 7777);
  ASSERT_TRUE(NetRvzClientHostGame(host, game_info("ANNA'S GAME", "FRIENDS").ptr()));
  tNetRvzClient* joiner = add("10.0.0.3:7777", false, 7777);
  net.clear_log();
  NetRvzClientReset(joiner, nullptr);
  EXPECT_EQ(sends_from(joiner), 2);  // broadcast and loopback on 7777
  step(2);
  ASSERT_EQ(NetRvzClientGameCount(joiner), 1);
  tNetGameInfo g;
  NetRvzClientGetGame(joiner, 0, &g);
  // game_info leaves the port at 0, so the port listed here was filled in on the way.
  EXPECT_EQ(g.usPort, 7777);
  EXPECT_EQ(g.uiGameId, host->uiLanGameId);
  step(250);  // answers to the queries every 2 s update the one entry
  EXPECT_EQ(NetRvzClientGameCount(joiner), 1);
  ASSERT_TRUE(NetRvzClientJoinGame(joiner, g.uiGameId));
  tNetAddress peer;
  // The route is direct without a frame in between: a game found on the LAN needs no probes.
  EXPECT_EQ(NetRvzClientRouteState(joiner, &peer), NET_ROUTE_DIRECT);
  EXPECT_TRUE(net_endpoint_equal(&peer, &net.address(nodes[0].nNode)));
  // A filter that does not match the session name hears nothing.
  NetRvzClientReset(joiner, "STRANGERS");
  step(5);
  EXPECT_EQ(NetRvzClientGameCount(joiner), 0);
  NetRvzClientReset(joiner, "FRIENDS");
  step(5);
  EXPECT_EQ(NetRvzClientGameCount(joiner), 1);
  // After 6 s of silence the game is forgotten.
  net.set_cut_off(nodes[0].nNode, true);
  step(70, 100);
  EXPECT_EQ(NetRvzClientGameCount(joiner), 0);
  // Another discovery port doubles the queries.
  tNetRvzClient* other = add("10.0.0.4:7790", false, 7790);
  net.clear_log();
  NetRvzDiscoveryBroadcast(other);
  EXPECT_EQ(sends_from(other), 4);
}

TEST_F(Rendezvous, RelayAllocationOfAnotherSessionIsIgnoredAndUnregisteredHostsLeaveQuietly) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  NetRvzClientHostGame(host, game_info().ptr());
  step(3);
  uint32_t id;
  NetRvzClientGameId(host, &id);
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  net.set_drop_rule([](const tNetAddress&, const tNetAddress&, const uint8_t* b, int n) { return is_probe(b, n); });
  NetRvzClientJoinGame(joiner, id);
  step(320);
  ASSERT_EQ(NetRvzClientRouteState(joiner, nullptr), NET_ROUTE_RELAY_READY);
  const uint32_t session = joiner->uiRelaySession;
  // A well-formed allocation with the right game and peer, injected below as coming from the
  // server, so that neither its form nor its sender is a reason to ignore it.
  tNetRvzRelayAllocation other{id, session + 1, 12345, net.address(nodes[0].nNode)};
  uint8_t payload[40], message[80];
  NetRvzEncodeRelayAllocation(payload, &other);
  int n = NetRvzBuildMessage(message, sizeof message, 1, 0, NET_RVZ_RELAY_FOR_JOINER, payload, 40);
  net.inject(nodes[1].nNode, net.address(server_node), message, n);
  NetEndpointPump(nodes[1].pEndpoint);
  EXPECT_EQ(joiner->uiRelaySession, session);

  // A host that never got registered sends no leave when destroyed.
  tNetRvzClient* lonely = add("10.0.0.5:7777", false);
  NetRvzClientHostGame(lonely, game_info().ptr());
  net.clear_log();
  NetRvzClientDestroy(lonely);
  // TearDown still walks over this node, and the null keeps it from destroying the client a second
  // time.
  nodes.back().pClient = nullptr;
  EXPECT_TRUE(net.log().empty());
}

// A host behind a NAT whose port changes: its next refresh comes from the
// new port and gets an address check there; the host registers again with
// that cookie and keeps its game, now listed at the new port.
TEST_F(Rendezvous, AHostWhosePortChangesProvesTheNewOneAndKeepsItsGame) {
  tNetRvzClient* host = add("10.0.0.2:7777");
  ASSERT_TRUE(NetRvzClientHostGame(host, game_info().ptr()));
  step(3);
  ASSERT_TRUE(host->bRegistered);
  const uint32_t id = host->uiGameId;
  const uint64_t session = host->ullSessionId;
  // The client is not told of the move; its next refresh, due within the 11 s below, is what shows
  // the server the new port.
  net.move_node(nodes[0].nNode, "10.0.0.2:40001");
  step(1100);  // past the next refresh
  EXPECT_TRUE(host->bRegistered);
  EXPECT_EQ(host->uiGameId, id);
  EXPECT_EQ(host->ullSessionId, session);
  tNetRvzClient* joiner = add("10.0.0.3:5000");
  NetRvzClientReset(joiner, nullptr);
  step(3);
  tNetGameInfo g;
  ASSERT_TRUE(NetRvzClientGetGame(joiner, 0, &g));
  EXPECT_EQ(g.uiGameId, id);
  EXPECT_EQ(g.usPort, 40001);
  step(3000);  // a registration that is not refreshed lives 30 s
  EXPECT_TRUE(NetRvzClientGetGame(joiner, 0, &g));
  EXPECT_EQ(g.uiGameId, id);
}

}  // namespace
