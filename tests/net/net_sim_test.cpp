// The network game-state bridge on real tracks and cars: poses between
// chunk frames and the world, car states through capture, check and the
// three applies, interpolation and smoothing, the control ring, moving
// sections and chunks, and the whole-game state that rollback restores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/cars.h"
#include "base/checksums.h"
#include "base/control_ring.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "core/control_tick.h"
#include "core/headless_race.h"
#include "core/moving_sections.h"
#include "frontend/frontend_globals.h"
#include "net/net_race.h"
#include "net/net_sim.h"
#include "tests/core/race_fixture.h"
#include "track/track_data.h"

namespace {

// A race of 16 computer cars on the generated stock track 1 (its moving
// section included), run for `ticks`.
class OnTrack : public ::testing::Test {
 protected:
  // The setup asserts that the race began, and Google Test skips the body of a test whose SetUp
  // fails fatally. The puppet flags and the authority number are globals of the whole process, so
  // they are cleared here and a value left by an earlier test cannot change how this race runs.
  void SetUp() override {
    tHeadlessRaceSetup setup;
    setup.iTrack = 1;
    setup.iCars = 16;
    setup.uiSeed = 29;
    ASSERT_TRUE(headless_race_begin(setup));
    std::memset(net_puppet_flags, 0, sizeof net_puppet_flags);
    net_sim_authority = 0;
  }
  // Google Test calls this even when SetUp failed, so it also follows a race that did not begin.
  void TearDown() override { headless_race_end(); }
  void run(int ticks) {
    for (int i = 0; i < ticks; ++i) headless_race_step();
  }
  // As a member of the fixture it is constructed before SetUp runs and destroyed after TearDown,
  // so it is there for the whole life of the race.
  tInDataFolder in_data_;
};

// Each car's pose goes from its chunk frame to the world and back into a copy of the car. The
// float transform may cost up to 0.05 per axis and 2 angle units. The yaw is compared through
// NetSimAngleDelta because angles run from 0 to 16383 and wrap: a plain subtraction would make
// 16383 and 0 look far apart, though they are neighbours.
TEST_F(OnTrack, PosesGoIntoTheWorldAndBack) {
  run(400);
  for (int n = 0; n < 16; ++n) {
    const tCar before = Car[n];
    tNetSimPose pose;
    ASSERT_TRUE(NetSimLegacyToWorld(&before, &pose)) << "car " << n;
    tCar back = before;
    ASSERT_TRUE(NetSimWorldToLegacy(&pose, &back));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back.pos[i], before.pos[i], 0.05) << "car " << n << " axis " << i;
    EXPECT_LE(std::abs(NetSimAngleDelta(back.rel_yaw, before.rel_yaw)), 2) << "car " << n;
  }
  // A cur_chunk of -1 marks a car whose position is in world space. No transform is applied to it,
  // so X and yaw must come back exactly and not just nearly.
  tCar air = Car[2];
  air.cur_chunk = -1;
  tNetSimPose pose;
  ASSERT_TRUE(NetSimLegacyToWorld(&air, &pose));
  EXPECT_EQ(pose.fX, air.pos[0]) << "off the chunks the position is already the world's";
  EXPECT_EQ(pose.nYaw, air.rel_yaw);
  // These are the two values just outside the valid range: -2 is one below the world space mark,
  // and chunk_count is the first index past the last chunk.
  air.cur_chunk = -2;
  EXPECT_FALSE(NetSimLegacyToWorld(&air, &pose));
  air.cur_chunk = static_cast<int16_t>(chunk_count);
  EXPECT_FALSE(NetSimLegacyToWorld(&air, &pose));
}

