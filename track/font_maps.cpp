/*
 * Builds character-to-glyph tables at compile time and copies them into the writable global maps.
 * A table begins as all "no glyph", then gets the printable range or the shared letters and
 * digits, and lists of code and glyph pairs fill in the rest. Front-end maps are written as a
 * plain and an accent-folded half, while the HUD maps are copied unfolded. A static object does
 * the first fill during start-up, and a later reset undoes any folding or copying done on the maps
 * since.
 */
#include "track/font_maps.h"

#include <array>
#include <cstring>

namespace {

using tMap = std::array<uint8_t, CHARACTER_MAP_SIZE>;

// Places not given in a row become zero, so the row for 'C' holds 0xC7, 0, 0, 0.
struct tAccents {
  uint8_t base;
  uint8_t accented[4];  // 0 ends the list
};

// The accented Latin-1 letters of the two languages that need them.
constexpr tAccents ACCENTS[] = {
    {'A', {0xC0, 0xC1, 0xC2, 0xC3}}, {'a', {0xE0, 0xE1, 0xE2, 0xE3}}, {'C', {0xC7}}, {'c', {0xE7}},
    {'E', {0xC8, 0xC9}},             {'e', {0xE8, 0xE9, 0xEA}},       {'I', {0xCD}}, {'i', {0xED}},
    {'N', {0xD1}},                   {'n', {0xF1}},                   {'O', {0xD3, 0xD5}},
    {'o', {0xF3, 0xF5}},             {'U', {0xD9, 0xDA}},             {'u', {0xF9, 0xFA}},
};

// Without the test for zero, the padding would overwrite the entry of character 0. An accented
// code loses any glyph of its own: in FONT3_MAP code 192 goes from 37 to 0, the glyph of 'A'. No
// base letter is itself an accented code, so folding twice gives the same map.
constexpr void fold(uint8_t* map) {
  for (const tAccents& a : ACCENTS)
    for (uint8_t c : a.accented)
      if (c) map[c] = map[a.base];
}

// Zero is a real glyph number, so a cleared map would draw glyph 0 for unknown characters.
constexpr tMap empty_map() {
  tMap m{};
  for (uint8_t& e : m) e = 255;
  return m;
}

// '!'..'~' in code order, as the front-end font sheets hold them.
constexpr tMap frontend_map() {
  // '!' (33) gets glyph 0 and '~' (126) gets 93; the space stays at 255.
  tMap m = empty_map();
  for (int c = 33; c < 33 + FRONTEND_FONT_GLYPHS; ++c) m[c] = static_cast<uint8_t>(c - 33);
  return m;
}

// Letters of both cases on 0..25, digits on 26..35: every HUD map starts so.
constexpr tMap letters_and_digits() {
  // 'Z' and 'z' share 25 and '9' gets 35, so the code lists below can number their glyphs from 36.
  tMap m = empty_map();
  for (int i = 0; i < 26; ++i) m['A' + i] = m['a' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 10; ++i) m['0' + i] = static_cast<uint8_t>(26 + i);
  return m;
}

// Each pair is a character code and its glyph, and a later pair wins over an earlier one or over
// the base map. The map is taken by value, so the base stays as it was. In a constexpr table a
// code outside 0..255 does not compile.
template <size_t N>
constexpr tMap with_codes(tMap m, const int (&codes)[N][2]) {
  for (const auto& c : codes) m[c[0]] = static_cast<uint8_t>(c[1]);
  return m;
}

constexpr int FONT1_ASCII_CODES[][2] = {{':', 36}, {138, 37}, {'-', 38}, {'_', 39}};

// Codes may share a glyph, as 132 and 142 do with 56.
constexpr int FONT2_ASCII_CODES[][2] = {
    {61, 36},  {92, 37},  {46, 38},  {44, 39},  {47, 40},  {91, 41},  {93, 42},  {42, 43},  {45, 44},  {43, 45},
    {96, 46},  {58, 47},  {39, 48},  {35, 49},  {95, 50},  {37, 83},  {128, 77}, {131, 55}, {132, 56}, {133, 54},
    {134, 57}, {136, 62}, {137, 63}, {138, 61}, {139, 67}, {140, 66}, {141, 64}, {142, 56}, {143, 58}, {144, 60},
    {145, 59}, {146, 59}, {147, 80}, {148, 81}, {149, 79}, {150, 73}, {151, 72}, {152, 52}, {153, 82}, {154, 74},
    {160, 53}, {161, 65}, {162, 78}, {163, 71}, {164, 69}, {165, 69}, {192, 51}, {194, 68}, {195, 75}, {225, 76},
    {237, 70},
};

// The highest glyph here is 71, the last index of font3_offsets; a new glyph needs an offset there
// too.
constexpr int FONT3_CODES[][2] = {
    {33, 36},  {128, 48}, {131, 43}, {132, 45}, {133, 42}, {134, 44}, {136, 51}, {137, 52}, {138, 50}, {139, 56},
    {140, 55}, {141, 53}, {142, 45}, {143, 46}, {144, 49}, {145, 47}, {146, 47}, {147, 61}, {148, 63}, {149, 60},
    {150, 67}, {151, 66}, {152, 39}, {153, 62}, {154, 68}, {160, 41}, {161, 54}, {162, 59}, {163, 65}, {164, 58},
    {165, 58}, {192, 37}, {193, 38}, {194, 57}, {195, 69}, {196, 70}, {225, 71}, {230, 40}, {237, 64},
};

// Being constant, these tables are ready before any start-up constructor runs, which
// font_maps_start relies on.
constexpr tMap FRONTEND_MAP = frontend_map();
constexpr tMap FONT3_MAP = with_codes(letters_and_digits(), FONT3_CODES);
constexpr tMap FONT1_ASCII = with_codes(letters_and_digits(), FONT1_ASCII_CODES);
constexpr tMap FONT2_ASCII = with_codes(letters_and_digits(), FONT2_ASCII_CODES);

constexpr tMap folded(tMap m) {
  fold(m.data());
  return m;
}

// Both halves come from the same table, so they differ only in the accented codes.
void set_pair(uint8_t (&pair)[2][CHARACTER_MAP_SIZE], const tMap& map) {
  std::memcpy(pair[0], map.data(), CHARACTER_MAP_SIZE);
  const tMap accented = folded(map);
  std::memcpy(pair[1], accented.data(), CHARACTER_MAP_SIZE);
}

// Fills every map before any screen runs.
struct tFontMapsStart {
  tFontMapsStart() { reset_font_maps(); }
};

}  // namespace

