// The race settings record: the rules of a valid record as a table of
// single faults, the wire form, and build and apply as inverses over the
// game options for every option bit.
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/settings.h"
#include "net/race_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/random.h"
#include "net/net.h"
#include "track/track_catalogue.h"

namespace {

// The baseline that the tests change. Fields not set here stay zero, among them the game type, the
// detail bit and the community CRC, and the rules accept zero there. Copying six bytes of the name
// leaves the seventh as its terminator, since the record starts out zeroed.
tRaceSettings valid_settings() {
  tRaceSettings s{};
  s.usVersion = 1;
  s.usTickRate = 36;
  s.ucSnapshotInterval = 2;
  s.ucMaxPlayers = 8;
  s.ucOptionByte2 = 1;
  s.iTrackNumber = 3;
  s.iGearbox = 1;
  // The level sits in the low bits of the option word, so 3 is level 3 with no flag set; the rows
  // for levels 5 and 6 below overwrite the whole word.
  s.uiOptionBits = 3;
  s.iRacers = 16;
  s.iDamageMode = 1;
  s.uiSeed = 99;
  s.uiTrackCrc = 0x12345678;
  std::memcpy(s.szSessionName, "FRIDAY", 6);
  return s;
}

// A refused row has to fail through its own change alone, so a new rule needs a row on each side
// of its limit. Rows that change two fields do so because the rules tie those fields together, as
// with a time trial and its single racer.
TEST(RaceSettings, EveryRuleOfTheRecord) {
  struct tCase {
    const char* what;
    std::function<void(tRaceSettings&)> change;
    bool valid;
  };
  // The tick rate must agree with two option bits: 36 with neither, 50 with bit 12, 100 with bits
  // 12 and 14. 5u << 12 is 0x5000, which sets both at once. The row for both option bytes sets
  // just the first, as the baseline already has the second.
  const tCase cases[] = {
      {"as built", [](tRaceSettings&) {}, true},
      {"version 2", [](tRaceSettings& s) { s.usVersion = 2; }, false},
      {"rate 50 without bit 12", [](tRaceSettings& s) { s.usTickRate = 50; }, false},
      {"rate 50 with bit 12", [](tRaceSettings& s) { s.usTickRate = 50, s.uiOptionBits |= 1u << 12; }, true},
      {"bit 14 without bit 12", [](tRaceSettings& s) { s.usTickRate = 100, s.uiOptionBits |= 1u << 14; }, false},
      {"bits 12 and 14 at 100", [](tRaceSettings& s) { s.usTickRate = 100, s.uiOptionBits |= 5u << 12; }, true},
      {"bits 12 and 14 at 50", [](tRaceSettings& s) { s.usTickRate = 50, s.uiOptionBits |= 5u << 12; }, false},
      {"snapshot interval 0", [](tRaceSettings& s) { s.ucSnapshotInterval = 0; }, false},
      {"17 players", [](tRaceSettings& s) { s.ucMaxPlayers = 17; }, false},
      {"both option bytes", [](tRaceSettings& s) { s.ucOptionByte1 = 1; }, false},
      {"option byte 2", [](tRaceSettings& s) { s.ucOptionByte2 = 2; }, false},
      {"track 26", [](tRaceSettings& s) { s.iTrackNumber = 26; }, false},
      {"game type 3", [](tRaceSettings& s) { s.iGameType = 3; }, false},
      {"gearbox 0", [](tRaceSettings& s) { s.iGearbox = 0; }, false},
      {"bit 4", [](tRaceSettings& s) { s.uiOptionBits |= 0x10; }, false},
      {"level 5", [](tRaceSettings& s) { s.uiOptionBits = 5; }, true},
      {"level 6", [](tRaceSettings& s) { s.uiOptionBits = 6; }, false},
      {"racers 4", [](tRaceSettings& s) { s.iRacers = 4; }, false},
      {"racers 1 in a race", [](tRaceSettings& s) { s.iRacers = 1; }, false},
      {"racers 1 in a time trial", [](tRaceSettings& s) { s.iRacers = 1, s.iGameType = 2; }, true},
      {"racers 16 in a time trial", [](tRaceSettings& s) { s.iGameType = 2; }, false},
      {"damage 3", [](tRaceSettings& s) { s.iDamageMode = 3; }, false},
      {"detail 2", [](tRaceSettings& s) { s.iDetailBit = 2; }, false},
      {"community CRC on a stock track", [](tRaceSettings& s) { s.uiCommunityCrc = 1; }, false},
      {"community name on track 3", [](tRaceSettings& s) { std::strcpy(s.szCommunityName, "A.TRK"); }, false},
      {"track 25 without a name", [](tRaceSettings& s) { s.iTrackNumber = 25, s.uiCommunityCrc = s.uiTrackCrc; },
       false},
      {"track 25 with another CRC",
       [](tRaceSettings& s) { s.iTrackNumber = 25, std::strcpy(s.szCommunityName, "A.TRK"), s.uiCommunityCrc = 1; },
       false},
      {"track 25",
       [](tRaceSettings& s) {
         // Track 25 is the community track: it needs a file name, and a community CRC equal to the
         // track CRC. The two rows above each leave one of these out.
         s.iTrackNumber = 25, std::strcpy(s.szCommunityName, "A.TRK"), s.uiCommunityCrc = s.uiTrackCrc;
       },
       true},
      {"name with a control character", [](tRaceSettings& s) { s.szSessionName[2] = '\n'; }, false},
      {"16-character session name", [](tRaceSettings& s) { std::memset(s.szSessionName, 'A', 16); }, false},
      {"empty session name", [](tRaceSettings& s) { std::memset(s.szSessionName, 0, 16); }, true},
      {"core option unchecked", [](tRaceSettings& s) { s.iCoreOption = -12345; }, true},
  };
  for (const tCase& c : cases) {
    tRaceSettings s = valid_settings();
    c.change(s);
    EXPECT_EQ(RaceSettingsValidate(&s), c.valid) << c.what;
    uint8_t wire[RACE_SETTINGS_SIZE];
    // The encoder applies the same rules as the validator, so a refused record gives 0 bytes and
    // cannot get onto the wire.
    EXPECT_EQ(RaceSettingsEncode(&s, wire, sizeof wire), c.valid ? RACE_SETTINGS_SIZE : 0) << c.what;
  }
}

TEST(RaceSettings, WireFormRoundTripsAndRejectsOtherLengths) {
  tRaceSettings s = valid_settings();
  uint8_t wire[RACE_SETTINGS_SIZE + 1] = {};
  ASSERT_EQ(RaceSettingsEncode(&s, wire, RACE_SETTINGS_SIZE), RACE_SETTINGS_SIZE);
  // A buffer one byte short is refused with 0. The checks below read the same buffer, so the
  // refused call must also leave the bytes they look at as they were.
  EXPECT_EQ(RaceSettingsEncode(&s, wire, RACE_SETTINGS_SIZE - 1), 0);
  EXPECT_EQ(wire[0], 1);
  EXPECT_EQ(wire[2], 36);
  EXPECT_EQ(wire[8], 3);
  // Numbers travel low byte first: the track CRC 0x12345678 starts at offset 44 with 0x78.
  // Comparing seven bytes of the name on the next line takes in its terminator.
  EXPECT_EQ(wire[44], 0x78);
  EXPECT_EQ(std::memcmp(wire + 296, "FRIDAY", 7), 0);
  tRaceSettings back;
  ASSERT_TRUE(RaceSettingsDecode(&back, wire, RACE_SETTINGS_SIZE));
  EXPECT_TRUE(RaceSettingsEqual(&back, &s));
  EXPECT_FALSE(RaceSettingsDecode(&back, wire, RACE_SETTINGS_SIZE + 1));
  EXPECT_FALSE(RaceSettingsDecode(&back, wire, RACE_SETTINGS_SIZE - 1));
  // Bytes after a text's terminator are not carried into the record.
  wire[296 + 10] = 'X';
  // FRIDAY ends with its terminator at offset 6 of the field, so the X at offset 10 lies behind
  // it. If it were kept, two records with the same text would compare as different.
  ASSERT_TRUE(RaceSettingsDecode(&back, wire, RACE_SETTINGS_SIZE));
  EXPECT_TRUE(RaceSettingsEqual(&back, &s));
}

// The game options that the record carries, all at once.
struct tOptions {
  int32_t track, type, gearbox, level, cheats, started0, racers, damage, detail, spare;
};

// Writes the globals that a build reads and an apply overwrites. The braced lists below fill the
// struct by position, so its field order must not change without them.
void set_options(const tOptions& o) {
  track_number = o.track;
  game_type = o.type;
  manual[0] = o.gearbox;
  difficulty = o.level;
  cheat_flags = o.cheats;
  started[0] = o.started0;
  racers = o.racers;
  damage_mode = o.damage;
  detail_flags = o.detail;
  spare_race_value = o.spare;
}

// Each variant goes from globals to record to bytes, then into globals that held other values, and
// is built again. An option that either direction drops shows up as a difference between the two
// records.
TEST(RaceSettings, BuildAndApplyAreInverseForEveryOptionBit) {
  reset_track_catalogue();
  const tOptions base{4, 0, 2, 3, 0, 0, 8, 2, 0x10000, -1};
  // Every cheat bit that travels, alone, plus the levels and the started flag.
  std::vector<tOptions> variants;
  for (int bit : {1, 9, 10, 11, 12, 13, 14, 15}) {
    tOptions o = base;
    o.cheats = 1 << bit;
    // Cheat bits 11 and 13 here are the record's option bits 12 and 14. Bit 13 alone would ask for
    // 100 without 50, which the rules refuse.
    if (bit == 13) o.cheats |= 1 << 11;  // 100 per second needs the 50 bit
    variants.push_back(o);
  }
  for (int level = 0; level <= 5; level++) {
    tOptions o = base;
    // A time trial is valid with one racer only, so type and racers change together.
    o.level = level, o.started0 = -1, o.detail = 0, o.type = 2, o.racers = 1;
    variants.push_back(o);
  }
  for (const tOptions& o : variants) {
    set_options(o);
    tRaceSessionConfig config;
    RaceSettingsInit(&config);
    config.uiSeed = 4242;
    tRaceSettings built;
    ASSERT_TRUE(RaceSettingsBuild(&built, &config)) << o.cheats << " " << o.level;
    uint8_t wire[RACE_SETTINGS_SIZE];
    ASSERT_EQ(RaceSettingsEncode(&built, wire, sizeof wire), RACE_SETTINGS_SIZE);

    // Another node with other options and bits that do not travel set.
    set_options({9, 1, 1, 0, 0x40 | 0x4, 0, 16, 0, 0, 7});
    tRaceSettings received;
    ASSERT_TRUE(RaceSettingsDecode(&received, wire, sizeof wire));
    ASSERT_TRUE(RaceSettingsApply(&received));
    // Bits 2 and 6 were set on the receiving node and are not part of the record, so applying must
    // merge the cheat flags rather than replace them.
    EXPECT_EQ(cheat_flags & (0x40 | 0x4), 0x40 | 0x4);  // untouched
    EXPECT_EQ(net_seed, 4242u);
    EXPECT_EQ(random_get_seed(), 4242u);
    tRaceSettings again;
    RaceSettingsInit(&config);
    // The seed comes from the config and not from the options, so the second build needs the one
    // just applied for the records to be equal.
    config.uiSeed = net_seed;
    ASSERT_TRUE(RaceSettingsBuild(&again, &config));
    EXPECT_TRUE(RaceSettingsEqual(&again, &built)) << o.cheats << " " << o.level;
    // The 100 variant carries both bits (0x2800), so 0x2000 has to be tested before 0x800.
    EXPECT_EQ(again.usTickRate, (o.cheats & 0x2000) ? 100 : (o.cheats & 0x800) ? 50 : 36);
  }
  tOptions bad = base;
  bad.track = 0;
  set_options(bad);
  tRaceSessionConfig config;
  RaceSettingsInit(&config);
  tRaceSettings untouched = valid_settings(), copy = untouched;
  // Track 0 makes the build fail, and a failed build must not have written part of a record into
  // its output.
  EXPECT_FALSE(RaceSettingsBuild(&untouched, &config));
  EXPECT_TRUE(RaceSettingsEqual(&untouched, &copy));
}

TEST(RaceSettings, ApplyingAMissingCommunityTrackMarksItUnavailable) {
  reset_track_catalogue();
  tRaceSettings s = valid_settings();
  s.iTrackNumber = 25;
  std::strcpy(s.szCommunityName, "NOT-HERE.TRK");
  s.uiCommunityCrc = s.uiTrackCrc;
  // A track file that this node lacks does not make the record invalid: the apply succeeds,
  // selects track 25 and reports the lack through the flags below.
  ASSERT_TRUE(RaceSettingsApply(&s));
  EXPECT_EQ(track_number, 25);
  EXPECT_EQ(community_tracks.iSelected, -1);
  EXPECT_EQ(community_tracks.iMissing, -1);
  EXPECT_EQ(net_track_unavailable, -1);
  EXPECT_EQ(community_tracks.uiSelectedCrc, 0x12345678u);
  s = valid_settings();
  ASSERT_TRUE(RaceSettingsApply(&s));
  // Going back to a stock track clears the missing mark, so it cannot stick to the next race.
  EXPECT_EQ(community_tracks.iMissing, 0);
  s.ucMaxPlayers = 0;
  track_number = 7;
  // The record names track 3, so track 7 surviving shows that the record is checked before the
  // first global is written.
  EXPECT_FALSE(RaceSettingsApply(&s));
  EXPECT_EQ(track_number, 7);
}

}  // namespace
