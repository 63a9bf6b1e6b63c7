// The legacy LAN game on real sockets: this process is one machine, a plain
// socket that speaks the protocol is the other. Each test body runs in a
// child process inside a network namespace of its own with only the
// loopback interface (the stack is one per process, and nothing it sends
// may leave the test). Start-up and discovery: finding each other, the slot
// browser, the node numbering, the news of the lobby, records and the seed.
// The race exchange: the tick stream with its resends, gaps and wrap, the
// checks on who may send what, pause, messages and the two-machine link.
// And the checks of received records that need no network: the track check
// and the player information.
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/race_grid.h"
#include "net/legacy_internal.h"
#include "net/net.h"
#include "net/net_race.h"
#include "net/net_session.h"
#include "net/net_wire.h"
#include "tests/net/legacy_peer.h"
#include "tests/net/private_network.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "track/lap_records.h"
#include "track/track_catalogue.h"

namespace {

// This machine on 127.0.0.1:port, with the other machine as its manual
// peer, started in network slot `slot` as the save loader starts a game.
void begin_game(uint16_t port, uint16_t peer_port, const char* name, int slot = 3) {
  net_mode = NET_MODE_LEGACY;
  capture_legacy_log();
  ZANTORCommsSetLocalPort(port);
  if (peer_port) ZANTORCommsSetPeer("127.0.0.1", peer_port);
  copy_name(player_names[0], name);
  player1_car = 0;
  player_mode = 1;
  frontend_active = -1;
  net_slot = slot;
  track_number = 1;
  network_initialise_begin(0);
  for (int i = 0; i < 10 && !network_initialise_update(); i++) {
  }
}

// The commands of everything the peer received.
std::vector<tPeerDatagram> of_command(const std::vector<tPeerDatagram>& all, int command) {
  std::vector<tPeerDatagram> some;
  for (const tPeerDatagram& d : all)
    if (d.command == command) some.push_back(d);
  return some;
}

int32_t init_code(const tPeerDatagram& d) {
  return d.payload.size() >= 72 ? static_cast<int32_t>(net_get_u32(d.payload.data() + 68)) : 99;
}

void wait_a_little() { SDL_Delay(30); }

TEST(LegacyGame, TwoMachinesOfOneSlotFindEachOtherAndTheLowerAddressIsTheMaster) {
  for (const uint16_t own_port : {7777, 7779}) {
    RUN_IN_PRIVATE_NETWORK([own_port] {
      tChecks c;
      tLegacyPeer peer(7778);
      CHECK_THAT(c, peer.ok());
      lap_records.time[1] = 62.0f;
      begin_game(own_port, 0, "ALPHA");
      CHECK_THAT(c, network_on == 1 && master_node == -667);
      // The peer announces itself (it is not a node yet: the first record
      // arrives by the broadcast or the peer setting on the other side).
      peer.send_init(peer_init(peer.address(), "BETA", LEGACY_INIT_ANNOUNCE), 0, own_port);
      wait_a_little();
      CheckNewNodes();
      CHECK_THAT(c, logged("[NET-DISCOVERY] discovered 127.0.0.1:7778"));
      CHECK_THAT(c, network_on == 2);
      CHECK_THAT(c, std::string(player_names[1]) == "BETA" && player_cars[1] == 1);
      const auto answers = of_command(peer.receive_all(), LEGACY_CMD_INIT);
      CHECK_THAT(c, !answers.empty() && init_code(answers.back()) == 0);
      if (!answers.empty()) {
        tLegacyInitRecord mine;
        CHECK_THAT(c, LegacyInitDecode(&mine, answers.back().payload.data()));
        CHECK_THAT(c, std::string(mine.szName) == "ALPHA" && mine.iNetSlot == 3 && mine.address.usPort == own_port);
      }

      // The peer starts the game: both number the nodes the same way.
      peer.send_init(peer_init(peer.address(), "BETA", LEGACY_INIT_START), 0, own_port);
      wait_a_little();
      CheckNewNodes();
      const bool lower = own_port < 7778;
      CHECK_THAT(c, master_node == 0 && network_on == 2);
      CHECK_THAT(c, wConsoleNode == (lower ? 0 : 1) && player1_car == wConsoleNode);
      CHECK_THAT(c, std::string(player_names[lower ? 1 : 0]) == "BETA");
      CHECK_THAT(c, std::string(player_names[wConsoleNode]) == "ALPHA");
      CHECK_THAT(c, logged(lower ? "[NET] FoundNodes: wConsoleNode=0 player1_car=0 network_on=2"
                                 : "[NET] FoundNodes: wConsoleNode=1 player1_car=1 network_on=2"));
      CHECK_THAT(c, node_active[0] && node_active[1]);

      // Lap records: a better one is taken, a worse one not.
      const int peer_node = lower ? 1 : 0;
      tLegacyLapRecord r{61.5f, "BETA", 3};
      uint8_t b[LEGACY_LAP_RECORD_SIZE];
      LegacyLapRecordEncode(b, &r);
      peer.send(LEGACY_CMD_LAP_RECORD, peer_node, b, sizeof b, own_port);
      r.fTime = 61.9f;
      LegacyLapRecordEncode(b, &r);
      peer.send(LEGACY_CMD_LAP_RECORD, peer_node, b, sizeof b, own_port);
      wait_a_little();
      CheckNewNodes();
      CHECK_THAT(c, lap_records.time[1] == 61.5f && std::string(lap_records.name[1]) == "BETA");
      CHECK_THAT(c, lap_records.car[1] == 3);
      // The second record from the same node (a slave repeats its record
      // until the seed comes) is taken but not counted again.
      CHECK_THAT(c, logged("[NET-START] received record from node=" + std::to_string(peer_node) + " count=2/2"));
      CHECK_THAT(c, !logged("count=3/2") && net_records_received == 2);

      if (lower) {
        // The master hands out its record and the seed.
        network_broadcast_wait_start(LEGACY_NEWS_SEED, 1);
        while (!network_broadcast_wait_update()) {
        }
        ZANTORCommsPumpSendQueue();
        const auto got = peer.receive_all();
        const auto seeds = of_command(got, LEGACY_CMD_SEED);
        CHECK_THAT(c, seeds.size() == 1 && of_command(got, LEGACY_CMD_LAP_RECORD).size() == 1);
        if (seeds.size() == 1) CHECK_THAT(c, net_get_u32(seeds[0].payload.data()) == net_seed);
        CHECK_THAT(c, logged("[NET-START] send seed=" + std::to_string(static_cast<int32_t>(net_seed)) +
                             " from node=0 to 1 nodes"));
      } else {
        // A slave takes the master's seed.
        uint8_t seed[4];
        net_put_u32(seed, 0x12345678u);
        peer.send(LEGACY_CMD_SEED, 0, seed, sizeof seed, own_port);
        wait_a_little();
        CheckNewNodes();
        CHECK_THAT(c, net_seed == 0x12345678u && net_seed_received == -1);
        CHECK_THAT(c, logged("[NET-START] received seed=305419896 on node=1"));
        send_record_to_master(1);
        ZANTORCommsPumpSendQueue();
        CHECK_THAT(c, of_command(peer.receive_all(), LEGACY_CMD_LAP_RECORD).size() == 1);
        CHECK_THAT(c, logged("[NET-START] send record to master=0 from node=1 track=1"));
      }
      return c.failures;
    });
  }
}

TEST(LegacyGame, SlotsKeepGamesApartAndABrowsingMachineListsThem) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    tLegacyPeer peer(7778);
    // Slot 4 hears a game of slot 3 and its own echo, and takes neither.
    begin_game(7777, 0, "ALPHA", 4);
    peer.send_init(peer_init(peer.address(), "BETA", LEGACY_INIT_ANNOUNCE, 3), 0, 7777);
    tCommsNetAddr self;
    ZANTORCommsGetNetworkAddr(&self);
    peer.send_init(peer_init(self, "ALPHA", LEGACY_INIT_ANNOUNCE, 4), 0, 7777);
    wait_a_little();
    CheckNewNodes();
    CHECK_THAT(c, network_on == 1 && ZANTORCommsGetActiveNodes() == 1);
    CHECK_THAT(c, !logged("discovered"));
    CHECK_THAT(c, logged("[NET-DISCOVERY] ignored self 127.0.0.1:7777"));
    // A browsing machine asks; a machine in a lobby answers it directly.
    peer.receive_all();
    peer.send_init(peer_init(peer.address(), "SEEKER", LEGACY_INIT_BROWSE, -1), 0, 7777);
    wait_a_little();
    CheckNewNodes();
    const auto replies = of_command(peer.receive_all(), LEGACY_CMD_INIT);
    CHECK_THAT(c, !replies.empty() && init_code(replies[0]) == LEGACY_INIT_BROWSE_REPLY);
    CHECK_THAT(c, logged("[NET-DISCOVERY] sent slot reply to 127.0.0.1:7778"));
    CHECK_THAT(c, net_init_code == 0);
    close_network();
    CHECK_THAT(c, net_slot == -1 && network_on == 0);
    return c.failures;
  });
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    tLegacyPeer peer(7778);
    // This machine browses (a negative slot): it asks, and lists what
    // answers, until that game starts.
    begin_game(7777, 7778, "ALPHA", -1);
    const auto asked = of_command(peer.receive_all(), LEGACY_CMD_INIT);
    CHECK_THAT(c, !asked.empty() && init_code(asked[0]) == LEGACY_INIT_BROWSE);
    peer.send_init(peer_init(peer.address(), "BETA", LEGACY_INIT_BROWSE_REPLY, 3), 0, 7777);
    wait_a_little();
    CheckNewNodes();
    CHECK_THAT(c, legacy_game_counts[2] == 1 && std::string(legacy_game_names[2][0]) == "BETA");
    const tCommsNetAddr listed = peer.address();
    CHECK_THAT(c, legacy::comms_addr_equal(&legacy_game_nodes[2][0], &listed));
    CHECK_THAT(c, logged("[NET-DISCOVERY] slot 3 found BETA at 127.0.0.1:7778"));
    CHECK_THAT(c, network_on == 1);  // listed, not joined
    peer.send_init(peer_init(peer.address(), "BETA", LEGACY_INIT_START, 3), 0, 7777);
    wait_a_little();
    CheckNewNodes();
    CHECK_THAT(c, legacy_game_counts[2] == -2);
    return c.failures;
  });
}

