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
// The server named by the settings file: ignored once the command line named
// one; a text that is too long or not a valid HOST[:PORT] is ignored.
void net_set_rendezvous_config(const char* text);
// The rendezvous server in use (at first the default one).
const char* net_get_rendezvous();
// Back to the start-up values: no server from the command line, the default
// server (tests).
void net_reset_rendezvous();
bool net_set_local_players(int count);

// The two network pumps of every event-pump pass.
void NetEndpointPumpAll();
void net_session_update();

void close_network();
void net_session_reset();
void network_broadcast_wait_start(int value, int repeat_count);
int network_broadcast_wait_update();
