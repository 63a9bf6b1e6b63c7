#include "track/track_loader.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "track/buildings.h"
#include "track/packed.h"
#include "track/texture_packs.h"
#include "track/towers.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_hooks.h"
#include "track/track_stage.h"
#include "track/track_text.h"
#include "track/view_transform.h"

bool track_text_at_end = false;
static int32_t last_load_mode = 0;

constexpr double DEGREES_TO_RADIANS = 0.0174532925199;
// A 0 surface byte in the file takes the default of its position.
static const uint8_t default_surface_bytes[11] = {20, 20, 20, 20, 20, 20, 4, 20, 4, 20, 4};
// Tower kinds by the low four bits 1..5 of a tower type.
static const int32_t tower_kinds[5] = {-4, -1, -2, -5, -3};

void track_error(char* buffer, size_t size, const char* format, ...) {
  if (!buffer || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, size, format, args);
  va_end(args);
  buffer[size - 1] = '\0';
}

int32_t track_load_mode() { return last_load_mode; }

// --- Record readers ----------------------------------------------------------

// The number at the start of a token (0 when it is none); *p moves behind it.
static double number_at(const char** p, const char* end) {
  double v = 0.0;
  const size_t n = scan_decimal(*p, end, &v);
  *p += n;
  return n ? v : 0.0;
}

// The integer at the start of a token; *p moves behind it.
static int32_t integer_at(const char** p, const char* end) {
  const char* s = *p;
  const bool negative = s < end && (*s == '-' || *s == '+') && *s++ == '-';
  uint32_t v = 0;
  for (; s < end && static_cast<unsigned char>(*s - '0') < 10; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
  *p = s;
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// Assigns the tokens of [p, end) in the order of the format letters. A
// number is read from the start of its token; what follows it in the token
// is skipped.
static void assign_tokens(const char* p, const char* end, const char* format, va_list args) {
  for (const char* f = format; *f; ++f) {
    while (p < end && is_track_separator(*p)) ++p;
    const bool have = p < end;
    const char* t = p;
    switch (*f) {
      case 'C':
      case 'c': {
        char* dst = va_arg(args, char*);
        const int size = va_arg(args, int);
        while (p < end && !is_track_separator(*p)) ++p;
        if (have && dst && size > 0) {
          size_t n = static_cast<size_t>(p - t);
          if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
          std::memcpy(dst, t, n);
          dst[n] = '\0';
        }
        break;
      }
      case 'D': {
        double* d = va_arg(args, double*);
        if (have) *d = number_at(&p, end) * 256.0;
        break;
      }
      case 'F': {
        float* d = va_arg(args, float*);
        if (have) *d = static_cast<float>(number_at(&p, end) * 256.0);
        break;
      }
      case 'd': {
        double* d = va_arg(args, double*);
        if (have) *d = number_at(&p, end);
        break;
      }
      case 'f': {
        float* d = va_arg(args, float*);
        if (have) *d = static_cast<float>(number_at(&p, end));
        break;
      }
      case 'I': {
        int32_t* d = va_arg(args, int32_t*);
        if (have) *d = static_cast<int32_t>(static_cast<uint32_t>(integer_at(&p, end)) << 8);
        break;
      }
      case 'S': {
        int16_t* d = va_arg(args, int16_t*);
        if (have) *d = static_cast<int16_t>(static_cast<uint32_t>(integer_at(&p, end)) << 8);
        break;
      }
      case 'i': {
        int32_t* d = va_arg(args, int32_t*);
        if (have) *d = integer_at(&p, end);
        break;
      }
      case 's': {
        int16_t* d = va_arg(args, int16_t*);
        if (have) *d = static_cast<int16_t>(integer_at(&p, end));
        break;
      }
      case 'u': {
        uint8_t* d = va_arg(args, uint8_t*);
        if (have) *d = static_cast<uint8_t>(integer_at(&p, end));
        break;
      }
      default:
        (void)va_arg(args, void*);  // an unknown letter still takes its destination
        break;
    }
    while (p < end && !is_track_separator(*p)) ++p;
  }
}

// The next line that is not a comment; false (and the end flag) at the end.
static bool next_record_line(const char** cursor, tTrackLine* line) {
  for (;;) {
    if (!next_track_text_line(cursor, line)) {
      track_text_at_end = true;
      return false;
    }
    if (!is_track_comment_line(*line)) return true;
  }
}

bool read_track_record(const char** cursor, const char* format, ...) {
  tTrackLine line;
  if (!next_record_line(cursor, &line)) return false;
  va_list args;
  va_start(args, format);
  assign_tokens(line.pBegin, line.pEnd, format, args);
  va_end(args);
  return true;
}

bool read_file_record(FILE* file, const char* format, ...) {
  char buffer[512];
  for (;;) {
    if (!file || !std::fgets(buffer, sizeof buffer, file)) return false;
    size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] != '\n' && !std::feof(file)) {
      int c;  // the rest of an overlong line is not a line of its own
      while ((c = std::fgetc(file)) != EOF && c != '\n') {
      }
    }
    while (n > 0 && is_track_line_break(buffer[n - 1])) --n;
    tTrackLine line{buffer, buffer + n};
    if (is_track_comment_line(line)) continue;
    va_list args;
    va_start(args, format);
    assign_tokens(line.pBegin, line.pEnd, format, args);
    va_end(args);
    return true;
  }
}

