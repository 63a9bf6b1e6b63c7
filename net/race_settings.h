// The race settings record: the options of a network race (track, game
// type, opponents, damage, detail, option bits, seed, tick rate) as one
// 312-byte record, version 1. The host builds it from its game options,
// sends it to every joined client, and each client applies it to its own
// game options so that every node simulates the same race. The record is
// its own wire form (message type 6).
#pragma once
#include <cstdint>

constexpr int RACE_SETTINGS_SIZE = 312;
constexpr int RACE_SETTINGS_COMMUNITY_NAME = 244;
constexpr int RACE_SETTINGS_SESSION_NAME = 16;
constexpr uint32_t RACE_SETTINGS_OPTION_MASK = 0x1FF0F;

struct tRaceSettings {
  uint16_t usVersion;          // 1
  uint16_t usTickRate;         // 36, 50 or 100, as the option bits give it
  uint8_t ucSnapshotInterval;  // frames between the host's snapshots, not 0
  uint8_t ucMaxPlayers;        // 1..16
  uint8_t ucOptionByte1;       // 0 or 1
  uint8_t ucOptionByte2;       // 0 or 1; pausing allowed when set and the first clear
  int32_t iTrackNumber;        // 1..24 stock tracks, 25 the community track
  int32_t iGameType;           // 0 single race, 1 championship, 2 time trial
  int32_t iGearbox;            // player 1's gearbox: 1 or 2
  uint32_t uiOptionBits;       // opponent level, cheat bits, started flag
  int32_t iRacers;             // 2, 8 or 16; 1 in a time trial
  int32_t iDamageMode;         // 0..2
  int32_t iDetailBit;          // bit 16 of detail_flags
  int32_t iCoreOption;         // spare_race_value, not checked
  uint32_t uiSeed;
  uint32_t uiTrackCrc;
  uint32_t uiCommunityCrc;  // the track CRC for track 25, else 0
  char szCommunityName[RACE_SETTINGS_COMMUNITY_NAME];
  char szSessionName[RACE_SETTINGS_SESSION_NAME];
};

// What the host's build starts from besides the game options.
struct tRaceSessionConfig {
  uint8_t ucSnapshotInterval;
  uint8_t ucMaxPlayers;
  uint8_t ucOptionByte1;
  uint8_t ucOptionByte2;
  uint32_t uiSeed;
  char szSessionName[RACE_SETTINGS_SESSION_NAME];  // zero-padded
};

// Snapshot interval 2, maximum players from `racers` (1..16, else 16),
// option bytes 0 and 1, seed net_seed, session name "unknown".
void RaceSettingsInit(tRaceSessionConfig* config);
// The record for the current game options; nothing is written on failure
// (a track number outside 1..25, a missing community track, an invalid
// record).
bool RaceSettingsBuild(tRaceSettings* out, const tRaceSessionConfig* config);
// Validates, then writes the record into the game options and seeds the
// game's random generator. Fails only on an invalid record.
bool RaceSettingsApply(const tRaceSettings* settings);
uint16_t RaceSettingsTickRate(uint32_t option_bits);
bool RaceSettingsValidate(const tRaceSettings* settings);
// 312, or 0 when the capacity is smaller or the record is invalid.
int RaceSettingsEncode(const tRaceSettings* settings, uint8_t* out, int capacity);
// Exactly 312 bytes of a valid record; the texts come out terminated and
// zero-padded.
bool RaceSettingsDecode(tRaceSettings* out, const uint8_t* bytes, int length);
// Byte-for-byte equality of the wire forms (both must be valid).
bool RaceSettingsEqual(const tRaceSettings* a, const tRaceSettings* b);
