// The host race and the client race over the in-memory network, on a
// code-built ring track with 16 cars: the host's input ring, loss window,
// snapshot schedule, stages, pauses and rejoin window, and the mends of its
// wire arithmetic; the client's verification rule, event stream, stages,
// resynchronisation and rollback limits.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "core/car_designs.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "net/client_race.h"
#include "net/host_race.h"
#include "net/net_race.h"
#include "net/net_session_state.h"
#include "net/net_wire.h"
#include "tests/core/race_fixture.h"
#include "tests/net/session_support.h"
#include "track/track_data.h"

namespace {

struct tSeen {
  std::vector<tNetReceivedMessage> messages;
};

// Race callback of one client, with that client's tSeen as its user pointer. It stores a copy, so
// the tests can read the message after the callback has returned.
void record(void* user, const tNetReceivedMessage* m) { static_cast<tSeen*>(user)->messages.push_back(*m); }

struct tHookLog {
  std::vector<std::vector<uint32_t>> frames;
};

// Notes the input words of a stepped frame, indexed by car. The frame number is dropped: entry k
// is the k-th step since the start, so with a start at 100 entry 0 belongs to frame 100.
int hook(void* user, int, const uint32_t* words, int count) {
  static_cast<tHookLog*>(user)->frames.emplace_back(words, words + count);
  return 1;
}

// A started host race with `players` clients, each seeing its race messages.
class HostRace : public ::testing::Test {
 protected:
  // Takes the lobby through its whole order: join, ready, begin loading, loaded, started. The
  // pumps between the stages let the messages of one arrive before the next depends on them. The
  // race is created last, from a lobby that has started.
  void start(int players, int start_frame = 100, int snapshot_interval = 2) {
    build_test_track();
    setup_test_race(16);
    net_mode = NET_MODE_MODERN;
    game = std::make_unique<HostedGame>(players);
    tRaceSettings s = test_race_settings(players);
    s.ucSnapshotInterval = static_cast<uint8_t>(snapshot_interval);
    // Session and lobby each hold settings, so both get the changed snapshot interval before a
    // client joins.
    ASSERT_TRUE(NetHostSessionReplaceSettings(game->host, &s));
    game->lobby->settings = s;
    // Sized before the callbacks take pointers to its elements; a later resize could move the
    // elements and leave those pointers dangling.
    seen.resize(static_cast<size_t>(players));
    for (int i = 0; i < players; ++i) game->join("10.0.1." + std::to_string(i + 2) + ":6000", "P");
    game->pump(8);
    for (int i = 0; i < players; ++i) NetClientLobbySetReady(game->client_lobby(i), 1, 0xC0FFEE);
    game->pump(4);
    ASSERT_TRUE(NetHostLobbyBeginLoading(game->lobby, static_cast<uint32_t>(start_frame)));
    game->pump(4);
    for (int i = 0; i < players; ++i) NetClientLobbySendLoaded(game->client_lobby(i));
    game->pump(4);
    ASSERT_TRUE(NetHostLobbyStarted(game->lobby));
    for (int i = 0; i < players; ++i) NetClientLobbySetRaceCallback(game->client_lobby(i), record, &seen[static_cast<size_t>(i)]);
    race = NetHostRaceCreate(game->host, game->lobby);
    ASSERT_TRUE(race);
    NetHostRaceSetStepHook(race, hook, &log);
    ASSERT_TRUE(NetHostRaceStart(race));
    // The start value is the number of the first frame to be stepped, not of one already done.
    ASSERT_EQ(NetHostRaceFrame(race), start_frame);
  }
  void TearDown() override {
    // The race was created from the game's host and lobby, so it goes before them.
    NetHostRaceDestroy(race);
    game.reset();
  }
  // The peer slot of client i and its car.
  int slot(int i) { return NetClientSessionPeerIndex(game->session(i)); }
  // Cars are handed out by the host, so tests look up the client's car here instead of assuming
  // that client i drives car i.
  int car(int i) { return race->aPeers[slot(i)].aucCars[0]; }
  // Sends one message with the same word for consecutive frames, as a client with one car would.
  // It goes out unreliably and acknowledges frame 0, which lies before the race and so counts as
  // no acknowledgement.
  void send_input(int i, int first, int frames, uint32_t word) {
    tNetInputMessage in{};
    in.iFirstFrame = first;
    in.iAckFrame = 0;
    in.ucFrames = static_cast<uint8_t>(frames);
    in.ucCars = 1;
    for (int f = 0; f < frames; ++f) in.auiWords[f][0] = word;
    uint8_t p[64];
    const int n = NetEncodeInput(&in, p, sizeof p);
    ASSERT_TRUE(NetConnectionSend(game->client(i).pConnection, NET_MSG_INPUT, 0, p, n));
  }
  // Lets the network deliver, then lets the host act on what came in. One round is 10 ms of the
  // test's clock. It steps no frame, so a test decides separately when time passes and when the
  // race moves.
  void pump_host(int frames = 1) {
    for (int f = 0; f < frames; ++f) {
      game->pump();
      NetHostRaceUpdate(race);
    }
  }
  // Steps the frame the host stands on, without delivering anything: what a step sends reaches the
  // clients with the next pump.
  void step(int frames = 1) {
    for (int f = 0; f < frames; ++f) ASSERT_TRUE(NetHostRaceStep(race, NetHostRaceFrame(race)));
  }
  int count(int i, uint8_t type) {
    int n = 0;
    for (const tNetReceivedMessage& m : seen[static_cast<size_t>(i)].messages) n += m.ucType == type;
    return n;
  }
  std::unique_ptr<HostedGame> game;
  tNetHostRace* race = nullptr;
  tHookLog log;
  std::vector<tSeen> seen;
};

// The host stands on frame 100 and takes input for 100 to 147, which is 48 frames and fits the
// ring of 64. A frame's slot is its number modulo 64, so 147 lies in slot 19.
TEST_F(HostRace, InputsFillTheRingUpToFortySevenFramesAheadAndTheFirstWordsWin) {
  start(1);
  send_input(0, 140, 8, 0x10000);  // frames 140..147: 47 ahead at most
  send_input(0, 141, 8, 0x20000);  // 148 is too early; 141..147 are already there
  pump_host(2);
  tNetHostPeerStats s;
  ASSERT_TRUE(NetHostRacePeerStats(race, slot(0), &s));
  EXPECT_EQ(s.uiTooEarly, 1u);
  EXPECT_EQ(s.uiInputMessages, 2u);
  const tNetHostInputEntry& e = race->aPeers[slot(0)].aRing[147 % 64];
  EXPECT_TRUE(e.ucValid);
  EXPECT_EQ(e.iFrame, 147);
  EXPECT_EQ(e.auiWords[0], 0x10000u) << "the first message's words stay";
  EXPECT_EQ(s.llNewestFrame, 141);
  // The lead is the last frame of the newest message less the host's frame: 148 - 100 = 48. It
  // counts the frame that was too early, so the lead shows how far ahead the client runs even when
  // its input is refused.
  EXPECT_EQ(race->aPeers[slot(0)].nLead, 141 + 7 - 100);
  send_input(0, 100, 1, 0x10000);
  send_input(0, 100, 1, 0x20000);
  pump_host(2);
  step();
  ASSERT_EQ(log.frames.size(), 1u);
  // Two messages gave different words for frame 100. The step used the earlier ones, so a client
  // cannot change a frame by sending it again.
  EXPECT_EQ(log.frames[0][static_cast<size_t>(car(0))], 0x10000u);
}

TEST_F(HostRace, ASilentPeerHasItsLastWordsRepeatedAndItsLossFlagged) {
  start(1);
  send_input(0, 100, 1, 0x10000);
  pump_host(2);
  step(36);
  for (const std::vector<uint32_t>& f : log.frames) EXPECT_EQ(f[static_cast<size_t>(car(0))], 0x10000u);
  tNetHostPeerStats s;
  NetHostRacePeerStats(race, slot(0), &s);
  // Frame 100 had real input and the 35 after it did not, so the ratio is 35/36. After 36 more
  // missed frames it is exactly 1, which shows that the ratio looks back over 36 steps and has
  // forgotten the good one.
  EXPECT_EQ(s.uiMisses, 35u);
  EXPECT_TRUE(NetHostRacePeerFlagged(race, slot(0)));
  EXPECT_NEAR(race->aPeers[slot(0)].fLossRatio, 35.0 / 36, 1e-6);
  step(36);
  EXPECT_FLOAT_EQ(race->aPeers[slot(0)].fLossRatio, 1.0f);
}

// With an interval of 3 from frame 100, the ten steps give snapshots of 100, 103, 106 and 109.
// Each comes with an own-cars message, hence four of both kinds.
TEST_F(HostRace, SnapshotsEveryIntervalFramesAndFullOnesWithoutAcknowledgement) {
  start(1, 100, 3);
  step(10);  // frames 100..109
  pump_host(2);
  for (int f : {100, 103, 106, 109}) {
    tNetSimSnapshot s;
    EXPECT_TRUE(NetHostRaceFindSnapshot(race, f, &s)) << f;
  }
  tNetSimSnapshot s;
  EXPECT_FALSE(NetHostRaceFindSnapshot(race, 104, &s));
  tNetHostPeerStats st;
  NetHostRacePeerStats(race, slot(0), &st);
  EXPECT_EQ(st.uiFullSnapshots, 4u);
  EXPECT_EQ(st.uiDeltaSnapshots, 0u) << "a peer that never acknowledges gets full snapshots";
  EXPECT_EQ(count(0, NET_MSG_FULL_SNAPSHOT), 4);
  EXPECT_EQ(count(0, NET_MSG_OWN_CARS), 4);
  // Acknowledged: deltas from then on, against the acknowledged frame. An
  // acknowledgement of a frame that was never sent is not taken.
  tNetInputMessage in{};
  in.iFirstFrame = 110;
  in.iAckFrame = 1000000;
  in.ucFrames = 1;
  in.ucCars = 1;
  uint8_t p[32];
  NetConnectionSend(game->client(0).pConnection, NET_MSG_INPUT, 0, p, NetEncodeInput(&in, p, sizeof p));
  pump_host(2);
  NetHostRacePeerStats(race, slot(0), &st);
  // INT64_MIN means that no frame is acknowledged yet. Had the host taken 1000000, it would look
  // for a base snapshot that does not exist.
  EXPECT_EQ(st.llAckedFrame, INT64_MIN);
  in.iFirstFrame = 111;
  in.iAckFrame = 109;
  NetConnectionSend(game->client(0).pConnection, NET_MSG_INPUT, 0, p, NetEncodeInput(&in, p, sizeof p));
  pump_host(2);
  // Steps 110, 111 and 112; only 112 is on the schedule, so one delta goes out, against frame 109.
  step(3);
  NetHostRacePeerStats(race, slot(0), &st);
  EXPECT_EQ(st.llAckedFrame, 109);
  EXPECT_EQ(st.uiDeltaSnapshots, 1u);
}

// Frame numbers come from the other side and may be anything in 32 bits, while the lead is kept in
// 16. The host must work in a wider type and clamp, or the lead would wrap round to the wrong
// sign.
TEST_F(HostRace, WireFramesNearTheTopOfTheRangeSaturate) {
  start(1);
  send_input(0, INT32_MAX - 3, 8, 0x10000);  // the last frame would pass the top
  pump_host(2);
  tNetHostPeerStats s;
  NetHostRacePeerStats(race, slot(0), &s);
  EXPECT_EQ(race->aPeers[slot(0)].nLead, INT16_MAX);
  // Frames that are too early are counted one by one, eight here, while a message that lies wholly
  // in the past counts once.
  EXPECT_EQ(s.uiTooEarly, 8u);
  send_input(0, INT32_MIN, 8, 0x10000);
  pump_host(2);
  NetHostRacePeerStats(race, slot(0), &s);
  EXPECT_EQ(race->aPeers[slot(0)].nLead, INT16_MIN);
  EXPECT_EQ(s.uiStaleMessages, 1u);
}

// Asking for a state that already holds succeeds but sends nothing and uses no sequence number, so
// the caller need not know whether the race is paused.
TEST_F(HostRace, PausingTwiceSendsOneRecordAndTheSequenceSkipsZero) {
  start(1);
  EXPECT_TRUE(NetHostRacePause(race, 1));
  EXPECT_TRUE(NetHostRacePause(race, 1));
  EXPECT_FALSE(NetHostRaceStep(race, NetHostRaceFrame(race))) << "no step while paused";
  EXPECT_FALSE(NetHostRaceAcceptInput(race, slot(0), NetHostRaceFrame(race), nullptr, 1));
  pump_host(3);
  EXPECT_EQ(count(0, NET_MSG_PAUSE), 1);
  // The sequence is a 16-bit counter: the next one after 65535 would be 0, which is passed over in
  // favour of 1.
  race->phase.usPauseSequence = 65535;
  EXPECT_TRUE(NetHostRacePause(race, 0));
  EXPECT_EQ(NetHostRacePauseSequence(race), 1);
  // Pausing is refused by the race's own copy of the settings, which it looks at on every request
  // and not just at the start.
  race->settings.ucOptionByte2 = 0;
  EXPECT_FALSE(NetHostRacePause(race, 1)) << "the settings do not allow pausing";
}

// A paused race steps no frame, so no step sends a snapshot: the host
// repeats the snapshot of the frame it stands on at the beacon's period,
// covering every event sent, with that frame's own-car states even when
// the live car changes meanwhile.
TEST_F(HostRace, APausedRaceRepeatsTheSnapshotOfItsFrameCoveringEveryEvent) {
  start(1, 100, 3);
  step(5);  // frames 100..104: snapshots of 100 and 103
  // The race has left its last scheduled snapshot, 103, behind. The lap can therefore reach the
  // client's screen only if the pause brings a snapshot of frame 104.
  ASSERT_TRUE(NetHostRaceQueueEvent(race, 104, NET_EVENT_LAP, car(0), 1, 60000));
  ASSERT_TRUE(NetHostRacePause(race, 1));
  pump_host(30);  // 300 ms of the test's clock
  // The first 300 ms deliver what the steps and the pause sent. From here on the log holds only
  // repeats.
  seen[0].messages.clear();
  const float health = Car[car(0)].health;
  Car[car(0)].health = health - 5;  // no step made this: no snapshot may carry it
  pump_host(100);
  // Put back before the comparison below captures the car, so that capture again stands for the
  // state at frame 104.
  Car[car(0)].health = health;
  std::vector<int> frames;
  std::vector<std::vector<uint8_t>> own_cars;
  for (const tNetReceivedMessage& m : seen[0].messages) {
    tNetSimSnapshot s;
    if (m.ucType == NET_MSG_FULL_SNAPSHOT && NetSimDecodeFullSnapshot(m.aPayload, m.usLength, &s)) {
      frames.push_back(s.iFrame);
      EXPECT_EQ(s.uiEventSequence, 1u) << "it covers the lap";
    }
    if (m.ucType == NET_MSG_OWN_CARS) own_cars.emplace_back(m.aPayload, m.aPayload + m.usLength);
  }
  // The 100 pumps are 1000 ms, so four repeats mean one in 250 ms.
  EXPECT_EQ(frames, std::vector<int>(4, 104)) << "one a beacon's period, of the frame it stands on";
  ASSERT_EQ(own_cars.size(), 4u);
  tNetOwnCars own{};
  ASSERT_TRUE(NetSimDecodeOwnCars(own_cars[0].data(), static_cast<int>(own_cars[0].size()), &own));
  tNetSimCarState now;
  ASSERT_TRUE(NetSimCaptureCar(car(0), &now));
  EXPECT_EQ(own.iFrame, 104);
  EXPECT_FLOAT_EQ(own.aTails[0].fHealth, now.tail.fHealth) << "the frame's state, not the live one";
  // The own-car messages are the same byte for byte, so the tail was kept with the snapshot and
  // not captured anew for each repeat.
  for (const std::vector<uint8_t>& o : own_cars) EXPECT_EQ(o, own_cars[0]);
  int held = 0;
  for (const tNetHostSnapshotSlot& h : race->aHistory) held += h.ucValid && h.snapshot.iFrame == 104;
  EXPECT_EQ(held, 1) << "taken once";
  // Going on, snapshots follow their schedule again.
  ASSERT_TRUE(NetHostRacePause(race, 0));
  // The schedule still counts from the start: 100 + 2 * 3 = 106. The extra snapshot of 104 has not
  // shifted it.
  step(2);  // frames 105, 106
  tNetSimSnapshot s;
  EXPECT_TRUE(NetHostRaceFindSnapshot(race, 106, &s));
  EXPECT_FALSE(NetHostRaceFindSnapshot(race, 105, &s));
}

TEST_F(HostRace, AStageForSixteenCarsAndSeventyChangedChunksIsEightMessages) {
  start(1);
  step(2);
  // Flipping a bit makes sure that the word differs from the one the host last knew, whatever it
  // was. Setting it to a constant might change nothing.
  for (int k = 0; k < 70; ++k) chunk_surface_words[k][1] ^= 0x100;
  step(1);
  // The clients have not been pumped since the change, so none of them can have received it yet.
  EXPECT_EQ(count(0, NET_MSG_CHANGED_CHUNKS), 0);
  pump_host(3);
  EXPECT_EQ(count(0, NET_MSG_CHANGED_CHUNKS), 2) << "70 chunks in runs of 64";
  seen[0].messages.clear();
  ASSERT_TRUE(NetConnectionSend(game->client(0).pConnection, NET_MSG_RESYNC_REQUEST, NET_MSG_RELIABLE_ORDERED, nullptr, 0));
  pump_host(4);
  std::vector<uint8_t> stage;
  for (const tNetReceivedMessage& m : seen[0].messages)
    if (m.ucType >= NET_MSG_STAGE_CONTROL && m.ucType <= NET_MSG_STAGE_END) stage.push_back(m.ucType);
  // One control message, three for the cars (7, 7 and 2), one for the slots, two for the chunks
  // (64 and 6) and the end. The client relies on this order, with the end last, to know that the
  // stage is whole.
  EXPECT_EQ(stage, (std::vector<uint8_t>{23, 24, 24, 24, 25, 26, 26, 27}));
  EXPECT_TRUE(race->bForceFull) << "the next snapshot is full";
}

TEST_F(HostRace, ARejoinIsAdmittedForSixtySecondsAfterTheDisconnection) {
  start(2);
  // 0 means admitted. For a peer that is still active this just marks a stage as pending, which
  // gives it the whole state without a new connection.
  EXPECT_EQ(NetHostRaceAdmitRejoin(race, slot(0), 0), 0) << "an active peer gets a stage";
  EXPECT_TRUE(race->aPeers[slot(0)].ucStagePending);
  game->net.set_cut_off(game->client(1).nNode, true);
  // The connection closes by its own timeout, so the test moves the clock on in large steps until
  // the peer turns inactive. The bound of 120 rounds keeps a missing timeout from hanging the
  // test.
  for (int i = 0; i < 120 && race->aPeers[slot(1)].ucActive; ++i) {
    game->net.advance(100);
    pump_host();
  }
  ASSERT_FALSE(race->aPeers[slot(1)].ucActive) << "the silent peer's connection closed";
  tNetLobbySlot s;
  NetHostLobbyGetSlot(game->lobby, slot(1), &s);
  EXPECT_EQ(s.ucState, NET_SLOT_DROPPED);
  EXPECT_EQ(human_flags[car(1)], 0) << "a computer driver takes the car";
  pump_host(3);
  std::vector<int> kinds;
  // Byte 8 of a race event is its kind, after the sequence number and the frame of four bytes
  // each.
  for (const tNetReceivedMessage& m : seen[0].messages)
    if (m.ucType == NET_MSG_RACE_EVENT) kinds.push_back(m.aPayload[8]);
  EXPECT_EQ(kinds, std::vector<int>{NET_EVENT_PLAYER_LEFT}) << "the other player heard that this one left";
  const uint64_t gone = race->aPeers[slot(1)].ullDisconnectTime;
  // The limit is inclusive: 60000 ms after the disconnection is still admitted, 60001 is not. The
  // late request is tried first to show that a refusal does not spoil a later admission. Slot 16
  // lies past the last slot and is refused as invalid.
  EXPECT_EQ(NetHostRaceAdmitRejoin(race, slot(1), gone + 60001), NET_REFUSE_REJOIN_EXPIRED);
  EXPECT_EQ(NetHostRaceAdmitRejoin(race, slot(1), gone + 60000), 0);
  EXPECT_TRUE(race->aPeers[slot(1)].ucRejoinPending);
  EXPECT_EQ(NetHostRaceAdmitRejoin(race, 16, gone), NET_REFUSE_INVALID_REQUEST);

}

// Nothing from the cut-off client acknowledges the reliable messages, so they pile up until
// sending fails. Events lost to that peer cannot be made up singly; the stage replaces them with
// the whole state, and the numbering goes on for the others.
TEST_F(HostRace, AFullQueueGivesThePeerAStageInsteadOfEndingTheRace) {
  start(1);
  game->net.set_cut_off(game->client(0).nNode, true);
  for (int i = 0; i < 70; ++i) NetHostRaceQueueEvent(race, 100, NET_EVENT_PLAYER_REJOINED, -1, 0, 0);
  tNetHostPeerStats s;
  NetHostRacePeerStats(race, slot(0), &s);
  EXPECT_GT(s.uiSendFailures, 0u);
  EXPECT_TRUE(race->aPeers[slot(0)].ucStagePending);
  EXPECT_EQ(NetHostRaceEventSequence(race), 70u) << "every event is numbered";
  step(2);
}

// The race's end on the host: the step in which the game stops racing is
// the race's last frame. Its snapshot (full) says so in its race phase,
// the results are out before it, no frame is stepped after it, and a
// client that asks gets the host's whole state of that frame.
int stop_racing_at_frame = -1;
// Plays the part of the game ending its race in the middle of a step, then logs as the plain hook
// does. With the frame set to -1 it never stops a race.
int hook_stopping(void* user, int frame, const uint32_t* words, int count) {
  if (frame == stop_racing_at_frame) racing = 0;
  return hook(user, frame, words, count);
}

TEST_F(HostRace, TheFrameInWhichTheGameStopsRacingIsTheLastOneForEveryNode) {
  start(1);
  const int32_t network_before = network_on;
  network_on = 1;  // a network race to the game
  // Frame 260 is the 161st step from 100, which is why the loop below runs 161 times and the host
  // then stands on 261.
  stop_racing_at_frame = 100 + 160;
  NetHostRaceSetStepHook(race, hook_stopping, &log);
  racing = -1;
  race_tick_count = 150;  // past the start: racing phase
  for (int i = 0; i < 161; ++i) {
    step(1);
    pump_host();
  }
  EXPECT_EQ(NetHostRacePhase(race), NET_RACE_PHASE_OVER);
  EXPECT_EQ(NetHostRaceFrame(race), 261);
  EXPECT_FALSE(NetHostRaceStep(race, NetHostRaceFrame(race))) << "no frame after the last one";
  int out = -1, players = -1;
  EXPECT_TRUE(NetHostRaceResults(race, &out, &players));
  pump_host(3);
  std::vector<int> phases;
  int last_snapshot_phase = -1, last_snapshot_frame = -1;
  for (const tNetReceivedMessage& m : seen[0].messages) {
    // Byte 12 is the low byte of the event's first value, which holds the phase for a phase event.
    if (m.ucType == NET_MSG_RACE_EVENT && m.aPayload[8] == NET_EVENT_PHASE) phases.push_back(m.aPayload[12]);
    tNetSimSnapshot snap;
    if (m.ucType == NET_MSG_FULL_SNAPSHOT && NetSimDecodeFullSnapshot(m.aPayload, m.usLength, &snap)) {
      last_snapshot_phase = snap.ucPhase;
      last_snapshot_frame = snap.iFrame;
    }
  }
  EXPECT_EQ(phases, (std::vector<int>{1, 2})) << "the phase events stay as they were";
  EXPECT_EQ(last_snapshot_frame, 260) << "the last frame's snapshot is full";
  EXPECT_EQ(last_snapshot_phase, NET_RACE_PHASE_OVER);
  // The ended race stands: its last snapshot is repeated for a client
  // that lost it.
  seen[0].messages.clear();
  // 300 ms is longer than the 250 ms between repeats, so at least one must arrive.
  pump_host(30);
  std::vector<int> repeated;
  for (const tNetReceivedMessage& m : seen[0].messages) {
    tNetSimSnapshot snap{};
    uint32_t frame = 0, base = 0;
    // A repeat may be full or a delta, depending on what the client has acknowledged. For a delta
    // a peek at its frame number is enough, as its content would need the base snapshot.
    if (m.ucType == NET_MSG_FULL_SNAPSHOT && NetSimDecodeFullSnapshot(m.aPayload, m.usLength, &snap))
      repeated.push_back(snap.iFrame);
    if (m.ucType == NET_MSG_DELTA_SNAPSHOT && NetSimPeekDeltaSnapshot(m.aPayload, m.usLength, &frame, &base))
      repeated.push_back(static_cast<int>(frame));
  }
  EXPECT_FALSE(repeated.empty());
  for (int f : repeated) EXPECT_EQ(f, 260);
  seen[0].messages.clear();
  ASSERT_TRUE(
      NetConnectionSend(game->client(0).pConnection, NET_MSG_RESYNC_REQUEST, NET_MSG_RELIABLE_ORDERED, nullptr, 0));
  pump_host(4);
  tNetSimStageControl control{};
  bool staged = false;
  for (const tNetReceivedMessage& m : seen[0].messages)
    if (m.ucType == NET_MSG_STAGE_CONTROL) staged = NetSimDecodeControl(m.aPayload, m.usLength, &control);
  ASSERT_TRUE(staged);
  // The stage describes the last frame that was stepped, 260, and not the frame number 261 that
  // the host stands on.
  EXPECT_EQ(control.iFrame, 260);
  EXPECT_EQ(control.ucPhase, NET_RACE_PHASE_OVER);
  // These are globals that outlive the fixture, so the tests after this one would otherwise
  // inherit them.
  network_on = network_before;
  stop_racing_at_frame = -1;
}

TEST(HostRaceInput, SanitisingKeepsTheAllowedFlagsAndTheSteeringLimit) {
  build_test_track();
  setup_test_race(16);
  // The steering limit in word units: the car design's limit times 256, held to the largest
  // positive 16-bit value.
  const int32_t limit = car_designs[Car[0].design].steer_limit * 256 > 32767 ? 32767
                                                                              : car_designs[Car[0].design].steer_limit * 256;
  // A word has flags in its high half and signed steering in its low half. The flags allowed are
  // 0x202F, so 0xFFFF0000 becomes 0x202F0000. Steering 0x8000 is -32768 and becomes the negative
  // limit; since the limit is at most 32767, that row always changes.
  struct tCase {
    uint32_t in, out;
    int car;
    bool changed;
  } cases[] = {
      {0x00010000u, 0x00010000u, 0, false},
      {0x202F0000u, 0x202F0000u, 0, false},
      {0xFFFF0000u, 0x202F0000u, 0, true},
      {0x04000000u, 0x00000000u, 0, true},  // the leave bit is not a client's to set
      {0x00010000u | 32767u, 0x00010000u | static_cast<uint32_t>(limit), 0, limit != 32767},
      {0x00010000u | 0x8000u, 0x00010000u | (static_cast<uint32_t>(-limit) & 0xFFFF), 0, true},
      {0x00010005u, 0x00010000u, 16, true},  // no car: no steering
  };
  for (const tCase& c : cases) {
    uint32_t w = c.in;
    EXPECT_EQ(NetHostRaceSanitiseInput(&w, c.car) != 0, c.changed) << std::hex << c.in;
    EXPECT_EQ(w, c.out) << std::hex << c.in;
  }
}

// ---- the client ----

// A started client race with its own car 0 and a host that is only a
// connection: the test hands the client the host's messages itself.
class ClientRace : public ::testing::Test {
 protected:
  // Builds a joined session by hand, with the state that joining and the lobby would have left:
  // peer 0, settings known, two of four slots racing and a start at 100. No host answers, so what
  // the client does depends only on what a test gives it.
  void SetUp() override {
    build_test_track();
    setup_test_race(16);
    net_mode = NET_MODE_MODERN;
    own = net.add_node("10.0.2.2:6000");
    host = net.add_node("10.0.2.1:6000");
    tNetTransportOps o = net.ops(own);
    endpoint = NetEndpointCreate(&o);
    connection = NetConnectionCreate(endpoint, &net.address(host), 77, 1);
    session = NetClientSessionCreate(connection, 1, 1, "ME");
    session->iState = NET_CLIENT_JOINED;
    session->ucPeerIndex = 0;
    session->ucGeneration = 1;
    session->ullToken = 77;
    session->settings = test_race_settings(4);
    session->bSettings = true;
    lobby = NetClientLobbyCreate(session);
    tNetLobbySlot slots[4];
    for (tNetLobbySlot& s : slots) NetLobbySlotClear(&s);
    // This client's slot, as its peer index is 0: it drives car 0 and has no second car. Slot 1 is
    // another player with car 1, so the race has a car that this client must not predict.
    slots[0] = {NET_SLOT_RACING, 0, NET_NO_CAR, 1, {'M', 'E'}, 0};
    slots[1] = {NET_SLOT_RACING, 1, NET_NO_CAR, 1, {'Y', 'O', 'U'}, 0};
    ASSERT_TRUE(NetClientLobbySetTable(lobby, slots, 4));
    lobby->bStart = true;
    lobby->uiStartValue = 100;
    client = NetClientCreate(session, lobby);
    ASSERT_TRUE(NetClientStart(client));
  }
  // In reverse order of creation, since each object was built on the one destroyed after it.
  void TearDown() override {
    NetClientDestroy(client);
    NetClientLobbyDestroy(lobby);
    NetClientSessionDestroy(session);
    NetEndpointDestroy(endpoint);
  }
  // Hands a message straight to the client, past the connection, so no loss, delay or ordering of
  // the network comes into it. An empty message may come with a null pointer.
  void give(uint8_t type, uint8_t flags, const uint8_t* p, int n) {
    tNetReceivedMessage m{};
    m.ucType = type;
    m.ucFlags = flags;
    m.usLength = static_cast<uint16_t>(n);
    if (n) std::memcpy(m.aPayload, p, static_cast<size_t>(n));
    NetClientOnMessage(client, &m);
  }
  // Car 255 stands for no car, and the field after it is then 255 too. The frame is fixed at 100,
  // as these tests order events by sequence and not by frame.
  void give_event(uint32_t sequence, uint8_t kind, uint8_t car, int value, int value2) {
    const tNetSimEvent e = {sequence, 100, kind, car, static_cast<uint8_t>(car == 255 ? 255 : 0), 0, value, value2};
    uint8_t p[20];
    ASSERT_EQ(NetSimEncodeEvent(&e, 16, 4, p, 20), 20);
    give(NET_MSG_RACE_EVENT, NET_MSG_RELIABLE_ORDERED, p, 20);
  }
  // The host's snapshot of the live race at `frame`, with the own car's tail.
  void give_snapshot(int frame, uint32_t events) {
    // It captures the live cars, so by itself it agrees with the client. To make the host
    // disagree, a test changes Car, calls this and puts Car back before the next step. `events` is
    // the last event that the snapshot covers.
    tNetSimSnapshot s;
    ASSERT_TRUE(NetSimCaptureSnapshot(&s, frame, events, 1, 0));
    uint8_t p[1104];
    ASSERT_EQ(NetSimEncodeFullSnapshot(&s, p, sizeof p), 1104);
    give(NET_MSG_FULL_SNAPSHOT, 0, p, 1104);
    tNetOwnCars own_cars{};
    own_cars.iFrame = frame;
    own_cars.ucCount = 1;
    own_cars.aucCars[0] = 0;
    tNetSimCarState state;
    ASSERT_TRUE(NetSimCaptureCar(0, &state));
    // Only the tail of the own car travels here; its core is already in the snapshot with those of
    // the other cars. The prediction check needs both parts.
    own_cars.aTails[0] = state.tail;
    uint8_t q[108];
    ASSERT_EQ(NetSimEncodeOwnCars(&own_cars, q, sizeof q), 108);
    give(NET_MSG_OWN_CARS, 0, q, 108);
  }
  void local_steps(int n) {
    const uint32_t words[2] = {0x10000, 0};
    for (int i = 0; i < n; ++i) {
      // Granting one frame by hand frees the step from the clock. A step returns the frame it
      // made, which is then the newest predicted one, and 0 when it could not make one.
      client->dFramesDue = 1;
      ASSERT_EQ(NetClientStepLocal(client, words), client->iPredictedFrame) << i;
    }
  }
  MemoryNet net{3};
  int own = 0, host = 0;
  tNetEndpoint* endpoint = nullptr;
  tNetConnection* connection = nullptr;
  tNetClientSession* session = nullptr;
  tNetClientLobby* lobby = nullptr;
  tNetClient* client = nullptr;
};

TEST_F(ClientRace, FrameCountsAtThirtySixFramesASecond) {
  EXPECT_EQ(client->iMaxSnapshotAge, 22);
  EXPECT_EQ(client->iRollbackWindow, 18);
  // The client stands one before the start value, so its first step makes frame 100.
  EXPECT_EQ(client->iPredictedFrame, 99);
  // A puppet is moved by the host's snapshots, while the own car runs on local input ahead of
  // them.
  EXPECT_TRUE(net_puppet_flags[1]);
  EXPECT_FALSE(net_puppet_flags[0]) << "the own car is predicted";
  EXPECT_EQ(net_tick_hook, NetClientTick);
  NetClientUpdateClock(client);
  EXPECT_GE(client->stats.fInterpDelayMs, 50);
  EXPECT_LE(client->stats.fInterpDelayMs, 250);
}

TEST_F(ClientRace, APredictionMatchesWithinTheTolerances) {
  tNetSimCarState a;
  ASSERT_TRUE(NetSimCaptureCar(0, &a));
  // The limits are inclusive and tried on both sides. Yaw has 16384 units to a turn, so 91 is just
  // under 2 degrees and 92 just over. Chunk, gear, health and throttle must be equal, as they
  // steer how the car goes on; shake and lap times may differ without a rollback.
  struct tCase {
    const char* what;
    void (*change)(tNetSimCarState&);
    bool match;
  } cases[] = {
      {"equal", [](tNetSimCarState&) {}, true},
      {"0.5 away", [](tNetSimCarState& s) { s.core.fWorldPosX += 0.5f; }, true},
      {"0.51 away", [](tNetSimCarState& s) { s.core.fWorldPosX += 0.51f; }, false},
      {"yaw 91 off", [](tNetSimCarState& s) { s.core.nWorldYaw = static_cast<int16_t>((s.core.nWorldYaw + 91) & 0x3FFF); }, true},
      {"yaw 92 off", [](tNetSimCarState& s) { s.core.nWorldYaw = static_cast<int16_t>((s.core.nWorldYaw + 92) & 0x3FFF); }, false},
      {"speed 1 off", [](tNetSimCarState& s) { s.core.fSpeed += 1; }, true},
      {"speed 1.1 off", [](tNetSimCarState& s) { s.core.fSpeed += 1.1f; }, false},
      {"another chunk", [](tNetSimCarState& s) { s.core.nCurChunk = static_cast<int16_t>(s.core.nCurChunk + 1); }, false},
      {"another gear", [](tNetSimCarState& s) { s.core.cGear = static_cast<int8_t>(s.core.cGear + 1); }, false},
      {"other health", [](tNetSimCarState& s) { s.tail.fHealth -= 1; }, false},
      {"other throttle", [](tNetSimCarState& s) { s.tail.ucThrottle ^= 1; }, false},
      {"other shake", [](tNetSimCarState& s) { s.tail.aiShake[1] += 9; }, true},
      {"other lap time", [](tNetSimCarState& s) { s.tail.afLapTimes[0] += 9; }, true},
  };
  for (const tCase& c : cases) {
    tNetSimCarState b = a;
    c.change(b);
    EXPECT_EQ(NetClientStatesMatch(&a, &b) != 0, c.match) << c.what;
  }
}

TEST_F(ClientRace, TheEventStreamAppliesInOrderAndOnlyWhatASnapshotCovers) {
  // Nothing has been applied, so 70 is 70 ahead. Event 2 on the next lines comes before event 1
  // and is kept until its turn.
  give_event(70, NET_EVENT_PHASE, 255, 1, 0);
  EXPECT_EQ(client->stats.uiRejected, 1u) << "64 and more ahead of the last applied";
  give_event(2, NET_EVENT_LAP, 3, 1, 61000);
  give_event(1, NET_EVENT_PHASE, 255, 1, 0);
  give_event(1, NET_EVENT_PHASE, 255, 1, 0);
  EXPECT_EQ(client->stats.uiStale, 1u) << "the same event twice";
  local_steps(1);
  EXPECT_EQ(client->uiLastApplied, 0u) << "no snapshot covers them yet";
  give_snapshot(100, 1);
  // Given events and snapshots wait until a step takes them up, hence a step after each one. The
  // snapshot covers event 1, so event 2 stays back although it has arrived.
  local_steps(1);
  EXPECT_EQ(client->uiLastApplied, 1u);
  EXPECT_EQ(NetClientPhase(client), 1);
  EXPECT_EQ(Car[3].laps_done, 0) << "the lap event is not covered yet";
  give_snapshot(101, 2);
  local_steps(1);
  // The event's value 1 shows as two in laps_done, and its 61000 ms as 61 seconds.
  EXPECT_EQ(Car[3].laps_done, 2);
  EXPECT_FLOAT_EQ(Car[3].shown_lap_time, 61.0f);
}

// While paused no step runs: the clock's update applies what the host's
// repeated snapshot covers, so the paused race shows the host's laps.
TEST_F(ClientRace, APausedClientShowsTheEventsASnapshotCovers) {
  local_steps(3);  // frames 100..102
  const tNetPauseRecord pause = {1, 1, 0, 101};
  uint8_t p[NET_PAUSE_SIZE];
  ASSERT_EQ(NetPauseRecordEncode(&pause, p, sizeof p), NET_PAUSE_SIZE);
  give(NET_MSG_PAUSE, NET_MSG_RELIABLE_ORDERED, p, NET_PAUSE_SIZE);
  ASSERT_TRUE(NetClientIsPaused(client));
  give_event(1, NET_EVENT_LAP, 3, 1, 61000);
  // Time has to pass for the clock's update to have something to do; it is called here as the
  // paused game would call it.
  net.advance(250);
  NetClientUpdateClock(client);
  EXPECT_EQ(Car[3].laps_done, 0) << "no snapshot covers the lap yet";
  give_snapshot(100, 1);
  net.advance(250);
  NetClientUpdateClock(client);
  EXPECT_EQ(Car[3].laps_done, 2);
  EXPECT_FLOAT_EQ(Car[3].shown_lap_time, 61.0f);
  // The client had predicted up to 102 before the pause came, and it stays there: applying events
  // must not move the race.
  EXPECT_EQ(NetClientFrame(client), 102) << "and steps nothing";
}

TEST_F(ClientRace, AMismatchBeyondTheWindowRaisesTheStreakInstead) {
  local_steps(20);  // frames 100..119
  // The host saw car 0 elsewhere at frame 100: 19 frames back.
  tCar keep = Car[0];
  tNetSimCarState predicted;
  // The predicted state of frame 100 is still in the history, so it is the window of 18 frames and
  // not a lost state that keeps the client from rolling back.
  ASSERT_TRUE(NetClientPredictedCarAt(client, 100, 0, &predicted));
  Car[0].pos[1] += 200;
  give_snapshot(100, 0);
  Car[0] = keep;
  local_steps(1);
  EXPECT_EQ(client->stats.uiCorrections, 0u);
  // A mismatch that cannot be corrected is not forgotten: the streak counts it until a correction
  // or a match clears it.
  EXPECT_EQ(client->iStreak, 1);
  // Within the window it rolls back and re-simulates to the present.
  Car[0].pos[1] += 200;
  give_snapshot(110, 0);
  Car[0] = keep;
  // Read before the step, which after the rollback also makes one new frame. The client stands on
  // 120, so 120 - 110 = 10 frames are run again, well inside the window.
  const int before = client->iPredictedFrame;
  local_steps(1);
  EXPECT_EQ(client->stats.uiCorrections, 1u);
  EXPECT_EQ(client->stats.iReplayDepth, before - 110);
  EXPECT_EQ(client->iLastVerified, 110);
  EXPECT_EQ(client->iStreak, 0);
  EXPECT_GT(net_smoothing[0].iFramesLeft, 0) << "the jump fades out on screen";
}

// Which ticks ran as re-simulated ones: the sound layer and the replay
// look at net_resimulating.
std::vector<int> resimulating_ticks;
// Sits in front of the real tick hook: it notes the flag as the tick begins and passes the call
// on, so the client works as usual.
void watching_hook() {
  resimulating_ticks.push_back(net_resimulating);
  NetClientTick();
}

TEST_F(ClientRace, OnlyReSimulatedTicksRunAsReSimulated) {
  local_steps(20);
  resimulating_ticks.clear();
  // Set after the 20 steps, so the log holds only the ticks of the steps below. The real hook is
  // put back at the end.
  net_tick_hook = watching_hook;
  local_steps(2);
  EXPECT_EQ(resimulating_ticks, (std::vector<int>{0, 0})) << "predicted ticks are heard";
  resimulating_ticks.clear();
  const tCar keep = Car[0];
  Car[0].pos[1] += 200;
  give_snapshot(110, 0);
  Car[0] = keep;
  // 20 steps and then 2 leave the client on frame 121, so it runs 11 frames again and then one new
  // tick, 12 in all.
  const int depth = client->iPredictedFrame - 110;
  local_steps(1);
  ASSERT_EQ(client->stats.uiCorrections, 1u);
  ASSERT_EQ(static_cast<int>(resimulating_ticks.size()), depth + 1);
  for (int i = 0; i < depth; ++i) EXPECT_EQ(resimulating_ticks[static_cast<size_t>(i)], 1) << i;
  EXPECT_EQ(resimulating_ticks.back(), 0) << "the frame itself is predicted again";
  // Left set, the flag would silence ticks that are predicted for the first time.
  EXPECT_EQ(net_resimulating, 0);
  EXPECT_EQ(net_sim_authority, 0) << "both flags are restored";
  net_tick_hook = NetClientTick;
}

TEST_F(ClientRace, ARollbackThatCannotBeDoneAsksForAStage) {
  local_steps(20);
  // Going back to 110 means running 111 to 119 again with the inputs used then. Without those of
  // 115 the result would be a guess, so the client must give up the rollback as a whole.
  client->aInputs[115 % NET_CLIENT_HISTORY].ucValid = 0;  // a frame the rollback would need
  const tCar keep = Car[0];
  Car[0].pos[1] += 200;
  give_snapshot(110, 0);
  Car[0] = keep;
  client->dFramesDue = 1;
  const uint32_t words[2] = {0x10000, 0};
  // 0 stands for no frame made: the client does not go on from a state it knows to be wrong.
  EXPECT_EQ(NetClientStepLocal(client, words), 0);
  EXPECT_EQ(NetClientResyncState(client), 1) << "the race waits for the host's whole state";
  EXPECT_EQ(NetClientFramesDue(client), 0);
  EXPECT_STREQ(NetClientStatusText(client), "Resynchronising");
  net.advance(10);
  NetClientUpdateClock(client);
  EXPECT_EQ(NetConnectionPendingReliable(connection), 1) << "the request went out at once";
}

// A slow game frame runs several ticks at once. When the first of them
// finds a rollback it cannot do, the client asks for a stage; the frame's
// other ticks must wait for it with the race going on, not end the race
// with the client's own state (its round-up would not be the host's).
TEST_F(ClientRace, AStageAskedForInTheMiddleOfAFramesTicksKeepsTheRaceGoing) {
  local_steps(20);  // frames 100..119
  client->aInputs[115 % NET_CLIENT_HISTORY].ucValid = 0;
  const tCar keep = Car[0];
  Car[0].pos[1] += 200;
  give_snapshot(110, 0);
  Car[0] = keep;

  // The game's side: the run state on the next frame, a client in its race.
  NetRaceRunReset();
  // The run state is armed and started at 100 and then brought to 120, the frame after the
  // client's newest, as if the game had run the 20 steps itself.
  ASSERT_TRUE(NetRaceRunArm(100) && NetRaceRunStart(100));
  ASSERT_TRUE(NetRaceRunFollow(NetClientFrame(client) + 1));
  net_session.bRaceStarted = true;
  net_session.bHost = false;
  // The game's code reaches the client through this global, so the fixture's client is lent to it
  // for the ticks below.
  net_session.pClientRace = client;
  network_on = 2;
  tick_io_on = -1;
  const int32_t was_frontend = frontend_active;
  frontend_active = 0;
  racing = -1;
  client->dFramesDue = 3;
  // The first call finds the missing input and asks for the stage; the other two still have frames
  // due and must do nothing with them.
  for (int tick = 0; tick < 3; ++tick) sample_controls();  // the frame's three ticks
  EXPECT_EQ(NetClientResyncState(client), 1) << "it waits for the host's whole state";
  EXPECT_NE(racing, 0) << "the race goes on";
  EXPECT_EQ(NetClientFrame(client), 119);

  // Taken back before the fixture destroys the client, or the global would point at freed memory.
  net_session.pClientRace = nullptr;
  net_session.bRaceStarted = false;
  NetRaceRunReset();
  network_on = 0;
  tick_io_on = 0;
  frontend_active = was_frontend;
}

TEST_F(ClientRace, StagesAreCheckedWholeBeforeTheyReplaceTheRace) {
  // The control message opens a stage and says what must follow: 16 cars in 3 messages and 4
  // slots. The four helpers each send one kind of part, so the test can leave out, repeat or spoil
  // any of them.
  auto control = [&](int frame) {
    tNetSimStageControl c{};
    c.iFrame = frame;
    c.uiEventSequence = 5;
    c.iTickCount = race_tick_count;
    c.iCountdown = countdown;
    c.ucCars = 16;
    c.ucCarMessages = 3;
    c.ucSlots = 4;
    NetSimCaptureMovingSections(c.aMoving);
    uint8_t p[80];
    NetSimEncodeControl(&c, p, 80);
    give(NET_MSG_STAGE_CONTROL, NET_MSG_RELIABLE_ORDERED, p, 80);
  };
  auto cars = [&](int first, int count) {
    tNetSimCarState states[7];
    for (int i = 0; i < count; ++i) NetSimCaptureCar(first + i, &states[i]);
    // Two bytes of header and 160 a car, with room for the 7 cars that a message holds at most.
    uint8_t p[2 + 7 * 160];
    give(NET_MSG_STAGE_CARS, NET_MSG_RELIABLE_ORDERED, p, NetSimEncodeCarStates(first, count, states, p, sizeof p));
  };
  auto slots = [&](uint8_t own1, uint8_t own2) {
    tNetLobbySlot s[4];
    for (tNetLobbySlot& x : s) NetLobbySlotClear(&x);
    s[0] = {NET_SLOT_RACING, own1, own2, 1, {'M', 'E'}, 0};
    s[1] = {NET_SLOT_RACING, 1, NET_NO_CAR, 1, {'Y', 'O', 'U'}, 0};
    uint8_t p[52];
    give(NET_MSG_STAGE_SLOTS, NET_MSG_RELIABLE_ORDERED, p, NetSimEncodeSlots(s, 4, p, sizeof p));
  };
  auto end = [&](int frame) {
    uint8_t p[4];
    give(NET_MSG_STAGE_END, NET_MSG_RELIABLE_ORDERED, p, NetSimEncodeStageEnd(frame, p, 4));
  };
  control(150);
  // A stage replaces the whole race, so one that the client did not ask for is turned away at its
  // first message.
  EXPECT_EQ(client->stats.uiRejected, 1u) << "no stage outside a resynchronisation";
  NetClientRequestResync(client);
  control(150);
  cars(0, 7);
  cars(7, 7);
  cars(14, 2);
  cars(14, 2);
  EXPECT_EQ(client->stats.uiRejected, 2u) << "a fourth car message: its cars were there";
  slots(0, NET_NO_CAR);
  // An end with the wrong frame is rejected but does not throw away the parts received. That is
  // why the right end can complete the same stage.
  end(151);
  EXPECT_EQ(client->stats.uiRejected, 3u) << "an end of another frame";
  EXPECT_EQ(NetClientResyncState(client), 1);
  end(150);
  // State 1 waits for a stage, 2 has taken it and waits for a snapshot to resume from, and 0 is a
  // running race. Frame and last event come from the control message.
  EXPECT_EQ(NetClientResyncState(client), 2) << "the stage was taken";
  EXPECT_EQ(NetClientFrame(client), 150);
  EXPECT_EQ(client->uiLastApplied, 5u);

  // Resumed from the first snapshot after it: D + G + E.
  client->iInputDelay = 3;
  // No traffic flows here to measure a round trip, so it is set by hand and marked as sampled.
  connection->fRtt = 100;
  connection->bRttSampled = true;
  give_snapshot(152, 5);
  EXPECT_EQ(NetClientResyncState(client), 0);
  // Prediction resumes ahead of the snapshot, at 152 + 2 + 3 = 157, so that the client's input can
  // reach the host before the host steps those frames.
  EXPECT_EQ(NetClientFrame(client), 152 + 2 + 3);

  // A stage whose own slot names other cars is refused.
  NetClientRequestResync(client);
  control(160);
  cars(0, 7);
  cars(7, 7);
  cars(14, 2);
  // Slot 0 now names car 1 while this client drives car 0. The parts are complete and well formed,
  // so it is the check at the end that refuses them, and the client goes on waiting.
  slots(1, NET_NO_CAR);
  end(160);
  EXPECT_EQ(NetClientResyncState(client), 1);
}

// The race's end on a client: the host's snapshot of its last frame stops
// the client (which predicted further) and asks for the host's whole state
// of that frame; with it the client stands on that frame with every car as
// the host has it, its race order as the host's places give it, and steps
// no more. A stage from before the end is followed by the last one.
TEST_F(ClientRace, TheHostsLastFrameEndsTheRaceWithTheHostsWholeState) {
  // The client runs ten frames or so past the host's last one, 120, so it must come back and not
  // just stop.
  local_steps(30);  // frames 100..129
  give_event(1, NET_EVENT_PHASE, 255, 1, 0);
  give_event(2, NET_EVENT_PHASE, 255, 2, 0);
  give_event(3, NET_EVENT_RESULTS, 255, 0, 0);
  tNetSimSnapshot last;
  // Captured directly, since the helper sends phase 1 and this one must say that the race is over.
  ASSERT_TRUE(NetSimCaptureSnapshot(&last, 120, 3, NET_RACE_PHASE_OVER, 0));
  uint8_t p[1104];
  ASSERT_EQ(NetSimEncodeFullSnapshot(&last, p, sizeof p), 1104);
  give(NET_MSG_FULL_SNAPSHOT, 0, p, 1104);
  EXPECT_EQ(NetClientResyncState(client), 1) << "it waits for the host's state of frame 120";
  EXPECT_EQ(NetClientFramesDue(client), 0);
  // The snapshot alone does not end the race: it lacks the other cars' tails, with their lap and
  // race times, which the final standings need.
  EXPECT_FALSE(NetClientRaceOver(client));
  net.advance(10);
  NetClientUpdateClock(client);
  EXPECT_EQ(NetConnectionPendingReliable(connection), 1) << "the request went out at once";

  // The host's cars: another order, and a puppet's lap times.
  tNetSimCarState host_cars[16];
  // The host's places are turned round, car 0 at place 15 and car 15 at place 0, so the order
  // cannot come out right from what the client had itself.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(NetSimCaptureCar(i, &host_cars[i]));
    host_cars[i].core.ucRacePosition = static_cast<uint8_t>(15 - i);
  }
  host_cars[5].tail.afLapTimes[1] = 41.5f;   // best lap
  host_cars[5].tail.afLapTimes[3] = 99.25f;  // race time
  // Sends a whole, well-formed stage of the host's cars; the two calls differ in frame and phase
  // alone.
  auto stage = [&](int frame, int phase) {
    tNetSimStageControl c{};
    c.iFrame = frame;
    c.uiEventSequence = 3;
    c.iTickCount = 777;
    c.iCountdown = countdown;
    c.ucCars = 16;
    c.ucCarMessages = 3;
    c.ucSlots = 4;
    c.ucPhase = static_cast<uint8_t>(phase);
    NetSimCaptureMovingSections(c.aMoving);
    uint8_t b[2 + 7 * 160];
    NetSimEncodeControl(&c, b, 80);
    give(NET_MSG_STAGE_CONTROL, NET_MSG_RELIABLE_ORDERED, b, 80);
    // Starts at 0, 7 and 14 with 7, 7 and 2 cars, which makes the three car messages that the
    // control message announced.
    for (int first = 0; first < 16; first += 7) {
      const int n = first + 7 <= 16 ? 7 : 16 - first;
      give(NET_MSG_STAGE_CARS, NET_MSG_RELIABLE_ORDERED, b,
           NetSimEncodeCarStates(first, n, host_cars + first, b, sizeof b));
    }
    tNetLobbySlot slots[4];
    for (tNetLobbySlot& x : slots) NetLobbySlotClear(&x);
    slots[0] = {NET_SLOT_RACING, 0, NET_NO_CAR, 1, {'M', 'E'}, 0};
    slots[1] = {NET_SLOT_RACING, 1, NET_NO_CAR, 1, {'Y', 'O', 'U'}, 0};
    give(NET_MSG_STAGE_SLOTS, NET_MSG_RELIABLE_ORDERED, b, NetSimEncodeSlots(slots, 4, b, sizeof b));
    give(NET_MSG_STAGE_END, NET_MSG_RELIABLE_ORDERED, b, NetSimEncodeStageEnd(frame, b, 4));
  };
  // Frame 110 is earlier than the end at 120, as when the host answered an older request. Taking
  // it must not finish the race, so the client is back in state 1.
  stage(110, 2);
  EXPECT_FALSE(NetClientRaceOver(client));
  EXPECT_EQ(NetClientResyncState(client), 1) << "a stage from before the end asks for the last one";
  stage(120, NET_RACE_PHASE_OVER);
  ASSERT_TRUE(NetClientRaceOver(client));
  // The client gives up the frames it predicted past 120 and takes the host's tick count with
  // them.
  EXPECT_EQ(NetClientFrame(client), 120);
  EXPECT_EQ(race_tick_count, 777);
  EXPECT_FLOAT_EQ(Car[5].best_lap, 41.5f);
  EXPECT_FLOAT_EQ(Car[5].race_time, 99.25f);
  for (int place = 0; place < 16; ++place) EXPECT_EQ(race_order[place], 15 - place) << place;
  int out = -1, players = -1;
  // The results event is number 3, which the stage covers, so they are known by the time the race
  // is over.
  EXPECT_TRUE(NetClientResults(client, &out, &players));
  EXPECT_STREQ(NetClientStatusText(client), "");
  // Nothing moves it on: no frames are due, and later snapshots do not
  // resume prediction.
  give_snapshot(125, 3);
  NetClientUpdateClock(client);
  EXPECT_EQ(NetClientFramesDue(client), 0);
  // A snapshot normally resumes a client after a stage, as in the test above; once the race is
  // over it must not.
  EXPECT_EQ(NetClientFrame(client), 120);
  EXPECT_TRUE(NetClientRaceOver(client));
}

}  // namespace