// Each car is captured, spoiled in speed, health and laps, then repaired by applying the capture.
// A second capture must match the first: positions to within 0.05, because they pass through the
// chunk frame, and the tail byte for byte. Speed and relative yaw are compared exactly with the
// car as it was before.
TEST_F(OnTrack, ACapturedStateAppliedBackGivesTheSameState) {
  run(500);
  Car[4].cur_chunk = -1;  // one car airborne, in world space
  Car[4].pos[2] += 300;
  for (int n = 0; n < 16; ++n) {
    tNetSimCarState s;
    ASSERT_TRUE(NetSimCaptureCar(n, &s)) << "car " << n;
    ASSERT_TRUE(NetSimCheckCarState(n, &s));
    const tCar before = Car[n];
    Car[n].speed += 40;
    Car[n].health = 12;
    Car[n].laps_done = 0;
    ASSERT_TRUE(NetSimApplyCar(n, &s));
    tNetSimCarState again;
    ASSERT_TRUE(NetSimCaptureCar(n, &again));
    EXPECT_EQ(again.core.nCurChunk, s.core.nCurChunk);
    EXPECT_NEAR(again.core.fWorldPosX, s.core.fWorldPosX, 0.05);
    EXPECT_NEAR(again.core.fWorldPosY, s.core.fWorldPosY, 0.05);
    EXPECT_NEAR(again.core.fWorldPosZ, s.core.fWorldPosZ, 0.05);
    EXPECT_EQ(std::memcmp(&again.tail, &s.tail, sizeof s.tail), 0) << "car " << n;
    EXPECT_EQ(Car[n].speed, before.speed);
    EXPECT_EQ(Car[n].rel_yaw, before.rel_yaw) << "angles survive exactly";
    // A car state takes 160 bytes on the wire. The state read back is compared over the whole
    // struct, so the copy and the read must agree on every field.
    uint8_t wire[160];
    ASSERT_TRUE(NetSimCopyCarState(&s, wire, sizeof wire));
    tNetSimCarState read;
    ASSERT_TRUE(NetSimReadCarState(wire, 160, &read));
    EXPECT_EQ(std::memcmp(&read, &s, sizeof s), 0);
  }
}

// Every case starts from the same captured state, which has just passed the check, and spoils a
// single field. A refusal can therefore only come from that field. The values sit mostly just past
// a limit, such as gear 6, health 101 or world yaw 16384.
TEST_F(OnTrack, CarStateChecks) {
  run(200);
  tNetSimCarState good;
  ASSERT_TRUE(NetSimCaptureCar(3, &good));
  ASSERT_TRUE(NetSimCheckCarState(3, &good));
  struct tCase {
    const char* what;
    // A plain function pointer is enough here because the lambdas capture nothing: race_laps and
    // chunk_count are globals. A case that needs a local variable would not compile with this
    // type.
    void (*change)(tNetSimCarState&);
  } cases[] = {
      {"gear 6", [](tNetSimCarState& s) { s.core.cGear = 6; }},
      {"gear -3", [](tNetSimCarState& s) { s.core.cGear = -3; }},
      {"lives 4", [](tNetSimCarState& s) { s.core.cLives = 4; }},
      {"laps two above the race's", [](tNetSimCarState& s) { s.core.ucLapsDone = static_cast<uint8_t>(race_laps + 2); }},
      {"health 101", [](tNetSimCarState& s) { s.tail.fHealth = 101; }},
      {"health NaN", [](tNetSimCarState& s) { s.tail.fHealth = std::nanf(""); }},
      {"infinite lap time", [](tNetSimCarState& s) { s.tail.afLapTimes[2] = INFINITY; }},
      {"a chunk beyond the track", [](tNetSimCarState& s) { s.core.nLastChunk = static_cast<int16_t>(chunk_count); }},
      {"cur_chunk -2", [](tNetSimCarState& s) { s.core.nCurChunk = -2; }},
      {"world yaw 16384", [](tNetSimCarState& s) { s.core.nWorldYaw = 16384; }},
      {"relative roll -1", [](tNetSimCarState& s) { s.tail.nRoll = -1; }},
      {"last attacker 16", [](tNetSimCarState& s) { s.tail.ucLastAttacker = 16; }},
      {"finish place 16", [](tNetSimCarState& s) { s.tail.ucFinishPosition = 16; }},
      {"race position 16", [](tNetSimCarState& s) { s.core.ucRacePosition = 16; }},
      {"drive state 4", [](tNetSimCarState& s) { s.core.ucDriveState = 4; }},
      {"human flag 3", [](tNetSimCarState& s) { s.core.ucHuman = 3; }},
      {"wheel frame 16", [](tNetSimCarState& s) { s.core.aucReplayStatus[2] = 16; }},
      {"smoke toggle 2", [](tNetSimCarState& s) { s.core.aucReplayStatus[1] = 2; }},
  };
  // The apply has to run the same checks as NetSimCheckCarState, and run them before its first
  // write. Comparing the whole car record catches an apply that stops halfway and leaves some
  // fields changed.
  for (const tCase& c : cases) {
    tNetSimCarState s = good;
    c.change(s);
    EXPECT_FALSE(NetSimCheckCarState(3, &s)) << c.what;
    const tCar before = Car[3];
    EXPECT_FALSE(NetSimApplyCar(3, &s)) << c.what;
    EXPECT_EQ(std::memcmp(&before, &Car[3], sizeof before), 0) << "a refused state changes nothing: " << c.what;
  }
  // The limit on laps done is one above the race's laps: in a race of 3 laps, 4 passes and 5 is
  // refused by the table above. The lap counter in the tail has no such tie to the race length, so
  // 5 laps over it is still valid.
  tNetSimCarState late = good;
  late.core.ucLapsDone = static_cast<uint8_t>(race_laps + 1);
  late.tail.cLap = static_cast<int8_t>(race_laps + 5);  // the lap counter runs on after the finish
  EXPECT_TRUE(NetSimCheckCarState(3, &late));
  EXPECT_FALSE(NetSimCheckCarState(16, &good));
}

