// The legacy game's datagram layer on real sockets, each test in a child
// process inside a network namespace of its own (the layer is one per
// process and its broadcasts must not leave the test): the node table and
// its sorting, the send queues and the pump, receiving a header and its
// payload piece by piece, the broadcasts, learned routes and the settings.
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/net_state.h"
#include "net/legacy_internal.h"
#include "net/net.h"
#include "tests/net/legacy_peer.h"
#include "tests/net/private_network.h"

namespace {

// A LAN interface with 10.30.5.1/24 and the default route (one end of a
// veth pair whose other end has no address), so that this machine has a LAN
// address and the broadcasts have a way out of it, into nothing.
bool add_lan_interface() {
  return std::system(
             "ip link add i30d0 type veth peer name i30d1 && ip addr add 10.30.5.1/24 dev i30d0 && "
             "ip link set i30d1 up && ip link set i30d0 up && ip route add default dev i30d0") == 0;
}

tCommsNetAddr addr(const char* ip, uint16_t port) {
  tCommsNetAddr a{};
  inet_pton(AF_INET, ip, &a.uiAddress);
  a.usPort = port;
  return a;
}

std::string node_text(int index) {
  char text[64];
  ZANTORCommsGetNodeAddrStr(index, text, sizeof text);
  return text;
}

// The layer on `port` in legacy mode, logging into the capture.
void start_layer(uint16_t port) {
  net_mode = NET_MODE_LEGACY;
  capture_legacy_log();
  ZANTORCommsSetLocalPort(port);
}

TEST(LegacyComms, TheNodeTableAddsRefusesDeletesAndSortsAlikeOnEveryMachine) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    if (!add_lan_interface()) return std::string("no dummy interface");
    start_layer(7777);
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    tCommsNetAddr self;
    ZANTORCommsGetNetworkAddr(&self);
    CHECK_THAT(c, node_text(0) == "10.30.5.1:7777");
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);  // a second start changes nothing
    CHECK_THAT(c, ZANTORCommsGetActiveNodes() == 1);

    // Several instances on one machine meet on 127.x.x.x; this machine's
    // LAN address with another port is refused.
    CHECK_THAT(c, ZANTORCommsAddNode(&self) == 1);
    const tCommsNetAddr same_machine = addr("10.30.5.1", 7778);
    CHECK_THAT(c, ZANTORCommsAddNode(&same_machine) == 2);
    CHECK_THAT(c, logged("[NET-DISCOVERY] ignored local-address peer 10.30.5.1:7778"));

    const tCommsNetAddr a = addr("10.0.0.2", 7777), b = addr("10.0.0.1", 7778), d = addr("10.0.0.1", 7777);
    CHECK_THAT(c, ZANTORCommsAddNode(&a) == 0);
    CHECK_THAT(c, ZANTORCommsAddNode(&b) == 0);
    CHECK_THAT(c, ZANTORCommsAddNode(&d) == 0);
    ZANTORCommsSortNodes();
    CHECK_THAT(c, node_text(0) == "10.0.0.1:7777");
    CHECK_THAT(c, node_text(1) == "10.0.0.1:7778");
    CHECK_THAT(c, node_text(2) == "10.0.0.2:7777");
    CHECK_THAT(c, node_text(3) == "10.30.5.1:7777");
    CHECK_THAT(c, ZANTORCommsGetConsoleNode() == 3);
    CHECK_THAT(c, logged("[NET]   node[3]: 10.30.5.1:7777 <-- self"));

    // A deleted node stays in the table (and counts as present) until the
    // next sort; this machine's index follows its address.
    CHECK_THAT(c, ZANTORCommsDeleteNode(1) == 0);
    CHECK_THAT(c, ZANTORCommsAddNode(&b) == 1);
    CHECK_THAT(c, ZANTORCommsDeleteNode(4) == 1);
    ZANTORCommsSortNodes();
    CHECK_THAT(c, ZANTORCommsGetActiveNodes() == 3);
    CHECK_THAT(c, ZANTORCommsGetConsoleNode() == 2);
    CHECK_THAT(c, ZANTORCommsNetAddrToNode(&b) == -1);
    CHECK_THAT(c, ZANTORCommsNetAddrToNode(&a) == 1);

    for (int i = 0; ZANTORCommsGetActiveNodes() < 16; i++) {
      const tCommsNetAddr more = addr("10.1.0.1", static_cast<uint16_t>(9000 + i));
      ZANTORCommsAddNode(&more);
    }
    const tCommsNetAddr seventeenth = addr("10.2.0.1", 7777);
    CHECK_THAT(c, ZANTORCommsAddNode(&seventeenth) == 2);
    ZANTORCommsUnInitSystem();
    CHECK_THAT(c, ZANTORCommsGetActiveNodes() == 0);
    char none[8];
    ZANTORCommsGetNodeAddrStr(0, none, sizeof none);
    CHECK_THAT(c, std::string(none) == "---");
    return c.failures;
  });
}

