#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/car_models.h"
#include "tests/support/run_program.h"
#include "tools/mkdata/packer.h"
#include "tools/mkdata/pictures.h"
#include "track/scrambler.h"

namespace {

typedef std::vector<uint8_t> tBytes;

int32_t le32(const tBytes& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// The packed format: a 4-byte size, then literal runs, progressions,
// repeats and back-references up to a 0x00 instruction. Empty on a fault.
tBytes decode_packed(const tBytes& file) {
  if (file.size() < 5) return {};
  uint32_t size = static_cast<uint32_t>(le32(file, 0));
  tBytes out;
  size_t at = 4;
  auto copy_back = [&](size_t distance, size_t count) {
    if (distance > out.size()) return false;
    for (size_t i = 0; i < count; ++i) out.push_back(out[out.size() - distance]);
    return true;
  };
  while (at < file.size() && out.size() <= size) {
    uint8_t c = file[at++];
    if (c == 0) return out.size() == size ? out : tBytes{};
    if (c < 0x40) {
      if (at + c > file.size()) return {};
      out.insert(out.end(), file.begin() + at, file.begin() + at + c);
      at += c;
    } else if (c < 0x50) {
      if (out.size() < 2) return {};
      uint8_t a = out.back(), d = static_cast<uint8_t>(a - out[out.size() - 2]);
      for (int i = 0; i < (c & 15) + 3; ++i) out.push_back(a = static_cast<uint8_t>(a + d));
    } else if (c < 0x60) {
      if (out.size() < 4) return {};
      size_t n = out.size();
      uint16_t w = static_cast<uint16_t>(out[n - 2] | out[n - 1] << 8);
      uint16_t d = static_cast<uint16_t>(w - (out[n - 4] | out[n - 3] << 8));
      for (int i = 0; i < (c & 15) + 2; ++i) {
        w = static_cast<uint16_t>(w + d);
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
      }
    } else if (c < 0x70) {
      if (!copy_back(1, (c & 15) + 3)) return {};
    } else if (c < 0x80) {
      if (!copy_back(2, 2 * ((c & 15) + 2))) return {};
    } else if (c < 0xC0) {
      if (!copy_back((c & 0x3F) + 3, 3)) return {};
    } else if (c < 0xE0) {
      if (at >= file.size() || !copy_back((((c & 3) << 8) | file[at]) + 3, ((c >> 2) & 7) + 4)) return {};
      at += 1;
    } else {
      if (at + 1 >= file.size() || !copy_back((((c & 0x1F) << 8) | file[at]) + 3, file[at + 1] + 5)) return {};
      at += 2;
    }
  }
  return {};
}

// Until the encoder exists the packer stores bytes unchanged; then the files
// are the data itself.
bool packer_is_placeholder() {
  const uint8_t probe[3] = {7, 8, 9};
  return pack_data(probe, 3) == tBytes(probe, probe + 3);
}

struct tDemoData {
  std::string sRoot;
  int iExit = -1;
  std::string sErr;
};

tDemoData generate(const std::string& tag) {
  tDemoData d;
  d.sRoot = make_temp_dir(tag);
  tProgramResult r = run_program(ZANTOR_MKDATA_BINARY, {d.sRoot});
  d.iExit = r.exit_code;
  d.sErr = r.err;
  return d;
}

// One generated folder per test program, removed when it ends.
struct tDemoFolder {
  tDemoData d = generate("mkdata");
  ~tDemoFolder() { std::filesystem::remove_all(d.sRoot); }
};

const tDemoData& demo() {
  static tDemoFolder folder;
  return folder.d;
}

tBytes raw(const std::string& relative) {
  std::string s = read_file(demo().sRoot + "/" + relative);
  return tBytes(s.begin(), s.end());
}

std::string text(const std::string& relative) { return read_file(demo().sRoot + "/" + relative); }

// A data file as its reader sees it after unpacking.
tBytes unpacked(const std::string& name) {
  tBytes file = raw("DIDUDAR/" + name);
  return packer_is_placeholder() ? file : decode_packed(file);
}

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

struct tBlock {
  int iWidth, iHeight, iOffset;
};

// The leading valid block records of a sheet, as the picture readers take
// them: width 1..640, height 1..400, offset > 0 and the pixels inside.
std::vector<tBlock> sheet_blocks(const tBytes& sheet) {
  std::vector<tBlock> blocks;
  for (size_t at = 0; at + 12 <= sheet.size(); at += 12) {
    tBlock b{le32(sheet, at), le32(sheet, at + 4), le32(sheet, at + 8)};
    if (b.iWidth < 1 || b.iWidth > 640 || b.iHeight < 1 || b.iHeight > 400 || b.iOffset < 1 ||
        static_cast<size_t>(b.iOffset) + static_cast<size_t>(b.iWidth) * b.iHeight > sheet.size())
      break;
    blocks.push_back(b);
  }
  return blocks;
}

tBytes block_pixels(const tBytes& sheet, const tBlock& b) {
  return tBytes(sheet.begin() + b.iOffset, sheet.begin() + b.iOffset + b.iWidth * b.iHeight);
}

// The record reader of the sound and language lists: the next line whose
// first token does not start with ";" or "//", split at blanks, commas, tabs.
std::vector<std::vector<std::string>> records(const std::string& file) {
  std::vector<std::vector<std::string>> out;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    std::string line = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? file.size() : end + 1;
    std::vector<std::string> tokens;
    std::string t;
    for (char c : line + " ") {
      if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
        if (!t.empty()) tokens.push_back(t);
        t.clear();
      } else {
        t += c;
      }
    }
    if (tokens.empty() || tokens[0][0] == ';' || tokens[0].rfind("//", 0) == 0) continue;
    out.push_back(tokens);
  }
  return out;
}

