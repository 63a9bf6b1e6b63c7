// The legacy LAN protocol's wire format: the 12-byte header, the twenty
// commands and their payloads, with the rules a receiver checks before it
// takes anything out of a record (texts terminated and printable, numbers
// in their ranges, control words holding only the bits their sender may
// set). Pure functions, no state.
#pragma once
#include <cstdint>

#include "net/net_legacy.h"

constexpr int LEGACY_HEADER_SIZE = 12;
constexpr int LEGACY_MAX_PAYLOAD = 2036;

// The command field is four letters on the wire: "a" + n, then "clh"; read
// as a little-endian word that is this base plus n.
constexpr uint32_t LEGACY_COMMAND_BASE = 0x686C6361u;  // "aclh"
constexpr int LEGACY_COMMAND_COUNT = 20;

enum : int {
  LEGACY_CMD_INIT = 0,
  LEGACY_CMD_UNUSED = 1,
  LEGACY_CMD_MESSAGE = 2,
  LEGACY_CMD_QUIT = 3,
  LEGACY_CMD_CONTROL = 4,
  LEGACY_CMD_TICK_CONTROLS = 5,
  LEGACY_CMD_READY_CD = 6,
  LEGACY_CMD_SEED = 7,
  LEGACY_CMD_PAUSE = 8,
  LEGACY_CMD_PLAYER_INFO = 9,
  LEGACY_CMD_LAP_RECORD = 10,
  LEGACY_CMD_NETWORK_ERROR = 11,
  LEGACY_CMD_SYNC_ERROR = 12,
  LEGACY_CMD_ERROR_666 = 13,
  LEGACY_CMD_READY = 14,
  LEGACY_CMD_RESYNC = 15,
  LEGACY_CMD_SLOT_TAKEN = 16,
  LEGACY_CMD_TICK_REPORT = 17,
  LEGACY_CMD_CHAT = 18,
  LEGACY_CMD_TICK_REPEAT = 19,
};

// Payload sizes (0 = none).
constexpr int LEGACY_INIT_SIZE = 484;
constexpr int LEGACY_PLAYER_INFO_SIZE = 292;
constexpr int LEGACY_LAP_RECORD_SIZE = 16;
constexpr int LEGACY_CHAT_SIZE = 48;
constexpr int LEGACY_MESSAGE_SIZE = 14;
constexpr int LEGACY_CONTROL_SIZE = 6;
constexpr int LEGACY_TICK_CONTROLS_SIZE = 64;
constexpr int LEGACY_LINK_TICK_CONTROLS_SIZE = 8;
constexpr int LEGACY_SEED_SIZE = 4;
constexpr int LEGACY_PAUSE_SIZE = 1;
constexpr int LEGACY_RESYNC_SIZE = 4;
constexpr int LEGACY_SLOT_TAKEN_SIZE = 4;
constexpr int LEGACY_TICK_REPEAT_SIZE = 1;

constexpr int LEGACY_NAME_FIELD = 12;       // 8 characters, a zero, 3 zero bytes
constexpr int LEGACY_COMMUNITY_NAME = 244;  // 243 characters and a zero
constexpr int LEGACY_CHAT_TEXT = 32;        // 31 characters and a zero

// Init codes of the init record.
enum : int32_t {
  LEGACY_INIT_ANNOUNCE = 0,
  LEGACY_INIT_START = -1,
  LEGACY_INIT_BROWSE = -456,
  LEGACY_INIT_BROWSE_REPLY = -457,
  LEGACY_INIT_LEAVE = -666,
  LEGACY_INIT_GREETING = -667,
};

struct tLegacyNetHeader {
  uint32_t uiReserved;  // sent as 0, ignored
  uint32_t uiCommand;   // LEGACY_COMMAND_BASE + n
  uint8_t ucSender;
  uint8_t ucReserved;
  uint16_t usFrame;  // the tick of commands 5, 17 and 19
};

// The header of command n from `sender`; the frame is kept only for the
// three commands that carry one.
tLegacyNetHeader LegacyHeaderMake(int command, int sender, uint32_t frame = 0);
void LegacyHeaderEncode(uint8_t out[LEGACY_HEADER_SIZE], const tLegacyNetHeader* header);
void LegacyHeaderDecode(tLegacyNetHeader* out, const uint8_t bytes[LEGACY_HEADER_SIZE]);
// The command number 0..19 of a header, or -1 for any other field.
int LegacyHeaderCommand(const tLegacyNetHeader* header);
// The payload size a receiver reads for a command (link mode changes the
// tick controls); -1 for a command outside 0..19.
int LegacyPayloadSize(int command, bool link_mode);

