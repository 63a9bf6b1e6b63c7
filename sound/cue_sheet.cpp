/*
 * Turns the text of a CUE sheet into a fixed-size table of tracks and works out at which byte of
 * its file a track starts. ParseCueFile loads the text and finds the sheet's folder, then
 * cue_parse_text walks the lines and splits them into words. The parser carries state downwards: a
 * TRACK takes the file named last, and an INDEX belongs to the track opened last, so line order
 * matters. A line that cannot be used is skipped and does not fail the sheet. cue_track_start_byte
 * needs a filled table whose tracks still stand in sheet order.
 */
#include "sound/cue_sheet.h"

#include <SDL3/SDL_log.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace {

// The next blank-separated word of `p` (at most `size` - 1 characters; a
// longer word is refused), or the text in double quotes when `quoted` and
// the word starts with one.
bool next_word(const char*& p, char* out, size_t size, bool quoted) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  size_t n = 0;
  if (quoted && *p == '"') {
    ++p;
    while (*p && *p != '"') {
      // One place is kept for the terminator: with a size of 32, 31 characters fit and the 32nd
      // fails. `out` is then left unterminated, so it must not be read after false.
      if (n + 1 >= size) return false;
      out[n++] = *p++;
    }
    if (*p != '"') return false;
    ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') {
      if (n + 1 >= size) return false;
      out[n++] = *p++;
    }
  }
  out[n] = '\0';
  return true;
}

