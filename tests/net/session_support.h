// A hosted game over the in-memory network for the session and lobby tests:
// a host endpoint with its host session and lobby, and clients that join
// with a client session and lobby each (or speak raw messages).
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/client_lobby.h"
#include "net/host_lobby.h"
#include "tests/net/memory_transport.h"

// A deterministic random-byte source (splitmix64 over a counter).
inline bool test_random_bytes(void* user, uint8_t* out, int count) {
  auto* state = static_cast<uint64_t*>(user);
  for (int i = 0; i < count; i++) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    out[i] = static_cast<uint8_t>(z ^ (z >> 31));
  }
  return true;
}

inline tRaceSettings test_race_settings(int max_players) {
  tRaceSettings s{};
  s.usVersion = 1;
  s.usTickRate = 36;
  s.ucSnapshotInterval = 2;
  s.ucMaxPlayers = static_cast<uint8_t>(max_players);
  s.ucOptionByte2 = 1;
  s.iTrackNumber = 3;
  s.iGearbox = 2;
  s.iRacers = 16;
  s.uiTrackCrc = 0xC0FFEE;
  return s;
}

struct tTestClient {
  int nNode;
  tNetEndpoint* pEndpoint;
  tNetConnection* pConnection;
  tNetClientSession* pSession;  // null for a raw client
  tNetClientLobby* pLobby;
};

class HostedGame {
 public:
  explicit HostedGame(int max_players, uint64_t seed = 5) : random_(seed) {
    host_node_ = net.add_node("10.0.0.1:7777");
    tNetTransportOps o = net.ops(host_node_);
    host_endpoint = NetEndpointCreate(&o);
    host = NetHostSessionCreate(host_endpoint, max_players, test_random_bytes, &random_);
    tRaceSettings s = test_race_settings(max_players);
    NetHostSessionSetSettings(host, &s);
    lobby = NetHostLobbyCreate(host);
  }
  ~HostedGame() {
    for (tTestClient& c : clients) {
      NetClientLobbyDestroy(c.pLobby);
      NetClientSessionDestroy(c.pSession);
      NetEndpointDestroy(c.pEndpoint);
    }
    NetHostLobbyDestroy(lobby);
    NetHostSessionDestroy(host);
    NetEndpointDestroy(host_endpoint);
  }
  HostedGame(const HostedGame&) = delete;
  HostedGame& operator=(const HostedGame&) = delete;

  // A client at `endpoint` that joins with a session and a lobby; index into
  // `clients`.
  int join(const std::string& endpoint, const char* name, int local_players = 1) {
    int i = raw(endpoint);
    tTestClient& c = clients[static_cast<size_t>(i)];
    c.pSession = NetClientSessionCreate(c.pConnection, 1, local_players, name);
    c.pLobby = NetClientLobbyCreate(c.pSession);
    NetClientSessionJoin(c.pSession);
    return i;
  }
  // A client that only has a connection to the host.
  int raw(const std::string& endpoint) {
    tTestClient c{};
    c.nNode = net.add_node(endpoint.c_str());
    tNetTransportOps o = net.ops(c.nNode);
    c.pEndpoint = NetEndpointCreate(&o);
    c.pConnection = NetConnectionCreate(c.pEndpoint, &net.address(host_node_), 0, 0);
    clients.push_back(c);
    return static_cast<int>(clients.size()) - 1;
  }
  // One frame of every node, `ms` later.
  void pump(int frames = 1, uint64_t ms = 10) {
    for (int f = 0; f < frames; f++) {
      net.advance(ms);
      NetEndpointPump(host_endpoint);
      NetHostSessionUpdate(host);
      NetHostLobbyUpdate(lobby);
      for (tTestClient& c : clients) {
        NetEndpointPump(c.pEndpoint);
        NetClientSessionUpdate(c.pSession);
      }
    }
  }
  tTestClient& client(int i) { return clients[static_cast<size_t>(i)]; }
  tNetClientSession* session(int i) { return client(i).pSession; }
  tNetClientLobby* client_lobby(int i) { return client(i).pLobby; }
  const tNetAddress& host_address() const { return net.address(host_node_); }
  int host_node() const { return host_node_; }

  MemoryNet net{11};
  tNetEndpoint* host_endpoint = nullptr;
  tNetHostSession* host = nullptr;
  tNetHostLobby* lobby = nullptr;
  std::vector<tTestClient> clients;

 private:
  uint64_t random_;
  int host_node_ = 0;
};

// A join request payload as a client would send it.
inline std::vector<uint8_t> join_request(const char* name, int local_players = 1, uint16_t version = 1) {
  std::vector<uint8_t> p(13, 0);
  p[0] = static_cast<uint8_t>(version);
  p[1] = static_cast<uint8_t>(version >> 8);
  p[2] = static_cast<uint8_t>(local_players);
  std::memcpy(p.data() + 4, name, std::strlen(name) < 8 ? std::strlen(name) : 8);
  return p;
}
