#include "track/language.h"

#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "platform/files.h"
#include "platform/platform.h"

char front_texts[LANGUAGE_TEXT_SLOTS][LANGUAGE_TEXT_SIZE];
char game_texts[LANGUAGE_TEXT_SLOTS][LANGUAGE_TEXT_SIZE];

constexpr int LINE_LENGTH = 127;

void load_language_texts(char* name, size_t name_size, int table) {
  if (!name || name_size == 0) return;
  name[name_size - 1] = '\0';
  if (char* ext = std::strstr(name, ".eng")) {
    const char* language = (language_index >= 0 && language_index < LANGUAGE_MAX) ? g_language_text_ext[language_index] : "";
    char* p = ext + 1;
    for (int i = 0; i < 3 && language[i]; ++i) *p++ = language[i];
    *p = '\0';
  }
  if (!file_exists_nocase(name)) {
    // ".USA" may make the name longer than it was; replace_extension cuts
    // rather than overflow the caller's buffer.
    replace_extension(name, name_size, ".USA");
  }
  FILE* f = fopen_nocase(name, "r");
  if (!f) show_error_and_exit("Unable to open file: %s", name);
  char (*slots)[LANGUAGE_TEXT_SIZE] = table == 1 ? game_texts : front_texts;
  char line[LINE_LENGTH + 1];
  int slot = 0;
  while (std::fgets(line, sizeof line, f)) {
    size_t length = std::strlen(line);
    // The rest of an overlong line belongs to the same text, not the next.
    if (length == LINE_LENGTH && line[length - 1] != '\n') {
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (std::strncmp(line, "END", 3) == 0) break;
    if (slot >= LANGUAGE_TEXT_SLOTS) break;  // texts beyond the table are not read
    const char* text = length ? line + 1 : line;
    size_t n = 0;
    while (text[n] && text[n] != '"' && n < LANGUAGE_TEXT_SIZE - 1) ++n;
    std::memcpy(slots[slot], text, n);
    slots[slot][n] = '\0';
    ++slot;
  }
  std::fclose(f);
}
