#include "platform/ini_rewriter.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"

bool ini_text_append(tIniText* text, const void* bytes, size_t count) {
  if (!text) return false;
  if (count == 0) return true;
  if (!bytes) return false;
  size_t needed = text->uiSize + count;
  if (needed < text->uiSize) return false;
  if (needed > text->uiCapacity) {
    size_t capacity = text->uiCapacity ? text->uiCapacity : 4096;
    while (capacity < needed) {
      if (capacity > SIZE_MAX / 2) return false;
      capacity *= 2;
    }
    void* grown = std::realloc(text->pData, capacity);
    if (!grown) return false;
    text->pData = static_cast<char*>(grown);
    text->uiCapacity = capacity;
  }
  std::memcpy(text->pData + text->uiSize, bytes, count);
  text->uiSize = needed;
  return true;
}

void ini_text_free(tIniText* text) {
  if (!text) return;
  std::free(text->pData);
  *text = tIniText{};
}

bool file_replace_atomic(const char* path, const void* data, size_t length) { return replace_file(path, data, length); }

namespace {

// The whole file into `text`, read through the open that never waits;
// INI_REPLACE_CHANGED when it was read, else the result to report. What is
// no regular file (a pipe, a device, a folder) holds no text to keep.
int read_whole_file(const char* path, std::string* text) {
  switch (read_regular_file(path, INI_REPLACE_MAX_FILE, text)) {
    case READ_FILE_OK: return INI_REPLACE_CHANGED;
    case READ_FILE_MISSING: return INI_REPLACE_NO_FILE;
    case READ_FILE_NOT_REGULAR:
    case READ_FILE_TOO_LARGE: return INI_REPLACE_NOT_TEXT;
    default: return INI_REPLACE_FAILED;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool equal_nocase(const char* a, size_t a_len, const char* b) {
  size_t b_len = std::strlen(b);
  if (a_len != b_len) return false;
  for (size_t i = 0; i < a_len; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The first entry of `keys` that the key line `content` (first non-blank
// character at `start`) names, or -1.
int matching_key(const char* content, size_t length, size_t start, const char* const* keys, int count) {
  const char* eq = static_cast<const char*>(std::memchr(content + start, '=', length - start));
  if (!eq) return -1;
  size_t end = static_cast<size_t>(eq - content);
  while (end > start && is_blank(content[end - 1])) --end;
  for (int i = 0; i < count; ++i)
    if (keys[i] && equal_nocase(content + start, end - start, keys[i])) return i;
  return -1;
}

// Whether a header line names the [Input] section (exactly five characters
// between the brackets).
bool names_input_section(const char* content, size_t length, size_t start) {
  const char* close = static_cast<const char*>(std::memchr(content + start, ']', length - start));
  if (!close) return false;
  const char* name = content + start + 1;
  return equal_nocase(name, static_cast<size_t>(close - name), "Input");
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where the original is kept: the backup path, or where a folder holds that
// name, the first of "<backup>.1" .. "<backup>.9" that none does. A regular
// file there is a backup already taken and is kept; anything else (a pipe,
// say) gives way to the backup. True with `kept` set when the backup is in
// place.
bool keep_backup(const char* backup_path, const char* data, size_t size, std::string* kept) {
  std::string candidate = backup_path;
  for (int n = 1; is_folder(candidate); ++n) {
    if (n > 9) return false;
    candidate = std::string(backup_path) + "." + std::to_string(n);
  }
  if (!is_regular_file(candidate) && !replace_file(candidate.c_str(), data, size)) return false;
  *kept = candidate;
  return true;
}

}  // namespace

int ini_rewrite_input_text(const char* data, size_t size, const char* const* keys, const char* const* lines,
                           int count, tIniText* out) {
  if (!out || count < 0 || (count > 0 && (!keys || !lines)) || (size && !data)) return INI_REPLACE_FAILED;
  *out = tIniText{};
  if (count > INI_REPLACE_MAX_KEYS) return INI_REPLACE_FAILED;
  // A NUL byte means this is no text of ours: leave it exactly as it is.
  if (size > INI_REPLACE_MAX_FILE || (size && std::memchr(data, '\0', size))) return INI_REPLACE_NOT_TEXT;
  for (int i = 0; i < count; ++i)
    if (!lines[i]) return INI_REPLACE_FAILED;
  if (!data) data = "";

  const char* first_newline = static_cast<const char*>(std::memchr(data, '\n', size));
  const char* line_end = first_newline && first_newline > data && first_newline[-1] == '\r' ? "\r\n" : "\n";
  const size_t line_end_length = std::strlen(line_end);

  tIniText text{};
  bool present[INI_REPLACE_MAX_KEYS] = {};
  bool in_input = false, has_input = false;
  size_t insert_at = 0;
  bool ok = true;

  for (size_t pos = 0; pos < size && ok;) {
    const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
    const size_t next = nl ? static_cast<size_t>(nl - data) + 1 : size;
    size_t content_length = (nl ? static_cast<size_t>(nl - data) : size) - pos;
    if (nl && content_length > 0 && data[pos + content_length - 1] == '\r') --content_length;
    const char* content = data + pos;

    size_t start = 0;
    while (start < content_length && is_blank(content[start])) ++start;
    const char first = start < content_length ? content[start] : '\0';

    int key = -1;
    if (first == '[') {
      in_input = names_input_section(content, content_length, start);
      has_input = has_input || in_input;
    } else if (first != '\0' && first != '#' && first != ';') {
      key = matching_key(content, content_length, start, keys, count);
    }
    if (key >= 0) {
      // The line is replaced; its own line end stays.
      present[key] = true;
      ok = ini_text_append(&text, lines[key], std::strlen(lines[key])) &&
           ini_text_append(&text, content + content_length, next - pos - content_length);
    } else {
      ok = ini_text_append(&text, content, next - pos);
    }
    if (in_input) insert_at = text.uiSize;
    pos = next;
  }

  // The missing keys, in list order, each with the file's line end.
  tIniText block{};
  for (int i = 0; i < count && ok; ++i) {
    if (present[i]) continue;
    ok = ini_text_append(&block, lines[i], std::strlen(lines[i])) && ini_text_append(&block, line_end, line_end_length);
  }
  if (ok && block.uiSize) {
    tIniText merged{};
    if (has_input) {
      ok = ini_text_append(&merged, text.pData, insert_at);
      if (ok && insert_at > 0 && text.pData[insert_at - 1] != '\n')
        ok = ini_text_append(&merged, line_end, line_end_length);
      ok = ok && ini_text_append(&merged, block.pData, block.uiSize) &&
           ini_text_append(&merged, text.pData + insert_at, text.uiSize - insert_at);
    } else {
      ok = ini_text_append(&merged, text.pData, text.uiSize);
      if (ok && text.uiSize > 0 && text.pData[text.uiSize - 1] != '\n')
        ok = ini_text_append(&merged, line_end, line_end_length);
      ok = ok && ini_text_append(&merged, "[Input]", 7) && ini_text_append(&merged, line_end, line_end_length) &&
           ini_text_append(&merged, block.pData, block.uiSize);
    }
    ini_text_free(&text);
    text = merged;
  }
  ini_text_free(&block);
  if (!ok) {
    ini_text_free(&text);
    return INI_REPLACE_FAILED;
  }
  *out = text;
  return INI_REPLACE_CHANGED;
}

int ini_replace_input_keys(const char* path, const char* backup_path, const char* const* keys,
                           const char* const* lines, int count, char* backup, size_t backup_size) {
  if (backup && backup_size) backup[0] = '\0';
  if (!path || !backup_path) return INI_REPLACE_FAILED;
  std::string in;
  int result = read_whole_file(path, &in);
  tIniText out{};
  if (result == INI_REPLACE_CHANGED) result = ini_rewrite_input_text(in.data(), in.size(), keys, lines, count, &out);
  if (result == INI_REPLACE_CHANGED) {
    std::string kept;
    if (out.uiSize == in.size() && (in.empty() || std::memcmp(out.pData, in.data(), in.size()) == 0)) {
      result = INI_REPLACE_UNCHANGED;  // nothing is written
    } else if (!keep_backup(backup_path, in.data(), in.size(), &kept)) {
      result = INI_REPLACE_FAILED;  // no backup, no change
    } else if (!file_replace_atomic(path, out.pData ? out.pData : "", out.uiSize)) {
      result = INI_REPLACE_FAILED;
    } else if (backup && backup_size) {
      std::snprintf(backup, backup_size, "%s", kept.c_str());
    }
  }
  ini_text_free(&out);
  return result;
}
