// Host and client lobbies over the in-memory network: slots, car claims and
// their capacity, ready and loaded reports, track checks, the loading
// time-out, start signals, the slot tables' versions, chat and strategy
// messages, and a chat flood that must not hold back the start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/net_wire.h"
#include "tests/net/session_support.h"

namespace {

tNetLobbySlot host_slot(const HostedGame& g, int i) {
  tNetLobbySlot s;
  NetHostLobbyGetSlot(g.lobby, i, &s);
  return s;
}

// A game of `n` slots with `players` clients joined and their slots filled.
struct Lobby {
  Lobby(int n, int players) : game(n) {
    for (int i = 0; i < players; i++) game.join("10.0.0." + std::to_string(i + 2) + ":5000", names[i]);
    game.pump(6);
  }
  tNetClientLobby* cl(int i) { return game.client_lobby(i); }
  void all_ready() {
    for (size_t i = 0; i < game.clients.size(); i++) NetClientLobbySetReady(cl(static_cast<int>(i)), 1, 0xC0FFEE);
    game.pump(4);
  }
  HostedGame game;
  const char* names[16] = {"ANNA", "BERT", "CORA", "DAN", "EVE", "FRED", "GUS", "HAL",
                           "IDA",  "JON",  "KIM",  "LEO", "MIA", "NED",  "OLA", "PIA"};
};

TEST(HostLobby, PeersFillSlotsAndEveryClientMirrorsTheTable) {
  Lobby l(8, 3);
  EXPECT_EQ(NetHostLobbyOccupiedCount(l.game.lobby), 3);
  tNetLobbySlot s = host_slot(l.game, 1);
  EXPECT_EQ(s.ucState, NET_SLOT_PRESENT);
  EXPECT_EQ(s.ucCar1, 1);
  EXPECT_EQ(s.ucCar2, NET_NO_CAR);
  EXPECT_EQ(s.ucGearbox, 2);  // the settings' gearbox
  EXPECT_EQ(std::string(s.aName, 4), "BERT");
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(NetClientLobbySlotCount(l.cl(i)), 8);
    EXPECT_EQ(NetClientLobbyOccupiedCount(l.cl(i)), 3);
    tNetLobbySlot c;
    ASSERT_TRUE(NetClientLobbyGetSlot(l.cl(i), 1, &c));
    EXPECT_EQ(std::memcmp(&c, &s, sizeof s), 0);
  }
}

TEST(HostLobby, CarClaimsKeepToTheCapacity) {
  {
    Lobby l(8, 2);  // capacity 1 per choice
    NetClientLobbyClaimSlot(l.cl(0), 3, NET_NO_CAR, 1);
    l.game.pump(3);
    NetClientLobbyClaimSlot(l.cl(1), 3, NET_NO_CAR, 1);
    l.game.pump(3);
    EXPECT_EQ(host_slot(l.game, 0).ucCar1, 3);
    EXPECT_EQ(host_slot(l.game, 0).ucGearbox, 1);
    EXPECT_EQ(host_slot(l.game, 1).ucCar1, 1);  // refused, kept its default
  }
  {
    Lobby l(16, 3);  // capacity 2
    for (int i = 0; i < 3; i++) {
      NetClientLobbyClaimSlot(l.cl(i), 3, NET_NO_CAR, 2);
      l.game.pump(3);
    }
    EXPECT_EQ(host_slot(l.game, 0).ucCar1, 3);
    EXPECT_EQ(host_slot(l.game, 1).ucCar1, 3);
    EXPECT_EQ(host_slot(l.game, 2).ucCar1, 2);
  }
  {
    HostedGame g(16);
    int two = g.join("10.0.0.2:5000", "DUO", 2);
    int one = g.join("10.0.0.3:5000", "SOLO", 1);
    g.pump(6);
    // Two local players on one choice need the whole capacity of 2.
    NetClientLobbyClaimSlot(g.client_lobby(one), 5, NET_NO_CAR, 1);
    g.pump(3);
    NetClientLobbyClaimSlot(g.client_lobby(two), 5, 5, 1);
    g.pump(3);
    EXPECT_EQ(host_slot(g, 0).ucCar1, 0);
    NetClientLobbyClaimSlot(g.client_lobby(two), 6, 6, 1);
    g.pump(3);
    EXPECT_EQ(host_slot(g, 0).ucCar1, 6);
    EXPECT_EQ(host_slot(g, 0).ucCar2, 6);
    // A player count that does not match the claim is refused.
    NetClientLobbyClaimSlot(g.client_lobby(one), 7, 8, 1);
    g.pump(3);
    EXPECT_EQ(host_slot(g, 1).ucCar1, 5);
  }
}

