#include "platform/files.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_timer.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZANTOR_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANTOR_LEAK_CHECKS 1
#endif
#endif
#if defined(ZANTOR_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/platform.h"
#include "platform/platform_hooks.h"

// Spelling 1 is the whole path in upper case, 2 in lower case. False when the
// name does not fit the name buffer: a cut name would be another file.
static bool build_spelling(const char* path, int spelling, char (&out)[FILE_NAME_SIZE]) {
  size_t n = std::strlen(path);
  if (n >= FILE_NAME_SIZE) return false;
  for (size_t i = 0; i <= n; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    out[i] = static_cast<char>(spelling == 1 ? std::toupper(c) : std::tolower(c));
  }
  return true;
}

// Tries `attempt` with the name as given, then upper case, then lower case;
// stops at the first attempt that `succeeded` accepts. The last result.
template <typename Attempt, typename Succeeded>
static auto try_spellings(const char* path, Attempt attempt, Succeeded succeeded) {
  auto result = attempt(path);
  if (succeeded(result)) return result;
  char upper[FILE_NAME_SIZE], lower[FILE_NAME_SIZE];
  if (!build_spelling(path, 1, upper) || !build_spelling(path, 2, lower)) return result;
  result = attempt(upper);
  if (succeeded(result)) return result;
  return attempt(lower);
}

// A read-only descriptor of a regular file, or -1 (errno EINVAL for what is
// no regular file). The open never waits (a named pipe would block it until
// a writer came); what is not a regular file (a pipe, a device that never
// ends, a folder) is refused with a message.
static int open_regular_for_reading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SDL_Log("'%s' is not a regular file; it is not read", path);
    errno = EINVAL;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

