// LAN discovery between two network namespaces of the test's own joined by a
// veth pair: a host and a client process, each with the session glue on
// real UDP sockets. The client finds the game by the broadcast query alone
// (no rendezvous server, no peer), joins it and takes the host's settings.
// Nothing leaves the two namespaces.
#include <SDL3/SDL_timer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/game_globals.h"
#include "frontend/frontend_globals.h"
#include "net/net.h"
#include "net/net_endpoint.h"
#include "net/net_session.h"

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Two named namespaces (named after the branch and this process) and the
// veth pair between them; removed again by the destructor.
struct tLan {
  std::string host_ns, client_ns;
  bool ok = false;
  tLan() {
    const std::string id = std::to_string(getpid());
    host_ns = "issue-28-lan-" + id + "-h";
    client_ns = "issue-28-lan-" + id + "-c";
    const std::string vh = "i28h" + std::to_string(getpid() % 100000), vc = "i28c" + std::to_string(getpid() % 100000);
    setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 1);
    ok = run("ip netns add " + host_ns) && run("ip netns add " + client_ns) &&
         run("ip link add " + vh + " netns " + host_ns + " type veth peer name " + vc + " netns " + client_ns) &&
         run("ip -n " + host_ns + " addr add 10.28.0.1/24 dev " + vh) &&
         run("ip -n " + client_ns + " addr add 10.28.0.2/24 dev " + vc) &&
         run("ip -n " + host_ns + " link set lo up") && run("ip -n " + client_ns + " link set lo up") &&
         run("ip -n " + host_ns + " link set " + vh + " up") && run("ip -n " + client_ns + " link set " + vc + " up") &&
         run("ip -n " + host_ns + " route add default dev " + vh) &&
         run("ip -n " + client_ns + " route add default dev " + vc);
  }
  ~tLan() {
    run("ip netns del " + host_ns);
    run("ip netns del " + client_ns);
  }
};

bool enter(const std::string& ns) {
  const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

void player(const char* name, int car) {
  net_mode = NET_MODE_MODERN;
  net_set_server_type(NET_SERVER_TYPE_LAN);
  std::snprintf(player_names[0], sizeof player_names[0], "%s", name);
  player1_car = 0;
  player_cars[0] = car;
  racers = 8;
}

void frame() {
  NetEndpointPumpAll();
  net_session_update();
  SDL_Delay(5);
}

TEST(LanDiscovery, AClientFindsAndJoinsAGameOnTheLocalNetworkByBroadcast) {
  tLan lan;
  if (!lan.ok) GTEST_SKIP() << "no network namespaces here";
  int seed_pipe[2];
  ASSERT_EQ(pipe(seed_pipe), 0);
  pid_t host = fork();
  if (host == 0) {
    if (!enter(lan.host_ns)) _exit(9);
    player("HOST", 2);
    track_number = 6;
    net_slot = 0;
    if (!net_session_open() || !net_session_begin()) _exit(2);
    if (write(seed_pipe[1], &net_seed, sizeof net_seed) != sizeof net_seed) _exit(4);  // the host's own draw
    for (int i = 0; i < 3000; i++) {
      frame();
      if (network_on == 2 && net_host_all_ready()) {
        for (int k = 0; k < 40; k++) frame();  // the client sees the last table
        _exit(0);
      }
    }
    _exit(3);
  }
  pid_t client = fork();
  if (client == 0) {
    if (!enter(lan.client_ns)) _exit(9);
    player("GUEST", 4);
    track_number = 1;
    net_slot = -1;
    if (!net_session_open()) _exit(2);
    if (std::strcmp(net_status_get(), "SEARCHING FOR GAMES") != 0) _exit(3);
    tNetGameInfo game{};
    for (int i = 0; i < 1000 && net_lobby_game_count() < 1; i++) frame();
    if (!net_lobby_game_entry(0, &game) || std::strcmp(game.szTitle, "HOST'S GAME") != 0 || game.usPort != 7777)
      _exit(4);
    if (!net_lobby_select_game(game.uiGameId)) _exit(5);
    for (int i = 0; i < 1000 && std::strcmp(net_status_get(), "READY") != 0; i++) frame();
    if (std::strcmp(net_status_get(), "READY") != 0) _exit(6);
    uint32_t host_seed = 0;
    if (read(seed_pipe[0], &host_seed, sizeof host_seed) != sizeof host_seed) _exit(10);
    if (track_number != 6 || net_seed != host_seed) _exit(7);
    // Both players and both ready in this node's copy of the table.
    for (int i = 0; i < 1000 && (network_on != 2 || lobby_ready_count != 2); i++) frame();
    _exit(network_on == 2 && lobby_ready_count == 2 ? 0 : 8);
  }
  int host_status = 0, client_status = 0;
  waitpid(client, &client_status, 0);
  waitpid(host, &host_status, 0);
  EXPECT_TRUE(WIFEXITED(client_status) && WEXITSTATUS(client_status) == 0) << "client " << client_status;
  EXPECT_TRUE(WIFEXITED(host_status) && WEXITSTATUS(host_status) == 0) << "host " << host_status;
}

}  // namespace
