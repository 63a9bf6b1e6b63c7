// The network screens on the generated data with the software front-end
// renderer: the chat composer and its pop-up, the players and network menu,
// the race-start lobby's start handshake over the legacy stack (in a network
// namespace of the test's own), and the network error and notice screens.
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "frontend/chat.h"
#include "frontend/frontend_globals.h"
#include "frontend/net_error_screens.h"
#include "frontend/players_menu.h"
#include "frontend/race_lobby.h"
#include "frontend/result_step.h"
#include "frontend/screen_framework.h"
#include "net/net.h"
#include "net/net_legacy.h"
#include "net/net_race.h"
#include "net/net_session.h"
#include "net/net_socket.h"
#include "net/udp_transport.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "tests/net/private_network.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/frontend_renderer.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/track_catalogue.h"

namespace {

constexpr int SCAN_A = 0x1E, SCAN_3 = 0x04, SCAN_SHIFT = 42, SCAN_BACKSPACE = 14, SCAN_Y = 0x15, SCAN_DOWN = 80;

void press(int code) {
  key_event(code);
  key_event(code | 0x80);
}

std::string log_text;
void capture_log(void*, int, SDL_LogPriority, const char* message) { log_text += std::string(message) + "\n"; }

// The game's window for clicks through the event pump.
class tClickWindow : public DummyGameWindow {
 public:
  tClickWindow() { pointer_reset_state(); }
  ~tClickWindow() { pointer_reset_state(); }
  // A click at (x, y), taken by the event pump as at the start of a frame.
  static void click(float x, float y) {
    push_click(x, y);
    pump_events();
  }
};

class NetworkScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = make_demo_data_root("network-screens"); }
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    in_data_ = std::make_unique<WorkingDirectory>(root_ + "/DIDUDAR");
    reset_frame(640, 400);
    reset_track_catalogue();
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    load_frontend_graphics(0);
    net_mode = NET_MODE_MODERN;
    net_session_reset();
    chat_reset();
    flush_keys();
    game_state = next_game_state = GAME_STATE_PLAYERS_MENU;
    log_text.clear();
    SDL_SetLogOutputFunction(capture_log, nullptr);
  }
  void TearDown() override {
    SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
    finish_palette_fade();
    net_session_reset();
    net_mode = NET_MODE_MODERN;
    release_frontend_buffers();
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    game_state = next_game_state = GAME_STATE_NONE;
    in_data_.reset();
  }
  static std::string root_;
  std::unique_ptr<WorkingDirectory> in_data_;
};
std::string NetworkScreens::root_;

TEST_F(NetworkScreens, TheComposerTypesSendsAndNamesItsRecipients) {
  network_on = 2;
  std::snprintf(player_names[1], sizeof player_names[1], "BERT");
  chat_compose();  // opens on the main page
  ASSERT_TRUE(chat_is_open());
  // Row 1 starts editing; the text is kept from the default.
  press(SCAN_DOWN);
  press(SCAN_ENTER);
  chat_compose();
  ASSERT_EQ(chat_page, 2);
  for (int i = 0; i < 40; i++) press(SCAN_BACKSPACE);
  chat_compose();
  EXPECT_STREQ(chat_text, "");
  press(SCAN_A);  // a letter comes out in capitals
  chat_compose();
  key_event(SCAN_SHIFT);
  press(SCAN_3);  // shift 3: the pound sign of the old code page
  press(SCAN_A);
  chat_compose();
  key_event(SCAN_SHIFT | 0x80);
  EXPECT_EQ(std::string(chat_text), std::string("A\x9C"
                                                "A"));
  for (int i = 0; i < 40; i++) press(SCAN_A);
  chat_compose();
  EXPECT_EQ(std::strlen(chat_text), 30u);  // the 31st character is not taken
  press(SCAN_ENTER);                       // editing ends on the send row
  chat_compose();
  EXPECT_EQ(chat_page, 0);
  EXPECT_EQ(chat_row, 2);
  // Sending hands the text over; the network's answer shows for 18 frames.
  press(SCAN_ENTER);
  chat_compose();
  EXPECT_EQ(chat_out_recipient, 0);
  EXPECT_EQ(std::strlen(chat_out_text), 30u);
  chat_out_recipient = -1;
  chat_send_result = CHAT_SEND_NOTICE_FRAMES;
  for (int frame = 0; frame < CHAT_SEND_NOTICE_FRAMES; frame++) {
    chat_row = 0;
    chat_compose();
  }
  EXPECT_EQ(chat_send_result, 0);
  EXPECT_EQ(chat_row, 0);
  chat_compose();
  EXPECT_EQ(chat_row, 2);  // the frame after the notice
  // With one other player the recipient list has two rows.
  chat_row = 0;
  press(SCAN_ENTER);
  chat_compose();
  ASSERT_EQ(chat_page, 1);
  press(SCAN_DOWN);
  press(SCAN_DOWN);
  chat_compose();
  EXPECT_EQ(chat_row, 1);
  press(SCAN_ENTER);
  chat_compose();
  EXPECT_EQ(chat_recipient, 1);
  // Esc on the main page closes the composer; the text stays.
  press(SCAN_ESC);
  chat_compose();
  EXPECT_FALSE(chat_is_open());
  EXPECT_EQ(std::strlen(chat_text), 30u);
}

