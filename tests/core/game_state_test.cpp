// The state machine's switching rules, over a table of recording handlers,
// and the after-race routing over the real table.
#include <gtest/gtest.h>

#include <string>

#include "app/state_table.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/net_state.h"
#include "base/settings.h"

#include <array>
#include <utility>

namespace {

// Every recording handler appends a letter (E enter, L leave, D draw, U update), its state number
// and a space, so one string comparison checks which handlers ran and in what order. Tests clear
// it after their preparing switches, so that only the step under test is compared.
std::string trace;
// Update handlers of this state request the state in `request_from_update`.
uint32_t request_from_update = 0;

template <int N>
void on_enter() { trace += "E" + std::to_string(N) + " "; }
template <int N>
void on_leave() { trace += "L" + std::to_string(N) + " "; }
template <int N>
void on_draw() { trace += "D" + std::to_string(N) + " "; }
// The request is written straight to next_game_state instead of going through set_game_state,
// which leaves the switch itself to game_state_tick.
template <int N>
void on_update() {
  trace += "U" + std::to_string(N) + " ";
  // Zero stands for no request, so state 0 cannot be requested this way.
  if (request_from_update) next_game_state = request_from_update;
}

// The order must follow the members of tGameStateHandlers: all four functions have the same type,
// so two swapped entries would still compile.
template <int N>
constexpr tGameStateHandlers row() { return {on_enter<N>, on_update<N>, on_draw<N>, on_leave<N>}; }

// Expands the sequence 0, 1, 2 and so on into one row per state, so the handlers at index 5 record
// the number 5.
template <int... N>
constexpr auto make_table(std::integer_sequence<int, N...>) {
  return std::array<tGameStateHandlers, sizeof...(N)>{row<N>()...};
}
const auto recording_table = make_table(std::make_integer_sequence<int, GAME_STATE_COUNT>{});

class StateMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    game_state_handlers = recording_table.data();
    // Both are set alike so that no switch is pending when a test begins.
    game_state = next_game_state = 0;
    game_state_depth = 0;
    exit_done = 0;
    trace.clear();
    request_from_update = 0;
  }
  void TearDown() override {
    // The handler pointer is global; without this, later tests in the same program would still run
    // the recording handlers.
    game_state_handlers = game_state_table;
    exit_done = 0;
  }
};

TEST_F(StateMachine, TargetsAreClamped) {
  set_game_state(31);  // above 30: state 0, which is current, so nothing runs
  EXPECT_EQ(game_state, 0u);
  EXPECT_EQ(trace, "");
  set_game_state(30);  // before the exit state ran: 29
  EXPECT_EQ(game_state, 29u);
  exit_done = 1;
  set_game_state(30);
  EXPECT_EQ(game_state, 30u);
  // The first request for 30 gave E29; the second, with exit_done set, adds L29 E30.
  EXPECT_EQ(trace, "L0 E29 L29 E30 ");
}

TEST_F(StateMachine, RequestingTheCurrentStateRunsNothing) {
  set_game_state(5);
  trace.clear();
  set_game_state(5);
  EXPECT_EQ(trace, "");
}

TEST_F(StateMachine, SwitchFromPushedStateLeavesTopThenSaved) {
  set_game_state(13);
  push_game_state(14);
  EXPECT_EQ(game_state_depth, 1);
  trace.clear();
  set_game_state(15);
  EXPECT_EQ(trace, "L14 L13 E15 ");
  EXPECT_EQ(game_state_depth, 0);
}

TEST_F(StateMachine, PushAndPopRules) {
  set_game_state(1);
  // Pushes 2, 3, 4 and 5 over state 1, which leaves 5 on top and 1 to 4 saved, the full depth.
  for (int i = 0; i < 4; ++i) push_game_state(2 + i);
  trace.clear();
  push_game_state(9);  // a fifth push is ignored
  push_game_state(31);
  EXPECT_EQ(trace, "");
  EXPECT_EQ(game_state, 5u);
  EXPECT_EQ(pop_game_state(), 4u);  // leave of the top, no enter of the saved
  EXPECT_EQ(trace, "L5 ");
  // Empties the stack by hand instead of popping three more times; the current state stays 4,
  // which is what the next pop returns.
  game_state_depth = 0;
  trace.clear();
  EXPECT_EQ(pop_game_state(), 4u);  // empty stack: nothing
  EXPECT_EQ(trace, "");
}