bool read_track_line(const char** cursor, char* buffer, size_t size) {
  tTrackLine line;
  if (!next_track_text_line(cursor, &line)) {
    track_text_at_end = true;
    return false;
  }
  if (buffer && size > 0) {
    size_t n = static_cast<size_t>(line.pEnd - line.pBegin);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, line.pBegin, n);
    buffer[n] = '\0';
  }
  return true;
}

// Scans lines from *cursor for the first declaration of `key`: 1 with its
// name, -1 for a malformed one, 0 at the end of the data.
static int scan_declaration(const char** cursor, const char* key, char name[13]) {
  tTrackLine line;
  while (next_track_text_line(cursor, &line)) {
    int r = parse_name_field(line.pBegin, static_cast<size_t>(line.pEnd - line.pBegin), key, name);
    if (r != 0) return r;
  }
  return 0;
}

bool read_track_texture_name(const char** cursor, char name[13]) { return scan_declaration(cursor, "T", name) == 1; }

// Scans lines from *cursor for one that starts with `word`; false at the end.
static bool scan_for_line(const char** cursor, const char* word) {
  const size_t n = std::strlen(word);
  tTrackLine line;
  while (next_track_text_line(cursor, &line))
    if (static_cast<size_t>(line.pEnd - line.pBegin) >= n && std::memcmp(line.pBegin, word, n) == 0) return true;
  track_text_at_end = true;
  return false;
}

// A line whose first token contains `word` (the preview's skip).
static bool scan_for_token(const char** cursor, const char* word) {
  const size_t n = std::strlen(word);
  tTrackLine line;
  while (next_track_text_line(cursor, &line)) {
    const char* p = line.pBegin;
    while (p < line.pEnd && is_track_separator(*p)) ++p;
    const char* t = p;
    while (p < line.pEnd && !is_track_separator(*p)) ++p;
    for (const char* q = t; q + n <= p; ++q)
      if (std::memcmp(q, word, n) == 0) return true;
  }
  track_text_at_end = true;
  return false;
}

// --- Geometry ------------------------------------------------------------------

// The lateral (b) and height (c) axes of a cross-section turned by yaw, pitch
// and roll in degrees (cosine and sine of yaw and pitch given).
struct tSectionBasis {
  double b[3];
  double c[3];
};

struct tYawPitch {
  double cY, sY, cP, sP;
};

static tYawPitch yaw_pitch(double yaw, double pitch) {
  const double Y = yaw * DEGREES_TO_RADIANS, P = pitch * DEGREES_TO_RADIANS;
  return {std::cos(Y), std::sin(Y), std::cos(P), std::sin(P)};
}

static tSectionBasis section_basis(const tYawPitch& a, double roll) {
  const double R = roll * DEGREES_TO_RADIANS;
  const double cR = roll == 0.0 ? 1.0 : std::cos(R), sR = roll == 0.0 ? 0.0 : std::sin(R);
  const double cY = a.cY, sY = a.sY, cP = a.cP, sP = a.sP;
  tSectionBasis s;
  s.b[0] = cY * sP * sR - sY * cR;
  s.b[1] = sY * sP * sR + cY * cR;
  s.b[2] = -cP * sR;
  s.c[0] = -cY * sP * cR - sY * sR;
  s.c[1] = cY * sR - sY * sP * cR;
  s.c[2] = cP * cR;
  return s;
}

static void place_point(const tSectionBasis& s, const double centre[3], double b, double c, float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(centre[k] + b * s.b[k] + c * s.c[k]);
}

void rotate_track_vector(double a, double b, double c, double yaw, double pitch, double roll, double out[3]) {
  const tSectionBasis s = section_basis(yaw_pitch(yaw, pitch), roll);
  const double Y = yaw * DEGREES_TO_RADIANS, P = pitch * DEGREES_TO_RADIANS;
  const double forward[3] = {std::cos(Y) * std::cos(P), std::sin(Y) * std::cos(P), std::sin(P)};
  for (int k = 0; k < 3; ++k) out[k] = a * forward[k] + b * s.b[k] + c * s.c[k];
}

// The mid angle between the previous chunk's angle and this one's, with the
// current angle first brought within 180 degrees of the previous one.
static double mid_angle(double previous, double current) {
  if (std::fabs(current - previous) > 3600.0)  // no loop that long for a huge angle
    current = previous + std::remainder(current - previous, 360.0);
  while (current - previous > 180.0) current -= 360.0;
  while (current - previous < -180.0) current += 360.0;
  return previous + (current - previous) * 0.5;
}

static int32_t bank_angle(double height, double width) {
  if (width == 0.0) return 0;
  const double angle = std::atan2(height / width, 1.0) * 16384.0 * 0.15915494309188485;
  return angle == angle ? static_cast<int32_t>(angle) : 0;  // NaN only from a built-in file of infinities
}

