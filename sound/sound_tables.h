// The sound layer's three small text files: SOUND.INI (the samples, the
// music files and the song table), LANGUAGE.INI (the languages with their
// text and speech file extensions) and the installer's ../config.ini (the
// language and the DOS sound and music devices). Start-up reads them in the
// order language table, sound table, installer file, with the data folder
// as the working folder. Main thread only.
#pragma once
#include <cstdint>

#include "base/settings.h"  // LANGUAGE_MAX

constexpr int SAMPLE_SLOTS = 120;
constexpr int MUSIC_FILE_SLOTS = 20;
constexpr int SONG_SLOTS = 15;
constexpr int SONG_ROWS = SONG_SLOTS + 5;  // the songs, then replay, menu, results, winner, champion
constexpr int SOUND_FILE_NAME_SIZE = 15;   // 14 characters and the terminator
constexpr int LANGUAGE_NAME_SIZE = 32;     // 31 characters
constexpr int INSTALL_LANGUAGE_SIZE = 40;  // the installer's word, 39 characters
constexpr int32_t INSTALL_CONFIG_MAX = 64 * 1024;  // bytes; the installer writes a few hundred

// SOUND.INI: sample n is the n-th name (".RAW" appended); the songs' rows
// name a music file and a CD track.
extern int32_t g_sample_count;
extern char g_sample_names[SAMPLE_SLOTS][SOUND_FILE_NAME_SIZE];
extern int32_t g_music_file_count;
extern char g_music_files[MUSIC_FILE_SLOTS][SOUND_FILE_NAME_SIZE];
extern int32_t g_song_count;
extern int32_t g_song_file[SONG_ROWS];
extern int32_t g_song_cd_track[SONG_ROWS];
// The special songs' numbers: -count, -count-1 ... -count-4.
extern int32_t g_song_replay, g_song_menu, g_song_results, g_song_winner, g_song_champion;

// LANGUAGE.INI.
extern int32_t g_language_count;
extern char g_language_names[LANGUAGE_MAX][LANGUAGE_NAME_SIZE];
extern char g_language_speech_ext[LANGUAGE_MAX][4];  // replaces "RAW" in sample names
// The installer's language (its entry in the table is language_index).
extern char g_language[INSTALL_LANGUAGE_SIZE];


void load_language_table();
void load_sound_table();
// Reads ../config.ini whole; without it (or when it is larger than
// INSTALL_CONFIG_MAX, which no installer's file is) picks a language from
// the files present. Then MusicCard 205 selects CD audio, a SoundCard of 0 becomes -1
// and with no music source at all musicon is switched off.
void read_install_config();
// The language whose "./CONFIG.<text ext>" and "./GO.<speech ext>" both
// exist, else the first.
void autoselectsoundlanguage();

