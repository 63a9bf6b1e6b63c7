/*
 * Converts between the structs of the network protocol and their fixed byte layouts, and rejects
 * input that breaks a layout. For server messages a sender encodes a payload and wraps it with
 * NetRvzBuildMessage; a receiver runs NetRvzParseMessage first and then hands the payload to the
 * decoder for its type. LAN discovery and probe datagrams carry their own magic and skip that
 * envelope. No state is kept between calls. The payload encoders take no capacity, so the caller's
 * buffer must hold the whole layout, and those that can refuse return 0. The public decoders that
 * return bool write their output only on success.
 */
#include "net/rendezvous_codec.h"

#include <cstring>

#include "net/net_wire.h"

// ---- RVZ1 header ----

int NetRvzBuildMessage(uint8_t* out, int capacity, uint16_t sequence, uint64_t session_id, uint8_t type,
                       const uint8_t* payload, int length) {
  // The length is bounded before the header size is added to it, so the capacity test cannot
  // overflow. Type 0 is refused here because the parser rejects it as well.
  if (!out || length < 0 || length > NET_RVZ_MAX_PAYLOAD || capacity < length + NET_RVZ_HEADER || type == 0) return 0;
  if (length > 0 && !payload) return 0;
  // Clearing the whole header first leaves bytes 6 to 11, 23, 26 and 27 at zero, which
  // NetRvzParseMessage insists on.
  std::memset(out, 0, NET_RVZ_HEADER);
  net_put_u32(out, NET_RVZ_MAGIC);
  net_put_u16(out + 4, sequence);
  net_put_u64(out + 12, session_id);
  out[20] = 1;
  out[21] = 1;
  out[22] = type;
  net_put_u16(out + 24, static_cast<uint16_t>(length));
  if (length) std::memcpy(out + NET_RVZ_HEADER, payload, static_cast<size_t>(length));
  return NET_RVZ_HEADER + length;
}

// Checks the envelope only: sequence, session id and type are handed on for the caller to match.
// No payload bytes are copied, so the result is usable only while the datagram buffer stays alive
// and unchanged.
bool NetRvzParseMessage(const uint8_t* bytes, int length, tNetRvzMessage* out) {
  if (!bytes || !out || length < NET_RVZ_HEADER || length > NET_MAX_DATAGRAM) return false;
  if (net_get_u32(bytes) != NET_RVZ_MAGIC) return false;
  if (net_get_u16(bytes + 6) || net_get_u32(bytes + 8) || bytes[23] || net_get_u16(bytes + 26)) return false;
  if (bytes[20] != 1 || bytes[21] != 1 || bytes[22] == 0) return false;
  const int payload = net_get_u16(bytes + 24);
  // The stated payload must fill the datagram exactly; a truncated message and one with trailing
  // bytes both fail.
  if (payload > NET_RVZ_MAX_PAYLOAD || NET_RVZ_HEADER + payload != length) return false;
  out->usSequence = net_get_u16(bytes + 4);
  out->ullSessionId = net_get_u64(bytes + 12);
  out->ucType = bytes[22];
  out->pPayload = bytes + NET_RVZ_HEADER;
  out->usPayloadLength = static_cast<uint16_t>(payload);
  return true;
}

// ---- address records ----

bool NetRvzAddressFromRecord(tNetAddress* out, const uint8_t* record) {
  if (!out || !record) return false;
  const uint8_t family = record[0];
  const uint16_t port = net_get_u16(record + 2);
  const uint32_t scope = net_get_u32(record + 4);
  // Family 0 fails here, so an all-zero filler record never decodes as an address.
  if ((family != 4 && family != 6) || record[1] != 0 || port == 0) return false;
  // An IPv4 address uses only record bytes 8 to 11. Scope and bytes 12 to 23 must be zero, so one
  // IPv4 endpoint has exactly one encoding.
  if (family == 4 && (scope != 0 || !net_all_zero(record + 12, 12))) return false;
  *out = tNetAddress{};
  out->ucFamily = family;
  out->usPort = port;
  out->uiScope = scope;
  std::memcpy(out->aAddress, record + 8, 16);
  return true;
}

