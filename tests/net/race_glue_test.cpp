// A modern network race through the game's own race frame: a host process
// and a client process (each with data of its own) meet in the lobby over
// real UDP in a private network namespace, set their race up as the race
// preparation does, and run the race state's update frame by frame with
// the game timer's ticks. Both race, the host's pause reaches the client,
// and both record the race's replay.
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_records.h"
#include "core/control_tick.h"
#include "core/direct_track.h"
#include "core/race.h"
#include "core/race_grid.h"
#include "core/replay.h"
#include "net/net.h"
#include "net/net_endpoint.h"
#include "net/net_race.h"
#include "net/net_session.h"
#include "tests/net/private_network.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kPort = 7795;

void pump() {
  NetEndpointPumpAll();
  net_session_update();
}

bool pump_until(bool (*done)(), int frames) {
  for (int i = 0; i < frames; ++i) {
    pump();
    if (done()) return true;
    SDL_Delay(5);
  }
  return false;
}

// What the race preparation does for a network race, on the demo track.
void set_up_race(const std::string& root) {
  static std::string track;
  track = root + "/DEMO.TRK";
  direct_track_path = track.c_str();
  game_type = 0;
  replay_mode = 1;
  attract_demo = 0;
  show_race = 0;
  countdown = 144;
  build_race_grid();
  race_track = 1;
  race_enter();
  first_frame_drawn = -1;
}

// One frame of the game: the timer's ticks (36 a second of real time, as
// the network's clock counts), the event pump's network pass, the race
// state's update.
void game_frame() {
  static const uint64_t started = SDL_GetTicks();
  static uint64_t ticked = 0;
  for (const uint64_t due = (SDL_GetTicks() - started) * 36 / 1000; ticked < due; ++ticked) timer_tick();
  pump();
  race_update();
  SDL_Delay(28);
}

// The host tells the client that its port is open; the client tells the
// host that it is through.
int port_open_pipe[2] = {-1, -1};
int done_pipe[2] = {-1, -1};
void tell_other() {
  if (write(done_pipe[1], "d", 1) < 0) std::perror("write");
}
bool other_done() {
  pollfd p = {done_pipe[0], POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

long replay_size(const std::string& root) {
  struct stat st;
  return stat((root + "/REPLAYS/REPLAY.TMP").c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The node's part: the lobby, the race, then checks; "" when all went well.
std::string node(bool host, const std::string& root) {
  if (chdir((root + "/DIDUDAR").c_str()) != 0) return "no data folder";
  net_mode = NET_MODE_MODERN;
  net_set_server_type(NET_SERVER_TYPE_LAN);
  std::snprintf(player_names[0], sizeof player_names[0], "%s", host ? "HOST" : "GUEST");
  player1_car = 0;
  player2_car = 1;
  player_cars[0] = host ? 2 : 5;
  manual[0] = 1;
  racers = 8;
  track_number = 1;
  if (host) {
    net_set_listen_port(kPort);
    net_slot = 0;
  } else {
    net_set_direct_peer("127.0.0.1", kPort);
    net_slot = -1;
    // Until the host's port is open.
    char open_here;
    if (read(port_open_pipe[0], &open_here, 1) != 1) return "the host never opened its port";
  }
  if (!net_session_open()) return std::string("open: ") + net_status_get();
  if (host && write(port_open_pipe[1], "o", 1) != 1) return "could not tell the client";
  if (host ? !net_session_begin() : !net_lobby_select_game(0)) return std::string("begin: ") + net_status_get();
  if (host) {
    if (!pump_until([] { return network_on == 2 && net_host_all_ready(); }, 2000)) return "the guest never came";
    if (!net_host_start_loading(400)) return "loading refused";
  }
  uint32_t start = 0;
  static uint32_t* start_out;
  start_out = &start;
  if (!pump_until([] { return net_client_arm_race(start_out); }, 2000)) return "never armed";
  if (start != 400) return "the start value";
  set_up_race(root);
  if (!racing) return "the race did not set up";
  const int own = player1_car;
  if (host) {
    for (int i = 0; i < 600 && race_tick_count < 150; ++i) game_frame();
    if (race_tick_count < 150) return "the race did not run: tick " + std::to_string(race_tick_count);
    // A pause through the race frame stops the race on every node.
    pause_requested = -1;
    for (int i = 0; i < 60 && !(net_race_paused() && paused); ++i) game_frame();
    if (!net_race_paused() || !paused) return "the pause did not take";
    const int frozen = race_tick_count;
    for (int i = 0; i < 40; ++i) game_frame();
    if (race_tick_count != frozen) return "ticks ran while paused";
    pause_requested = -1;
    bool through = false;
    for (int i = 0; i < 1500 && !(through && race_tick_count > frozen + 20); ++i) {
      game_frame();
      through = through || other_done();
    }
    if (race_tick_count <= frozen + 20) return "the race did not resume";
  } else {
    bool saw_pause = false, resumed = false, moved_while_paused = false;
    int frozen = -1, after = -1;
    for (int i = 0; i < 1500; ++i) {
      game_frame();
      if (net_race_paused()) {
        if (!saw_pause) frozen = race_tick_count;
        moved_while_paused = moved_while_paused || race_tick_count != frozen;
        saw_pause = true;
      } else if (saw_pause && !resumed) {
        resumed = true;
        after = race_tick_count;
      }
      if (resumed && race_tick_count > after + 20) break;
    }
    tell_other();
    if (!saw_pause) return "the host's pause did not arrive";
    if (moved_while_paused) return "ticks ran while paused";
    if (!resumed || race_tick_count <= after + 20) return "the race did not go on after the pause";
  }
  if (!racing) return "the race ended";
  if (!human_flags[own] || (host ? net_modern_host != 1 : net_modern_host != 0)) return "the own car";
  if (!race_started) return "the start was not released";
  const long header = replay_header_size, frame = replay_frame_size;
  race_leave();
  net_session_reset();
  // The header, then a whole frame of every car for each tick raced.
  const long size = replay_size(root);
  if (frame <= 0 || size < header + 150 * frame || (size - header) % frame != 0)
    return "the replay holds " + std::to_string(size) + " bytes";
  return "";
}

TEST(RaceGlue, AHostAndAClientRaceThroughTheRaceFrameAndBothRecordTheirReplay) {
  const std::string host_root = make_demo_data_root("glue-host"), client_root = make_demo_data_root("glue-client");
  ASSERT_FALSE(host_root.empty() || client_root.empty());
  RUN_IN_PRIVATE_NETWORK([&]() -> std::string {
    int report[2];
    if (pipe(report) != 0 || pipe(done_pipe) != 0 || pipe(port_open_pipe) != 0) return "pipe";
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      const std::string failure = node(true, host_root);
      if (!failure.empty() && write(report[1], failure.data(), failure.size()) < 0) _exit(2);
      _exit(failure.empty() ? 0 : 1);
    }
    close(report[1]);
    close(port_open_pipe[1]);  // a host that ends first ends the client's wait
    const std::string mine = node(false, client_root);
    // The host goes on until the client is through.
    char buffer[256] = {};
    const ssize_t n = read(report[0], buffer, sizeof buffer - 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (!mine.empty() || n > 0) return "client: " + mine + "; host: " + buffer;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "host ended with " + std::to_string(status);
  });
}

}  // namespace
