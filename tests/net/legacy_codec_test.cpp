// The legacy LAN protocol's wire format: the header's command letters, the
// init and player-information records field by field, every command's
// payload size, the records a receiver refuses, the control-word masks and
// the wrap-safe comparison of the 16-bit tick numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "net/legacy_protocol.h"
#include "net/net_wire.h"

namespace {

// Pins the wire format byte by byte: records are encoded into raw buffers that are read at fixed
// offsets, then decoded, so an encoder and decoder that agree on a wrong layout still fail. One
// shared init sample supplies both the layout test and the refusal test, which spoils copies of
// its encoding. The later tests feed bit patterns and tick pairs straight to the masking and
// comparing functions. The tests keep no state between them and need no socket.
std::string command_letters(int command) {
  uint8_t h[LEGACY_HEADER_SIZE];
  const tLegacyNetHeader header = LegacyHeaderMake(command, 3, 0x1234);
  LegacyHeaderEncode(h, &header);
  return std::string(reinterpret_cast<const char*>(h + 4), 4);
}

TEST(LegacyCodec, TheCommandFieldIsFourLettersAndOnlyTickCommandsCarryAFrame) {
  EXPECT_EQ(command_letters(0), "aclh");
  EXPECT_EQ(command_letters(7), "hclh");
  EXPECT_EQ(command_letters(19), "tclh");
  for (int n = 0; n < LEGACY_COMMAND_COUNT; n++) {
    uint8_t h[LEGACY_HEADER_SIZE];
    // Frame 300 is 0x012C, so both bytes of the 16-bit field carry something and a truncated or
    // swapped write would show.
    const tLegacyNetHeader made = LegacyHeaderMake(n, 9, 300);
    LegacyHeaderEncode(h, &made);
    EXPECT_EQ(net_get_u32(h), 0u) << n;  // reserved
    EXPECT_EQ(h[8], 9) << n;
    EXPECT_EQ(h[9], 0) << n;
    // A frame number does not imply a payload: command 17 carries one although its payload size is
    // 0.
    const bool framed = n == 5 || n == 17 || n == 19;
    EXPECT_EQ(net_get_u16(h + 10), framed ? 300 : 0) << n;
    tLegacyNetHeader read;
    LegacyHeaderDecode(&read, h);
    EXPECT_EQ(LegacyHeaderCommand(&read), n);
  }
  tLegacyNetHeader other{};
  other.uiCommand = 0x805D5036u;  // the number the start-up hands to the no-op command base
  EXPECT_EQ(LegacyHeaderCommand(&other), -1);
  // The command number is added to the base and lands in the first letter, 'a' for 0 up to 't' for
  // 19, so base + 20 is the first value past the table.
  other.uiCommand = LEGACY_COMMAND_BASE + 20;
  EXPECT_EQ(LegacyHeaderCommand(&other), -1);
}

TEST(LegacyCodec, EveryCommandHasItsPayloadSize) {
  // The index is the command number. A size of 0 is a known command with an empty payload, while
  // -1 means there is no such command, so callers must not treat the two alike.
  const int sizes[LEGACY_COMMAND_COUNT] = {484, 0, 14, 0, 6, 64, 0, 4, 1, 292, 16, 0, 0, 0, 0, 4, 4, 0, 48, 1};
  for (int n = 0; n < LEGACY_COMMAND_COUNT; n++) EXPECT_EQ(LegacyPayloadSize(n, false), sizes[n]) << n;
  // Command 5 normally carries sixteen 4-byte words, 64 bytes; two words make 8.
  EXPECT_EQ(LegacyPayloadSize(5, true), 8);  // the link game's two columns
  EXPECT_EQ(LegacyPayloadSize(20, false), -1);
  EXPECT_EQ(LegacyPayloadSize(-1, false), -1);
}

tLegacyInitRecord sample_init() {
  tLegacyInitRecord r{};
  r.address.uiAddress = 0x0100000A;  // 10.0.0.1 in network order
  r.address.usPort = 7778;
  std::strcpy(r.szName, "RACER");
  r.iNetworkOn = 3;
  r.iInitSeq = 41;
  r.iCar = 12;
  // 25 is the highest track the decoder takes; the refusal test shows 26 turned away.
  r.iTrack = 25;
  r.iGameType = 2;
  r.iManual = 2;
  // The difficulty sits in the low bits: 5 passes here despite the higher bits, while a plain 6 in
  // this field is refused.
  r.iOptions = 0x1FF05;
  r.iRacers = 8;
  r.iDamage = 1;
  r.iStarted = -1;
  r.iInitCode = -667;
  r.iConfigureOption = 1;
  r.iDetailBit = 1;
  r.iChampContinue = 666;
  r.iNetSlot = -1;
  for (int i = 0; i < 16; i++) std::snprintf(r.aComputerNames[i], 9, "COMP%02d", i);
  std::strcpy(r.szCommunityName, "HILLS.TRK");
  r.uiCommunityCrc = 0xDEADBEEF;
  r.uiTrackCrc = 0xCAFEF00D;
  return r;
}

TEST(LegacyCodec, TheInitRecordFieldsLieWhereTheWireHasThem) {
  const tLegacyInitRecord r = sample_init();
  uint8_t b[LEGACY_INIT_SIZE];
  LegacyInitEncode(b, &r);
  // 7778 is 0x1E62, so its low byte 0x62 goes first; the address keeps its network order.
  EXPECT_EQ(std::memcmp(b, "\x0a\x00\x00\x01\x62\x1e", 6), 0);  // 10.0.0.1, port 7778 little-endian
  for (int i = 6; i < 16; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 16), "RACER");
  // The five letters end at byte 20; the rest of the nine-byte name and three bytes of padding up
  // to the number at 28 must go out as zeros.
  for (int i = 21; i < 28; i++) EXPECT_EQ(b[i], 0) << i;
  const struct {
    int offset;
    int32_t value;
  } numbers[] = {{28, 3}, {32, 41}, {36, 12},   {40, 25}, {44, 2}, {48, 2},   {52, 0x1FF05}, {56, 8},
                 {60, 1}, {64, -1}, {68, -667}, {72, 1},  {76, 1}, {80, 666}, {84, -1}};
  for (const auto& n : numbers) EXPECT_EQ(static_cast<int32_t>(net_get_u32(b + n.offset)), n.value) << n.offset;
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 88), "COMP00");
  // Sixteen names of nine bytes follow each other without padding: the last starts at 223 and ends
  // at 232, where the community name begins.
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 88 + 9 * 15), "COMP15");
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 232), "HILLS.TRK");
  EXPECT_EQ(net_get_u32(b + 476), 0xDEADBEEFu);
  EXPECT_EQ(net_get_u32(b + 480), 0xCAFEF00Du);

  tLegacyInitRecord back;
  ASSERT_TRUE(LegacyInitDecode(&back, b));
  // Encoding the decoded record again compares all its bytes at once, so a field the decoder
  // dropped or altered shows up without a check of its own.
  uint8_t again[LEGACY_INIT_SIZE];
  LegacyInitEncode(again, &back);
  EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
}