// The init record through which machines announce themselves.
struct tLegacyInitRecord {
  tCommsNetAddr address;
  char szName[9];
  int32_t iNetworkOn;
  int32_t iInitSeq;
  int32_t iCar;       // -1..13 (checked by the receiver's car rule)
  int32_t iTrack;     // 1..25
  int32_t iGameType;  // 0..2
  int32_t iManual;
  int32_t iOptions;  // packed options
  int32_t iRacers;   // 1..16
  int32_t iDamage;   // 0..2
  int32_t iStarted;
  int32_t iInitCode;
  int32_t iConfigureOption;  // bit 0x40 of detail_flags, as 0 or that value
  int32_t iDetailBit;        // bit 16 of detail_flags, 0 or 1
  int32_t iChampContinue;
  int32_t iNetSlot;
  char aComputerNames[16][9];
  char szCommunityName[LEGACY_COMMUNITY_NAME];
  uint32_t uiCommunityCrc;
  uint32_t uiTrackCrc;
};
void LegacyInitEncode(uint8_t out[LEGACY_INIT_SIZE], const tLegacyInitRecord* record);
// False (and nothing written) when a text is not terminated and printable
// or a number lies outside its range.
bool LegacyInitDecode(tLegacyInitRecord* out, const uint8_t bytes[LEGACY_INIT_SIZE]);

// Packed options of the init record (offset 52).
constexpr int32_t LEGACY_OPTION_DIFFICULTY = 0xF;
constexpr int32_t LEGACY_OPTION_CHEAT_2 = 1 << 8;
constexpr int32_t LEGACY_OPTION_PER_CAR = 1 << 9;

// The player-information record.
struct tLegacyPlayerInfo {
  char szName[9];
  int32_t iCar;
  int32_t iTrack;     // 1..25
  int32_t iGameType;  // 0..2
  int32_t iManual;
  int32_t iDifficulty;  // 0..5
  int32_t iRacers;      // 1..16
  int32_t iDamage;      // bits 0-3 damage_mode 0..2, bit 6 the per-car flag
  char szCommunityName[LEGACY_COMMUNITY_NAME];
  uint32_t uiCommunityCrc;
  uint32_t uiTrackCrc;
};
void LegacyPlayerInfoEncode(uint8_t out[LEGACY_PLAYER_INFO_SIZE], const tLegacyPlayerInfo* record);
bool LegacyPlayerInfoDecode(tLegacyPlayerInfo* out, const uint8_t bytes[LEGACY_PLAYER_INFO_SIZE]);

// A lap record; the receiver files it under its own current track.
struct tLegacyLapRecord {
  float fTime;
  char szName[9];  // at most 8 characters are kept
  int16_t sCar;
};
void LegacyLapRecordEncode(uint8_t out[LEGACY_LAP_RECORD_SIZE], const tLegacyLapRecord* record);
// False for a name that is not terminated within its ten bytes or not
// printable, or a time that is not a finite number of seconds.
bool LegacyLapRecordDecode(tLegacyLapRecord* out, const uint8_t bytes[LEGACY_LAP_RECORD_SIZE]);

struct tLegacyChatRecord {
  char szText[LEGACY_CHAT_TEXT];
  char szName[9];
  int32_t iNetSlot;
};
void LegacyChatEncode(uint8_t out[LEGACY_CHAT_SIZE], const tLegacyChatRecord* record);
bool LegacyChatDecode(tLegacyChatRecord* out, const uint8_t bytes[LEGACY_CHAT_SIZE]);

// A preset message: 14 characters on the wire; the text keeps what comes
// before the first zero (at most 13 characters stay for the screen).
void LegacyMessageEncode(uint8_t out[LEGACY_MESSAGE_SIZE], const char* text);
bool LegacyMessageDecode(char out[LEGACY_MESSAGE_SIZE], const uint8_t bytes[LEGACY_MESSAGE_SIZE]);

// A slave's control word and the tag that reports its sync checksum
// history: (checksum << 9) | ring slot, or -512 for none.
void LegacyControlEncode(uint8_t out[LEGACY_CONTROL_SIZE], uint32_t word, int16_t tag);
void LegacyControlDecode(uint32_t* word, int16_t* tag, const uint8_t bytes[LEGACY_CONTROL_SIZE]);

// Control words from the network keep only the bits their sender may set:
// steering and the modern stack's flags (0x202F of the high half) from
// anyone, a slave's team orders and its leave, and from the master also the
// leaving master's bit and the halt. Every machine masks the same way, so
// the lock step holds.
constexpr uint32_t LEGACY_SLAVE_WORD_MASK = 0x0000FFFFu | (0x202Fu << 16) | 0x03C00000u | 0x04000000u;
constexpr uint32_t LEGACY_MASTER_WORD_MASK = LEGACY_SLAVE_WORD_MASK | 0x08000000u | 0x10000000u;
inline uint32_t LegacyMaskSlaveWord(uint32_t word) { return word & LEGACY_SLAVE_WORD_MASK; }
inline uint32_t LegacyMaskMasterWord(uint32_t word) { return word & LEGACY_MASTER_WORD_MASK; }

// The 16-bit tick numbers of the stream compared with the full tick a slave
// expects, across the wrap at 65536.
enum class tLegacyTickOrder { EQUAL, AHEAD, FAR_AHEAD, BEHIND };
constexpr int LEGACY_RESEND_LIMIT = 500;  // ticks a resend may reach back
tLegacyTickOrder LegacyCompareTick(uint16_t received, int32_t expected);

// A text field of `size` bytes holds printable characters (32..126) up to
// a zero within the field.
bool LegacyTextValid(const uint8_t* field, int size);
