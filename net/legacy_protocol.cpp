/*
 * Converts the LAN protocol's headers and records to fixed byte layouts and back, at explicit
 * offsets, so struct padding never reaches the wire. A received header goes through
 * LegacyHeaderDecode, LegacyHeaderCommand turns its command word into a small number,
 * LegacyPayloadSize gives the payload length for that number, and the matching decoder reads the
 * payload. Encoders and decoders take no length, so the caller must supply a buffer of the full
 * record size. Decoders that return bool report false for a refused record and leave the caller's
 * output untouched. No state is kept between calls.
 */
#include "net/legacy_protocol.h"

#include <cmath>
#include <cstring>

#include "net/net_wire.h"

// Signed numbers travel as their 32-bit two's complement pattern, so -1 goes out as 0xFFFFFFFF and
// get_i32 turns it back into -1.
static void put_i32(uint8_t* p, int32_t v) { net_put_u32(p, static_cast<uint32_t>(v)); }
static int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(net_get_u32(p)); }

// True only when a zero byte occurs within size bytes and everything before it is printable ASCII
// (32 to 126). Bytes after the zero are not looked at, and a full field without a terminator is
// refused.
bool LegacyTextValid(const uint8_t* field, int size) {
  for (int i = 0; i < size; i++) {
    if (field[i] == 0) return true;
    if (field[i] < 32 || field[i] > 126) return false;
  }
  return false;
}

// Copies a checked text field, zeroing everything after its terminator.
static void take_text(char* out, int out_size, const uint8_t* field, int field_size) {
  std::memset(out, 0, static_cast<size_t>(out_size));
  // Stops at the end of the field, at its zero or one byte short of the output, whichever comes
  // first; the memset has already supplied the terminator.
  for (int i = 0; i < field_size && i < out_size - 1 && field[i]; i++) out[i] = static_cast<char>(field[i]);
}

// Writes a text into a field: at most size - 1 characters, zero-padded.
static void put_text(uint8_t* field, int size, const char* text) {
  std::memset(field, 0, static_cast<size_t>(size));
  // A null text leaves the field all zero, which reads back as an empty string.
  for (int i = 0; i < size - 1 && text && text[i]; i++) field[i] = static_cast<uint8_t>(text[i]);
}

// The four address bytes are copied exactly as they lie in memory, while the port goes through
// net_put_u16. The rest of the 16 bytes stays zero.
static void put_address(uint8_t* p, const tCommsNetAddr* a) {
  std::memset(p, 0, sizeof(tCommsNetAddr));
  std::memcpy(p, &a->uiAddress, 4);
  net_put_u16(p + 4, a->usPort);
}

static void take_address(tCommsNetAddr* a, const uint8_t* p) {
  std::memset(a, 0, sizeof *a);
  std::memcpy(&a->uiAddress, p, 4);
  a->usPort = net_get_u16(p + 4);
}

tLegacyNetHeader LegacyHeaderMake(int command, int sender, uint32_t frame) {
  tLegacyNetHeader h{};
  h.uiCommand = LEGACY_COMMAND_BASE + static_cast<uint32_t>(command);
  h.ucSender = static_cast<uint8_t>(sender);
  // Only the three tick commands carry a frame number; in other headers the field is 0. The tick
  // is cut to its low 16 bits, so 65541 is sent as 5, and LegacyCompareTick works out the order on
  // arrival.
  const bool framed =
      command == LEGACY_CMD_TICK_CONTROLS || command == LEGACY_CMD_TICK_REPORT || command == LEGACY_CMD_TICK_REPEAT;
  h.usFrame = framed ? static_cast<uint16_t>(frame) : 0;
  return h;
}

void LegacyHeaderEncode(uint8_t out[LEGACY_HEADER_SIZE], const tLegacyNetHeader* h) {
  net_put_u32(out, h->uiReserved);
  net_put_u32(out + 4, h->uiCommand);
  out[8] = h->ucSender;
  out[9] = h->ucReserved;
  net_put_u16(out + 10, h->usFrame);
}

void LegacyHeaderDecode(tLegacyNetHeader* out, const uint8_t bytes[LEGACY_HEADER_SIZE]) {
  out->uiReserved = net_get_u32(bytes);
  out->uiCommand = net_get_u32(bytes + 4);
  out->ucSender = bytes[8];
  out->ucReserved = bytes[9];
  out->usFrame = net_get_u16(bytes + 10);
}