// Wall types from the upper profile (see the track format).
static void set_wall_types(int chunk, tChunkShape* shape) {
  const int32_t s = chunk_surface_words_ext[chunk][2];
  const int32_t w0 = chunk_surface_words[chunk][0], w2 = chunk_surface_words[chunk][2];
  const int32_t w3 = chunk_surface_words[chunk][3], w4 = chunk_surface_words[chunk][4];
  const float A = chunk_profile_points[chunk].fPoint[1][2], B = chunk_profile_points[chunk].fPoint[2][2];
  const float C = chunk_profile_points[chunk].fPoint[3][2], D = chunk_profile_points[chunk].fPoint[4][2];
  int32_t left = s == -2 ? -100 : 0, right = s == -2 ? -100 : 0;
  if (s == -2) {
    if (A >= B && w3 == 0) left = 1;
    if (C <= D && w4 == 0) right = 1;
    if (A < B && w3 == 0) left = 2;
    if (C > D && w4 == 0) right = 2;
    if (A >= B && w3 > 0) left = 3;
    if (C <= D && w4 > 0) right = 3;
    if (A < B && w3 > 0) left = 4;
    if (C > D && w4 > 0) right = 4;
    if (A >= B && w3 < 0) left = 5;
    if (C <= D && w4 < 0) right = 5;
    if (A < B && w3 < 0) left = 6;
    if (C > D && w4 < 0) right = 6;
  } else if (s == -1) {
    if (w3 > 0) left = 7;
    if (w4 > 0) right = 7;
    if (w3 < 0) left = 9;
    if (w4 < 0) right = 9;
  } else if (s >= 0) {
    if (w3 > 0) left = 8;
    if (w4 > 0) right = 8;
  }
  auto magnitude = [](int32_t w) { return w < 0 ? 0u - static_cast<uint32_t>(w) : static_cast<uint32_t>(w); };
  const uint32_t a0 = magnitude(w0), a2 = magnitude(w2), a3 = magnitude(w3), a4 = magnitude(w4);
  if ((left == 0 || left == 2) && !(a0 & 0x100000)) left = 1;
  if ((right == 0 || right == 2) && !(a2 & 0x100000)) right = 1;
  if ((left == 6 || left == 9) && !(a0 & 0x100000)) left = 5;
  if ((right == 6 || right == 9) && !(a2 & 0x100000)) right = 5;
  if (a3 & 0x20000) {
    if (left == 3 || left == 5) left = 1;
    else if (left == 4 || left == 6) left = 2;
    else if (left >= 7 && left <= 9) left = 0;
  }
  if (a4 & 0x20000) {
    if (right == 3 || right == 5) right = 1;
    else if (right == 4 || right == 6) right = 2;
    else if (right >= 7 && right <= 9) right = 0;
  }
  shape->iLeftWallType = left;
  shape->iRightWallType = right;
}

// The values of the three record lines; they keep their values from one
// chunk to the next when a line is short.
struct tChunkRecordValues {
  double r1[14];  // record 1 values 1..14
  int32_t grip[3];
  double ai_speed;
  int32_t building[6];  // record 2 values 13..18: type, two positions, three angles
  double e[13];         // record 3 values 1..13
  int32_t ahead_span, ahead_link, ahead_link_span;
  int32_t behind_span, behind_link, behind_link_span;
};

static tChunkLink make_link(const tChunkRecordValues& v) {
  auto span = [](int32_t s) { return static_cast<uint8_t>((s >= 8 && s <= 128) ? s : 32); };
  auto stands = [](int32_t chunk, int32_t s) { return chunk >= 0 && chunk < chunk_count && s >= 8 && s <= 128; };
  tChunkLink l;
  l.uAheadSpan = span(v.ahead_span);
  l.uBehindSpan = span(v.behind_span);
  const bool ahead = stands(v.ahead_link, v.ahead_link_span);
  l.iAheadChunk = static_cast<int16_t>(ahead ? v.ahead_link : -1);
  l.uAheadLinkSpan = static_cast<uint8_t>(ahead ? v.ahead_link_span : 0);
  const bool behind = stands(v.behind_link, v.behind_link_span);
  l.iBehindChunk = static_cast<int16_t>(behind ? v.behind_link : -1);
  l.uBehindLinkSpan = static_cast<uint8_t>(behind ? v.behind_link_span : 0);
  return l;
}

static void add_building_or_tower(const tChunkRecordValues& v, int chunk) {
  const int32_t type = v.building[0];
  if (type == -1) return;
  if (type <= 255) {
    if (building_count >= MAX_BUILDINGS) return;
    tBuildingDef& b = building_defs[building_count];
    b = {type, chunk, v.building[1], v.building[2]};
    for (int k = 0; k < 3; ++k) building_angles[building_count][k] = static_cast<float>(v.building[3 + k]);
    ++building_count;
    return;
  }
  if (tower_count >= MAX_TOWERS) return;
  const int32_t low = type & 0x0F;
  const int32_t kind = (type <= 511 && low >= 1 && low <= 5) ? tower_kinds[low - 1] : -1;
  towers[tower_count++] = {chunk, v.building[1], v.building[2], kind, (type - 256) / 16};
}

