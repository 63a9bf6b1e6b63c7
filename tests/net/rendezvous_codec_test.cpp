// The RVZ1, LND1 and PNC1 codecs: round trips of valid messages and a
// rejection table of single faults, each applied to a valid message.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/net_wire.h"
#include "net/rendezvous_codec.h"

namespace {

// Every field satisfies the codec's rules, so a test can break one at a time. The zero
// initialisation is needed: bytes after the end of a string must be 0 to be valid, and
// szSessionName gets no terminator from memcpy. Id 0 gives the form a registration uses.
tNetGameInfo sample_game(uint32_t id = 7) {
  tNetGameInfo g{};
  g.uiGameId = id;
  g.usPort = 7777;
  g.usTickRate = 36;
  g.ucPlayers = 2;
  g.ucMaxPlayers = 8;
  g.ucFlags = NET_GAME_FLAG_RACING;
  std::strcpy(g.szTitle, "ALICE'S GAME");
  std::strcpy(g.szTrackLabel, "TRACK 3");
  std::memcpy(g.szSessionName, "FRIDAY", 6);
  return g;
}

tNetAddress address(const char* text) {
  tNetAddress a{};
  EXPECT_TRUE(net_endpoint_parse(&a, text, 0)) << text;
  return a;
}

using tBytes = std::vector<uint8_t>;
using tMutation = std::function<void(tBytes&)>;
struct tFault {
  const char* what;
  tMutation change;
};

// Every fault applied alone to the valid bytes must make `decode` refuse them.
void expect_refused(const tBytes& valid, const std::function<bool(const tBytes&)>& decode,
                    const std::vector<tFault>& faults) {
  // If the unchanged message were refused, every fault below would be refused too and prove
  // nothing. The assertion leaves only this helper; the calling test carries on.
  ASSERT_TRUE(decode(valid)) << "the valid message itself";
  for (const tFault& f : faults) {
    // A fresh copy for each fault keeps them from adding up.
    tBytes b = valid;
    f.change(b);
    EXPECT_FALSE(decode(b)) << f.what;
  }
}

tMutation set_byte(size_t at, uint8_t value) {
  // Captured by value, because the change runs later, when at and value no longer exist. The
  // offset is not checked, so it must lie inside the message.
  return [=](tBytes& b) { b[at] = value; };
}
tMutation set_u16(size_t at, uint16_t value) {
  return [=](tBytes& b) { net_put_u16(&b[at], value); };
}
tMutation grow(int n) {
  // A negative n shortens: grow(-1) makes 264 bytes of 265. Added bytes are 0. The sum is done in
  // int so that a negative n works, and is cast back to size_t at the end.
  return [=](tBytes& b) { b.resize(static_cast<size_t>(static_cast<int>(b.size()) + n)); };
}

}  // namespace