// A null address leaves an all-zero record, which NetRvzAddressFromRecord rejects.
void NetRvzAddressToRecord(uint8_t* record, const tNetAddress* a) {
  if (!record) return;
  std::memset(record, 0, NET_ADDRESS_RECORD_SIZE);
  if (!a) return;
  record[0] = a->ucFamily;
  net_put_u16(record + 2, a->usPort);
  // For IPv4 the scope and the last 12 address bytes are not copied, even if the struct holds
  // values there, because the decoder demands zeros in those places.
  if (a->ucFamily == 4) {
    std::memcpy(record + 8, a->aAddress, 4);
  } else {
    net_put_u32(record + 4, a->uiScope);
    std::memcpy(record + 8, a->aAddress, 16);
  }
}

// Decodes `count` records of a list into `out`: every one valid, none
// repeated.
static bool decode_address_list(const uint8_t* records, int count, tNetAddress* out) {
  // Entries are written as they are decoded, so a failure leaves `out` partly filled. Callers pass
  // scratch or a local struct for that reason.
  for (int i = 0; i < count; i++) {
    if (!NetRvzAddressFromRecord(&out[i], records + i * NET_ADDRESS_RECORD_SIZE)) return false;
    // Each record is compared with the ones before it. With the largest list of 8 records that is
    // at most 28 comparisons.
    for (int j = 0; j < i; j++)
      if (net_endpoint_equal(&out[i], &out[j])) return false;
  }
  return true;
}

bool NetRvzAddressListValid(const uint8_t* records, int count) {
  tNetAddress scratch[NET_RVZ_MAX_CANDIDATES];
  // The count is limited to the size of `scratch` before anything is decoded into it.
  if (!records || count < 0 || count > NET_RVZ_MAX_CANDIDATES) return false;
  return decode_address_list(records, count, scratch);
}

// ---- game information ----

bool NetRvzTextValid(const char* field, int size, int max) {
  // Counts the leading printable ASCII characters. The rest of the field must then be zero: "AB"
  // followed by zeros passes, while "AB", a zero and "C" fails. Bytes above 126 end the run
  // whether char is signed or not.
  int n = 0;
  while (n < size && field[n] >= 32 && field[n] <= 126) n++;
  // Empty text is refused. When `max` is `size` - 1 a terminating zero is guaranteed; when they
  // are equal the text may fill the field and have no terminator.
  if (n < 1 || n > max) return false;
  for (int i = n; i < size; i++)
    if (field[i]) return false;
  return true;
}

// Leaves the game id and the port unchecked, since registrations and refreshes are held to this
// weaker rule. NetRvzGameInfoValid adds both for directory entries and LAN replies.
bool NetRvzGameInfoFieldsValid(const tNetGameInfo* g) {
  if (!g) return false;
  if (g->usTickRate != 36 && g->usTickRate != 50 && g->usTickRate != 100) return false;
  if (g->ucMaxPlayers < 1 || g->ucMaxPlayers > 16) return false;
  // A game has at least one player, and the count may equal the maximum but not exceed it.
  if (g->ucPlayers < 1 || g->ucPlayers > g->ucMaxPlayers) return false;
  if (g->ucFlags > 7) return false;
  // Title and track label always keep a terminating zero. The session name may use all 16 bytes,
  // so it must be read with its length and not as a C string.
  return NetRvzTextValid(g->szTitle, 32, 31) && NetRvzTextValid(g->szTrackLabel, 26, 25) &&
         NetRvzTextValid(g->szSessionName, 16, 16);
}

bool NetRvzGameInfoValid(const tNetGameInfo* g) {
  return g && g->uiGameId != 0 && g->usPort != 0 && NetRvzGameInfoFieldsValid(g);
}

void NetRvzCopyGameInfo(tNetGameInfo* out, const tNetGameInfo* in) {
  // Copying a struct onto itself is skipped because memcpy does not allow overlapping ranges.
  if (out && in && out != in) std::memcpy(out, in, sizeof *out);
}