// Takes chunk i's three records from the numbers a validated stage kept (the
// letters of chunk_record_formats in order), into the destinations the text's
// records fill in parse_chunk.
static void take_chunk_numbers(const double* n, int i, tChunkRecordValues& v) {
  auto integer = [](double d) { return static_cast<int32_t>(d); };
  // Record 1: "ddddddddddddddiiidfsss".
  for (int k = 0; k < 14; ++k) v.r1[k] = n[k];
  for (int k = 0; k < 3; ++k) v.grip[k] = integer(n[14 + k]);
  v.ai_speed = n[17];
  chunk_floor_heights[i] = static_cast<float>(n[18]);
  chunk_corner_fast[i] = static_cast<int16_t>(integer(n[19]));
  chunk_flags[i] = static_cast<int16_t>(integer(n[20]));
  chunk_corner_slow[i] = static_cast<int16_t>(integer(n[21]));
  // Record 2: "iiiiiiiiiiiiiiiiii".
  n += CHUNK_RECORD_LETTERS[0];
  for (int k = 0; k < 6; ++k) chunk_surface_words[i][k] = integer(n[k]);
  for (int k = 0; k < 5; ++k) chunk_surface_words_ext[i][k] = integer(n[6 + k]);
  chunk_horizon_words[i] = integer(n[11]);
  for (int k = 0; k < 6; ++k) v.building[k] = integer(n[12 + k]);
  // Record 3: "dddddddddddddiiiuuuuuuuuuuuiii".
  n += CHUNK_RECORD_LETTERS[1];
  for (int k = 0; k < 13; ++k) v.e[k] = n[k];
  v.ahead_span = integer(n[13]);
  v.ahead_link = integer(n[14]);
  v.ahead_link_span = integer(n[15]);
  for (int k = 0; k < 11; ++k) chunk_surface_bytes[i][k] = static_cast<uint8_t>(integer(n[16 + k]));
  v.behind_span = integer(n[27]);
  v.behind_link = integer(n[28]);
  v.behind_link_span = integer(n[29]);
}