TEST(LegacyGame, TheLobbysNewsTheCarRequestAndLeaving) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    tLegacyPeer peer(7778);
    begin_game(7777, 7778, "ALPHA");
    peer.receive_all();
    // The greeting three times: one a step, done at the third.
    CHECK_THAT(c, network_broadcast_wait_start(LEGACY_INIT_GREETING, 3) == 3);
    CHECK_THAT(c, network_broadcast_wait_update() == 0);
    CHECK_THAT(c, network_broadcast_wait_update() == 0);
    CHECK_THAT(c, network_broadcast_wait_update() == -1);
    CHECK_THAT(c, network_broadcast_wait_active() == 0);
    const auto greetings = of_command(peer.receive_all(), LEGACY_CMD_INIT);
    int count = 0;
    for (const auto& g : greetings) count += init_code(g) == LEGACY_INIT_GREETING;
    CHECK_THAT(c, count == 3 && net_init_code == 0);

    // A car type that two players hold already is not granted.
    network_on = human_players = 3;
    player_cars[0] = -1;
    player_cars[1] = player_cars[2] = 2;
    car_request = 3;  // design 2
    network_broadcast_wait_start(LEGACY_NEWS_CAR_REQUEST, 1);
    network_broadcast_wait_update();
    CHECK_THAT(c, car_request == 0);
    player_cars[2] = 5;
    car_request = 3;
    network_broadcast_wait_start(LEGACY_NEWS_CAR_REQUEST, 1);
    network_broadcast_wait_update();
    CHECK_THAT(c, car_request == -3);
    const auto sent = of_command(peer.receive_all(), LEGACY_CMD_INIT);
    CHECK_THAT(c, !sent.empty() && static_cast<int32_t>(net_get_u32(sent.back().payload.data() + 36)) == 2);
    network_on = 2;

    // Leaving from the race gives the single player back its car and name.
    kept_car = 4;
    copy_name(kept_name, "SOLO");
    frontend_active = 0;
    close_network();
    CHECK_THAT(c, player_cars[0] == 4 && std::string(player_names[0]) == "SOLO");
    CHECK_THAT(c, net_slot == -1 && network_on == 0 && player_mode == 0);
    return c.failures;
  });
}

