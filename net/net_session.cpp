/*
 * Runs one network session from opening the port to arming the race, with all its state in
 * net_session. net_session_open creates the transport, the endpoint and, where needed, the
 * discovery client; net_session_begin adds the host objects and the local client, so a host also
 * joins itself over loopback. net_session_update is then called repeatedly: it pumps discovery,
 * picks up the route, begins a requested join, updates host and client, and lets joined_step move
 * through settings, claim and ready. A failed join goes through net_join_failed, which destroys
 * the session before it shows the reason.
 */
#include "net/net_session.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/race_grid.h"
#include "net/client_lobby.h"
#include "net/host_lobby.h"
#include "net/net.h"
#include "net/net_endpoint.h"
#include "net/net_race.h"
#include "net/net_random.h"
#include "net/net_session_state.h"
#include "net/net_wire.h"
#include "net/rendezvous_client.h"
#include "net/udp_transport.h"
#include "track/track_catalogue.h"

// -1 means there is nothing to send, 0 addresses everybody, and a higher value is a row of the
// other players as net_other_player_slot counts them.
int32_t chat_out_recipient = -1;
char chat_out_text[CHAT_TEXT_SIZE];
// The sign tells whether the last message went out, and the size is CHAT_SEND_NOTICE_FRAMES either
// way.
int32_t chat_send_result = 0;
// While this is not 0 chat_step takes no further line, so the text and sender below are not
// overwritten before they have been shown.
int32_t chat_in_pending = 0;
char chat_in_text[CHAT_TEXT_SIZE];
char chat_in_sender[CHAT_SENDER_SIZE];

// net_session_reset clears this with memset, so its members must stay plain data without
// constructors of their own.
tNetSessionState net_session;
char player1_name_arg[9] = "";

