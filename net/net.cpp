#include "net/net.h"

#include <cstring>
#include <string>

#include "net/net_address.h"

// The legacy stack is not built yet: its settings are kept and nothing is
// sent. The modern stack's settings and session are net/net_session.cpp's.

// No public server exists: by default the game looks for one on this machine.
const char* const net_default_rendezvous_host = "localhost";

int32_t net_mode = NET_MODE_MODERN;
int32_t network_on = 0;
int32_t master_gone = 0;
uint32_t net_seed = 0;
int32_t net_track_mismatch = 0;
int32_t net_track_unavailable = 0;
int32_t net_started_count = 0;

static std::string legacy_local_ip;
static int legacy_port = 0;
static std::string legacy_peer_host;
static int legacy_peer_port = 0;

void ZANTORCommsSetLocalIP(const char* ip) { legacy_local_ip = ip ? ip : ""; }
void ZANTORCommsSetLocalPort(int port) { legacy_port = port; }
void ZANTORCommsSetPeer(const char* host, int port) {
  legacy_peer_host = host ? host : "";
  legacy_peer_port = port;
}
void ZANTORCommsSetCommandBase(uint32_t) {}

int32_t legacy_game_counts[LEGACY_GAME_SLOTS];
uint8_t legacy_game_nodes[LEGACY_GAME_SLOTS][16][16];
char legacy_game_names[LEGACY_GAME_SLOTS][16][9];
int32_t legacy_link_mode = 0;
int32_t lobby_ready_flags[16];
int32_t lobby_ready_count = 0;
int32_t local_start_ready = 0;
int32_t keep_net_cars = 0;
int32_t net_seed_received = 0;
int32_t net_records_received = 0;
int32_t legacy_comms_started = 0;
static int legacy_comms_type = 0;

void close_network() { network_on = 0; }
void network_broadcast_wait_start(int, int) {}
int network_broadcast_wait_update() { return -1; }
int network_broadcast_wait_active() { return 0; }
// The legacy start-up finds no network in this build: it ends at once.
void network_initialise_begin(int) {}
int network_initialise_active() { return 0; }
int network_initialise_update() { return 1; }
void clear_network_game() {
  for (int32_t& c : legacy_game_counts) c = 0;
  lobby_ready_count = 0;
  for (int32_t& f : lobby_ready_flags) f = 0;
}
void TransmitInit() {}
void send_record_to_master(int) {}
void ZANTORCommsSetType(int type) { legacy_comms_type = type; }
int ZANTORCommsGetType() { return legacy_comms_type; }
void ZANTORCommsAddNode(const uint8_t*) {}
void ZANTORCommsSortNodes() {}
void ZANTORCommsUnInitSystem() { legacy_comms_started = 0; }
void remove_messages(int) {}
void reset_network(int) {}
