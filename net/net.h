// Network play as the game core sees it: the command-line settings, the
// network mode, the values both stacks share and the modern stack's pumps.
// The legacy LAN stack's entry points and tables are net_legacy.h's.
#pragma once
#include <cstdint>

#include "net/net_legacy.h"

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

// Modern stack settings; false when refused.
void net_set_listen_port(int port);
bool net_set_direct_peer(const char* host, int port);
bool net_set_rendezvous_arg(const char* text, int default_port);
bool net_set_local_players(int count);

// The two network pumps of every event-pump pass.
void NetEndpointPumpAll();
void net_session_update();

void net_session_reset();
