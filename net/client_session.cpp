/*
 * Runs the joining side's handshake as a small state machine on one connection. A join request
 * moves it from idle to joining, and an accept from there to joined; a refusal ends it, since no
 * call here leaves the refused state. Requests only send, and the answers take effect when
 * NetClientSessionUpdate drains the connection, so that must be called regularly. A rejoin goes
 * from joined back to joining on a new connection and keeps the old identity until the host
 * accepts.
 */
#include "net/client_session.h"

#include <cstdlib>
#include <cstring>

#include "net/host_session.h"
#include "net/net_wire.h"

tNetClientSession* NetClientSessionCreate(tNetConnection* connection, uint16_t version, int local_players,
                                          const char* name) {
  if (!connection || !name || (local_players != 1 && local_players != 2)) return nullptr;
  const size_t n = std::strlen(name);
  if (n < 1 || n > NET_PLAYER_NAME_LENGTH) return nullptr;
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(name[i]) < 32 || static_cast<unsigned char>(name[i]) > 126) return nullptr;
  // Zeroed memory is the idle state, and it pads the name that the join request copies at full
  // length.
  auto* s = static_cast<tNetClientSession*>(std::calloc(1, sizeof(tNetClientSession)));
  if (!s) return nullptr;
  s->pConnection = connection;
  s->usProtocolVersion = version;
  s->ucLocalPlayers = static_cast<uint8_t>(local_players);
  std::memcpy(s->szName, name, n);
  return s;
}

// The connection is not owned, so it outlives the session.
void NetClientSessionDestroy(tNetClientSession* s) { std::free(s); }

bool NetClientSessionJoin(tNetClientSession* s) {
  if (!s || s->iState != NET_CLIENT_IDLE) return false;
  uint8_t payload[NET_JOIN_REQUEST_SIZE] = {};
  net_put_u16(payload, s->usProtocolVersion);
  payload[2] = s->ucLocalPlayers;
  std::memcpy(payload + 4, s->szName, NET_PLAYER_NAME_LENGTH);
  if (!NetConnectionSend(s->pConnection, NET_MSG_JOIN_REQUEST, NET_MSG_RELIABLE_ORDERED, payload, sizeof payload))
    return false;
  s->iState = NET_CLIENT_JOINING;
  return true;
}

bool NetClientSessionRejoin(tNetClientSession* s, tNetConnection* connection) {
  // Generation 255 has no successor in a byte: 255 + 1 would wrap to 0, which take_accept turns
  // down.
  if (!s || !connection || s->iState != NET_CLIENT_JOINED || !s->ullToken || !s->ucGeneration || s->ucGeneration == 255)
    return false;
  const uint8_t next = static_cast<uint8_t>(s->ucGeneration + 1);
  // The connection gets the new generation before the request goes out on it; the session's own
  // ucGeneration changes only with the accept.
  NetConnectionSetToken(connection, s->ullToken, next);
  uint8_t payload[NET_REJOIN_REQUEST_SIZE] = {};
  net_put_u64(payload, s->ullToken);
  payload[8] = next;
  payload[9] = s->ucPeerIndex;
  if (!NetConnectionSend(connection, NET_MSG_REJOIN_REQUEST, NET_MSG_RELIABLE_ORDERED, payload, sizeof payload))
    return false;
  s->pConnection = connection;
  s->iState = NET_CLIENT_JOINING;
  s->bRejoinPending = true;
  return true;
}

static void take_accept(tNetClientSession* s, const tNetReceivedMessage& m) {
  const uint8_t* b = m.aPayload;
  const uint64_t token = net_get_u64(b);
  const uint8_t generation = b[8], index = b[9];
  if (!token || !generation || index > 15 || b[10] || b[11]) return;
  // A rejoin must return the same player: holding generation 3, only an accept with 4, the same
  // token and the same index counts. Any other is ignored and the session goes on waiting.
  if (s->bRejoinPending &&
      (token != s->ullToken || index != s->ucPeerIndex || generation != static_cast<uint8_t>(s->ucGeneration + 1)))
    return;
  s->ullToken = token;
  s->ucGeneration = generation;
  s->ucPeerIndex = index;
  s->iState = NET_CLIENT_JOINED;
  s->bRejoinPending = false;
  NetConnectionSetToken(s->pConnection, token, generation);
}

