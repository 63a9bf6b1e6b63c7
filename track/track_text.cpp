/*
 * Splits track text into lines and reads numbers and declared names from them without copying the
 * text. A caller steps a cursor through the lines, skips the comment lines and hands pointer
 * ranges to the number and name readers. These keep no state between calls and report a failure
 * through their return value.
 */
#include "track/track_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

bool next_track_text_line(const char** cursor, tTrackLine* line) {
  const char* p = *cursor;
  const char* begin = p;
  // strcspn finds the line end quickly; it also stops at a 0x00 byte, which
  // is no line end.
  for (;;) {
    p += std::strcspn(p, "\r\n\x1a");
    if (*p != '\0') break;
    ++p;
  }
  // Text between the last line break and the 0x1A byte is dropped here, as no line is stored for
  // it.
  if (*p == TRACK_TEXT_END) {
    *cursor = p;
    return false;
  }
  // The end is taken before the run of breaks is skipped. Text that opens with a line break
  // therefore gives one empty line first.
  const char* end = p;
  while (is_track_line_break(*p)) ++p;
  *cursor = p;
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  line->pBegin = begin;
  line->pEnd = end;
  return true;
}

bool is_track_comment_line(const tTrackLine& line) {
  const char* p = line.pBegin;
  while (p < line.pEnd && is_track_separator(*p)) ++p;
  if (p == line.pEnd || *p == ';') return true;
  return *p == '/' && p + 1 < line.pEnd && p[1] == '/';
}

const char* const chunk_record_formats[3] = {"ddddddddddddddiiidfsss", "iiiiiiiiiiiiiiiiii",
                                             "dddddddddddddiiiuuuuuuuuuuuiii"};

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Indexed by the number of fraction digits, which scan_decimal_and_integer keeps at 15 or less.
const double exact_powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Exact powers of ten a double holds.
static const double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

size_t scan_decimal_any(const char* p, const char* end, double* value) {
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
  const char* mantissa = s;
  uint64_t m = 0;  // all digits; only used while there are at most 15 of them
  while (s < end && is_digit(*s)) m = m * 10 + static_cast<uint64_t>(*s++ - '0');
  const size_t integer_digits = static_cast<size_t>(s - mantissa);
  size_t fraction_digits = 0;
  if (s < end && *s == '.') {
    const char* f = ++s;
    while (s < end && is_digit(*s)) m = m * 10 + static_cast<uint64_t>(*s++ - '0');
    fraction_digits = static_cast<size_t>(s - f);
  }
  if (integer_digits + fraction_digits == 0) return 0;
  bool exponent = false;
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    // An "e" without digits behind it stays outside the number: "12e" reads as 12 with length 2.
    if (e < end && is_digit(*e)) {
      while (e < end && is_digit(*e)) ++e;
      s = e;
      exponent = true;
    }
  }
  double v;
  // Fifteen digits stay below 2^53, so m converts exactly: "12.75" gives 1275 / 100.
  if (!exponent && integer_digits + fraction_digits <= 15) {
    // An exact integer over an exact power of ten: one rounding, the
    // correctly rounded value.
    v = static_cast<double>(m);
    if (fraction_digits) v /= exact_powers[fraction_digits];
  } else {
    // Starts behind the sign because from_chars takes no "+". A value out of range, such as 1e400,
    // returns 0 and leaves *value alone.
    std::from_chars_result r = std::from_chars(mantissa, s, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s || !std::isfinite(v)) return 0;
  }
  *value = negative ? -v : v;
  return static_cast<size_t>(s - p);
}

// The two readings can differ: "1e3" gives the value 1000 but the integer 1.
size_t scan_decimal_and_integer_any(const char* p, const char* end, double* value, int32_t* integer) {
  *integer = scan_integer(p, end);
  return scan_decimal_any(p, end, value);
}

bool scan_whole_int32(const char* p, const char* end, int32_t* value) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end) return false;
  int64_t v = 0;
  for (; p < end; ++p) {
    if (!is_digit(*p)) return false;
    v = v * 10 + (*p - '0');
    // Checked at each digit, so v cannot overflow however long the token is. 2147483648 passes
    // here for the sake of the negative limit, and without a minus sign it is refused below.
    if (v > 2147483648ll) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647ll) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// The name buffer counts only when 1 is returned, since a bad character can end the copy halfway,
// before the terminator is written.
int parse_name_field(const char* line, size_t length, const char* key, char name[13]) {
  const size_t key_length = std::strlen(key);
  if (length <= key_length + 1 || std::memcmp(line, key, key_length) != 0) return 0;
  const char* end = line + length;
  const char* colon = static_cast<const char*>(std::memchr(line + key_length, ':', length - key_length));
  if (!colon) return 0;
  const char* p = colon + 1;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
  const size_t n = static_cast<size_t>(end - p);
  if (n < 1 || n > 12) return -1;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    // Bytes from 0x80 up fail whether char is signed (below "!") or unsigned (above "~").
    if (c < '!' || c > '~' || c == '/' || c == ':' || c == '\\') return -1;
    name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  name[n] = '\0';
  return 1;
}