// The language text reader: the text after the first character up to the
// next quote, one slot per line, until a line beginning with END.
std::vector<std::string> text_slots(const std::string& file, bool* ended, size_t* longest_line) {
  std::vector<std::string> slots;
  *ended = false;
  *longest_line = 0;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    std::string line = file.substr(at, end - at);
    at = end == std::string::npos ? file.size() : end + 1;
    *longest_line = std::max(*longest_line, line.size());
    if (line.rfind("END", 0) == 0) {
      *ended = true;
      break;
    }
    slots.push_back(line.substr(1, line.find('"', 1) - 1));
  }
  return slots;
}

// The mean step between neighbouring bytes: small for a tone, large for
// scrambled bytes.
double roughness(const tBytes& sound) {
  double sum = 0;
  for (size_t i = 1; i < sound.size(); ++i) sum += std::abs(int(sound[i]) - int(sound[i - 1]));
  return sound.size() > 1 ? sum / double(sound.size() - 1) : 0;
}

const char* const FULL_SCREEN[] = {"haldrun.bm", "title.bm",  "quinped.bm", "quintit.bm", "frontend.bm",
                                   "result.bm",  "resround.bm", "winner.bm", "chump.bm"};

}  // namespace

// The checks below read packed files through this decoder; it must follow
// the format's own examples.
TEST(DemoData, PackedFilesDecodeByTheFormatsRules) {
  struct tCase {
    tBytes aStream;  // after the 4-byte size
    tBytes aOut;
  };
  const tCase cases[] = {
      {{0x00}, {}},
      {{0x03, 'x', 'y', 'z', 0x80, 0x00}, {'x', 'y', 'z', 'x', 'y', 'z'}},
      {{0x03, 1, 2, 3, 0xDC, 0x00, 0x00}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
      {{0x02, 10, 13, 0x40, 0x00}, {10, 13, 16, 19, 22}},
      {{0x02, 250, 255, 0x40, 0x00}, {250, 255, 4, 9, 14}},
      {{0x04, 0x00, 0x01, 0x01, 0x01, 0x50, 0x00}, {0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x03, 0x01}},
      {{0x01, 7, 0x60, 0x00}, {7, 7, 7, 7}},
  };
  for (const tCase& c : cases) {
    tBytes file = {static_cast<uint8_t>(c.aOut.size()), 0, 0, 0};
    file.insert(file.end(), c.aStream.begin(), c.aStream.end());
    EXPECT_EQ(decode_packed(file), c.aOut);
    file[0] += 1;  // a declared size the stream does not produce
    EXPECT_TRUE(decode_packed(file).empty());
  }
}

TEST(DemoData, WritesEveryFileTheGameLoads) {
  ASSERT_EQ(demo().iExit, 0) << demo().sErr;
  std::vector<std::string> expected = {
      "config.ini", "DIDUDAR/LANGUAGE.INI", "DIDUDAR/SOUND.INI", "DIDUDAR/PASSWORD.INI", "DIDUDAR/gentex.drh",
      "DIDUDAR/texture.drh", "DIDUDAR/building.drh", "DIDUDAR/champ.bm", "DIDUDAR/credit1.bm", "DIDUDAR/credit2.bm",
      "DIDUDAR/GO.RAW", "DIDUDAR/FARIEL.RAW", "DIDUDAR/TRACK24.RAW"};
  for (const char* p : {"palette", "frontend", "result", "cheatpal", "haldrun", "title", "quinped", "quintit",
                        "resround", "winner", "champ", "credit1", "round1", "round8"})
    expected.push_back(std::string("DIDUDAR/") + p + ".pal");
  for (const char* b : {"selhead", "font1", "font2", "font3", "font4", "font5", "font6", "minitext", "carnames",
                        "trkname", "bonustrk", "cupicons", "opticon2", "selicons", "selexit", "selcar2", "replaysc",
                        "smallcar", "tabtext", "panel2", "pancar1", "pancar2", "round1", "round8", "xauto", "yauto",
                        "xreise", "yreise", "red28", "death"})
    expected.push_back(std::string("DIDUDAR/") + b + ".bm");
  for (const char* b : FULL_SCREEN) expected.push_back(std::string("DIDUDAR/") + b);
  for (const char* t : {"select", "config", "ingame"})
    for (const char* ext : {".eng", ".USA"}) expected.push_back(std::string("DIDUDAR/") + t + ext);
  for (const std::string& e : expected) EXPECT_FALSE(raw(e).empty()) << e;
  for (const char* folder : {"REPLAYS", "TRACKS"}) {
    DIR* d = opendir((demo().sRoot + "/" + folder).c_str());
    EXPECT_NE(d, nullptr) << folder;
    if (d) closedir(d);
  }
  for (const std::string& n : list_folder(demo().sRoot + "/DIDUDAR"))
    EXPECT_EQ(n.find(".part"), std::string::npos) << n;  // no temporary is left behind

  tProgramResult usage = run_program(ZANTOR_MKDATA_BINARY, {});
  EXPECT_EQ(usage.exit_code, 2);
  tProgramResult blocked = run_program(ZANTOR_MKDATA_BINARY, {demo().sRoot + "/config.ini/x"});
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_NE(blocked.err.find("cannot create"), std::string::npos);
}

// (How quick the generator is, is its benchmark's: build/tests/tools/mkdata_benchmark.)
TEST(DemoData, SameBytesOnEveryRun) {
  ASSERT_EQ(demo().iExit, 0);
  tDemoData again = generate("mkdata-again");
  ASSERT_EQ(again.iExit, 0);
  for (const char* folder : {"", "DIDUDAR", "TRACKS", "REPLAYS"}) {
    std::vector<std::string> a = list_folder(demo().sRoot + "/" + folder);
    std::vector<std::string> b = list_folder(again.sRoot + "/" + folder);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
    for (const std::string& n : a)
      EXPECT_EQ(read_file(demo().sRoot + "/" + folder + "/" + n), read_file(again.sRoot + "/" + folder + "/" + n)) << n;
  }
  std::filesystem::remove_all(again.sRoot);
}

TEST(DemoData, PalettesAreSixBitWithTheFixedColoursInPlace) {
  for (const std::string& n : list_folder(demo().sRoot + "/DIDUDAR")) {
    if (n.size() < 4 || n.substr(n.size() - 4) != ".pal") continue;
    SCOPED_TRACE(n);
    tBytes file = raw("DIDUDAR/" + n);
    ASSERT_EQ(file.size(), 768u);
    for (uint8_t c : file) EXPECT_LE(c, 63);
    // The loader keeps red, blue, green: file byte 1 becomes stored byte 2.
    tBytes stored(768);
    for (int i = 0; i < 256; ++i) {
      stored[3 * i] = file[3 * i];
      stored[3 * i + 2] = file[3 * i + 1];
      stored[3 * i + 1] = file[3 * i + 2];
    }
    auto red = [&](int i) { return stored[3 * i]; };
    auto green = [&](int i) { return stored[3 * i + 2]; };
    auto blue = [&](int i) { return stored[3 * i + 1]; };
    EXPECT_EQ(red(0) + green(0) + blue(0), 0);  // the transparent colour is black
    if (n == "cheatpal.pal") continue;
    EXPECT_EQ(red(143) + green(143) + blue(143), 189);            // text: white
    EXPECT_GT(blue(145), red(145));                                // sky: light blue
    EXPECT_GT(red(231), 2 * green(231));                           // warnings: red
    EXPECT_GT(std::min(red(171), green(171)), 2 * blue(171));      // selection: yellow
    EXPECT_GT(green(243), red(243));                               // lit gauge segment: green
    EXPECT_LT(red(131) + green(131) + blue(131), red(139) + green(139) + blue(139));  // dim below grey
  }
  EXPECT_NE(raw("DIDUDAR/title.pal"), raw("DIDUDAR/quinped.pal"));
}

TEST(DemoData, FullScreenPicturesAreWholeFramesNoReaderTakesForSheets) {
  for (const char* name : FULL_SCREEN) {
    SCOPED_TRACE(name);
    tBytes p = unpacked(name);
    ASSERT_EQ(p.size(), 256000u);
    EXPECT_TRUE(sheet_blocks(p).empty());  // the first 12 bytes are no valid block record
    std::set<uint8_t> colours(p.begin(), p.end());
    EXPECT_GT(colours.size(), 8u);  // a picture, not a blank
  }
  tBytes champ = unpacked("champ.bm");
  ASSERT_EQ(champ.size(), 12u * 256000u);  // twelve frames, no block table
  EXPECT_NE(tBytes(champ.begin(), champ.begin() + 256000), tBytes(champ.end() - 256000, champ.end()));
}

TEST(DemoData, BlockSheetsHoldEveryBlockTheScreensDraw) {
  struct tSheet {
    const char* sName;
    size_t uBlocks;
    int iMaxWidth, iMaxHeight;  // what the screen's layout leaves room for
  };
  const tSheet sheets[] = {
      {"selhead.bm", 9, 300, 60},    {"selexit.bm", 5, 140, 50},   {"opticon2.bm", 10, 60, 80},
      {"selicons.bm", 10, 80, 80},   {"carnames.bm", 8, 300, 40},  {"trkname.bm", 16, 300, 40},
      {"bonustrk.bm", 8, 300, 40},   {"cupicons.bm", 4, 140, 100}, {"selcar2.bm", 9, 80, 380},
      {"replaysc.bm", 82, 320, 50},  {"smallcar.bm", 20, 50, 22},  {"tabtext.bm", 5, 500, 44},
      {"panel2.bm", 34, 80, 50},     {"pancar1.bm", 9, 24, 18},    {"pancar2.bm", 9, 24, 18},
      {"credit1.bm", 8, 640, 400},   {"credit2.bm", 5, 640, 400},  {"round1.bm", 1, 340, 400},
      {"round8.bm", 1, 340, 400},
  };
  for (const tSheet& s : sheets) {
    SCOPED_TRACE(s.sName);
    tBytes sheet = unpacked(s.sName);
    std::vector<tBlock> blocks = sheet_blocks(sheet);
    ASSERT_EQ(blocks.size(), s.uBlocks);
    EXPECT_LE(blocks.size(), 256u);
    EXPECT_EQ(le32(sheet, 12 * blocks.size()), 0);  // a zero record ends the table
    for (const tBlock& b : blocks) {
      EXPECT_LE(b.iWidth, s.iMaxWidth);
      EXPECT_LE(b.iHeight, s.iMaxHeight);
      EXPECT_GE(static_cast<size_t>(b.iOffset), 12 * (blocks.size() + 1));
    }
  }
  // The gauge carries the rev segments 1..48 and the damage colours whose
  // thresholds light them; the replay panel's font keeps colour 255 clear.
  tBytes panel = unpacked("panel2.bm");
  tBytes gauge = block_pixels(panel, sheet_blocks(panel)[0]);
  std::set<uint8_t> values(gauge.begin(), gauge.end());
  for (int v = 1; v <= 48; ++v) EXPECT_TRUE(values.count(v)) << v;
  for (int v : {255, 254, 253, 252, 203, 171, 170, 169, 231, 230, 229, 228, 227}) EXPECT_TRUE(values.count(v)) << v;
  tBytes replay = unpacked("replaysc.bm");
  tBytes zero = block_pixels(replay, sheet_blocks(replay)[30]);
  EXPECT_EQ(sheet_blocks(replay)[30].iHeight, 5);
  EXPECT_TRUE(std::count(zero.begin(), zero.end(), 255) > 0);
}

// The menu screens print and draw where their layouts put them; on the
// generated background none of it may cross the outline of the rows' box or
// of the panel (lines spilling over a frame were what a newcomer saw).
TEST(DemoData, MenuLayoutsStayInsideTheBackgroundsFrames) {
  const tBytes background = unpacked("frontend.bm");
  ASSERT_EQ(background.size(), 256000u);
  auto frame_at = [&](int x, int y) {
    return x >= 0 && x < 640 && y >= 0 && y < 400 && background[static_cast<size_t>(y) * 640 + x] == MENU_FRAME_COLOUR;
  };
  ASSERT_TRUE(frame_at(184, 200)) << "the panel's left edge";

  struct tArea {
    const char* sWhat;
    int iX, iY, iWidth, iHeight;
  };
  const tArea areas[] = {
      {"the rows: cursor at x 33, texts ending at x 165", 30, 60, 140, 176},
      {"the community list's scroll arrows", 188, 60, 16, 170},
      {"laps, lap record and its line, centred on x 420", 280, 16, 280, 50},
      {"the car and track previews", 248, 57, 300, 330},
      {"the configure pages: labels from x 238, the sound bars to x 592", 236, 48, 364, 348},
      {"the disk menu's slots and the championship's summary", 220, 56, 380, 340},
      {"the chat's recipient and message from x 190", 190, 60, 440, 66},
      {"the network player list and the game-slot columns", 220, 55, 410, 335},
  };
  for (const tArea& a : areas)
    for (int y = a.iY; y < a.iY + a.iHeight; ++y)
      for (int x = a.iX; x < a.iX + a.iWidth; ++x)
        ASSERT_FALSE(frame_at(x, y)) << a.sWhat << ": the frame crosses (" << x << ", " << y << ")";

  struct tPlacement {
    const char* sSheet;
    int iFirst, iLast;  // blocks drawn at this place
    int iX, iY;
  };
  const tPlacement placements[] = {
      {"selhead.bm", 0, 6, 186, 8},   {"selhead.bm", 7, 8, 200, 56},   {"selhead.bm", 8, 8, 480, 388},
      {"selexit.bm", 0, 0, 36, 2},    {"selexit.bm", 1, 3, 52, 334},   {"selexit.bm", 2, 4, 62, 336},
      {"selicons.bm", 0, 9, -4, 247}, {"selicons.bm", 0, 9, 135, 247}, {"opticon2.bm", 0, 9, 76, 257},
      {"carnames.bm", 0, 7, 190, 356}, {"trkname.bm", 0, 15, 190, 356}, {"bonustrk.bm", 0, 7, 190, 356},
      {"cupicons.bm", 0, 3, 500, 300}, {"selcar2.bm", 0, 0, 560, 20},
  };
  for (const tPlacement& p : placements) {
    const tBytes sheet = unpacked(p.sSheet);
    const std::vector<tBlock> blocks = sheet_blocks(sheet);
    ASSERT_LT(static_cast<size_t>(p.iLast), blocks.size()) << p.sSheet;
    for (int n = p.iFirst; n <= p.iLast; ++n) {
      const tBlock& b = blocks[static_cast<size_t>(n)];
      const tBytes pixels = block_pixels(sheet, b);
      for (int y = 0; y < b.iHeight; ++y)
        for (int x = 0; x < b.iWidth; ++x) {
          if (!pixels[static_cast<size_t>(y) * b.iWidth + x]) continue;  // colour 0 is not drawn
          ASSERT_FALSE(frame_at(p.iX + x, p.iY + y)) << p.sSheet << " block " << n << " at (" << p.iX << ", " << p.iY
                                                     << ") covers the frame at (" << p.iX + x << ", " << p.iY + y << ")";
        }
    }
  }
}

TEST(DemoData, FontsHaveAGlyphForEveryMappedCharacter) {
  struct tFont {
    const char* sName;
    size_t uGlyphs;
    std::vector<std::pair<int, int>> aTaller;  // glyph, rows above the letter (its negative offset)
  };
  const tFont fonts[] = {
      {"minitext.bm", 40, {{37, 2}}},                              // 138 drawn 2 pixels higher
      {"font6.bm", 88, {{52, 3}, {53, 2}, {71, 1}, {69, 0}, {83, 0}}},
      {"font3.bm", 72, {{36, 1}, {37, 6}, {46, 7}, {38, 0}}},
      {"font1.bm", 94, {}}, {"font2.bm", 94, {}}, {"font4.bm", 94, {}}, {"font5.bm", 94, {}},
  };
  for (const tFont& f : fonts) {
    SCOPED_TRACE(f.sName);
    tBytes sheet = unpacked(f.sName);
    std::vector<tBlock> blocks = sheet_blocks(sheet);
    ASSERT_EQ(blocks.size(), f.uGlyphs);
    std::set<tBytes> shapes;
    size_t plain = blocks.size() == 94 ? 94 : 36;  // letters and digits; accented capitals may repeat
    for (size_t g = 0; g < blocks.size(); ++g) {
      tBytes px = block_pixels(sheet, blocks[g]);
      EXPECT_GT(std::count(px.begin(), px.end(), 143), 0) << g;  // recolourable
      if (g < plain) shapes.insert(px);
    }
    EXPECT_EQ(shapes.size(), plain);  // no two characters look alike
    for (auto [g, rows] : f.aTaller) EXPECT_EQ(blocks[g].iHeight - blocks[0].iHeight, rows) << g;
  }
  // Front-end fonts: block = code - 33 for '!'..'~', one height for all.
  tBytes font1 = unpacked("font1.bm");
  std::vector<tBlock> glyphs = sheet_blocks(font1);
  for (const tBlock& b : glyphs) EXPECT_EQ(b.iHeight, glyphs[0].iHeight);
  EXPECT_LT(glyphs['!' - 33].iWidth, glyphs['W' - 33].iWidth);
}

TEST(DemoData, TexturePacksAreWholeTilesInTheBandLayout) {
  std::map<std::string, size_t> packs = {{"gentex.drh", 32}, {"texture.drh", 48}, {"building.drh", 32}};
  const char* cars[] = {"auto", "desilva", "pulse", "global", "million", "mission", "zizin", "reise"};
  for (const char* c : cars) {
    packs[std::string("x") + c + ".bm"] = CAR_TEXTURE_TILES;
    packs[std::string("y") + c + ".bm"] = CAR_TEXTURE_TILES;
  }
  packs["red28.bm"] = packs["death.bm"] = CAR_TEXTURE_TILES;
  for (auto& [name, tiles] : packs) {
    SCOPED_TRACE(name);
    tBytes pack = unpacked(name);
    ASSERT_EQ(pack.size(), tiles * 4096);
    std::set<tBytes> distinct;
    for (size_t t = 0; t < tiles; ++t) {
      tBytes tile(pack.begin() + t * 4096, pack.begin() + (t + 1) * 4096);
      distinct.insert(tile);
      // Sprites of the generic set have transparent texels; every other tile
      // is opaque, so no hole shows through a wall or a car.
      bool sprite = name == "gentex.drh" && (t == 0 || (t >= 4 && t <= 23));
      if (sprite) {
        EXPECT_GT(std::count(tile.begin(), tile.end(), 0), 0) << t;
      } else {
        EXPECT_EQ(std::count(tile.begin(), tile.end(), 0), 0) << t;
      }
    }
    EXPECT_EQ(distinct.size(), tiles);
    // Arranged four tiles to a 256-wide band, each tile keeps its rows: the
    // orientation arrow stays in the top-left corner of its place.
    size_t bands = (tiles + 3) / 4;
    tBytes banded(bands * 16384, 0);
    for (size_t t = 0; t < tiles; ++t)
      for (int r = 0; r < 64; ++r)
        std::memcpy(&banded[(t / 4) * 16384 + r * 256 + (t % 4) * 64], &pack[t * 4096 + r * 64], 64);
    for (size_t t = 0; t < tiles; ++t) {
      size_t at = (t / 4) * 16384 + (t % 4) * 64;
      EXPECT_EQ(banded[at + 2 * 256 + 6], 255) << t;  // arrow tip, row 2
      EXPECT_EQ(banded[at + 2 * 256 + 3], 1) << t;    // beside it the dark patch
      EXPECT_EQ(banded[at + 7 * 256 + 1], 255) << t;  // the arrow's wide end, row 7
    }
  }
}

TEST(DemoData, CarModelsFindTheirTilesInTheirTexturePacks) {
  const char* files[11] = {"", "xauto.bm", "xdesilva.bm", "xpulse.bm", "xglobal.bm", "xmillion.bm",
                           "xmission.bm", "xzizin.bm", "xreise.bm", "red28.bm", "death.bm"};
  for (int d = 0; d < CAR_DESIGN_COUNT; ++d) {
    const tCarModel& m = car_models[d];
    ASSERT_GE(m.texture_number, 1u);
    ASSERT_LE(m.texture_number, 10u);
    size_t tiles = unpacked(files[m.texture_number]).size() / 4096;
    for (int i = 0; i < m.polygon_count; ++i) {
      if (m.polygons[i].uiSurface & CAR_POLY_TEXTURED) {
        EXPECT_LT(m.polygons[i].uiSurface & 0xFF, tiles) << d;
      }
    }
  }
}

TEST(DemoData, LanguageTextsFillTheirSlots) {
  const std::map<std::string, size_t> least = {{"select", 126}, {"config", 107}, {"ingame", 97}};
  for (auto& [file, count] : least) {
    SCOPED_TRACE(file);
    std::string eng = text("DIDUDAR/" + file + ".eng");
    EXPECT_EQ(eng, text("DIDUDAR/" + file + ".USA"));
    bool ended = false;
    size_t longest = 0;
    std::vector<std::string> slots = text_slots(eng, &ended, &longest);
    EXPECT_TRUE(ended);
    EXPECT_LE(longest, 127u);
    EXPECT_GE(slots.size(), count);
    EXPECT_LE(slots.size(), 129u);
    for (const std::string& s : slots) {
      EXPECT_FALSE(s.empty());
      EXPECT_LE(s.size(), 63u);
      EXPECT_EQ(s.find('\n'), std::string::npos);  // every text has its closing quote
    }
  }
  bool ended;
  size_t longest;
  EXPECT_EQ(text_slots(text("DIDUDAR/select.eng"), &ended, &longest)[65], "NO CAR SELECTED");
  EXPECT_EQ(text_slots(text("DIDUDAR/ingame.eng"), &ended, &longest)[6], "1ST");
  // A line that two screens print must read right on both: select 47
  // stands under the players menu's heading (46) and under the racers
  // list's (61).
  const std::vector<std::string> select = text_slots(text("DIDUDAR/select.eng"), &ended, &longest);
  EXPECT_EQ(select[46] + " / " + select[47], "PLAYER MODE / CHOOSE ONE");
  EXPECT_EQ(select[61] + " / " + select[47], "NUMBER OF RACERS / CHOOSE ONE");
}

TEST(DemoData, CheatListUnscramblesToItsWords) {
  tBytes file = raw("DIDUDAR/PASSWORD.INI");
  ASSERT_LE(file.size(), 1024u);
  EXPECT_EQ(std::string(file.begin(), file.end()).find("RESET"), std::string::npos);  // not readable as it is
  scramble_buffer(file.data(), static_cast<int32_t>(file.size()), CHEAT_LIST_SEEDS);
  std::vector<std::string> words;
  std::string w;
  for (uint8_t c : file) {
    if (c == '\n' || c == '\t' || c == '\r') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += static_cast<char>(c);
    }
  }
  ASSERT_EQ(words.size(), 27u);  // 26 entries and the closing "#"
  EXPECT_EQ(words.back(), "#");
  words.pop_back();
  for (const std::string& a : words) {
    EXPECT_LE(a.size(), 8u);
    for (const std::string& b : words) {  // a typed name matches by prefix: each word must stand alone
      if (&a != &b) {
        EXPECT_NE(b.rfind(a, 0), 0u) << a << " begins " << b;
      }
    }
  }
}