static bool refusal_valid(const tNetReceivedMessage& m) {
  const uint8_t* b = m.aPayload;
  // The length is tested first, so the bytes read after it belong to this message.
  return m.usLength == NET_JOIN_REFUSAL_SIZE && b[0] >= 1 && b[0] <= 7 && b[1] == 0 && net_get_u16(b + 2) == 1;
}

void NetClientSessionUpdate(tNetClientSession* s) {
  if (!s) return;
  tNetReceivedMessage m;
  while (NetConnectionReceive(s->pConnection, &m)) {
    const uint8_t t = m.ucType;
    const bool session_type = t == NET_MSG_JOIN_REQUEST || t == NET_MSG_JOIN_ACCEPT || t == NET_MSG_JOIN_REFUSAL ||
                              t == NET_MSG_RACE_SETTINGS || t == NET_MSG_REJOIN_REQUEST;
    // Session messages count only when sent reliable and ordered; others are consumed and dropped.
    if (session_type && m.ucFlags != NET_MSG_RELIABLE_ORDERED) continue;
    if (t == NET_MSG_JOIN_ACCEPT && m.usLength == NET_JOIN_ACCEPT_SIZE && s->iState == NET_CLIENT_JOINING) {
      take_accept(s, m);
    } else if (t == NET_MSG_JOIN_REFUSAL && (s->iState == NET_CLIENT_JOINING || s->iState == NET_CLIENT_JOINED) &&
               refusal_valid(m)) {
      s->ucRefusal = m.aPayload[0];
      s->iState = NET_CLIENT_REFUSED;
    } else if (t == NET_MSG_RACE_SETTINGS && s->iState == NET_CLIENT_JOINED) {
      // Decoded into a local, so a message that fails to decode leaves the earlier settings in
      // force.
      tRaceSettings settings;
      if (RaceSettingsDecode(&settings, m.aPayload, m.usLength)) {
        s->settings = settings;
        s->bSettings = true;
      }
    } else if (s->iState == NET_CLIENT_JOINED && s->lobby) {
      // The message lives in a local that the next pass overwrites, so the callback must copy what
      // it keeps.
      s->lobby(s->pLobbyUser, &m);
    }
  }
}

int32_t NetClientSessionState(const tNetClientSession* s) { return s ? s->iState : NET_CLIENT_IDLE; }
uint8_t NetClientSessionRefusal(const tNetClientSession* s) { return s ? s->ucRefusal : 0; }
uint64_t NetClientSessionToken(const tNetClientSession* s) { return s ? s->ullToken : 0; }
uint8_t NetClientSessionGeneration(const tNetClientSession* s) { return s ? s->ucGeneration : 0; }
// Before the first accept this reads 0, which is also a valid index, so check the state first.
uint8_t NetClientSessionPeerIndex(const tNetClientSession* s) { return s ? s->ucPeerIndex : 255; }
tNetConnection* NetClientSessionConnection(const tNetClientSession* s) { return s ? s->pConnection : nullptr; }

// On false, out is left untouched. Settings survive a rejoin, as nothing here clears them.
bool NetClientSessionGetSettings(const tNetClientSession* s, tRaceSettings* out) {
  if (!s || !out || !s->bSettings) return false;
  *out = s->settings;
  return true;
}

void NetClientSessionSetLobbyCallback(tNetClientSession* s, tNetClientLobbyCallback callback, void* user) {
  if (!s) return;
  s->lobby = callback;
  s->pLobbyUser = user;
}

const char* NetJoinRefusalText(int reason) {
  switch (reason) {
    case 1:
      return "Protocol version mismatch";
    case 2:
      return "Server is full";
    case 3:
      return "Secure session unavailable";
    case 4:
      return "Invalid join request";
    case 5:
      return "Track file CRC mismatch";
    case 6:
      return "Timed out while loading";
    case 7:
      return "Rejoin window expired";
    default:
      return "Session join refused";
  }
}