// Digits only: the sign and leading blanks that strtol would accept are refused. `value` is
// written only on success.
bool parse_number(const char* text, long max, long* value) {
  if (!*text) return false;
  for (const char* c = text; *c; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  // strtol sets errno on overflow but never clears it, so an old error would refuse a good number.
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (errno || v > max) return false;
  *value = v;
  return true;
}

// "mm:ss:ff" with ff < 75 and ss < 60, in frames.
bool parse_time(const char* text, uint32_t* frames) {
  char m[16], s[16], f[16];
  const char* first = std::strchr(text, ':');
  const char* second = first ? std::strchr(first + 1, ':') : nullptr;
  if (!first || !second || std::strchr(second + 1, ':')) return false;
  size_t lm = static_cast<size_t>(first - text), ls = static_cast<size_t>(second - first - 1);
  // The lengths are checked first because the copies below have no bounds of their own.
  if (lm >= sizeof m || ls >= sizeof s || std::strlen(second + 1) >= sizeof f) return false;
  std::memcpy(m, text, lm);
  m[lm] = '\0';
  std::memcpy(s, first + 1, ls);
  s[ls] = '\0';
  std::strcpy(f, second + 1);
  // "02:10:30" gives 2 * 4500 + 10 * 75 + 30 = 9780 frames. The largest minutes give
  // 4,050,000,000, which fits uint32_t but needs a 64-bit long.
  long minutes, seconds, frame;
  // Positions stay within what a 32-bit frame count holds.
  if (!parse_number(m, 900000, &minutes) || !parse_number(s, 59, &seconds) || !parse_number(f, 74, &frame))
    return false;
  *frames = static_cast<uint32_t>(minutes * 4500 + seconds * 75 + frame);
  return true;
}

bool is_absolute(const char* name) {
  // Tested while backslashes are still in the name, so Windows paths such as "C:\x.bin" get no
  // folder put before them.
  return name[0] == '/' || name[0] == '\\' || (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
}

}  // namespace

uint32_t cue_sector_size(const char* mode) {
  if (!mode) return 2352;
  const char* slash = std::strchr(mode, '/');
  if (slash) {
    if (std::strcmp(slash + 1, "2048") == 0) return 2048;
    if (std::strcmp(slash + 1, "2336") == 0) return 2336;
  }
  if (strcasecmp(mode, "CDG") == 0) return 2448;
  return 2352;
}

uint64_t cue_track_start_byte(const tCueSheet& sheet, int track) {
  if (track < 0 || track >= sheet.iTrackCount) return 0;
  const tCueTrack& t = sheet.aTracks[track];
  if (!t.bHasIndex01) return 0;
  // The earlier tracks of the same file, in order: each span from one
  // INDEX 01 to the next has the sector size of the track it belongs to.
  uint64_t byte = 0;
  // With a MODE1/2048 track at frame 0, audio at 1000 and audio at 1500, the third starts at 1000
  // * 2048 + 500 * 2352 = 3,224,000.
  uint32_t frame = 0, sector = cue_sector_size(t.szMode);
  bool started = false;
  for (int i = 0; i < track; ++i) {
    const tCueTrack& o = sheet.aTracks[i];
    if (!o.bHasFile || !t.bHasFile || strcasecmp(o.szFile, t.szFile) != 0 || !o.bHasIndex01) continue;
    if (started && o.uiIndex01 < frame) continue;  // out of order: no span of this file
    const uint32_t size = cue_sector_size(o.szMode);
    // The first track found also accounts for the frames before its INDEX 01, at its own sector
    // size.
    byte = started ? byte + static_cast<uint64_t>(o.uiIndex01 - frame) * sector
                   : static_cast<uint64_t>(o.uiIndex01) * size;
    frame = o.uiIndex01;
    sector = size;
    started = true;
  }
  if (!started || t.uiIndex01 < frame) return static_cast<uint64_t>(t.uiIndex01) * cue_sector_size(t.szMode);
  return byte + static_cast<uint64_t>(t.uiIndex01 - frame) * sector;
}

bool cue_parse_text(const char* text, size_t length, const char* folder, tCueSheet* sheet) {
  // Cleared before anything can fail, so after false the count covers just the tracks stored so
  // far.
  std::memset(sheet, 0, sizeof *sheet);
  if (!text) return false;
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    sheet->bByteOrderMark = true;
    text += 3;
    length -= 3;
  }
  if (!folder) folder = "";
  char current_file[CUE_PATH_SIZE] = "";
  char first_file[CUE_PATH_SIZE] = "";
  bool have_file = false, binary = false;
  tCueTrack* track = nullptr;

  size_t at = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
    // A line beyond the line limit is not read at all: its tail is no line
    // of its own.
    std::string line(text + at, end - at);
    at = end;
    while (at < length && (text[at] == '\n' || text[at] == '\r')) ++at;
    // A NUL inside the line would make the word reader stop early, so such a line is dropped
    // whole.
    if (line.size() >= static_cast<size_t>(CUE_LINE_SIZE) || line.find('\0') != std::string::npos) continue;

    const char* p = line.c_str();
    char keyword[CUE_WORD_SIZE];
    if (!next_word(p, keyword, sizeof keyword, false)) continue;
    if (strcasecmp(keyword, "FILE") == 0) {
      char name[CUE_PATH_SIZE], type[CUE_WORD_SIZE];
      // Cleared first, so tracks after an unusable FILE line have no file and are not credited to
      // the previous one.
      have_file = false;
      if (!next_word(p, name, sizeof name, true) || !name[0] || !next_word(p, type, sizeof type, false)) continue;
      std::string path = is_absolute(name) ? std::string(name) : std::string(folder) + name;
      for (char& c : path)
        if (c == '\\') c = '/';
      if (path.size() >= static_cast<size_t>(CUE_PATH_SIZE)) continue;  // a cut path names another file
      std::snprintf(current_file, sizeof current_file, "%s", path.c_str());
      binary = strcasecmp(type, "BINARY") == 0;
      have_file = true;
      if (!first_file[0])
        std::snprintf(first_file, sizeof first_file, "%s", current_file);
      else if (strcasecmp(first_file, current_file) != 0)
        sheet->bMultiFile = true;
    } else if (strcasecmp(keyword, "TRACK") == 0) {
      char number[16], mode[CUE_WORD_SIZE];
      long n;
      if (!next_word(p, number, sizeof number, false) || !parse_number(number, 0xFFFFFFFFL, &n) ||
          !next_word(p, mode, sizeof mode, false)) {
        // Without this, the INDEX of a refused track would overwrite the start of the track before
        // it.
        track = nullptr;
        continue;
      }
      if (sheet->iTrackCount == CUE_MAX_TRACKS) return false;
      track = &sheet->aTracks[sheet->iTrackCount++];
      track->uiNumber = static_cast<uint32_t>(n);
      std::snprintf(track->szMode, sizeof track->szMode, "%s", mode);
      track->iKind = strcasecmp(mode, "AUDIO") == 0 ? CUE_TRACK_AUDIO : CUE_TRACK_DATA;
      track->bHasFile = have_file;
      track->bBinary = have_file && binary;
      if (have_file) std::snprintf(track->szFile, sizeof track->szFile, "%s", current_file);
    } else if (strcasecmp(keyword, "INDEX") == 0 && track) {
      char number[16], time[CUE_WORD_SIZE];
      long n;
      uint32_t frames;
      // Only INDEX 01 counts; INDEX 00 and the higher ones are passed over. A second INDEX 01
      // replaces the first.
      if (!next_word(p, number, sizeof number, false) || !parse_number(number, 99, &n) || n != 1 ||
          !next_word(p, time, sizeof time, false) || !parse_time(time, &frames))
        continue;
      track->uiIndex01 = frames;
      track->bHasIndex01 = true;
    }
  }
  return true;
}

bool ParseCueFile(const char* path, tCueSheet* sheet) {
  if (!path) return false;
  FILE* f = fopen_regular(path, "rb");
  if (!f) return false;
  // A sheet is a few lines; anything far larger is no sheet.
  constexpr size_t MAX_SHEET = 1u << 20;
  std::string text;
  char block[8192];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0 && text.size() <= MAX_SHEET) text.append(block, n);
  std::fclose(f);
  // The loop stops after the block that passes the limit, so at most 8192 bytes too many are held;
  // exactly 1 MiB is still accepted.
  if (text.size() > MAX_SHEET) return false;

  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  // The later separator of either kind wins: "discs/a.cue" gives "discs/", and a bare name gives
  // an empty folder.
  const char* separator = slash > backslash ? slash : backslash;
  std::string folder = separator ? std::string(path, static_cast<size_t>(separator - path) + 1) : std::string();
  bool ok = cue_parse_text(text.data(), text.size(), folder.c_str(), sheet);
  if (!ok) SDL_Log("ParseCueFile: too many tracks in '%s'", path);
  return ok;
}