namespace {

// ---- configuration ----
int server_type = NET_SERVER_TYPE_PUBLIC;
uint16_t listen_port = NET_DEFAULT_PORT;
// Matters for a client only: without an explicit port it opens port 0 and the system picks one,
// while a host uses listen_port in either case.
bool listen_port_set = false;
tNetAddress direct_peer;
bool direct_peer_set = false;
std::string rendezvous_text;
bool rendezvous_text_set = false;
uint16_t rendezvous_default_port = NET_DEFAULT_RENDEZVOUS_PORT;
// Once set, net_set_rendezvous_config and net_settings_reset leave the address alone, so the
// command line wins over the settings file.
bool rendezvous_from_command_line = false;
int local_players = 1;

// ---- session ----
tNetSessionState& session = net_session;

// Takes the first candidate that is not empty and has only printable ASCII in its first 8
// characters, cut to 8: "MAXIMILIAN" gives "MAXIMILI". The result can point to a static buffer
// that the next call overwrites, so copy it if it has to last.
const char* player_name() {
  static char name[9];
  const char* candidates[] = {player1_name_arg, player_names[0]};
  for (const char* c : candidates) {
    size_t n = 0;
    bool ok = c && c[0];
    for (; ok && n < 8 && c[n]; n++)
      ok = static_cast<unsigned char>(c[n]) >= 32 && static_cast<unsigned char>(c[n]) <= 126;
    if (!ok) continue;
    std::memcpy(name, c, n);
    name[n] = 0;
    return name;
  }
  return "PLAYER";
}

tRaceSessionConfig default_config() {
  tRaceSessionConfig c;
  RaceSettingsInit(&c);
  return c;
}

// Join times are measured on the client endpoint's clock, so a value is only meaningful once that
// endpoint exists; before that this is 0.
uint64_t client_now() { return session.pClientEndpoint ? NetEndpointNow(session.pClientEndpoint) : 0; }

const char* format_address(const tNetAddress* a, char* out, size_t size) {
  if (!a || !net_endpoint_format(a, out, size)) std::snprintf(out, size, "none");
  return out;
}

// Puts the counting wrappers between an endpoint and its transport. The operations keep a pointer
// to log, so log has to outlive the endpoint; that is why both logs are members of the session.
void logged_ops(tNetLoggedOps* log, tUdpTransport* transport, tNetTransportOps* out) {
  std::memset(log, 0, sizeof *log);
  udp_transport_ops(&log->ops, transport);
  out->pUser = log;
  out->send = net_logged_send;
  out->recv = net_logged_recv;
  out->now_ms = net_logged_clock;
}

void log_settings(const tRaceSettings& s) {
  SDL_Log("[NET] race settings: track %d type %d racers %d options %05X damage %d players %u rate %u seed %u crc %08X",
          s.iTrackNumber, s.iGameType, s.iRacers, s.uiOptionBits, s.iDamageMode, s.ucMaxPlayers, s.usTickRate, s.uiSeed,
          s.uiTrackCrc);
}

// The modern chat: the composer's message goes out, a received line comes in
// for the pop-up.
void chat_step() {
  if (chat_out_recipient >= 0) {
    // The request is cleared before the send is tried, so each message gets one attempt and a
    // failure shows up only in chat_send_result.
    const int row = chat_out_recipient;
    chat_out_recipient = -1;
    int receiver = NET_TO_ALL;
    bool valid = true;
    // A row is turned into a car and the car into its lobby slot, because the lobby addresses
    // slots and a slot can hold two cars. A row without a player makes the send fail instead of
    // going to everybody.
    if (row > 0) {
      const int car = net_other_player_slot(row);
      valid = car >= 0 && session.aLobbySlotOfCar[car] >= 0;
      if (valid) receiver = session.aLobbySlotOfCar[car];
    }
    char text[CHAT_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%.31s", chat_out_text);
    chat_send_result = valid && NetClientLobbySendChat(session.pClientLobby, receiver, text) ? CHAT_SEND_NOTICE_FRAMES
                                                                                             : -CHAT_SEND_NOTICE_FRAMES;
  }
  uint8_t line[NET_CHAT_SIZE];
  // A line is popped only when the previous one is done with; later lines wait in the client
  // lobby. Byte 0 is the sender's lobby slot and the text starts at byte 4.
  if (chat_in_pending == 0 && NetClientLobbyPopChat(session.pClientLobby, line)) {
    tNetLobbySlot from;
    NetClientLobbyGetSlot(session.pClientLobby, line[0], &from);
    std::snprintf(chat_in_sender, sizeof chat_in_sender, "%.8s", from.aName);
    std::snprintf(chat_in_text, sizeof chat_in_text, "%.31s", reinterpret_cast<const char*>(line + 4));
    chat_in_pending = 36;
  }
}

// Keeps the listed game in step with the host lobby. A slot with a second car counts as two
// players, so three slots of which one has two cars give 4. The count is held between 1 and
// ucMaxPlayers, and the racing flag, once set here, stays set in session.hosted.
void update_hosted_game_info() {
  if (!session.bHost || !session.bHostedRegistered || !session.pHostLobby || !session.pRvz) return;
  int players = 0;
  for (int i = 0; i < NetHostLobbySlotCount(session.pHostLobby); i++) {
    tNetLobbySlot s;
    if (NetHostLobbyGetSlot(session.pHostLobby, i, &s)) players += s.ucCar2 == NET_NO_CAR ? 1 : 2;
  }
  session.hosted.ucPlayers = static_cast<uint8_t>(players < 1 ? 1 : players);
  if (session.hosted.ucPlayers > session.hosted.ucMaxPlayers) session.hosted.ucPlayers = session.hosted.ucMaxPlayers;
  if (NetHostLobbyStarted(session.pHostLobby)) session.hosted.ucFlags |= NET_GAME_FLAG_RACING;
  NetRvzClientSetGameInfo(session.pRvz, &session.hosted);
}

void joined_step() {
  // Runs on every update while the client is joined and has settings. The order matters: settings
  // are applied first, then the cars are claimed, and only after the claim is ready sent, because
  // ready carries the checksum of the applied track.
  NetRvzClientSetJoined(session.pRvz);
  tRaceSettings received;
  NetClientSessionGetSettings(session.pClient, &received);
  // The first settings are applied in any case, later ones only when they differ and the race is
  // not armed. Clearing bReadySent makes the client report ready again with the checksum of the
  // new track.
  if (!session.bSettingsApplied || (!session.bRaceArmed && !RaceSettingsEqual(&received, &session.applied))) {
    if (!RaceSettingsApply(&received)) {
      net_status_set("SESSION CONFIGURATION REJECTED");
      return;
    }
    log_settings(received);
    session.applied = received;
    session.bSettingsApplied = true;
    session.bReadySent = false;
  }
  // The flag is set only when the lobby takes the claim, so a refused call is repeated on the next
  // update. Ready below works the same way.
  if (!session.bClaimSent && NetClientLobbyClaimSlot(session.pClientLobby, session.ucClaimFirst, session.ucClaimSecond,
                                                     session.ucClaimGearbox))
    session.bClaimSent = true;
  if (session.bClaimSent && !session.bReadySent &&
      NetClientLobbySetReady(session.pClientLobby, 1, net_race_track_crc(&session.applied)))
    session.bReadySent = true;
  // Once the race is armed the car numbers must not move any more, so the lobby is no longer
  // copied into the game arrays.
  if (!session.bRaceArmed) net_apply_lobby_to_game();
  // Once the race is armed the race start says how far it is (setting the
  // ready line each pass made it and the race's own lines take turns, and
  // the log got a line a frame). The host waits for players only while one
  // is not ready yet.
  if (!session.bReadySent || session.bRaceArmed) return;
  uint32_t start_value;
  // A host lobby that already has a start value also counts as ready, so the line does not fall
  // back to waiting after the start was given.
  const bool everybody_ready = session.pHostLobby && (NetHostLobbyAllReady(session.pHostLobby) ||
                                                      NetHostLobbyStartValue(session.pHostLobby, &start_value));
  net_status_set(session.bHost && !everybody_ready ? "READY - WAITING FOR PLAYERS" : "READY");
}

}  // namespace

// ---- configuration ----

bool net_set_server_type(int type) {
  if (type != NET_SERVER_TYPE_PUBLIC && type != NET_SERVER_TYPE_LAN) return false;
  server_type = type;
  return true;
}

int net_get_server_type() { return server_type; }

void net_set_listen_port(int port) {
  // An out-of-range port is ignored and the previous one stays in force; 0 is refused because a
  // host needs a known port.
  if (port <= 0 || port > 65535) return;
  listen_port = static_cast<uint16_t>(port);
  listen_port_set = true;
}

// Parses into a local first, so a bad address leaves the earlier peer untouched. The peer is used
// by the next net_session_open or by selecting game id 0.
bool net_set_direct_peer(const char* host, int port) {
  tNetAddress peer;
  if (!host || port < 0 || port > 65535 || !net_endpoint_parse(&peer, host, static_cast<uint16_t>(port))) return false;
  direct_peer = peer;
  direct_peer_set = true;
  return true;
}

// Empty text passes on purpose of the first test alone. It then counts as set, so
// net_get_rendezvous returns it as it is and does not put the default address in its place.
static bool rendezvous_text_ok(const char* text, uint16_t default_port) {
  return text && std::strlen(text) < NET_RENDEZVOUS_TEXT_SIZE && (!*text || net_rendezvous_valid(text, default_port));
}

bool net_set_rendezvous_arg(const char* text, int default_port) {
  if (default_port < 0 || default_port > 65535 || !rendezvous_text_ok(text, static_cast<uint16_t>(default_port)))
    return false;
  rendezvous_text = text;
  rendezvous_text_set = true;
  rendezvous_default_port = static_cast<uint16_t>(default_port);
  rendezvous_from_command_line = true;
  return true;
}

void net_set_rendezvous_config(const char* text) {
  if (rendezvous_from_command_line || !rendezvous_text_ok(text, NET_DEFAULT_RENDEZVOUS_PORT)) return;
  rendezvous_text = text;
  rendezvous_text_set = true;
  rendezvous_default_port = NET_DEFAULT_RENDEZVOUS_PORT;
}

// Builds the default address on first use and keeps it. The pointer belongs to rendezvous_text and
// is good only until that string is changed.
const char* net_get_rendezvous() {
  if (!rendezvous_text_set) {
    rendezvous_text = std::string(net_default_rendezvous_host) + ":" + std::to_string(NET_DEFAULT_RENDEZVOUS_PORT);
    rendezvous_text_set = true;
  }
  return rendezvous_text.c_str();
}

// Clearing the flag is enough, because net_get_rendezvous then builds the default again. The
// listen port, the direct peer and the number of local players are not reset.
void net_settings_reset() {
  server_type = NET_SERVER_TYPE_PUBLIC;
  if (!rendezvous_from_command_line) rendezvous_text_set = false;
}

// Refused while a session is open, since the join and the claimed cars both depend on this count
// and would otherwise disagree.
bool net_set_local_players(int count) {
  if ((count != 1 && count != 2) || session.bOpen) return false;
  local_players = count;
  return true;
}

// ---- status ----

void net_status_set(const char* text) {
  if (!text) text = "";
  // joined_step sets its line on every update, so only a changed text is logged. A null text
  // clears the status.
  if (text[0] && std::strcmp(text, session.szStatus) != 0) SDL_Log("[NET] %s", text);
  std::snprintf(session.szStatus, sizeof session.szStatus, "%s", text);
}

const char* net_status_get() { return session.szStatus; }

// ---- logged transport operations ----

static void traffic_log(tNetLoggedOps* log, const tNetAddress* address, const uint8_t* bytes, int length, bool sent) {
  // Counts frames per route and direction, and logs each message type the first time it is seen.
  // Nothing is counted once the race is armed, so the totals that net_join_failed prints describe
  // the time before it.
  if (length < 4 || session.bRaceArmed) return;
  char where[64];
  const char* direction = sent ? "TX" : "RX";
  const uint32_t magic = net_get_u32(bytes);
  // Directory packets are kept out of the direct and relay counters, and only errors and relay
  // answers are logged, as the others would repeat.
  if (magic == NET_RVZ_MAGIC) {
    if (length >= NET_RVZ_HEADER) {
      const uint8_t type = bytes[22];
      if (type == NET_RVZ_ERROR || type == NET_RVZ_RELAY_FOR_HOST || type == NET_RVZ_RELAY_FOR_JOINER)
        SDL_Log("[NET] %s directory type=%u bytes=%d endpoint=%s", direction, type, length,
                format_address(address, where, sizeof where));
    }
    return;
  }
  bool relayed = false;
  // The relay header is skipped so that the checks below read relayed and direct frames alike. The
  // shortened length has to be tested again before the inner magic is read.
  if (magic == NET_RELAY_MAGIC) {
    relayed = true;
    (sent ? log->uiRelayTx : log->uiRelayRx)++;
    bytes += NET_RELAY_HEADER;
    length -= NET_RELAY_HEADER;
    if (length < 4 || net_get_u32(bytes) != NET_FRAME_MAGIC) return;
  } else if (magic == NET_FRAME_MAGIC) {
    (sent ? log->uiDirectTx : log->uiDirectRx)++;
  } else {
    return;
  }
  // The type byte lies right behind the frame header, so both headers must fit before it is read.
  if (length < NET_FRAME_HEADER + NET_MESSAGE_HEADER || bytes[21] == 0) return;
  const uint8_t type = bytes[NET_FRAME_HEADER];
  if (type < NET_MSG_JOIN_REQUEST || type > NET_MSG_RACE_SETTINGS) return;
  // There are four masks: 0 direct sent, 1 direct received, 2 relay sent, 3 relay received. Each
  // holds one bit per message type, so a type that came first directly is logged once more when it
  // arrives by relay.
  uint32_t& mask = log->aLogged[(relayed ? 2 : 0) + (sent ? 0 : 1)];
  if (mask & (1u << type)) return;
  mask |= 1u << type;
  SDL_Log("[NET] %s %s first-message=%u bytes=%d endpoint=%s", direction, relayed ? "relay" : "direct", type,
          relayed ? length + NET_RELAY_HEADER : length, format_address(address, where, sizeof where));
}

// Anything other than a full send counts as an error, a short one included. The result is passed
// on unchanged, so the endpoint behaves as it would without the log.
int net_logged_send(void* record, const tNetAddress* address, const uint8_t* bytes, int length) {
  auto* log = static_cast<tNetLoggedOps*>(record);
  const int n = log->ops.send(log->ops.pUser, address, bytes, length);
  if (n == length)
    traffic_log(log, address, bytes, length, true);
  else
    log->uiSendErrors++;
  return n;
}

// A negative result counts as an error, while 0 means nothing was waiting and is not counted.
int net_logged_recv(void* record, tNetAddress* address, uint8_t* buffer, int capacity) {
  auto* log = static_cast<tNetLoggedOps*>(record);
  const int n = log->ops.recv(log->ops.pUser, address, buffer, capacity);
  if (n < 0) log->uiRecvErrors++;
  if (n > 0) traffic_log(log, address, buffer, n, false);
  return n;
}

uint64_t net_logged_clock(void* record) {
  auto* log = static_cast<tNetLoggedOps*>(record);
  return log->ops.now_ms(log->ops.pUser);
}

// ---- session life ----

void net_session_reset() {
  // Objects go in the reverse order of their dependence: race, lobby and session objects first,
  // then the discovery client, then the endpoints they send through, and the transports last.
  // Closing a transport earlier would leave an endpoint with operations on a closed socket.
  NetClientDestroy(session.pClientRace);
  NetHostRaceDestroy(session.pHostRace);
  NetClientLobbyDestroy(session.pClientLobby);
  NetClientSessionDestroy(session.pClient);
  NetHostLobbyDestroy(session.pHostLobby);
  NetHostSessionDestroy(session.pHost);
  NetRvzClientDestroy(session.pRvz);
  NetEndpointDestroy(session.pClientEndpoint);
  NetEndpointDestroy(session.pHostEndpoint);
  udp_transport_close(session.pLocalTransport);
  udp_transport_close(session.pMainTransport);
  // This wipes the status line too, so callers that want to show a reason set it after the reset.
  std::memset(&session, 0, sizeof session);
  // Slot 0 is a real lobby slot, so the zeros left by memset would read as a valid entry; -1 marks
  // a car without a slot.
  for (int32_t& s : session.aLobbySlotOfCar) s = -1;
  chat_out_recipient = -1;
  net_modern_host = 0;
  NetRaceRunReset();
  net_sim_authority = net_resimulating = 0;
  network_on = 0;
  human_players = 1;
  net_started_count = 0;
}

bool net_session_is_open() { return session.bOpen; }
bool net_session_is_open_host() { return session.bOpen && session.bHost; }

// Starts from a full reset, so opening again drops the running session. Later failures reset once
// more before setting their status, which leaves the session closed.
bool net_session_open() {
  net_modern_entry(__func__);
  net_session_reset();
  // The slot number chosen earlier decides the role: 0 or above hosts, a negative one joins.
  session.bHost = net_slot >= 0;
  if (!session.bHost && direct_peer_set) {
    session.hostAddress = direct_peer;
    session.bHostAddressKnown = true;
  }
  // A LAN session skips this and leaves bRendezvousResolved false, which later also means that no
  // listing from the directory is waited for.
  if (server_type == NET_SERVER_TYPE_PUBLIC)
    session.bRendezvousResolved =
        net_endpoint_resolve(&session.rendezvousAddress, net_get_rendezvous(), rendezvous_default_port);
  // A host must sit on the known port, as its own loopback join uses it too. A client without an
  // explicit port lets the system choose, so it can run beside a host on the same machine.
  const uint16_t port = session.bHost || listen_port_set ? listen_port : 0;
  session.pMainTransport = udp_transport_open(port);
  if (!session.pMainTransport) {
    net_status_set("UNABLE TO OPEN NETWORK PORT");
    return false;
  }
  tNetTransportOps ops;
  logged_ops(&session.mainLog, session.pMainTransport, &ops);
  tNetEndpoint* endpoint = NetEndpointCreate(&ops);
  if (!endpoint) {
    net_session_reset();
    net_status_set("UNABLE TO CREATE NETWORK CHANNEL");
    return false;
  }
  (session.bHost ? session.pHostEndpoint : session.pClientEndpoint) = endpoint;
  session.bOpen = true;
  network_on = 1;
  human_players = 1;
  net_started_count = 0;
  net_modern_host = session.bHost ? 1 : 0;
  // With a direct peer and no directory there is nothing to look up, so no discovery client is
  // made. pRvz stays null in this case, although the session is open.
  if (!session.bHost && session.bHostAddressKnown && !session.bRendezvousResolved) {
    net_status_set("CLIENT READY");
    return true;
  }
  // Without a resolved directory the client is still created, with a null address, because
  // discovery on the listen port goes through it.
  session.pRvz = NetRvzClientCreate(endpoint, session.bRendezvousResolved ? &session.rendezvousAddress : nullptr,
                                    net_random_bytes, nullptr);
  if (!session.pRvz || !NetRvzClientEnableDiscovery(session.pRvz, listen_port)) {
    net_session_reset();
    net_status_set("DISCOVERY START FAILED");
    return false;
  }
  // The port is asked from the transport, since a client that opened port 0 learns its real port
  // only there.
  tNetAddress own[NET_RVZ_MAX_OWN_ADDRESSES];
  const int count = net_local_endpoints(own, NET_RVZ_MAX_OWN_ADDRESSES, udp_transport_port(session.pMainTransport));
  if (count > 0) NetRvzClientSetHosts(session.pRvz, own, count);
  if (session.bHost) {
    net_lobby_fill_game_info(&session.hosted, nullptr);
    if (!NetRvzClientHostGame(session.pRvz, &session.hosted)) {
      net_session_reset();
      net_status_set("DISCOVERY REGISTRATION FAILED");
      return false;
    }
    session.bHostedRegistered = true;
  } else if (!session.bHostAddressKnown) {
    const tRaceSessionConfig config = default_config();
    // The session name may fill all 16 bytes without a final zero, so the key has one more byte
    // that stays 0.
    char key[17] = {};
    std::memcpy(key, config.szSessionName, 16);
    NetRvzClientReset(session.pRvz, key);
  }
  net_status_set(session.bHost ? "HOST READY" : session.bHostAddressKnown ? "CLIENT READY" : "SEARCHING FOR GAMES");
  return true;
}

// Null settings give the defaults, for the first registration in net_session_open when no race
// settings exist yet. net_session_begin fills the entry again from the real ones.
void net_lobby_fill_game_info(tNetGameInfo* out, const tRaceSettings* settings) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const tRaceSessionConfig config = default_config();
  out->usTickRate = settings ? settings->usTickRate : 36;
  out->ucPlayers = 1;
  out->ucMaxPlayers = settings ? settings->ucMaxPlayers : config.ucMaxPlayers;
  std::snprintf(out->szTitle, sizeof out->szTitle, "%s'S GAME", player_name());
  // Tracks 1 to 24 are labelled by file, so 5 gives TRACK5.TRK; any other number is shown as
  // COMMUNITY.
  if (track_number >= 1 && track_number <= 24)
    std::snprintf(out->szTrackLabel, sizeof out->szTrackLabel, "TRACK%d.TRK", track_number);
  else
    std::snprintf(out->szTrackLabel, sizeof out->szTrackLabel, "COMMUNITY");
  std::memcpy(out->szSessionName, settings ? settings->szSessionName : config.szSessionName, 16);
  if (!out->szSessionName[0]) std::memcpy(out->szSessionName, config.szSessionName, 16);
}

