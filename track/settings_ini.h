// The DOS game's settings file MORVA.INI: one "Key=value" line per setting
// (CR LF line ends, no sections), the whole file scrambled with the
// SETTINGS_SEEDS pair. Start-up reads it once; the writer runs after races
// and at exit and then writes ZANTOR.INI. Values out of range are clamped
// on reading; a missing key keeps the setting's value unless its rule says
// otherwise. Main thread only.
#pragma once
#include <cstdint>
#include <string>

constexpr const char* LEGACY_SETTINGS_FILE_NAME = "MORVA.INI";

// Reads MORVA.INI (sets legacy_settings_found to -1 when it exists).
void load_settings_ini();
// Writes MORVA.INI, then ZANTOR.INI.
void save_settings_ini();

// The plain text that the writer scrambles.
std::string settings_ini_text();
// Applies an unscrambled text (changed in place: CR becomes LF).
void apply_settings_ini(char* text);

// The key's number (C's %i: decimal, 0x hexadecimal, 0 octal), clamped to
// lo..hi into *value; false (and *value unchanged) when the key is missing or
// its value is no number.
bool ini_read_int(const char* text, const char* key, int32_t* value, int32_t lo, int32_t hi);
// As ini_read_int, read as a 16-bit number first (the key codes).
bool ini_read_short(const char* text, const char* key, int32_t* value, int32_t lo, int32_t hi);
