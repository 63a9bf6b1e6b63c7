#include "vr/vr_options.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "vr/vr_log.h"

namespace {

tVrOptions current = {0, 0};

// A settings text of ours is a few lines; a larger file is not read (and
// then never replaced by a save that could not keep its lines).
constexpr size_t VR_OPTIONS_MAX_FILE = 1u << 20;

// The comment line of a new file: 84 characters with its line end.
constexpr const char* COMMENT_LINE =
    "; zantor-vr settings. vignette: off, mild or strong. hud: original, spread or wide.\n";

constexpr const char* VIGNETTE_NAMES[3] = {"off", "mild", "strong"};
constexpr const char* VIGNETTE_LABELS[3] = {"OFF", "MILD", "STRONG"};
constexpr const char* HUD_NAMES[3] = {"original", "spread", "wide"};
constexpr const char* HUD_LABELS[3] = {"ORIGINAL", "SPREAD", "WIDE"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One line of a settings text: [begin, end) without its "\n".
struct tLine {
  const char* begin;
  const char* end;
};

// Where a line is a setting: its key [key_begin, key_end) and its value
// (the rest of the line after "=").
struct tSetting {
  const char* key_begin;
  const char* key_end;
  const char* value_begin;
};

bool line_setting(const tLine& line, tSetting* out) {
  const char* p = line.begin;
  while (p < line.end && is_blank(*p)) ++p;
  if (p == line.end || *p == '#' || *p == ';') return false;
  const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(line.end - p)));
  if (!eq) return false;
  const char* key_end = eq;
  while (key_end > p && is_blank(key_end[-1])) --key_end;
  *out = {p, key_end, eq + 1};
  return true;
}

// Calls `f` for each line of `text`; a last line without "\n" counts, an
// empty rest after the last "\n" does not.
template <typename F>
void for_each_line(const char* text, F f) {
  const char* p = text;
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    const char* end = nl ? nl : p + std::strlen(p);
    f(tLine{p, end});
    if (!nl) break;
    p = nl + 1;
  }
}

// The single word of a value, matched against `names` without regard to
// case; -1 when it is none of them.
int match_word(const char* text, const char* const* names, int count) {
  if (!text) return -1;
  size_t length = 0;
  while (text[length] && text[length] != '\n') ++length;
  if (length > 31) return -1;
  const char* b = text;
  const char* e = text + length;
  auto around = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (b < e && around(*b)) ++b;
  while (e > b && around(e[-1])) --e;
  if (b == e) return -1;
  for (const char* q = b; q < e; ++q)
    if (around(*q)) return -1;
  const size_t n = static_cast<size_t>(e - b);
  for (int i = 0; i < count; ++i)
    if (std::strlen(names[i]) == n && SDL_strncasecmp(b, names[i], n) == 0) return i;
  return -1;
}

// Appends [begin, end) to the buffer; false when it does not fit (with room
// for the final NUL).
bool append(char* buffer, size_t capacity, size_t* length, const char* begin, size_t n) {
  if (*length + n + 1 > capacity) return false;
  std::memcpy(buffer + *length, begin, n);
  *length += n;
  buffer[*length] = '\0';
  return true;
}

bool append_setting(char* buffer, size_t capacity, size_t* length, int key, const tVrOptions& options) {
  char line[64];
  const int n = key == 0 ? std::snprintf(line, sizeof line, "vignette=%s\n", vr_vignette_name(options.vignette))
                         : std::snprintf(line, sizeof line, "hud=%s\n", vr_hud_layout_name(options.hud));
  return append(buffer, capacity, length, line, static_cast<size_t>(n));
}

// The file's path in a folder; false when it does not fit.
bool file_path(char* out, size_t size, const char* folder) {
  const int n = std::snprintf(out, size, "%s%s", folder, VR_OPTIONS_FILE_NAME);
  return n > 0 && static_cast<size_t>(n) < size;
}

