#include "net/net.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Network play is not built yet. The settings are checked and kept so that
// the command line behaves as it will; nothing is sent.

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
static std::string direct_peer_host;
static int direct_peer_port = 0;
static std::string rendezvous_text;
static int rendezvous_default_port = NET_DEFAULT_RENDEZVOUS_PORT;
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

// A host name or address: letters, digits, '.', '-', ':' (IPv6), '%' (scope),
// '[' and ']' (bracketed IPv6).
static bool plausible_host(const std::string& h) {
  if (h.empty() || h.size() > 255) return false;
  for (char c : h)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".-:%[]_", c)) return false;
  return true;
}

bool net_set_direct_peer(const char* host, int port) {
  if (!host || !plausible_host(host) || port < 1 || port > 65535) return false;
  direct_peer_host = host;
  direct_peer_port = port;
  return true;
}

bool net_set_rendezvous_arg(const char* text, int default_port) {
  if (!text || std::strlen(text) >= 320) return false;
  std::string t = text;
  if (!t.empty()) {
    std::string host = t;
    size_t colon = t.rfind(':');
    // One colon separates a port; more than one is an IPv6 address (with a
    // port only when bracketed).
    if (colon != std::string::npos && (t.find(':') == colon || (t[0] == '[' && colon > 0 && t[colon - 1] == ']'))) {
      std::string port = t.substr(colon + 1);
      if (port.empty() || port.size() > 5) return false;
      for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      int p = std::atoi(port.c_str());
      if (p < 1 || p > 65535) return false;
      host = t.substr(0, colon);
    }
    if (!plausible_host(host)) return false;
  }
  rendezvous_text = t;
  rendezvous_default_port = default_port;
  return true;
}

bool net_set_local_players(int count) {
  if (count != 1 && count != 2) return false;
  local_players = count;
  return true;
}

void NetEndpointPumpAll() {}
void net_session_update() {}
void close_network() { network_on = 0; }
void net_session_reset() { network_on = 0; }
void network_broadcast_wait_start(int, int) {}
int network_broadcast_wait_update() { return 1; }