int LegacyHeaderCommand(const tLegacyNetHeader* h) {
  // The subtraction is unsigned, so a word below the base wraps to a huge value and the single
  // comparison rejects words on both sides of the range.
  const uint32_t n = h->uiCommand - LEGACY_COMMAND_BASE;
  return n < LEGACY_COMMAND_COUNT ? static_cast<int>(n) : -1;
}

// Returns 0 for a known command without payload and -1 for an unknown one, so callers must tell
// the two apart. Only the tick controls differ in size with link_mode.
int LegacyPayloadSize(int command, bool link_mode) {
  switch (command) {
    case LEGACY_CMD_INIT:
      return LEGACY_INIT_SIZE;
    case LEGACY_CMD_MESSAGE:
      return LEGACY_MESSAGE_SIZE;
    case LEGACY_CMD_CONTROL:
      return LEGACY_CONTROL_SIZE;
    case LEGACY_CMD_TICK_CONTROLS:
      return link_mode ? LEGACY_LINK_TICK_CONTROLS_SIZE : LEGACY_TICK_CONTROLS_SIZE;
    case LEGACY_CMD_SEED:
      return LEGACY_SEED_SIZE;
    case LEGACY_CMD_PAUSE:
      return LEGACY_PAUSE_SIZE;
    case LEGACY_CMD_PLAYER_INFO:
      return LEGACY_PLAYER_INFO_SIZE;
    case LEGACY_CMD_LAP_RECORD:
      return LEGACY_LAP_RECORD_SIZE;
    case LEGACY_CMD_RESYNC:
      return LEGACY_RESYNC_SIZE;
    case LEGACY_CMD_SLOT_TAKEN:
      return LEGACY_SLOT_TAKEN_SIZE;
    case LEGACY_CMD_CHAT:
      return LEGACY_CHAT_SIZE;
    case LEGACY_CMD_TICK_REPEAT:
      return LEGACY_TICK_REPEAT_SIZE;
    default:
      return command >= 0 && command < LEGACY_COMMAND_COUNT ? 0 : -1;
  }
}

// ---- init record ----

void LegacyInitEncode(uint8_t out[LEGACY_INIT_SIZE], const tLegacyInitRecord* r) {
  std::memset(out, 0, LEGACY_INIT_SIZE);
  put_address(out, &r->address);
  put_text(out + 16, LEGACY_NAME_FIELD, r->szName);
  // The order here is the wire order and must match the pointer list in LegacyInitDecode. Fifteen
  // numbers from offset 28 end at 88, where the sixteen 9-byte computer names begin; those end at
  // 232, where the community name starts.
  const int32_t numbers[] = {r->iNetworkOn, r->iInitSeq,         r->iCar,       r->iTrack,         r->iGameType,
                             r->iManual,    r->iOptions,         r->iRacers,    r->iDamage,        r->iStarted,
                             r->iInitCode,  r->iConfigureOption, r->iDetailBit, r->iChampContinue, r->iNetSlot};
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++) put_i32(out + 28 + 4 * i, numbers[i]);
  for (int i = 0; i < 16; i++) put_text(out + 88 + 9 * i, 9, r->aComputerNames[i]);
  put_text(out + 232, LEGACY_COMMUNITY_NAME, r->szCommunityName);
  net_put_u32(out + 476, r->uiCommunityCrc);
  net_put_u32(out + 480, r->uiTrackCrc);
}