// Reads and builds chunk i from its three record lines: the text's at
// *cursor, or the numbers a validated stage kept of them.
static void parse_chunk(const char** cursor, const double* numbers, int i, bool preview, tChunkRecordValues& v,
                        double centre[3], double previous_angles[2]) {
  chunk_floor_heights[i] = 0.0f;
  chunk_corner_fast[i] = chunk_corner_slow[i] = chunk_flags[i] = 0;
  int32_t* w = chunk_surface_words[i];
  int32_t* x = chunk_surface_words_ext[i];
  uint8_t* sb = chunk_surface_bytes[i];
  if (numbers) {
    take_chunk_numbers(numbers, i, v);
  } else {
    read_track_record(cursor, chunk_record_formats[0], &v.r1[0], &v.r1[1], &v.r1[2], &v.r1[3], &v.r1[4], &v.r1[5],
                      &v.r1[6], &v.r1[7], &v.r1[8], &v.r1[9], &v.r1[10], &v.r1[11], &v.r1[12], &v.r1[13], &v.grip[0],
                      &v.grip[1], &v.grip[2], &v.ai_speed, &chunk_floor_heights[i], &chunk_corner_fast[i],
                      &chunk_flags[i], &chunk_corner_slow[i]);
    read_track_record(cursor, chunk_record_formats[1], &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &x[0], &x[1], &x[2],
                      &x[3], &x[4], &chunk_horizon_words[i], &v.building[0], &v.building[1], &v.building[2],
                      &v.building[3], &v.building[4], &v.building[5]);
    std::memset(sb, 0, 11);
    read_track_record(cursor, chunk_record_formats[2], &v.e[0], &v.e[1], &v.e[2], &v.e[3], &v.e[4], &v.e[5],
                      &v.e[6], &v.e[7], &v.e[8], &v.e[9], &v.e[10], &v.e[11], &v.e[12], &v.ahead_span, &v.ahead_link,
                      &v.ahead_link_span, &sb[0], &sb[1], &sb[2], &sb[3], &sb[4], &sb[5], &sb[6], &sb[7], &sb[8],
                      &sb[9], &sb[10], &v.behind_span, &v.behind_link, &v.behind_link_span);
  }

  if (preview) {
    v.r1[1] *= 2.0;
    v.r1[2] *= 2.0;
  } else if (cheat_flags & CHEAT_DOUBLE_SIZE) {
    for (int k = 0; k < 7; ++k) v.r1[k] *= 2.0;
    for (int k = 10; k < 14; ++k) v.r1[k] *= 2.0;
    for (double& e : v.e) e *= 2.0;
    v.building[1] = static_cast<int32_t>(static_cast<uint32_t>(v.building[1]) * 2u);
    v.building[2] = static_cast<int32_t>(static_cast<uint32_t>(v.building[2]) * 2u);
    chunk_floor_heights[i] *= 2.0f;
  }
  for (int k = 0; k < 11; ++k)
    if (sb[k] == 0) sb[k] = default_surface_bytes[k];
  chunk_links[i] = make_link(v);
  if (w[3] == -1) w[3] = 0;
  if (w[4] == -1) w[4] = 0;

  if (i == 0) {
    previous_angles[0] = v.r1[7];
    previous_angles[1] = v.r1[8];
  }
  const double mid_yaw = mid_angle(previous_angles[0], v.r1[7]);
  const double mid_pitch = mid_angle(previous_angles[1], v.r1[8]);
  previous_angles[0] = v.r1[7];
  previous_angles[1] = v.r1[8];

  add_building_or_tower(v, i);

  const double d1 = v.r1[0], d2 = v.r1[1], d3 = v.r1[2], d4 = v.r1[3];
  const tYawPitch mid = yaw_pitch(mid_yaw, mid_pitch);
  const tSectionBasis row1 = section_basis(mid, v.r1[9]);
  float(*p)[3] = chunk_points[i].fPoint;
  place_point(row1, centre, d1 + d2, v.r1[4], p[0]);
  place_point(row1, centre, d1 + d2, 0.0, p[1]);
  place_point(row1, centre, d2, 0.0, p[2]);
  place_point(row1, centre, -d3, 0.0, p[3]);
  place_point(row1, centre, -(d3 + d4), v.r1[5], p[4]);
  place_point(row1, centre, -(d3 + d4), 0.0, p[5]);

  if (!preview) {
    // Upper profile.
    double* e = v.e;
    const double d5 = v.r1[4], d6 = v.r1[5];
    const bool tilted = x[2] == -2;
    if (tilted) {
      e[2] = d1;
      e[8] = -d5;
      e[3] = d4;
      e[9] = -d6;
    }
    if (w[0] < 0) {
      e[2] = d1;
      e[8] = 0.0;
    }
    if (w[2] < 0) {
      e[3] = d4;
      e[9] = 0.0;
    }
    const tSectionBasis row2 = tilted ? row1 : section_basis(mid, 0.0);
    const double sgn = tilted ? -1.0 : 1.0;
    float(*q)[3] = chunk_profile_points[i].fPoint;
    place_point(row2, centre, e[0] + e[1] + e[2] + d2, tilted ? e[6] + e[7] - e[8] : e[6] + e[7] + e[8], q[0]);
    place_point(row2, centre, e[1] + e[2] + d2, tilted ? e[7] - e[8] : e[7] + e[8], q[1]);
    place_point(row2, centre, e[2] + d2, sgn * e[8], q[2]);
    place_point(row2, centre, -(e[3] + d3), sgn * e[9], q[3]);
    place_point(row2, centre, -(e[3] + e[4] + d3), tilted ? e[10] - e[9] : e[9] + e[10], q[4]);
    place_point(row2, centre, -(e[3] + e[4] + e[5] + d3), tilted ? e[10] + e[11] - e[9] : e[9] + e[10] + e[11],
                q[5]);

    // Wall tops; a missing wall leaves its bank at the road edge.
    const double e13 = e[12];
    if (w[3] < 0) {
      place_point(row1, centre, d2, e13, p[1]);
      v.r1[4] = 0.0;
    } else {
      place_point(row1, centre, d1 + d2, v.r1[4] + e13, p[1]);
    }
    if (w[4] < 0) {
      place_point(row1, centre, -d3, e13, p[5]);
      v.r1[5] = 0.0;
    } else {
      place_point(row1, centre, -(d3 + d4), v.r1[5] + e13, p[5]);
    }

    tChunkShape& shape = chunk_shapes[i];
    shape.fLeftVergeWidth = static_cast<float>(d1);
    shape.fLeftBankHeight = static_cast<float>(v.r1[4]);
    shape.fRightVergeWidth = static_cast<float>(d4);
    shape.fRightBankHeight = static_cast<float>(v.r1[5]);
    shape.iLeftBankAngle = bank_angle(v.r1[4], d1);
    shape.iRightBankAngle = bank_angle(v.r1[5], d4);
    shape.fWallHeight = static_cast<float>(e13);
    tTrackChunk& chunk = track_chunks[i];
    for (int k = 0; k < 4; ++k) chunk.fLaneOffset[k] = static_cast<float>(v.r1[10 + k]);
    chunk.iGripRoad = v.grip[0];
    chunk.iGripLeft = v.grip[1];
    chunk.iGripRight = v.grip[2];
    chunk.fAiSpeed = static_cast<float>(v.ai_speed);
    set_wall_types(i, &shape);
  }

  // The centre advances with the chunk's own angles.
  const double Y = v.r1[7] * DEGREES_TO_RADIANS, P = v.r1[8] * DEGREES_TO_RADIANS, L = v.r1[6];
  centre[0] += std::cos(Y) * std::cos(P) * L;
  centre[1] += std::sin(Y) * std::cos(P) * L;
  centre[2] += std::sin(P) * L;
}

// The building-surface list: (index, value) lines until a value is negative.
static void read_building_surfaces(const char** cursor) {
  int16_t index = 0, value = 0;
  while (read_track_record(cursor, "ss", &index, &value)) {
    if (value < 0) break;
    if (index >= 0 && index < BUILDING_SURFACE_COUNT)
      building_surfaces[index] = value;
    else if (index <= -2 && -index - 1 < BUILDING_SURFACE_COUNT)
      building_surfaces[-index - 1] = 0;
  }
}

// The moving-section records of the file (ten integers each), kept until the
// sections are created at the end of a successful load. The table holds 50;
// further lines of a built-in file are read and dropped.
static int32_t moving_records[MAX_MOVING_SECTIONS][10];
static int32_t moving_record_count = 0;

