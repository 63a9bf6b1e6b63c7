#include "frontend/settings_ini.h"

#include "platform/settings.h"

// MORVA.INI is not read or written yet: the defaults stand. ZANTOR.INI is
// still saved through its own layer.
void load_settings_ini() {}
void save_settings_ini() { save_settings_file(); }