// The file's text in a folder, read through the platform's open that never
// waits: a pipe, a device or a folder in its place reads as no file.
// `too_large` is set for a file too long to be ours.
char* read_from(const char* folder, bool* too_large) {
  char path[512];
  if (!folder || !file_path(path, sizeof path, folder)) return nullptr;
  std::string text;
  const int read = read_regular_file(path, VR_OPTIONS_MAX_FILE, &text);
  if (read == READ_FILE_TOO_LARGE) *too_large = true;
  if (read != READ_FILE_OK) return nullptr;
  char* copy = static_cast<char*>(SDL_malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The text from the executable's folder, else from the per-user folder.
char* read_text(bool* too_large) {
  *too_large = false;
  if (char* text = read_from(SDL_GetBasePath(), too_large)) return text;
  char* pref = SDL_GetPrefPath("ZANTOR", "zantor-vr");
  char* text = read_from(pref, too_large);
  SDL_free(pref);
  return text;
}

// A whole new file in place of the old one, as the game's other settings
// files are written.
bool write_to(const char* folder, const char* text, size_t length, char* written, size_t written_size) {
  char path[512];
  if (!folder || !file_path(path, sizeof path, folder)) return false;
  if (!replace_file(path, text, length)) {
    SDL_SetError("could not write %s (%s)", path, std::strerror(errno));
    return false;
  }
  std::snprintf(written, written_size, "%s", path);
  return true;
}

}  // namespace

tVrOptions vr_options_default() { return tVrOptions{0, 0}; }
tVrOptions vr_options_get() { return current; }

const char* vr_vignette_name(int32_t value) { return VIGNETTE_NAMES[value == 1 || value == 2 ? value : 0]; }
const char* vr_hud_layout_name(int32_t value) { return HUD_NAMES[value >= 0 && value <= 2 ? value : 0]; }
const char* vr_hud_layout_label(int32_t value) { return HUD_LABELS[value >= 0 && value <= 2 ? value : 0]; }
int32_t vr_vignette_next(int32_t value) { return value == 0 ? 1 : value == 1 ? 2 : 0; }
int32_t vr_hud_layout_next(int32_t value) { return value == 0 ? 1 : value == 1 ? 2 : 0; }
int32_t vr_hud_layout_prev(int32_t value) { return value == 0 ? 2 : value == 2 ? 1 : 0; }

int vr_options_key_index(const char* key_start, const char* key_end) {
  if (!key_start || !key_end || key_end < key_start) return -1;
  const size_t n = static_cast<size_t>(key_end - key_start);
  if (n == 8 && SDL_strncasecmp(key_start, "vignette", 8) == 0) return 0;
  if (n == 3 && SDL_strncasecmp(key_start, "hud", 3) == 0) return 1;
  return -1;
}

bool vr_options_parse_vignette(const char* text, int32_t* out) {
  const int v = match_word(text, VIGNETTE_NAMES, 3);
  if (v < 0 || !out) return false;
  *out = v;
  return true;
}

bool vr_options_parse_hud(const char* text, int32_t* out) {
  const int v = match_word(text, HUD_NAMES, 3);
  if (v < 0 || !out) return false;
  *out = v;
  return true;
}

int vr_options_parse(const char* text, tVrOptions* options) {
  if (!text || !options) return 0;
  bool seen[2] = {false, false};
  for_each_line(text, [&](const tLine& line) {
    tSetting s;
    if (!line_setting(line, &s)) return;
    const int key = vr_options_key_index(s.key_begin, s.key_end);
    if (key < 0) return;
    char value[40];
    const size_t n = static_cast<size_t>(line.end - s.value_begin);
    if (n > 31) return;
    std::memcpy(value, s.value_begin, n);
    value[n] = '\0';
    const bool ok = key == 0 ? vr_options_parse_vignette(value, &options->vignette)
                             : vr_options_parse_hud(value, &options->hud);
    if (ok) seen[key] = true;
  });
  return (seen[0] ? 1 : 0) + (seen[1] ? 1 : 0);
}

size_t vr_options_format(const char* existing, const tVrOptions* options, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  buffer[0] = '\0';
  if (!options) return 0;
  size_t length = 0;
  auto fail = [&]() -> size_t {
    buffer[0] = '\0';
    return 0;
  };
  const bool fresh = !existing || !*existing;
  if (fresh) {
    if (capacity < 85 || !append(buffer, capacity, &length, COMMENT_LINE, std::strlen(COMMENT_LINE))) return fail();
  }
  bool written[2] = {false, false};
  bool fits = true;
  if (!fresh) {
    for_each_line(existing, [&](const tLine& line) {
      if (!fits) return;
      tSetting s;
      const int key = line_setting(line, &s) ? vr_options_key_index(s.key_begin, s.key_end) : -1;
      if (key < 0) {
        fits = append(buffer, capacity, &length, line.begin, static_cast<size_t>(line.end - line.begin)) &&
               append(buffer, capacity, &length, "\n", 1);
      } else if (!written[key]) {
        written[key] = true;
        fits = append_setting(buffer, capacity, &length, key, *options);
      }
    });
  }
  for (int key = 0; key < 2 && fits; ++key)
    if (!written[key]) fits = append_setting(buffer, capacity, &length, key, *options);
  return fits ? length : fail();
}

char* vr_options_read_file() {
  bool too_large;
  return read_text(&too_large);
}

void vr_options_load() {
  current = vr_options_default();
  int read = 0;
  if (char* text = vr_options_read_file()) {
    read = vr_options_parse(text, &current);
    SDL_free(text);
  }
  vr_log("INFO", "VR options: vignette %s, HUD layout %s (%d setting(s) read from %s)", vr_vignette_name(current.vignette),
         vr_hud_layout_name(current.hud), read, VR_OPTIONS_FILE_NAME);
}

void vr_options_save(const tVrOptions* options) {
  if (!options) return;
  current = *options;
  vr_log("INFO", "VR options: vignette %s, HUD layout %s", vr_vignette_name(current.vignette),
         vr_hud_layout_name(current.hud));
  // The player's own lines are kept whatever their length: the new text
  // is at most the old one, a line end, the comment line of a new file and
  // the two settings longer.
  bool too_large;
  char* existing = read_text(&too_large);
  if (too_large) {
    SDL_free(existing);
    vr_log("WARN", "VR options: %s is larger than %zu bytes, so it is no file of ours; not saved", VR_OPTIONS_FILE_NAME,
           VR_OPTIONS_MAX_FILE);
    return;
  }
  std::vector<char> text((existing ? std::strlen(existing) : 0) + 256);
  const size_t n = vr_options_format(existing, &current, text.data(), text.size());
  SDL_free(existing);
  if (n == 0) {
    vr_log("WARN", "VR options: could not format %s", VR_OPTIONS_FILE_NAME);
    return;
  }
  char path[512];
  bool saved = write_to(SDL_GetBasePath(), text.data(), n, path, sizeof path);
  if (!saved) {
    char* pref = SDL_GetPrefPath("ZANTOR", "zantor-vr");
    saved = write_to(pref, text.data(), n, path, sizeof path);
    SDL_free(pref);
  }
  if (saved)
    vr_log("INFO", "VR options: saved to %s", path);
  else
    vr_log("WARN", "VR options: could not save %s: %s", VR_OPTIONS_FILE_NAME, SDL_GetError());
}

const char* vr_options_row_label(int row) {
  return row == 1 ? "VIGNETTE" : row == 2 ? "HUD LAYOUT" : nullptr;
}

const char* vr_options_value_label(const tVrOptions* options, int row) {
  if (!options) return nullptr;
  if (row == 1) return VIGNETTE_LABELS[options->vignette == 1 || options->vignette == 2 ? options->vignette : 0];
  if (row == 2) return vr_hud_layout_label(options->hud);
  return nullptr;
}

int vr_options_row_up(int row) { return row == 0 ? 2 : 1; }
int vr_options_row_down(int row) { return row == 1 ? 2 : (row == 2 || row == 0) ? 0 : 1; }

bool vr_options_step(tVrOptions* options, int row, int direction) {
  if (!options || direction == 0) return false;
  if (row == 2) {
    options->hud = direction > 0 ? vr_hud_layout_next(options->hud) : vr_hud_layout_prev(options->hud);
    return true;
  }
  if (row == 1) {
    // Backward is two steps forward; a value outside 0..2 counts as strong.
    int32_t v = options->vignette >= 0 && options->vignette <= 2 ? options->vignette : 2;
    v = vr_vignette_next(v);
    if (direction < 0) v = vr_vignette_next(v);
    options->vignette = v;
    return true;
  }
  return false;
}
