// Wire formats of the rendezvous protocol (RVZ1: game directory, join
// brokering, relay allocation), of LAN discovery (LND1) and of connection
// probes (PNC1), with the 85-byte game information record and the 24-byte
// address record they carry. Every decoder checks the whole message before
// it copies anything out and rejects it whole; reserved bytes must be 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/net_address.h"

constexpr uint32_t NET_RVZ_MAGIC = 0x52565A31;  // "1ZVR" on the wire
constexpr uint32_t NET_LND_MAGIC = 0x4C4E4431;  // "1DNL"
constexpr uint32_t NET_PNC_MAGIC = 0x504E4331;  // "1CNP"
constexpr int NET_RVZ_HEADER = 28;
constexpr int NET_RVZ_MAX_PAYLOAD = 1172;
constexpr int NET_GAME_INFO_SIZE = 85;
constexpr int NET_ADDRESS_RECORD_SIZE = 24;
constexpr int NET_RVZ_MAX_OWN_ADDRESSES = 7;
constexpr int NET_RVZ_MAX_CANDIDATES = 8;
constexpr int NET_RVZ_PAGE_GAMES = 12;
constexpr int NET_RVZ_MAX_PAGES = 43;
constexpr int NET_RVZ_MAX_GAMES = 512;
constexpr uint32_t NET_RVZ_LIFETIME_MS = 30000;
constexpr int NET_LND_QUERY_SIZE = 24;
constexpr int NET_LND_REPLY_SIZE = 93;
constexpr int NET_PNC_SIZE = 20;

// RVZ1 message types.
enum : uint8_t {
  NET_RVZ_REGISTER = 1,
  NET_RVZ_REGISTERED = 2,
  NET_RVZ_REFRESH = 3,
  NET_RVZ_LEAVE = 4,
  NET_RVZ_DIRECTORY_QUERY = 5,
  NET_RVZ_DIRECTORY_PAGE = 6,
  NET_RVZ_ACKNOWLEDGED = 7,
  NET_RVZ_ERROR = 8,
  NET_RVZ_ADDRESS_QUERY = 9,
  NET_RVZ_GAME_ADDRESS = 10,
  NET_RVZ_JOIN_REQUEST = 11,
  NET_RVZ_JOIN_FORWARDED = 12,
  NET_RVZ_JOIN_ANSWER = 13,
  NET_RVZ_RELAY_REQUEST = 14,
  NET_RVZ_RELAY_FOR_HOST = 15,
  NET_RVZ_RELAY_FOR_JOINER = 16,
  NET_RVZ_RELAY_LIMIT = 17,
};

// Error codes of type 8.
enum : uint32_t {
  NET_RVZ_ERROR_MALFORMED = 1,
  NET_RVZ_ERROR_TABLE_FULL = 2,
  NET_RVZ_ERROR_TOO_MANY_REGISTRATIONS = 3,
  NET_RVZ_ERROR_NOT_FOUND = 4,
  NET_RVZ_ERROR_NO_UNIQUE_ID = 5,
};

// LND1 kinds and PNC1 kinds.
constexpr uint8_t NET_LND_QUERY = 1;
constexpr uint8_t NET_LND_REPLY = 2;
constexpr uint8_t NET_PNC_PROBE = 1;
constexpr uint8_t NET_PNC_ANSWER = 2;

// The game information record; the text fields keep their exact wire
// bytes (terminator and padding included), so a record round-trips.
struct tNetGameInfo {
  uint32_t uiGameId;
  uint16_t usPort;
  uint16_t usTickRate;  // 36, 50 or 100
  uint8_t ucPlayers;
  uint8_t ucMaxPlayers;
  uint8_t ucFlags;  // 0..7; bit 2 while the race runs
  char szTitle[32];
  char szTrackLabel[26];
  char szSessionName[16];  // zero-padded, not necessarily terminated
};

constexpr uint8_t NET_GAME_FLAG_RACING = 4;

// A parsed RVZ1 message; the payload points into the datagram.
struct tNetRvzMessage {
  uint16_t usSequence;
  uint64_t ullSessionId;
  uint8_t ucType;
  const uint8_t* pPayload;
  uint16_t usPayloadLength;
};

