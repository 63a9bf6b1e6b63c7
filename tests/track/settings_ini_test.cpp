// MORVA.INI: the written file byte for byte against a golden made from the
// file's layout, the read-back of every rounded value, and the reader's
// clamps and defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "base/game_state.h"
#include "base/settings.h"
#include "tests/support/run_program.h"
#include "tests/track/render_support.h"
#include "track/scrambler.h"
#include "track/settings_ini.h"
#include "track/track_catalogue.h"

namespace {

// Slots 0 to 5 are player 1's left, right, up, down, upgear and downgear, and 6 to 11 the same for
// player 2. The cheat keys are slots 12 and 13, although the file writes each one straight after
// its player's other keys.
const int32_t DEFAULT_KEYS[KEY_BINDING_COUNT] = {44, 45, 20, 33, 19, 32, 79, 80, 73, 77, 72, 76, 21, 71};

// The settings as a fresh start has them (the sound layer's at the values
// of the DOS game's set-up).
void baseline() {
  // The settings are globals shared by all tests, so each one a test changes or checks has to be
  // set here. A switch that is on holds -1 in memory but is written as 1.
  enginevolume = 32;
  sfxvolume = 56;
  speechvolume = 127;
  musicvolume = 108;
  allengines = soundon = musicon = -1;
  svga_setting = -1;
  view_size = 128;
  view_setting[0] = view_setting[1] = 0;
  names_mode = 1;
  std::memcpy(key_bindings, DEFAULT_KEYS, sizeof key_bindings);
  copy_name(player_names[0], "HUMAN");
  copy_name(player_names[1], "PLAYER 2");
  player_cars[0] = player_cars[1] = 0;
  difficulty = 3;
  damage_mode = 0;
  detail_flags = 0;
  draw_ahead = 0;
  record_replays = 1;
  game_type = 0;
  racers = 16;
  track_number = 1;
  player_mode = 0;
  const char* names[COMPUTER_NAME_COUNT] = {"SAL", "HAL",     "SLAVE", "ZEN",    "ASH",    "BISHOP", "VOYAGER", "NOMAD",
                                            "BOB", "VINCENT", "EDDIE", "MARVIN", "KRYTEN", "HOLLY",  "ROBBY",   "GORT"};
  for (int i = 0; i < COMPUTER_NAME_COUNT; ++i) copy_name(computer_names[i], names[i]);
  const char* taunts[NET_TAUNT_COUNT] = {"SLOWCOACH", "OUT OF MY WAY", "YOU DIE", "SUCKER"};
  for (int i = 0; i < NET_TAUNT_COUNT; ++i) std::snprintf(net_taunts[i], NET_TAUNT_SIZE, "%s", taunts[i]);
  com_port = modem_port = 2;
  modem_tone = modem_call = -1;
  std::snprintf(modem_init, MODEM_INIT_SIZE, "ATX");
  modem_phone[0] = '\0';
  modem_type = 0;
  modem_baud = 19200;
  net_slot = 0;
  champ_round = 0;
  legacy_settings_found = 0;
}

// Gives each test baseline settings and an empty working folder. The folder is a member, so it
// exists before SetUp runs and is removed only after TearDown, and settings files named without a
// path stay inside it.
class SettingsIni : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline();
    reset_track_catalogue();
  }
  // Reset again on the way out, so tests of other fixtures in the same process don't inherit
  // changed settings or a catalogue built from this folder.
  void TearDown() override {
    baseline();
    reset_track_catalogue();
  }
  // Reads `text` as the unscrambled file.
  static void apply(const std::string& text) {
    // The reader takes a writable, zero-terminated buffer, so it gets a copy and the caller's text
    // stays as it was. No file is involved.
    std::string copy = text;
    apply_settings_ini(copy.data());
  }
  static void write_scrambled(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    scramble_buffer(bytes.data(), static_cast<int32_t>(bytes.size()), SETTINGS_SEEDS);
    write_file(LEGACY_SETTINGS_FILE_NAME, bytes);
  }
  // Scrambling is its own inverse, so the call that scrambles also recovers the plain text, given
  // the same seeds and the file's full length.
  static std::string unscrambled_file() {
    std::string bytes = read_file(LEGACY_SETTINGS_FILE_NAME);
    scramble_buffer(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), SETTINGS_SEEDS);
    return bytes;
  }
  tScratchFolder folder_;
};