// The race state of a game of two machines: node 0 drives car slot 0, node
// 1 car slot 2; sixteen cars of design 1.
void enter_race() {
  FoundNodes();
  numcars = 16;
  for (int i = 0; i < 16; i++) {
    car_node[i] = i == 0 ? 0 : i == 2 ? 1 : 0;
    race_designs[i] = 1;
  }
  node_car[0] = 0;
  node_car[1] = 2;
  player1_car = node_car[wConsoleNode];
  std::memset(control_ring, 0, sizeof control_ring);
  ring_write = ring_read = 0;
  net_legacy_race_reset();
  race_net_failed = 0;
  paused = 0;
  timer_ticks.store(1000);
}

void send_tick(const tLegacyPeer& peer, uint32_t frame, uint32_t word_of_car5 = 0) {
  uint8_t row[LEGACY_TICK_CONTROLS_SIZE] = {};
  net_put_u32(row + 4 * 5, word_of_car5);
  peer.send(LEGACY_CMD_TICK_CONTROLS, 0, row, sizeof row, 7779, frame);
}

TEST(LegacyGame, ASlaveStoresTheTickStreamAndAsksForWhatItMissedOnce) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    tLegacyPeer master(7778), stranger(7790);
    begin_game(7779, 7778, "SLAVE");
    enter_race();
    CHECK_THAT(c, wConsoleNode == 1 && master_node == 0);
    master.receive_all();

    // The master's words arrive with only the bits a master may set.
    send_tick(master, 0, 0x10000000u | 0x40000000u | 0x0001FF00u);
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 1);
    CHECK_THAT(c, ring_write == 1 && net_frame == 1 && net_frame_count == 1);
    CHECK_THAT(c, control_ring[0][5] == (0x10000000u | 0x00010000u | 0xFF00u));
    CHECK_THAT(c, nodes_reported == 2);

    // Only the master feeds the stream.
    uint8_t row[LEGACY_TICK_CONTROLS_SIZE] = {};
    stranger.send(LEGACY_CMD_TICK_CONTROLS, 0, row, sizeof row, 7779, 1);
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 0 && net_frame == 1);

    // Tick 10 while 7 is due: one resend request for 7, and no second one
    // within 16 timer ticks.
    net_frame = 7;
    send_tick(master, 10);
    send_tick(master, 11);
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 0);
    CHECK_THAT(c, net_missed_frames == 2 && net_resync_requests == 1);
    auto asked = of_command(master.receive_all(), LEGACY_CMD_RESYNC);
    CHECK_THAT(c, asked.size() == 1 && net_get_u32(asked[0].payload.data()) == 7);
    timer_ticks.fetch_add(15);
    send_tick(master, 12);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, of_command(master.receive_all(), LEGACY_CMD_RESYNC).empty());
    timer_ticks.fetch_add(2);
    send_tick(master, 12);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, of_command(master.receive_all(), LEGACY_CMD_RESYNC).size() == 1);
    // The resent ticks close the gap; an old tick changes nothing.
    for (uint32_t t = 7; t <= 12; t++) send_tick(master, t);
    send_tick(master, 3);
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 6 && net_frame == 13);

    // Across the 16-bit wrap of the tick numbers.
    net_frame = 65535;
    send_tick(master, 65535);
    send_tick(master, 0);
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 2 && net_frame == 65537);

    // A tick more than 500 ahead is a sync error: the master hears of it.
    send_tick(master, 65537 + 501);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, race_net_failed == -1);
    CHECK_THAT(c, of_command(master.receive_all(), LEGACY_CMD_SYNC_ERROR).size() == 1);
    CHECK_THAT(c, logged("[NET] sync error"));
    return c.failures;
  });
}