// The list has the direct peer first, if there is one, and then the joinable games: a direct peer
// and three found games give 4. A host sees none. net_lobby_game_entry relies on the same order.
int net_lobby_game_count() {
  if (!session.bOpen || session.bHost) return 0;
  if (!session.pRvz) return direct_peer_set ? 1 : 0;
  return (direct_peer_set ? 1 : 0) + session.nJoinable;
}

bool net_lobby_game_entry(int n, tNetGameInfo* out) {
  if (!out || n < 0 || n >= net_lobby_game_count()) return false;
  if (direct_peer_set) {
    if (n == 0) {
      // The cleared entry has game id 0, which net_lobby_select_game takes as the direct peer.
      std::memset(out, 0, sizeof *out);
      out->ucMaxPlayers = 16;
      std::snprintf(out->szTitle, sizeof out->szTitle, "DIRECT CONNECTION");
      return true;
    }
    // Steps over the direct peer, so with one set entry 2 is aJoinable[1].
    n--;
  }
  NetRvzCopyGameInfo(out, &session.aJoinable[n]);
  return true;
}

// Only records the choice; net_session_update begins the join once the host's address is known. A
// game that has left the list, is full or is already racing is refused.
bool net_lobby_select_game(uint32_t id) {
  net_modern_entry(__func__);
  if (!session.bOpen || session.bHost || session.bBegun) return false;
  if (id == 0 && direct_peer_set) {
    session.hostAddress = direct_peer;
    session.bHostAddressKnown = true;
  } else {
    const tNetGameInfo* game = nullptr;
    for (int i = 0; i < session.nJoinable && !game; i++)
      if (session.aJoinable[i].uiGameId == id) game = &session.aJoinable[i];
    if (!game || game->ucPlayers >= game->ucMaxPlayers || (game->ucFlags & NET_GAME_FLAG_RACING)) return false;
    if (!NetRvzClientJoinGame(session.pRvz, id)) return false;
    // An address from an earlier choice must not be used, so it is forgotten until the route block
    // in net_session_update stores the new one.
    session.bHostAddressKnown = false;
    session.bJoiningSelected = true;
  }
  session.bBeginRequested = true;
  net_status_set("CONNECTING TO SELECTED GAME");
  return true;
}

