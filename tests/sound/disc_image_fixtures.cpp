/*
 * Builds deterministic input for disc-extraction tests and describes the results in a form that
 * compares easily. Generated bytes go to disk as a small folder tree, or an ISO image is wrapped
 * into raw CD sectors in memory. A shared recursive walk then lists what a folder holds, and each
 * file is reduced to a size and hash, so two trees compare as maps of short strings. Nothing is
 * kept between calls except the checksum table, which is filled on first use.
 */
#include "tests/sound/disc_image_fixtures.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <functional>

#include "tests/support/run_program.h"

bool write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may only reach the disk here.
  return std::fclose(f) == 0 && ok;
}

std::string pattern_bytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of a generator modulo 2^32 repeat after short
    // periods.
    bytes[i] = static_cast<char>(x >> 16);
  }
  return bytes;
}

// Visits a folder before its contents, in whatever order readdir gives. A folder that cannot be
// opened adds nothing and raises no error.
static void walk(const std::string& root, const std::string& rel,
                 const std::function<void(const std::string&, bool)>& visit) {
  DIR* d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a folder is reported as a non-folder and never
    // descended into, which also rules out endless loops.
    if (lstat((root + "/" + child).c_str(), &st) != 0) continue;
    visit(child, S_ISDIR(st.st_mode));
    if (S_ISDIR(st.st_mode)) walk(root, child, visit);
  }
  closedir(d);
}

std::string digest(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes, FNV-1a %016llx", bytes.size(), static_cast<unsigned long long>(h));
  return text;
}

std::map<std::string, std::string> tree_files(const std::string& root, bool fold_case) {
  std::map<std::string, std::string> files;
  walk(root, "", [&](const std::string& rel, bool dir) {
    if (dir) return;
    std::string key = rel;
    if (fold_case)
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // With folded case, names that differ only in case share one key, and the one visited last
    // stays.
    files[key] = digest(read_file(root + "/" + rel));
  });
  return files;
}

std::string tree_difference(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  std::string text;
  for (const auto& [name, d] : want) {
    auto it = got.find(name);
    if (it == got.end())
      text += "missing " + name + "\n";
    else if (it->second != d)
      text += name + ": " + it->second + " instead of " + d + "\n";
  }
  for (const auto& [name, d] : got)
    if (!want.count(name)) text += "extra " + name + " (" + d + ")\n";
  return text;
}

std::vector<std::string> tree_entries(const std::string& root) {
  std::vector<std::string> entries;
  walk(root, "", [&](const std::string& rel, bool) { entries.push_back(rel); });
  // Sorted because readdir promises no order.
  std::sort(entries.begin(), entries.end());
  return entries;
}

static int remove_one(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
void remove_tree(const std::string& path) {
  // FTW_DEPTH hands over contents before their folder, as a folder must be empty to be removed;
  // FTW_PHYS removes links themselves, not their targets.
  if (!path.empty()) nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

void write_test_tree(const std::string& root, bool plain_names) {
  const std::string d = root + "/DIDUDAR";
  // mkdir makes one level at a time, so `root` must exist and parents come before children.
  mkdir(d.c_str(), 0777);
  mkdir((d + "/SUB").c_str(), 0777);
  mkdir((d + "/SUB/DEEP").c_str(), 0777);
  mkdir((d + "/EMPTYDIR").c_str(), 0777);
  write_bytes(d + (plain_names ? "/TRACK0.TRK" : "/Track0.trk"), pattern_bytes(5000, 1));
  write_bytes(d + (plain_names ? "/PALETTE.PAL" : "/palette.pal"), pattern_bytes(2048, 2));
  write_bytes(d + "/EMPTY.TXT", "");
  write_bytes(d + (plain_names ? "/SUB/FONT1.BM" : "/SUB/font1.bm"), pattern_bytes(70000, 3));
  write_bytes(d + (plain_names ? "/SUB/DEEP/CONFIG.USA" : "/SUB/DEEP/config.USA"), pattern_bytes(77, 4));
  // Beside the data folder on the disc: not copied.
  write_bytes(root + "/SETUP.EXE", pattern_bytes(3000, 5));
}

int run_tool(const std::string& name, const std::vector<std::string>& args, std::string* err) {
  const std::string path = program_path(name);
  if (path.empty()) return -1;
  tProgramResult r = run_program(path, args, "", {}, 120);
  // Receives standard output followed by standard error; left untouched when the program is not
  // found.
  if (err) *err = r.out + r.err;
  return r.exit_code;
}

static uint32_t edc(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  // Entry 1 is non-zero once the table is filled; entry 0 stays 0 and could not serve as the
  // marker.
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ (e & 1 ? 0xD8018001u : 0);
      table[i] = e;
    }
  }
  uint32_t e = 0;
  for (size_t i = 0; i < n; ++i) e = (e >> 8) ^ table[(e ^ p[i]) & 0xFF];
  return e;
}

std::string mode1_2352_track(const std::string& iso) {
  // Rounds up: 2049 bytes take two sectors, the second padded with zeros.
  const size_t sectors = (iso.size() + 2047) / 2048;
  std::string out(sectors * 2352, '\0');
  for (size_t i = 0; i < sectors; ++i) {
    uint8_t* s = reinterpret_cast<uint8_t*>(&out[i * 2352]);
    // Bytes 0 and 11 of the sync pattern stay zero from the initial fill.
    for (int k = 1; k <= 10; ++k) s[k] = 0xFF;
    // At 75 sectors a second, 150 is the two-second lead: sector 0 gets 00:02:00 and sector 4350
    // gets 01:00:00. Each part is stored as BCD, so 59 becomes 0x59.
    const size_t address = i + 150;
    auto bcd = [](size_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    s[12] = bcd(address / 4500);
    s[13] = bcd(address / 75 % 60);
    s[14] = bcd(address % 75);
    s[15] = 1;
    const size_t n = std::min<size_t>(2048, iso.size() - i * 2048);
    std::copy(iso.data() + i * 2048, iso.data() + i * 2048 + n, reinterpret_cast<char*>(s + 16));
    // Covers sync, header and data (12 + 4 + 2048 bytes), so it must come after they are filled
    // in; stored low byte first.
    const uint32_t e = edc(s, 2064);
    for (int k = 0; k < 4; ++k) s[2064 + k] = static_cast<uint8_t>(e >> (8 * k));
  }
  return out;
}

std::string expected_wav_header(uint32_t n) {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  // The RIFF size leaves out its own 8 bytes, hence 44 - 8 = 36 plus the data. A frame is 2
  // channels of 2 bytes, so 44100 * 4 = 176400 bytes a second.
  return "RIFF" + u32(n + 36) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(2) + u32(44100) + u32(176400) + u16(4) +
         u16(16) + "data" + u32(n);
}