TEST(LegacyGame, ASlavesPauseMessagesErrorsAndTheLinkGame) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    tLegacyPeer master(7778);
    begin_game(7779, 7778, "SLAVE");
    enter_race();
    const uint8_t on = 1, off = 0;
    master.send(LEGACY_CMD_PAUSE, 0, &on, 1, 7779);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, paused && net_pause_changed == -1 && net_pausing_player == 0);
    master.send(LEGACY_CMD_PAUSE, 0, &off, 1, 7779);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, !paused && net_pausing_player == -1);

    uint8_t text[LEGACY_MESSAGE_SIZE];
    LegacyMessageEncode(text, "GOOD LUCK");
    master.send(LEGACY_CMD_MESSAGE, 0, text, sizeof text, 7779);
    master.send(LEGACY_CMD_NETWORK_ERROR, 0, nullptr, 0, 7779);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, std::string(net_message_in) == "GOOD LUCK" && net_message_from == 0);
    CHECK_THAT(c, net_error_code == 999);
    net_error_code = 0;

    // The control word goes to the master with the oldest sync checksum.
    sync_read = 5;
    sync_write = 7;
    net_frame_table[5][player1_car] = 0x2A;
    send_single(0x00010000u);
    send_single(0x00010000u);
    sync_read = sync_write;
    send_single(0x00020000u);
    const auto words = of_command(master.receive_all(), LEGACY_CMD_CONTROL);
    CHECK_THAT(c, words.size() == 3);
    if (words.size() == 3) {
      uint32_t w;
      int16_t tag;
      LegacyControlDecode(&w, &tag, words[0].payload.data());
      CHECK_THAT(c, w == 0x00010000u && tag == ((0x2A << 9) | 5) && words[0].header.ucSender == 2);
      LegacyControlDecode(&w, &tag, words[2].payload.data());
      CHECK_THAT(c, tag == -512);
    }
    CHECK_THAT(c, net_frame_table[5][player1_car] == 0xFFFF);

    // The link game: an unchanged tick is a repeat of the two players'
    // columns.
    legacy_link_mode = 1;
    control_ring[ring_write][node_car[0]] = 0x00010040u;
    control_ring[ring_write][node_car[1]] = 0x00020080u;
    ring_write++;
    const int32_t due = net_frame;
    master.send(LEGACY_CMD_TICK_REPEAT, 0, &off, 1, 7779, static_cast<uint32_t>(due));
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 1);
    CHECK_THAT(c, control_ring[ring_write - 1][node_car[0]] == 0x00010040u);
    CHECK_THAT(c, control_ring[ring_write - 1][node_car[1]] == 0x00020080u);
    legacy_link_mode = 0;

    // The player information speaks for this machine's player slot (its
    // node), though the race grid made player1_car a car slot.
    CHECK_THAT(c, player1_car == 2 && wConsoleNode == 1);
    copy_name(player_names[1], "SLAVE");
    player_cars[1] = 6;
    player_cars[2] = 9;
    SendPlayerInfo();
    ZANTORCommsPumpSendQueue();
    const auto infos = of_command(master.receive_all(), LEGACY_CMD_PLAYER_INFO);
    tLegacyPlayerInfo sent{};
    CHECK_THAT(c, infos.size() == 1 && LegacyPlayerInfoDecode(&sent, infos[0].payload.data()));
    CHECK_THAT(c, sent.iCar == 6 && std::string(sent.szName) == "SLAVE" && infos[0].header.ucSender == 1);

    master.send(LEGACY_CMD_QUIT, 0, nullptr, 0, 7779);
    wait_a_little();
    receive_multiple();
    CHECK_THAT(c, net_quit == -1);
    send_tick(master, static_cast<uint32_t>(net_frame));
    wait_a_little();
    CHECK_THAT(c, receive_multiple() == 0);  // nothing after the quit
    return c.failures;
  });
}