TEST_F(NetworkScreens, ThePopUpHoldsKeysBackThenClosesOnAKey) {
  menu_fade_started = -1;
  std::snprintf(chat_in_text, sizeof chat_in_text, "HI THERE");
  std::snprintf(chat_in_sender, sizeof chat_in_sender, "BERT");
  chat_in_pending = 36;
  chat_show_incoming();
  ASSERT_TRUE(chat_popup_shown);
  EXPECT_EQ(chat_in_pending, 0);
  EXPECT_STREQ(chat_popup_sender, "BERT");
  // A second message waits while the first one shows.
  chat_in_pending = 36;
  press(SCAN_A);
  chat_show_incoming();
  EXPECT_FALSE(key_available());  // swallowed in the first two seconds
  EXPECT_TRUE(chat_popup_shown);
  chat_popup_until = SDL_GetTicks();  // the two seconds are over
  chat_show_incoming();
  EXPECT_TRUE(chat_popup_shown);  // it waits for a key
  press(SCAN_A);
  chat_show_incoming();
  EXPECT_FALSE(chat_popup_shown);
  EXPECT_FALSE(key_available());
  chat_show_incoming();
  EXPECT_TRUE(chat_popup_shown);  // now the waiting message
  // A screen that has not faded in shows none.
  menu_fade_started = 0;
  chat_show_incoming();
  EXPECT_FALSE(chat_popup_shown);
}

TEST_F(NetworkScreens, ThePlayersMenuChoosesModesAndReportsANetworkThatWillNotOpen) {
  player_mode = 1;  // a network game that is no longer open: the mode page
  players_menu_enter();
  EXPECT_FALSE(network_page);
  EXPECT_EQ(chosen_player_mode, 1);
  player_mode = 0;
  players_menu_enter();
  press(SCAN_DOWN);
  players_menu_update();
  EXPECT_EQ(chosen_player_mode, 2);  // on screen: one, two, network
  press(SCAN_DOWN);
  players_menu_update();
  EXPECT_EQ(chosen_player_mode, 1);
  press(SCAN_ENTER);
  players_menu_update();
  ASSERT_EQ(browser_state, 1);  // host or join
  // Hosting on a port that is taken fails with its reason on the page.
  tUdpTransport* taken = udp_transport_open(0);
  ASSERT_TRUE(taken);
  net_set_listen_port(udp_transport_port(taken));
  net_set_server_type(NET_SERVER_TYPE_LAN);
  press(SCAN_ENTER);
  players_menu_update();
  udp_transport_close(taken);
  EXPECT_TRUE(network_error_shown);
  EXPECT_EQ(browser_state, 1);
  EXPECT_STREQ(net_status_get(), "UNABLE TO OPEN NETWORK PORT");
  EXPECT_FALSE(net_session_is_open());
  // Esc goes back to the mode page; Enter on one player leaves the menu
  // after its fade.
  press(SCAN_ESC);
  players_menu_update();
  EXPECT_EQ(browser_state, 0);
  EXPECT_FALSE(network_error_shown);
  chosen_player_mode = 0;
  press(SCAN_ENTER);
  players_menu_update();
  EXPECT_TRUE(players_menu_done);
  EXPECT_TRUE(players_menu_closing);
  finish_palette_fade();
  players_menu_update();
  EXPECT_EQ(next_game_state, GAME_STATE_MAIN_MENU);
  players_menu_leave();
  EXPECT_EQ(player_mode, 0);
}