// The file of a split-screen set-up, line by line from the file's layout.
const char* const GOLDEN_TEXT =
    "EngineVolume=32\r\nSFXVolume=56\r\nSpeechVolume=128\r\nMusicVolume=108\r\n"
    "CarE=1\r\nSfxO=0\r\nMusO=1\r\nSVGA=0\r\nSize=96\r\nView=4\r\nNames=1\r\n"
    "P1left=44\r\nP1right=45\r\nP1up=20\r\nP1down=33\r\nP1upgear=19\r\nP1downgear=32\r\nP1cheat=21\r\n"
    "P2left=79\r\nP2right=80\r\nP2up=73\r\nP2down=77\r\nP2upgear=72\r\nP2downgear=76\r\nP2cheat=71\r\n"
    "Nom=ANNA\r\nCar1=3\r\nHan=BERT\r\nCar2=7\r\n"
    "Level=5\r\nDamage=2\r\nDetail=65536\r\nAhead=1\r\nRecord=0\r\nGame=1\r\nRacers=8\r\nTrack=9\r\nPlayers=2\r\n"
    "Ariel1=SAL\r\nAriel2=HAL\r\nDeSilva1=SLAVE\r\nDeSilva2=ZEN\r\nPulse1=ASH\r\nPulse2=BISHOP\r\n"
    "Global1=VOYAGER\r\nGlobal2=NOMAD\r\nMillion1=BOB\r\nMillion2=VINCENT\r\nMission1=EDDIE\r\nMission2=MARVIN\r\n"
    "Zizin1=KRYTEN\r\nZizin2=HOLLY\r\nReise1=ROBBY\r\nReise2=GORT\r\n"
    "NetMes1=SLOWCOACH\r\nNetMes2=OUT OF MY WAY\r\nNetMes3=YOU DIE\r\nNetMes4=SUCKER\r\n"
    "ComPort=2\r\nModemPort=2\r\nModemTone=-1\r\nModemInit=ATX\r\nModemPhone=555 0199\r\nModemCall=-1\r\n"
    "ModemType=0\r\nNetSlot=12\r\nModemBaud=19200\r\n";

// Changes the baseline into the state GOLDEN_TEXT describes, so baseline has to run first: the
// volumes, keys, computer names and taunts in that text come from there. A new value here needs
// its line in the text changed too.
void golden_state() {
  soundon = 0;
  svga_setting = 0;
  view_size = 48;  // 320x200: the file holds the doubled size
  view_setting[0] = 4;
  names_mode = 3;  // any mode is stored as 1
  copy_name(player_names[0], "ANNA");
  copy_name(player_names[1], "BERT");
  player_cars[0] = 3;
  player_cars[1] = 7;
  difficulty = 5;
  damage_mode = 2;
  detail_flags = 0x10000;
  // Only on or off is stored: 24 is written as Ahead=1.
  draw_ahead = 24;
  record_replays = 0;
  game_type = 1;
  racers = 8;
  track_number = 9;
  player_mode = 2;
  std::snprintf(modem_phone, MODEM_PHONE_SIZE, "555 0199");
  net_slot = 12;
}