// Header and payload; the total length, or 0 when the payload is 1173 bytes
// or more, the capacity is below length + 28, the type is 0, or a payload of
// non-zero length is missing.
int NetRvzBuildMessage(uint8_t* out, int capacity, uint16_t sequence, uint64_t session_id, uint8_t type,
                       const uint8_t* payload, int length);
bool NetRvzParseMessage(const uint8_t* bytes, int length, tNetRvzMessage* out);

// Address records: family 4 or 6, port not 0, family 4 with scope 0 and
// zeros after the fourth address byte.
bool NetRvzAddressFromRecord(tNetAddress* out, const uint8_t* record);
void NetRvzAddressToRecord(uint8_t* record, const tNetAddress* address);
// A list of `count` records is valid when every record is and none repeats.
bool NetRvzAddressListValid(const uint8_t* records, int count);

// The record's own rules (tick rate, players, flags, the three texts); the
// game id and port are not looked at.
bool NetRvzGameInfoFieldsValid(const tNetGameInfo* info);
// The client's rule: the fields, and a game id and port other than 0.
bool NetRvzGameInfoValid(const tNetGameInfo* info);
void NetRvzCopyGameInfo(tNetGameInfo* out, const tNetGameInfo* in);
void NetRvzGameInfoClear(tNetGameInfo* out, const tNetGameInfo* in);
void NetRvzGameInfoEncode(uint8_t* out, const tNetGameInfo* info);
void NetRvzGameInfoDecode(tNetGameInfo* out, const uint8_t* bytes);
// Text of 1..`max` printable characters (32..126) without gaps, then zeros
// to the end of the field of `size` bytes (`max` may equal `size`).
bool NetRvzTextValid(const char* field, int size, int max);

// ---- payloads ----
// Each Encode writes the payload and returns its length (0 when the record
// cannot be sent as given); each Decode checks a payload of that type as a
// whole, with the rules that hold whoever receives it.

// 1 register: host token not 0, game information with the record's fields
// valid and game id 0, 0..7 own addresses.
struct tNetRvzRegister {
  uint64_t ullHostToken;
  tNetGameInfo info;
  int nAddresses;
  tNetAddress aAddresses[NET_RVZ_MAX_OWN_ADDRESSES];
};
int NetRvzEncodeRegister(uint8_t* out, const tNetRvzRegister* in);
bool NetRvzDecodeRegister(const uint8_t* payload, int length, tNetRvzRegister* out);

// 2 registration accepted and 7 acknowledged: game id and lifetime.
struct tNetRvzLease {
  uint32_t uiGameId;
  uint32_t uiLifetimeMs;
};
int NetRvzEncodeLease(uint8_t* out, const tNetRvzLease* in);
// A game id other than 0 and a lifetime of 30000 ms: for type 2 nothing
// else; for type 7 also 0 (the acknowledgement of a leave). Any other type
// is refused.
bool NetRvzDecodeLease(const uint8_t* payload, int length, uint8_t type, tNetRvzLease* out);
// The rules of either type, for a receiver that does not tell them apart.
bool NetRvzDecodeLease(const uint8_t* payload, int length, tNetRvzLease* out);

// 3 refresh: the game information (checked by its receiver against the
// registration).
int NetRvzEncodeRefresh(uint8_t* out, const tNetGameInfo* info);
bool NetRvzDecodeRefresh(const uint8_t* payload, int length, tNetGameInfo* out);

// 4 leave, 8 error, 9 game address query: one 32-bit number.
int NetRvzEncodeU32(uint8_t* out, uint32_t value);
bool NetRvzDecodeU32(const uint8_t* payload, int length, uint32_t* out);
// 8 error: one of the codes 1..5.
bool NetRvzDecodeError(const uint8_t* payload, int length, uint32_t* code);

// 5 directory query: filter flag 0 or 1; with the filter a key of 1..16
// printable characters without gaps.
struct tNetRvzDirectoryQuery {
  uint16_t usPage;
  uint8_t ucFilter;
  char szKey[16];
};
int NetRvzEncodeDirectoryQuery(uint8_t* out, const tNetRvzDirectoryQuery* in);
bool NetRvzDecodeDirectoryQuery(const uint8_t* payload, int length, tNetRvzDirectoryQuery* out);

