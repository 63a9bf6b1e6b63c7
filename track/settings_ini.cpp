/*
 * Turns the game's global settings into scrambled key=value text on disk and back again. Saving
 * builds the whole text in memory, scrambles it and replaces the file; loading unscrambles the
 * bytes, terminates them and hands them to the parser. The parser looks each key up by name
 * through a few small readers that report whether the key was there, so a missing key can keep the
 * current value or get a default. Parsing order matters, since the view size, the second player
 * and the track depend on values read before them.
 */
#include "track/settings_ini.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/game_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/settings.h"
#include "track/scrambler.h"
#include "track/track_catalogue.h"

namespace {

constexpr size_t SETTINGS_INI_MAX_BYTES = 1u << 20;

struct tKeyCodeLine {
  const char* key;
  int slot;  // in key_bindings
};

// In the order written. P1up stands before P1upgear (and P1down before
// P1downgear): the reader takes a key at its first occurrence.
constexpr tKeyCodeLine KEY_CODE_LINES[KEY_BINDING_COUNT] = {
    {"P1left", 0}, {"P1right", 1}, {"P1up", 2},  {"P1down", 3},  {"P1upgear", 4}, {"P1downgear", 5}, {"P1cheat", 12},
    {"P2left", 6}, {"P2right", 7}, {"P2up", 8},  {"P2down", 9},  {"P2upgear", 10}, {"P2downgear", 11}, {"P2cheat", 13},
};

// Paired by index with computer_names, so the order decides which driver gets which name.
constexpr const char* COMPUTER_NAME_KEYS[COMPUTER_NAME_COUNT] = {
    "Ariel1",   "Ariel2",   "DeSilva1", "DeSilva2", "Pulse1", "Pulse2", "Global1", "Global2",
    "Million1", "Million2", "Mission1", "Mission2", "Zizin1", "Zizin2", "Reise1",  "Reise2",
};

constexpr const char* NET_TAUNT_KEYS[NET_TAUNT_COUNT] = {"NetMes1", "NetMes2", "NetMes3", "NetMes4"};

// Paired by index with VOLUME_KEYS; the loops that write and read the volumes run over both
// together.
int32_t* const VOLUMES[] = {&enginevolume, &sfxvolume, &speechvolume, &musicvolume};
constexpr const char* VOLUME_KEYS[] = {"EngineVolume", "SFXVolume", "SpeechVolume", "MusicVolume"};

// The key's value: the rest of its line.
bool read_text(const char* text, const char* key, char* out, size_t size) {
  // When the key is missing, out is left untouched, so callers keep what they had.
  const char* value = ini_find_key(text, key);
  if (!value) return false;
  size_t n = std::strcspn(value, "\n");
  n = std::min(n, size - 1);  // a long value is cut to its field
  std::memcpy(out, value, n);
  out[n] = '\0';
  return true;
}

// The key's number as %i reads it, from its own line only.
bool read_number(const char* text, const char* key, long* value) {
  // Copying the line first keeps the number parser from skipping a newline and taking a number
  // from the next line when the value is empty.
  char line[64];
  return read_text(text, key, line, sizeof line) && ini_read_int(line, value);
}

// A name with its default for an empty or missing value.
void read_name(const char* text, const char* key, char* name, const char* fallback) {
  char value[NAME_SIZE];
  if (!read_text(text, key, value, sizeof value) || !value[0]) std::snprintf(value, sizeof value, "%s", fallback);
  copy_name(name, value);
}

// A switch: a value above 0 is on.
bool read_switch(const char* text, const char* key, int32_t* flag, int32_t on) {
  // A missing key leaves the flag as it is; the caller chooses whether on is stored as -1 or 1.
  long v;
  if (!read_number(text, key, &v)) return false;
  *flag = v > 0 ? on : 0;
  return true;
}

}  // namespace

// Clamps while the value is still a long, so one too big for 32 bits ends at the nearer limit
// instead of wrapping. Returns false with *value unchanged when there is no number, which callers
// use to apply a default.
bool ini_read_int(const char* text, const char* key, int32_t* value, int32_t lo, int32_t hi) {
  long v;
  if (!read_number(text, key, &v)) return false;
  *value = static_cast<int32_t>(std::clamp<long>(v, lo, hi));
  return true;
}

// Wraps to 16 bits before clamping: with limits 0 to 139, 65537 becomes 1, while 40000 becomes
// -25536 and then 0.
bool ini_read_short(const char* text, const char* key, int32_t* value, int32_t lo, int32_t hi) {
  long v;
  if (!read_number(text, key, &v)) return false;
  // Read as a 16-bit number, then stored whole: the key codes are ints.
  const int16_t short_value = static_cast<int16_t>(static_cast<uint16_t>(v));
  *value = std::clamp<int32_t>(short_value, lo, hi);
  return true;
}