// These arrays are all zero until font_maps_start has run, which reads as glyph 0 for every
// character. Start-up code in other source files must not count on them being filled.
uint8_t font1_map[2][CHARACTER_MAP_SIZE];
uint8_t font2_map[2][CHARACTER_MAP_SIZE];
uint8_t font3_map[2][CHARACTER_MAP_SIZE];
uint8_t font4_map[2][CHARACTER_MAP_SIZE];
// The front-end font sheets draw every glyph on the text's line.
const int32_t font1_offsets[FRONTEND_FONT_GLYPHS] = {};
const int32_t font2_offsets[FRONTEND_FONT_GLYPHS] = {};
const int32_t font4_offsets[FRONTEND_FONT_GLYPHS] = {};
const int32_t font5_offsets[FRONTEND_FONT_GLYPHS] = {};

// font3.bm's accented capitals and its '!' stand above the line.
const int32_t font3_offsets[FONT3_GLYPHS] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  -1, -6, 0,  -6, 0,  -6, -6, -6, -6, -6, -7, 0,
    0,  -6, -6, -6, -6, -6, -6, -6, -6, 0, -6, -6, -6, -6, -6, -6, 0,  -6, -6, -6, -6, -6, 0,  0,
};
uint8_t font1_ascii[CHARACTER_MAP_SIZE];
uint8_t font2_ascii[CHARACTER_MAP_SIZE];
const int32_t font2_ascii_offsets[FONT2_ASCII_GLYPHS] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  -3, -2, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3,
    -3, -3, -3, 0,  -3, -1, -3, -3, -3, -3, -3, 0,  0,  -3, -3, -3, -3, 0,  0,  0,  0,  0,
};

static tFontMapsStart font_maps_start;

// The map needs entries up to code 0xFA (250); a null map is left alone.
void fold_accented_glyphs(uint8_t* map) {
  if (map) fold(map);
}

// Overwrites both halves of each pair, so a plain half that was replaced by its accented one
// becomes plain again.
void reset_font_maps() {
  set_pair(font1_map, FRONTEND_MAP);
  set_pair(font2_map, FRONTEND_MAP);
  set_pair(font3_map, FONT3_MAP);
  set_pair(font4_map, FRONTEND_MAP);
  std::memcpy(font1_ascii, FONT1_ASCII.data(), CHARACTER_MAP_SIZE);
  std::memcpy(font2_ascii, FONT2_ASCII.data(), CHARACTER_MAP_SIZE);
}