// 6 directory page: at most 43 pages, 512 games and 12 records, the more
// flag set exactly when pages follow, every record valid for a client.
struct tNetRvzDirectoryPage {
  uint16_t usPage;
  uint16_t usPageCount;
  uint16_t usGameCount;
  uint8_t ucCount;
  uint8_t ucMore;
  tNetGameInfo aGames[NET_RVZ_PAGE_GAMES];
};
int NetRvzEncodeDirectoryPage(uint8_t* out, const tNetRvzDirectoryPage* in);
bool NetRvzDecodeDirectoryPage(const uint8_t* payload, int length, tNetRvzDirectoryPage* out);

// 10 game address: game id and an address of family 4 or 6.
struct tNetRvzGameAddress {
  uint32_t uiGameId;
  tNetAddress address;
};
int NetRvzEncodeGameAddress(uint8_t* out, const tNetRvzGameAddress* in);
bool NetRvzDecodeGameAddress(const uint8_t* payload, int length, tNetRvzGameAddress* out);

// 11 join request (0..7 addresses), 12 join forwarded and 13 join answer
// (1..8 candidates): game id and join token not 0, a valid list, the
// records beyond the count all zero.
struct tNetRvzJoin {
  uint32_t uiGameId;
  uint64_t ullJoinToken;
  int nAddresses;
  tNetAddress aAddresses[NET_RVZ_MAX_CANDIDATES];
};
int NetRvzEncodeJoin(uint8_t* out, uint8_t type, const tNetRvzJoin* in);
bool NetRvzDecodeJoin(const uint8_t* payload, int length, uint8_t type, tNetRvzJoin* out);

// 14 relay request: game id and join token (a token of 0 is the server's
// "not found", so it passes here).
struct tNetRvzRelayRequest {
  uint32_t uiGameId;
  uint64_t ullJoinToken;
};
int NetRvzEncodeRelayRequest(uint8_t* out, const tNetRvzRelayRequest* in);
bool NetRvzDecodeRelayRequest(const uint8_t* payload, int length, tNetRvzRelayRequest* out);

// 15 relay for the host and 16 relay for the joiner: relay session id and
// relay token not 0, the other member's address record.
struct tNetRvzRelayAllocation {
  uint32_t uiGameId;
  uint32_t uiRelaySessionId;
  uint64_t ullRelayToken;
  tNetAddress peer;
};
int NetRvzEncodeRelayAllocation(uint8_t* out, const tNetRvzRelayAllocation* in);
bool NetRvzDecodeRelayAllocation(const uint8_t* payload, int length, tNetRvzRelayAllocation* out);

// 17 relay limit reached: relay session id and direction 0 or 1.
struct tNetRvzRelayLimit {
  uint32_t uiRelaySessionId;
  uint8_t ucDirection;
};
int NetRvzEncodeRelayLimit(uint8_t* out, const tNetRvzRelayLimit* in);
bool NetRvzDecodeRelayLimit(const uint8_t* payload, int length, tNetRvzRelayLimit* out);

// ---- LAN discovery ----
// Query: filter flag 0 or 1; with the filter a valid key (without it the
// key is not looked at). Reply: a game information record valid for a client.
int NetLndBuildQuery(uint8_t* out, uint8_t filter, const char* key16);
bool NetLndParseQuery(const uint8_t* bytes, int length, uint8_t* filter_out, char* key16_out);
int NetLndBuildReply(uint8_t* out, const tNetGameInfo* info);
bool NetLndParseReply(const uint8_t* bytes, int length, tNetGameInfo* out);

// ---- probes ----
struct tNetProbe {
  uint32_t uiGameId;
  uint64_t ullJoinToken;
  uint8_t ucKind;  // 1 probe, 2 answer
};
int NetPncBuild(uint8_t* out, const tNetProbe* in);
bool NetPncParse(const uint8_t* bytes, int length, tNetProbe* out);