static void read_moving_sections(const char** cursor) {
  moving_record_count = 0;
  for (;;) {
    int32_t r[10] = {};
    if (!read_track_record(cursor, "iiiiiiiiii", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8],
                           &r[9]))
      break;
    if (r[0] == -1) break;
    if (moving_record_count < MAX_MOVING_SECTIONS) std::memcpy(moving_records[moving_record_count++], r, sizeof r);
  }
}

static void read_back_textures(const char** cursor) {
  if (!scan_for_line(cursor, "BACKS")) return;
  int32_t texture = 0, back = 0;
  while (read_track_record(cursor, "ii", &texture, &back)) {
    if (texture < 0 || texture > 255) break;
    back_textures[texture] = back;
  }
}

// The preview's skip from behind the chunks to the back textures.
// The preview skips the lists by their end lines alone: the building
// surfaces up to a line reading -1 -1, the moving sections up to a first
// value of -1, then everything up to the BACKS: line and the back textures
// up to a first value of -1. (The full parse stops the building surfaces at
// any negative value; a track whose lists differ there previews its own
// way, as it always did.)
static void skip_track_preview_sections(const char** cursor) {
  int32_t index = 0, value = 0;
  while (read_track_record(cursor, "ii", &index, &value))
    if (index == -1 && value == -1) break;
  int32_t first = 0;
  while (read_track_record(cursor, "i", &first))
    if (first == -1) break;
  if (!scan_for_token(cursor, "BACKS:")) return;
  int32_t texture = 0;
  while (read_track_record(cursor, "i", &texture))
    if (texture == -1) break;
}

static void store_name(char field[TRACK_NAME_SIZE], const char* name) {
  // The whole field is cleared: its bytes enter the track state hash.
  std::memset(field, 0, TRACK_NAME_SIZE);
  const size_t n = std::strlen(name);
  std::memcpy(field, name, n < TRACK_NAME_SIZE ? n : TRACK_NAME_SIZE - 1);
}

void resolve_beside_track(const char* track_path, const char* name, char* result) {
  if (!track_path || !name || !result) return;
  char folder[TRACK_NAME_SIZE];
  const char* slash = std::strrchr(track_path, '/');
  const char* backslash = std::strrchr(track_path, '\\');
  const char* sep = slash > backslash ? slash : backslash;
  if (!sep) {
    std::strcpy(folder, ".");
  } else {
    size_t n = sep == track_path ? 1 : static_cast<size_t>(sep - track_path);
    if (n > TRACK_NAME_SIZE - 1) return;
    std::memcpy(folder, track_path, n);
    folder[n] = '\0';
  }
  const size_t fl = std::strlen(folder);
  const bool ends_with_separator = fl > 0 && (folder[fl - 1] == '/' || folder[fl - 1] == '\\');
  char candidate[2 * TRACK_NAME_SIZE];
  std::snprintf(candidate, sizeof candidate, "%s%s%s", folder, ends_with_separator ? "" : "/", name);
  const char* resolved = resolve_path(candidate);
  if (file_exists_nocase(resolved) && std::strlen(resolved) < TRACK_NAME_SIZE) {
    std::memmove(result, resolved, std::strlen(resolved) + 1);
    return;
  }
  char copy[TRACK_NAME_SIZE];
  std::snprintf(copy, sizeof copy, "%s", name);
  resolved = resolve_path(copy);
  if (file_exists_nocase(resolved) && std::strlen(resolved) < TRACK_NAME_SIZE)
    std::memmove(result, resolved, std::strlen(resolved) + 1);
}

// --- The load ---------------------------------------------------------------------

namespace {
// What a load holds while it runs; released on every way out.
struct tLoadResources {
  uint8_t* pBuffer = nullptr;  // tracked text buffer (not in preview)
  FILE* pFile = nullptr;       // the track file, kept open to the end of the load
  tTrackArraysBackup* pBackup = nullptr;
  tTrackStage sCommunityStage{};
  bool bCommunityStaged = false;

  ~tLoadResources() {
    if (pBuffer) release_buffer(&pBuffer);
    if (pFile) std::fclose(pFile);
    track_arrays_free(pBackup);
    if (bCommunityStaged) track_stage_free(&sCommunityStage);
  }
};
}  // namespace

static bool read_whole(FILE* f, uint8_t* dst, size_t size) { return std::fread(dst, 1, size, f) == size; }