std::string settings_ini_text() {
  std::string t;
  auto line = [&t](const char* key, long value) { ini_append_format(t, "%s=%ld\r\n", key, value); };
  auto text_line = [&t](const char* key, const char* value) { ini_append_format(t, "%s=%s\r\n", key, value); };
  // Rounds to a multiple of 4, so 50 is written as 48, which then stays 48 on later saves.
  for (int i = 0; i < 4; ++i) line(VOLUME_KEYS[i], (*VOLUMES[i] + 1) / 4 * 4);  // 127 is written as 128
  line("CarE", allengines ? 1 : 0);
  line("SfxO", soundon ? 1 : 0);
  line("MusO", musicon ? 1 : 0);
  line("SVGA", svga_setting ? 1 : 0);
  line("Size", svga_setting ? view_size : view_size * 2);  // the file holds the 640x400 size
  line("View", view_setting[0]);
  line("Names", names_mode ? 1 : 0);
  for (const tKeyCodeLine& k : KEY_CODE_LINES) line(k.key, key_bindings[k.slot]);
  text_line("Nom", player_names[0]);
  line("Car1", player_cars[0]);
  // The second player's lines exist only in two-player mode; the parser looks for them under the
  // same condition.
  if (player_mode == 2) {
    text_line("Han", player_names[1]);
    line("Car2", player_cars[1]);
  }
  line("Level", difficulty);
  line("Damage", damage_mode);
  line("Detail", detail_flags);
  line("Ahead", draw_ahead ? 1 : 0);
  line("Record", record_replays);
  line("Game", game_type);
  line("Racers", racers);
  // The community track is not stored; track 1 takes its place.
  line("Track", track_number == COMMUNITY_TRACK_NUMBER ? 1 : track_number);
  line("Players", player_mode);
  for (int i = 0; i < COMPUTER_NAME_COUNT; ++i) text_line(COMPUTER_NAME_KEYS[i], computer_names[i]);
  for (int i = 0; i < NET_TAUNT_COUNT; ++i) text_line(NET_TAUNT_KEYS[i], net_taunts[i]);
  line("ComPort", com_port);
  line("ModemPort", modem_port);
  line("ModemTone", modem_tone);
  text_line("ModemInit", modem_init);
  text_line("ModemPhone", modem_phone);
  line("ModemCall", modem_call);
  line("ModemType", modem_type);
  line("NetSlot", net_slot);
  line("ModemBaud", modem_baud);
  return t;
}

