// The race message payloads: each decoder's rules as a table of broken
// payloads, the round trips, and the delta snapshot against its base.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "net/race_codec.h"
#include "net/race_run.h"
#include "net/net_wire.h"

namespace {

// A core that passes the decoder for any car from 0 to 15: the yaw reaches 15000 at most, below
// 16384, and the race position is the car's own number. Most fields depend on n, so cores that end
// up under the wrong car show in a comparison.
tNetSimCarCore some_core(int n) {
  tNetSimCarCore k{};
  k.fWorldPosX = 100.5f * n;
  k.fWorldPosY = -20.25f;
  k.fWorldPosZ = 3;
  k.fSpeed = 50 + n;
  k.afMotion[1] = 1.5f;
  k.nCurChunk = static_cast<int16_t>(n);
  k.nRefChunk = static_cast<int16_t>(n);
  k.nLastChunk = static_cast<int16_t>(n);
  k.nWorldYaw = static_cast<int16_t>(1000 * n);
  k.ucHealth = 100;
  k.cLives = 3;
  k.ucRacePosition = static_cast<uint8_t>(n);
  k.ucHuman = n == 0 ? 1 : 0;
  k.ucDriveState = 3;
  return k;
}

// A snapshot within all limits, with 16 cars and one moving section. The tests spoil one value at
// a time, so a refusal points at that value. The negative countdown also shows whether the sign
// survives.
tNetSimSnapshot some_snapshot(int frame) {
  tNetSimSnapshot s{};
  s.iFrame = frame;
  s.uiEventSequence = 7;
  s.iSeed = 12345;
  s.iTickCount = 200;
  s.iCountdown = -56;
  s.ucStarted = s.ucRacing = 1;
  s.nAnimAngle = 512;
  s.ucCars = 16;
  s.ucPhase = 1;
  s.ucMovingSections = 1;
  s.aMoving[0] = {3, 1, 0};
  for (int i = 0; i < 16; ++i) s.aCores[i] = some_core(i);
  return s;
}

// Runs an encoder on a 2048-byte buffer and cuts the buffer to the length it returns. An encoder
// that refuses returns 0, which gives an empty vector, so the size checks of the callers catch it.
std::vector<uint8_t> encoded(const std::function<int(uint8_t*, int)>& encode) {
  std::vector<uint8_t> out(2048);
  out.resize(static_cast<size_t>(encode(out.data(), static_cast<int>(out.size()))));
  return out;
}

// The length follows from the two counts: 10 bytes of header and 4 for each word. Eight frames of
// two cars give 10 + 8 * 2 * 4 = 74, and 73 or 75 bytes are refused because they contradict the
// counts.
TEST(RaceCodec, InputMessagesAreExactlyTenBytesAndFourPerWord) {
  tNetInputMessage in{};
  in.iFirstFrame = 5000;
  in.iAckFrame = 4990;
  in.ucFrames = 8;
  in.ucCars = 2;
  // The frame number is in the low bits of each word, so the last word must read back as 0x10007
  // and a shift by one frame would show.
  for (int f = 0; f < 8; ++f) in.auiWords[f][0] = in.auiWords[f][1] = 0x10000u + f;
  std::vector<uint8_t> p = encoded([&](uint8_t* o, int n) { return NetEncodeInput(&in, o, n); });
  ASSERT_EQ(p.size(), 74u);
  tNetInputMessage out;
  ASSERT_TRUE(NetDecodeInput(p.data(), 74, &out));
  EXPECT_EQ(out.iFirstFrame, 5000);
  EXPECT_EQ(out.auiWords[7][1], 0x10007u);
  EXPECT_FALSE(NetDecodeInput(p.data(), 73, &out));
  p.push_back(0);
  EXPECT_FALSE(NetDecodeInput(p.data(), 75, &out));
  // Both payloads have the length that their counts call for, 10 + 0 and 10 + 1 * 3 * 4 = 22. They
  // are refused for the counts themselves: no frames at all, and three cars.
  const uint8_t frames_zero[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t three_cars[22] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 3};
  EXPECT_FALSE(NetDecodeInput(frames_zero, 10, &out));
  EXPECT_FALSE(NetDecodeInput(three_cars, 22, &out));
  // The encoder keeps the limit as well: 9 frames are one too many and it returns 0.
  in.ucFrames = 9;
  EXPECT_EQ(NetEncodeInput(&in, p.data(), 200), 0);
}

// The 1104 bytes are an 80-byte head and 16 cores of 64 bytes, so car n starts at 80 + 64 * n. The
// offsets below that begin with 80 point into car 0.
TEST(RaceCodec, FullSnapshotsRoundTripAndCheckEveryLimit) {
  const tNetSimSnapshot s = some_snapshot(5002);
  std::vector<uint8_t> p = encoded([&](uint8_t* o, int n) { return NetSimEncodeFullSnapshot(&s, o, n); });
  ASSERT_EQ(p.size(), 1104u);
  tNetSimSnapshot out;
  ASSERT_TRUE(NetSimDecodeFullSnapshot(p.data(), 1104, &out));
  EXPECT_EQ(std::memcmp(&out.aCores, &s.aCores, sizeof s.aCores), 0);
  EXPECT_EQ(out.iCountdown, -56);
  EXPECT_TRUE(net_all_zero(p.data() + 28, 4)) << "reserved bytes";
  EXPECT_FALSE(NetSimDecodeFullSnapshot(p.data(), 1103, &out));
  struct tCase {
    int offset;
    uint8_t value;
  } broken[] = {{24, 17}, {25, 4}, {26, 2}, {27, 9}, {20, 2}, {80 + 61, 4}, {80 + 60, 3}, {80 + 50, 101}};
  for (const tCase& b : broken) {
    std::vector<uint8_t> q = p;
    q[static_cast<size_t>(b.offset)] = b.value;
    EXPECT_FALSE(NetSimDecodeFullSnapshot(q.data(), 1104, &out)) << "byte " << b.offset;
  }
  std::vector<uint8_t> q = p;
  // The current chunk follows the eight floats of the core, so it sits at byte 32. The same
  // payload goes on with -1, the lowest value allowed, and is good again before the speed is
  // spoiled.
  net_put_u16(q.data() + 80 + 32, static_cast<uint16_t>(-2));  // cur_chunk -2
  EXPECT_FALSE(NetSimDecodeFullSnapshot(q.data(), 1104, &out));
  net_put_u16(q.data() + 80 + 32, static_cast<uint16_t>(-1));  // -1: the car is in world space
  EXPECT_TRUE(NetSimDecodeFullSnapshot(q.data(), 1104, &out));
  EXPECT_EQ(out.aCores[0].nCurChunk, -1);
  const float inf = 1.0f / 0.0f;
  // The speed is the fourth float of the core, at byte 12. Its bytes are copied in directly, since
  // an infinity is an ordinary bit pattern on the wire and has to be turned away by the decoder.
  std::memcpy(q.data() + 80 + 12, &inf, 4);
  EXPECT_FALSE(NetSimDecodeFullSnapshot(q.data(), 1104, &out)) << "an infinite speed";
}

TEST(RaceCodec, DeltasCarryOnlyWhatChangedAndNeedTheirBase) {
  const tNetSimSnapshot base = some_snapshot(5000);
  // Only the frame number differs. It travels in the header, so this is the smallest delta there
  // can be.
  tNetSimSnapshot same = base;
  same.iFrame = 5002;
  std::vector<uint8_t> p = encoded([&](uint8_t* o, int n) { return NetSimEncodeDeltaSnapshot(&base, &same, o, n); });
  EXPECT_EQ(p.size(), 36u) << "nothing changed: the header alone";
  tNetSimSnapshot cur = same;
  cur.aCores[3].fWorldPosX += 10;
  cur.aCores[3].nWorldYaw = 99;
  cur.aCores[15].ucLapsDone = 2;
  cur.aMoving[0].nPosition = 4;
  p = encoded([&](uint8_t* o, int n) { return NetSimEncodeDeltaSnapshot(&base, &cur, o, n); });
  // After the 36-byte header come 6 bytes for the moving section, then car 3 with a 4-byte field
  // mask, a float and a 16-bit yaw, then car 15 with its mask and one byte: 36 + 6 + 10 + 5 = 57.
  EXPECT_EQ(p.size(), 36u + 6 + (4 + 4 + 2) + (4 + 1));
  uint32_t frame = 0, base_frame = 0;
  // The peek needs no base. A receiver can read from it which base frame the delta was made
  // against, and look that snapshot up before decoding.
  ASSERT_TRUE(NetSimPeekDeltaSnapshot(p.data(), static_cast<int>(p.size()), &frame, &base_frame));
  EXPECT_EQ(frame, 5002u);
  EXPECT_EQ(base_frame, 5000u);
  tNetSimSnapshot out;
  ASSERT_TRUE(NetSimDecodeDeltaSnapshot(&base, p.data(), static_cast<int>(p.size()), &out));
  // The snapshots are compared in their full encoding, so everything that travels is covered,
  // while padding in the structs plays no part.
  uint8_t a[1104], b[1104];
  ASSERT_EQ(NetSimEncodeFullSnapshot(&out, a, sizeof a), 1104);
  ASSERT_EQ(NetSimEncodeFullSnapshot(&cur, b, sizeof b), 1104);
  EXPECT_EQ(std::memcmp(a, b, 1104), 0) << "the delta rebuilds the snapshot";

  // This base has the same contents and differs only in its frame number. The decoder has to go by
  // that number, because a delta applied to the wrong base would give a wrong snapshot without any
  // sign of it.
  tNetSimSnapshot other = base;
  other.iFrame = 4998;
  EXPECT_FALSE(NetSimDecodeDeltaSnapshot(&other, p.data(), static_cast<int>(p.size()), &out)) << "another base";
  std::vector<uint8_t> q = p;
  // The section record takes the first 6 bytes after the header, so car 3's little-endian mask
  // starts at 42 and its highest byte is at 45. Bit 31 stands for no field, and the decoder would
  // not know how many bytes belong to it.
  q[36 + 6 + 3] |= 0x80;  // car 3's field mask with bit 31
  EXPECT_FALSE(NetSimDecodeDeltaSnapshot(&base, q.data(), static_cast<int>(q.size()), &out));
  q = p;
  q.push_back(0);
  EXPECT_FALSE(NetSimDecodeDeltaSnapshot(&base, q.data(), static_cast<int>(q.size()), &out)) << "a byte too many";
  EXPECT_FALSE(NetSimDecodeDeltaSnapshot(&base, p.data(), static_cast<int>(p.size()) - 1, &out)) << "one short";
  q = p;
  // The mask of the moving sections is at byte 34. Bit 8 would be a ninth section, and a snapshot
  // holds eight.
  net_put_u16(q.data() + 34, 0x100);
  EXPECT_FALSE(NetSimDecodeDeltaSnapshot(&base, q.data(), static_cast<int>(q.size()), &out)) << "section mask";

  // Everything changed still fits the reliable layer's limit.
  tNetSimSnapshot all = cur;
  for (int i = 0; i < 16; ++i) {
    tNetSimCarCore& k = all.aCores[i];
    // The eight floats of a core lie one after the other from fWorldPosX on, so a single pointer
    // reaches them all. A field of another type put between them would break this loop.
    float* f = &k.fWorldPosX;
    for (int j = 0; j < 8; ++j) f[j] += 1;
    k.nCurChunk = k.nRefChunk = k.nLastChunk = static_cast<int16_t>(k.nCurChunk + 1);
    k.nWorldRoll = k.nWorldPitch = k.nWorldTravelYaw = 1;
    k.nWorldYaw = static_cast<int16_t>(k.nWorldYaw + 1);
    k.nLifeTimer = k.nSpinRate = 5;
    k.ucHealth = 50;
    k.cLives = 2;
    k.ucLapsDone = k.ucRacePosition = k.ucFlags = k.ucControlOff = 1;
    k.aucReplayStatus[0] = k.aucReplayStatus[1] = k.aucReplayStatus[2] = 1;
    k.cGear = 1;
    k.ucHuman = 2;
    k.ucDriveState = 0;
    k.ucChangeCounter = 1;
  }
  // All eight section places are used and each differs from the base, to come as near as possible
  // to the largest delta.
  for (int i = 0; i < 8; ++i) all.aMoving[i] = {1, -1, 1};
  all.ucMovingSections = 8;
  const int n = static_cast<int>(
      encoded([&](uint8_t* o, int c) { return NetSimEncodeDeltaSnapshot(&base, &all, o, c); }).size());
  EXPECT_GT(n, 36);
  EXPECT_LE(n, NET_DELTA_MAX);
}

// The payload is 8 bytes of head and 100 for each car, its number first and its tail after it: 108
// bytes for one car and 208 for two. The second car's number is therefore at byte 108.
TEST(RaceCodec, OwnCarsNameTwoDifferentCars) {
  tNetOwnCars own{};
  own.iFrame = 42;
  own.ucCount = 2;
  own.aucCars[0] = 3;
  own.aucCars[1] = 4;
  own.aTails[1].fHealth = 75;
  own.aTails[1].nRelYaw = 123;
  std::vector<uint8_t> p = encoded([&](uint8_t* o, int n) { return NetSimEncodeOwnCars(&own, o, n); });
  ASSERT_EQ(p.size(), 208u);
  tNetOwnCars out;
  ASSERT_TRUE(NetSimDecodeOwnCars(p.data(), 208, &out));
  EXPECT_EQ(out.aTails[1].fHealth, 75);
  EXPECT_EQ(out.aTails[1].nRelYaw, 123);
  std::vector<uint8_t> q = p;
  q[108] = 3;  // the second car is the first again
  EXPECT_FALSE(NetSimDecodeOwnCars(q.data(), 208, &out));
  q = p;
  // Byte 8 is the number of the first car, and 16 is one past the last.
  q[8] = 16;
  EXPECT_FALSE(NetSimDecodeOwnCars(q.data(), 208, &out));
  q = p;
  q[5] = 1;
  EXPECT_FALSE(NetSimDecodeOwnCars(q.data(), 208, &out)) << "reserved bytes";
  EXPECT_FALSE(NetSimDecodeOwnCars(p.data(), 108, &out)) << "the length of one car with a count of two";
}

// Each kind has its own rules for car, owner and values, and the rows put good and bad events side
// by side. In the car and owner columns 255 means none: kind 10 passes with car 255 and is refused
// with car 2. Kind 1 passes with value 1 and is refused with 0 or 128.
TEST(RaceCodec, EventRulesByKind) {
  struct tCase {
    uint8_t kind, car, owner;
    int32_t value, value2;
    bool valid;
  } cases[] = {
      {1, 3, 255, 1, 0, true},      {1, 3, 255, 0, 0, false},     {1, 3, 255, 128, 0, false},
      {1, 255, 255, 1, 0, false},   {1, 3, 255, 127, -1, false},  {2, 3, 0, 15, 16, true},
      {2, 3, 0, 16, 1, false},      {2, 3, 0, 0, 0, false},       {3, 3, 0, 2, 1, true},
      {3, 3, 0, 2, 17, false},      {8, 3, 1, -1, 1, true},       {8, 3, 1, 4, 2, true},
      {8, 3, 1, 3, 2, false},       {8, 3, 255, -1, 1, false},    {10, 255, 255, 1, 0, true},
      {10, 255, 255, 3, 0, false},  {10, 2, 255, 1, 0, false},    {11, 255, 255, 7, 3, true},
      {11, 255, 255, 7, 8, false},  {12, 5, 255, -1, 1, true},    {12, 5, 255, 2, 256, false},
      {12, 5, 255, -2, 1, false},   {9, 255, 255, 0, 0, true},    {13, 255, 255, 99, 99, true},
      {14, 255, 255, 0, 0, false},  {0, 255, 255, 0, 0, false},   {1, 16, 255, 1, 0, false},
      {1, 3, 4, 1, 0, false},
  };
  for (const tCase& c : cases) {
    const tNetSimEvent e = {9, 100, c.kind, c.car, c.owner, 0, c.value, c.value2};
    // The encoder checks the event too and returns 0 for a bad one, so the length is also its
    // verdict. Bad rows end there, because there is no payload to decode.
    uint8_t p[20];
    const int n = NetSimEncodeEvent(&e, 16, 4, p, sizeof p);
    EXPECT_EQ(n == 20, c.valid) << "kind " << int(c.kind) << " value " << c.value << "/" << c.value2;
    if (!n) continue;
    tNetSimEvent out;
    EXPECT_TRUE(NetSimDecodeEvent(p, 20, 16, 4, &out));
    EXPECT_EQ(std::memcmp(&out, &e, sizeof e), 0);
    // Byte 11 follows kind, car and owner and has to be zero, so a single bit in it spoils an
    // event that has just been accepted.
    p[11] = 1;
    EXPECT_FALSE(NetSimDecodeEvent(p, 20, 16, 4, &out)) << "byte 11";
  }
  // Kind 9 with these same values is accepted in the table under sequence 9. The refusal here can
  // only come from the sequence 0.
  const tNetSimEvent zero_sequence = {0, 1, 9, 255, 255, 0, 0, 0};
  uint8_t p[20];
  EXPECT_EQ(NetSimEncodeEvent(&zero_sequence, 16, 4, p, sizeof p), 0);
}

TEST(RaceCodec, SectionsAndStageBatchesRefuseAChunkTwice) {
  // The records name chunks 10, 11 and 12 and use grip 13, the highest row that is taken.
  tNetSimChunkState r[3] = {};
  for (int i = 0; i < 3; ++i) {
    r[i].nChunk = static_cast<int16_t>(10 + i);
    r[i].aucValues[0] = 13;
    r[i].aiSurface[1] = -5;
  }
  std::vector<uint8_t> p = encoded([&](uint8_t* o, int n) { return NetSimEncodeSections(70, 5000, r, 3, o, n); });
  // A sections message is a 12-byte header and 18 bytes for each chunk, so record i starts at 12 +
  // 18 * i. The changes below use these offsets.
  ASSERT_EQ(p.size(), 12u + 3 * 18);
  tNetSectionsHeader h;
  tNetSimChunkState out[64];
  ASSERT_TRUE(NetSimDecodeSections(p.data(), static_cast<int>(p.size()), 64, &h, out, 64));
  EXPECT_EQ(h.uiSequence, 70u);
  EXPECT_EQ(out[2].aiSurface[1], -5);
  // The third argument is the track's number of chunks. With 12 chunks the last index is 11, so
  // the record for chunk 12 is refused although the payload itself is sound.
  EXPECT_FALSE(NetSimDecodeSections(p.data(), static_cast<int>(p.size()), 12, &h, out, 64)) << "chunk beyond the track";
  std::vector<uint8_t> q = p;
  q[12 + 18] = 10;  // the second record names chunk 10 again
  EXPECT_FALSE(NetSimDecodeSections(q.data(), static_cast<int>(q.size()), 64, &h, out, 64));
  q = p;
  q[12 + 2] = 14;
  EXPECT_FALSE(NetSimDecodeSections(q.data(), static_cast<int>(q.size()), 64, &h, out, 64)) << "grip row 14";
  q = p;
  q[12 + 5] = 1;
  EXPECT_FALSE(NetSimDecodeSections(q.data(), static_cast<int>(q.size()), 64, &h, out, 64)) << "byte 5";
  EXPECT_EQ(NetSimEncodeSections(0, 5000, r, 3, q.data(), 2048), 0) << "sequence 0";

  // The batch form has the same 18-byte records behind a 4-byte head with no sequence. The rule
  // against naming a chunk twice holds here too, and the second record now starts at 4 + 18.
  p = encoded([&](uint8_t* o, int n) { return NetSimEncodeSectionBatch(r, 3, o, n); });
  ASSERT_EQ(p.size(), 4u + 3 * 18);
  int count = 0;
  EXPECT_TRUE(NetSimDecodeSectionBatch(p.data(), static_cast<int>(p.size()), 64, out, &count));
  EXPECT_EQ(count, 3);
  p[4 + 18] = 10;
  EXPECT_FALSE(NetSimDecodeSectionBatch(p.data(), static_cast<int>(p.size()), 64, out, &count));
}

TEST(RaceCodec, StageRecords) {
  tNetSimStageControl c{};
  c.iFrame = 6000;
  c.uiEventSequence = 30;
  c.iTickCount = 1000;
  c.ucStarted = c.ucRacing = 1;
  c.nAnimAngle = 16383;
  c.usPauseSequence = 2;
  c.ucPhase = 1;
  c.ucCars = 16;
  c.ucCarMessages = 3;
  c.ucSlots = 4;
  // Sixteen cars at up to seven states a message need three messages, 7 + 7 + 2, which is why the
  // count of car messages is 3.
  c.ucSectionMessages = 2;
  std::vector<uint8_t> p = encoded([&](uint8_t* o, int n) { return NetSimEncodeControl(&c, o, n); });
  ASSERT_EQ(p.size(), 80u);
  tNetSimStageControl out;
  ASSERT_TRUE(NetSimDecodeControl(p.data(), 80, &out));
  // The compact record is the part of the control record that NetSimSeedGameState reads when it
  // builds a game state. It has to be the very same bytes, not just equal values.
  uint8_t compact[12];
  NetSimControlCompact(&out, compact);
  EXPECT_EQ(std::memcmp(compact, p.data() + 12, 12), 0) << "bytes 12..23 are the compact record";
  struct tCase {
    int offset;
    uint8_t value;
  } broken[] = {{77, 2}, {77, 4}, {76, 0}, {76, 17}, {78, 0}, {79, 9}, {26, 4}, {27, 2}, {23, 0x40}};
  for (const tCase& b : broken) {
    std::vector<uint8_t> q = p;
    q[static_cast<size_t>(b.offset)] = b.value;
    EXPECT_FALSE(NetSimDecodeControl(q.data(), 80, &out)) << "byte " << b.offset;
  }

  tNetSimCarState states[7] = {};
  // A car message is 2 bytes, the first car and the count, and 160 for each state. Cars 14 and 15
  // are the last two, so a count of 3 would reach car 16.
  std::vector<uint8_t> cars = encoded([&](uint8_t* o, int n) { return NetSimEncodeCarStates(14, 2, states, o, n); });
  ASSERT_EQ(cars.size(), 2u + 2 * 160);
  int first = 0, count = 0;
  tNetSimCarState got[7];
  EXPECT_TRUE(NetSimDecodeCarStates(cars.data(), static_cast<int>(cars.size()), &first, &count, got));
  EXPECT_EQ(NetSimEncodeCarStates(14, 3, states, cars.data(), 2048), 0) << "first car 14 with 3 cars";
  // The count now says three while the bytes hold two states. The decoder must refuse this before
  // it reads past the end.
  cars[1] = 3;
  EXPECT_FALSE(NetSimDecodeCarStates(cars.data(), static_cast<int>(cars.size()), &first, &count, got));

  uint8_t end[4];
  ASSERT_EQ(NetSimEncodeStageEnd(6000, end, 4), 4);
  int32_t frame = 0;
  EXPECT_TRUE(NetSimDecodeStageEnd(end, 4, &frame));
  EXPECT_EQ(frame, 6000);
  EXPECT_FALSE(NetSimDecodeStageEnd(end, 3, &frame));
}

TEST(RaceCodec, StageSlotsAndTheirNames) {
  // Builds a slot as it travels. Clearing it first leaves zeros behind the name, which the name
  // check insists on, and only a slot in use gets a gearbox. A name can be 8 characters at most,
  // which leaves the ninth byte as its end.
  auto slot = [](uint8_t state, uint8_t car1, uint8_t car2, const char* name) {
    tNetLobbySlot s;
    std::memset(&s, 0, sizeof s);
    s.ucState = state;
    s.ucCar1 = car1;
    s.ucCar2 = car2;
    s.ucGearbox = state ? 1 : 0;
    std::memcpy(s.aName, name, std::strlen(name));
    return s;
  };
  EXPECT_TRUE(NetSimCheckName("ABCDEFGH"));
  const char empty[9] = {};
  EXPECT_TRUE(NetSimCheckName(empty));
  // Once a name has ended, the rest must be zeros. Text after the first zero would be invisible to
  // anything that reads the name as a C string, and yet it would be passed on.
  const char gap[9] = {'A', 0, 'B', 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(NetSimCheckName(gap));
  const char control[9] = {'A', 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(NetSimCheckName(control));
  struct tCase {
    // Two slots are needed because one rule spans the table: no car may belong to two slots. A car
    // number of 255 means that the slot has no such car.
    tNetLobbySlot a, b;
    bool valid;
  } cases[] = {
      {slot(4, 0, 255, "ANNA"), slot(0, 255, 255, ""), true},
      {slot(4, 0, 1, "ANNA"), slot(5, 2, 255, "BO"), true},
      {slot(4, 0, 0, "ANNA"), slot(0, 255, 255, ""), false},  // the same car twice in one slot
      {slot(4, 0, 255, "ANNA"), slot(4, 0, 255, "BO"), false},  // one car in two slots
      {slot(1, 0, 255, "ANNA"), slot(0, 255, 255, ""), false},  // state 1 does not exist
      {slot(7, 0, 255, "ANNA"), slot(0, 255, 255, ""), false},
      {slot(4, 16, 255, "ANNA"), slot(0, 255, 255, ""), false},
      {slot(0, 3, 255, ""), slot(0, 255, 255, ""), false},  // an empty slot with a car
  };
  for (const tCase& c : cases) {
    const tNetLobbySlot slots[2] = {c.a, c.b};
    uint8_t p[26];
    // A slot is 13 bytes and the struct is laid out as on the wire, so two of them can be copied
    // straight into the 26-byte payload.
    std::memcpy(p, slots, sizeof p);
    tNetLobbySlot out[16];
    int count = 0;
    EXPECT_EQ(NetSimDecodeSlots(p, 26, out, &count) != 0, c.valid) << int(c.a.ucState) << " " << int(c.a.ucCar1);
    EXPECT_FALSE(NetSimDecodeSlots(p, 25, out, &count)) << "not a multiple of 13";
  }
}

TEST(RaceCodec, PauseRecordsAndBeacons) {
  const tNetPauseRecord r = {65535, 1, 0, 7000};
  uint8_t p[8];
  ASSERT_EQ(NetPauseRecordEncode(&r, p, 8), 8);
  tNetPauseRecord out;
  ASSERT_TRUE(NetPauseRecordDecode(p, 8, &out));
  EXPECT_EQ(out.iFrame, 7000);
  // The paused flag may be 0 or 1 only. It is put back to 1 below, so that the next refusal comes
  // from the sequence 0 alone.
  p[2] = 2;
  EXPECT_FALSE(NetPauseRecordDecode(p, 8, &out));
  p[2] = 1;
  p[0] = p[1] = 0;
  EXPECT_FALSE(NetPauseRecordDecode(p, 8, &out)) << "sequence 0";

  // The negative lead shows that the field keeps its sign. The sequence 65535 is the highest that
  // 16 bits can hold.
  const tNetBeacon b = {5000, 65535, 3, -40};
  uint8_t q[12];
  ASSERT_EQ(NetEncodeBeacon(&b, q, 12), 12);
  tNetBeacon got;
  ASSERT_TRUE(NetDecodeBeacon(q, 12, &got));
  EXPECT_EQ(got.nLead, -40);
  q[11] = 1;
  EXPECT_FALSE(NetDecodeBeacon(q, 12, &got));
}

// The run goes from idle to armed, running and released, and each step is refused out of turn. Its
// state belongs to the whole process, so the test resets it at both ends.
TEST(RaceRun, ArmStartHandOutAndRelease) {
  NetRaceRunReset();
  EXPECT_FALSE(NetRaceRunStart(100)) << "not armed";
  int frame = 0;
  EXPECT_FALSE(NetRaceRunNextFrame(&frame)) << "before the start";
  EXPECT_TRUE(NetRaceRunArm(100));
  EXPECT_FALSE(NetRaceRunArm(100)) << "armed twice";
  // The start must name the frame that was armed. A wrong frame leaves the run armed, so the right
  // start can still follow.
  EXPECT_FALSE(NetRaceRunStart(101));
  EXPECT_EQ(NetRaceRunGetState(), NET_RUN_ARMED);
  EXPECT_TRUE(NetRaceRunStart(100));
  ASSERT_TRUE(NetRaceRunNextFrame(&frame));
  EXPECT_EQ(frame, 100);
  ASSERT_TRUE(NetRaceRunNextFrame(&frame));
  EXPECT_EQ(frame, 101);
  // Only game frame 145 releases the run. 146 comes first on purpose: a test for "145 or later"
  // would release too early here. The released frame is 101, the last one handed out, and not the
  // 145 of the game.
  NetRaceRunOnGameFrame(144);
  NetRaceRunOnGameFrame(146);
  EXPECT_EQ(NetRaceRunGetState(), NET_RUN_RUNNING);
  NetRaceRunOnGameFrame(145);
  EXPECT_EQ(NetRaceRunGetState(), NET_RUN_RELEASED);
  EXPECT_EQ(NetRaceRunReleasedFrame(), 101);
  ASSERT_TRUE(NetRaceRunNextFrame(&frame)) << "released still hands out frames";
  EXPECT_EQ(frame, 102);
  NetRaceRunReset();
  EXPECT_EQ(NetRaceRunGetState(), NET_RUN_IDLE);
}

// Phases go 1, 2, 3, one at a time: skipping, repeating or passing 3 is refused.
TEST(RaceRun, PhasesOnlyStepForwardAndPausesOnlyGetNewer) {
  tNetRacePhase p;
  NetPauseRecordInit(&p);
  EXPECT_FALSE(NetRacePhaseAdvance(&p, 2));
  EXPECT_TRUE(NetRacePhaseAdvance(&p, 1));
  EXPECT_FALSE(NetRacePhaseAdvance(&p, 1));
  EXPECT_TRUE(NetRacePhaseAdvance(&p, 2));
  EXPECT_TRUE(NetRacePhaseAdvance(&p, 3));
  EXPECT_FALSE(NetRacePhaseAdvance(&p, 4));
  // Pause sequences are 16 bits and wrap, so newer means less than half the range ahead. From 0,
  // 65535 is one step back and refused, while 32000 is ahead. From there 64000 is another 32000
  // ahead, which a direct step from 0 could not reach. From 65535, 1 is two ahead.
  EXPECT_FALSE(NetPauseRecordAccept(&p, 65535, 1)) << "65535 comes before 0";
  EXPECT_TRUE(NetPauseRecordAccept(&p, 32000, 1));
  EXPECT_TRUE(NetPauseRecordAccept(&p, 64000, 1));
  EXPECT_TRUE(NetPauseRecordAccept(&p, 65535, 1));
  EXPECT_TRUE(NetPauseRecordAccept(&p, 1, 0)) << "1 is newer than 65535";
  EXPECT_FALSE(NetPauseRecordAccept(&p, 1, 1)) << "the same sequence again";
  EXPECT_FALSE(NetPauseRecordAccept(&p, 65534, 1)) << "an old record";
  // The sequence 2 would be new, but the paused value 2 is neither 0 nor 1. Sequence 0 is never
  // valid in a record.
  EXPECT_FALSE(NetPauseRecordAccept(&p, 2, 2));
  EXPECT_FALSE(NetPauseRecordAccept(&p, 0, 1));
  // The last record accepted was sequence 1 with paused 0, so the refused ones after it must have
  // left the state as it was.
  EXPECT_EQ(p.ucPaused, 0);
}

}  // namespace
