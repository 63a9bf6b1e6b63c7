// The race half of the session glue: it takes the race from the lobby's
// start to the race synchronisation (loaded report, start value, concrete
// cars, host or client race), hands each tick's local inputs to the host
// or client race, pauses the race, sends strategy messages, and supplies
// the race status line and the ping texts of the HUD. The game tick and
// the race state call it. Main thread only.
#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/race_keys.h"
#include "net/client_race.h"
#include "net/host_race.h"
#include "net/net_race.h"
#include "net/net_session.h"
#include "net/net_session_state.h"
#include "net/net_wire.h"

namespace {

tNetSessionState& session = net_session;

bool race_begun() { return session.bRaceStarted; }

// The concrete cars of the race: each occupied lobby slot's players take
// the next of the race grid's per-player cars.
bool assign_cars() {
  tNetClientLobby* lobby = session.pClientLobby;
  const int slots = NetClientLobbySlotCount(lobby);
  if (slots < 1 || slots > 16) return false;
  uint8_t first[16], second[16];
  std::memset(first, NET_NO_CAR, sizeof first);
  std::memset(second, NET_NO_CAR, sizeof second);
  bool taken[16] = {};
  int entry = 0;
  auto next_car = [&](uint8_t* out) {
    if (entry >= 16) return false;
    const int car = node_car[entry++];
    if (car < 0 || car > 15 || car >= numcars || taken[car]) return false;
    taken[car] = true;
    *out = static_cast<uint8_t>(car);
    return true;
  };
  for (int i = 0; i < slots; ++i) {
    tNetLobbySlot s;
    if (!NetClientLobbyGetSlot(lobby, i, &s)) continue;
    if (!next_car(&first[i])) return false;
    if (s.ucCar2 != NET_NO_CAR && !next_car(&second[i])) return false;
  }
  if (entry != network_on) return false;
  if (!NetClientLobbySetCars(lobby, first, second, slots)) return false;
  return !session.bHost || NetHostLobbySetCars(session.pHostLobby, first, second, slots);
}

int own_peer_index() { return NetClientSessionPeerIndex(session.pClient); }

}  // namespace

bool net_race_start() {
  if (!session.bRaceArmed) return false;
  if (!session.bLoadedSent) {
    if (!NetClientLobbySendLoaded(session.pClientLobby)) return false;
    session.bLoadedSent = true;
    net_status_set("WAITING FOR PLAYERS TO LOAD");
  }
  uint32_t start = 0;
  if (!NetClientLobbyStartValue(session.pClientLobby, &start)) return false;
  if (NetRaceRunGetState() == NET_RUN_ARMED && !NetRaceRunStart(static_cast<int>(start))) return false;
  if (!session.bCarsAssigned) {
    if (!assign_cars()) {
      net_status_set("RACE CAR ASSIGNMENT FAILED");
      return false;
    }
    session.bCarsAssigned = true;
  }
  if (!session.bRaceStarted) {
    std::memset(&net_stats, 0, sizeof net_stats);
    if (!session.bHost) {
      if (!session.pClientRace) session.pClientRace = NetClientCreate(session.pClient, session.pClientLobby);
      if (!session.pClientRace || !NetClientStart(session.pClientRace)) {
        net_status_set("CLIENT RACE START FAILED");
        return false;
      }
    } else {
      if (!session.pHostRace) session.pHostRace = NetHostRaceCreate(session.pHost, session.pHostLobby);
      if (!session.pHostRace || !NetHostRaceStart(session.pHostRace)) {
        net_status_set("HOST RACE START FAILED");
        return false;
      }
      std::memset(net_puppet_flags, 0, sizeof net_puppet_flags);
      net_sim_authority = 0;
      net_resimulating = 0;
    }
    session.bRaceStarted = true;
    SDL_Log("[NET] race started at frame %u", start);
  }
  net_status_set("");
  const int state = NetRaceRunGetState();
  return state == NET_RUN_RUNNING || state == NET_RUN_RELEASED;
}

int net_client_frames_due() {
  if (!race_begun() || session.bHost || !session.pClientRace) return 0;
  // After a stage the client race stands further on: the run state's
  // frames follow it.
  if (!NetClientResyncState(session.pClientRace))
    NetRaceRunFollow(NetClientFrame(session.pClientRace) + 1);
  return NetClientFramesDue(session.pClientRace);
}

int net_local_player_count() {
  if (!race_begun()) return 0;
  if (session.bHost) return NetHostSessionPeerLocalPlayers(session.pHost, own_peer_index());
  return NetClientLocalCars(session.pClientRace, nullptr);
}