// Builds the client side: connection, session, lobby, then the join request. A host needs a second
// transport and endpoint, because its main ones serve the host session, while a client uses those
// from net_session_open. A failure leaves what was made so far in the session, so the caller has
// to go through net_join_failed to release it.
bool net_local_host_join(const tNetAddress* address) {
  if (!address) return false;
  if (session.bHost) {
    session.pLocalTransport = udp_transport_open(0);
    if (!session.pLocalTransport) return false;
    tNetTransportOps ops;
    logged_ops(&session.localLog, session.pLocalTransport, &ops);
    session.pClientEndpoint = NetEndpointCreate(&ops);
    if (!session.pClientEndpoint) return false;
  }
  if (!session.pClientEndpoint) return false;
  // The two zeros stand where a rejoin passes its session token and generation; a first join has
  // neither.
  session.pConnection = NetConnectionCreate(session.pClientEndpoint, address, 0, 0);
  if (!session.pConnection) return false;
  session.pClient = NetClientSessionCreate(session.pConnection, NET_PROTOCOL_VERSION, local_players, player_name());
  if (!session.pClient) return false;
  session.pClientLobby = NetClientLobbyCreate(session.pClient);
  return session.pClientLobby && NetClientSessionJoin(session.pClient);
}

bool net_session_begin() {
  net_modern_entry(__func__);
  // A second call is harmless and reports success, so callers need not know whether the join has
  // already begun.
  if (session.bBegun) return true;
  if (!session.bOpen) return false;
  if (!session.bHost && !session.bHostAddressKnown) {
    net_status_set("WAITING FOR DIRECT CONNECTION");
    return false;
  }
  // These numbers index player_cars and manual below, so they are checked first. Two local players
  // must also have different entries.
  if (player1_car < 0 || player1_car >= 16 ||
      (local_players == 2 && (player2_car < 0 || player2_car >= 16 || player2_car == player1_car))) {
    net_join_failed("LOCAL PLAYER SELECTION INVALID");
    return false;
  }
  const int first = player_cars[player1_car];
  const int second = local_players == 2 ? player_cars[player2_car] : NET_NO_CAR;
  // A player without a car claims car 0, a second one car 1, so the defaults of two local players
  // do not collide. NET_NO_CAR tells the lobby that there is no second player.
  session.ucClaimFirst = static_cast<uint8_t>(first < 0 ? 0 : first);
  session.ucClaimSecond = static_cast<uint8_t>(local_players == 2 ? (second < 0 ? 1 : second) : NET_NO_CAR);
  session.ucClaimGearbox = manual[player1_car] == 2 ? 2 : 1;
  if (session.bHost) {
    // Each hosted game races on a seed of its own, which the settings carry
    // to every node.
    uint8_t seed[4];
    // The seed has to be drawn before the settings are built. If the system gives no bytes,
    // net_seed keeps its former value.
    if (net_random_bytes(nullptr, seed, 4)) net_seed = net_get_u32(seed);
    tRaceSessionConfig config = default_config();
    tRaceSettings settings;
    if (!RaceSettingsBuild(&settings, &config)) {
      net_join_failed("SESSION CONFIGURATION INVALID");
      return false;
    }
    session.pHost = NetHostSessionCreate(session.pHostEndpoint, settings.ucMaxPlayers, net_random_bytes, nullptr);
    if (!session.pHost || !NetHostSessionSetSettings(session.pHost, &settings)) {
      net_join_failed("SECURE SESSION START FAILED");
      return false;
    }
    if (session.pRvz) {
      net_lobby_fill_game_info(&session.hosted, &settings);
      // Normally the game was registered by net_session_open, and only its details change now that
      // the settings are built.
      if (session.bHostedRegistered) {
        NetRvzClientSetGameInfo(session.pRvz, &session.hosted);
      } else if (NetRvzClientHostGame(session.pRvz, &session.hosted)) {
        session.bHostedRegistered = true;
      } else {
        net_join_failed("DISCOVERY REGISTRATION FAILED");
        return false;
      }
    }
    session.pHostLobby = NetHostLobbyCreate(session.pHost);
    tNetAddress loopback;
    // The host's own player joins like any other client, through a connection to the port the host
    // endpoint listens on. The host session must therefore exist and have its settings before this
    // point.
    if (!session.pHostLobby || !net_endpoint_parse(&loopback, "127.0.0.1", listen_port) ||
        !net_local_host_join(&loopback)) {
      net_join_failed("LOCAL HOST JOIN FAILED");
      return false;
    }
    session.hostAddress = loopback;
    session.bHostAddressKnown = true;
  } else if (!net_local_host_join(&session.hostAddress)) {
    net_join_failed("JOIN START FAILED");
    return false;
  }
  session.bBegun = true;
  // Read after the local join, since a host's client endpoint is created there; the time-outs in
  // net_session_update count from this moment.
  session.ullJoinStart = client_now();
  net_status_set(session.bHost ? "WAITING FOR PLAYERS" : "CONNECTING TO HOST");
  return true;
}