bool LegacyInitDecode(tLegacyInitRecord* out, const uint8_t b[LEGACY_INIT_SIZE]) {
  // The name must end within 9 bytes, so it has at most 8 characters, although its slot runs from
  // 16 to 28.
  if (!LegacyTextValid(b + 16, 9) || !LegacyTextValid(b + 232, LEGACY_COMMUNITY_NAME)) return false;
  for (int i = 0; i < 16; i++)
    if (!LegacyTextValid(b + 88 + 9 * i, 9)) return false;
  // These offsets follow from the number order: the track is the fourth number, so it lies at 28 +
  // 4 * 3 = 40. Moving a number in the list means changing them too.
  const int32_t track = get_i32(b + 40), type = get_i32(b + 44), racers = get_i32(b + 56), damage = get_i32(b + 60);
  if (track < 1 || track > 25 || type < 0 || type > 2 || racers < 1 || racers > 16 || damage < 0 || damage > 2)
    return false;
  // The difficulty shares the options word with other bits, so it is masked out before its 0 to 5
  // check.
  if ((get_i32(b + 52) & LEGACY_OPTION_DIFFICULTY) > 5) return false;
  tLegacyInitRecord r;
  std::memset(&r, 0, sizeof r);
  take_address(&r.address, b);
  take_text(r.szName, sizeof r.szName, b + 16, 9);
  int32_t* numbers[] = {&r.iNetworkOn, &r.iInitSeq,         &r.iCar,       &r.iTrack,         &r.iGameType,
                        &r.iManual,    &r.iOptions,         &r.iRacers,    &r.iDamage,        &r.iStarted,
                        &r.iInitCode,  &r.iConfigureOption, &r.iDetailBit, &r.iChampContinue, &r.iNetSlot};
  // Numbers not checked above, such as the car and the net slot, are passed on as received.
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++) *numbers[i] = get_i32(b + 28 + 4 * i);
  for (int i = 0; i < 16; i++) take_text(r.aComputerNames[i], 9, b + 88 + 9 * i, 9);
  take_text(r.szCommunityName, sizeof r.szCommunityName, b + 232, LEGACY_COMMUNITY_NAME);
  r.uiCommunityCrc = net_get_u32(b + 476);
  r.uiTrackCrc = net_get_u32(b + 480);
  *out = r;
  return true;
}

// ---- player information ----

void LegacyPlayerInfoEncode(uint8_t out[LEGACY_PLAYER_INFO_SIZE], const tLegacyPlayerInfo* r) {
  std::memset(out, 0, LEGACY_PLAYER_INFO_SIZE);
  put_text(out, LEGACY_NAME_FIELD, r->szName);
  // Seven numbers from offset 12 end at 40, where the community name starts.
  // LegacyPlayerInfoDecode must list them in the same order.
  const int32_t numbers[] = {r->iCar, r->iTrack, r->iGameType, r->iManual, r->iDifficulty, r->iRacers, r->iDamage};
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++) put_i32(out + 12 + 4 * i, numbers[i]);
  put_text(out + 40, LEGACY_COMMUNITY_NAME, r->szCommunityName);
  net_put_u32(out + 284, r->uiCommunityCrc);
  net_put_u32(out + 288, r->uiTrackCrc);
}

bool LegacyPlayerInfoDecode(tLegacyPlayerInfo* out, const uint8_t b[LEGACY_PLAYER_INFO_SIZE]) {
  if (!LegacyTextValid(b, 9) || !LegacyTextValid(b + 40, LEGACY_COMMUNITY_NAME)) return false;
  tLegacyPlayerInfo r;
  std::memset(&r, 0, sizeof r);
  take_text(r.szName, sizeof r.szName, b, 9);
  int32_t* numbers[] = {&r.iCar, &r.iTrack, &r.iGameType, &r.iManual, &r.iDifficulty, &r.iRacers, &r.iDamage};
  for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++) *numbers[i] = get_i32(b + 12 + 4 * i);
  // Only the low four bits of the damage are limited to 0 to 2; the higher bits are kept. So 0x12
  // passes and 0x13 is refused, whereas the init record needs the whole number in range.
  if (r.iTrack < 1 || r.iTrack > 25 || r.iGameType < 0 || r.iGameType > 2 || r.iDifficulty < 0 || r.iDifficulty > 5 ||
      r.iRacers < 1 || r.iRacers > 16 || (r.iDamage & 0xF) > 2)
    return false;
  take_text(r.szCommunityName, sizeof r.szCommunityName, b + 40, LEGACY_COMMUNITY_NAME);
  r.uiCommunityCrc = net_get_u32(b + 284);
  r.uiTrackCrc = net_get_u32(b + 288);
  *out = r;
  return true;
}

// ---- small records ----

void LegacyLapRecordEncode(uint8_t out[LEGACY_LAP_RECORD_SIZE], const tLegacyLapRecord* r) {
  std::memset(out, 0, LEGACY_LAP_RECORD_SIZE);
  uint32_t bits;
  std::memcpy(&bits, &r->fTime, 4);
  net_put_u32(out, bits);
  // Up to nine characters are written without a terminator of their own; byte 13 stays zero from
  // the memset and ends the name.
  for (int i = 0; i < 9 && r->szName[i]; i++) out[4 + i] = static_cast<uint8_t>(r->szName[i]);
  net_put_u16(out + 14, static_cast<uint16_t>(r->sCar));
}