TEST(LegacyGame, TheMasterTakesEachCarsWordFromItsOwnMachineAndResendsWhatWasMissed) {
  RUN_IN_PRIVATE_NETWORK([] {
    tChecks c;
    tLegacyPeer slave(7778);
    begin_game(7777, 7778, "MASTER");
    enter_race();
    CHECK_THAT(c, wConsoleNode == 0 && master_node == 0);
    slave.receive_all();

    // The slave's word for its car, stripped of the master's bits; a word
    // for a car it does not drive is not taken.
    uint8_t word[LEGACY_CONTROL_SIZE];
    LegacyControlEncode(word, 0x18010123u, -512);
    slave.send(LEGACY_CMD_CONTROL, 2, word, sizeof word, 7777);
    LegacyControlEncode(word, 0x00020000u, -512);
    slave.send(LEGACY_CMD_CONTROL, 0, word, sizeof word, 7777);
    wait_a_little();
    receive_all_singles();
    CHECK_THAT(c, control_ring[0][2] == 0x00010123u);
    CHECK_THAT(c, control_ring[0][0] == 0);
    CHECK_THAT(c, node_last_heard[1] == 1000);

    // Asked for tick 7 while at 30: sixteen ticks at once, the other seven
    // at the next timer tick.
    for (int t = 0; t < 30; t++) control_ring[t][2] = 0x100u + static_cast<uint32_t>(t);
    net_frame = 30;
    uint8_t tick[4];
    net_put_u32(tick, 7);
    slave.send(LEGACY_CMD_RESYNC, 1, tick, sizeof tick, 7777);
    wait_a_little();
    receive_all_singles();
    auto resent = of_command(slave.receive_all(), LEGACY_CMD_TICK_CONTROLS);
    CHECK_THAT(c, resent.size() == 16 && net_resend_frames == 7);
    bool rows_right = resent.size() == 16;
    for (size_t i = 0; rows_right && i < resent.size(); i++)
      rows_right = resent[i].header.usFrame == 7 + i && net_get_u32(resent[i].payload.data() + 8) == 0x107u + i;
    CHECK_THAT(c, rows_right);
    do_sync_stuff();
    ZANTORCommsPumpSendQueue();
    resent = of_command(slave.receive_all(), LEGACY_CMD_TICK_CONTROLS);
    CHECK_THAT(c, resent.size() == 7 && !resent.empty() && resent.back().header.usFrame == 29);
    CHECK_THAT(c, net_resend_frames == 0);

    // A resend reaching more than 500 ticks back is a sync error everywhere.
    net_frame = 600;
    net_put_u32(tick, 50);
    slave.send(LEGACY_CMD_RESYNC, 1, tick, sizeof tick, 7777);
    wait_a_little();
    receive_all_singles();
    CHECK_THAT(c, race_net_failed == -1);
    CHECK_THAT(c, of_command(slave.receive_all(), LEGACY_CMD_SYNC_ERROR).size() == 1);

    // The tick goes to every slave in the game; in the link game an
    // unchanged one goes as a repeat.
    net_frame = 40;
    ring_write = 40;
    multiple_send_cursor = network_on - 1;
    send_multiple();
    auto live = of_command(slave.receive_all(), LEGACY_CMD_TICK_CONTROLS);
    CHECK_THAT(c, live.size() == 1 && !live.empty() && live[0].header.usFrame == 40 && net_frame == 41);
    legacy_link_mode = 1;
    control_ring[41][0] = control_ring[40][0];
    control_ring[41][2] = control_ring[40][2];
    ring_write = 41;
    send_multiple();
    const auto repeat = slave.receive_all();
    CHECK_THAT(c, repeat.size() == 1 && !repeat.empty() && repeat[0].command == LEGACY_CMD_TICK_REPEAT &&
                      repeat[0].payload.size() == 1);
    legacy_link_mode = 0;

    // A preset message: an empty one is not sent.
    std::memset(net_taunts[1], 0, sizeof net_taunts[1]);
    send_mes(1, -1);
    CHECK_THAT(c, net_message_sent == 4);
    std::snprintf(net_taunts[2], sizeof net_taunts[2], "CATCH ME");
    send_mes(2, -1);
    ZANTORCommsPumpSendQueue();
    const auto messages = of_command(slave.receive_all(), LEGACY_CMD_MESSAGE);
    CHECK_THAT(c, net_message_sent == 2 && messages.size() == 1);

    // A pause asked for, and a browsing machine told the game is under way.
    const uint8_t on = 1;
    slave.send(LEGACY_CMD_PAUSE, 1, &on, 1, 7777);
    tLegacyPeer seeker(7795);
    seeker.send_init(peer_init(seeker.address(), "SEEKER", LEGACY_INIT_BROWSE, -1), 0, 7777);
    wait_a_little();
    receive_all_singles();
    CHECK_THAT(c, net_pause_request == -1 && net_pause_node == 1);
    ZANTORCommsPumpSendQueue();
    CHECK_THAT(c, of_command(slave.receive_all(), LEGACY_CMD_SLOT_TAKEN).size() == 1);
    return c.failures;
  });
}