// Replaces a lost connection under the same session token with the generation raised by one, so 3
// becomes 4. It returns true when there is no race to rejoin or a resync is already under way, and
// false only when the attempt itself failed.
bool net_session_rejoin() {
  if (!session.pClientRace || !session.pClient || NetClientResyncState(session.pClientRace) != 0) return true;
  tNetConnection* old = NetClientSessionConnection(session.pClient);
  tNetConnection* fresh = NetConnectionCreate(session.pClientEndpoint, &session.hostAddress,
                                              NetClientSessionToken(session.pClient),
                                              static_cast<uint8_t>(NetClientSessionGeneration(session.pClient) + 1));
  // The old connection is removed only after the race has accepted the new one. If it does not,
  // the new one is removed instead and the old stays in place.
  if (fresh && NetClientRejoin(session.pClientRace, fresh)) {
    NetConnectionRemove(session.pClientEndpoint, old);
    session.pConnection = fresh;
    session.ullConnectionLost = client_now();
    return true;
  }
  if (fresh) NetConnectionRemove(session.pClientEndpoint, fresh);
  std::snprintf(session.szOverride, sizeof session.szOverride, "Session rejoin failed");
  return false;
}

void net_request_rejoin() {
  // Only leaves a request, so it does not swap the connection under its caller; net_session_update
  // carries it out at a fixed point.
  if (net_mode == NET_MODE_MODERN && session.bBegun) session.bRejoinRequested = true;
}

