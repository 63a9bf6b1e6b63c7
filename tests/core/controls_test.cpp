// The game tick: the timer's count handed to the main thread, the replay
// clock, the frame's tick budget, and the local players' control words.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/headless_race.h"
#include "core/race.h"
#include "core/replay.h"
#include "core/tick_timer.h"
#include "tests/core/race_fixture.h"

namespace {

class GameTick : public ::testing::Test {
 protected:
  void SetUp() override {
    frontend_active = 0;
    replay_mode = 0;
    network_on = 0;
    g_freeze_ticks.store(0);
    service_timer_ticks();
    pending_ticks.store(0);
  }
  void TearDown() override {
    frontend_active = -1;
    replay_mode = 0;
    replay_speed = 0;
    replay_ffwd_held = replay_rewind_held = replay_wind_release = 0;
    pending_ticks.store(0);
  }
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) timer_tick();
    service_timer_ticks();
  }
};

TEST_F(GameTick, TheTimerCountsAndTheMainThreadAddsPendingTicks) {
  const uint32_t before = timer_ticks.load();
  const int32_t frames = frame_ticks.load();
  ticks(3);
  EXPECT_EQ(timer_ticks.load(), before + 3);
  EXPECT_EQ(frame_ticks.load(), frames + 3);
  EXPECT_EQ(pending_ticks.load(), 3);
  g_freeze_ticks.store(1);  // frozen: nothing is counted
  ticks(2);
  g_freeze_ticks.store(0);
  EXPECT_EQ(timer_ticks.load(), before + 3);
  frontend_active = -1;  // in the menus the screens count, the race does not
  ticks(2);
  EXPECT_EQ(frame_ticks.load(), frames + 5);
  EXPECT_EQ(pending_ticks.load(), 3);
}

TEST_F(GameTick, NoTickIsLostBetweenTheTimerThreadAndTheConsumer) {
  constexpr int TICKS = 20000;
  std::thread timer([] {
    for (int i = 0; i < TICKS; ++i) timer_tick();
  });
  int consumed = 0;
  while (consumed < TICKS) {
    service_timer_ticks();
    int32_t v = pending_ticks.load();
    if (v > 0 && pending_ticks.compare_exchange_weak(v, v - 1)) ++consumed;
  }
  timer.join();
  service_timer_ticks();
  EXPECT_EQ(pending_ticks.load(), 0);
}

TEST_F(GameTick, ReplayWindingSpeedsUpAndSlowsDown) {
  replay_mode = 2;
  replay_frames = 1000000;
  frame_ticks.store(500000);
  replay_speed = 64;
  replay_ffwd_held = -1;
  std::vector<int> speeds;
  for (int i = 0; i < 5; ++i) {
    ticks(1);
    speeds.push_back(replay_speed);
  }
  EXPECT_EQ(speeds, (std::vector<int>{68, 72, 76, 80, 85}));
  for (int i = 0; i < 200; ++i) ticks(1);
  EXPECT_EQ(replay_speed, 8192);
  replay_wind_release = -1;  // released: 4/5 a tick down to the chosen speed
  int last = replay_speed;
  while (replay_wind_release) {
    ticks(1);
    if (replay_wind_release) {
      EXPECT_EQ(replay_speed, last * 4 / 5);
      last = replay_speed;
    }
  }
  EXPECT_LE(last, 399);
  EXPECT_EQ(replay_speed, 256);  // the step speed again
  replay_ffwd_held = 0;

  replay_speed = -64;
  replay_rewind_held = -1;
  speeds.clear();
  for (int i = 0; i < 3; ++i) {
    ticks(1);
    speeds.push_back(replay_speed);
  }
  EXPECT_EQ(speeds, (std::vector<int>{-68, -72, -76}));
}

TEST_F(GameTick, PlaybackMovesTheFramesAndStopsAtTheStart) {
  replay_mode = 2;
  replay_frames = 100;
  frame_ticks.store(10);
  replay_fraction = 0;
  replay_speed = 256;
  ticks(3);
  EXPECT_EQ(frame_ticks.load(), 13);
  EXPECT_EQ(pending_ticks.load(), 3);
  replay_speed = -256;
  ticks(2);
  EXPECT_EQ(frame_ticks.load(), 11);
  EXPECT_EQ(pending_ticks.load(), 1);  // backwards ticks count down
  replay_speed = -300;
  ticks(20);
  EXPECT_EQ(frame_ticks.load(), 0);
  EXPECT_EQ(replay_fraction, 0);
}

class RaceTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    tHeadlessRaceSetup setup;
    setup.iCars = 4;
    setup.iScriptedPlayers = 1;  // player 1 in the race, as in the game
    ASSERT_TRUE(headless_race_begin(setup));
  }
  void TearDown() override {
    headless_race_end();
    for (uint8_t& k : key_state) k = 0;
    paused = 0;
  }
  tInDataFolder in_data;
};

TEST_F(RaceTicks, AFrameRunsAtMostFourPendingTicks) {
  first_frame_drawn = race_under_way = -1;
  start_sounds_done = -1;
  g_freeze_ticks.store(0);
  service_timer_ticks();
  pending_ticks.store(5);
  const int32_t before = race_tick_count;
  race_update();
  EXPECT_EQ(race_tick_count, before + 4);
  EXPECT_EQ(pending_ticks.load(), 1);
  race_update();
  EXPECT_EQ(race_tick_count, before + 5);
  EXPECT_EQ(pending_ticks.load(), 0);
  pending_ticks.store(-2);  // a replay run backwards: stepped up to 0
  race_update();
  EXPECT_EQ(pending_ticks.load(), 0);
  EXPECT_EQ(race_tick_count, before + 7);
}

TEST_F(RaceTicks, APausedRaceSamplesNoWordAndRunsNoStep) {
  const int32_t write = ring_write, tick = race_tick_count;
  paused = -1;
  sample_controls();
  EXPECT_EQ(ring_write, write);
  EXPECT_EQ(race_tick_count, tick);
  paused = 0;
  sample_controls();
  EXPECT_EQ(ring_write, (write + 1) & 511);
  EXPECT_EQ(race_tick_count, tick + 1);
}

class ControlWords : public ::testing::Test {
 protected:
  void SetUp() override {
    player_car_design[0] = &car_designs[0];
    local_control_words[0] = 0;
    player_steer_rate[0] = -1;
    gear_key_latch[0] = order_key_latch[0] = 0;
    countdown = 0;
    network_on = 0;
    race_quit_request = race_quit_sent = 0;
    for (uint8_t& k : key_state) k = 0;
  }
  void TearDown() override {
    for (uint8_t& k : key_state) k = 0;
    player_car_design[0] = nullptr;
  }
  // Holds or releases binding slot `slot` of player 1.
  static void hold(int slot, bool down = true) { key_state[key_bindings[slot]] = down ? 1 : 0; }
  static tControlWord word() {
    read_player_controls(0);
    local_control_words[0] = last_control_word;
    return last_control_word;
  }
};

TEST_F(ControlWords, PedalsGearKeysAndTheCountdown) {
  hold(2);
  hold(3);
  EXPECT_EQ(word() & 0xFFFF0000u, CONTROL_BRAKE);  // brake excludes accelerate
  hold(3, false);
  EXPECT_EQ(word() & 0xFFFF0000u, CONTROL_ACCELERATE);
  countdown = 140;  // the first five ticks of the countdown give nothing
  EXPECT_EQ(word(), 0u);
  countdown = 139;
  EXPECT_EQ(word(), CONTROL_ACCELERATE);
  hold(2, false);
  hold(4);
  hold(5);
  EXPECT_EQ(word(), CONTROL_GEAR_DOWN);  // down wins, once per press
  EXPECT_EQ(word(), 0u);
  hold(4, false);
  hold(5, false);
  word();
  hold(4);
  EXPECT_EQ(word(), CONTROL_GEAR_UP);
  hold(4, false);
  hold(12);
  EXPECT_EQ(word(), CONTROL_CHEAT_KEY);
  hold(12, false);
  key_state[0x40] = 1;  // F6: team order 1, once
  EXPECT_EQ(word(), CONTROL_TEAM_ORDER_0 << 1);
  EXPECT_EQ(word(), 0u);
}