TEST(LegacyCodec, ThePlayerInformationFieldsLieWhereTheWireHasThem) {
  tLegacyPlayerInfo r{};
  std::strcpy(r.szName, "EIGHTCHR");
  r.iCar = 7;
  r.iTrack = 3;
  r.iGameType = 1;
  r.iManual = 2;
  r.iDifficulty = 5;
  r.iRacers = 16;
  // 0x40 is a flag beside the damage mode. The mode alone is range-checked, so 0x42 passes
  // although a plain 3 is refused.
  r.iDamage = 2 | 0x40;
  std::strcpy(r.szCommunityName, "");
  r.uiCommunityCrc = 0;
  r.uiTrackCrc = 0x12345678;
  uint8_t b[LEGACY_PLAYER_INFO_SIZE];
  LegacyPlayerInfoEncode(b, &r);
  EXPECT_STREQ(reinterpret_cast<const char*>(b), "EIGHTCHR");
  // Eight letters and their zero fill bytes 0 to 8; three bytes of padding align the first number
  // at 12.
  for (int i = 9; i < 12; i++) EXPECT_EQ(b[i], 0) << i;
  const int32_t numbers[] = {7, 3, 1, 2, 5, 16, 0x42};
  for (int i = 0; i < 7; i++) EXPECT_EQ(static_cast<int32_t>(net_get_u32(b + 12 + 4 * i)), numbers[i]) << i;
  EXPECT_EQ(b[40], 0);
  EXPECT_EQ(net_get_u32(b + 284), 0u);
  EXPECT_EQ(net_get_u32(b + 288), 0x12345678u);
  tLegacyPlayerInfo back;
  ASSERT_TRUE(LegacyPlayerInfoDecode(&back, b));
  EXPECT_STREQ(back.szName, "EIGHTCHR");
  EXPECT_EQ(back.iDamage, 0x42);
}

