// The network race's speed: a client's rollback of 18 ticks with 16 cars
// (the rollback window at 36 ticks a second; it must fit well inside one
// display frame) on a generated stock track, and snapshot encoding and
// decoding, full and delta.
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "core/car_records.h"
#include "core/headless_race.h"
#include "net/client_race.h"
#include "net/net_race.h"
#include "tests/core/race_fixture.h"
#include "tests/net/memory_transport.h"
#include "tests/net/session_support.h"

namespace {

// A race is brought under way, a client is built on top of it by hand, and 40 frames are played to
// give it a history. The timed loop then does nothing but roll back.
void BM_ClientRollback18Ticks(benchmark::State& state) {
  tInDataFolder in_data;
  tHeadlessRaceSetup setup;
  setup.iTrack = 1;
  setup.iCars = 16;
  if (!headless_race_begin(setup)) {
    state.SkipWithError("the generated track 1 did not load");
    return;
  }
  for (int i = 0; i < 200; ++i) headless_race_step();  // under way
  net_mode = NET_MODE_MODERN;
  MemoryNet net;
  const int own = net.add_node("10.0.3.2:6000"), host = net.add_node("10.0.3.1:6000");
  tNetTransportOps o = net.ops(own);
  tNetEndpoint* endpoint = NetEndpointCreate(&o);
  tNetConnection* connection = NetConnectionCreate(endpoint, &net.address(host), 77, 1);
  tNetClientSession* session = NetClientSessionCreate(connection, 1, 1, "ME");
  // Only the client's node gets an endpoint, so no host ever answers. The joined state, the
  // settings, the slot table and the start are written straight into the session and lobby, in
  // place of the messages that would bring them.
  session->iState = NET_CLIENT_JOINED;
  session->settings = test_race_settings(16);
  session->bSettings = true;
  tNetClientLobby* lobby = NetClientLobbyCreate(session);
  tNetLobbySlot slots[16];
  for (tNetLobbySlot& s : slots) NetLobbySlotClear(&s);
  // Slot 0 holds car 0 and no second car, which makes car 0 the client's own. The own-car messages
  // below carry the tail of that same car.
  slots[0] = {NET_SLOT_RACING, 0, NET_NO_CAR, 1, {'M', 'E'}, 0};
  NetClientLobbySetTable(lobby, slots, 16);
  lobby->bStart = true;
  lobby->uiStartValue = 1000;
  tNetClient* client = NetClientCreate(session, lobby);
  if (!NetClientStart(client)) {
    state.SkipWithError("the client race did not start");
    return;
  }
  const uint32_t words[2] = {0x10000, 0};
  tNetSimSnapshot snapshot;
  uint8_t full[NET_FULL_SNAPSHOT_SIZE], own_cars[108];
  // Forty frames are more than the 18 that get rolled back, so the target frame lies well inside
  // the recorded history.
  for (int f = 0; f < 40; ++f) {
    // Setting the due frames by hand makes each pass run one frame without waiting for the clock.
    client->dFramesDue = 1;
    NetClientStepLocal(client, words);
    // The host's view: the race as it stands, a snapshot every frame,
    // so that the puppets have something to move between.
    {
      NetSimCaptureSnapshot(&snapshot, client->iPredictedFrame, 0, 1, 0);
      NetSimEncodeFullSnapshot(&snapshot, full, sizeof full);
      tNetReceivedMessage m{};
      m.ucType = NET_MSG_FULL_SNAPSHOT;
      m.usLength = NET_FULL_SNAPSHOT_SIZE;
      std::memcpy(m.aPayload, full, sizeof full);
      NetClientOnMessage(client, &m);
      // A snapshot holds only the cores of the cars, so the tail of the client's own car travels
      // in a message of its own for the same frame.
      tNetOwnCars oc{};
      oc.iFrame = client->iPredictedFrame;
      oc.ucCount = 1;
      tNetSimCarState s;
      NetSimCaptureCar(0, &s);
      oc.aTails[0] = s.tail;
      m.ucType = NET_MSG_OWN_CARS;
      m.usLength = static_cast<uint16_t>(NetSimEncodeOwnCars(&oc, own_cars, sizeof own_cars));
      std::memcpy(m.aPayload, own_cars, m.usLength);
      NetClientOnMessage(client, &m);
    }
  }
  // The target is fixed before the loop, so each iteration goes back to the same frame. Counting
  // 18 items per iteration makes the reported rate one of replayed ticks, not of rollbacks.
  const int back = client->iPredictedFrame - 18;
  int failures = 0;
  for (auto _ : state)
    if (!NetClientRollback(client, back)) ++failures;
  // Failures are only counted while the clock runs and are reported once the loop has ended.
  if (failures) state.SkipWithError("a rollback failed");
  state.SetItemsProcessed(state.iterations() * 18);
  state.counters["replay_ms_worst"] = client->stats.fReplayMsWorst;
  // Things are taken down in the reverse order of their creation, since the client was built on
  // the lobby and session, and those on the connection.
  NetClientDestroy(client);
  NetClientLobbyDestroy(lobby);
  NetClientSessionDestroy(session);
  NetEndpointDestroy(endpoint);
  headless_race_end();
}
BENCHMARK(BM_ClientRollback18Ticks)->Unit(benchmark::kMicrosecond);

// The shift changes X, speed and yaw of each car and leaves Y, chunks and health alike, so two
// snapshots with different shifts differ in three fields per car. The mask keeps the yaw within 0
// to 16383.
tNetSimSnapshot racing_snapshot(int frame, float shift) {
  tNetSimSnapshot s{};
  s.iFrame = frame;
  s.ucCars = 16;
  s.ucMovingSections = 1;
  for (int i = 0; i < 16; ++i) {
    tNetSimCarCore& k = s.aCores[i];
    k.fWorldPosX = 1000.0f * i + shift;
    k.fWorldPosY = 50.0f * i;
    k.fSpeed = 200 + shift;
    k.nCurChunk = k.nRefChunk = k.nLastChunk = static_cast<int16_t>(i * 5);
    k.nWorldYaw = static_cast<int16_t>((i * 700 + static_cast<int>(shift)) & 0x3FFF);
    k.ucHealth = 100;
  }
  return s;
}

// One item is an encoding and a decoding together. DoNotOptimize keeps the compiler from dropping
// the calls whose results are not used.
void BM_SnapshotFull(benchmark::State& state) {
  const tNetSimSnapshot s = racing_snapshot(100, 3);
  uint8_t p[NET_FULL_SNAPSHOT_SIZE];
  tNetSimSnapshot out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NetSimEncodeFullSnapshot(&s, p, sizeof p));
    benchmark::DoNotOptimize(NetSimDecodeFullSnapshot(p, sizeof p, &out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotFull);

// Every car moved since the base: the delta of a race in full flight.
void BM_SnapshotDelta(benchmark::State& state) {
  // Each car's delta is a 4-byte field mask, two floats and a 16-bit yaw, 14 bytes in all. Sixteen
  // cars and the 36-byte header make 36 + 16 * 14 = 260 bytes.
  const tNetSimSnapshot base = racing_snapshot(100, 0), cur = racing_snapshot(102, 7);
  uint8_t p[NET_DELTA_MAX];
  tNetSimSnapshot out;
  int length = 0;
  for (auto _ : state) {
    length = NetSimEncodeDeltaSnapshot(&base, &cur, p, sizeof p);
    benchmark::DoNotOptimize(NetSimDecodeDeltaSnapshot(&base, p, length, &out));
  }
  state.SetItemsProcessed(state.iterations());
  // The two snapshots never change, so the length of the last encoding stands for all of them.
  state.counters["bytes"] = length;
}
BENCHMARK(BM_SnapshotDelta);

}  // namespace
