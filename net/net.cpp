#include "net/net.h"

#include <cstring>
#include <string>

#include "net/net_address.h"

// The session glue is not built yet: the command-line settings are checked
// with the endpoint rules of the transport and kept; nothing is sent.

// No public server exists: by default the game looks for one on this machine.
const char* const net_default_rendezvous_host = "localhost";

int32_t net_mode = NET_MODE_MODERN;
int32_t network_on = 0;
int32_t master_gone = 0;

static std::string legacy_local_ip;
static int legacy_port = 0;
static std::string legacy_peer_host;
static int legacy_peer_port = 0;
static int listen_port = 0;
static tNetAddress direct_peer;
static bool direct_peer_set = false;
static std::string default_rendezvous_text() {
  return std::string(net_default_rendezvous_host) + ":" + std::to_string(NET_DEFAULT_RENDEZVOUS_PORT);
}
static std::string rendezvous_text = default_rendezvous_text();
static int rendezvous_default_port = NET_DEFAULT_RENDEZVOUS_PORT;
static bool rendezvous_from_command_line = false;
static int local_players = 1;

int net_harness_run(int, char**) { return -1; }

void ZANTORCommsSetLocalIP(const char* ip) { legacy_local_ip = ip ? ip : ""; }
void ZANTORCommsSetLocalPort(int port) { legacy_port = port; }
void ZANTORCommsSetPeer(const char* host, int port) {
  legacy_peer_host = host ? host : "";
  legacy_peer_port = port;
}
void ZANTORCommsSetCommandBase(uint32_t) {}

void net_set_listen_port(int port) {
  if (port > 0) listen_port = port;
}

bool net_set_direct_peer(const char* host, int port) {
  tNetAddress peer;
  if (!host || port < 0 || port > 65535 || !net_endpoint_parse(&peer, host, static_cast<uint16_t>(port))) return false;
  direct_peer = peer;
  direct_peer_set = true;
  return true;
}

bool net_set_rendezvous_arg(const char* text, int default_port) {
  if (!text || std::strlen(text) >= 320 || default_port < 0 || default_port > 65535) return false;
  if (*text && !net_rendezvous_valid(text, static_cast<uint16_t>(default_port))) return false;
  rendezvous_text = text;
  rendezvous_default_port = default_port;
  rendezvous_from_command_line = true;
  return true;
}

void net_set_rendezvous_config(const char* text) {
  if (rendezvous_from_command_line || !text || std::strlen(text) >= 320) return;
  if (*text && !net_rendezvous_valid(text, NET_DEFAULT_RENDEZVOUS_PORT)) return;
  rendezvous_text = text;
  rendezvous_default_port = NET_DEFAULT_RENDEZVOUS_PORT;
}

const char* net_get_rendezvous() { return rendezvous_text.c_str(); }

void net_reset_rendezvous() {
  rendezvous_text = default_rendezvous_text();
  rendezvous_default_port = NET_DEFAULT_RENDEZVOUS_PORT;
  rendezvous_from_command_line = false;
}

bool net_set_local_players(int count) {
  if (count != 1 && count != 2) return false;
  local_players = count;
  return true;
}

void net_session_update() {}
void close_network() { network_on = 0; }
void net_session_reset() { network_on = 0; }
void network_broadcast_wait_start(int, int) {}
int network_broadcast_wait_update() { return 1; }
