// The session glue over real UDP on the loopback interface of a private
// network namespace: a host alone reaches its own lobby and starts loading;
// a host and a client process agree on the settings; the failures of
// opening and beginning name themselves in the status line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "net/net.h"
#include "net/net_endpoint.h"
#include "net/net_session.h"
#include "net/udp_transport.h"
#include "tests/net/private_network.h"
#include "tests/support/run_program.h"

namespace {

void set_up_player(const char* name, int car) {
  net_mode = NET_MODE_MODERN;
  net_set_server_type(NET_SERVER_TYPE_LAN);
  std::snprintf(player_names[0], sizeof player_names[0], "%s", name);
  player1_car = 0;
  player2_car = 1;
  player_cars[0] = car;
  manual[0] = 1;
  racers = 8;
  game_type = 0;
}

// Pumps the network until `done` holds (as long as a busy machine takes,
// within the test's own limit).
bool pump_while_waiting(const std::function<bool()>& done) {
  return wait_until_done(
      [&] {
        NetEndpointPumpAll();
        net_session_update();
        return done();
      },
      5);
}

// Pumps the network until the status line reads `want`.
bool pump_until(const char* want) {
  return pump_while_waiting([want] { return std::strcmp(net_status_get(), want) == 0; });
}

std::string fail(const std::string& what) { return what + " (status '" + net_status_get() + "')"; }

TEST(SessionGlue, AHostJoinsItsOwnGameAndStartsLoading) {
  RUN_IN_PRIVATE_NETWORK([]() -> std::string {
    set_up_player("ANNA", 3);
    track_number = 4;
    net_set_listen_port(7790);
    net_slot = 0;
    if (!net_session_open()) return fail("open");
    if (std::string(net_status_get()) != "HOST READY") return fail("not host ready");
    if (!net_session_begin()) return fail("begin");
    if (!pump_until("READY - WAITING FOR PLAYERS")) return fail("never ready");
    pump_while_waiting([] { return player_cars[0] == 3; });  // the claim's round trip
    if (!net_client_joined() || network_on != 1 || player1_car != 0) return fail("not in the own slot");
    if (player_cars[0] != 3 || std::strcmp(player_names[0], "ANNA") != 0) return fail("claim not in the table");
    if (!net_host_all_ready()) return fail("own slot not ready");
    // Nobody is left to wait for.
    if (!pump_until("READY")) return fail("still waiting once everybody is ready");
    uint32_t value = 0;
    if (net_client_arm_race(&value)) return fail("armed before loading");
    if (!net_host_start_loading(321)) return fail("loading refused");
    pump_while_waiting([&value] { return net_client_arm_race(&value); });
    if (value != 321) return fail("the start value did not arrive");
    net_session_reset();
    if (net_session_is_open() || network_on != 0) return fail("reset left the session open");
    return "";
  });
}

TEST(SessionGlue, AClientOfADirectPeerGetsTheHostsSettings) {
  RUN_IN_PRIVATE_NETWORK([]() -> std::string {
    int seed_pipe[2];
    if (pipe(seed_pipe) != 0) return "pipe";
    pid_t host = fork();
    if (host == 0) {
      set_up_player("HOST", 2);
      track_number = 9;
      net_set_listen_port(7791);
      net_slot = 0;
      if (!net_session_open() || !net_session_begin()) _exit(2);
      if (write(seed_pipe[1], &net_seed, sizeof net_seed) != sizeof net_seed) _exit(4);  // the host's own draw
      // Until both slots are there; the host's status says so once both are ready.
      if (!pump_while_waiting([] { return network_on == 2 && net_host_all_ready(); })) _exit(3);
      net_session_update();
      _exit(std::strcmp(net_status_get(), "READY") == 0 ? 0 : 5);
    }
    close(seed_pipe[1]);  // a host that ends first ends the guest's wait
    set_up_player("GUEST", 5);
    track_number = 1;
    net_seed = 1;
    if (!net_set_direct_peer("127.0.0.1", 7791)) return "peer";
    net_slot = -1;
    // The host sends its seed once its port is open.
    uint32_t host_seed = 0;
    if (read(seed_pipe[0], &host_seed, sizeof host_seed) != sizeof host_seed) return "no seed from the host";
    if (!net_session_open()) return fail("open");
    if (std::string(net_status_get()) != "CLIENT READY") return fail("not client ready");
    tNetGameInfo entry;
    if (net_lobby_game_count() != 1 || !net_lobby_game_entry(0, &entry) ||
        std::string(entry.szTitle) != "DIRECT CONNECTION")
      return fail("no direct connection entry");
    if (!net_lobby_select_game(0)) return fail("select");
    if (!pump_until("READY")) return fail("never ready");
    if (track_number != 9 || net_seed != host_seed) return fail("settings not applied");
    pump_while_waiting([] { return network_on == 2; });
    if (network_on != 2 || player1_car != 1 || std::strcmp(player_names[0], "HOST") != 0)
      return fail("the table did not list both");
    // The guest keeps playing its part until the host has seen both ready.
    int status = 0;
    pump_while_waiting([&] { return waitpid(host, &status, WNOHANG) != 0; });
    net_session_reset();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "host ended with " + std::to_string(status);
    return "";
  });
}

TEST(SessionGlue, FailuresNameThemselves) {
  RUN_IN_PRIVATE_NETWORK([]() -> std::string {
    set_up_player("ANNA", 3);
    tUdpTransport* taken = udp_transport_open(7792);
    net_set_listen_port(7792);
    net_slot = 0;
    if (net_session_open() || std::string(net_status_get()) != "UNABLE TO OPEN NETWORK PORT") return fail("port taken");
    udp_transport_close(taken);
    // Two local players on one car slot.
    if (!net_set_local_players(2)) return "local players";
    player2_car = 0;
    if (!net_session_open()) return fail("open");
    if (net_session_begin() || std::string(net_status_get()) != "LOCAL PLAYER SELECTION INVALID")
      return fail("selection");
    if (net_session_is_open()) return "the failure must reset the session";
    net_set_local_players(1);
    // A client without a peer or a server waits for a direct connection.
    net_slot = -1;
    if (!net_session_open() || std::string(net_status_get()) != "SEARCHING FOR GAMES") return fail("searching");
    if (net_session_begin() || std::string(net_status_get()) != "WAITING FOR DIRECT CONNECTION") return fail("waiting");
    net_session_reset();
    return "";
  });
}

}  // namespace