// Edits the text in place. Carriage returns become newlines first because values are cut at a
// newline; otherwise each value from a CRLF file would end in a stray carriage return.
void apply_settings_ini(char* text) {
  for (char* c = text; *c; ++c)
    if (*c == '\r') *c = '\n';

  for (int i = 0; i < 4; ++i) {
    ini_read_int(text, VOLUME_KEYS[i], VOLUMES[i], 0, 128);
    // Undoes the writer's rounding: 127 goes out as 128 and comes back as 127.
    if (*VOLUMES[i] == 128) *VOLUMES[i] = 127;
  }
  // Without the key, a flag that is already on is normalised to -1, the value this switch uses for
  // on.
  if (!read_switch(text, "CarE", &allengines, -1) && allengines) allengines = -1;
  if (!read_switch(text, "SfxO", &soundon, -1) && soundon) soundon = -1;
  if (!read_switch(text, "MusO", &musicon, -1) && musicon) musicon = -1;
  read_switch(text, "SVGA", &svga_setting, -1);
  if (!ini_read_int(text, "Size", &view_size, 64, 128)) view_size = 128;
  // Needs SVGA to be read already. A file size of 100 without SVGA becomes 50 here, and the writer
  // doubles it back to 100.
  if (!svga_setting) view_size /= 2;
  ini_read_int(text, "View", &view_setting[0], 0, 8);
  ini_read_int(text, "Names", &names_mode, 0, 3);
  for (const tKeyCodeLine& k : KEY_CODE_LINES) ini_read_short(text, k.key, &key_bindings[k.slot], 0, 139);
  read_name(text, "Nom", player_names[0], "HUMAN");
  if (!ini_read_int(text, "Car1", &player_cars[0], -1, 15)) player_cars[0] = 0;
  ini_read_int(text, "Level", &difficulty, 0, 5);
  ini_read_int(text, "Damage", &damage_mode, 0, 2);
  // Takes the full 32-bit range so that a negative number turns into 0 rather than being clamped
  // by the reader.
  if (ini_read_int(text, "Detail", &detail_flags, INT32_MIN, INT32_MAX) && detail_flags < 0) detail_flags = 0;
  read_switch(text, "Ahead", &draw_ahead, 1);
  read_switch(text, "Record", &record_replays, 1);
  ini_read_int(text, "Game", &game_type, 0, 2);
  ini_read_int(text, "Racers", &racers, 1, 16);
  // Without the key the current track stays, unless it is the community track. Values of -1 and 0
  // pass here and are raised to 1 below.
  if (!ini_read_int(text, "Track", &track_number, -1, 24) && track_number == COMMUNITY_TRACK_NUMBER)
    track_number = 1;
  ini_read_int(text, "Players", &player_mode, 0, 4);
  if (player_mode != 0 && player_mode != 2) player_mode = 0;  // a network game is not resumed
  // Tested after the mode has been reduced to 0 or 2, so the second player's name and car stay
  // untouched in the other case.
  if (player_mode == 2) {
    read_name(text, "Han", player_names[1], "PLAYER 2");
    if (!ini_read_int(text, "Car2", &player_cars[1], -1, 15)) player_cars[1] = 0;
  }

  // A championship starts at the first track of its cup.
  if (game_type == 1) track_number = ((track_number - 1) & ~7) + 1;
  if (track_number < 1) track_number = 1;
  // Overrides whatever track was read or derived above, so it has to come after those steps. A
  // championship cannot run on one track and becomes game type 0; a field of one racer is then
  // widened to 16.
  if (only_track5_present()) {
    track_number = 5;
    if (game_type == 1) {
      game_type = 0;
      champ_round = 0;
      net_champ_id = 0;  // no network championship either
      if (racers == 1) racers = 16;
    }
  }

  // Missing or empty names become COMP 1 to COMP 16 by position.
  for (int i = 0; i < COMPUTER_NAME_COUNT; ++i) {
    char fallback[NAME_SIZE];
    std::snprintf(fallback, sizeof fallback, "COMP %d", i + 1);
    read_name(text, COMPUTER_NAME_KEYS[i], computer_names[i], fallback);
  }
  // Unlike the names, a missing taunt keeps its current text and an empty one is stored as empty.
  for (int i = 0; i < NET_TAUNT_COUNT; ++i) read_text(text, NET_TAUNT_KEYS[i], net_taunts[i], NET_TAUNT_SIZE);
  ini_read_int(text, "ComPort", &com_port, 1, 4);
  ini_read_int(text, "ModemPort", &modem_port, 1, 4);
  ini_read_int(text, "ModemTone", &modem_tone, -10, 10);
  read_text(text, "ModemInit", modem_init, MODEM_INIT_SIZE);
  read_text(text, "ModemPhone", modem_phone, MODEM_PHONE_SIZE);
  ini_read_int(text, "ModemCall", &modem_call, -10, 10);
  ini_read_int(text, "ModemType", &modem_type, -800, 800);
  ini_read_int(text, "ModemBaud", &modem_baud, 9600, 28800);
  ini_read_int(text, "NetSlot", &net_slot, 0, 99999999);
}

// Sets legacy_settings_found to -1 once the file opens and to 0 otherwise; with no file, no
// setting is changed. An empty file still goes through the parser, which then applies its
// defaults.
void load_settings_ini() {
  legacy_settings_found = 0;
  FILE* f = fopen_nocase(LEGACY_SETTINGS_FILE_NAME, "rb");
  if (!f) return;
  legacy_settings_found = -1;
  std::vector<char> text;
  char buffer[4096];
  size_t n;
  // The writer's file is a few kilobytes; the rest of a huge one is ignored.
  while (text.size() < SETTINGS_INI_MAX_BYTES && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text.insert(text.end(), buffer, buffer + n);
  std::fclose(f);
  scramble_buffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), SETTINGS_SEEDS);
  // Added after unscrambling, since the scrambler would otherwise alter the terminator that the
  // parser stops at.
  text.push_back('\0');
  apply_settings_ini(text.data());
}

void save_settings_ini() {
  if (g_snapshot_mode) return;  // headless runs leave the settings as they are
  // Scrambled in memory: the file on disk is never the plain text, not even
  // for a moment, and a failed write leaves the previous file.
  std::string text = settings_ini_text();
  scramble_buffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), SETTINGS_SEEDS);
  replace_file_nocase(LEGACY_SETTINGS_FILE_NAME, text.data(), text.size());
  // The other settings file is saved as well, and the hook runs only after both writes have been
  // attempted.
  save_settings_file();
  file_written_hook();
}
