// Legacy LAN datagrams from arbitrary bytes. Every input is first decoded as
// each record of the protocol. Then, when this process could move into a
// network namespace of its own (only the loopback interface: nothing sent
// here leaves it), the input is cut into datagrams (a length byte each) and
// sent from the other machine of a two-machine game to this one's datagram
// layer, which reads them as the start-up, the master's and the slave's
// receive loops do, by the first byte of the input. Every reader must take
// or drop what it gets without touching memory it does not own.
#include <SDL3/SDL_log.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "net/legacy_internal.h"
#include "net/net.h"
#include "net/net_wire.h"

namespace {

constexpr uint16_t OWN_PORT = 7777, PEER_PORT = 7778;

bool network_ready = false;
int peer_socket = -1;

void decode_every_record(const uint8_t* data, size_t size) {
  uint8_t buffer[LEGACY_INIT_SIZE] = {};
  std::memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);
  tLegacyNetHeader header;
  LegacyHeaderDecode(&header, buffer);
  LegacyPayloadSize(LegacyHeaderCommand(&header), header.ucSender & 1);
  tLegacyInitRecord init;
  LegacyInitDecode(&init, buffer);
  tLegacyPlayerInfo info;
  LegacyPlayerInfoDecode(&info, buffer);
  tLegacyLapRecord lap;
  LegacyLapRecordDecode(&lap, buffer);
  tLegacyChatRecord chat;
  LegacyChatDecode(&chat, buffer);
  char message[LEGACY_MESSAGE_SIZE];
  LegacyMessageDecode(message, buffer);
  LegacyCompareTick(header.usFrame, static_cast<int32_t>(net_get_u32(buffer + 4)));
}

// A fresh two-machine game: this machine on 7777, the peer (the sender of
// the input) on 7778, numbered, in a race of sixteen cars.
void fresh_game(int role) {
  net_mode = NET_MODE_LEGACY;
  close_network();
  ZANTORCommsUnInitSystem();
  net_comms_started = 0;
  ZANTORCommsSetLocalPort(OWN_PORT);
  ZANTORCommsSetPeer("127.0.0.1", PEER_PORT);
  cheat_flags = 0x2800;  // the timer is never restarted from here
  net_slot = 3;
  player_mode = 1;
  frontend_active = -1;
  network_initialise_begin(0);
  network_initialise_update();
  if (role > 0) {
    FoundNodes();
    numcars = 16;
    for (int i = 0; i < 16; i++) car_node[i] = i & 1;
    node_car[0] = 0;
    node_car[1] = 1;
    // The master is the lower address; the slave role pretends the other
    // way round, as a slave only takes the stream from its master.
    if (role == 2) {
      master_node = 1;
      wConsoleNode = 0;
    }
    player1_car = wConsoleNode;
    net_legacy_race_reset();
    ring_write = ring_read = 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_SetLogOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);  // the stack logs a lot
  if (unshare(CLONE_NEWNET) != 0) return 0;
  if (std::system("ip link set lo up >/dev/null 2>&1") != 0) return 0;
  peer_socket = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(PEER_PORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  network_ready = peer_socket >= 0 && bind(peer_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  decode_every_record(data, size);
  if (!network_ready || size < 1) return 0;

  const int role = data[0] % 3;  // 0 the start-up, 1 the master, 2 a slave
  fresh_game(role);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(OWN_PORT);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t at = 1;
  for (int n = 0; n < 32 && at < size; n++) {
    const size_t length = data[at] * 8u + 1 > size - at - 1 ? size - at - 1 : data[at] * 8u + 1;
    sendto(peer_socket, data + at + 1, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    at += 1 + length;
  }
  if (role == 0)
    CheckNewNodes();
  else if (role == 1)
    receive_all_singles();
  else
    receive_multiple();
  do_sync_stuff();
  ZANTORCommsPumpSendQueue();
  // Whatever the machine answered is read back, so that nothing waits for
  // the next input.
  uint8_t sink[COMMS_MAX_DATAGRAM];
  while (recv(peer_socket, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  return 0;
}
