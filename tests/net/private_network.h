// Runs a piece of a test in a child process inside a network namespace of
// its own with only the loopback interface up, so that nothing it sends
// (LAN discovery broadcasts included) can leave the machine and no port of
// the machine is taken. The body returns an empty text on success, else
// what went wrong.
#pragma once
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

// 77: namespaces are not available here.
inline int run_in_private_network(const std::function<std::string()>& body, std::string* failure) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipefd[0]);
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 1);
    if (std::system("ip link set lo up") != 0) _exit(77);
    const std::string text = body();
    if (!text.empty()) {
      ssize_t w = write(pipefd[1], text.data(), text.size());
      (void)w;
    }
    _exit(text.empty() ? 0 : 1);
  }
  close(pipefd[1]);
  std::string text;
  char buf[512];
  ssize_t r;
  while ((r = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (failure) *failure = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

#define RUN_IN_PRIVATE_NETWORK(...)                                       \
  do {                                                                    \
    std::string failure_;                                                 \
    const int code_ = run_in_private_network(__VA_ARGS__, &failure_);     \
    if (code_ == 77) GTEST_SKIP() << "no private network namespace here"; \
    EXPECT_EQ(code_, 0) << failure_;                                      \
  } while (0)

// Moves this whole test process into a network namespace of its own with
// only the loopback interface up, for tests whose code under test keeps
// process-wide network state (the legacy LAN layer): what they send cannot
// leave the machine. False when namespaces are not available here.
inline bool enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  setenv("PATH", "/usr/sbin:/sbin:/usr/bin:/bin", 1);
  return std::system("ip link set lo up >/dev/null 2>&1") == 0;
}