TEST(DemoData, SoundListNamesSamplesAndMusicThatLoad) {
  std::vector<std::vector<std::string>> rec = records(text("DIDUDAR/SOUND.INI"));
  ASSERT_GE(rec.size(), 3u);
  int samples = std::stoi(rec[0][0]), music = std::stoi(rec[1][0]), songs = std::stoi(rec[2][0]);
  EXPECT_EQ(samples, 119);  // every numbered role up to the last finale speech, 118
  EXPECT_LE(music, 20);
  EXPECT_LE(songs, 15);
  ASSERT_EQ(rec.size(), size_t(3 + samples + music + songs + 5));
  for (int n = 0; n < samples; ++n) {
    SCOPED_TRACE(n);
    std::string name = (rec[3 + n][0] + ".RAW").substr(0, 14);
    tBytes sound = unpacked(name);
    ASSERT_GT(sound.size(), 1000u);
    if (n >= 79 && n <= 82) {  // stored scrambled
      EXPECT_GT(roughness(sound), 60.0);
      scramble_buffer(sound.data(), static_cast<int32_t>(sound.size()), STORED_SAMPLE_SEEDS);
    }
    EXPECT_LT(roughness(sound), 40.0);  // a tone, not noise
    EXPECT_GT(roughness(sound), 0.5);   // and not silence
    if (n >= 83 && n <= 88) {  // the alternative samples
      tBytes alt = unpacked(rec[3 + n][0] + ".KC");
      scramble_buffer(alt.data(), static_cast<int32_t>(alt.size()), SAMPLE_SEEDS);
      EXPECT_LT(roughness(alt), 40.0);
    }
  }
  for (int m = 0; m < music; ++m) EXPECT_FALSE(raw("DIDUDAR/" + (rec[3 + samples + m][0] + ".HMP").substr(0, 14)).empty());
  for (int r = 0; r < songs + 5; ++r) {
    const std::vector<std::string>& row = rec[3 + samples + music + r];
    ASSERT_EQ(row.size(), 2u);
    EXPECT_LT(std::stoi(row[0]), music);
  }
}