TEST(HostLobby, ReadyLoadingAndStart) {
  Lobby l(8, 2);
  EXPECT_FALSE(NetHostLobbyBeginLoading(l.game.lobby, 100));  // nobody ready
  NetClientLobbySetReady(l.cl(0), 1, 0xC0FFEE);
  l.game.pump(3);
  EXPECT_EQ(host_slot(l.game, 0).ucState, NET_SLOT_READY);
  EXPECT_FALSE(NetHostLobbyAllReady(l.game.lobby));
  // Changing the settings sends everybody back to present.
  tRaceSettings s = test_race_settings(8);
  s.iTrackNumber = 9;
  ASSERT_TRUE(NetHostLobbyValidateSettings(l.game.lobby, &s));
  EXPECT_EQ(host_slot(l.game, 0).ucState, NET_SLOT_PRESENT);
  l.all_ready();
  ASSERT_TRUE(NetHostLobbyAllReady(l.game.lobby));
  ASSERT_TRUE(NetHostLobbyBeginLoading(l.game.lobby, 1234));
  l.game.pump(3);
  uint32_t value = 0;
  ASSERT_TRUE(NetClientLobbyLoadingValue(l.cl(1), &value));
  EXPECT_EQ(value, 1234u);
  EXPECT_EQ(host_slot(l.game, 1).ucState, NET_SLOT_RACING);
  // Claims are over once loading began.
  NetClientLobbyClaimSlot(l.cl(0), 7, NET_NO_CAR, 1);
  l.game.pump(3);
  EXPECT_EQ(host_slot(l.game, 0).ucCar1, 0);
  EXPECT_TRUE(NetClientLobbySendLoaded(l.cl(0)));
  EXPECT_FALSE(NetClientLobbySendLoaded(l.cl(0)));  // once
  l.game.pump(3);
  EXPECT_FALSE(NetHostLobbyStarted(l.game.lobby));
  EXPECT_TRUE(NetClientLobbySendLoaded(l.cl(1)));
  l.game.pump(4);
  EXPECT_TRUE(NetHostLobbyStarted(l.game.lobby));
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(NetClientLobbyStartValue(l.cl(i), &value));
    EXPECT_EQ(value, 1234u);
  }
}

TEST(HostLobby, AnotherTrackRemovesThePlayerAndRefusesIt) {
  Lobby l(8, 2);
  NetClientLobbySetReady(l.cl(1), 1, 0xBAD);
  l.game.pump(4);
  EXPECT_EQ(host_slot(l.game, 1).ucState, NET_SLOT_EMPTY);
  EXPECT_EQ(NetClientSessionState(l.game.session(1)), NET_CLIENT_REFUSED);
  EXPECT_EQ(NetClientSessionRefusal(l.game.session(1)), NET_REFUSE_TRACK_CRC);
  EXPECT_EQ(NetClientLobbyOccupiedCount(l.cl(0)), 1);
}

TEST(HostLobby, APlayerWhoNeverLoadsIsDroppedAndTheOthersStart) {
  Lobby l(8, 3);
  l.all_ready();
  ASSERT_TRUE(NetHostLobbyBeginLoading(l.game.lobby, 77));
  l.game.pump(3);
  NetClientLobbySendLoaded(l.cl(0));
  NetClientLobbySendLoaded(l.cl(1));
  l.game.pump(3);
  EXPECT_FALSE(NetHostLobbyStarted(l.game.lobby));
  l.game.pump(595, 100);  // 59.5 s: still waiting
  EXPECT_FALSE(NetHostLobbyStarted(l.game.lobby));
  EXPECT_EQ(host_slot(l.game, 2).ucState, NET_SLOT_RACING);
  l.game.pump(6, 100);
  EXPECT_EQ(host_slot(l.game, 2).ucState, NET_SLOT_DROPPED);
  EXPECT_EQ(NetClientSessionRefusal(l.game.session(2)), NET_REFUSE_LOADING_TIMEOUT);
  EXPECT_TRUE(NetHostLobbyStarted(l.game.lobby));
  uint32_t v;
  EXPECT_TRUE(NetClientLobbyStartValue(l.cl(0), &v));
}

