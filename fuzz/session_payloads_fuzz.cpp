// Session, lobby and race settings payloads from arbitrary bytes: the input
// is a sequence of messages (type, flags, length, payload) delivered to a
// host session with its lobby and to a client session with its lobby, as
// their connections would hand them out; the same bytes are also decoded
// as a race settings record. Every decoder must reject what it cannot take
// without touching memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/client_lobby.h"
#include "net/host_lobby.h"

namespace {

int quiet_send(void*, const tNetAddress*, const uint8_t*, int length) { return length; }
int quiet_recv(void*, tNetAddress*, uint8_t*, int) { return 0; }
uint64_t fixed_clock(void* user) { return (*static_cast<uint64_t*>(user) += 7); }
bool counter_bytes(void* user, uint8_t* out, int count) {
  auto* state = static_cast<uint64_t*>(user);
  for (int i = 0; i < count; i++) out[i] = static_cast<uint8_t>((*state = *state * 6364136223846793005ull + 1) >> 56);
  return true;
}

void deliver(tNetConnection* c, uint8_t type, uint8_t flags, const uint8_t* payload, int length) {
  if (!c || c->nQueueCount >= NET_RECEIVE_QUEUE) return;
  tNetReceivedMessage& m = c->aQueue[(c->nQueueHead + c->nQueueCount) % NET_RECEIVE_QUEUE];
  m.ucType = type;
  m.ucFlags = flags;
  m.usLength = static_cast<uint16_t>(length);
  m.usSequence = 0;
  std::memcpy(m.aPayload, payload, static_cast<size_t>(length));
  c->nQueueCount++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  tRaceSettings decoded;
  RaceSettingsDecode(&decoded, data, static_cast<int>(size));

  uint64_t clock = 1000, random = 1;
  tNetTransportOps ops{&clock, quiet_send, quiet_recv, fixed_clock};
  tNetEndpoint* host_endpoint = NetEndpointCreate(&ops);
  tNetEndpoint* client_endpoint = NetEndpointCreate(&ops);
  tNetAddress peer{};
  peer.ucFamily = 4;
  peer.aAddress[0] = 10;
  peer.usPort = 7777;

  tNetHostSession* host = NetHostSessionCreate(host_endpoint, 8, counter_bytes, &random);
  tRaceSettings settings{};
  settings.usVersion = 1;
  settings.usTickRate = 36;
  settings.ucSnapshotInterval = 2;
  settings.ucMaxPlayers = 8;
  settings.ucOptionByte2 = 1;
  settings.iTrackNumber = 3;
  settings.iGearbox = 1;
  settings.iRacers = 16;
  NetHostSessionSetSettings(host, &settings);
  tNetHostLobby* host_lobby = NetHostLobbyCreate(host);
  tNetConnection* to_host = NetHostSessionAccept(host, host_endpoint, &peer);

  tNetConnection* to_client = NetConnectionCreate(client_endpoint, &peer, 0, 0);
  tNetClientSession* client = NetClientSessionCreate(to_client, 1, 1, "FUZZ");
  tNetClientLobby* client_lobby = NetClientLobbyCreate(client);
  NetClientSessionJoin(client);

  // Messages: type, flags, 16-bit length (clipped), payload. Each goes to
  // the host side and to the client side.
  size_t at = 0;
  while (at + 4 <= size) {
    const uint8_t type = data[at], flags = data[at + 1];
    int length = data[at + 2] | (data[at + 3] << 8);
    at += 4;
    if (length > NET_MAX_PAYLOAD) length = NET_MAX_PAYLOAD;
    if (static_cast<size_t>(length) > size - at) length = static_cast<int>(size - at);
    deliver(to_host, type, flags, data + at, length);
    deliver(to_client, type, flags, data + at, length);
    at += static_cast<size_t>(length);
    NetHostSessionUpdate(host);
    NetHostLobbyUpdate(host_lobby);
    NetClientSessionUpdate(client);
    uint8_t line[NET_CHAT_SIZE];
    while (NetClientLobbyPopChat(client_lobby, line)) {
    }
  }

  NetClientLobbyDestroy(client_lobby);
  NetClientSessionDestroy(client);
  NetHostLobbyDestroy(host_lobby);
  NetHostSessionDestroy(host);
  NetEndpointDestroy(client_endpoint);
  NetEndpointDestroy(host_endpoint);
  return 0;
}