TEST(DemoData, MusicFilesAreHmpSongsWithNotes) {
  for (const char* name : {"ZMENU.HMP", "ZRACE1.HMP", "ZRACE2.HMP"}) {
    SCOPED_TRACE(name);
    tBytes song = unpacked(name);
    ASSERT_GT(song.size(), 776u);
    ASSERT_EQ(std::string(song.begin(), song.begin() + 8), "HMIMIDIP");
    size_t at = std::string(song.begin() + 8, song.begin() + 14) == "013195" ? 904 : 776;
    uint32_t chunks = static_cast<uint32_t>(le32(song, 48));
    ASSERT_GT(chunks, 0u);
    int notes = 0;
    for (uint32_t c = 0; c < chunks && at + 12 <= song.size(); ++c) {
      size_t end = at + static_cast<uint32_t>(le32(song, at + 4));
      ASSERT_LE(end, song.size());
      size_t p = at + 12;
      bool closed = false;
      while (p < end && !closed) {
        while (!(song[p] & 0x80)) ++p;  // delta time: the last byte has the high bit
        ++p;
        uint8_t s = song[p];
        if (s == 0xFF) {
          closed = song[p + 1] == 0x2F;
          p += 3 + song[p + 2];
        } else {
          if ((s & 0xF0) == 0x90 && song[p + 2]) ++notes;
          p += (s >= 0xC0 && s <= 0xDF) ? 2 : 3;
        }
      }
      EXPECT_TRUE(closed);  // every chunk ends with its end event
      at = end;
    }
    EXPECT_GT(notes, 10);
  }
}