TEST(HostLobby, APlayerWhoLeavesBeforeLoadingGivesTheSlotBack) {
  Lobby l(8, 2);
  l.all_ready();
  l.game.net.set_cut_off(l.game.client(1).nNode, true);  // gone without a word
  l.game.pump(110, 100);
  EXPECT_EQ(host_slot(l.game, 1).ucState, NET_SLOT_EMPTY);
  EXPECT_EQ(NetHostSessionJoinedCount(l.game.host), 1);
  EXPECT_TRUE(NetHostLobbyAllReady(l.game.lobby));  // the one left can start
}

TEST(HostLobby, TableVersionsSkipZeroAndClientsTakeOnlyNewerTables) {
  Lobby l(8, 1);
  l.game.lobby->usTableVersion = 65534;
  NetHostLobbySendSlots(l.game.lobby, true);  // 65535
  NetHostLobbySendSlots(l.game.lobby, true);  // 1
  EXPECT_EQ(l.game.lobby->usTableVersion, 1);
  l.game.pump(3);
  EXPECT_EQ(l.cl(0)->usTableVersion, 1);

  // Hand-made tables against the client's rules.
  tNetClientLobby* c = l.cl(0);
  auto table = [](uint16_t version, int count, std::vector<tNetLobbySlot> slots) {
    tNetReceivedMessage m{};
    m.ucType = NET_MSG_LOBBY_SLOTS;
    m.ucFlags = 3;
    net_put_u16(m.aPayload, version);
    m.aPayload[2] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; i++) {
      tNetLobbySlot s;
      NetLobbySlotClear(&s);
      if (i < static_cast<int>(slots.size())) s = slots[static_cast<size_t>(i)];
      std::memcpy(m.aPayload + 4 + 13 * i, &s, 13);
    }
    m.usLength = static_cast<uint16_t>(4 + 13 * count);
    return m;
  };
  auto player = [](uint8_t car) {
    tNetLobbySlot s{NET_SLOT_PRESENT, car, NET_NO_CAR, 1, {'X'}, 0};
    return s;
  };
  c->usTableVersion = 7;
  tNetReceivedMessage m = table(5, 8, {player(1)});
  NetClientLobbyOnMessage(c, &m);
  EXPECT_EQ(c->usTableVersion, 7);  // older
  m = table(8, 4, {player(1)});
  NetClientLobbyOnMessage(c, &m);
  EXPECT_EQ(c->usTableVersion, 7);  // not the settings' player count
  m = table(8, 8, {player(3), player(3)});
  NetClientLobbyOnMessage(c, &m);
  EXPECT_EQ(c->usTableVersion, 7);  // one choice twice at capacity 1
  m = table(8, 8, {player(3), player(4)});
  NetClientLobbyOnMessage(c, &m);
  EXPECT_EQ(c->usTableVersion, 8);
  c->usTableVersion = 65535;
  m = table(1, 8, {player(3)});
  NetClientLobbyOnMessage(c, &m);
  EXPECT_EQ(c->usTableVersion, 1);  // 1 follows 65535

  // Before any settings a table is not taken.
  HostedGame raw(8);
  int k = raw.raw("10.0.0.2:5000");
  tNetClientSession* s = NetClientSessionCreate(raw.client(k).pConnection, 1, 1, "X");
  tNetClientLobby* early = NetClientLobbyCreate(s);
  m = table(3, 8, {player(3)});
  NetClientLobbyOnMessage(early, &m);
  EXPECT_EQ(early->usTableVersion, 0);
  NetClientLobbyDestroy(early);
  NetClientSessionDestroy(s);
}

TEST(ClientLobby, SignalsAreTakenOnlyInOrder) {
  Lobby l(8, 1);
  tNetClientLobby* c = l.cl(0);
  auto signal = [&](uint32_t value, uint16_t sequence, uint8_t phase) {
    tNetReceivedMessage m{};
    m.ucType = NET_MSG_LOADING;
    m.ucFlags = 3;
    m.usLength = 8;
    net_put_u32(m.aPayload, value);
    net_put_u16(m.aPayload + 4, sequence);
    m.aPayload[6] = 4;
    m.aPayload[7] = phase;
    NetClientLobbyOnMessage(c, &m);
  };
  uint32_t v;
  signal(50, 3, 1);  // a start before any loading signal
  EXPECT_FALSE(NetClientLobbyStartValue(c, &v));
  signal(50, 3, 0);
  ASSERT_TRUE(NetClientLobbyLoadingValue(c, &v));
  signal(51, 4, 1);  // another start value
  signal(50, 3, 1);  // not newer than the loading signal
  EXPECT_FALSE(NetClientLobbyStartValue(c, &v));
  signal(50, 4, 1);
  ASSERT_TRUE(NetClientLobbyStartValue(c, &v));
  EXPECT_EQ(v, 50u);
}