TEST(LegacyComms, QueuesHoldSixtyFourPacketsAndThePumpSendsSixteenANode) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    start_layer(7777);
    tLegacyPeer peer(7778);
    CHECK_THAT(c, peer.ok());
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    const uint8_t header[LEGACY_HEADER_SIZE] = {1, 2, 3};
    // Alone: every other node is none, and this machine's own node takes
    // nothing.
    CHECK_THAT(c, ZANTORCommsSendData(header, sizeof header, nullptr, 0, COMMS_ALL_NODES) == 1);
    CHECK_THAT(c, ZANTORCommsSendData(header, sizeof header, nullptr, 0, ZANTORCommsGetConsoleNode()) == 1);
    CHECK_THAT(c, ZANTORCommsSendData(header, sizeof header, nullptr, 0, 5) == 0);
    const uint8_t big[COMMS_MAX_DATAGRAM] = {};
    CHECK_THAT(c, ZANTORCommsSendData(header, sizeof header, big, sizeof big, COMMS_ALL_NODES) == 0);
    CHECK_THAT(c, ZANTORCommsSendData(header, -1, nullptr, 0, COMMS_ALL_NODES) == 0);

    const tCommsNetAddr p = peer.address();
    CHECK_THAT(c, ZANTORCommsAddNode(&p) == 0);
    ZANTORCommsSortNodes();
    const int node = ZANTORCommsNetAddrToNode(&p);
    for (int i = 0; i < 64; i++) CHECK_THAT(c, ZANTORCommsQueueSend(header, sizeof header, &i, 4, node) == 1);
    CHECK_THAT(c, ZANTORCommsQueueSend(header, sizeof header, nullptr, 0, node) == 0);
    CHECK_THAT(c, logged("[NET-QUEUE] send queue overflow for node=" + std::to_string(node) + " depth=64"));
    CHECK_THAT(c, ZANTORCommsSendQueueDepth(node) == 64);
    CHECK_THAT(c, ZANTORCommsSendQueueDepth(COMMS_ALL_NODES) == 64);
    CHECK_THAT(c, ZANTORCommsSendQueueDepth(17) == 0);
    ZANTORCommsPumpSendQueue();
    CHECK_THAT(c, ZANTORCommsSendQueueDepth(node) == 48);
    // The peer gets the first sixteen, in order.
    int got = 0;
    bool in_order = true;
    for (const tPeerDatagram& d : peer.receive_all()) {
      in_order = in_order && d.payload.size() == 4 && d.payload[0] == got;
      got++;
    }
    CHECK_THAT(c, got == 16);
    CHECK_THAT(c, in_order);
    ZANTORclrtx();
    CHECK_THAT(c, ZANTORCommsSendQueueDepth(COMMS_ALL_NODES) == 0);
    return c.failures;
  });
}

