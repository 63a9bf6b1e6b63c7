// The DOS game's settings file MORVA.INI.
#pragma once

// Reads MORVA.INI (sets legacy_settings_found to -1 when it exists).
void load_settings_ini();
// Writes MORVA.INI, then ZANTOR.INI.
void save_settings_ini();