int32_t load_track(int32_t number, int32_t preview, const char* path, const tTrackStage* stage,
                   const char* track_texture_path, const char* building_texture_path, int32_t mode, char* error,
                   size_t error_size) {
  track_error(error, error_size, "%s", "");
  if (mode != 0) numcars = 0;
  tLoadResources res;
  char builtin_name[16] = "";
  char community_path[TRACK_NAME_SIZE] = "";

  // Where the text comes from.
  if (path && !stage) {
    track_error(error, error_size, "%s", "a validated track stage is required");
    return TRACK_LOAD_INVALID_ARGUMENT;
  }
  if (path) {
    FILE* probe = fopen_nocase(path, "rb");
    if (!probe) {
      track_error(error, error_size, "unable to open track file: %s", path);
      return TRACK_LOAD_IO_FAILED;
    }
    std::fclose(probe);
  } else if (number == COMMUNITY_TRACK_NUMBER) {
    // Community tracks come from players: they are staged and checked like
    // a named path, never read by the trusting path of the built-in files.
    const char* p = community_track_path();
    FILE* probe = p ? fopen_nocase(p, "rb") : nullptr;
    if (!probe) {
      community_tracks.iSelected = -1;
      community_tracks.uiSelectedCrc = 0;
      track_error(error, error_size, "%s", "selected community track is unavailable");
      return TRACK_LOAD_IO_FAILED;
    }
    std::fclose(probe);
    std::snprintf(community_path, sizeof community_path, "%s", p);
    char message[256];
    track_stage_init(&res.sCommunityStage);
    int32_t code = stage_track_file(community_path, &res.sCommunityStage, message, sizeof message);
    if (code != TRACK_STAGE_OK) {
      track_error(error, error_size, "track staging failed: %s", message);
      return track_stage_load_result(code);
    }
    res.bCommunityStaged = true;
    path = community_path;
    stage = &res.sCommunityStage;
  } else if (number < 0 || number >= BUILTIN_TRACK_COUNT) {
    track_error(error, error_size, "track index %d is invalid", number);
    return TRACK_LOAD_INVALID_ARGUMENT;
  } else {
    std::snprintf(builtin_name, sizeof builtin_name, "TRACK%d.TRK", number);
    FILE* probe = fopen_nocase(builtin_name, "rb");
    if (!probe) {
      track_error(error, error_size, "track %d was not found", number);
      return TRACK_LOAD_IO_FAILED;
    }
    std::fclose(probe);
  }
  const char* track_path = path ? path : builtin_name;

  // The text, with 0x1A behind it: a staged text is read where the stage
  // holds it (the preview copies it into the screen buffer), a built-in file
  // into a buffer of its own.
  const uint8_t* text = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;  // bytes the text may take
  if (preview) {
    if (!screen_buffer) {
      track_error(error, error_size, "%s", "track buffer allocation failed");
      return TRACK_LOAD_OUT_OF_MEMORY;
    }
    buffer = screen_buffer;
    capacity = SCREEN_BUFFER_SIZE - 1;
  }
  bool packed = false;
  if (stage) {
    if (!stage->pData) {
      track_error(error, error_size, "%s", "a validated track stage is required");
      return TRACK_LOAD_INVALID_ARGUMENT;
    }
    if (preview && stage->uiSize > capacity) {
      track_error(error, error_size, "%s", "track data exceeds the preview buffer");
      return TRACK_LOAD_MALFORMED;
    }
    if (preview) {
      std::memcpy(buffer, stage->pData, stage->uiSize);
      buffer[stage->uiSize] = TRACK_TEXT_END;
      text = buffer;
    } else {
      text = stage->pData;  // the stage keeps 0x1A behind its text
    }
    res.pFile = fopen_nocase(path, "rb");
    if (!res.pFile) {
      track_error(error, error_size, "unable to reopen track file: %s", path);
      return TRACK_LOAD_IO_FAILED;
    }
  } else {
    FILE* f = fopen_nocase(track_path, "rb");
    uint8_t head[4] = {};
    const bool whole_head = f && std::fread(head, 1, 4, f) == 4;
    if (f) std::fclose(f);
    if (!whole_head) {
      track_error(error, error_size, "track %d is not a valid track file", number);
      return TRACK_LOAD_MALFORMED;
    }
    uint32_t size;
    if (track_bytes_are_plain_text(head)) {
      const long length = file_length(track_path);
      if (length < 0 || static_cast<uint64_t>(length) > MAX_STAGED_TRACK_BYTES) {
        track_error(error, error_size, "track %d is not a valid track file", number);
        return TRACK_LOAD_MALFORMED;
      }
      size = static_cast<uint32_t>(length);
    } else {
      packed = true;
      size = packed_file_size(track_path);
      if (size == 0 || size > PACKED_MAX_SIZE) {
        track_error(error, error_size, "track %d is not a valid packed file", number);
        return TRACK_LOAD_MALFORMED;
      }
    }
    if (preview && size > capacity) {
      track_error(error, error_size, "%s", "track data exceeds the preview buffer");
      return TRACK_LOAD_MALFORMED;
    }
    if (!preview) {
      buffer = res.pBuffer = static_cast<uint8_t*>(getbuffer(size + 1));
      if (!buffer) {
        track_error(error, error_size, "%s", "track buffer allocation failed");
        return TRACK_LOAD_OUT_OF_MEMORY;
      }
    }
    if (packed) {
      if (load_packed_into(track_path, buffer, size) != UNPACK_OK) {
        track_error(error, error_size, "track %d is not a valid packed file", number);
        return TRACK_LOAD_MALFORMED;
      }
      res.pFile = fopen_nocase(track_path, "r");
    } else {
      res.pFile = fopen_nocase(track_path, "rb");
      if (res.pFile && !read_whole(res.pFile, buffer, size)) {
        track_error(error, error_size, "unable to read track file: %s", track_path);
        return TRACK_LOAD_IO_FAILED;
      }
    }
    if (!res.pFile) {
      track_error(error, error_size, "unable to reopen track file: %s", track_path);
      return TRACK_LOAD_IO_FAILED;
    }
    buffer[size] = TRACK_TEXT_END;
    text = buffer;
  }

  const char* cursor = reinterpret_cast<const char*>(text);
  track_text_at_end = false;
  double centre[3] = {0.0, 0.0, 0.0};
  int32_t count = 0;
  read_track_record(&cursor, "iddd", &count, &centre[0], &centre[1], &centre[2]);
  if (count < 1 || count > MAX_TRACK_CHUNKS) {
    track_error(error, error_size, "%s", "invalid track header");
    return TRACK_LOAD_MALFORMED;
  }

  // From here on the arrays change. Only the own-number check of a packed
  // built-in file fails after that: for it the arrays are kept, to be put
  // back.
  const bool checks_own_number = !path && number != COMMUNITY_TRACK_NUMBER && packed && replay_mode != 2 && !preview;
  if (checks_own_number) {
    res.pBackup = track_arrays_save();
    if (!res.pBackup) {
      track_error(error, error_size, "%s", "track buffer allocation failed");
      return TRACK_LOAD_OUT_OF_MEMORY;
    }
  }
  building_count = 0;
  tower_count = 0;
  chunk_count = count;
  // A validated stage has read the chunk records already: their numbers are
  // taken from it and the text goes on behind them.
  const bool kept = stage && stage->pChunkNumbers && stage->uiChunkCount == static_cast<uint32_t>(count) &&
                    stage->uiListsOffset <= stage->uiSize;
  tChunkRecordValues values{};
  double previous_angles[2] = {0.0, 0.0};
  for (int i = 0; i < chunk_count; ++i)
    parse_chunk(&cursor, kept ? stage->pChunkNumbers + i * CHUNK_RECORD_NUMBERS : nullptr, i, preview != 0, values,
                centre, previous_angles);
  if (kept) cursor = reinterpret_cast<const char*>(text) + stage->uiListsOffset;

  bool read_trailer = number >= 0;
  if (preview) {
    if (number >= 0) skip_track_preview_sections(&cursor);
  } else {
    read_building_surfaces(&cursor);
    if (number >= 0) {
      const char* sections_start = cursor;
      read_moving_sections(&cursor);
      char name[13];
      char track_name[TRACK_NAME_SIZE];
      char building_name[TRACK_NAME_SIZE] = "building.drh";
      std::snprintf(track_name, sizeof track_name, "%s", track_texture_name);
      const int found = scan_declaration(&cursor, "T", name);
      if (found == 1) std::snprintf(track_name, sizeof track_name, "%s", name);
      if (found == 0) track_text_at_end = true;
      const char* bld_cursor = sections_start;
      if (scan_declaration(&bld_cursor, "BLD", name) == 1) std::snprintf(building_name, sizeof building_name, "%s", name);
      if (track_texture_path)
        std::snprintf(track_name, sizeof track_name, "%s", track_texture_path);
      else
        resolve_beside_track(track_path, track_name, track_name);
      if (building_texture_path)
        std::snprintf(building_name, sizeof building_name, "%s", building_texture_path);
      else
        resolve_beside_track(track_path, building_name, building_name);
      store_name(track_texture_name, track_name);
      store_name(building_texture_name, building_name);
      read_back_textures(&cursor);
    }
  }

  if (read_trailer) {
    read_track_record(&cursor, "i", &track_own_number);
    if (checks_own_number && track_own_number != number) {
      track_error(error, error_size, "Cheat!!!! Track %d is really track %d!!!\n", number, track_own_number);
      track_arrays_restore(res.pBackup);
      return TRACK_LOAD_MALFORMED;
    }
    track_laps[0] = 0;
    if (!track_text_at_end) {
      read_track_record(&cursor, "iiiiii", &track_laps[0], &track_laps[1], &track_laps[2], &track_laps[3],
                        &track_laps[4], &track_laps[5]);
      read_track_record(&cursor, "fif", &track_map_scale, &track_map_step, &track_preview_distance);
    }
    if (track_text_at_end) apply_track_defaults(track_own_number);
    // The minimap needs a positive step.
    if (track_map_step < 1) {
      const int row = (track_own_number >= 0 && track_own_number < DEFAULT_TRACK_ROWS) ? track_own_number : 1;
      track_map_step = track_default_map_step[row];
    }
  }

  // The parse stands; hand the records over.
  track_hooks->clear_car_records(numcars);
  if (!preview) {
    precompute_track_orientation();
    towers_init();
    place_buildings();
    if (mode == 0) {
      track_hooks->init_cars();
      if (view_inset == 1)
        track_hooks->refresh_team_view(watched_car[0]);
      else
        track_hooks->camera_init_view(watched_car[0], 0);
      if (player_mode == 2) track_hooks->camera_init_view(watched_car[1], 1);
    }
    track_hooks->collect_flagged_chunks();
    if (res.pBuffer) release_buffer(&res.pBuffer);
    if (number >= 0) {
      track_hooks->create_track_moving_sections(moving_records, moving_record_count);
      load_building_textures();
      load_track_textures();
    }
  }
  last_load_mode = mode;
  ++track_load_counter;
  track_error(error, error_size, "%s", "");
  return TRACK_LOAD_OK;
}

void load_track_or_die(int32_t number, int32_t preview) {
  char error[256];
  if (load_track(number, preview, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error) != TRACK_LOAD_OK)
    show_error_and_exit("%s", error[0] ? error : "track load failed");
}