void NetRvzGameInfoClear(tNetGameInfo* out, const tNetGameInfo* in) {
  if (!out) return;
  // Must come before the memset, which would otherwise wipe the source when both pointers are the
  // same. A null `in` leaves `out` all zero.
  if (out == in) return;
  std::memset(out, 0, sizeof *out);
  NetRvzCopyGameInfo(out, in);
}

// Writes 85 bytes field by field, so struct padding never reaches the wire. Text fields are copied
// at full width, and their unused tails must already be zero for the receiver to accept them.
void NetRvzGameInfoEncode(uint8_t* out, const tNetGameInfo* g) {
  net_put_u32(out, g->uiGameId);
  net_put_u16(out + 4, g->usPort);
  net_put_u16(out + 6, g->usTickRate);
  out[8] = g->ucPlayers;
  out[9] = g->ucMaxPlayers;
  out[10] = g->ucFlags;
  std::memcpy(out + 11, g->szTitle, 32);
  std::memcpy(out + 43, g->szTrackLabel, 26);
  std::memcpy(out + 69, g->szSessionName, 16);
}

// Only unpacks; the values are unchecked until the caller runs one of the validity functions. The
// caller must also have made sure that 85 bytes are present.
void NetRvzGameInfoDecode(tNetGameInfo* out, const uint8_t* in) {
  *out = tNetGameInfo{};
  out->uiGameId = net_get_u32(in);
  out->usPort = net_get_u16(in + 4);
  out->usTickRate = net_get_u16(in + 6);
  out->ucPlayers = in[8];
  out->ucMaxPlayers = in[9];
  out->ucFlags = in[10];
  std::memcpy(out->szTitle, in + 11, 32);
  std::memcpy(out->szTrackLabel, in + 43, 26);
  std::memcpy(out->szSessionName, in + 69, 16);
}

// ---- payloads ----

// Writes `count` address records followed by zero records up to `slots`.
static void encode_address_list(uint8_t* out, const tNetAddress* list, int count, int slots) {
  // The whole slot area is cleared first because the decoder requires the slots after `count` to
  // be zero.
  std::memset(out, 0, static_cast<size_t>(slots) * NET_ADDRESS_RECORD_SIZE);
  for (int i = 0; i < count; i++) NetRvzAddressToRecord(out + i * NET_ADDRESS_RECORD_SIZE, &list[i]);
}

// A count byte, three zero bytes and `slots` records: `count` valid ones
// without repeats, then zero records.
static bool decode_counted_list(const uint8_t* p, int min, int max, int slots, int* count_out, tNetAddress* out) {
  const int count = p[0];
  // The count is checked before it is used in pointer arithmetic. Callers keep `max` no larger
  // than `slots`, so `slots - count` below cannot go negative.
  if (count < min || count > max || !net_all_zero(p + 1, 3)) return false;
  const uint8_t* records = p + 4;
  if (!net_all_zero(records + count * NET_ADDRESS_RECORD_SIZE,
                    static_cast<unsigned>((slots - count) * NET_ADDRESS_RECORD_SIZE)))
    return false;
  if (!decode_address_list(records, count, out)) return false;
  *count_out = count;
  return true;
}

constexpr int REGISTER_SIZE = 8 + NET_GAME_INFO_SIZE + 4 + NET_RVZ_MAX_OWN_ADDRESSES * NET_ADDRESS_RECORD_SIZE;
constexpr int JOIN_SIZE = 16 + NET_RVZ_MAX_CANDIDATES * NET_ADDRESS_RECORD_SIZE;
// Pins the sizes that the literal offsets in the encoders rely on. Register is 8 + 85 + 4 + 7 * 24
// = 265, and join is 16 + 8 * 24 = 208. A change to a record size or slot count stops the build
// here.
static_assert(REGISTER_SIZE == 265 && JOIN_SIZE == 208);

int NetRvzEncodeRegister(uint8_t* out, const tNetRvzRegister* in) {
  if (!out || !in || in->nAddresses < 0 || in->nAddresses > NET_RVZ_MAX_OWN_ADDRESSES) return 0;
  net_put_u64(out, in->ullHostToken);
  NetRvzGameInfoEncode(out + 8, &in->info);
  // Offset 93 is the 8-byte token plus the 85-byte game information; the address records start 4
  // bytes later.
  out[93] = static_cast<uint8_t>(in->nAddresses);
  out[94] = out[95] = out[96] = 0;
  encode_address_list(out + 97, in->aAddresses, in->nAddresses, NET_RVZ_MAX_OWN_ADDRESSES);
  return REGISTER_SIZE;
}