// The players menu, its network page and the composer opened from it, by
// clicks alone.
TEST_F(NetworkScreens, ClicksChooseAModeOpenTheComposerAndLeaveThePlayersMenu) {
  tClickWindow window;
  // A click on a mode chooses it and acts as Enter.
  player_mode = 0;
  players_menu_enter();
  players_menu_update();
  window.click(400, 157);  // "TWO PLAYERS"
  players_menu_update();
  EXPECT_EQ(chosen_player_mode, 2);
  EXPECT_TRUE(players_menu_done);
  finish_palette_fade();
  players_menu_leave();

  // The network page of a game with two players.
  players_menu_enter();
  network_on = 2;
  chosen_player_mode = 1;
  network_page = -1;
  players_menu_update();
  window.click(400, 364);  // "SEND A MESSAGE"
  players_menu_update();
  players_menu_update();
  ASSERT_TRUE(chat_is_open());
  // In the composer: a click on the message row starts editing, a click
  // beside the rows ends it, a click on the last row closes the composer.
  window.click(100, 110);
  players_menu_update();
  EXPECT_EQ(chat_page, 2);
  window.click(500, 300);
  players_menu_update();
  EXPECT_EQ(chat_page, 0);
  EXPECT_EQ(chat_row, 2);
  window.click(100, 340);
  players_menu_update();
  EXPECT_FALSE(chat_is_open());
  // Back on the network page, a click away from both texts leaves the menu.
  players_menu_update();
  EXPECT_FALSE(players_menu_done);
  window.click(100, 150);
  players_menu_update();
  EXPECT_TRUE(players_menu_done);
  finish_palette_fade();
  players_menu_leave();
  network_on = 0;
}

TEST_F(NetworkScreens, TheLegacyStartUpThatFindsNoNetworkShowsTheError) {
  if (!enter_private_network()) GTEST_SKIP() << "no private network namespace here";
  // Another program holds the game's port: the datagram layer cannot start.
  const tNetSocket holder = net_socket_udp(4);
  ASSERT_EQ(net_socket_bind_any(holder, 4, 7777), NET_SOCKET_OK);
  net_mode = NET_MODE_LEGACY;
  player_mode = 0;
  players_menu_enter();
  chosen_player_mode = 1;
  press(SCAN_ENTER);
  players_menu_update();
  EXPECT_EQ(legacy_net_step, 0);
  EXPECT_TRUE(network_error_shown);
  EXPECT_EQ(network_on, 0);
  // Changing the mode clears it.
  press(SCAN_DOWN);
  players_menu_update();
  EXPECT_FALSE(network_error_shown);
  net_socket_close(holder);
}

// The legacy game-slot page, alone in a network namespace: a click on a
// slot's column joins that slot.
TEST_F(NetworkScreens, AClickOnALegacyGameSlotJoinsIt) {
  if (!enter_private_network()) GTEST_SKIP() << "no private network namespace here";
  tClickWindow window;
  net_mode = NET_MODE_LEGACY;
  player_mode = 0;
  players_menu_enter();
  chosen_player_mode = 1;
  press(SCAN_ENTER);
  players_menu_update();
  for (int i = 0; i < 500 && legacy_net_step == 1; i++) players_menu_update();
  ASSERT_EQ(legacy_net_step, 2);
  players_menu_update();
  window.click(470, 200);  // the third column
  players_menu_update();
  EXPECT_EQ(legacy_game_slot, 2);
  EXPECT_EQ(net_slot, 3);
  EXPECT_EQ(legacy_net_step, 3);
  ZANTORCommsUnInitSystem();
  network_on = 0;
}