TEST(LegacyCodec, TheSmallRecordsAndTheirTexts) {
  // Lap record: a name of nine letters (the protocol's bounded copy) is
  // taken by its first eight.
  uint8_t lap[LEGACY_LAP_RECORD_SIZE] = {};
  const float time = 61.5f;
  std::memcpy(lap, &time, 4);
  // The name field is ten bytes, 4 to 13. Nine letters leave byte 13 at the zero set above, which
  // is what makes this name acceptable.
  std::memcpy(lap + 4, "NINELETTR", 9);
  net_put_u16(lap + 14, static_cast<uint16_t>(-1));
  tLegacyLapRecord r;
  ASSERT_TRUE(LegacyLapRecordDecode(&r, lap));
  EXPECT_EQ(r.fTime, 61.5f);
  EXPECT_STREQ(r.szName, "NINELETT");
  EXPECT_EQ(r.sCar, -1);
  // Left unset on purpose of the check below: byte 13 is zero only if the encoder writes it.
  uint8_t encoded[LEGACY_LAP_RECORD_SIZE];
  LegacyLapRecordEncode(encoded, &r);
  EXPECT_EQ(encoded[13], 0);
  EXPECT_EQ(static_cast<int16_t>(net_get_u16(encoded + 14)), -1);

  tLegacyChatRecord chat{};
  std::strcpy(chat.szText, "SEE YOU AT THE FINISH");
  std::strcpy(chat.szName, "ONE");
  chat.iNetSlot = 3;
  uint8_t c[LEGACY_CHAT_SIZE];
  LegacyChatEncode(c, &chat);
  EXPECT_STREQ(reinterpret_cast<const char*>(c), "SEE YOU AT THE FINISH");
  EXPECT_STREQ(reinterpret_cast<const char*>(c + 32), "ONE");
  EXPECT_EQ(net_get_u32(c + 44), 3u);

  // A preset message may fill its fourteen bytes; the screen keeps thirteen.
  uint8_t m[LEGACY_MESSAGE_SIZE];
  // Copies the letters without the literal's own zero, so the message arrives unterminated and the
  // decoder has to cut it to make room for one.
  std::memcpy(m, "FOURTEEN CHARS", 14);
  char text[LEGACY_MESSAGE_SIZE];
  ASSERT_TRUE(LegacyMessageDecode(text, m));
  EXPECT_STREQ(text, "FOURTEEN CHAR");

  uint8_t control[LEGACY_CONTROL_SIZE];
  // -512 is the tag a slave sends when no sync checksum waits; being negative, it also shows that
  // the sign survives the 16-bit field.
  LegacyControlEncode(control, 0x10020ABCu, -512);
  uint32_t word;
  int16_t tag;
  LegacyControlDecode(&word, &tag, control);
  EXPECT_EQ(word, 0x10020ABCu);
  EXPECT_EQ(tag, -512);
}

// Every record is refused whole when a text is not terminated or not
// printable, or a number lies outside its range.
TEST(LegacyCodec, RecordsWithBadTextsOrNumbersAreRefusedWhole) {
  const tLegacyInitRecord good = sample_init();
  uint8_t base[LEGACY_INIT_SIZE];
  LegacyInitEncode(base, &good);
  // The inner lambda captures by value because it outlives this call's offset and value.
  auto put = [](int offset, int32_t value) {
    return [=](uint8_t* b) { net_put_u32(b + offset, static_cast<uint32_t>(value)); };
  };
  const struct {
    const char* what;
    std::function<void(uint8_t*)> spoil;
  } init_cases[] = {
      {"name without its zero", [](uint8_t* b) { std::memset(b + 16, 'A', 9); }},
      {"name with a control character", [](uint8_t* b) { b[17] = 0x07; }},
      {"computer name without its zero", [](uint8_t* b) { std::memset(b + 88 + 9 * 4, 'A', 9); }},
      {"community name with a byte above 126", [](uint8_t* b) { b[234] = 0xE9; }},
      {"community name without its zero", [](uint8_t* b) { std::memset(b + 232, 'X', LEGACY_COMMUNITY_NAME); }},
      {"track 0", put(40, 0)},
      {"track 26", put(40, 26)},
      {"game type 3", put(44, 3)},
      {"no racers", put(56, 0)},
      {"17 racers", put(56, 17)},
      {"damage 3", put(60, 3)},
      {"difficulty 6", put(52, 6)},
  };
  for (const auto& c : init_cases) {
    uint8_t b[LEGACY_INIT_SIZE];
    std::memcpy(b, base, sizeof b);
    c.spoil(b);
    tLegacyInitRecord out;
    // The fill pattern exposes partial writes: the damage at 60 lies after the track at 40, so a
    // decoder storing fields as it checked them would already have replaced iTrack.
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_FALSE(LegacyInitDecode(&out, b)) << c.what;
    EXPECT_EQ(out.iTrack, 0x5A5A5A5A) << c.what << ": nothing is written";
  }

  tLegacyPlayerInfo info{};
  std::strcpy(info.szName, "P");
  // Track and racers cannot stay zero like the other numbers, since zero is itself refused for
  // both and would hide what each case tests.
  info.iTrack = 1;
  info.iRacers = 16;
  uint8_t p[LEGACY_PLAYER_INFO_SIZE];
  LegacyPlayerInfoEncode(p, &info);
  const struct {
    int offset;
    int32_t value;
  } info_cases[] = {{16, 0}, {16, 26}, {20, 3}, {28, 6}, {32, 0}, {36, 3}};
  for (const auto& c : info_cases) {
    uint8_t b[LEGACY_PLAYER_INFO_SIZE];
    std::memcpy(b, p, sizeof b);
    net_put_u32(b + c.offset, static_cast<uint32_t>(c.value));
    tLegacyPlayerInfo back;
    EXPECT_FALSE(LegacyPlayerInfoDecode(&back, b)) << c.offset << " " << c.value;
  }

  uint8_t lap[LEGACY_LAP_RECORD_SIZE] = {};
  std::memset(lap + 4, 'N', 10);  // no zero before the car
  tLegacyLapRecord r;
  EXPECT_FALSE(LegacyLapRecordDecode(&r, lap));
  // The name is made valid again so that only the time can cause the next refusal. NaN compares
  // false with any number, so a plain test for too small or too large would let it through.
  std::memset(lap + 4, 0, 10);
  const float nan = std::nanf("");
  std::memcpy(lap, &nan, 4);
  EXPECT_FALSE(LegacyLapRecordDecode(&r, lap));

  uint8_t chat[LEGACY_CHAT_SIZE] = {};
  std::memset(chat, 'C', LEGACY_CHAT_TEXT);
  tLegacyChatRecord cr;
  EXPECT_FALSE(LegacyChatDecode(&cr, chat));

  uint8_t m[LEGACY_MESSAGE_SIZE] = {'H', 'I', '\n'};
  char text[LEGACY_MESSAGE_SIZE];
  EXPECT_FALSE(LegacyMessageDecode(text, m));
}

