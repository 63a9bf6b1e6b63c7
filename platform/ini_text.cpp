/*
 * Reads and builds the text of settings lines: comparison, trimming and number reading work
 * directly on C strings, while both formatted appends go through one bounded formatter that adds
 * to a std::string. No state is kept between calls.
 */
#include "platform/ini_text.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int str_equal_nocase(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return 0;
  // The loop stops at the end of the shorter text, so equality needs both to end together: "ab"
  // against "abc" compares the terminator with 'c' and gives 0.
  return *a == *b;
}

char* ini_trim(char* text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  char* end = text + std::strlen(text);
  while (end > text && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  *end = '\0';
  return text;
}

bool ini_read_int(const char* text, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  if (end == text) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = v;
  return true;
}

static void append_vformat(std::string& out, const char* format, va_list args) {
  char buffer[512];
  // vsnprintf returns the length the whole text would have had, not what fitted. A 600-character
  // result therefore appends the 511 characters the buffer really holds.
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return;
  out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

void ini_append_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
}

void ini_append_line(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
  out += '\n';
}

const char* ini_find_key(const char* text, const char* key) {
  if (!text || !key || !*key) return nullptr;
  const char* at = std::strstr(text, key);
  if (!at) return nullptr;
  if (at > text) {
    const unsigned char before = static_cast<unsigned char>(at[-1]);
    if (std::isalnum(before) || before == '_') return nullptr;
  }
  const char* p = at + std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '=' ? p + 1 : nullptr;
}
