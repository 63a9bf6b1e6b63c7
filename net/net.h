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
int network_broadcast_wait_update();

// What the menus call of the legacy stack and the modern session beside the
// calls above. Until network sessions and lobbies are built these answer as
// a machine without a network game would (net/menu_net_placeholder.cpp).
extern uint32_t net_seed;               // the legacy network game's shared seed
extern int32_t net_track_mismatch;      // -1: a peer's track file has another CRC-32
extern int32_t net_track_unavailable;   // -1: the network's community track is missing here
extern int32_t legacy_comms_started;    // -1 once the legacy comms run for a link
// The legacy game's link: 0 network, 1 and 2 serial or modem, 3 and up none.
extern int32_t legacy_link_mode;
// -1: the network players keep their cars at the next menu set-up.
extern int32_t keep_net_cars;
// Nonzero while a broadcast wait is armed.
int network_broadcast_wait_active();
// Drops the legacy stack's pending messages (-1: all).
void remove_messages(int which);
// The legacy network game back to this node alone.
void reset_network(int keep);
// Starts a legacy network game's start-up; its steps; whether it runs.
void network_initialise_begin(int mode);
int network_initialise_active();
int network_initialise_update();
// The legacy comms type (0 network, else a serial or modem link).
void ZANTORCommsSetType(int type);
int ZANTORCommsGetType();
void ZANTORCommsUnInitSystem();
// The modern session's calls when a menu changes a selection.
void net_update_local_selection();
void net_check_settings_conflict();