// The legacy lobby over the legacy stack's datagram layer, alone in a
// network namespace of the test's own: every announcement goes out to the
// nodes (there are none) and the broadcasts find no network, so the
// messages take their frames and nothing else.
class LegacyLobby : public NetworkScreens {
 protected:
  void SetUp() override {
    NetworkScreens::SetUp();
    if (!enter_private_network()) GTEST_SKIP() << "no private network namespace here";
    net_mode = NET_MODE_LEGACY;
    ASSERT_EQ(ZANTORCommsInitSystem(0), 1);
    game_state = next_game_state = GAME_STATE_LOBBY;
    network_on = human_players = 2;
    player_mode = 1;
    player_cars[0] = 1;
    player_cars[1] = 9;  // a hidden design shows "CHEAT"
    player1_car = 0;
    track_number = 1;
    race_ready = 0;
    quit_requested = 0;
    net_records_received = 0;
    net_seed_received = 0;
    lobby_enter();
    // What the legacy stack would have filled in since the lobby opened.
    lobby_ready_count = 2;
    lobby_ready_flags[0] = lobby_ready_flags[1] = -1;
  }
  void TearDown() override {
    lobby_leave();
    quit_requested = 0;
    ZANTORCommsUnInitSystem();
    network_on = 0;
    NetworkScreens::TearDown();
  }
  // Frames until the lobby fades out; timer_ticks moves on by `ticks` each.
  void run(int frames, int ticks = 1) {
    for (int i = 0; i < frames && !lobby_closing; i++) {
      timer_ticks.fetch_add(static_cast<uint32_t>(ticks));
      frame_ticks.fetch_add(1);
      lobby_update();
    }
  }
};

TEST_F(LegacyLobby, TheMasterWaitsForEveryRecordThenSendsTheSeed) {
  master_node = wConsoleNode = 0;
  run(3);             // the arrival, sent twice
  press(SCAN_ENTER);  // the ready request, sent three times; the track is there
  run(4);
  ASSERT_TRUE(race_ready);
  run(40);
  EXPECT_EQ(start_step, 3);
  run(100, 1);  // about three log lines, one every 36 timer ticks
  const std::string waiting = "[NET-START] master waiting for records received=0 expected=2";
  EXPECT_NE(log_text.find(waiting), std::string::npos) << log_text;
  size_t count = 0;
  for (size_t at = log_text.find(waiting); at != std::string::npos; at = log_text.find(waiting, at + 1)) count++;
  EXPECT_GE(count, 2u);
  EXPECT_LE(count, 4u);
  EXPECT_FALSE(lobby_closing);
  net_records_received = 2;
  run(3);
  EXPECT_TRUE(lobby_closing);
  EXPECT_EQ(lobby_next_state, GAME_STATE_RACE_SETUP);
}

TEST_F(LegacyLobby, ASlaveResendsItsRecordUntilTheSeedComesAndQuittingEndsTheProgram) {
  // The game has started (another machine asked first): this machine is
  // node 1 of two, node 0 is the master.
  master_node = 0;
  wConsoleNode = player1_car = 1;
  run(3);
  press(SCAN_ENTER);
  run(30);
  ASSERT_EQ(start_step, 5);
  run(80);
  EXPECT_NE(log_text.find("[NET-START] slave waiting for seed; resending record to master=0"), std::string::npos);
  quit_requested = -1;
  net_seed_received = -1;
  run(2);
  EXPECT_TRUE(lobby_closing);
  EXPECT_EQ(lobby_next_state, GAME_STATE_END);
}

TEST_F(LegacyLobby, ACommunityTrackNeedsNoRecordsAndAnUnreadyPlayerBlocksTheStart) {
  master_node = wConsoleNode = 0;
  run(3);
  lobby_ready_count = 1;  // one of two ready: Enter does nothing
  press(SCAN_ENTER);
  run(5);
  EXPECT_FALSE(race_ready);
  lobby_ready_count = 2;
  track_number = COMMUNITY_TRACK_NUMBER;  // no such track here: refused with the warning
  press(SCAN_ENTER);
  run(5);
  EXPECT_FALSE(race_ready);
  track_number = 1;
  press(SCAN_ENTER);
  run(5);
  ASSERT_TRUE(race_ready);
  track_number = COMMUNITY_TRACK_NUMBER;  // the master of a community race sends the seed at once
  run(40);
  EXPECT_TRUE(lobby_closing);
  EXPECT_EQ(log_text.find("master waiting"), std::string::npos);
}

