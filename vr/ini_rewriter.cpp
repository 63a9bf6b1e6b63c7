/*
 * Replaces chosen key lines in an ini file while leaving the other lines byte for byte as they
 * were. ini_replace_input_keys drives it: the file is read into one growable buffer,
 * ini_rewrite_input_text builds the new text in a second one, and the two are compared before
 * anything is written. Only a real difference leads to a backup, made once, and then to a
 * replacement through a temporary file. Each buffer belongs to whoever declared it and is given
 * back with ini_text_free.
 */
#include "vr/ini_rewriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Grows the buffer by doubling from 4096, so 5000 bytes added to an empty text give a capacity of
// 8192. On failure the text keeps its old contents and the caller still has to free it. `bytes`
// must not point into the same text, because growing may move the block.
bool ini_text_append(tIniText* text, const void* bytes, size_t count) {
  if (!text) return false;
  if (count == 0) return true;
  if (!bytes) return false;
  size_t needed = text->uiSize + count;
  if (needed < text->uiSize) return false;
  if (needed > text->uiCapacity) {
    size_t capacity = text->uiCapacity ? text->uiCapacity : 4096;
    while (capacity < needed) {
      // Doubling beyond this point would wrap around, and the loop could then never reach
      // `needed`.
      if (capacity > SIZE_MAX / 2) return false;
      capacity *= 2;
    }
    // A failed realloc leaves the old block allocated, so pData is overwritten only after the
    // check.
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

// Writes a sibling file with ".tmp" added and renames it over the target, so the target holds
// either its old contents or the complete new ones. Null data is accepted only with a length of 0,
// which produces an empty file.
bool file_replace_atomic(const char* path, const void* data, size_t length) {
  if (!path || (!data && length)) return false;
  std::string temporary = std::string(path) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = length == 0 || std::fwrite(data, 1, length, f) == length;
  ok = std::fflush(f) == 0 && ok;
  // The data is flushed to disk before the rename; otherwise a crash could leave the new name
  // pointing at incomplete contents. `ok` stands on the right of each && so that every call,
  // fclose included, runs even after an earlier failure.
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

namespace {

// The whole file; INI_REPLACE_CHANGED when it was read, else the result to
// report.
int read_whole_file(const char* path, tIniText* text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return errno == ENOENT ? INI_REPLACE_NO_FILE : INI_REPLACE_FAILED;
  char buffer[4096];
  size_t n;
  int result = INI_REPLACE_CHANGED;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before the append, so the buffer never grows past the limit however large the file
    // is.
    if (text->uiSize + n > INI_REPLACE_MAX_FILE) {
      result = INI_REPLACE_NOT_TEXT;
      break;
    }
    if (!ini_text_append(text, buffer, n)) {
      result = INI_REPLACE_FAILED;
      break;
    }
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  if (result == INI_REPLACE_CHANGED && std::ferror(f)) result = INI_REPLACE_FAILED;
  std::fclose(f);
  return result;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Comparing lengths first means `a` needs no terminator and a mere prefix does not match: "Steer"
// is not "Steering".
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
  // The name runs from the first non-blank character to the '=', with blanks before the '='
  // trimmed, so "  Gas = 5" is compared as "Gas".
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

bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

}  // namespace

// Replaces every line whose key is listed, in whatever section it stands, and inserts the lines of
// keys that were not found into [Input]. `out` is overwritten without being freed, so it must come
// in empty; it holds text only when the result is INI_REPLACE_CHANGED, even if that text equals
// the input. A null entry in `keys` matches nothing, so its line is always inserted.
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

  // The first line decides the line end for inserted lines: "\r\n" if it ends that way, else "\n",
  // also when the text has no newline at all.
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
    // For "A=1\r\n" at position 0, `next` is 5 and the content length drops from 4 to 3, so the
    // two line-end bytes can be copied behind a replacement.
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
    // An offset into the output, not the input, since replaced lines may differ in length. It
    // moves on with each line of the section, trailing blanks and comments included; with several
    // [Input] sections the last one receives the new lines.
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
      // The section may end the file without a newline; without this the first inserted line would
      // be glued to the last existing one.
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
    // Runs on failure too: `merged` may then be partial, and taking it over lets the !ok branch
    // below free it.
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

// Returns UNCHANGED without touching the disk when the rewritten text equals the file, so repeated
// runs with the same lines are harmless.
int ini_replace_input_keys(const char* path, const char* backup_path, const char* const* keys,
                           const char* const* lines, int count) {
  if (!path || !backup_path) return INI_REPLACE_FAILED;
  tIniText in{};
  int result = read_whole_file(path, &in);
  tIniText out{};
  if (result == INI_REPLACE_CHANGED) result = ini_rewrite_input_text(in.pData, in.uiSize, keys, lines, count, &out);
  if (result == INI_REPLACE_CHANGED) {
    const char* data = in.pData ? in.pData : "";
    if (out.uiSize == in.uiSize && (in.uiSize == 0 || std::memcmp(out.pData, data, in.uiSize) == 0)) {
      result = INI_REPLACE_UNCHANGED;  // nothing is written
    } else if (!file_exists(backup_path) && !file_replace_atomic(backup_path, data, in.uiSize)) {
      result = INI_REPLACE_FAILED;  // no backup, no change
    } else if (!file_replace_atomic(path, out.pData ? out.pData : "", out.uiSize)) {
      result = INI_REPLACE_FAILED;
    }
  }
  ini_text_free(&out);
  ini_text_free(&in);
  return result;
}