TEST(LegacyComms, AHeaderThenItsPayloadPieceByPiece) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    start_layer(7777);
    tLegacyPeer peer(7790);
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    uint8_t header[LEGACY_HEADER_SIZE];
    const uint8_t* payload = nullptr;
    uint8_t block[292];
    CHECK_THAT(c, ZANTORCommsGetBlock(block, block, 4) == 0);
    CHECK_THAT(c, logged("[NET] packet payload requested without an active packet"));

    // Shorter than the header: dropped, but its sender is known.
    const uint8_t eight[8] = {};
    peer.send_raw(eight, sizeof eight, 7777);
    SDL_Delay(50);
    CHECK_THAT(c, ZANTORCommsGetHeader(header, sizeof header, &payload) == 0);
    tCommsNetAddr last;
    ZANTORCommsGetLastPacketAddr(&last);
    CHECK_THAT(c, last.usPort == 7790 && last.uiAddress == htonl(INADDR_LOOPBACK));

    uint8_t hundred[100];
    for (int i = 0; i < 100; i++) hundred[i] = static_cast<uint8_t>(i + 1);
    peer.send(LEGACY_CMD_PLAYER_INFO, 1, hundred, sizeof hundred, 7777);
    SDL_Delay(50);
    CHECK_THAT(c, ZANTORCommsGetHeader(header, sizeof header, &payload) == 1);
    std::memset(block, 0x77, sizeof block);
    CHECK_THAT(c, ZANTORCommsGetBlock(payload, block, 292) == 0);
    bool zeroed = true;
    for (uint8_t v : block) zeroed = zeroed && v == 0;
    CHECK_THAT(c, zeroed);
    CHECK_THAT(c, logged("[NET] short packet payload: wanted 292 bytes, available 100"));
    // The payload is not consumed: a caller reads it in pieces.
    CHECK_THAT(c, ZANTORCommsGetBlock(payload, block, 10) == 1 && block[0] == 1 && block[9] == 10);
    CHECK_THAT(c, ZANTORCommsGetBlock(payload + 90, block, 10) == 1 && block[9] == 100);
    CHECK_THAT(c, ZANTORCommsGetBlock(payload + 95, block, 10) == 0);
    CHECK_THAT(c, logged("wanted 10 bytes, available 5"));
    CHECK_THAT(c, ZANTORCommsGetBlock(block, block + 100, 4) == 0);  // not in the payload
    CHECK_THAT(c, logged("wanted 4 bytes, available 0"));
    CHECK_THAT(c, ZANTORCommsGetHeader(header, sizeof header, &payload) == 0);  // nothing more waits
    return c.failures;
  });
}

TEST(LegacyComms, BroadcastsGoToEveryAdapterAndToBothPortsWhenTheyDiffer) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    if (!add_lan_interface()) return std::string("no dummy interface");
    const uint8_t header[LEGACY_HEADER_SIZE] = {};
    start_layer(7777);
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    CHECK_THAT(c, ZANTORCommsBroadcastData(header, sizeof header, nullptr, 0, 7777) == 1);
    CHECK_THAT(c, logged_count("[NET-DISCOVERY] broadcast init to 255.255.255.255:7777") == 1);
    CHECK_THAT(c, logged_count("[NET-DISCOVERY] broadcast init to 10.30.5.255:7777") == 1);
    CHECK_THAT(c, logged_count("broadcast init to") == 2);  // the loopback adapter takes none
    ZANTORCommsUnInitSystem();

    start_layer(7778);
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    CHECK_THAT(c, ZANTORCommsBroadcastData(header, sizeof header, nullptr, 0, 7777) == 1);
    CHECK_THAT(c, logged_count("broadcast init to 255.255.255.255:7777") == 1);
    CHECK_THAT(c, logged_count("broadcast init to 255.255.255.255:7778") == 1);
    CHECK_THAT(c, logged_count("broadcast init to 10.30.5.255:7778") == 1);
    CHECK_THAT(c, logged_count("broadcast init to") == 4);
    tCommsLocalAddr local[4];
    CHECK_THAT(c, ZANTORCommsEnumLocalAddrs(local, 4) == 1);
    CHECK_THAT(c, std::string(local[0].szAddress) == "10.30.5.1" && std::string(local[0].szName) == "i30d0");
    CHECK_THAT(c, ZANTORCommsEnumLocalAddrs(nullptr, 4) == 0);
    return c.failures;
  });
}