TEST_F(LegacyLobby, AClickAnywhereStartsTheRaceOnceEverybodyIsReady) {
  tClickWindow window;
  master_node = wConsoleNode = 0;
  run(3);
  window.click(320, 300);
  run(5);
  EXPECT_TRUE(race_ready);
}

class ErrorScreens : public NetworkScreens {
 protected:
  void TearDown() override {
    net_error_leave();
    notice_leave();
    race_end_error = 0;
    net_rejoin_requested = 0;
    NetworkScreens::TearDown();
  }
  static int frames_until_ready(int (*update)()) {
    for (int i = 0; i < 200; i++) {
      finish_palette_fade();
      if (update() < 0) return -1;
      if ((update == net_error_update ? net_error_step : notice_step) == 2) return i;
    }
    return -1;
  }
};

TEST_F(ErrorScreens, DataLossTakesOnlyYesOrNoAndAHeldKeyMustBeReleasedFirst) {
  race_end_error = 666;
  key_event(SCAN_Y);  // held when the screen comes up
  net_error_enter();
  ASSERT_GE(frames_until_ready(net_error_update), 0);
  EXPECT_TRUE(result_keys_held);
  press(SCAN_Y);
  net_error_update();
  EXPECT_EQ(net_rejoin_requested, 0);  // waited out, not an answer
  key_event(SCAN_Y | 0x80);
  net_error_update();
  EXPECT_FALSE(result_keys_held);
  press(SCAN_ENTER);
  net_error_update();
  EXPECT_EQ(net_error_step, 2);  // Enter is no answer
  press(SCAN_Y);
  net_error_update();
  EXPECT_EQ(net_rejoin_requested, -1);
  EXPECT_EQ(net_error_step, 3);
  int result = 0;
  for (int i = 0; i < 100 && result == 0; i++) {
    finish_palette_fade();
    result = net_error_update();
  }
  EXPECT_EQ(result, -1);
}

TEST_F(ErrorScreens, AGenericErrorEndsByItselfAndTheNoticeOnAKey) {
  race_end_error = 123;
  g_current_song = 12345;
  net_error_enter();
  EXPECT_EQ(g_current_song, g_song_results);  // the error screen plays the results music
  ASSERT_GE(frames_until_ready(net_error_update), 0);
  frame_ticks.store(2159);
  net_error_update();
  EXPECT_EQ(net_error_step, 2);
  frame_ticks.store(2160);
  net_error_update();
  EXPECT_EQ(net_error_step, 3);
  net_error_leave();  // leaving while the fade runs ends it at once
  EXPECT_FALSE(fade_palette_running());
  EXPECT_FALSE(net_error_pictures);

  g_current_song = 12345;
  notice_enter();
  EXPECT_EQ(g_current_song, 12345);  // the notice keeps the music that plays
  ASSERT_GE(frames_until_ready(notice_update), 0);
  press(SCAN_A);
  notice_update();
  EXPECT_EQ(notice_step, 3);
  int result = 0;
  for (int i = 0; i < 100 && result == 0; i++) {
    finish_palette_fade();
    result = notice_update();
  }
  EXPECT_EQ(result, -1);
}

}  // namespace

namespace {

// The three scenes of these screens through the real program, headless:
// each writes its listed frames, the same bytes on every run.
TEST(NetworkScenes, TheSnapshotScenesWriteTheirFramesTheSameEveryRun) {
  const std::string root = make_demo_data_root("network-scenes");
  ASSERT_FALSE(root.empty());
  std::string pictures[3];
  int n = 0;
  for (const char* scene : {"menu-select-players", "menu-network-options", "menu-network-players"}) {
    std::string first;
    for (int run = 0; run < 2; run++) {
      const std::string out = make_temp_dir("network-scene");
      tProgramResult r = run_zantor(
          {"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", scene, "--frames", "1,4", "--out", out});
      ASSERT_EQ(r.exit_code, 0) << scene << ": " << r.err;
      EXPECT_NE(r.out.find(std::string("/") + scene + "_4.png' (frame 4)"), std::string::npos) << r.out;
      const std::string png = read_file(out + "/" + scene + "_4.png");
      ASSERT_FALSE(png.empty()) << scene;
      if (run == 0)
        first = png;
      else
        EXPECT_EQ(png, first) << scene;
    }
    pictures[n++] = first;
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[2]);
}

}  // namespace