bool NetRvzDecodeRegister(const uint8_t* p, int length, tNetRvzRegister* out) {
  if (!p || !out || length != REGISTER_SIZE) return false;
  tNetRvzRegister r{};
  r.ullHostToken = net_get_u64(p);
  NetRvzGameInfoDecode(&r.info, p + 8);
  // A registration must carry game id 0 and a nonzero host token. The id comes back in the lease.
  if (!r.ullHostToken || r.info.uiGameId != 0 || !NetRvzGameInfoFieldsValid(&r.info)) return false;
  if (!decode_counted_list(p + 93, 0, NET_RVZ_MAX_OWN_ADDRESSES, NET_RVZ_MAX_OWN_ADDRESSES, &r.nAddresses,
                           r.aAddresses))
    return false;
  *out = r;
  return true;
}

int NetRvzEncodeLease(uint8_t* out, const tNetRvzLease* in) {
  if (!out || !in) return 0;
  net_put_u32(out, in->uiGameId);
  net_put_u32(out + 4, in->uiLifetimeMs);
  return 8;
}

// The message type decides which lifetimes are allowed: a registration reply must carry exactly
// NET_RVZ_LIFETIME_MS, while an acknowledgement may also carry 0.
bool NetRvzDecodeLease(const uint8_t* p, int length, uint8_t type, tNetRvzLease* out) {
  if (!p || !out || length != 8 || (type != NET_RVZ_REGISTERED && type != NET_RVZ_ACKNOWLEDGED)) return false;
  const tNetRvzLease l = {net_get_u32(p), net_get_u32(p + 4)};
  if (l.uiGameId == 0) return false;
  if (l.uiLifetimeMs != NET_RVZ_LIFETIME_MS && !(type == NET_RVZ_ACKNOWLEDGED && l.uiLifetimeMs == 0)) return false;
  *out = l;
  return true;
}

bool NetRvzDecodeLease(const uint8_t* p, int length, tNetRvzLease* out) {
  return NetRvzDecodeLease(p, length, NET_RVZ_ACKNOWLEDGED, out);
}

int NetRvzEncodeRefresh(uint8_t* out, const tNetGameInfo* info) {
  if (!out || !info) return 0;
  NetRvzGameInfoEncode(out, info);
  return NET_GAME_INFO_SIZE;
}

bool NetRvzDecodeRefresh(const uint8_t* p, int length, tNetGameInfo* out) {
  if (!p || !out || length != NET_GAME_INFO_SIZE) return false;
  tNetGameInfo g;
  NetRvzGameInfoDecode(&g, p);
  if (!NetRvzGameInfoFieldsValid(&g)) return false;
  *out = g;
  return true;
}

int NetRvzEncodeU32(uint8_t* out, uint32_t value) {
  if (!out) return 0;
  net_put_u32(out, value);
  return 4;
}

bool NetRvzDecodeU32(const uint8_t* p, int length, uint32_t* out) {
  if (!p || !out || length != 4) return false;
  *out = net_get_u32(p);
  return true;
}

bool NetRvzDecodeError(const uint8_t* p, int length, uint32_t* code) {
  uint32_t v;
  // The order matters: `v` is set only when NetRvzDecodeU32 succeeds, and the range tests run only
  // after that.
  if (!code || !NetRvzDecodeU32(p, length, &v) || v < NET_RVZ_ERROR_MALFORMED || v > NET_RVZ_ERROR_NO_UNIQUE_ID)
    return false;
  *code = v;
  return true;
}

int NetRvzEncodeDirectoryQuery(uint8_t* out, const tNetRvzDirectoryQuery* in) {
  if (!out || !in || in->ucFilter > 1) return 0;
  net_put_u16(out, in->usPage);
  out[2] = in->ucFilter;
  out[3] = 0;
  // Without a filter the key field is sent as zeros, so old contents of `szKey` do not go out.
  if (in->ucFilter)
    std::memcpy(out + 4, in->szKey, 16);
  else
    std::memset(out + 4, 0, 16);
  return 20;
}

