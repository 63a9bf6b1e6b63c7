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
size_t scan_decimal_any(const char* p, const char* end, double* value);
extern const double exact_powers_of_ten[16];
// The same, reading the common short numbers inline.
inline size_t scan_decimal(const char* p, const char* end, double* value);
// The integer letters' reading: a sign and the digits up to the first other
// character, taken modulo 2^32; 0 without digits.
inline int32_t scan_integer(const char* p, const char* end) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint32_t v = 0;
  for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}
// scan_decimal that also gives what scan_integer reads from the same place,
// in the same pass where it can.
size_t scan_decimal_and_integer_any(const char* p, const char* end, double* value, int32_t* integer);
inline size_t scan_decimal_and_integer(const char* p, const char* end, double* value, int32_t* integer) {
  // Most numbers of a track are short: read up to 15 digits with at most one
  // decimal point here (an exact integer over an exact power of ten rounds
  // once, to the correctly rounded value), the rest in scan_decimal_any.
  const char* s = p;
  const bool negative = s < end && *s == '-';
  if (negative) ++s;
  const char* digits = s;
  uint64_t m = 0;
  while (s < end && static_cast<unsigned char>(*s - '0') < 10) m = m * 10 + static_cast<uint64_t>(*s++ - '0');
  const uint32_t whole = static_cast<uint32_t>(m);  // the integer part modulo 2^32
  size_t count = static_cast<size_t>(s - digits), fraction = 0;
  if (s < end && *s == '.') {
    const char* f = ++s;
    while (s < end && static_cast<unsigned char>(*s - '0') < 10) m = m * 10 + static_cast<uint64_t>(*s++ - '0');
    fraction = static_cast<size_t>(s - f);
    count += fraction;
  }
  if (count == 0 || count > 15 || (s < end && (*s == 'e' || *s == 'E')))
    return scan_decimal_and_integer_any(p, end, value, integer);
  const double v = fraction ? static_cast<double>(m) / exact_powers_of_ten[fraction] : static_cast<double>(m);
  *value = negative ? -v : v;
  *integer = static_cast<int32_t>(negative ? 0u - whole : whole);
  return static_cast<size_t>(s - p);
}
inline size_t scan_decimal(const char* p, const char* end, double* value) {
  int32_t integer;
  return scan_decimal_and_integer(p, end, value, &integer);
}
// True when [p, end) is exactly a 32-bit integer (sign and digits), stored in
// *value.
bool scan_whole_int32(const char* p, const char* end, int32_t* value);

// The letters of a chunk's three record lines (see read_track_record), and
// how many numbers the three take together.
extern const char* const chunk_record_formats[3];
constexpr int CHUNK_RECORD_LETTERS[3] = {22, 18, 30};
constexpr int CHUNK_RECORD_NUMBERS = 22 + 18 + 30;
// Whether a record letter reads the integer at the start of its token (the
// others read the decimal number).
inline bool is_integer_letter(char letter) {
  return letter == 'i' || letter == 's' || letter == 'u' || letter == 'I' || letter == 'S';
}

// A declaration line "KEY...:NAME": 1 with the name (1..12 printable
// characters other than "/", ":" and "\", stored in upper case) in name[13];
// 0 when the line does not start with the key or has no ":" after it; -1
// when the name breaks the rules.
int parse_name_field(const char* line, size_t length, const char* key, char name[13]);
