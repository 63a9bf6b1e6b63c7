// Host and client sessions over the in-memory network: admission and every
// refusal reason, peer records, duplicate joins, rejoins, settings, and the
// records that must be freed so that fake joins cannot lock a game.
#include <gtest/gtest.h>

#include <cstring>

#include "net/net_wire.h"
#include "tests/net/net_test_frames.h"
#include "tests/net/session_support.h"

namespace {

// The first session message a raw client got back: type and payload.
struct tAnswer {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};
tAnswer answer_of(tTestClient& c) {
  tAnswer a;
  tNetReceivedMessage m;
  while (NetConnectionReceive(c.pConnection, &m)) {
    if (m.ucType != NET_MSG_JOIN_ACCEPT && m.ucType != NET_MSG_JOIN_REFUSAL) continue;
    a.type = m.ucType;
    a.payload.assign(m.aPayload, m.aPayload + m.usLength);
  }
  return a;
}

TEST(HostSession, JoinRequestsAreAdmittedOrRefusedWithTheirReason) {
  struct tCase {
    const char* what;
    std::vector<uint8_t> request;
    int reason;  // 0 admitted
  };
  auto with = [](std::vector<uint8_t> p, size_t at, uint8_t v) {
    p[at] = v;
    return p;
  };
  const std::vector<tCase> cases = {
      {"plain join", join_request("ALICE"), 0},
      {"protocol 2", join_request("ALICE", 1, 2), NET_REFUSE_PROTOCOL},
      {"3 local players", join_request("ALICE", 3), NET_REFUSE_INVALID_REQUEST},
      {"byte 3 set", with(join_request("ALICE"), 3, 1), NET_REFUSE_INVALID_REQUEST},
      {"empty name", join_request(""), NET_REFUSE_INVALID_REQUEST},
      {"gap in the name", with(join_request("AB"), 7, 'C'), NET_REFUSE_INVALID_REQUEST},
      {"control character", with(join_request("AB"), 5, 7), NET_REFUSE_INVALID_REQUEST},
      {"8 characters, byte 12 set", with(join_request("ABCDEFGH"), 12, 1), NET_REFUSE_INVALID_REQUEST},
      {"8 characters", join_request("ABCDEFGH"), 0},
  };
  for (const tCase& c : cases) {
    HostedGame game(8);
    int k = game.raw("10.0.0.2:5000");
    ASSERT_TRUE(NetConnectionSend(game.client(k).pConnection, NET_MSG_JOIN_REQUEST, 3, c.request.data(), 13));
    game.pump(4);  // the accept's acknowledgement carries the token: the host counts the peer then
    tAnswer a = answer_of(game.client(k));
    if (c.reason == 0) {
      ASSERT_EQ(a.type, NET_MSG_JOIN_ACCEPT) << c.what;
      EXPECT_NE(net_get_u64(a.payload.data()), 0u);
      EXPECT_EQ(a.payload[8], 1);
      EXPECT_EQ(NetHostSessionJoinedCount(game.host), 1);
    } else {
      ASSERT_EQ(a.type, NET_MSG_JOIN_REFUSAL) << c.what;
      EXPECT_EQ(a.payload, (std::vector<uint8_t>{static_cast<uint8_t>(c.reason), 0, 1, 0})) << c.what;
      EXPECT_EQ(NetHostSessionJoinedCount(game.host), 0) << c.what;
    }
  }
}

TEST(HostSession, PlayerCountIndexesAndRepeatedJoins) {
  HostedGame game(3);
  int a = game.join("10.0.0.2:5000", "ANNA", 2);
  game.pump(3);
  int b = game.join("10.0.0.3:5000", "BERT", 2);  // 4 players > 3
  int c = game.join("10.0.0.4:5000", "CORA", 1);
  game.pump(4);
  ASSERT_EQ(NetClientSessionState(game.session(a)), NET_CLIENT_JOINED);
  EXPECT_EQ(NetClientSessionState(game.session(b)), NET_CLIENT_REFUSED);
  EXPECT_EQ(NetClientSessionRefusal(game.session(b)), NET_REFUSE_FULL);
  ASSERT_EQ(NetClientSessionState(game.session(c)), NET_CLIENT_JOINED);
  // Lowest index first; a refused peer holds none.
  EXPECT_EQ(NetClientSessionPeerIndex(game.session(a)), 0);
  EXPECT_EQ(NetClientSessionPeerIndex(game.session(c)), 1);
  EXPECT_STREQ(NetHostSessionPeerName(game.host, 1), "CORA");
  EXPECT_EQ(NetHostSessionPeerLocalPlayers(game.host, 0), 2);
  // A repeated join gets the same token and index, generation 1.
  const uint64_t token = NetClientSessionToken(game.session(a));
  auto again = join_request("ANNA", 2);
  ASSERT_TRUE(NetConnectionSend(game.client(a).pConnection, NET_MSG_JOIN_REQUEST, 3, again.data(), 13));
  game.client(a).pSession->iState = NET_CLIENT_JOINING;  // let the session read the second accept
  game.pump(3);
  EXPECT_EQ(NetClientSessionState(game.session(a)), NET_CLIENT_JOINED);
  EXPECT_EQ(NetClientSessionToken(game.session(a)), token);
  EXPECT_EQ(NetClientSessionGeneration(game.session(a)), 1);
  EXPECT_EQ(NetClientSessionPeerIndex(game.session(a)), 0);
  // Both joined peers got the settings.
  tRaceSettings s;
  EXPECT_TRUE(NetClientSessionGetSettings(game.session(c), &s));
  EXPECT_EQ(s.uiTrackCrc, 0xC0FFEEu);
}

TEST(HostSession, SettingsCanBeSetOnlyBeforeAndReplacedOnlyWhenThePeersFit) {
  HostedGame game(8);
  tRaceSettings s = test_race_settings(8);
  s.iTrackNumber = 5;
  EXPECT_TRUE(NetHostSessionSetSettings(game.host, &s));
  s.ucMaxPlayers = 4;
  EXPECT_FALSE(NetHostSessionSetSettings(game.host, &s));  // not the session's maximum
  game.join("10.0.0.2:5000", "ANNA");
  game.join("10.0.0.3:5000", "BERT");
  game.join("10.0.0.4:5000", "CORA");
  game.pump(4);
  s.ucMaxPlayers = 8;
  EXPECT_FALSE(NetHostSessionSetSettings(game.host, &s));  // peers joined
  s.ucMaxPlayers = 2;
  EXPECT_FALSE(NetHostSessionReplaceSettings(game.host, &s));  // index 2 would not fit
  s.ucMaxPlayers = 3;
  s.iTrackNumber = 6;
  EXPECT_TRUE(NetHostSessionReplaceSettings(game.host, &s));
  game.pump(3);
  tRaceSettings got;
  ASSERT_TRUE(NetClientSessionGetSettings(game.session(2), &got));
  EXPECT_EQ(got.iTrackNumber, 6);
}

static int refuse_with_seven(void* user, int, uint64_t) {
  ++*static_cast<int*>(user);
  return NET_REFUSE_REJOIN_EXPIRED;
}

TEST(HostSession, RejoinsKeepThePeerOrRefuseIt) {
  HostedGame game(8);
  int a = game.join("10.0.0.2:5000", "ANNA");
  game.pump(3);
  ASSERT_EQ(NetClientSessionState(game.session(a)), NET_CLIENT_JOINED);
  const uint64_t token = NetClientSessionToken(game.session(a));
  tTestClient& c = game.client(a);
  // A rejoin on a new connection of the same node: generation 2, same slot.
  tNetConnection* fresh = NetConnectionCreate(c.pEndpoint, &game.host_address(), token, 2);
  ASSERT_TRUE(NetClientSessionRejoin(c.pSession, fresh));
  NetConnectionRemove(c.pEndpoint, c.pConnection);
  c.pConnection = fresh;
  game.pump(4);
  EXPECT_EQ(NetClientSessionState(c.pSession), NET_CLIENT_JOINED);
  EXPECT_EQ(NetClientSessionGeneration(c.pSession), 2);
  EXPECT_EQ(NetClientSessionToken(c.pSession), token);
  EXPECT_EQ(NetHostSessionJoinedCount(game.host), 1);

  // A rejoin naming another slot is an invalid request.
  std::vector<uint8_t> bad(12, 0);
  net_put_u64(bad.data(), token);
  bad[8] = 2;
  bad[9] = 5;
  ASSERT_TRUE(NetConnectionSend(fresh, NET_MSG_REJOIN_REQUEST, 3, bad.data(), 12));
  game.pump(3);
  EXPECT_EQ(NetClientSessionState(c.pSession), NET_CLIENT_REFUSED);
  EXPECT_EQ(NetClientSessionRefusal(c.pSession), NET_REFUSE_INVALID_REQUEST);

  // The race may refuse a rejoin (its window expired): the peer stays refused.
  HostedGame other(8);
  int b = other.join("10.0.0.2:5000", "ANNA");
  other.pump(3);
  int calls = 0;
  NetHostSessionSetRejoinCallback(other.host, refuse_with_seven, &calls);
  tTestClient& d = other.client(b);
  tNetConnection* second =
      NetConnectionCreate(d.pEndpoint, &other.host_address(), NetClientSessionToken(d.pSession), 2);
  ASSERT_TRUE(NetClientSessionRejoin(d.pSession, second));
  NetConnectionRemove(d.pEndpoint, d.pConnection);
  d.pConnection = second;
  other.pump(4);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(NetClientSessionState(d.pSession), NET_CLIENT_REFUSED);
  EXPECT_EQ(NetClientSessionRefusal(d.pSession), NET_REFUSE_REJOIN_EXPIRED);
  EXPECT_EQ(NetHostSessionJoinedCount(other.host), 0);
}

// Spoofed joins as an attacker sends them: from each address it cannot
// receive at, the same 41-byte join frame (token 0) twice, every 2 s. A
// repeat must not count as the answer to the accept, so the fakes never
// join, never hold the game against a real client and get no more bytes
// than they send.
TEST(HostSession, SpoofedJoinsRepeatedEveryTwoSecondsNeitherJoinNorHoldTheGame) {
  struct tCase {
    int players, fakes;
  };
  for (const tCase c : {tCase{2, 2}, tCase{16, 16}}) {
    HostedGame game(c.players);
    const std::vector<uint8_t> frame =
        test_frame(1, 0, 0, 0, 0, {{NET_MSG_JOIN_REQUEST, NET_MSG_RELIABLE_ORDERED, 0, join_request("FAKE")}});
    ASSERT_EQ(frame.size(), 41u);
    std::vector<tNetAddress> fakes;
    for (int i = 0; i < c.fakes; i++)
      fakes.push_back(memory_address(("10.0.1." + std::to_string(i + 1) + ":4000").c_str()));
    uint64_t spoofed = 0;
    auto spoof = [&] {
      for (const tNetAddress& a : fakes)
        for (int copy = 0; copy < 2; copy++) {
          game.net.inject(game.host_node(), a, frame.data(), static_cast<int>(frame.size()));
          spoofed += frame.size();
        }
    };
    spoof();
    game.pump(5);
    const uint64_t start = game.net.now();
    int real = game.join("10.0.0.9:5000", "REAL");
    for (int i = 0; i < 1000 && NetHostSessionJoinedCount(game.host) == 0; i++) {
      if ((game.net.now() - start) % 2000 < 10) spoof();
      game.pump();
    }
    // In time for the client's own 10 s limit, and alone.
    EXPECT_EQ(NetClientSessionState(game.session(real)), NET_CLIENT_JOINED) << c.fakes;
    EXPECT_LT(game.net.now() - start, 10000u) << c.fakes;
    for (int i = 0; i < 3000; i++) {  // half a minute more of the attack
      if ((game.net.now() - start) % 2000 < 10) spoof();
      game.pump();
    }
    EXPECT_EQ(NetHostSessionJoinedCount(game.host), 1) << c.fakes;
    EXPECT_EQ(NetHostLobbyOccupiedCount(game.lobby), 1) << c.fakes;
    EXPECT_EQ(NetClientSessionState(game.session(real)), NET_CLIENT_JOINED) << c.fakes;
    // No more bytes went to the spoofed addresses than came from them.
    uint64_t answered = 0;
    for (const tMemorySend& m : game.net.log())
      for (const tNetAddress& a : fakes)
        if (net_endpoint_equal(&m.to, &a)) answered += m.bytes.size();
    EXPECT_LE(answered, spoofed) << c.fakes;
  }
}

TEST(HostSession, AClientWhoseFirstAttemptFailedJoinsAgainFromTheSameAddress) {
  HostedGame game(8);
  int k = game.raw("10.0.0.2:5000");
  auto bad = join_request("X", 1, 9);  // refused: protocol
  NetConnectionSend(game.client(k).pConnection, NET_MSG_JOIN_REQUEST, 3, bad.data(), 13);
  game.pump(3);
  ASSERT_EQ(answer_of(game.client(k)).type, NET_MSG_JOIN_REFUSAL);
  // The client gives up; its connection falls silent and closes on the host.
  NetConnectionRemove(game.client(k).pEndpoint, game.client(k).pConnection);
  game.client(k).pConnection = nullptr;
  game.pump(110, 100);
  EXPECT_EQ(game.host_endpoint->nConnections, 0);
  // The same address, a proper client this time.
  tTestClient& c = game.client(k);
  c.pConnection = NetConnectionCreate(c.pEndpoint, &game.host_address(), 0, 0);
  c.pSession = NetClientSessionCreate(c.pConnection, 1, 1, "ALICE");
  NetClientSessionJoin(c.pSession);
  game.pump(4);
  EXPECT_EQ(NetClientSessionState(c.pSession), NET_CLIENT_JOINED);
}

TEST(HostSession, SeventeenthAddressGetsNoAnswer) {
  HostedGame game(16);
  for (int i = 0; i < 16; i++) game.join("10.0.1." + std::to_string(i + 1) + ":4000", "P");
  game.pump(5);
  EXPECT_EQ(NetHostSessionJoinedCount(game.host), 16);
  int last = game.join("10.0.2.1:4000", "LATE");
  game.pump(5);
  EXPECT_EQ(NetClientSessionState(game.session(last)), NET_CLIENT_JOINING);
  EXPECT_EQ(NetHostSessionJoinedCount(game.host), 16);
}

TEST(ClientSession, RefusesBadInputAndIgnoresInvalidAnswers) {
  HostedGame game(8);
  int k = game.raw("10.0.0.2:5000");
  tNetConnection* c = game.client(k).pConnection;
  for (const char* name : {"", "NINECHARS", "TAB\tX"})
    EXPECT_EQ(NetClientSessionCreate(c, 1, 1, name), nullptr) << name;
  EXPECT_EQ(NetClientSessionCreate(c, 1, 3, "OK"), nullptr);
  EXPECT_STREQ(NetJoinRefusalText(5), "Track file CRC mismatch");
  EXPECT_STREQ(NetJoinRefusalText(8), "Session join refused");

  tNetClientSession* s = NetClientSessionCreate(c, 1, 1, "OK");
  ASSERT_TRUE(s);
  ASSERT_TRUE(NetClientSessionJoin(s));
  EXPECT_FALSE(NetClientSessionJoin(s));
  auto deliver = [&](uint8_t type, std::vector<uint8_t> payload, uint8_t flags = 3) {
    tNetReceivedMessage m{};
    m.ucType = type;
    m.ucFlags = flags;
    m.usLength = static_cast<uint16_t>(payload.size());
    std::memcpy(m.aPayload, payload.data(), payload.size());
    c->aQueue[(c->nQueueHead + c->nQueueCount) % NET_RECEIVE_QUEUE] = m;
    c->nQueueCount++;
    NetClientSessionUpdate(s);
  };
  auto accept = [](uint64_t token, uint8_t gen, uint8_t index) {
    std::vector<uint8_t> p(12, 0);
    net_put_u64(p.data(), token);
    p[8] = gen;
    p[9] = index;
    return p;
  };
  deliver(NET_MSG_JOIN_REFUSAL, {8, 0, 1, 0});        // reason 8
  deliver(NET_MSG_JOIN_ACCEPT, accept(77, 1, 16));    // index 16
  deliver(NET_MSG_JOIN_ACCEPT, accept(77, 0, 1));     // generation 0
  deliver(NET_MSG_JOIN_ACCEPT, accept(77, 1, 1), 1);  // not flags 3
  EXPECT_EQ(NetClientSessionState(s), NET_CLIENT_JOINING);
  deliver(NET_MSG_JOIN_ACCEPT, accept(77, 1, 1));
  ASSERT_EQ(NetClientSessionState(s), NET_CLIENT_JOINED);
  EXPECT_EQ(NetConnectionToken(c), 77u);
  // Settings that fail validation leave the earlier ones in place.
  uint8_t wire[RACE_SETTINGS_SIZE];
  tRaceSettings good = test_race_settings(8);
  RaceSettingsEncode(&good, wire, sizeof wire);
  deliver(NET_MSG_RACE_SETTINGS, std::vector<uint8_t>(wire, wire + sizeof wire));
  wire[5] = 0;  // no players
  deliver(NET_MSG_RACE_SETTINGS, std::vector<uint8_t>(wire, wire + sizeof wire));
  tRaceSettings got;
  ASSERT_TRUE(NetClientSessionGetSettings(s, &got));
  EXPECT_EQ(got.ucMaxPlayers, 8);
  // During a rejoin only an accept of the next generation with the same
  // token and index counts.
  tNetConnection* fresh = NetConnectionCreate(game.client(k).pEndpoint, &game.host_address(), 0, 0);
  ASSERT_TRUE(NetClientSessionRejoin(s, fresh));
  c = fresh;
  deliver(NET_MSG_JOIN_ACCEPT, accept(77, 3, 1));
  deliver(NET_MSG_JOIN_ACCEPT, accept(78, 2, 1));
  EXPECT_EQ(NetClientSessionState(s), NET_CLIENT_JOINING);
  deliver(NET_MSG_JOIN_ACCEPT, accept(77, 2, 1));
  EXPECT_EQ(NetClientSessionState(s), NET_CLIENT_JOINED);
  // From generation 255 there is no next one: refused without a message.
  s->ucGeneration = 255;
  const int before = NetConnectionPendingReliable(fresh);
  EXPECT_FALSE(NetClientSessionRejoin(s, fresh));
  EXPECT_EQ(NetConnectionPendingReliable(fresh), before);
  NetClientSessionDestroy(s);
}

}  // namespace