// Compares scrambled bytes, so a changed line order, line ending or number format fails as surely
// as a wrong value. The baseline speech volume of 127 appears as (127 + 1) / 4 * 4 = 128.
TEST_F(SettingsIni, WrittenFileMatchesTheLayoutAndIsScrambledAsAWhole) {
  golden_state();
  save_settings_ini();
  // The keystream runs on from line to line, so the expected text is scrambled in one call;
  // starting again at each line would give other bytes.
  std::string expected = GOLDEN_TEXT;
  scramble_buffer(reinterpret_cast<uint8_t*>(expected.data()), static_cast<int32_t>(expected.size()), SETTINGS_SEEDS);
  EXPECT_EQ(read_file(LEGACY_SETTINGS_FILE_NAME), expected);
  EXPECT_NE(read_file(LEGACY_SETTINGS_FILE_NAME).find("EngineVolume"), 0u);  // not plain text
  struct stat st;
  EXPECT_NE(stat("MORVA.INI.tmp", &st), 0);  // written through a temporary
  EXPECT_EQ(stat("ZANTOR.INI", &st), 0);     // and ZANTOR.INI after it

  // One player: no Han and Car2 lines; a community track is written as 1.
  baseline();
  // The Track line holds 1 to 24 and a community track is number 25, hence the fallback to 1.
  track_number = COMMUNITY_TRACK_NUMBER;
  save_settings_ini();
  const std::string text = unscrambled_file();
  EXPECT_EQ(text.find("Han="), std::string::npos);
  EXPECT_EQ(text.find("Car2="), std::string::npos);
  EXPECT_NE(text.find("\r\nTrack=1\r\nPlayers=0\r\n"), std::string::npos);
}

// Saves, wipes the globals and loads again. Some values come back changed because the file stores
// them more coarsely: the names mode 3 returns as 1, and draw_ahead 24 returns as 1.
TEST_F(SettingsIni, ReadingBackKeepsEveryValueUpToItsStoredForm) {
  golden_state();
  enginevolume = 126;  // written as (126 + 1) / 4 * 4 = 124
  musicvolume = 127;   // written 128, read back 127
  svga_setting = 0;
  view_size = 50;  // Size=100 in the file
  save_settings_ini();
  EXPECT_NE(unscrambled_file().find("\r\nSize=100\r\n"), std::string::npos);

  // Without this reset the checks below would pass on values still in memory, even if the load did
  // nothing.
  baseline();
  enginevolume = 1;
  load_settings_ini();
  EXPECT_EQ(legacy_settings_found, -1);
  EXPECT_EQ(enginevolume, 124);
  EXPECT_EQ(musicvolume, 127);
  EXPECT_EQ(sfxvolume, 56);
  EXPECT_EQ(speechvolume, 127);  // 128 in the file
  EXPECT_EQ(soundon, 0);
  EXPECT_EQ(allengines, -1);
  EXPECT_EQ(svga_setting, 0);
  EXPECT_EQ(view_size, 50);
  EXPECT_EQ(view_setting[0], 4);
  EXPECT_EQ(names_mode, 1);
  EXPECT_STREQ(player_names[0], "ANNA");
  EXPECT_STREQ(player_names[1], "BERT");
  EXPECT_EQ(player_cars[0], 3);
  EXPECT_EQ(player_cars[1], 7);
  EXPECT_EQ(difficulty, 5);
  EXPECT_EQ(damage_mode, 2);
  EXPECT_EQ(detail_flags, 0x10000);
  EXPECT_EQ(draw_ahead, 1);  // start-up turns it into 24 or 32 chunks
  EXPECT_EQ(record_replays, 0);
  EXPECT_EQ(game_type, 1);
  EXPECT_EQ(track_number, 9);
  EXPECT_EQ(player_mode, 2);
  EXPECT_STREQ(modem_phone, "555 0199");
  EXPECT_EQ(net_slot, 12);
  EXPECT_STREQ(computer_names[15], "GORT");
  EXPECT_STREQ(net_taunts[1], "OUT OF MY WAY");
}

