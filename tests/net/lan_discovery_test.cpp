// LAN discovery between two network namespaces of the test's own joined by a
// veth pair: a host and a client process, each with the session glue on
// real UDP sockets. The client finds the game by the broadcast query alone
// (no rendezvous server, no peer), joins it and takes the host's settings.
// Nothing leaves the two namespaces.
#include <SDL3/SDL_timer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "net/net.h"
#include "net/net_endpoint.h"
#include "net/net_session.h"

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A network namespace without a name, held by a child process that waits
// for the test to end (and dies with it): it goes with the test however the
// test ends, and two runs at once never meet.
struct tHeldNamespace {
  pid_t holder = -1;
  std::string path;  // the namespace, as /proc/<holder>/ns/net
  bool make() {
    int ready[2];
    if (pipe(ready) != 0) return false;
    holder = fork();
    if (holder == 0) {
      close(ready[0]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const char made = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
      if (write(ready[1], &made, 1) != 1) _exit(1);
      close(ready[1]);
      for (;;) pause();
    }
    close(ready[1]);
    char made = 0;
    const bool ok = holder > 0 && read(ready[0], &made, 1) == 1 && made == 1;
    close(ready[0]);
    path = "/proc/" + std::to_string(holder) + "/ns/net";
    return ok;
  }
  std::string in(const std::string& command) const { return "nsenter --net=" + path + " " + command; }
  ~tHeldNamespace() {
    if (holder <= 0) return;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
};

// Two such namespaces and the veth pair between them.
struct tLan {
  tHeldNamespace host, client;
  bool ok = false;
  tLan() {
    setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 1);
    ok = host.make() && client.make() &&
         run(host.in("ip link add lanh type veth peer name lanc netns " + std::to_string(client.holder))) &&
         run(host.in("ip addr add 10.28.0.1/24 dev lanh")) && run(client.in("ip addr add 10.28.0.2/24 dev lanc")) &&
         run(host.in("ip link set lo up")) && run(client.in("ip link set lo up")) &&
         run(host.in("ip link set lanh up")) && run(client.in("ip link set lanc up")) &&
         run(host.in("ip route add default dev lanh")) && run(client.in("ip route add default dev lanc"));
  }
};

bool enter(const tHeldNamespace& ns) {
  const int fd = open(ns.path.c_str(), O_RDONLY);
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
    if (!enter(lan.host)) _exit(9);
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
    if (!enter(lan.client)) _exit(9);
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
