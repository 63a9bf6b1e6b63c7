// The lexical rules of track text, shared by the track loader and the
// staging validator so that both see the same lines, tokens and numbers.
//
// Lines end at a carriage return or a line feed; a run of line breaks counts
// as one. A 0x1A byte ends the data, and a last line that ends there instead
// of in a line break is not a line. Inside a line blank, comma and tab
// separate tokens. A line whose first token is missing or starts with ";" or
// "//" is a comment. Numbers are decimal only: sign, digits, a decimal point
// and an exponent; nothing else (no hexadecimal, no "inf" or "nan") and only
// finite values count.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char TRACK_TEXT_END = 0x1A;

inline bool is_track_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }
inline bool is_track_line_break(char c) { return c == '\r' || c == '\n'; }

// One line: [pBegin, pEnd), the line break left out and blanks and tabs
// trimmed at both ends.
struct tTrackLine {
  const char* pBegin;
  const char* pEnd;
};

// Takes the line at *cursor and moves the cursor behind the line breaks that
// follow it. False at the end of the data (the cursor then rests on the 0x1A
// byte). The text must hold a 0x1A byte behind its last character.
bool next_track_text_line(const char** cursor, tTrackLine* line);
// A comment line (or a line of separators only).
bool is_track_comment_line(const tTrackLine& line);

// The decimal number that starts at p (before end): its length, 0 when no
// number starts there or its value is not finite.
size_t scan_decimal(const char* p, const char* end, double* value);
// The integer letters' reading: a sign and the digits up to the first other
// character, taken modulo 2^32; 0 without digits.
int32_t scan_integer(const char* p, const char* end);
// True when [p, end) is exactly a 32-bit integer (sign and digits), stored in
// *value.
bool scan_whole_int32(const char* p, const char* end, int32_t* value);

// A declaration line "KEY...:NAME": 1 with the name (1..12 printable
// characters other than "/", ":" and "\", stored in upper case) in name[13];
// 0 when the line does not start with the key or has no ":" after it; -1
// when the name breaks the rules.
int parse_name_field(const char* line, size_t length, const char* key, char name[13]);
