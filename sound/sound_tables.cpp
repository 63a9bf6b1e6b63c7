/*
 * Fills the global sample, song and language tables from text files and settles the sound and
 * music switches. load_language_table has to run before read_install_config, because that
 * function, and autoselectsoundlanguage which it falls back to, search the names loaded there to
 * set language_index. A table file that cannot be opened leaves the values already in memory, at
 * start-up the initialisers below. The two table files are read strictly in sequence, so the
 * counts at the head decide how the later lines are understood.
 */
#include "sound/sound_tables.h"

#include <SDL3/SDL_log.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/buffers.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "sound/sound.h"
#include "track/track_loader.h"

int32_t g_sample_count = 0;
char g_sample_names[SAMPLE_SLOTS][SOUND_FILE_NAME_SIZE];
int32_t g_music_file_count = 0;
char g_music_files[MUSIC_FILE_SLOTS][SOUND_FILE_NAME_SIZE];
int32_t g_song_count = 0;
// Rows without an initialiser are zero: this table gives 11 of the 20 rows, the CD table 10.
int32_t g_song_file[SONG_ROWS] = {0, 1, 2, 3, 4, 5, 6, 3, 4, 5, 6};
int32_t g_song_cd_track[SONG_ROWS] = {10, 10, 10, 2, 3, 4, 5, 6, 7, 8};
// With g_song_count at 0 these already follow the -count, -count-1 pattern that load_sound_table
// sets.
int32_t g_song_replay = 0, g_song_menu = -1, g_song_results = -2, g_song_winner = -3, g_song_champion = -4;

int32_t g_language_count = 0;
char g_language_names[LANGUAGE_MAX][LANGUAGE_NAME_SIZE];
char g_language_speech_ext[LANGUAGE_MAX][4] = {"RAW"};
char g_language[INSTALL_LANGUAGE_SIZE] = "English";


namespace {

constexpr int WORD_SIZE = 64;
constexpr int32_t CD_AUDIO_CARD = 205;  // the installer's MusicCard for CD audio  // a base name as read; ".RAW" or ".HMP" is added and the result cut

// A count line; a negative or missing count reads as 0.
int32_t read_count(FILE* f) {
  int32_t n = 0;
  if (!read_file_record(f, "i", &n) || n < 0) return 0;
  return n;
}

// `count` name lines: the first `slots` are kept with the extension added
// and the result cut to 14 characters; the rest are read past, so that the
// lines after them keep their meaning.
int32_t read_names(FILE* f, int32_t count, int32_t slots, char (*names)[SOUND_FILE_NAME_SIZE], const char* extension,
                   const char* what) {
  if (count > slots) SDL_Log("load_sound_table: %d %s listed, %d kept", count, what, slots);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    char word[WORD_SIZE] = "";
    // A line that cannot be read ends the loop, and the result then covers just the names stored
    // before it.
    if (!read_file_record(f, "c", word, WORD_SIZE)) break;
    if (i >= slots) continue;
    char full[WORD_SIZE + 8];
    std::snprintf(full, sizeof full, "%s%s", word, extension);
    // The cut takes the end of the joined name, so the extension suffers first: 10 base characters
    // plus .RAW fill the 14 exactly, while 12 make 16 and leave a name ending in .R.
    const size_t n = std::strlen(full) < SOUND_FILE_NAME_SIZE - 1 ? std::strlen(full) : SOUND_FILE_NAME_SIZE - 1;
    std::memcpy(names[i], full, n);
    names[i][n] = '\0';
    kept = i + 1;
  }
  return kept;
}

// The value of a 16-bit key: decimal digits after optional blanks; the low
// 16 bits are kept.
bool read_u16_key(const char* text, const char* key, int32_t* value) {
  // A missing key leaves *value untouched, so the caller's earlier setting stands. A key without
  // digits still counts as found and gives 0; 70000 gives 70000 - 65536 = 4464.
  const char* v = ini_find_key(text, key);
  if (!v) return false;
  while (*v == ' ' || *v == '\t') ++v;
  *value = static_cast<int32_t>(static_cast<uint16_t>(std::strtol(v, nullptr, 10)));
  return true;
}

// A word key: the text after "=" up to the next blank or line break.
bool read_word_key(const char* text, const char* key, char* out, size_t size) {
  const char* v = ini_find_key(text, key);
  if (!v || size == 0) return false;
  while (*v == ' ' || *v == '\t') ++v;
  size_t n = 0;
  // The n + 1 < size test keeps a byte for the terminator, so a 40-byte buffer takes at most 39
  // characters. isspace needs the unsigned char cast, since a negative char is outside its range.
  while (v[n] && !std::isspace(static_cast<unsigned char>(v[n])) && n + 1 < size) {
    out[n] = v[n];
    ++n;
  }
  out[n] = '\0';
  return true;
}

}  // namespace

void load_language_table() {
  FILE* f = fopen_nocase("LANGUAGE.INI", "rb");
  if (!f) return;
  int32_t count = read_count(f);
  if (count > LANGUAGE_MAX) {
    SDL_Log("load_language_table: %d languages listed, %d kept", count, LANGUAGE_MAX);
    count = LANGUAGE_MAX;
  }
  int32_t read = 0;
  for (; read < count; ++read) {
    // Read into locals first, so a line that fails half-way does not disturb the tables' row.
    char name[LANGUAGE_NAME_SIZE] = "", text[4] = "", speech[4] = "";
    if (!read_file_record(f, "ccc", name, LANGUAGE_NAME_SIZE, text, 4, speech, 4)) break;
    std::memcpy(g_language_names[read], name, sizeof name);
    std::memcpy(g_language_text_ext[read], text, sizeof text);
    std::memcpy(g_language_speech_ext[read], speech, sizeof speech);
  }
  // Counts the complete rows, which may be fewer than the file announced.
  g_language_count = read;
  std::fclose(f);
}