// A missing file differs from an empty text. Here computer_names[0] stays SAL, while the reader
// turns a missing name line into COMP 1. 77 is not the baseline volume, so a reset to 32 would
// show as well.
TEST_F(SettingsIni, WithoutAFileEveryValueStays) {
  enginevolume = 77;
  load_settings_ini();
  EXPECT_EQ(legacy_settings_found, 0);
  EXPECT_EQ(enginevolume, 77);
  EXPECT_STREQ(computer_names[0], "SAL");
}

// Each row applies a short text and checks one setting, covering values below and above the range,
// unreadable numbers and missing lines.
TEST_F(SettingsIni, ClampsAndDefaultsOfTheReader) {
  // `value` is a function because the setting must be read after the text is applied, not when the
  // table is built. `before` sets a starting value where the baseline would hide the effect, and
  // does nothing by default.
  struct tCase {
    const char* text;
    std::function<int32_t()> value;
    int32_t expected;
    std::function<void()> before = [] {};
  };
  // Some results combine rules. With SVGA=0 the size is halved after reading, so 100 gives 50 and
  // a missing Size gives 128 / 2 = 64. With Game=1 the track drops to the first of its group of
  // eight: 12 gives (12 - 1) / 8 * 8 + 1 = 9, and 24 gives 17. The 16-bit key read turns 65580
  // into 65580 - 65536 = 44.
  const tCase cases[] = {
      {"EngineVolume=200", [] { return enginevolume; }, 127},
      {"SFXVolume=-5", [] { return sfxvolume; }, 0},
      {"MusicVolume=0x40", [] { return musicvolume; }, 64},
      {"SpeechVolume=abc", [] { return speechvolume; }, 90, [] { speechvolume = 90; }},  // no number: kept
      {"MusicVolume", [] { return musicvolume; }, 127, [] { musicvolume = 128; }},  // missing, still 128 -> 127
      {"CarE=0", [] { return allengines; }, 0},
      {"CarE=7", [] { return allengines; }, -1, [] { allengines = 0; }},
      {"SfxO", [] { return soundon; }, -1, [] { soundon = 1; }},  // missing: a nonzero switch becomes -1
      {"SfxO=-3", [] { return soundon; }, 0},
      {"SVGA=0\r\nSize=100", [] { return view_size; }, 50},
      {"SVGA=1\r\nSize=30", [] { return view_size; }, 64},
      {"SVGA=1\r\nSize=500", [] { return view_size; }, 128},
      {"SVGA=0", [] { return view_size; }, 64},  // missing: 128, halved
      {"View=9", [] { return view_setting[0]; }, 8},
      {"Names=7", [] { return names_mode; }, 3},
      {"P1left=300", [] { return key_bindings[0]; }, 139},
      {"P1left=036", [] { return key_bindings[0]; }, 30},   // octal
      {"P1left=65580", [] { return key_bindings[0]; }, 44},  // a 16-bit read
      {"P2cheat=-1", [] { return key_bindings[13]; }, 0},
      // P1upgear's line first: the first occurrence of P1up is not followed
      // by "=", so P1up is not found and slot 2 keeps its code.
      {"P1upgear=5\r\nP1up=9", [] { return key_bindings[2]; }, 20},
      {"P1upgear=5\r\nP1up=9", [] { return key_bindings[4]; }, 5},
      {"Car1=20", [] { return player_cars[0]; }, 15},
      {"Level=2", [] { return player_cars[0]; }, 0, [] { player_cars[0] = 5; }},  // Car1 missing: 0
      {"Level=9", [] { return difficulty; }, 5},
      {"Damage=-1", [] { return damage_mode; }, 0},
      {"Detail=-7", [] { return detail_flags; }, 0},
      {"Detail=2147483647", [] { return detail_flags; }, 2147483647},
      {"Ahead=5", [] { return draw_ahead; }, 1},
      {"Record=0", [] { return record_replays; }, 0},
      {"Game=3", [] { return game_type; }, 2},
      {"Racers=0", [] { return racers; }, 1},
      {"Racers=17", [] { return racers; }, 16},
      {"Track=30", [] { return track_number; }, 24},
      {"Track=0", [] { return track_number; }, 1},
      {"Track=-5", [] { return track_number; }, 1},
      {"Game=1\r\nTrack=12", [] { return track_number; }, 9},
      {"Game=1\r\nTrack=24", [] { return track_number; }, 17},
      {"Players=1", [] { return player_mode; }, 0},  // a network game is not resumed
      {"Players=3", [] { return player_mode; }, 0},
      {"Players=2\r\nCar2=99", [] { return player_cars[1]; }, 15},
      {"Players=0\r\nCar2=9", [] { return player_cars[1]; }, 5, [] { player_cars[1] = 5; }},  // two players only
      {"ComPort=9", [] { return com_port; }, 4},
      {"ModemTone=-30", [] { return modem_tone; }, -10},
      {"ModemType=900", [] { return modem_type; }, 800},
      {"ModemBaud=100", [] { return modem_baud; }, 9600},
      {"NetSlot=-1", [] { return net_slot; }, 0},
      {"NetSlot=123456789", [] { return net_slot; }, 99999999},
  };
  // The baseline is restored for every row, so rows don't affect each other and can be reordered.
  // `before` has to follow it, or its starting value would be overwritten.
  for (const tCase& c : cases) {
    baseline();
    c.before();
    apply(c.text);
    EXPECT_EQ(c.value(), c.expected) << c.text;
  }
}

