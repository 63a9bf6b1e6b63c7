// Language texts (.eng, with .USA copies), the cheat list PASSWORD.INI, the
// language list LANGUAGE.INI and the installer's ../config.ini.
#pragma once
#include <string>
#include <vector>

#include "tools/mkdata/data_writer.h"

// The texts of one language file by slot (line) number.
std::vector<std::string> language_texts(const std::string& file);  // "select", "config", "ingame"
// The cheat words in table order (entry 0 first), as PASSWORD.INI lists them.
extern const char* const CHEAT_WORDS[26];

void write_text_files(tDataWriter& writer);
