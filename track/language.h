// Language text files: one quoted text per line, "END" ends the file. The
// names are given with the extension ".eng"; the selected language decides
// the real one, with ".USA" as the fallback. Main thread only.
#pragma once
#include <cstddef>

constexpr int LANGUAGE_TEXT_SLOTS = 129;
constexpr int LANGUAGE_TEXT_SIZE = 64;  // 63 characters and the terminator

extern char front_texts[LANGUAGE_TEXT_SLOTS][LANGUAGE_TEXT_SIZE];  // table 0
extern char game_texts[LANGUAGE_TEXT_SLOTS][LANGUAGE_TEXT_SIZE];   // table 1

// Loads text n of the file into slot n of game_texts (table 1) or
// front_texts (any other table). The name is the caller's writable buffer of
// `name_size` bytes and is changed in place to the name that was opened, so
// a name passed once keeps its language extension. Texts longer than a slot
// are cut; lines beyond the table are ignored. A missing file ends the
// program with "Unable to open file: %s".
void load_language_texts(char* name, size_t name_size, int table);
template <size_t N>
void load_language_texts(char (&name)[N], int table) {
  load_language_texts(name, N, table);
}
