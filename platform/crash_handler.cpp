/*
 * Prepares for a crash while the process is healthy, then reports it with as little work as
 * possible. Installation fills the static buffers with folders, dump paths and message texts,
 * prunes old dumps, sets up a signal stack and registers the handler last. On a fault the handler
 * only reads those buffers: it tries the dump beside the executable, then the one in the user
 * folder, prints the matching notice and lets the signal take its default action. An empty path
 * means "no such place" throughout.
 */
#include "platform/crash_handler.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr size_t CRASH_PATH_SIZE = 1024;
constexpr const char* DUMP_PREFIX = "zantor-crash-";
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs, made at installation: in the handler only
// async-signal-safe calls may run.
char executable_folder[CRASH_PATH_SIZE];
char user_dump_folder[CRASH_PATH_SIZE];
char dump_file_name[256];
char executable_dump_path[CRASH_PATH_SIZE];
char user_dump_path[CRASH_PATH_SIZE];
char build_information[2048];
char executable_notice[1280];
char user_notice[1280];
// Set by the first crash signal. A different signal raised while the dump is being written finds 1
// here and goes straight to the default action, so a dump is never started twice.
std::atomic<int> crash_flag{0};
bool installed = false;
char alternate_stack[64 * 1024];

// Leaves `out` empty when the result does not fit. Folder "/" with "a.dmp" gives "/a.dmp", and
// "/opt" gives "/opt/a.dmp".
void join_path(char* out, size_t size, const char* folder, const char* name) {
  size_t n = std::strlen(folder);
  bool has_separator = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
  int written = std::snprintf(out, size, "%s%s%s", folder, has_separator ? "" : "/", name);
  if (written < 0 || static_cast<size_t>(written) >= size) out[0] = '\0';  // a cut path would be another file
}

void find_executable_folder() {
  ssize_t n = readlink("/proc/self/exe", executable_folder, sizeof executable_folder);
  // readlink cuts a long target silently, so a result that fills the buffer counts as failure and
  // the current folder is used.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof executable_folder) {
    std::strcpy(executable_folder, ".");
    return;
  }
  // readlink writes no terminator; the check above leaves room for it.
  executable_folder[n] = '\0';
  char* cut = std::strrchr(executable_folder, '/');
  if (!cut)
    std::strcpy(executable_folder, ".");
  else if (cut == executable_folder)
    cut[1] = '\0';  // a program in the root folder
  else
    *cut = '\0';
}

void make_user_dump_folder() {
  user_dump_folder[0] = '\0';
  const char* app_data = std::getenv("LOCALAPPDATA");
  if (!app_data || !*app_data) return;
  char zantor[CRASH_PATH_SIZE];
  join_path(zantor, sizeof zantor, app_data, "ZANTOR");
  if (!zantor[0]) return;
  // mkdir makes one level at a time, so the parent comes first. Results are ignored: a folder that
  // could not be made shows up when the dump fails to open.
  mkdir(zantor, 0777);  // an existing folder is fine
  join_path(user_dump_folder, sizeof user_dump_folder, zantor, "crashes");
  if (user_dump_folder[0]) mkdir(user_dump_folder, 0777);
}

// Async-signal-safe output helpers.
void write_bytes(int fd, const char* text, size_t left) {
  // write may take only part of the text, so the rest is offered again until nothing is left or a
  // call makes no progress.
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void write_text(int fd, const char* text) { write_bytes(fd, text, std::strlen(text)); }

// Stands in for printf, which is not async-signal-safe. Digits come out lowest first and are then
// reversed: 26 in base 16 yields 'a', '1', written as "1a". The do-while makes zero print as "0".
// The base may be at most 16.
void write_number(int fd, unsigned long value, unsigned base) {
  char digits[32];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value && n < 32);
  char text[34];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  write_text(fd, text);
}

