/*
 * Carries the options of a race from the game globals of one node to those of another.
 * RaceSettingsBuild gathers them into a record, Encode and Decode turn it into bytes and back, and
 * RaceSettingsApply writes it into the globals. Build, Encode, Decode and Apply all go through
 * RaceSettingsValidate, so a record that breaks a rule stops there. Build and Apply pack and
 * unpack the same option bits, so a change to one needs the matching change in the other.
 */
#include "net/race_settings.h"

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/random.h"
#include "base/settings.h"
#include "net/net.h"
#include "net/net_wire.h"
#include "track/track_catalogue.h"

void RaceSettingsInit(tRaceSessionConfig* config) {
  if (!config) return;
  std::memset(config, 0, sizeof *config);
  config->ucSnapshotInterval = 2;
  config->ucMaxPlayers = racers >= 1 && racers <= 16 ? static_cast<uint8_t>(racers) : 16;
  config->ucOptionByte1 = 0;
  config->ucOptionByte2 = 1;
  config->uiSeed = net_seed;
  // Copies the seven letters without a terminator; the memset above has already put the zero
  // behind them.
  std::memcpy(config->szSessionName, "unknown", 7);
}

// Bit 14 has to be tested before bit 12, because a valid record with bit 14 carries bit 12 as well
// and would otherwise come out as 50.
uint16_t RaceSettingsTickRate(uint32_t bits) {
  if (bits & (1u << 14)) return 100;
  if (bits & (1u << 12)) return 50;
  return 36;
}

// A text of printable characters (32..126) that ends with a zero within the
// field; `nonempty` asks for at least one character.
static bool terminated_text(const char* field, int size, bool nonempty) {
  // Reaching the end of the loop means no terminator was found in the field, which counts as a
  // failure even if each character was printable.
  for (int i = 0; i < size; i++) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c == 0) return !nonempty || i > 0;
    if (c < 32 || c > 126) return false;
  }
  return false;
}

bool RaceSettingsValidate(const tRaceSettings* s) {
  if (!s || s->usVersion != 1) return false;
  if (s->usTickRate != 36 && s->usTickRate != 50 && s->usTickRate != 100) return false;
  if (s->usTickRate != RaceSettingsTickRate(s->uiOptionBits)) return false;
  if (s->ucSnapshotInterval == 0) return false;
  if (s->ucMaxPlayers < 1 || s->ucMaxPlayers > 16) return false;
  if (s->ucOptionByte1 > 1 || s->ucOptionByte2 > 1 || (s->ucOptionByte1 && s->ucOptionByte2)) return false;
  if (s->iTrackNumber < 1 || s->iTrackNumber > 25) return false;
  if (s->iGameType < 0 || s->iGameType > 2) return false;
  if (s->iGearbox != 1 && s->iGearbox != 2) return false;
  const uint32_t bits = s->uiOptionBits;
  if (bits & ~RACE_SETTINGS_OPTION_MASK) return false;
  // Bit 0 is masked away, so the value tested is even: level 5 gives 4 and passes, level 6 gives 6
  // and fails. The low four bits can thus hold 0 to 5.
  if ((bits & 0xE) > 5) return false;
  if ((bits & (1u << 14)) && !(bits & (1u << 12))) return false;
  if (s->iGameType == 2 ? s->iRacers != 1 : (s->iRacers != 2 && s->iRacers != 8 && s->iRacers != 16)) return false;
  if (s->iDamageMode < 0 || s->iDamageMode > 2) return false;
  if (s->iDetailBit != 0 && s->iDetailBit != 1) return false;
  const bool community = s->iTrackNumber == COMMUNITY_TRACK_NUMBER;
  // The community CRC has to repeat the track CRC on the community track and be 0 on the others;
  // the name below follows the same split, present there and empty elsewhere.
  if (s->uiCommunityCrc != (community ? s->uiTrackCrc : 0u)) return false;
  if (!terminated_text(s->szCommunityName, RACE_SETTINGS_COMMUNITY_NAME, false)) return false;
  if ((s->szCommunityName[0] != 0) != community) return false;
  return terminated_text(s->szSessionName, RACE_SETTINGS_SESSION_NAME, false);
}

