#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The DOS game's data has names in any case; Linux file systems care.
static std::string spelled(const char* path, int spelling) {
  std::string s = path;
  if (spelling == 0) return s;
  size_t n = s.size() < 260 ? s.size() : 260;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>(spelling == 1 ? std::toupper(c) : std::tolower(c));
  }
  return s;
}

FILE* fopen_nocase(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  for (int i = 0; i < 3; ++i)
    if (FILE* f = std::fopen(spelled(path, i).c_str(), mode)) return f;
  return nullptr;
}

int open_nocase(const char* path, int flags) {
  if (!path) return -1;
  for (int i = 0; i < 3; ++i) {
    int fd = ::open(spelled(path, i).c_str(), flags);
    if (fd >= 0) return fd;
  }
  return -1;
}

bool file_exists_nocase(const char* path) {
  FILE* f = fopen_nocase(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

long file_length(const char* path) {
  int fd = open_nocase(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  long len = fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
  ::close(fd);
  return len;
}

int remove_nocase(const char* path) {
  if (!path) return -1;
  for (int i = 0; i < 3; ++i)
    if (std::remove(spelled(path, i).c_str()) == 0) return 0;
  return -1;
}

int rename_nocase(const char* from, const char* to) {
  if (!from || !to) return -1;
  for (int i = 0; i < 3; ++i)
    if (std::rename(spelled(from, i).c_str(), to) == 0) return 0;
  return -1;
}

const char* resolve_path(const char* path) { return path; }

void replace_extension(char* name, const char* extension) {
  char* sep = std::max(std::strrchr(name, '/'), std::strrchr(name, '\\'));
  char* base = sep ? sep + 1 : name;
  char* dot = std::strrchr(base, '.');
  if (dot) *dot = '\0';
  std::strcat(name, extension);
}

void file_written_hook() {}