bool write_dump(const char* path, int signal_number, const siginfo_t* info) {
  if (!path[0]) return false;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // The build-information text with its terminator, then what the signal tells.
  write_bytes(fd, build_information, std::strlen(build_information) + 1);
  write_text(fd, "\nSignal: ");
  write_number(fd, static_cast<unsigned long>(signal_number), 10);
  write_text(fd, "\nFault address: 0x");
  write_number(fd, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
  write_text(fd, "\nBacktrace:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  // Writes straight to the descriptor, whereas backtrace_symbols would allocate its result.
  backtrace_symbols_fd(frames, count, fd);
  return close(fd) == 0;
}

// The default action must be restored before raising, or the signal would enter the handler again.
void end_with_default_action(int signal_number) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);  // delivered when the handler returns
}

void crash_signal_handler(int signal_number, siginfo_t* info, void*) {
  if (crash_flag.exchange(1) == 0) {
    const char* notice = nullptr;
    if (write_dump(executable_dump_path, signal_number, info))
      notice = executable_notice;
    else if (user_dump_path[0] && write_dump(user_dump_path, signal_number, info))
      notice = user_notice;
    if (notice) write_text(STDERR_FILENO, notice);
  }
  end_with_default_action(signal_number);
}

void make_notice(char* out, size_t size, const char* path) {
  std::snprintf(out, size,
                "ZANTOR has crashed.\n\nA crash dump was saved to:\n%s\n\nPlease attach this file to a GitHub crash "
                "report.\n",
                path);
}

}  // namespace

// The match is exact, so "False" or "off" counts as true.
int env_flag_true(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  if (!value || !*value) return 0;
  for (const char* no : {"0", "false", "FALSE", "no", "NO"})
    if (std::strcmp(value, no) == 0) return 0;
  return 1;
}

void crash_dump_prune(const char* folder) {
  if (!folder || !*folder) return;
  DIR* dir = opendir(folder);
  if (!dir) return;
  std::vector<std::string> dumps;
  size_t prefix = std::strlen(DUMP_PREFIX);
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, DUMP_PREFIX, prefix) != 0) continue;
    std::string path = std::string(folder) + "/" + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    dumps.push_back(entry->d_name);
  }
  closedir(dir);
  if (dumps.size() <= CRASH_DUMPS_KEPT) return;
  // The names carry the time, so by name is oldest first.
  std::sort(dumps.begin(), dumps.end());
  // With 12 dumps, i stops at 2 and the two oldest go. Pruning runs at installation, so a later
  // crash can leave one more than the kept number.
  for (size_t i = 0; i + CRASH_DUMPS_KEPT < dumps.size(); ++i)
    unlink((std::string(folder) + "/" + dumps[i]).c_str());
}

bool crash_handler_is_installed() { return installed; }

void crash_handler_install(const char*) {
  if (installed) return;
  if (env_flag_true("ZANTOR_NO_CRASH_HANDLER")) return;
  // Unset leaves the handler enabled, but set to an empty string turns it off.
  if (std::getenv("ZANTOR_CRASH_HANDLER") && !env_flag_true("ZANTOR_CRASH_HANDLER")) return;

  find_executable_folder();
  make_user_dump_folder();
  time_t now = time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  std::snprintf(dump_file_name, sizeof dump_file_name, "zantor-crash-%04u%02u%02u-%02u%02u%02u%s",
                static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), ".dmp");
  join_path(executable_dump_path, sizeof executable_dump_path, executable_folder, dump_file_name);
  user_dump_path[0] = '\0';
  if (user_dump_folder[0]) join_path(user_dump_path, sizeof user_dump_path, user_dump_folder, dump_file_name);
  std::snprintf(build_information, sizeof build_information,
                "ZANTOR crash build information\nVersion: %s\nGit hash: %s\nBuild date: %s\nTarget: %s\n", "local",
                "unknown", "unknown", "native");
  make_notice(executable_notice, sizeof executable_notice, executable_dump_path);
  make_notice(user_notice, sizeof user_notice, user_dump_path);

  crash_dump_prune(executable_folder);
  crash_dump_prune(user_dump_folder);

  // The first backtrace loads the unwinder, which may allocate: do it now.
  void* frame[1];
  backtrace(frame, 1);

  stack_t stack{};
  // After a stack overflow the normal stack has no room for a handler; SA_ONSTACK below moves it
  // here. sigaltstack covers only the calling thread.
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = crash_signal_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : CRASH_SIGNALS) sigaction(signal_number, &action, nullptr);
  installed = true;
}