bool net_client_joined() { return NetClientSessionState(session.pClient) == NET_CLIENT_JOINED; }

// Everything worth knowing is logged first, because the reset clears the counters and destroys the
// connection, and the status is set last, because the reset clears that as well. After this call
// the session is closed and none of its pointers may be used.
void net_join_failed(const char* text) {
  char peer[64];
  const tNetLoggedOps& l = session.mainLog;
  tNetConnection* c = session.pConnection;
  SDL_Log(
      "[NET] join failed: %s; role=%s state=%d route=%d peer=%s direct tx/rx=%u/%u relay tx/rx=%u/%u socket "
      "errors tx/rx=%u/%u authenticated=%d expired=%d pending=%d",
      text ? text : "", session.bHost ? "host" : "client", NetClientSessionState(session.pClient),
      NetRvzClientRouteState(session.pRvz, nullptr),
      format_address(session.bHostAddressKnown ? &session.hostAddress : nullptr, peer, sizeof peer), l.uiDirectTx,
      l.uiDirectRx, l.uiRelayTx, l.uiRelayRx, l.uiSendErrors, l.uiRecvErrors, NetConnectionToken(c) != 0,
      c ? NetConnectionIsClosed(c) : 0, NetConnectionPendingReliable(c));
  net_session_reset();
  net_status_set(text);
}