TEST_F(SettingsIni, MissingAndEmptyTextsTakeTheirDefaults) {
  // The baseline track 25 (a community track) reads as track 1 without Track.
  track_number = COMMUNITY_TRACK_NUMBER;
  // The baseline names equal the reader's defaults, so other names are set first; otherwise
  // keeping the old name would look the same as taking the default. Players=2 in the text is
  // needed for Han to be read at all.
  copy_name(player_names[0], "ANNA");
  copy_name(player_names[1], "BERT");
  apply("Players=2\r\nHan=\r\nAriel2=\r\nReise1=ROBOTNIKOV\r\nNetMes2=\r\nModemInit=\r\n");
  EXPECT_EQ(track_number, 1);
  EXPECT_STREQ(player_names[0], "HUMAN");     // Nom missing
  EXPECT_STREQ(player_names[1], "PLAYER 2");  // Han empty
  EXPECT_STREQ(computer_names[0], "COMP 1");  // missing
  EXPECT_STREQ(computer_names[1], "COMP 2");  // empty
  EXPECT_STREQ(computer_names[14], "ROBOTNIK");  // cut to 8 characters
  EXPECT_STREQ(computer_names[15], "COMP 16");
  EXPECT_STREQ(net_taunts[0], "SLOWCOACH");  // missing: kept
  // For taunts and the modem string an empty value is a real value and clears the text, unlike
  // names, where empty means the default.
  EXPECT_STREQ(net_taunts[1], "");
  EXPECT_STREQ(modem_init, "");

  // Without Players the mode is kept only when it is 0 or 2; Han is then not read.
  baseline();
  player_mode = 1;
  apply("Han=BERT");
  EXPECT_EQ(player_mode, 0);
  EXPECT_STREQ(player_names[1], "PLAYER 2");
}

// With TRACK5.TRK in the working folder, the reader overrides what the text asks for. Each value
// in the text is valid by itself, since Racers=1 is in range and track 17 starts a group, so the
// results come from the override and not from clamping.
TEST_F(SettingsIni, TheDemoDataSetPlaysASingleRaceOnTrackFive) {
  write_file("TRACK5.TRK", {1, 2, 3});
  // Set to a nonzero round so that the reset to 0 can be seen, as the baseline already holds 0.
  champ_round = 3;
  apply("Game=1\r\nTrack=17\r\nRacers=1");
  EXPECT_EQ(track_number, 5);
  EXPECT_EQ(game_type, 0);
  EXPECT_EQ(champ_round, 0);
  EXPECT_EQ(racers, 16);
}

}  // namespace