static bool reads_only(const char* mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

FILE* fopen_regular(const char* path, const char* mode) {
  if (!path || !mode || !reads_only(mode)) return nullptr;
  const int fd = open_regular_for_reading(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

int read_regular_file(const char* path, size_t limit, std::string* out) {
  if (!out) return READ_FILE_FAILED;
  out->clear();
  if (!path) return READ_FILE_FAILED;
  const int fd = open_regular_for_reading(path);
  if (fd < 0) return errno == ENOENT ? READ_FILE_MISSING : errno == EINVAL ? READ_FILE_NOT_REGULAR : READ_FILE_FAILED;
  int result = READ_FILE_OK;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = READ_FILE_FAILED;
      break;
    }
    if (out->size() + static_cast<size_t>(n) > limit) {
      result = READ_FILE_TOO_LARGE;
      break;
    }
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (result != READ_FILE_OK) out->clear();
  return result;
}

FILE* fopen_nocase(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  if (reads_only(mode))
    return try_spellings(
        path, [mode](const char* p) { return fopen_regular(p, mode); }, [](FILE* f) { return f != nullptr; });
  return try_spellings(
      path, [mode](const char* p) { return std::fopen(p, mode); }, [](FILE* f) { return f != nullptr; });
}

bool file_exists_nocase(const char* path) {
  FILE* f = fopen_nocase(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

int open_nocase(const char* path, int flags) {
  if (!path) return -1;
  if ((flags & O_ACCMODE) == O_RDONLY && !(flags & ~(O_ACCMODE | O_CLOEXEC)))
    return try_spellings(
        path, [](const char* p) { return open_regular_for_reading(p); }, [](int fd) { return fd >= 0; });
  return try_spellings(
      path, [flags](const char* p) { return ::open(p, flags, 0666); }, [](int fd) { return fd >= 0; });
}

int remove_nocase(const char* path) {
  if (!path) return -1;
  return try_spellings(
      path, [](const char* p) { return std::remove(p); }, [](int r) { return r == 0; });
}

int rename_nocase(const char* old_path, const char* new_path) {
  if (!old_path || !new_path) return -1;
  return try_spellings(
      old_path, [new_path](const char* p) { return std::rename(p, new_path); }, [](int r) { return r == 0; });
}

bool dir_exists_nocase(const char* path) {
  if (!path) return false;
  return try_spellings(
      path,
      [](const char* p) {
        struct stat st;
        return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
      },
      [](bool found) { return found; });
}

int32_t file_length(const char* path) {
  int fd = open_nocase(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  int32_t length = -1;
  if (fstat(fd, &st) == 0) length = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  ::close(fd);
  return length;
}

std::string regular_file_spelling(const char* path) {
  if (!path) return std::string();
  std::string found = path;
  try_spellings(
      path,
      [&found](const char* p) {
        struct stat st;
        if (stat(p, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        found = p;
        return true;
      },
      [](bool regular) { return regular; });
  return found;
}

bool replace_file(const char* path, const void* data, size_t size) {
  if (!path || (!data && size)) return false;
  const std::string temporary = std::string(path) + ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool replace_file_nocase(const char* path, const void* data, size_t size) {
  if (!path) return false;
  return replace_file(regular_file_spelling(path).c_str(), data, size);
}

void replace_extension(char* name, size_t size, const char* extension) {
  if (!name || !extension || size == 0) return;
  size_t length = strnlen(name, size);
  if (length == size) return;  // not a terminated name
  const char* dot = std::strrchr(name, '.');
  const char* slash = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  const char* separator = slash > backslash ? slash : backslash;
  size_t at = (dot && (!separator || dot > separator)) ? static_cast<size_t>(dot - name) : length;
  std::snprintf(name + at, size - at, "%s", extension);
}

int32_t read_int32(const void* address) {
  int32_t value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

const char* resolve_path(const char* path) { return path; }
void file_written_hook() {}

bool find_cd_track_wav(int track, char* out) {
  for (const char* pattern : {"./audio/track%02d.wav", "../audio/track%02d.wav"}) {
    char path[FILE_NAME_SIZE];
    int n = std::snprintf(path, sizeof path, pattern, track);
    if (n < 0 || n >= FILE_NAME_SIZE) continue;
    if (FILE* f = fopen_nocase(path, "rb")) {
      std::fclose(f);
      if (out) std::snprintf(out, FILE_NAME_SIZE, "%s", path);
      return true;
    }
  }
  return false;
}

int cdaudio_wav_available() {
  char path[FILE_NAME_SIZE];
  return find_cd_track_wav(2, path) ? -1 : 0;
}

bool make_output_folder(const char* path, char* why, size_t size) {
  if (!path || !*path) {
    if (why && size) std::snprintf(why, size, "no folder named");
    return false;
  }
  SDL_PathInfo info;
  if (SDL_GetPathInfo(path, &info) && info.type != SDL_PATHTYPE_DIRECTORY) {
    if (why && size) std::snprintf(why, size, "'%s' is not a folder", path);
    return false;
  }
  if (SDL_CreateDirectory(path)) return true;
  if (!why || !size) return false;
  // A file where a folder above it should be is the likely cause, and
  // clearer than the error of the last folder tried.
  std::string above = path;
  for (size_t cut = above.rfind('/'); cut != std::string::npos && cut > 0; cut = above.rfind('/')) {
    above.resize(cut);
    if (SDL_GetPathInfo(above.c_str(), &info)) {
      if (info.type != SDL_PATHTYPE_DIRECTORY) {
        std::snprintf(why, size, "'%s' cannot be made: '%s' is not a folder", path, above.c_str());
        return false;
      }
      break;
    }
  }
  std::snprintf(why, size, "'%s' cannot be made (%s)", path, SDL_GetError());
  return false;
}

int make_replays_dir(const char*) { return mkdir("./REPLAYS", 0777); }
int make_tracks_dir(const char*) { return mkdir("./TRACKS", 0777); }

void cd_image_picker_callback(void* user, const char* const* files, int) {
  tCdImageSelection* selection = static_cast<tCdImageSelection*>(user);
  if (!selection) return;
  selection->szImagePath[0] = '\0';
  selection->iCount = 0;
  if (!files || !files[0]) {
    // Without a desktop portal or zenity there is no dialog at all; say why.
    if (!files) SDL_Log("CD image picker failed: %s", SDL_GetError());
    selection->bCancelled = 1;
  } else {
    for (const char* const* file = files; *file; ++file) {
      if (selection->iCount == 32) {
        SDL_Log("CD image picker selected more than %d files; ignoring '%s'", 32, *file);
        continue;
      }
      std::snprintf(selection->aszPaths[selection->iCount], FILE_NAME_SIZE, "%s", *file);
      if (selection->iCount == 0) std::snprintf(selection->szImagePath, FILE_NAME_SIZE, "%s", *file);
      ++selection->iCount;
    }
    if (selection->iCount == 0) selection->bCancelled = 1;
  }
  selection->bDone.store(1);  // last: the main thread reads the record once it sees this
}

static bool data_folder_present() { return dir_exists_nocase("./DIDUDAR") || dir_exists_nocase("./didudar"); }

static void offer_extraction(const char* data_root) {
  // Without the game window nobody can answer the question.
  if (!g_window) return;
  // The window is made hidden and shown later by the settings; the question
  // and the dialog need it on screen.
  SDL_ShowWindow(g_window);
  SDL_SyncWindow(g_window);
  platform_hooks->debug_overlay_set_visible(g_debug_overlay, true);
  present_overlay_only();

  SDL_MessageBoxButtonData buttons[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Select Image"},
                                         {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "Cancel"}};
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.window = g_window;
  box.title = "DIDUDAR not found";
  box.message = "Choose a CD image (ISO, BIN/CUE) to extract the game data:";
  box.numbuttons = 2;
  box.buttons = buttons;
  int pressed = -1;
  if (!platform_may_show_boxes() || !SDL_ShowMessageBox(&box, &pressed) || pressed != 0) return;

  static tCdImageSelection selection;  // large; the dialog may answer from another thread
  std::memset(selection.szImagePath, 0, sizeof selection.szImagePath);
  std::memset(selection.aszPaths, 0, sizeof selection.aszPaths);
  selection.iCount = 0;
  selection.bCancelled = 0;
  selection.bDone.store(0);
  // The extractor also reads the image kinds the first filter leaves out
  // (cdrdao TOC, Nero, an ISO under another name).
  const SDL_DialogFileFilter filters[2] = {{"CD Images", "iso;bin;cue"}, {"All files", "*"}};
  // SDL 3.2 never frees the record of the detached thread that runs its
  // dialog; the leak checker is told so, and only about that call.
#if defined(ZANTOR_LEAK_CHECKS)
  __lsan_disable();
#endif
  SDL_ShowOpenFileDialog(cd_image_picker_callback, &selection, g_window, filters, 2, data_root, false);
#if defined(ZANTOR_LEAK_CHECKS)
  __lsan_enable();
#endif
  while (!selection.bDone.load()) {
    pump_events_modal();
    SDL_Delay(10);
  }
  if (selection.bCancelled) return;
  pump_events_modal();
  platform_hooks->ExtractDIDUDAR(selection.szImagePath, data_root);
  platform_hooks->ExtractSaveSettings(data_root);
  pump_events_modal();
}

void ensure_game_data(const char* data_root) {
  if (!data_root) return;
  platform_hooks->ExtractRemoveStaleFolders(data_root);
  if (!data_folder_present()) offer_extraction(data_root);
  if (!data_folder_present())
    show_error_and_exit(
        "The folder DIDUDAR does not exist.\nZANTOR requires the DIDUDAR folder assets from a retail copy of the "
        "game.");
  platform_hooks->set_music_source_defaults();
}

void enter_data_folder(const char* path) {
  std::string dir = path ? std::string(path).substr(0, 255) : std::string();
  if (!path) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) dir = cwd;
  }
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  // Drive letters do not exist here; the DOS game's drive step is a no-op.
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    // Stay where we are; the data-folder step below still tries.
  }
  if (chdir("DIDUDAR") != 0 && chdir("didudar") != 0) {
    // No data folder below: the loaders report the first missing file.
  }
}