// The checks of what a record says, on the demo data (no network needed).
class LegacyRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = make_demo_data_root("legacy-records"); }
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    in_data_ = std::make_unique<WorkingDirectory>(root_ + "/DIDUDAR");
    reset_track_catalogue();
    net_mode = NET_MODE_LEGACY;
    capture_legacy_log();
  }
  void TearDown() override {
    SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
    net_mode = NET_MODE_MODERN;
    net_track_mismatch = net_track_unavailable = 0;
    in_data_.reset();
  }
  static std::string root_;
  std::unique_ptr<WorkingDirectory> in_data_;
};
std::string LegacyRecords::root_;

TEST_F(LegacyRecords, TheTrackCheckComparesStockFilesAndPicksCommunityTracksOnlyFromTheCatalogue) {
  const uint32_t track3 = file_crc32("TRACK3.TRK");
  ASSERT_NE(track3, 0u);
  legacy::check_track_sync(3, "", 0, track3, "transmit-init-update");
  EXPECT_EQ(net_track_mismatch, 0);
  EXPECT_EQ(track_number, 3);
  legacy::check_track_sync(3, "", 0, 0xBEEF, "transmit-init-update");
  EXPECT_EQ(net_track_mismatch, -1);
  char line[128];
  std::snprintf(line, sizeof line,
                "[NET] stock track CRC mismatch in transmit-init-update: track=3 local=%08X remote=0000BEEF", track3);
  EXPECT_TRUE(logged(line)) << captured_log();

  scan_community_tracks();
  char path[300];
  std::snprintf(path, sizeof path, "%s/HILLS.TRK", community_tracks.szFolder);
  const uint32_t hills = file_crc32(path);
  ASSERT_NE(hills, 0u);
  legacy::check_track_sync(25, "HILLS.TRK", hills, hills, "player-info");
  EXPECT_EQ(net_track_mismatch, 0);
  EXPECT_EQ(track_number, 25);
  EXPECT_EQ(net_track_unavailable, 0);
  ASSERT_GE(community_tracks.iSelected, 0);
  EXPECT_STREQ(community_tracks.szNames[community_tracks.iSelected], "HILLS.TRK");

  legacy::check_track_sync(25, "HILLS.TRK", 0, hills ^ 1, "player-info");
  EXPECT_EQ(net_track_mismatch, -1);
  EXPECT_TRUE(logged("[NET] community track CRC mismatch in player-info: HILLS.TRK")) << captured_log();

  // An unknown name, and names that would lead out of the tracks folder:
  // none is opened, the track is marked missing with the remote CRC.
  for (const char* name : {"NOWHERE.TRK", "../DIDUDAR/TRACK1.TRK", "/etc/passwd", "..\\TRACK1.TRK"}) {
    legacy::check_track_sync(25, name, 0x1234, 0, "transmit-init-new");
    EXPECT_EQ(track_number, 25) << name;
    EXPECT_EQ(community_tracks.iSelected, -1) << name;
    EXPECT_EQ(community_tracks.uiSelectedCrc, 0x1234u) << name;
    EXPECT_EQ(net_track_unavailable, -1) << name;
    EXPECT_EQ(community_track_path(), nullptr) << name;
  }
  EXPECT_TRUE(logged("[NET] community track unavailable in transmit-init-new: NOWHERE.TRK crc=00001234"));
}