void net_session_update() {
  // The steps below depend on each other: discovery yields the route, the route the address, and
  // the address lets the join begin. Where net_join_failed is called the function returns at once,
  // since the session is gone.
  if (net_mode != NET_MODE_MODERN || !session.bOpen) return;
  NetRvzClientPump(session.pRvz);
  // The list is rebuilt on each pass. With a directory it waits for the first listing, so the
  // games do not vanish for a moment; without one the games found locally are taken directly.
  if (!session.bHost && session.pRvz && (NetRvzClientListingReady(session.pRvz) || !session.bRendezvousResolved)) {
    const int before = session.nJoinable;
    session.nJoinable = 0;
    for (int i = 0; i < NetRvzClientGameCount(session.pRvz) && session.nJoinable < NET_RVZ_MAX_GAMES; i++)
      if (NetRvzClientGetGame(session.pRvz, i, &session.aJoinable[session.nJoinable])) session.nJoinable++;
    if (session.nJoinable != before) SDL_Log("[NET] games listed: %d", session.nJoinable);
  }
  if (!session.bHost && session.bJoiningSelected) {
    tNetAddress peer;
    const int route = NetRvzClientRouteState(session.pRvz, &peer);
    if (route == NET_ROUTE_DIRECT || route == NET_ROUTE_RELAY_READY) {
      // A connection exists here when a running join falls back to the relay, and it is then
      // pointed at the new peer. For a newly selected game there is none yet, and the stored
      // address is used by net_session_begin below.
      if (session.pConnection && !NetConnectionSetPeer(session.pConnection, &peer)) {
        net_join_failed("CONNECTION TIMED OUT - PLEASE TRY AGAIN");
        return;
      }
      session.hostAddress = peer;
      session.bHostAddressKnown = true;
      session.bJoiningSelected = false;
      net_status_set(route == NET_ROUTE_DIRECT ? "GAME FOUND" : "GAME FOUND VIA RELAY");
    } else if (route == NET_ROUTE_FAILED) {
      net_join_failed("CONNECTION TIMED OUT - PLEASE TRY AGAIN");
      return;
    } else if (route == NET_ROUTE_RELAY_REQUESTED) {
      net_status_set("CONNECTING VIA RELAY");
    }
  }
  // A failed begin may have reset the session, so nothing after this may run in the same pass.
  if (session.bBeginRequested && session.bHostAddressKnown && !session.bBegun && !net_session_begin()) return;
  // Reported once, so that the line does not replace every later status.
  if (!session.bRelayLimitReported && NetRvzClientRouteState(session.pRvz, nullptr) == NET_ROUTE_RELAY_LIMIT) {
    session.bRelayLimitReported = true;
    net_status_set("RELAY BANDWIDTH LIMIT REACHED");
  }
  if (!session.bBegun) return;
  update_hosted_game_info();
  NetHostSessionUpdate(session.pHost);
  NetHostLobbyUpdate(session.pHostLobby);
  // Only a client that had joined and has a race is rejoined; a connection lost before that is
  // left to the join time-outs below.
  const bool lost = session.pClientRace && NetClientSessionState(session.pClient) == NET_CLIENT_JOINED &&
                    NetConnectionIsClosed(NetClientSessionConnection(session.pClient));
  if (session.bRejoinRequested || lost) {
    // Cleared before the attempt, so one request gives one try.
    session.bRejoinRequested = false;
    if (!net_session_rejoin()) return;
  }
  NetClientSessionUpdate(session.pClient);
  chat_step();
  NetHostRaceUpdate(session.pHostRace);
  NetClientUpdateClock(session.pClientRace);
  net_race_session_step();
  switch (NetClientSessionState(session.pClient)) {
    case NET_CLIENT_JOINED:
      if (session.pClient->bSettings) joined_step();
      break;
    case NET_CLIENT_REFUSED: {
      const uint8_t reason = NetClientSessionRefusal(session.pClient);
      net_status_set(NetJoinRefusalText(reason));
      if (reason == NET_REFUSE_TRACK_CRC) net_track_mismatch = -1;
      break;
    }
    default:
      // A client in the race that lost its connection is rejoining, not
      // joining: the lobby's time-outs are not for it.
      if (session.bHost || session.bRaceArmed) break;
      {
        // With the join begun at 0 ms, the relay may be asked for from 3000 ms on and the join is
        // given up at 10000 ms. The wait is not restarted by the relay, so it has about 7 seconds
        // left to answer.
        const uint64_t waited = net_ms_since(client_now(), session.ullJoinStart);
        if (waited >= 10000) {
          net_join_failed("CONNECTION TIMED OUT - PLEASE TRY AGAIN");
          return;
        }
        if (waited >= 3000 && NetClientSessionState(session.pClient) == NET_CLIENT_JOINING &&
            !session.bJoiningSelected && NetRvzClientUseRelay(session.pRvz)) {
          // Turns the route block above on again, which moves the connection to the relay once it
          // is ready. It also keeps the relay from being asked again while the request is open.
          session.bJoiningSelected = true;
          net_status_set("CONNECTING VIA RELAY");
        }
      }
      break;
  }
}

// ---- the lobby-facing half of the race glue ----

void net_update_local_selection() {
  // Works the claim out again as net_session_begin did and clears bClaimSent, so joined_step sends
  // it on the next update. Once the race is armed the selection is fixed.
  net_modern_entry(__func__);
  if (!session.bBegun || session.bRaceArmed || player1_car < 0 || player1_car >= 16) return;
  if (local_players == 2 && (player2_car < 0 || player2_car >= 16)) return;
  const int first = player_cars[player1_car];
  session.ucClaimFirst = static_cast<uint8_t>(first < 0 ? 0 : first);
  if (local_players == 2) {
    const int second = player_cars[player2_car];
    session.ucClaimSecond = static_cast<uint8_t>(second < 0 ? 1 : second);
  } else {
    session.ucClaimSecond = NET_NO_CAR;
  }
  session.ucClaimGearbox = manual[player1_car] == 2 ? 2 : 1;
  session.bClaimSent = false;
}