bool NetRvzDecodeDirectoryQuery(const uint8_t* p, int length, tNetRvzDirectoryQuery* out) {
  if (!p || !out || length != 20 || p[2] > 1 || p[3] != 0) return false;
  const char* key = reinterpret_cast<const char*>(p + 4);
  // The key is checked only when the filter is on. It may fill all 16 bytes and then has no
  // terminator.
  if (p[2] && !NetRvzTextValid(key, 16, 16)) return false;
  out->usPage = net_get_u16(p);
  out->ucFilter = p[2];
  std::memcpy(out->szKey, key, 16);
  return true;
}

int NetRvzEncodeDirectoryPage(uint8_t* out, const tNetRvzDirectoryPage* in) {
  if (!out || !in || in->ucCount > NET_RVZ_PAGE_GAMES) return 0;
  net_put_u16(out, in->usPage);
  net_put_u16(out + 2, in->usPageCount);
  net_put_u16(out + 4, in->usGameCount);
  out[6] = in->ucCount;
  // The flag is copied as given, so the caller must set it by the rule the decoder checks: 1 when
  // a later page exists, otherwise 0.
  out[7] = in->ucMore;
  for (int i = 0; i < in->ucCount; i++) NetRvzGameInfoEncode(out + 8 + i * NET_GAME_INFO_SIZE, &in->aGames[i]);
  return 8 + in->ucCount * NET_GAME_INFO_SIZE;
}

bool NetRvzDecodeDirectoryPage(const uint8_t* p, int length, tNetRvzDirectoryPage* out) {
  if (!p || !out || length < 8) return false;
  tNetRvzDirectoryPage page{};
  page.usPage = net_get_u16(p);
  page.usPageCount = net_get_u16(p + 2);
  page.usGameCount = net_get_u16(p + 4);
  page.ucCount = p[6];
  page.ucMore = p[7];
  if (page.usPageCount > NET_RVZ_MAX_PAGES || page.usGameCount > NET_RVZ_MAX_GAMES) return false;
  // The size must match the count exactly: two games need 8 + 2 * 85 = 178 bytes. This also keeps
  // the loop below inside the payload.
  if (page.ucCount > NET_RVZ_PAGE_GAMES || length != 8 + page.ucCount * NET_GAME_INFO_SIZE) return false;
  // Pages count from 0. With 3 pages, page 1 gives 2 < 3 and needs the flag, while page 2 gives 3
  // < 3 and must not have it. The sum is computed as int, so page 65535 does not wrap to 0.
  const bool more = page.usPage + 1 < page.usPageCount;
  if (page.ucMore != (more ? 1 : 0)) return false;
  for (int i = 0; i < page.ucCount; i++) {
    NetRvzGameInfoDecode(&page.aGames[i], p + 8 + i * NET_GAME_INFO_SIZE);
    if (!NetRvzGameInfoValid(&page.aGames[i])) return false;
  }
  *out = page;
  return true;
}

// This layout differs from the 24-byte address record: family is at 4, port at 8, scope at 12 and
// the address at 16. The record helpers cannot be used for it.
int NetRvzEncodeGameAddress(uint8_t* out, const tNetRvzGameAddress* in) {
  if (!out || !in) return 0;
  std::memset(out, 0, 32);
  net_put_u32(out, in->uiGameId);
  out[4] = in->address.ucFamily;
  net_put_u16(out + 8, in->address.usPort);
  net_put_u32(out + 12, in->address.ucFamily == 6 ? in->address.uiScope : 0);
  std::memcpy(out + 16, in->address.aAddress, in->address.ucFamily == 4 ? 4 : 16);
  return 32;
}