TEST(LegacyComms, LearnedRoutesAreKeptForLaterNodesAndPromoteTheNodeTheyReach) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    if (!add_lan_interface()) return std::string("no dummy interface");
    start_layer(7777);
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    // A machine announcing 192.168.9.9 that was heard from 10.30.5.9.
    const tCommsNetAddr announced = addr("192.168.9.9", 7777), heard = addr("10.30.5.9", 7777);
    ZANTORCommsUpdateNodeTransportAddr(&announced, &heard);
    CHECK_THAT(c, ZANTORCommsGetActiveNodes() == 1);  // not a node yet: only remembered
    CHECK_THAT(c, ZANTORCommsAddNode(&announced) == 0);
    CHECK_THAT(c, logged("[NET-DISCOVERY] route 192.168.9.9:7777 via 10.30.5.9:7777"));
    ZANTORCommsSortNodes();
    CHECK_THAT(c, node_text(ZANTORCommsNetAddrToNode(&announced)) == "192.168.9.9:7777 via 10.30.5.9:7777");

    // A node known by the address it was reached at is renamed to what it
    // announces.
    const tCommsNetAddr reached = addr("10.30.5.20", 7777), real = addr("172.16.0.20", 7777);
    CHECK_THAT(c, ZANTORCommsAddNode(&reached) == 0);
    ZANTORCommsUpdateNodeTransportAddr(&real, &reached);
    CHECK_THAT(c, logged("[NET-DISCOVERY] promoted peer 10.30.5.20:7777 to 172.16.0.20:7777 via 10.30.5.20:7777"));
    CHECK_THAT(c, ZANTORCommsNetAddrToNode(&reached) == -1);
    CHECK_THAT(c, node_text(ZANTORCommsNetAddrToNode(&real)) == "172.16.0.20:7777 via 10.30.5.20:7777");
    // Bad via addresses change nothing.
    const tCommsNetAddr zero_port = addr("10.30.5.30", 0);
    ZANTORCommsUpdateNodeTransportAddr(&real, &zero_port);
    CHECK_THAT(c, node_text(ZANTORCommsNetAddrToNode(&real)) == "172.16.0.20:7777 via 10.30.5.20:7777");
    return c.failures;
  });
}

TEST(LegacyComms, BadSettingsArePrintedAndChangeNothing) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    if (!add_lan_interface()) return std::string("no dummy interface");
    start_layer(7777);
    testing::internal::CaptureStdout();
    ZANTORCommsSetLocalIP("10.30.5");
    ZANTORCommsSetPeer("a.b.c.d", 7777);
    const std::string out = testing::internal::GetCapturedStdout();
    CHECK_THAT(c, out.find("ZANTORCommsSetLocalIP: invalid IP address '10.30.5'\n") != std::string::npos);
    CHECK_THAT(c, out.find("ZANTORCommsSetPeer: invalid IP address 'a.b.c.d'\n") != std::string::npos);
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1);
    CHECK_THAT(c, ZANTORCommsGetActiveNodes() == 1);  // no peer was set
    CHECK_THAT(c, node_text(0) == "10.30.5.1:7777");
    // A configured address takes over while this machine is alone.
    ZANTORCommsSetLocalIP("10.30.5.77");
    CHECK_THAT(c, logged("[NET-DISCOVERY] selected local address 10.30.5.77:7777"));
    CHECK_THAT(c, node_text(0) == "10.30.5.77:7777");
    ZANTORCommsSetLocalIP("");
    CHECK_THAT(c, node_text(0) == "10.30.5.1:7777");
    ZANTORCommsSetType(5);
    CHECK_THAT(c, ZANTORCommsGetType() == 5);
    ZANTORCommsUnInitSystem();
    CHECK_THAT(c, ZANTORCommsInitSystem(0) == 1 && ZANTORCommsGetType() == 0);
    return c.failures;
  });
}

}  // namespace