TEST_F(LegacyRecords, PlayerInformationAndChatAreCheckedBeforeTheyAreTaken) {
  tLegacyPlayerInfo info{};
  std::strcpy(info.szName, "CARLESS");
  info.iCar = 14;
  info.iTrack = 1;
  info.iGameType = 2;
  info.iRacers = 8;
  info.iDifficulty = 3;
  info.iDamage = 1 | 0x40;
  info.iManual = 2;
  info.uiTrackCrc = file_crc32("TRACK1.TRK");
  legacy::take_player_info(4, &info, "player-info", false);
  EXPECT_EQ(player_cars[4], -1);
  EXPECT_TRUE(logged("[NET] invalid player car 14 from player-info node=4; treating as no car"));
  EXPECT_STREQ(player_names[4], "CARLESS");
  EXPECT_EQ(game_type, 2);
  EXPECT_EQ(racers, 8);
  EXPECT_EQ(difficulty, 3);
  EXPECT_EQ(damage_mode, 1);
  EXPECT_EQ(player_no_damage[4], -1);
  EXPECT_EQ(manual[4], 2);
  game_type = 0;
  copy_name(player_names[16 - 1], "KEEP");
  legacy::take_player_info(16, &info, "player-info", false);  // no such sender
  EXPECT_STREQ(player_names[15], "KEEP");

  // Chat from another network slot is not shown.
  net_slot = 3;
  chat_in_pending = 0;
  tLegacyChatRecord chat{};
  std::strcpy(chat.szText, "HELLO THERE");
  std::strcpy(chat.szName, "BETA");
  chat.iNetSlot = 4;
  legacy::take_chat(1, &chat);
  EXPECT_EQ(chat_in_pending, 0);
  chat.iNetSlot = 3;
  legacy::take_chat(1, &chat);
  EXPECT_EQ(chat_in_pending, 36);
  EXPECT_STREQ(chat_in_text, "HELLO THERE");
  EXPECT_STREQ(chat_in_sender, "BETA");
  chat_in_pending = 0;
}

}  // namespace