bool NetRvzDecodeGameAddress(const uint8_t* p, int length, tNetRvzGameAddress* out) {
  if (!p || !out || length != 32) return false;
  const uint8_t family = p[4];
  if ((family != 4 && family != 6) || !net_all_zero(p + 5, 3) || !net_all_zero(p + 10, 2)) return false;
  tNetRvzGameAddress g{};
  g.uiGameId = net_get_u32(p);
  g.address.ucFamily = family;
  g.address.usPort = net_get_u16(p + 8);
  if (family == 6) {
    g.address.uiScope = net_get_u32(p + 12);
    std::memcpy(g.address.aAddress, p + 16, 16);
  } else {
    std::memcpy(g.address.aAddress, p + 16, 4);
  }
  *out = g;
  return true;
}

// The address counts a join message of each type may carry.
static bool join_count_range(uint8_t type, int* min, int* max) {
  if (type == NET_RVZ_JOIN_REQUEST) {
    *min = 0;
    *max = NET_RVZ_MAX_OWN_ADDRESSES;
    return true;
  }
  if (type == NET_RVZ_JOIN_FORWARDED || type == NET_RVZ_JOIN_ANSWER) {
    *min = 1;
    *max = NET_RVZ_MAX_CANDIDATES;
    return true;
  }
  return false;
}

int NetRvzEncodeJoin(uint8_t* out, uint8_t type, const tNetRvzJoin* in) {
  int min, max;
  if (!out || !in || !join_count_range(type, &min, &max) || in->nAddresses < min || in->nAddresses > max) return 0;
  net_put_u32(out, in->uiGameId);
  net_put_u64(out + 4, in->ullJoinToken);
  out[12] = static_cast<uint8_t>(in->nAddresses);
  out[13] = out[14] = out[15] = 0;
  // A request may list only 7 addresses but still gets 8 slots, so all join types have the same
  // size.
  encode_address_list(out + 16, in->aAddresses, in->nAddresses, NET_RVZ_MAX_CANDIDATES);
  return JOIN_SIZE;
}

bool NetRvzDecodeJoin(const uint8_t* p, int length, uint8_t type, tNetRvzJoin* out) {
  int min, max;
  if (!p || !out || length != JOIN_SIZE || !join_count_range(type, &min, &max)) return false;
  tNetRvzJoin j{};
  j.uiGameId = net_get_u32(p);
  j.ullJoinToken = net_get_u64(p + 4);
  // Zero is not accepted as a game id or join token, although the encoder does not check for it.
  if (!j.uiGameId || !j.ullJoinToken) return false;
  if (!decode_counted_list(p + 12, min, max, NET_RVZ_MAX_CANDIDATES, &j.nAddresses, j.aAddresses)) return false;
  *out = j;
  return true;
}

int NetRvzEncodeRelayRequest(uint8_t* out, const tNetRvzRelayRequest* in) {
  if (!out || !in) return 0;
  net_put_u32(out, in->uiGameId);
  net_put_u64(out + 4, in->ullJoinToken);
  return 12;
}

bool NetRvzDecodeRelayRequest(const uint8_t* p, int length, tNetRvzRelayRequest* out) {
  if (!p || !out || length != 12) return false;
  out->uiGameId = net_get_u32(p);
  out->ullJoinToken = net_get_u64(p + 4);
  return true;
}

int NetRvzEncodeRelayAllocation(uint8_t* out, const tNetRvzRelayAllocation* in) {
  if (!out || !in) return 0;
  net_put_u32(out, in->uiGameId);
  net_put_u32(out + 4, in->uiRelaySessionId);
  net_put_u64(out + 8, in->ullRelayToken);
  NetRvzAddressToRecord(out + 16, &in->peer);
  return 40;
}

bool NetRvzDecodeRelayAllocation(const uint8_t* p, int length, tNetRvzRelayAllocation* out) {
  if (!p || !out || length != 40) return false;
  tNetRvzRelayAllocation a{};
  a.uiGameId = net_get_u32(p);
  a.uiRelaySessionId = net_get_u32(p + 4);
  a.ullRelayToken = net_get_u64(p + 8);
  // Zero session ids and tokens are refused, and the peer must be a full address record with a
  // known family and a nonzero port.
  if (!a.uiRelaySessionId || !a.ullRelayToken || !NetRvzAddressFromRecord(&a.peer, p + 16)) return false;
  *out = a;
  return true;
}