bool LegacyLapRecordDecode(tLegacyLapRecord* out, const uint8_t b[LEGACY_LAP_RECORD_SIZE]) {
  // The name's nine bytes need not end with a zero; the reserved byte after
  // them does.
  if (!LegacyTextValid(b + 4, 10)) return false;
  tLegacyLapRecord r;
  std::memset(&r, 0, sizeof r);
  const uint32_t bits = net_get_u32(b);
  std::memcpy(&r.fTime, &bits, 4);
  // NaN and infinity need the isfinite test, since NaN would slip through a plain comparison with
  // 0.
  if (!std::isfinite(r.fTime) || r.fTime < 0) return false;
  take_text(r.szName, sizeof r.szName, b + 4, 10);
  r.sCar = static_cast<int16_t>(net_get_u16(b + 14));
  *out = r;
  return true;
}

void LegacyChatEncode(uint8_t out[LEGACY_CHAT_SIZE], const tLegacyChatRecord* r) {
  std::memset(out, 0, LEGACY_CHAT_SIZE);
  put_text(out, LEGACY_CHAT_TEXT, r->szText);
  put_text(out + 32, LEGACY_NAME_FIELD, r->szName);
  put_i32(out + 44, r->iNetSlot);
}

bool LegacyChatDecode(tLegacyChatRecord* out, const uint8_t b[LEGACY_CHAT_SIZE]) {
  if (!LegacyTextValid(b, LEGACY_CHAT_TEXT) || !LegacyTextValid(b + 32, 9)) return false;
  tLegacyChatRecord r;
  std::memset(&r, 0, sizeof r);
  take_text(r.szText, sizeof r.szText, b, LEGACY_CHAT_TEXT);
  take_text(r.szName, sizeof r.szName, b + 32, 9);
  r.iNetSlot = get_i32(b + 44);
  *out = r;
  return true;
}

void LegacyMessageEncode(uint8_t out[LEGACY_MESSAGE_SIZE], const char* text) {
  std::memset(out, 0, LEGACY_MESSAGE_SIZE);
  // put_text is not used because it would reserve the last byte, while a message may fill the
  // whole field without a terminator.
  for (int i = 0; i < LEGACY_MESSAGE_SIZE && text && text[i]; i++) out[i] = static_cast<uint8_t>(text[i]);
}

bool LegacyMessageDecode(char out[LEGACY_MESSAGE_SIZE], const uint8_t b[LEGACY_MESSAGE_SIZE]) {
  // Fourteen characters may fill the field; the screen keeps thirteen.
  for (int i = 0; i < LEGACY_MESSAGE_SIZE && b[i]; i++)
    if (b[i] < 32 || b[i] > 126) return false;
  take_text(out, LEGACY_MESSAGE_SIZE, b, LEGACY_MESSAGE_SIZE);
  return true;
}

void LegacyControlEncode(uint8_t out[LEGACY_CONTROL_SIZE], uint32_t word, int16_t tag) {
  net_put_u32(out, word);
  net_put_u16(out + 4, static_cast<uint16_t>(tag));
}

void LegacyControlDecode(uint32_t* word, int16_t* tag, const uint8_t b[LEGACY_CONTROL_SIZE]) {
  *word = net_get_u32(b);
  *tag = static_cast<int16_t>(net_get_u16(b + 4));
}

// Places a 16-bit tick from the wire relative to the full local tick, which holds while the two
// are less than 32768 ticks apart.
tLegacyTickOrder LegacyCompareTick(uint16_t received, int32_t expected) {
  // The cast back to 16 bits makes the difference wrap. With 65537 expected (low bits 1), a
  // received 3 gives gap 2, ahead, and a received 65535 gives 65534, behind. Without the cast the
  // second would be negative and pass the resend limit test as AHEAD.
  const uint16_t gap = static_cast<uint16_t>(received - static_cast<uint16_t>(expected));
  if (gap == 0) return tLegacyTickOrder::EQUAL;
  if (gap <= LEGACY_RESEND_LIMIT) return tLegacyTickOrder::AHEAD;
  if (gap < 0x8000) return tLegacyTickOrder::FAR_AHEAD;
  return tLegacyTickOrder::BEHIND;
}