TEST(RvzMessage, HeaderRoundTripAndRefusals) {
  const uint8_t payload[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  uint8_t out[NET_MAX_DATAGRAM];
  int n = NetRvzBuildMessage(out, sizeof out, 0xBEEF, 0x0102030405060708ull, NET_RVZ_DIRECTORY_QUERY, payload, 11);
  ASSERT_EQ(n, 39);
  // The magic is a 32-bit number stored low byte first, so the text RVZ1 appears reversed in
  // memory.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "1ZVR");
  tNetRvzMessage m;
  ASSERT_TRUE(NetRvzParseMessage(out, n, &m));
  EXPECT_EQ(m.usSequence, 0xBEEF);
  EXPECT_EQ(m.ullSessionId, 0x0102030405060708ull);
  EXPECT_EQ(m.ucType, NET_RVZ_DIRECTORY_QUERY);
  EXPECT_EQ(m.usPayloadLength, 11);
  // The payload is not copied: pPayload points into the datagram, which must live as long as the
  // message is used.
  EXPECT_EQ(m.pPayload, out + 28);

  std::vector<uint8_t> big(NET_RVZ_MAX_PAYLOAD + 1);
  // A result of 0 means that the message was refused. The header takes 28 bytes, so the largest
  // payload, 1172 bytes, fills the 1200-byte datagram exactly. One byte more is refused, as is a
  // buffer of 38 bytes for a 39-byte message. A null payload is accepted only with length 0.
  EXPECT_EQ(NetRvzBuildMessage(out, sizeof out, 1, 0, 1, big.data(), NET_RVZ_MAX_PAYLOAD + 1), 0);
  EXPECT_EQ(NetRvzBuildMessage(out, sizeof out, 1, 0, 1, big.data(), NET_RVZ_MAX_PAYLOAD), NET_MAX_DATAGRAM);
  EXPECT_EQ(NetRvzBuildMessage(out, 38, 1, 0, 1, payload, 11), 0);
  EXPECT_EQ(NetRvzBuildMessage(out, sizeof out, 1, 0, 0, payload, 11), 0);
  EXPECT_EQ(NetRvzBuildMessage(out, sizeof out, 1, 0, 1, nullptr, 11), 0);
  EXPECT_EQ(NetRvzBuildMessage(out, sizeof out, 1, 0, 1, nullptr, 0), 28);

  n = NetRvzBuildMessage(out, sizeof out, 1, 0, NET_RVZ_LEAVE, payload, 11);
  // The type is byte 22 and the payload length is in bytes 24 and 25. Bytes 6 to 11, 23, 26 and 27
  // have to stay 0.
  expect_refused(tBytes(out, out + n), [](const tBytes& b) {
    tNetRvzMessage m;
    return NetRvzParseMessage(b.data(), static_cast<int>(b.size()), &m);
  },
                 {
                     {"length field 10 with 11 bytes after the header", set_u16(24, 10)},
                     {"length field 12 with 11 bytes", set_u16(24, 12)},
                     {"magic", set_byte(0, 0x30)},
                     {"byte 20 not 1", set_byte(20, 2)},
                     {"byte 21 not 1", set_byte(21, 0)},
                     {"type 0", set_byte(22, 0)},
                     {"bytes 6..7", set_byte(7, 1)},
                     {"bytes 8..11", set_byte(10, 1)},
                     {"byte 23", set_byte(23, 1)},
                     {"bytes 26..27", set_byte(26, 1)},
                     {"27 bytes", [](tBytes& b) { b.resize(27); }},
                     {"1201 bytes", [](tBytes& b) {
                        b.resize(1201);
                        // 1201 less the 28 header bytes is 1173, so the length field agrees with
                        // the size and only the upper limit can refuse the message.
                        net_put_u16(&b[24], 1173);
                      }},
                 });
}

TEST(RvzAddressRecord, RulesAndLists) {
  uint8_t rec[24];
  tNetAddress back;
  // The second address carries a scope, which has to survive the trip; the table below refuses one
  // for family 4.
  for (const char* text : {"10.1.2.3:7000", "[fe80::5%3]:9", "[2001:db8::1]:1"}) {
    tNetAddress a = address(text);
    NetRvzAddressToRecord(rec, &a);
    ASSERT_TRUE(NetRvzAddressFromRecord(&back, rec)) << text;
    EXPECT_TRUE(net_endpoint_equal(&a, &back)) << text;
  }
  tNetAddress v4 = address("10.1.2.3:7000");
  NetRvzAddressToRecord(rec, &v4);
  // A record is 24 bytes: family at 0, a reserved byte, port at 2, scope at 4 and the address from
  // 8. Family 4 uses bytes 8 to 11 and leaves the rest 0. The decoder is given no length, so its
  // caller must supply all 24 bytes.
  expect_refused(tBytes(rec, rec + 24), [](const tBytes& b) {
    tNetAddress a;
    return NetRvzAddressFromRecord(&a, b.data());
  },
                 {
                     {"family 4 with a scope", set_byte(4, 1)},
                     {"family 4 with a fifth address byte", set_byte(12, 1)},
                     {"family 4 with the last address byte", set_byte(23, 1)},
                     {"port 0", set_u16(2, 0)},
                     {"family 5", set_byte(0, 5)},
                     {"family 0", set_byte(0, 0)},
                     {"reserved byte", set_byte(1, 1)},
                 });
  uint8_t list[3 * 24];
  tNetAddress a1 = address("10.0.0.1:1"), a2 = address("10.0.0.1:2");
  NetRvzAddressToRecord(list, &a1);
  NetRvzAddressToRecord(list + 24, &a2);
  // The repeat is the first record again, two places on, so comparing neighbours alone would miss
  // it. The first two records differ only in port and count as different.
  NetRvzAddressToRecord(list + 48, &a1);
  EXPECT_TRUE(NetRvzAddressListValid(list, 2));
  EXPECT_FALSE(NetRvzAddressListValid(list, 3));  // a repeat
}

TEST(RvzGameInfo, FieldRules) {
  const tNetGameInfo good = sample_game();
  EXPECT_TRUE(NetRvzGameInfoValid(&good));
  // Each case changes a fresh copy of the good game, and several come in pairs on either side of a
  // limit. A 32-byte title holds 31 characters and a terminator, a track label 25 and a
  // terminator, while a session name may fill all 16 bytes without one.
  struct tCase {
    const char* what;
    std::function<void(tNetGameInfo&)> change;
    bool valid;
  } cases[] = {
      {"tick rate 50", [](tNetGameInfo& g) { g.usTickRate = 50; }, true},
      {"tick rate 40", [](tNetGameInfo& g) { g.usTickRate = 40; }, false},
      {"no players", [](tNetGameInfo& g) { g.ucPlayers = 0; }, false},
      {"more players than the maximum", [](tNetGameInfo& g) { g.ucPlayers = 9; }, false},
      {"maximum 16", [](tNetGameInfo& g) { g.ucMaxPlayers = 16; }, true},
      {"maximum 17", [](tNetGameInfo& g) { g.ucMaxPlayers = 17; }, false},
      {"flags 7", [](tNetGameInfo& g) { g.ucFlags = 7; }, true},
      {"flags 8", [](tNetGameInfo& g) { g.ucFlags = 8; }, false},
      {"title of 31", [](tNetGameInfo& g) { std::memset(g.szTitle, 'A', 31); }, true},
      {"title of 32 (no terminator)", [](tNetGameInfo& g) { std::memset(g.szTitle, 'A', 32); }, false},
      {"empty title", [](tNetGameInfo& g) { std::memset(g.szTitle, 0, 32); }, false},
      {"title with a gap", [](tNetGameInfo& g) { g.szTitle[15] = 'X'; }, false},
      {"title with a control character", [](tNetGameInfo& g) { g.szTitle[0] = '\t'; }, false},
      {"title with character 127", [](tNetGameInfo& g) { g.szTitle[0] = 127; }, false},
      {"track label of 25", [](tNetGameInfo& g) { std::memset(g.szTrackLabel, 'T', 25); }, true},
      {"track label of 26", [](tNetGameInfo& g) { std::memset(g.szTrackLabel, 'T', 26); }, false},
      {"session name of 16", [](tNetGameInfo& g) { std::memset(g.szSessionName, 'S', 16); }, true},
      {"empty session name", [](tNetGameInfo& g) { std::memset(g.szSessionName, 0, 16); }, false},
      {"game id 0", [](tNetGameInfo& g) { g.uiGameId = 0; }, false},
      {"port 0", [](tNetGameInfo& g) { g.usPort = 0; }, false},
  };
  for (const tCase& c : cases) {
    tNetGameInfo g = good;
    c.change(g);
    EXPECT_EQ(NetRvzGameInfoValid(&g), c.valid) << c.what;
  }
  tNetGameInfo registration = good;
  // A host has no id yet when it registers, so NetRvzGameInfoFieldsValid accepts 0 where
  // NetRvzGameInfoValid refuses it.
  registration.uiGameId = 0;
  EXPECT_TRUE(NetRvzGameInfoFieldsValid(&registration));

  uint8_t wire[NET_GAME_INFO_SIZE];
  NetRvzGameInfoEncode(wire, &good);
  tNetGameInfo back, copy, cleared;
  NetRvzGameInfoDecode(&back, wire);
  // The comparison covers the whole struct and back starts uninitialised, so decoding has to write
  // the zeros behind each string as well as the text.
  EXPECT_EQ(std::memcmp(&back, &good, sizeof back), 0);
  NetRvzCopyGameInfo(&copy, &good);
  // The pattern makes a byte that NetRvzGameInfoClear leaves untouched show up in the comparison.
  // Given a source, the function ends with a full copy of it.
  std::memset(&cleared, 0x55, sizeof cleared);
  NetRvzGameInfoClear(&cleared, &good);
  EXPECT_EQ(std::memcmp(&copy, &good, sizeof copy), 0);
  EXPECT_EQ(std::memcmp(&cleared, &good, sizeof cleared), 0);
}

TEST(RvzPayloads, RegisterAndJoin) {
  tNetRvzRegister reg{};
  reg.ullHostToken = 0xABCDEFull;
  reg.info = sample_game(0);
  reg.nAddresses = 2;
  reg.aAddresses[0] = address("192.168.1.5:7777");
  reg.aAddresses[1] = address("[fd00::5]:7777");
  uint8_t buf[NET_RVZ_MAX_PAYLOAD];
  // The size is fixed although only two addresses are set: 8 bytes of token, 85 of game, a count
  // with 3 bytes of padding and room for 7 records of 24, so 8 + 85 + 4 + 168 = 265.
  ASSERT_EQ(NetRvzEncodeRegister(buf, &reg), 265);
  tNetRvzRegister back;
  ASSERT_TRUE(NetRvzDecodeRegister(buf, 265, &back));
  EXPECT_EQ(back.nAddresses, 2);
  EXPECT_TRUE(net_endpoint_equal(&back.aAddresses[1], &reg.aAddresses[1]));
  // The count is at 93 and the records start at 97. A count of 3 fails because the third record is
  // all zeros, which means family 0. A stray byte there with a count of 2 fails because unused
  // records must be 0.
  expect_refused(tBytes(buf, buf + 265), [](const tBytes& b) {
    tNetRvzRegister r;
    return NetRvzDecodeRegister(b.data(), static_cast<int>(b.size()), &r);
  },
                 {
                     {"host token 0", [](tBytes& b) { std::memset(&b[0], 0, 8); }},
                     {"a game id", set_byte(8, 1)},
                     {"tick rate", set_u16(8 + 6, 37)},
                     {"count 8", set_byte(93, 8)},
                     {"count 3 with two records", set_byte(93, 3)},
                     {"padding after the count", set_byte(95, 1)},
                     {"bytes in a record beyond the count", set_byte(97 + 2 * 24 + 5, 1)},
                     {"two equal records", [](tBytes& b) { std::memcpy(&b[97 + 24], &b[97], 24); }},
                     {"264 bytes", grow(-1)},
                 });

  tNetRvzJoin join{};
  join.uiGameId = 99;
  join.ullJoinToken = 0x7777ull;
  join.nAddresses = 3;
  join.aAddresses[0] = address("10.0.0.1:1");
  join.aAddresses[1] = address("10.0.0.2:1");
  join.aAddresses[2] = address("[fe80::1%2]:1");
  // 4 bytes of id, 8 of token, a count with 3 bytes of padding and 8 records of 24 make 208,
  // whatever the count.
  ASSERT_EQ(NetRvzEncodeJoin(buf, NET_RVZ_JOIN_REQUEST, &join), 208);
  tNetRvzJoin jb;
  ASSERT_TRUE(NetRvzDecodeJoin(buf, 208, NET_RVZ_JOIN_REQUEST, &jb));
  EXPECT_EQ(jb.nAddresses, 3);
  auto decode_request = [](const tBytes& b) {
    tNetRvzJoin j;
    return NetRvzDecodeJoin(b.data(), static_cast<int>(b.size()), NET_RVZ_JOIN_REQUEST, &j);
  };
  // The count is byte 12 and the records start at 16. A request may name at most 7 addresses,
  // though the message has room for 8.
  expect_refused(tBytes(buf, buf + 208), decode_request,
                 {
                     {"bytes in the fifth record", set_byte(16 + 4 * 24 + 8, 1)},
                     {"game id 0", [](tBytes& b) { std::memset(&b[0], 0, 4); }},
                     {"join token 0", [](tBytes& b) { std::memset(&b[4], 0, 8); }},
                     {"count 8 in a request", set_byte(12, 8)},
                     {"padding", set_byte(15, 1)},
                     {"a bad record within the count", set_u16(16 + 24 + 2, 0)},
                 });
  // Forwarded joins and answers carry 1..8 candidates.
  join.nAddresses = 0;
  EXPECT_EQ(NetRvzEncodeJoin(buf, NET_RVZ_JOIN_ANSWER, &join), 0);
  join.nAddresses = 8;
  // The eight addresses must differ, since a repeat makes the list invalid.
  for (int i = 0; i < 8; i++) join.aAddresses[i] = address(("10.0.1." + std::to_string(i + 1) + ":5").c_str());
  ASSERT_EQ(NetRvzEncodeJoin(buf, NET_RVZ_JOIN_ANSWER, &join), 208);
  EXPECT_TRUE(NetRvzDecodeJoin(buf, 208, NET_RVZ_JOIN_ANSWER, &jb));
  EXPECT_TRUE(NetRvzDecodeJoin(buf, 208, NET_RVZ_JOIN_FORWARDED, &jb));
  // The same bytes pass as an answer or a forwarded join and fail as a request: the type passed in
  // selects the limit on the count.
  EXPECT_FALSE(NetRvzDecodeJoin(buf, 208, NET_RVZ_JOIN_REQUEST, &jb));
  buf[12] = 0;
  // The records are cleared along with the count; otherwise the leftover bytes would be reason
  // enough to refuse, and the count of 0 would not be tested.
  std::memset(buf + 16, 0, 8 * 24);
  EXPECT_FALSE(NetRvzDecodeJoin(buf, 208, NET_RVZ_JOIN_ANSWER, &jb));
  EXPECT_FALSE(NetRvzDecodeJoin(buf, 208, NET_RVZ_RELAY_REQUEST, &jb));
}

TEST(RvzPayloads, DirectoryQueriesAndPages) {
  tNetRvzDirectoryQuery q{};
  q.usPage = 2;
  q.ucFilter = 1;
  std::memcpy(q.szKey, "FRIDAY", 6);
  uint8_t buf[NET_RVZ_MAX_PAYLOAD];
  ASSERT_EQ(NetRvzEncodeDirectoryQuery(buf, &q), 20);
  auto decode_query = [](const tBytes& b) {
    tNetRvzDirectoryQuery d;
    return NetRvzDecodeDirectoryQuery(b.data(), static_cast<int>(b.size()), &d);
  };
  expect_refused(tBytes(buf, buf + 20), decode_query,
                 {
                     {"filter flag 2", set_byte(2, 2)},
                     {"byte 3", set_byte(3, 1)},
                     {"key with a gap", set_byte(4 + 8, 'X')},
                     {"empty key with the filter", [](tBytes& b) { std::memset(&b[4], 0, 16); }},
                     {"21 bytes", grow(1)},
                 });
  tBytes unfiltered(buf, buf + 20);
  unfiltered[2] = 0;
  unfiltered[4 + 8] = 'X';  // without the filter the key is not looked at
  EXPECT_TRUE(decode_query(unfiltered));

  // Page 1 of 3 (more follow) with two games.
  tNetRvzDirectoryPage page{};
  // Pages count from 0, so page 1 of 3 has one after it and ucMore must be 1. On page 2 the same
  // flag is wrong, as the first fault shows.
  page.usPage = 1;
  page.usPageCount = 3;
  page.usGameCount = 30;
  page.ucCount = 2;
  page.ucMore = 1;
  page.aGames[0] = sample_game(11);
  page.aGames[1] = sample_game(12);
  int n = NetRvzEncodeDirectoryPage(buf, &page);
  ASSERT_EQ(n, 8 + 2 * 85);
  tNetRvzDirectoryPage back;
  ASSERT_TRUE(NetRvzDecodeDirectoryPage(buf, n, &back));
  EXPECT_EQ(back.aGames[1].uiGameId, 12u);
  auto decode_page = [](const tBytes& b) {
    tNetRvzDirectoryPage p;
    return NetRvzDecodeDirectoryPage(b.data(), static_cast<int>(b.size()), &p);
  };
  // The header takes 8 bytes and each game 85, so the second game starts at 8 + 85 = 93. With 12
  // games a page, 512 games need 43 pages (42 x 12 = 504, and 8 left over), which fits the refusal
  // of 513 games and 44 pages.
  expect_refused(tBytes(buf, buf + n), decode_page,
                 {
                     {"more pages set on the last page", set_u16(0, 2)},
                     {"more pages clear while pages follow", set_byte(7, 0)},
                     {"44 pages", set_u16(2, 44)},
                     {"513 games", set_u16(4, 513)},
                     {"n = 13", set_byte(6, 13)},
                     {"n larger than the records", set_byte(6, 3)},
                     {"a game without id", [](tBytes& b) { std::memset(&b[8 + 85], 0, 4); }},
                     {"a game without port", set_u16(8 + 4, 0)},
                 });
  // Thirteen records never pass, even with a matching length.
  tBytes thirteen(8 + 13 * 85);
  // The valid page header is kept and only its count raised. 8 + 13 x 85 = 1113 bytes is still
  // below the payload limit of 1172, so the total size is no reason to refuse it.
  std::memcpy(thirteen.data(), buf, 8);
  thirteen[6] = 13;
  for (int i = 0; i < 13; i++) NetRvzGameInfoEncode(&thirteen[8 + i * 85], &page.aGames[0]);
  EXPECT_FALSE(decode_page(thirteen));
  // Page 0 of 0 with no records is valid, so an empty directory is an answer and not a fault.
  tBytes empty = {0, 0, 0, 0, 0, 0, 0, 0};  // no games at all
  EXPECT_TRUE(decode_page(empty));
}

TEST(RvzPayloads, SmallMessages) {
  uint8_t buf[NET_GAME_INFO_SIZE];
  tNetRvzGameAddress ga{};
  ga.uiGameId = 5;
  ga.address = address("[fe80::9%7]:7777");
  // Not the 24-byte record used elsewhere: the address takes 28 bytes here, after a 4-byte id,
  // with padding at 5 to 7 and 10 to 11.
  ASSERT_EQ(NetRvzEncodeGameAddress(buf, &ga), 32);
  tNetRvzGameAddress gb;
  ASSERT_TRUE(NetRvzDecodeGameAddress(buf, 32, &gb));
  EXPECT_TRUE(net_endpoint_equal(&gb.address, &ga.address));
  expect_refused(tBytes(buf, buf + 32), [](const tBytes& b) {
    tNetRvzGameAddress g;
    return NetRvzDecodeGameAddress(b.data(), static_cast<int>(b.size()), &g);
  },
                 {{"family 5", set_byte(4, 5)}, {"bytes 5..7", set_byte(6, 1)}, {"bytes 10..11", set_byte(11, 1)}, {"31 bytes", grow(-1)}});

  tNetRvzRelayAllocation ra{};
  ra.uiGameId = 5;
  ra.uiRelaySessionId = 77;
  ra.ullRelayToken = 0x99ull;
  ra.peer = address("10.2.2.2:6000");
  // Game id, session id, an 8-byte token and a 24-byte address record: 4 + 4 + 8 + 24 = 40, so the
  // peer's port is at 16 + 2.
  ASSERT_EQ(NetRvzEncodeRelayAllocation(buf, &ra), 40);
  tNetRvzRelayAllocation rb;
  ASSERT_TRUE(NetRvzDecodeRelayAllocation(buf, 40, &rb));
  EXPECT_EQ(rb.uiRelaySessionId, 77u);
  expect_refused(tBytes(buf, buf + 40), [](const tBytes& b) {
    tNetRvzRelayAllocation a;
    return NetRvzDecodeRelayAllocation(b.data(), static_cast<int>(b.size()), &a);
  },
                 {{"relay session 0", [](tBytes& b) { std::memset(&b[4], 0, 4); }},
                  {"relay token 0", [](tBytes& b) { std::memset(&b[8], 0, 8); }},
                  {"peer port 0", set_u16(16 + 2, 0)}});

  tNetRvzRelayLimit lim{77, 1};
  ASSERT_EQ(NetRvzEncodeRelayLimit(buf, &lim), 8);
  expect_refused(tBytes(buf, buf + 8), [](const tBytes& b) {
    tNetRvzRelayLimit l;
    return NetRvzDecodeRelayLimit(b.data(), static_cast<int>(b.size()), &l);
  },
                 {{"direction 2", set_byte(4, 2)}, {"padding", set_byte(7, 1)}});

  tNetRvzLease lease{5, NET_RVZ_LIFETIME_MS}, lb;
  ASSERT_EQ(NetRvzEncodeLease(buf, &lease), 8);
  EXPECT_TRUE(NetRvzDecodeLease(buf, 8, &lb));
  EXPECT_EQ(lb.uiLifetimeMs, 30000u);
  EXPECT_FALSE(NetRvzDecodeLease(buf, 9, &lb));
  // Registration accepted (2) and acknowledged (7): game id not 0, the
  // lifetime 30000, or 0 for the acknowledgement of a leave.
  const struct {
    uint32_t id, lifetime;
    bool registered, acknowledged;
  } leases[] = {{5, 30000, true, true}, {5, 0, false, true}, {0, 30000, false, false},
                {5, 29999, false, false}, {5, 60000, false, false}};
  for (const auto& c : leases) {
    tNetRvzLease in{c.id, c.lifetime};
    ASSERT_EQ(NetRvzEncodeLease(buf, &in), 8);
    EXPECT_EQ(NetRvzDecodeLease(buf, 8, NET_RVZ_REGISTERED, &lb), c.registered) << c.id << " " << c.lifetime;
    EXPECT_EQ(NetRvzDecodeLease(buf, 8, NET_RVZ_ACKNOWLEDGED, &lb), c.acknowledged) << c.id << " " << c.lifetime;
    // A refresh carries no lease, so this overload refuses even {5, 30000}, which both other types
    // accept.
    EXPECT_FALSE(NetRvzDecodeLease(buf, 8, NET_RVZ_REFRESH, &lb));
  }
  uint32_t code;
  ASSERT_EQ(NetRvzEncodeU32(buf, NET_RVZ_ERROR_NOT_FOUND), 4);
  EXPECT_TRUE(NetRvzDecodeU32(buf, 4, &code));
  EXPECT_EQ(code, 4u);
  EXPECT_FALSE(NetRvzDecodeU32(buf, 5, &code));
  // Error codes 1..5 only.
  for (uint32_t c : {0u, 1u, 5u, 6u, 0xFFFFFFFFu}) {
    ASSERT_EQ(NetRvzEncodeU32(buf, c), 4);
    EXPECT_EQ(NetRvzDecodeError(buf, 4, &code), c >= 1 && c <= 5) << c;
  }
  EXPECT_FALSE(NetRvzDecodeError(buf, 3, &code));
  tNetRvzRelayRequest rq{5, 0}, rqb;  // token 0 is the server's "not found", not malformed
  ASSERT_EQ(NetRvzEncodeRelayRequest(buf, &rq), 12);
  EXPECT_TRUE(NetRvzDecodeRelayRequest(buf, 12, &rqb));
  EXPECT_FALSE(NetRvzDecodeRelayRequest(buf, 11, &rqb));
  // Unlike a registration, a refresh carries the game's id; its payload is just the 85 bytes of
  // game info.
  tNetGameInfo refresh = sample_game(), rfb;
  ASSERT_EQ(NetRvzEncodeRefresh(buf, &refresh), 85);
  EXPECT_TRUE(NetRvzDecodeRefresh(buf, 85, &rfb));
  buf[6] = 1;  // tick rate 1
  EXPECT_FALSE(NetRvzDecodeRefresh(buf, 85, &rfb));
}

TEST(LanDiscovery, QueriesAndReplies) {
  uint8_t buf[NET_LND_REPLY_SIZE];
  char key[16] = {'F', 'R', 'I', 'D', 'A', 'Y'};
  ASSERT_EQ(NetLndBuildQuery(buf, 1, key), 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "1DNL");
  uint8_t filter;
  char got[16];
  ASSERT_TRUE(NetLndParseQuery(buf, 24, &filter, got));
  EXPECT_EQ(filter, 1);
  EXPECT_EQ(std::memcmp(got, key, 16), 0);
  auto decode_query = [](const tBytes& b) {
    // Null outputs ask only for the verdict, and the parser has to accept them.
    return NetLndParseQuery(b.data(), static_cast<int>(b.size()), nullptr, nullptr);
  };
  expect_refused(tBytes(buf, buf + 24), decode_query,
                 {{"version 2", set_byte(4, 2)},
                  {"kind 2", set_byte(5, 2)},
                  {"filter 2", set_byte(6, 2)},
                  {"byte 7", set_byte(7, 1)},
                  {"key with a gap", set_byte(8 + 10, 'Z')},
                  {"25 bytes", grow(1)},
                  {"magic", set_byte(3, 0)}});

  tNetGameInfo g = sample_game(0x1234);
  // An 8-byte header, as in the query, comes before the 85 bytes of game info, which puts the game
  // id at 8.
  ASSERT_EQ(NetLndBuildReply(buf, &g), 93);
  tNetGameInfo back;
  ASSERT_TRUE(NetLndParseReply(buf, 93, &back));
  EXPECT_EQ(back.uiGameId, 0x1234u);
  expect_refused(tBytes(buf, buf + 93), [](const tBytes& b) {
    tNetGameInfo i;
    return NetLndParseReply(b.data(), static_cast<int>(b.size()), &i);
  },
                 {{"filter byte in a reply", set_byte(6, 1)},
                  {"kind 1", set_byte(5, 1)},
                  {"game id 0", [](tBytes& b) { std::memset(&b[8], 0, 4); }},
                  {"92 bytes", grow(-1)}});
}

TEST(Probes, RoundTripAndRefusals) {
  tNetProbe p{42, 0x1122334455667788ull, NET_PNC_ANSWER}, back;
  uint8_t buf[NET_PNC_SIZE];
  // 4 bytes of magic, 4 of game id, 8 of token, the kind at 16 and 3 bytes of padding make 20.
  ASSERT_EQ(NetPncBuild(buf, &p), 20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "1CNP");
  ASSERT_TRUE(NetPncParse(buf, 20, &back));
  EXPECT_EQ(back.ullJoinToken, p.ullJoinToken);
  EXPECT_EQ(back.ucKind, NET_PNC_ANSWER);
  expect_refused(tBytes(buf, buf + 20), [](const tBytes& b) {
    tNetProbe q;
    return NetPncParse(b.data(), static_cast<int>(b.size()), &q);
  },
                 {{"kind 3", set_byte(16, 3)}, {"kind 0", set_byte(16, 0)}, {"padding", set_byte(19, 1)}, {"21 bytes", grow(1)}, {"magic", set_byte(0, 0)}});
  // The builder answers an unknown kind with 0, so it refuses what the parser would refuse on the
  // other side.
  p.ucKind = 3;
  EXPECT_EQ(NetPncBuild(buf, &p), 0);
}