int net_submit_local_input(int frame, const uint32_t* words, int count) {
  if (!race_begun() || count < 1 || !words) return 0;
  if (session.bHost) {
    if (!session.pHostRace || frame != NetHostRaceFrame(session.pHostRace)) return 0;
    if (!NetHostRaceAcceptInput(session.pHostRace, own_peer_index(), frame, words, count)) return 0;
    return NetHostRaceStep(session.pHostRace, frame);
  }
  if (!session.pClientRace) return 0;
  // A client that asked for a stage steps no frame until the stage is in:
  // the ticks left in this game frame wait with it (the run's frames then
  // follow the stage), and the race goes on.
  if (NetClientResyncState(session.pClientRace)) return 1;
  if (frame != NetClientFrame(session.pClientRace) + 1) return 0;
  if (NetClientStepLocal(session.pClientRace, words)) return 1;
  // A rollback that could not be done asks the host for a stage: the race
  // goes on from it.
  return NetClientResyncState(session.pClientRace) != 0;
}

bool net_host_pause(bool paused) {
  if (!race_begun() || !session.bHost) return false;
  return NetHostRacePause(session.pHostRace, paused ? 1 : 0) != 0;
}

bool net_race_paused() {
  if (!race_begun()) return false;
  if (session.bHost) return NetHostRaceIsPaused(session.pHostRace);
  return NetClientIsPaused(session.pClientRace);
}

void net_send_strategy(int index) {
  if (!session.pClientLobby || NetClientSessionState(session.pClient) != NET_CLIENT_JOINED) return;
  int receiver = NET_TO_ALL;
  const int target = message_target;
  if (target != -1) {
    if (target < 0 || target > 15 || !human_flags[target]) return;
    const int player = car_node[target];
    if (player < 0 || player > 15) return;
    receiver = session.aLobbySlotOfCar[player];
    if (receiver < 0 || receiver > 15) return;
  }
  NetClientLobbySendStrategy(session.pClientLobby, receiver, index);
}

void net_race_session_step() {
  if (!session.bRaceOverLogged && net_race_ended()) {
    // Every node logs the same line: the host's last frame, its game tick
    // and the host's results.
    int out = 0, players = 0;
    net_race_results(&out, &players);
    const int frame = session.bHost ? NetHostRaceFrame(session.pHostRace) - 1 : NetClientFrame(session.pClientRace);
    SDL_Log("[NET] race over at frame %d, game tick %d: %d cars out, %d of them players", frame, race_tick_count, out,
            players);
    session.bRaceOverLogged = true;
  }
  if (session.pClientRace && NetClientResyncState(session.pClientRace)) {
    if (session.ullConnectionLost && net_ms_since(NetEndpointNow(session.pClientEndpoint), session.ullConnectionLost) >
                                         NET_REJOIN_WINDOW_MS)
      std::snprintf(session.szOverride, sizeof session.szOverride, "%s", NetJoinRefusalText(NET_REFUSE_REJOIN_EXPIRED));
  } else {
    session.szOverride[0] = 0;
    session.ullConnectionLost = 0;
  }
}

const char* net_race_status_text() {
  if (session.szOverride[0]) return session.szOverride;
  if (session.pClientRace) return NetClientStatusText(session.pClientRace);
  return "";
}

int net_ping_text(int player, char* out, int size) {
  if (!out || size <= 0 || !session.bHost || !session.pHostRace || player < 0 || player > 15) return 0;
  tNetHostPeerStats stats;
  if (!NetHostRacePeerStats(session.pHostRace, player, &stats) || !session.pHostRace->aPeers[player].ucActive)
    return 0;
  const char* name = NetHostSessionPeerName(session.pHost, player);
  std::snprintf(out, static_cast<size_t>(size), "%s: %.0f ms%s", name && name[0] ? name : "PLAYER",
                static_cast<double>(stats.fRttMs), NetHostRacePeerFlagged(session.pHostRace, player) ? " !" : "");
  return 1;
}

int net_host_player_slot() {
  // The host joins its own game first: its player holds lobby slot 0 (on
  // the host, its own peer index).
  const int lobby_slot = session.bHost ? own_peer_index() : 0;
  for (int player = 0; player < 16; ++player)
    if (session.aLobbySlotOfCar[player] == lobby_slot) return player;
  return -1;
}

int net_race_phase() {
  if (!race_begun()) return 3;
  return session.bHost ? NetHostRacePhase(session.pHostRace) : NetClientPhase(session.pClientRace);
}

bool net_race_ended() {
  if (!race_begun()) return false;
  // A client first takes in the host's state of that frame.
  if (!session.bHost && !NetClientRaceOver(session.pClientRace)) return false;
  return net_race_phase() == NET_RACE_PHASE_OVER;
}

bool net_race_results(int* cars_out_count, int* player_cars_out) {
  if (!race_begun()) return false;
  return session.bHost ? NetHostRaceResults(session.pHostRace, cars_out_count, player_cars_out) != 0
                       : NetClientResults(session.pClientRace, cars_out_count, player_cars_out) != 0;
}