// One state goes through two partial applies. The status apply takes health, laps and finish place
// but must leave the position bytes alone. The core apply then moves the car to the state's world
// position.
TEST_F(OnTrack, StatusAndCoreAppliesWriteOnlyTheirFields) {
  run(300);
  tNetSimCarState s;
  ASSERT_TRUE(NetSimCaptureCar(5, &s));
  // Health exists twice in a state: as a float in the tail and as a byte in the core. Only the
  // tail is changed to 40, so the health tells which half an apply read: 40 after the status
  // apply, 100 after the core apply.
  s.tail.fHealth = 40;
  s.core.ucLapsDone = 2;
  s.tail.ucFinishPosition = 7;
  s.core.fWorldPosX += 500;  // the status apply keeps the simulated position
  const tCar before = Car[5];
  ASSERT_TRUE(NetSimApplyCarStatus(5, &s));
  EXPECT_EQ(Car[5].health, 40);
  EXPECT_EQ(Car[5].laps_done, 2);
  EXPECT_EQ(out_flags[5], -1);
  EXPECT_EQ(std::memcmp(Car[5].pos, before.pos, sizeof before.pos), 0);
  tNetSimCarCore k = s.core;
  ASSERT_TRUE(NetSimApplyCarCore(5, &k));
  tNetSimPose pose;
  ASSERT_TRUE(NetSimLegacyToWorld(&Car[5], &pose));
  EXPECT_NEAR(pose.fX, k.fWorldPosX, 0.05);
  EXPECT_EQ(Car[5].health, 100) << "the core carries the health byte";
}