void net_check_settings_conflict() {
  net_modern_entry(__func__);
  if (!session.bBegun || session.bRaceArmed) return;
  // A client has no say in the settings, so whatever was changed locally is overwritten with the
  // host's.
  if (!session.bHost) {
    if (session.bSettingsApplied) RaceSettingsApply(&session.applied);
    return;
  }
  tRaceSessionConfig config = default_config();
  tRaceSettings settings;
  const bool built = RaceSettingsBuild(&settings, &config);
  if (built && session.bSettingsApplied && RaceSettingsEqual(&settings, &session.applied)) return;
  // session.applied is not changed here: the host's own client receives the accepted settings like
  // the others, and joined_step applies them from there.
  if (built && NetHostLobbyValidateSettings(session.pHostLobby, &settings)) {
    net_lobby_fill_game_info(&session.hosted, &settings);
    NetRvzClientSetGameInfo(session.pRvz, &session.hosted);
    return;
  }
  // The refused change is undone in the game, so the host keeps showing what the connected players
  // have.
  if (session.bSettingsApplied) RaceSettingsApply(&session.applied);
  net_status_set("SETTINGS CONFLICT WITH CONNECTED PLAYERS");
}

// The checksum sent along with ready. A missing community track gives 0.
uint32_t net_race_track_crc(const tRaceSettings* settings) {
  if (!settings) return 0;
  if (settings->iTrackNumber == COMMUNITY_TRACK_NUMBER) {
    if (community_tracks.iMissing || !current_track_present()) return 0;
    return file_crc32(community_track_path());
  }
  char name[16];
  std::snprintf(name, sizeof name, "TRACK%d.TRK", settings->iTrackNumber);
  return file_crc32(name);
}

// Copies the lobby into the game's arrays, numbering the cars without gaps in slot order. With two
// cars in slot 0, none in slot 1 and one in slot 2, cars 0 and 1 belong to slot 0 and car 2 to
// slot 2. aLobbySlotOfCar keeps the way back for the chat.
void net_apply_lobby_to_game() {
  tNetClientLobby* lobby = session.pClientLobby;
  if (!lobby) return;
  int car = 0, ready = 0;
  const int self = NetClientSessionPeerIndex(session.pClient);
  int own_first = -1, own_second = -1;
  for (int i = 0; i < NET_LOBBY_SLOTS; i++) {
    tNetLobbySlot s;
    if (!NetClientLobbyGetSlot(lobby, i, &s)) continue;
    const int cars = s.ucCar2 == NET_NO_CAR ? 1 : 2;
    if (car + cars > 16) return;  // steps 3 and 4 are skipped
    const bool is_ready = s.ucState >= NET_SLOT_READY;
    for (int k = 0; k < cars; k++, car++) {
      player_cars[car] = k ? s.ucCar2 : s.ucCar1;
      session.aLobbySlotOfCar[car] = i;
      manual[car] = s.ucGearbox;
      lobby_ready_flags[car] = is_ready ? -1 : 0;
      // The lobby name may use all 8 bytes, so the ninth stays 0 to end it.
      char name[9] = {};
      std::memcpy(name, s.aName, 8);
      copy_name(player_names[car], name);
      if (is_ready) ready++;
      if (i == self) (k ? own_second : own_first) = car;
    }
  }
  // The local players' numbers can shift as slots before them fill or empty, so they are taken
  // anew on each pass. With one local car player2_car becomes -1.
  if (own_first >= 0) {
    player1_car = own_first;
    player2_car = own_second;
  }
  // Entries behind the last car are cleared, or players who left would remain visible.
  for (int c = car; c < 16; c++) {
    player_cars[c] = -1;
    lobby_ready_flags[c] = 0;
    player_names[c][0] = 0;
    session.aLobbySlotOfCar[c] = -1;
  }
  // Never below 1, even before the first slot has arrived, because the local player is there.
  network_on = car < 1 ? 1 : car;
  human_players = network_on;
  if (network_on != session.nLoggedPlayers || ready != session.nLoggedReady)
    SDL_Log("[NET] lobby: %d players, %d ready", network_on, ready);
  session.nLoggedPlayers = network_on;
  session.nLoggedReady = ready;
  net_started_count = ready;
  lobby_ready_count = ready;  // the race-start lobby counts the ready players here
  player_mode = local_players == 2 ? 2 : 1;
  wConsoleNode = player1_car;
  master_node = session.bHost ? -1 : 0;
  count_car_types();
}

bool net_host_all_ready() {
  net_modern_entry(__func__);
  return session.bHost && session.bBegun && session.pHostLobby && NetHostLobbyAllReady(session.pHostLobby);
}

bool net_host_start_loading(uint32_t start_value) {
  net_modern_entry(__func__);
  // Readiness is checked again at the moment of the start, since a player may have joined or
  // changed since the caller last asked.
  return net_host_all_ready() && NetHostLobbyBeginLoading(session.pHostLobby, start_value);
}

bool net_client_arm_race(uint32_t* start_value) {
  net_modern_entry(__func__);
  uint32_t value;
  // False here simply means that the host has not started loading yet, so the caller can ask
  // again.
  if (!NetClientLobbyLoadingValue(session.pClientLobby, &value)) return false;
  if (start_value) *start_value = value;
  // A repeated call returns the value again without arming twice. If NetRaceRunArm fails the flag
  // stays clear, and the next call tries anew.
  if (session.bRaceArmed) return true;
  if (!NetRaceRunArm(static_cast<int>(value))) return false;
  session.bRaceArmed = true;
  session.uiArmedStartValue = value;
  return true;
}

// Counts the other players from 1 and steps over player1_car. With player1_car 2 and network_on 4,
// rows 1, 2 and 3 give cars 0, 1 and 3, and row 4 gives -1.
int net_other_player_slot(int n) {
  if (n < 1) return -1;
  const int car = n - 1 < player1_car ? n - 1 : n;
  return car < network_on && car < 16 ? car : -1;
}