void load_sound_table() {
  FILE* f = fopen_nocase("SOUND.INI", "rb");
  if (!f) return;
  const int32_t samples = read_count(f);
  const int32_t music = read_count(f);
  int32_t songs = read_count(f);
  // The cap keeps songs + 5 within SONG_ROWS. The sample and music counts stay uncapped here
  // because read_names needs the full number to read past the surplus lines.
  if (songs > SONG_SLOTS) {
    SDL_Log("load_sound_table: %d songs listed, %d kept", songs, SONG_SLOTS);
    songs = SONG_SLOTS;
  }
  g_sample_count = read_names(f, samples, SAMPLE_SLOTS, g_sample_names, ".RAW", "samples");
  g_music_file_count = read_names(f, music, MUSIC_FILE_SLOTS, g_music_files, ".HMP", "music files");
  g_song_count = songs;
  for (int32_t row = 0; row < songs + 5; ++row)
    if (!read_file_record(f, "ii", &g_song_file[row], &g_song_cd_track[row])) break;
  // The negated number is the row in the song tables: with 8 songs, replay is -8, menu -9 and
  // champion -12, for rows 8, 9 and 12.
  g_song_replay = -songs;
  g_song_menu = -songs - 1;
  g_song_results = -songs - 2;
  g_song_winner = -songs - 3;
  g_song_champion = -songs - 4;
  std::fclose(f);
}

void autoselectsoundlanguage() {
  SDL_Log("autoselectsoundlanguage: config.ini not found");
  // Set before the search, so the first entry stands when no language has both files.
  std::snprintf(g_language, sizeof g_language, "%s", g_language_names[0]);
  language_index = 0;
  for (int32_t i = 0; i < g_language_count && i < LANGUAGE_MAX; ++i) {
    char config_name[32], go_name[32];
    std::snprintf(config_name, sizeof config_name, "./CONFIG.%s", g_language_text_ext[i]);
    std::snprintf(go_name, sizeof go_name, "./GO.%s", g_language_speech_ext[i]);
    if (!file_exists_nocase(config_name) || !file_exists_nocase(go_name)) continue;
    std::snprintf(g_language, sizeof g_language, "%s", g_language_names[i]);
    language_index = i;
    SDL_Log("autoselectsoundlanguage: select language[%i]: %s - %s %s", i, g_language_names[i],
            g_language_text_ext[i], g_language_speech_ext[i]);
    break;
  }
}

void read_install_config() {
  int32_t length = file_length("../config.ini");
  if (length > INSTALL_CONFIG_MAX) {
    SDL_Log("read_install_config: ../config.ini is larger than the %d bytes an installer's file can be; it is not read",
            static_cast<int>(INSTALL_CONFIG_MAX));
    // A negative length skips the open and the buffer, so control ends in the
    // autoselectsoundlanguage branch.
    length = -1;
  }
  FILE* f = length >= 0 ? fopen_nocase("../config.ini", "rb") : nullptr;
  // One byte more than the file, for the terminator that the key search relies on.
  char* text = f ? static_cast<char*>(trybuffer(length + 1)) : nullptr;
  if (text && std::fread(text, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length)) {
    text[length] = '\0';
    if (read_word_key(text, "Language", g_language, sizeof g_language)) {
      // A word that matches no table entry, compared with case, leaves index 0 while g_language
      // keeps the installer's word.
      language_index = 0;
      for (int32_t i = 0; i < g_language_count && i < LANGUAGE_MAX; ++i)
        if (std::strcmp(g_language_names[i], g_language) == 0) {
          language_index = i;
          break;
        }
    }
    // Read as the installer wrote them; the game has no use for them.
    char word[INSTALL_LANGUAGE_SIZE];
    int32_t unused = 0;
    read_word_key(text, "SourcePath", word, sizeof word);
    read_word_key(text, "DestinationPath", word, sizeof word);
    read_u16_key(text, "SoundPort", &unused);
    read_u16_key(text, "SoundIRQ", &unused);
    read_u16_key(text, "SoundDMA", &unused);
    read_u16_key(text, "MusicPort", &unused);
    // Without its key SoundCard is 0 here and becomes -1 below; MusicCard keeps its earlier value
    // when its key is absent.
    if (!read_u16_key(text, "SoundCard", &SoundCard)) SoundCard = 0;
    read_u16_key(text, "MusicCard", &MusicCard);
    if (MusicCard == CD_AUDIO_CARD) {
      MusicCard = 0;
      MusicCD = -1;
    }
  } else {
    if (f) SDL_Log("read_install_config: ../config.ini could not be read");
    autoselectsoundlanguage();
  }
  if (f) std::fclose(f);
  if (text) release_buffer(&text);
  if (SoundCard == 0) SoundCard = -1;
  // Selecting CD audio cleared MusicCard but set MusicCD to -1, so musicon survives this test in
  // that case.
  if (!MusicCard && !MusicCD && !MusicOS && !MusicOPL) musicon = 0;
}
