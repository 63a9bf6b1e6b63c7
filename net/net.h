// Network play as the game core sees it: the command-line settings, the
// network mode, the values both stacks share and the modern stack's pumps.
// The legacy LAN stack's entry points and tables are net_legacy.h's.
#pragma once
#include <cstdint>

#include "base/net_state.h"  // NET_MODE_LEGACY, network_on, net_mode
#include "net/net_legacy.h"

constexpr int NET_DEFAULT_PORT = 7777;
constexpr int NET_DEFAULT_RENDEZVOUS_PORT = 7778;
// The rendezvous server used when none is configured.
extern const char* const net_default_rendezvous_host;

// Shared by both stacks: the track checks and the count of started players
// (the seed of the network race is base/net_state.h's).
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