TEST(LegacyCodec, ControlWordsFromTheNetworkKeepOnlyTheBitsTheirSenderMaySet) {
  const uint32_t steering = 0x8123, pedals = 0x000F0000u, cheat = 0x00200000u, orders = 0x03C00000u;
  const uint32_t leave = 0x04000000u, leaving_master = 0x08000000u, halt = 0x10000000u, throttle = 0x20000000u;
  // These bits are dropped whoever sends them.
  const uint32_t never = 0x00100000u | 0x40000000u | 0x80000000u;
  const uint32_t everything = steering | pedals | cheat | orders | leave | leaving_master | halt | throttle | never;
  // A slave also loses the leaving-master and halt bits: 0xFFFF8123 becomes 0x27EF8123 here and
  // 0x3FEF8123 for a master.
  EXPECT_EQ(LegacyMaskSlaveWord(everything), steering | pedals | cheat | orders | leave | throttle);
  EXPECT_EQ(LegacyMaskMasterWord(everything),
            steering | pedals | cheat | orders | leave | leaving_master | halt | throttle);
}

TEST(LegacyCodec, TickNumbersCompareAcrossTheWrapOfTheirSixteenBits) {
  // The expected tick is a full 32-bit count, the received one only its low 16 bits, so the order
  // follows from their difference modulo 65536 read as signed. For 200000 the low bits are 3392
  // and the received 2392 gives -1000, behind. A lead of 500 is still AHEAD; 501 is FAR_AHEAD,
  // which the race treats as a sync error.
  const struct {
    uint16_t received;
    int32_t expected;
    tLegacyTickOrder order;
  } cases[] = {
      {7, 7, tLegacyTickOrder::EQUAL},
      {10, 7, tLegacyTickOrder::AHEAD},
      {507, 7, tLegacyTickOrder::AHEAD},
      {508, 7, tLegacyTickOrder::FAR_AHEAD},
      {6, 7, tLegacyTickOrder::BEHIND},
      {0, 65535, tLegacyTickOrder::AHEAD},  // the next tick after the wrap
      {0, 65536, tLegacyTickOrder::EQUAL},  // tick 65536 goes out as 0
      {65535, 65536, tLegacyTickOrder::BEHIND},
      {static_cast<uint16_t>(70000 + 500), 70000, tLegacyTickOrder::AHEAD},
      {static_cast<uint16_t>(70000 + 501), 70000, tLegacyTickOrder::FAR_AHEAD},
      {static_cast<uint16_t>(200000 - 1000), 200000, tLegacyTickOrder::BEHIND},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LegacyCompareTick(c.received, c.expected), c.order) << c.received << " vs " << c.expected;
}

}  // namespace