TEST(DemoData, LanguageListAndInstallerSettings) {
  std::vector<std::vector<std::string>> langs = records(text("DIDUDAR/LANGUAGE.INI"));
  ASSERT_GE(langs.size(), 2u);
  int count = std::stoi(langs[0][0]);
  ASSERT_EQ(langs.size(), size_t(1 + count));
  for (int i = 1; i <= count; ++i) {
    ASSERT_EQ(langs[i].size(), 3u);
    // Each language's files exist under its extensions.
    EXPECT_FALSE(raw("DIDUDAR/select." + langs[i][1]).empty()) << langs[i][1];
    EXPECT_FALSE(raw("DIDUDAR/GO." + langs[i][2]).empty()) << langs[i][2];
  }
  // Keys of the installer's file, found where no letter, digit or underscore
  // stands before them.
  std::string ini = text("config.ini");
  auto value = [&](const std::string& key) {
    size_t at = ini.find(key);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return std::string();
    EXPECT_TRUE(at == 0 || !(std::isalnum(static_cast<unsigned char>(ini[at - 1])) || ini[at - 1] == '_'));
    size_t eq = ini.find('=', at);
    return ini.substr(eq + 1, ini.find('\r', eq) - eq - 1);
  };
  EXPECT_EQ(value("Language"), langs[1][0]);
  EXPECT_NE(std::stoi(value("SoundCard")), 0);
  int music = std::stoi(value("MusicCard"));
  EXPECT_NE(music, 0);
  EXPECT_NE(music, 205);    // not the CD
  EXPECT_NE(music, 40970);  // not the device whose set-up runs a DOS program
}
