// Network play as the game core sees it: the command-line settings, the
// network mode and the few legacy and modern calls of start-up and quitting.
#pragma once
#include <cstdint>

constexpr int32_t NET_MODE_LEGACY = 0;
constexpr int32_t NET_MODE_MODERN = 1;
constexpr int NET_DEFAULT_PORT = 7777;
constexpr int NET_DEFAULT_RENDEZVOUS_PORT = 7778;
// The rendezvous server used when none is configured.
extern const char* const net_default_rendezvous_host;

extern int32_t net_mode;
extern int32_t network_on;   // network players, 0 = none
extern int32_t master_gone;  // -1 once no master is left
// Shared by both stacks: the seed of the network race, the track checks and
// the count of started players.
extern uint32_t net_seed;
extern int32_t net_track_mismatch;     // -1 after a failed track check
extern int32_t net_track_unavailable;  // -1 when the network's community track is missing here
extern int32_t net_started_count;

// >= 0: the network test harness ran and this is the exit code; < 0: not a
// harness command line.
int net_harness_run(int argc, char** argv);

// Legacy comms settings.
void ZANTORCommsSetLocalIP(const char* ip);
void ZANTORCommsSetLocalPort(int port);
void ZANTORCommsSetPeer(const char* host, int port);
void ZANTORCommsSetCommandBase(uint32_t base);

// Modern stack settings; false when refused.
void net_set_listen_port(int port);
bool net_set_direct_peer(const char* host, int port);
bool net_set_rendezvous_arg(const char* text, int default_port);
bool net_set_local_players(int count);

// The two network pumps of every event-pump pass.
void NetEndpointPumpAll();
void net_session_update();

void close_network();
void net_session_reset();
void network_broadcast_wait_start(int value, int repeat_count);
int network_broadcast_wait_update();  // -1 when the wait is done or none is armed
int network_broadcast_wait_active();

// The legacy stack as the front end calls it: start-up and discovery of the
// four legacy game slots, the node list, and the values its messages fill.
void network_initialise_begin(int mode);
int network_initialise_active();
int network_initialise_update();  // nonzero when the start-up is over or not running
void clear_network_game();
void TransmitInit();
void send_record_to_master(int track);
void ZANTORCommsSetType(int type);
int ZANTORCommsGetType();
void ZANTORCommsAddNode(const uint8_t* address16);
void ZANTORCommsSortNodes();
constexpr int LEGACY_GAME_SLOTS = 4;
extern int32_t legacy_game_counts[LEGACY_GAME_SLOTS];  // -2 busy, <= 0 empty, 1..15 players, 16 full
extern uint8_t legacy_game_nodes[LEGACY_GAME_SLOTS][16][16];
extern char legacy_game_names[LEGACY_GAME_SLOTS][16][9];
extern int32_t legacy_link_mode;
extern int32_t lobby_ready_flags[16];  // per network player: ready in the lobby
extern int32_t lobby_ready_count;
extern int32_t local_start_ready;      // this node asks to start (its legacy init record says so)
extern int32_t keep_net_cars;
extern int32_t net_seed_received;      // -1 once the master's seed arrived
extern int32_t net_records_received;
extern int32_t legacy_comms_started;   // -1 once the legacy comms run for a link
// Drops the legacy stack's pending messages (-1: all).
void remove_messages(int which);
// The legacy network game back to this node alone.
void reset_network(int keep);
void ZANTORCommsUnInitSystem();