// From 16380 to 4 the short way is 8 units forward across the wrap, so halfway is 16384, which is
// 0. Averaging the raw numbers would give 8192 and turn the car to face the other way. A t of 7 is
// clamped to 1 and gives the later yaw, while NaN cannot be clamped and is refused.
TEST(NetSimPoses, InterpolationTakesTheShortWayRoundAndSmoothingFadesOut) {
  tNetSimCarCore a{}, b{}, out{};
  a.nWorldYaw = 16380;
  b.nWorldYaw = 4;
  a.fWorldPosX = 10;
  b.fWorldPosX = 20;
  b.ucLapsDone = 3;
  ASSERT_TRUE(NetSimInterpolatePose(&a, &b, 0.5, &out));
  EXPECT_EQ(out.nWorldYaw, 0);
  EXPECT_EQ(out.fWorldPosX, 15);
  EXPECT_EQ(out.ucLapsDone, 3) << "the rest comes from the later state";
  ASSERT_TRUE(NetSimInterpolatePose(&a, &b, 7, &out));
  EXPECT_EQ(out.nWorldYaw, 4) << "t is clamped";
  EXPECT_FALSE(NetSimInterpolatePose(&a, &b, std::nan(""), &out));

  // The offset is the pose before the correction minus the pose after it: 10 - 2 = 8 in X. The yaw
  // goes the short way round, so 16000 - 0 becomes 16000 - 16384 = -384.
  const tNetSimPose before = {10, 0, 0, 16000, 0, 0, 0}, after = {2, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(NetSimSetSmoothing(3, &before, &after, 8));
  tNetSimSmoothing s;
  ASSERT_TRUE(NetSimGetSmoothing(3, &s));
  EXPECT_EQ(s.dyaw, -384);
  EXPECT_EQ(s.dx, 8);
  // Over 8 frames the offset has to shrink on each of the first seven decays and be exactly zero
  // after the eighth, with no small remainder left.
  float last = s.dx;
  for (int i = 0; i < 7; ++i) {
    NetSimDecaySmoothing();
    NetSimGetSmoothing(3, &s);
    EXPECT_LT(s.dx, last);
    last = s.dx;
  }
  NetSimDecaySmoothing();
  NetSimGetSmoothing(3, &s);
  EXPECT_EQ(s.dx, 0);
  EXPECT_EQ(s.dyaw, 0);
  EXPECT_EQ(s.iFramesLeft, 0);
  // An offset needs at least one frame to fade over, and 16 is one past the last car index.
  EXPECT_FALSE(NetSimSetSmoothing(3, &before, &after, 0));
  EXPECT_FALSE(NetSimSetSmoothing(16, &before, &after, 8));
}

TEST_F(OnTrack, ADrawnCarCarriesItsCorrectionOffset) {
  run(300);
  // Position and angles are passed in as the car has them and changed in place, so the test works
  // on copies and not on the car.
  float pos[3] = {Car[2].pos[0], Car[2].pos[1], Car[2].pos[2]};
  int16_t yaw = Car[2].rel_yaw, pitch = Car[2].pitch, roll = Car[2].roll;
  // The offset is kept per car between calls. One still set for car 2 would spoil the untouched
  // case that follows.
  NetSimClearSmoothing(2);
  ASSERT_TRUE(NetSimGetDrawPose(2, pos, &yaw, &pitch, &roll));
  EXPECT_EQ(pos[0], Car[2].pos[0]) << "no offset: untouched";
  tNetSimPose shown, now;
  ASSERT_TRUE(NetSimLegacyToWorld(&Car[2], &now));
  // The shown pose is the present one raised by 100 in world Z, so the stored correction is
  // exactly 100 upwards with no turn.
  shown = now;
  shown.fZ += 100;
  ASSERT_TRUE(NetSimSetSmoothing(2, &shown, &now, 8));
  const tCar record = Car[2];
  ASSERT_TRUE(NetSimGetDrawPose(2, pos, &yaw, &pitch, &roll));
  // The drawn position is in the car's own frame, where 100 upwards may spread over all three
  // axes. Putting it into a copy of the car and converting that to the world gives one Z value to
  // compare.
  tCar drawn = Car[2];
  drawn.pos[0] = pos[0];
  drawn.pos[1] = pos[1];
  drawn.pos[2] = pos[2];
  tNetSimPose drawn_pose;
  ASSERT_TRUE(NetSimLegacyToWorld(&drawn, &drawn_pose));
  EXPECT_NEAR(drawn_pose.fZ, now.fZ + 100, 0.1);
  EXPECT_EQ(std::memcmp(&record, &Car[2], sizeof record), 0) << "the car itself stays";
  NetSimClearSmoothing(2);
}

// The ring has 512 slots but holds 511 unread frames, because equal read and write marks already
// mean that it is empty. The marks are globals, so the test empties the ring before it starts and
// again at the end.
TEST(NetSimRing, InputFramesIntoTheControlRing) {
  numcars = 16;
  ring_read = ring_write = 0;
  uint32_t words[16] = {7};
  for (int i = 0; i < 511; ++i) ASSERT_TRUE(NetSimPushInputFrame(words, 16)) << i;
  EXPECT_FALSE(NetSimPushInputFrame(words, 16)) << "511 unread frames fill the ring";
  EXPECT_FALSE(NetSimPushInputFrame(words, 17));
  tNetSimInputRecord r[3] = {};
  // The first record is the frame before the one to run next, so it goes into the slot just below
  // the read mark and later records start at the mark. With one record and mark 9, frame 40 lands
  // in slot 8 and both marks are 9.
  r[0] = {40, {1}};
  EXPECT_TRUE(NetSimLoadInputFrames(r, 40, 1, 9));
  EXPECT_EQ(ring_read, 9);
  EXPECT_EQ(ring_write, 9) << "one record: nothing to run";
  EXPECT_EQ(control_ring[8][0], 1u) << "the previous frame's slot";
  r[1] = {41, {2}};
  r[2] = {43, {3}};
  EXPECT_FALSE(NetSimLoadInputFrames(r, 40, 3, 0)) << "frames must follow each other";
  // With the read mark at 0, the slot before it wraps round to 511 and takes frame 40. Frames 41
  // and 42 go into slots 0 and 1, so the write mark ends at 2.
  r[2].iFrame = 42;
  EXPECT_TRUE(NetSimLoadInputFrames(r, 40, 3, 0));
  EXPECT_EQ(control_ring[511][0], 1u);
  EXPECT_EQ(control_ring[1][0], 3u);
  EXPECT_EQ(ring_write, 2);
  // The low half 0x8001 passes through whole. Of the high half, where every bit is set, only
  // 0x202F is left.
  EXPECT_EQ(NetSimMaskControls(0xFFFF8001u), 0x202F8001u);
  ring_read = ring_write = 0;
}

TEST(NetSimHeadless, RunsOnceAndSaysWhy) {
  char error[512] = "";
  EXPECT_FALSE(NetSimHeadlessInit("x.TRK", "y", 0, 1, error, sizeof error));
  EXPECT_STREQ(error, "invalid or repeated headless initialization");
  // The text is cleared so that the next comparison can only see what the second call wrote. That
  // call passes 16 where the first passed 0 and is still refused, because the failed first try has
  // used up the one attempt.
  error[0] = 0;
  EXPECT_FALSE(NetSimHeadlessInit("x.TRK", "y", 16, 1, error, sizeof error)) << "already tried once";
  EXPECT_STREQ(error, "invalid or repeated headless initialization");
}

TEST_F(OnTrack, MovingSectionsAndChunksAsTheWireHasThem) {
  run(100);
  ASSERT_EQ(NetSimMovingSectionCount(), 1) << "every generated track has one";
  tNetSimMovingSectionState live[8];
  ASSERT_TRUE(NetSimCaptureMovingSections(live));
  // A copy of the section's state is advanced by 40 on its own while the race itself runs 40
  // ticks. Both must end in the same bytes, which lets a section be moved on without stepping the
  // race.
  tNetSimMovingSectionState ahead = live[0];
  ASSERT_TRUE(NetSimAdvanceMovingSection(0, &ahead, 40));
  run(40);
  tNetSimMovingSectionState later[8];
  NetSimCaptureMovingSections(later);
  EXPECT_EQ(std::memcmp(&ahead, &later[0], sizeof ahead), 0) << "advancing the counters runs the section's steps";
  tNetSimMovingSectionState bad = live[0];
  // A direction of 0 would never move the section, and a position equal to step_count is one past
  // its last step. The refused states are copies, so live stays good for the apply below.
  bad.nDirection = 0;
  EXPECT_FALSE(NetSimApplyMovingSection(0, &bad));
  bad = live[0];
  bad.nPosition = static_cast<int16_t>(moving_sections[0]->step_count);
  EXPECT_FALSE(NetSimApplyMovingSection(0, &bad));
  EXPECT_FALSE(NetSimAdvanceMovingSection(0, &ahead, 10001));
  ASSERT_TRUE(NetSimApplyMovingSections(live));
  EXPECT_EQ(moving_sections[0]->step, live[0].nPosition);

  // The record carries its own chunk number, so the apply needs no index. Chunk 5 is changed, read
  // back and then restored from the first capture.
  tNetSimChunkState c, back;
  ASSERT_TRUE(NetSimCaptureChunk(5, &c));
  tNetSimChunkState changed = c;
  changed.aiSurface[1] ^= 0x100;
  changed.aucValues[0] = 12;
  ASSERT_TRUE(NetSimApplyChunk(&changed));
  ASSERT_TRUE(NetSimCaptureChunk(5, &back));
  EXPECT_TRUE(NetSimChunkEqual(&back, &changed));
  ASSERT_TRUE(NetSimApplyChunk(&c));
  EXPECT_FALSE(NetSimCaptureChunk(chunk_count, &c));
  // A grip of 14 cannot be captured, just as the section decoder refuses it, so such a chunk never
  // becomes a record.
  track_chunks[6].iGripLeft = 14;
  EXPECT_FALSE(NetSimCaptureChunk(6, &c));
}

// What rollback relies on: the saved game state, the cars, the control
// ring and the moving sections put back make the same ticks run again bit
// for bit.
TEST_F(OnTrack, ARestoredRaceRunsTheSameTicksAgain) {
  run(300);
  // State, cars, moving sections and chunks are each saved by a call of their own. The seed is
  // noted apart from them, only to check later that NetSimRestoreState brings it back.
  tNetSimGameState state;
  ASSERT_TRUE(NetSimSaveState(&state));
  static tCar cars[16];
  std::memcpy(cars, Car, sizeof cars);
  tNetSimMovingSectionState sections[8];
  NetSimCaptureMovingSections(sections);
  tNetSimChunkState chunks[NET_SIM_MAX_CHUNKS];
  for (int k = 0; k < chunk_count; ++k) ASSERT_TRUE(NetSimCaptureChunk(k, &chunks[k]));
  const uint32_t seed = random_get_seed();
  // The same 150 ticks run twice from tick 300, with the restore in between. Equal car hashes mean
  // that nothing the cars depend on was left out of the save.
  run(150);
  const uint64_t first = headless_car_hash();
  // The two later saves are filled with 0x5A and 0xA5 first, which differ in every bit. A byte
  // that the save did not write would therefore differ in the final comparison, padding included.
  tNetSimGameState after;
  std::memset(&after, 0x5A, sizeof after);  // the save sets every byte, whatever was there
  NetSimSaveState(&after);
  std::memcpy(Car, cars, sizeof cars);
  ASSERT_TRUE(NetSimApplyMovingSections(sections));
  for (int k = 0; k < chunk_count; ++k) NetSimApplyChunk(&chunks[k]);
  ASSERT_TRUE(NetSimRestoreState(&state));
  EXPECT_EQ(random_get_seed(), seed);
  run(150);
  EXPECT_EQ(headless_car_hash(), first);
  tNetSimGameState again;
  std::memset(&again, 0xA5, sizeof again);
  NetSimSaveState(&again);
  EXPECT_EQ(std::memcmp(&after, &again, sizeof after), 0);
}

TEST_F(OnTrack, SnapshotsOfTheRaceAndTheirSeed) {
  run(160);
  tNetSimSnapshot s;
  // The capture follows 160 ticks, so the release at tick 145 is already behind it and the started
  // flag is set.
  ASSERT_TRUE(NetSimCaptureSnapshot(&s, 7000, 12, 1, 0));
  EXPECT_EQ(s.ucCars, 16);
  EXPECT_EQ(s.iTickCount, race_tick_count);
  EXPECT_EQ(s.ucStarted, 1) << "released at tick 145";
  EXPECT_EQ(s.ucMovingSections, 1);
  EXPECT_FALSE(NetSimCaptureSnapshot(&s, 7000, 12, 4, 0));
  // The compact record is little-endian: the tick count in bytes 0 to 3, the countdown in 4 to 7,
  // the started and racing flags in 8 and 9, and the animation angle in 10 and 11. So 0xFF, 0x3F
  // is 0x3FFF = 16383. The started flag 1 on the wire becomes -1 in the game state.
  uint8_t compact[12] = {};
  compact[0] = 200;
  compact[4] = 0x80;  // countdown -128 in the low byte... as a whole i32
  compact[8] = 1;
  compact[10] = 0xFF;
  compact[11] = 0x3F;
  tNetSimGameState seeded;
  ASSERT_TRUE(NetSimSeedGameState(compact, 99, 17, &seeded));
  EXPECT_EQ(seeded.iRaceTickCount, 200);
  EXPECT_EQ(seeded.iRaceStarted, -1);
  EXPECT_EQ(seeded.iRacing, 0);
  EXPECT_EQ(seeded.iAnimAngle, 16383);
  EXPECT_EQ(seeded.iRingRead, 17);
  EXPECT_EQ(seeded.uiRandomSeed, 99u);
  // The ring's slots run from 0 to 511, so a read mark of 512 is refused.
  EXPECT_FALSE(NetSimSeedGameState(compact, 99, 512, &seeded));
}

}  // namespace