TEST_F(ControlWords, DigitalSteeringRampsUpAndReturns) {
  const tCarDesign& d = car_designs[0];
  const int32_t ramp = d.steer_ramp * 32, most = d.steer_step << 8, limit = d.steer_limit << 8;
  hold(0);
  int32_t expected = 0, rate = 0;
  EXPECT_EQ(static_cast<int16_t>(word()), 0);  // the first tick adds nothing from the centre
  for (int t = 0; t < 20; ++t) {
    rate = rate + ramp < most ? rate + ramp : most;
    expected = expected + rate < limit ? expected + rate : limit;
    EXPECT_EQ(static_cast<int16_t>(word()), expected) << t;
  }
  EXPECT_EQ(expected, limit);
  hold(0, false);
  EXPECT_EQ(static_cast<int16_t>(word()), limit - (d.steer_centre << 8));
  hold(1);  // the other way: the rate starts from the present deflection
  const int32_t start = (d.steer_step * 256 - ramp) * (limit - (d.steer_centre << 8)) / limit;
  EXPECT_EQ(static_cast<int16_t>(word()), limit - (d.steer_centre << 8) - start);
}

}  // namespace

// The race frame's steps of a legacy network race, with the network state
// of two machines set by hand (the datagram layer is not started, so what
// the steps send goes nowhere).
class LegacyRaceFrame : public RaceTicks {
 protected:
  void SetUp() override {
    RaceTicks::SetUp();
    net_mode = NET_MODE_LEGACY;
    network_on = 2;
    player_mode = 1;
    master_node = 0;
    node_active[0] = node_active[1] = -1;
    node_frame_state[0] = node_frame_state[1] = 0;
    nodes_reported = 0;
    first_frame_drawn = race_under_way = start_sounds_done = -1;
    pending_ticks.store(0);
  }
  void TearDown() override {
    network_on = 0;
    player_mode = 0;
    net_mode = NET_MODE_MODERN;
    master_node = wConsoleNode = 0;
    net_pause_request = 0;
    net_pausing_player = -1;
    RaceTicks::TearDown();
  }
};

TEST_F(LegacyRaceFrame, TheMasterCountsItselfReadyAndTheCountdownIsHeldOnceTheStreamRuns) {
  wConsoleNode = 0;
  countdown = 144;
  race_update();
  EXPECT_EQ(node_frame_state[0], -1);
  EXPECT_EQ(nodes_reported, 1);
  race_update();  // once
  EXPECT_EQ(nodes_reported, 1);
  countdown = 139;
  race_update();
  EXPECT_EQ(net_stall_ticks, 360);  // ten seconds of silence once the countdown runs
  countdown = -300;
  net_frame_count = 249;
  race_update();
  EXPECT_EQ(countdown, -300);
  net_frame_count = 250;
  race_update();
  EXPECT_EQ(countdown, -75);
}

TEST_F(LegacyRaceFrame, TheNextRaceOfTheGameStartsUnhaltedAfterARaceTheMasterEnded) {
  // The last race of this game ended on the master: every human car stood,
  // so its frames carried the halt. The next race's set-up starts afresh.
  net_race_over = -1;
  headless_race_end();
  tHeadlessRaceSetup setup;
  setup.iCars = 4;
  setup.iScriptedPlayers = 1;
  ASSERT_TRUE(headless_race_begin(setup));
  network_on = 2;
  player_mode = 1;
  wConsoleNode = master_node = 0;
  node_active[0] = node_active[1] = -1;
  node_frame_state[0] = node_frame_state[1] = -1;  // both machines ready
  multiple_send_cursor = network_on - 1;
  tick_io_on = player_controls_on = -1;
  frontend_active = 0;
  countdown = 100;
  const int32_t w = ring_write;
  sample_controls();
  for (int i = 0; i < numcars; ++i) EXPECT_FALSE(control_ring[w][i] & CONTROL_HALT) << "car " << i;
  EXPECT_LT(race_stop_index, 0);
}

TEST_F(LegacyRaceFrame, TheMasterSwitchesThePauseForEveryoneAndASlaveAsksIt) {
  wConsoleNode = 0;
  pause_requested = -1;
  race_update();
  EXPECT_TRUE(paused);
  EXPECT_EQ(net_pausing_player, 0);
  EXPECT_EQ(pause_requested, 0);
  net_pause_request = -1;  // a slave asked: the same switch
  net_pause_node = 1;
  race_update();
  EXPECT_FALSE(paused);
  EXPECT_EQ(net_pause_request, 0);
  EXPECT_EQ(net_pausing_player, -1);

  // A slave only asks; the master's answer switches it.
  wConsoleNode = 1;
  pause_requested = -1;
  race_update();
  EXPECT_FALSE(paused);
  EXPECT_EQ(pause_requested, 0);
  net_pause_request = -1;  // ignored on a slave
  race_update();
  EXPECT_FALSE(paused);
}