// Writes the fixed layout without checking the record, which is left to the caller. The two texts
// close it without a gap: 52 + 244 = 296 and 296 + 16 = 312. Decode reads the same offsets.
static void encode_raw(const tRaceSettings* s, uint8_t* out) {
  std::memset(out, 0, RACE_SETTINGS_SIZE);
  net_put_u16(out + 0, s->usVersion);
  net_put_u16(out + 2, s->usTickRate);
  out[4] = s->ucSnapshotInterval;
  out[5] = s->ucMaxPlayers;
  out[6] = s->ucOptionByte1;
  out[7] = s->ucOptionByte2;
  net_put_u32(out + 8, static_cast<uint32_t>(s->iTrackNumber));
  net_put_u32(out + 12, static_cast<uint32_t>(s->iGameType));
  net_put_u32(out + 16, static_cast<uint32_t>(s->iGearbox));
  net_put_u32(out + 20, s->uiOptionBits);
  net_put_u32(out + 24, static_cast<uint32_t>(s->iRacers));
  net_put_u32(out + 28, static_cast<uint32_t>(s->iDamageMode));
  net_put_u32(out + 32, static_cast<uint32_t>(s->iDetailBit));
  net_put_u32(out + 36, static_cast<uint32_t>(s->iCoreOption));
  net_put_u32(out + 40, s->uiSeed);
  net_put_u32(out + 44, s->uiTrackCrc);
  net_put_u32(out + 48, s->uiCommunityCrc);
  std::memcpy(out + 52, s->szCommunityName, RACE_SETTINGS_COMMUNITY_NAME);
  std::memcpy(out + 296, s->szSessionName, RACE_SETTINGS_SESSION_NAME);
}

int RaceSettingsEncode(const tRaceSettings* s, uint8_t* out, int capacity) {
  if (!out || capacity < RACE_SETTINGS_SIZE || !RaceSettingsValidate(s)) return 0;
  encode_raw(s, out);
  return RACE_SETTINGS_SIZE;
}

// Everything after a text's terminator becomes zero, so that two records
// that read the same compare equal.
static void clean_text(char* field, int size) {
  // A field with no terminator is left as it is, since i then equals size.
  int i = 0;
  while (i < size && field[i]) i++;
  if (i < size) std::memset(field + i, 0, static_cast<size_t>(size - i));
}

bool RaceSettingsDecode(tRaceSettings* out, const uint8_t* p, int length) {
  if (!out || !p || length != RACE_SETTINGS_SIZE) return false;
  // Decoding fills a local record, so the caller's stays untouched when the bytes turn out to be
  // invalid.
  tRaceSettings s;
  s.usVersion = net_get_u16(p + 0);
  s.usTickRate = net_get_u16(p + 2);
  s.ucSnapshotInterval = p[4];
  s.ucMaxPlayers = p[5];
  s.ucOptionByte1 = p[6];
  s.ucOptionByte2 = p[7];
  s.iTrackNumber = static_cast<int32_t>(net_get_u32(p + 8));
  s.iGameType = static_cast<int32_t>(net_get_u32(p + 12));
  s.iGearbox = static_cast<int32_t>(net_get_u32(p + 16));
  s.uiOptionBits = net_get_u32(p + 20);
  s.iRacers = static_cast<int32_t>(net_get_u32(p + 24));
  s.iDamageMode = static_cast<int32_t>(net_get_u32(p + 28));
  s.iDetailBit = static_cast<int32_t>(net_get_u32(p + 32));
  s.iCoreOption = static_cast<int32_t>(net_get_u32(p + 36));
  s.uiSeed = net_get_u32(p + 40);
  s.uiTrackCrc = net_get_u32(p + 44);
  s.uiCommunityCrc = net_get_u32(p + 48);
  std::memcpy(s.szCommunityName, p + 52, RACE_SETTINGS_COMMUNITY_NAME);
  std::memcpy(s.szSessionName, p + 296, RACE_SETTINGS_SESSION_NAME);
  // Validation runs before the cleaning because it proves that both texts have a terminator for
  // clean_text to find.
  if (!RaceSettingsValidate(&s)) return false;
  clean_text(s.szCommunityName, RACE_SETTINGS_COMMUNITY_NAME);
  clean_text(s.szSessionName, RACE_SETTINGS_SESSION_NAME);
  *out = s;
  return true;
}

bool RaceSettingsEqual(const tRaceSettings* a, const tRaceSettings* b) {
  if (!a || !b) return false;
  uint8_t x[RACE_SETTINGS_SIZE], y[RACE_SETTINGS_SIZE];
  encode_raw(a, x);
  encode_raw(b, y);
  return std::memcmp(x, y, sizeof x) == 0;
}