int NetRvzEncodeRelayLimit(uint8_t* out, const tNetRvzRelayLimit* in) {
  if (!out || !in || in->ucDirection > 1) return 0;
  net_put_u32(out, in->uiRelaySessionId);
  out[4] = in->ucDirection;
  out[5] = out[6] = out[7] = 0;
  return 8;
}

bool NetRvzDecodeRelayLimit(const uint8_t* p, int length, tNetRvzRelayLimit* out) {
  if (!p || !out || length != 8 || p[4] > 1 || !net_all_zero(p + 5, 3)) return false;
  out->uiRelaySessionId = net_get_u32(p);
  out->ucDirection = p[4];
  return true;
}

// ---- LAN discovery ----

static void lnd_header(uint8_t* out, uint8_t kind, uint8_t filter) {
  net_put_u32(out, NET_LND_MAGIC);
  out[4] = 1;
  out[5] = kind;
  out[6] = filter;
  out[7] = 0;
}

// Reads 8 bytes, so callers test the length first. Byte 6 is left to them because a query allows 0
// or 1 there and a reply only 0.
static bool lnd_header_valid(const uint8_t* p, uint8_t kind) {
  return net_get_u32(p) == NET_LND_MAGIC && p[4] == 1 && p[5] == kind && p[7] == 0;
}

int NetLndBuildQuery(uint8_t* out, uint8_t filter, const char* key16) {
  if (!out || filter > 1 || (filter && !key16)) return 0;
  lnd_header(out, NET_LND_QUERY, filter);
  if (filter)
    std::memcpy(out + 8, key16, 16);
  else
    std::memset(out + 8, 0, 16);
  return NET_LND_QUERY_SIZE;
}

bool NetLndParseQuery(const uint8_t* p, int length, uint8_t* filter_out, char* key16_out) {
  if (!p || length != NET_LND_QUERY_SIZE || !lnd_header_valid(p, NET_LND_QUERY) || p[6] > 1) return false;
  const char* key = reinterpret_cast<const char*>(p + 8);
  if (p[6] && !NetRvzTextValid(key, 16, 16)) return false;
  // Either output may be null when the caller needs only the verdict or one of the values.
  if (filter_out) *filter_out = p[6];
  if (key16_out) std::memcpy(key16_out, key, 16);
  return true;
}

int NetLndBuildReply(uint8_t* out, const tNetGameInfo* info) {
  if (!out || !info) return 0;
  lnd_header(out, NET_LND_REPLY, 0);
  NetRvzGameInfoEncode(out + 8, info);
  return NET_LND_REPLY_SIZE;
}

bool NetLndParseReply(const uint8_t* p, int length, tNetGameInfo* out) {
  if (!p || !out || length != NET_LND_REPLY_SIZE || !lnd_header_valid(p, NET_LND_REPLY) || p[6] != 0) return false;
  tNetGameInfo g;
  NetRvzGameInfoDecode(&g, p + 8);
  // A reply needs a nonzero game id and port on top of valid fields, unlike a registration.
  if (!NetRvzGameInfoValid(&g)) return false;
  *out = g;
  return true;
}

// ---- probes ----

int NetPncBuild(uint8_t* out, const tNetProbe* in) {
  if (!out || !in || (in->ucKind != NET_PNC_PROBE && in->ucKind != NET_PNC_ANSWER)) return 0;
  net_put_u32(out, NET_PNC_MAGIC);
  net_put_u32(out + 4, in->uiGameId);
  net_put_u64(out + 8, in->ullJoinToken);
  out[16] = in->ucKind;
  out[17] = out[18] = out[19] = 0;
  return NET_PNC_SIZE;
}

// Checks the form only. The caller has to compare game id and token with its own join before it
// acts on a probe.
bool NetPncParse(const uint8_t* p, int length, tNetProbe* out) {
  if (!p || !out || length != NET_PNC_SIZE || net_get_u32(p) != NET_PNC_MAGIC) return false;
  if ((p[16] != NET_PNC_PROBE && p[16] != NET_PNC_ANSWER) || !net_all_zero(p + 17, 3)) return false;
  out->uiGameId = net_get_u32(p + 4);
  out->ullJoinToken = net_get_u64(p + 8);
  out->ucKind = p[16];
  return true;
}