TEST_F(StateMachine, TickSwitchesAndSuppressesDrawAfterUpdateRequest) {
  set_game_state(1);
  trace.clear();
  game_state_tick();
  EXPECT_EQ(trace, "U1 D1 ");
  trace.clear();
  request_from_update = 2;
  game_state_tick();  // the new state is entered in the same frame, not drawn
  EXPECT_EQ(trace, "U1 L1 E2 ");
  // Left at 2, it would make the update of state 3 ask for another switch, and D3 would be missing
  // below.
  request_from_update = 0;
  trace.clear();
  next_game_state = 3;  // a request from elsewhere switches at the first point
  game_state_tick();
  EXPECT_EQ(trace, "L2 E3 U3 D3 ");
}

// The after-race routing over the real table's handlers.
class AfterRace : public ::testing::Test {
 protected:
  // The baseline is a finished single race that counts, won by computer car 3, with no error,
  // notice or cheat; each test changes only what it needs.
  void SetUp() override {
    game_state = next_game_state = GAME_STATE_AFTER_RACE;
    game_type = 0;
    race_end_error = 0;
    net_error_shown = 0;
    master_gone = 0;
    notice_pending = 0;
    quit_requested = 0;
    race_counts = -1;
    race_abandoned = 0;
    cheat_flags = 0;
    champ_round = 0;
    for (int& h : human_flags) h = 0;
    // Car 3 takes first place, so setting human_flags[3] turns the result into a human win.
    race_order[0] = 3;
  }
};

TEST_F(AfterRace, RoutesByOutcome) {
  struct tCase {
    const char* what;
    void (*setup)();
    uint32_t next;
    // Expected results_kind. SetUp does not reset it, so the 0 after the row that gives 4 shows
    // that the handler writes it itself.
    int32_t kind;
  };
  const tCase cases[] = {
      {"computer won a single race", [] {}, GAME_STATE_ROUND_UP, 1},
      {"human won", [] { human_flags[3] = -1; }, GAME_STATE_WINNER, 1},
      {"winner screen cheat", [] { cheat_flags = 0x20; }, GAME_STATE_WINNER, 1},
      {"championship race", [] { game_type = 1; }, GAME_STATE_ROUND_UP, 2},
      {"time trial", [] { game_type = 2; }, GAME_STATE_TIME_TRIAL, 3},
      {"show results", [] { game_type = 4; }, GAME_STATE_LAP_RECORDS, 4},
      {"network error", [] { race_end_error = 5; }, GAME_STATE_NET_ERROR, 0},
      {"notice", [] { notice_pending = 1; }, GAME_STATE_NOTICE, 0},
      {"demo does not count", [] { race_counts = 0; }, GAME_STATE_MAIN_MENU, 0},
      {"quitting", [] { quit_requested = -1; }, GAME_STATE_END, 0},
      {"abandoned", [] { race_abandoned = -1; }, GAME_STATE_MAIN_MENU, 0},
      {"abandoned with credits cheat", [] { race_abandoned = -1; cheat_flags = 0x80; }, GAME_STATE_CREDITS, 1},
  };
  for (const tCase& c : cases) {
    // The framework runs SetUp once per test, not per row; calling it here keeps one row's globals
    // out of the next.
    SetUp();
    c.setup();
    state_after_race_update();
    EXPECT_EQ(next_game_state, c.next) << c.what;
    EXPECT_EQ(results_kind, c.kind) << c.what;
  }
}

TEST_F(AfterRace, NetworkErrorIsShownOnceThenCounted) {
  race_end_error = 7;
  champ_started = -1;
  game_type = 1;
  state_after_race_update();
  EXPECT_EQ(next_game_state, GAME_STATE_NET_ERROR);
  // The test leaves race_end_error at 7, so the different route comes from what the first call
  // changed.
  state_after_race_update();  // back from the prompt: the championship is abandoned
  EXPECT_EQ(champ_started, 0);
  EXPECT_EQ(game_type, 0);
  EXPECT_EQ(next_game_state, GAME_STATE_MAIN_MENU);
}

TEST_F(AfterRace, EightChampionshipRacesEndInTheChampionshipOverState) {
  results_kind = 2;
  game_state = next_game_state = GAME_STATE_LAP_RECORDS;
  // champ_round starts at 0 from SetUp and is advanced only by the handler: rounds 1 to 7 return
  // to the main menu, the eighth ends the championship.
  for (int round = 1; round <= 8; ++round) {
    // Kind 2 is what the routing gives a championship race; it is set again so that each round
    // starts alike.
    results_kind = 2;
    state_lap_records_update();
    EXPECT_EQ(champ_round, round);
    EXPECT_EQ(next_game_state, round < 8 ? GAME_STATE_MAIN_MENU : GAME_STATE_CHAMP_OVER) << round;
  }
}

}  // namespace