bool RaceSettingsBuild(tRaceSettings* out, const tRaceSessionConfig* config) {
  if (!out || !config) return false;
  tRaceSettings s;
  std::memset(&s, 0, sizeof s);
  s.usVersion = 1;
  s.ucSnapshotInterval = config->ucSnapshotInterval;
  s.ucMaxPlayers = config->ucMaxPlayers;
  s.ucOptionByte1 = config->ucOptionByte1;
  s.ucOptionByte2 = config->ucOptionByte2;
  s.iTrackNumber = track_number;
  s.iGameType = game_type;
  s.iGearbox = manual[0];
  const uint32_t cheats = static_cast<uint32_t>(cheat_flags);
  // Cheat bit 1 moves to bit 8, the started flag takes bit 9, and cheat bits 9 to 15 move up one
  // to bits 10 to 16. Cheats 0x2800 become 0x5000, which sets bits 14 and 12 and so gives a tick
  // rate of 100.
  s.uiOptionBits = ((cheats & 0x2u) << 7) | static_cast<uint32_t>(difficulty) | (started[0] ? (1u << 9) : 0u) |
                   ((cheats << 1) & 0x1FC00u);
  s.usTickRate = RaceSettingsTickRate(s.uiOptionBits);
  s.iRacers = racers;
  s.iDamageMode = damage_mode;
  s.iDetailBit = (detail_flags >> 16) & 1;
  s.iCoreOption = spare_race_value;
  s.uiSeed = config->uiSeed;
  std::memcpy(s.szSessionName, config->szSessionName, RACE_SETTINGS_SESSION_NAME);
  if (track_number == COMMUNITY_TRACK_NUMBER) {
    const int index = community_tracks.iSelected;
    if (index < 0 || index >= community_tracks.iCount) return false;
    const char* path = community_track_path();
    if (!path) return false;
    // At most 243 characters are copied, which leaves the last of the 244 bytes for the
    // terminator.
    std::snprintf(s.szCommunityName, sizeof s.szCommunityName, "%.243s", community_tracks.szNames[index]);
    s.uiTrackCrc = s.uiCommunityCrc = file_crc32(path);
  } else if (track_number >= 1 && track_number <= 24) {
    char name[16];
    std::snprintf(name, sizeof name, "TRACK%d.TRK", track_number);
    s.uiTrackCrc = file_crc32(name);
  } else {
    return false;
  }
  // The globals are copied above without range checks, so an unsuitable racer count or difficulty
  // is caught here, before the caller's record is written.
  if (!RaceSettingsValidate(&s)) return false;
  *out = s;
  return true;
}

bool RaceSettingsApply(const tRaceSettings* s) {
  if (!RaceSettingsValidate(s)) return false;
  // The community track is looked up by name in this node's own list, where its index may differ
  // from the host's. A track that isn't found doesn't fail the call: found stays -1 and is
  // reported through iMissing and net_track_unavailable.
  int found = -1;
  if (s->iTrackNumber == COMMUNITY_TRACK_NUMBER) {
    for (int i = 0; i < community_tracks.iCount && found < 0; i++)
      if (std::strcmp(community_tracks.szNames[i], s->szCommunityName) == 0) found = i;
  }
  track_number = s->iTrackNumber;
  game_type = s->iGameType;
  manual[0] = s->iGearbox;
  difficulty = static_cast<int32_t>(s->uiOptionBits & 0xF);
  racers = s->iRacers;
  damage_mode = s->iDamageMode;
  spare_race_value = s->iCoreOption;
  // Clears just the cheat bits the record carries, bit 1 and bits 9 to 15, so this node's other
  // cheat flags survive. The two shifts below undo those of RaceSettingsBuild: record bit 8
  // returns to bit 1, bit 14 to bit 13.
  uint32_t cheats = static_cast<uint32_t>(cheat_flags) & ~(0x2u | 0xFE00u);
  cheats |= (s->uiOptionBits >> 7) & 0x2u;
  cheats |= (s->uiOptionBits & 0x1FC00u) >> 1;
  cheat_flags = static_cast<int32_t>(cheats);
  started[0] = (s->uiOptionBits & (1u << 9)) ? -1 : 0;
  detail_flags = s->iDetailBit ? (detail_flags | 0x10000) : (detail_flags & ~0x10000);
  if (s->iTrackNumber == COMMUNITY_TRACK_NUMBER) {
    community_tracks.iSelected = found;
    community_tracks.iMissing = found < 0 ? -1 : 0;
    community_tracks.uiSelectedCrc = s->uiCommunityCrc;
  } else {
    community_tracks.iMissing = 0;
    community_tracks.uiSelectedCrc = 0;
  }
  net_track_unavailable = community_tracks.iMissing;
  net_seed = s->uiSeed;
  // Nodes that apply the same record start their random sequence from the same seed, so a draw
  // made between this point and the race on one node alone would set them apart.
  seed_random(s->uiSeed);
  return true;
}
