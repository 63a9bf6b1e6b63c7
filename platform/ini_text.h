// Text helpers of the settings file's lines: case-blind words, trimming,
// integers in C's notations, and formatted appends.
#pragma once
#include <string>

// Equality ignoring ASCII case; false when either text is missing.
int str_equal_nocase(const char* a, const char* b);
// Cuts white space from both ends, in place; returns the first kept character.
char* ini_trim(char* text);
// An integer as strtol with base 0 (and "%i") reads it: decimal, 0x
// hexadecimal, 0 octal, sign and leading blanks allowed, trailing text
// ignored. False when the text holds no number; values beyond 32 bits are
// held at the ends of that range.
bool ini_read_int(const char* text, long* out);
// Appends printf-formatted text; the line form adds the line end "\n".
void ini_append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ini_append_line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text after "=" that follows the first occurrence of `key` in `text`
// (blanks may stand before the "="); null when that occurrence is part of a
// longer word (a letter, digit or underscore before it) or no "=" follows.
const char* ini_find_key(const char* text, const char* key);
