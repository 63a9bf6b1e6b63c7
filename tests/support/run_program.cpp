#include "tests/support/run_program.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

tProgramResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& env, int timeout_s) {
  return run_program_watched(program, args, cwd, env, timeout_s, nullptr);
}

tProgramWatch stop_when_logged(const std::string& text) {
  auto sent = std::make_shared<bool>(false);
  return [text, sent](const std::string& err, int pid) {
    if (!*sent && err.find(text) != std::string::npos) {
      kill(pid, SIGTERM);
      *sent = true;
    }
  };
}

namespace {

// This test's own time limit (ctest's, given as ZANTOR_TEST_TIME_LIMIT):
// a program still running near it is ended here, in time for the test to
// report what it saw and for the program's servers to be ended in order,
// before ctest kills the whole test.
const std::chrono::steady_clock::time_point test_started = std::chrono::steady_clock::now();

// Near the end of this test's own limit (a tenth of it, at least 5 s,
// before); far off when the test runs without one.
std::chrono::steady_clock::time_point test_deadline() {
  int64_t seconds = 3600;
  if (const char* limit = std::getenv("ZANTOR_TEST_TIME_LIMIT"))
    if (std::atoll(limit) > 0) seconds = std::atoll(limit);
  const int64_t margin = seconds / 10 > 5 ? seconds / 10 : 5;
  return test_started + std::chrono::seconds(seconds - margin);
}

std::chrono::steady_clock::time_point program_deadline(int timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(static_cast<int64_t>(timeout_s) * ZANTOR_TEST_SLOWDOWN);
  return std::min(deadline, test_deadline());
}

// True once the program has ended; it is left unreaped.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

bool wait_until_done(const std::function<bool()>& done, int poll_ms) {
  const auto deadline = test_deadline();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    usleep(static_cast<useconds_t>(poll_ms) * 1000);
  }
  return true;
}

tProgramResult run_program_watched(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd, const std::vector<std::string>& env, int timeout_s,
                                   const tProgramWatch& watch) {
  tProgramResult r;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own: at the time limit everything the program
    // started (a private X server, the game under it) is ended with it.
    setpgid(0, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // Nobody answers a message box in a test: errors go to the error stream.
    setenv("ZANTOR_NO_MESSAGE_BOX", "1", 0);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // either side may come first
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  // At the time limit the program's group is asked to end (so that a
  // wrapper ends its server and removes its files) and its output is still
  // taken (a write into a closed pipe would kill the writer on the spot);
  // whatever of the group is left after a grace period is killed.
  auto deadline = program_deadline(timeout_s);
  bool killed = false;
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (killed) break;
      killed = true;
      kill(-pid, SIGTERM);
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      continue;
    }
    int n = poll(fds, 2, watch && !killed ? 100 : static_cast<int>(left.count() < 100000 ? left.count() : 100000));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
    if (watch && !killed && open_fds > 0) watch(r.err, static_cast<int>(pid));
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (killed) {
    while (!has_exited(pid) && std::chrono::steady_clock::now() < deadline) usleep(20000);
  } else {
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  // Whatever of the group is left goes with it; the program is not reaped
  // before, so that its group's number cannot have passed to another.
  kill(-pid, SIGKILL);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec / 1e6;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  if (killed) {
    r.exit_code = -1;
    r.signal = SIGKILL;
  }
  return r;
}

namespace {

// The folders this test process made, removed when it ends (each test runs
// in a process of its own, so a run leaves nothing behind). A forked child
// leaves its parent's folders alone; ZANTOR_KEEP_TEST_DIRS keeps them all
// for a look after a failure.
struct tTempDirs {
  std::vector<std::pair<pid_t, std::string>> dirs;
  ~tTempDirs() {
    if (std::getenv("ZANTOR_KEEP_TEST_DIRS")) return;
    for (const auto& [owner, dir] : dirs) {
      if (owner != getpid()) continue;
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
};

tTempDirs& temp_dirs() {
  static tTempDirs dirs;
  return dirs;
}

}  // namespace

std::string make_temp_dir(const std::string& tag) {
  std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zantor-" + tag + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* dir = mkdtemp(buf.data());
  if (!dir) return std::string();
  temp_dirs().dirs.emplace_back(getpid(), dir);
  return std::string(dir);
}

std::string make_demo_data_root(const std::string& tag) {
  const std::string root = make_temp_dir(tag);
  const std::string zantor = ZANTOR_BINARY;
  const std::string mkdata = zantor.substr(0, zantor.rfind('/')) + "/tools/zantor-mkdata";
  if (root.empty() || run_program(mkdata, {root}).exit_code != 0) return std::string();
  return root;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool write_text_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string private_x_display() {
  for (const char* tool : {"Xvfb", "xauth", "mcookie"})
    if (program_path(tool).empty()) return "";
  return std::string(ZANTOR_SOURCE_DIR) + "/scripts/private-x-display";
}

std::string program_path(const std::string& name) {
  std::string path;
  if (FILE* p = popen(("command -v " + name + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    if (std::fgets(line, sizeof line, p)) path = line;
    pclose(p);
  }
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

bool returns_without_waiting_on_fifo(const std::string& fifo, const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  // A reader or writer of a file never needs more than a moment; one that
  // is still there after this long waits on the pipe.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool let_go = false;
  int reader = -1;
  while (!done) {
    if (!let_go && std::chrono::steady_clock::now() > patience) {
      // A reader of our own releases a waiting writer (and takes what it
      // writes); a writer of our own that leaves at once gives a waiting
      // reader the end of the file.
      let_go = true;
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    char drain[4096];
    while (reader >= 0 && ::read(reader, drain, sizeof drain) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  caller.join();
  if (reader >= 0) ::close(reader);
  return !let_go;
}