TEST(Chat, LinesAndStrategyMessagesFollowTheirRules) {
  Lobby l(8, 3);
  // The seventeenth line pushes the first out of the ring.
  for (int i = 1; i <= 17; i++) {
    NetClientLobbySendChat(l.cl(0), NET_TO_ALL, ("LINE " + std::to_string(i)).c_str());
    l.game.pump(2);
    l.game.pump(1, 1000);  // keeps within the sender's allowance
  }
  uint8_t m[NET_CHAT_SIZE];
  std::vector<std::string> got;
  while (NetClientLobbyPopChat(l.cl(1), m)) {
    EXPECT_EQ(m[0], 0);  // the host wrote the sender's slot
    got.push_back(reinterpret_cast<const char*>(m + 4));
  }
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.front(), "LINE 2");
  EXPECT_EQ(got.back(), "LINE 17");
  EXPECT_FALSE(NetClientLobbyPopChat(l.cl(0), m));  // not the sender's own lines
  while (NetClientLobbyPopChat(l.cl(2), m)) {
  }
  // A private line reaches only its receiver.
  NetClientLobbySendChat(l.cl(0), 2, "PSST");
  l.game.pump(4);
  EXPECT_FALSE(NetClientLobbyPopChat(l.cl(1), m));
  ASSERT_TRUE(NetClientLobbyPopChat(l.cl(2), m));
  EXPECT_STREQ(reinterpret_cast<const char*>(m + 4), "PSST");
  // A strategy message is the latest message but never a chat line.
  NetClientLobbySendStrategy(l.cl(1), NET_TO_ALL, 2);
  l.game.pump(4);
  ASSERT_TRUE(NetClientLobbyLatestMessage(l.cl(2), m));
  EXPECT_EQ(m[2], 1);
  EXPECT_EQ(m[3], 2);
  EXPECT_FALSE(NetClientLobbyPopChat(l.cl(2), m));
  // Messages that break the rules are not relayed.
  auto raw_chat = [&](std::vector<uint8_t> p) {
    NetConnectionSend(l.game.client(0).pConnection, NET_MSG_CHAT, 3, p.data(), NET_CHAT_SIZE);
    l.game.pump(4);
  };
  std::vector<uint8_t> full(NET_CHAT_SIZE, 'A');
  full[0] = full[1] = NET_TO_ALL;
  full[2] = full[3] = 0;
  raw_chat(full);  // 64 characters without a zero
  std::vector<uint8_t> strategy(NET_CHAT_SIZE, 0);
  strategy[0] = strategy[1] = NET_TO_ALL;
  strategy[2] = 1;
  strategy[3] = 4;
  raw_chat(strategy);  // index 4
  EXPECT_FALSE(NetClientLobbyPopChat(l.cl(1), m));
  ASSERT_TRUE(NetClientLobbyLatestMessage(l.cl(1), m));
  EXPECT_EQ(m[3], 2);  // still the strategy message from before
  EXPECT_FALSE(NetClientLobbySendChat(l.cl(0), NET_TO_ALL, ""));
  EXPECT_FALSE(NetClientLobbySendChat(l.cl(0), 6, "NOBODY THERE"));
}

TEST(Chat, AFloodDoesNotHoldBackTheStart) {
  Lobby l(8, 3);
  l.all_ready();
  // One client sends far more lines than it may; each relayed line would
  // take a place among every peer's 64 ordered messages in flight.
  l.game.net.set_cut_off(l.game.client(1).nNode, true);  // a slow peer acknowledges nothing meanwhile
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 60; i++) NetClientLobbySendChat(l.cl(0), NET_TO_ALL, "SPAM SPAM SPAM");
    l.game.pump(3);
  }
  EXPECT_LE(NetConnectionPendingReliable(NetHostSessionPeerConnection(l.game.host, 1)), 16);
  ASSERT_TRUE(NetHostLobbyBeginLoading(l.game.lobby, 555));
  l.game.net.set_cut_off(l.game.client(1).nNode, false);
  l.game.pump(20);
  uint32_t v;
  EXPECT_TRUE(NetClientLobbyLoadingValue(l.cl(1), &v));
}

}  // namespace
