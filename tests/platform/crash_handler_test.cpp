// The crash handler: its environment switches, the pruning of old dumps, and
// a forked child that really faults.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "platform/crash_handler.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/run_program.h"

namespace {

// Installing the handler, switching it through the environment and faulting all happen in forked
// children, so the test process keeps its own signal handling and survives. run_in_child hands
// back the wait status and the error text, and the parent judges by these and by the dump files
// left on disk. dumps_in supplies the file names, which are compared before and after a fault or
// counted after pruning. The tests that only read a flag or prune a folder directly run in the
// parent.
struct tChild {
  int status = 0;
  std::string err;
};

// Runs `body` in a forked child whose error stream is captured.
tChild run_in_child(const std::function<void()>& body) {
  int pipe_fds[2];
  tChild result;
  // Status 0 here looks like a normal exit with code 0, which the callers notice because they
  // expect code 10 or 20, a signal, or a pruned folder.
  if (pipe(pipe_fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    body();
    // _exit skips the exit handlers and buffered output inherited from the test process, which
    // would otherwise run or appear twice.
    _exit(0);
  }
  // The parent's write end must be closed before reading; while it is open, read never reports the
  // end of the stream and the loop hangs.
  close(pipe_fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) result.err.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  // Waiting comes after the pipe is drained, since a child that fills the pipe would block and
  // never end.
  waitpid(pid, &result.status, 0);
  return result;
}

// Only the prefix is checked, so a folder with such a name counts too. A folder that cannot be
// opened gives an empty set.
std::set<std::string> dumps_in(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).rfind("zantor-crash-", 0) == 0) names.insert(e->d_name);
    closedir(dir);
  }
  return names;
}

std::string executable_folder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink does not terminate the text; the size passed above keeps one byte free for this.
  path[n] = '\0';
  std::string s = path;
  return s.substr(0, s.rfind('/'));
}

TEST(CrashHandler, EnvironmentFlags) {
  struct Case {
    const char* value;  // null = unset
    int expected;
  };
  // Only unset, empty, "0", and "false" or "no" in all lower or all upper case are false. Mixed
  // case such as "No", and even "off", counts as true.
  const Case cases[] = {{nullptr, 0}, {"", 0},  {"0", 0},   {"false", 0}, {"FALSE", 0}, {"no", 0}, {"NO", 0},
                        {"1", 1},     {"yes", 1}, {"No", 1}, {"nO", 1},    {"off", 1},   {"2", 1},  {"False", 1}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("ZANTOR_TEST_FLAG", c.value, 1);
    else
      unsetenv("ZANTOR_TEST_FLAG");
    EXPECT_EQ(env_flag_true("ZANTOR_TEST_FLAG"), c.expected) << (c.value ? c.value : "(unset)");
  }
  unsetenv("ZANTOR_TEST_FLAG");
}

TEST(CrashHandler, SwitchesDecideTheInstallation) {
  struct Case {
    const char* no_handler;  // ZANTOR_NO_CRASH_HANDLER, null = unset
    const char* handler;     // ZANTOR_CRASH_HANDLER
    bool installed;
  };
  // A true ZANTOR_NO_CRASH_HANDLER wins over the other switch. For ZANTOR_CRASH_HANDLER unset and
  // empty differ: unset installs the handler, empty prevents it.
  const Case cases[] = {
      {nullptr, nullptr, true}, {nullptr, "yes", true}, {nullptr, "no", false}, {nullptr, "", false},
      {"1", "yes", false},      {"0", nullptr, true},   {"NO", "1", true},
  };
  for (const Case& c : cases) {
    tChild child = run_in_child([&c] {
      unsetenv("LOCALAPPDATA");
      for (auto [name, value] : {std::pair{"ZANTOR_NO_CRASH_HANDLER", c.no_handler},
                                 std::pair{"ZANTOR_CRASH_HANDLER", c.handler}}) {
        if (value)
          setenv(name, value, 1);
        else
          unsetenv(name);
      }
      crash_handler_install();
      // Both codes differ from the 0 that run_in_child produces by itself, so a body that never
      // got here cannot pass for either answer.
      _exit(crash_handler_is_installed() ? 10 : 20);
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), c.installed ? 10 : 20)
        << (c.no_handler ? c.no_handler : "-") << " / " << (c.handler ? c.handler : "-");
  }
}

TEST(CrashHandler, PruningKeepsTheTenNewestDumps) {
  std::string dir = make_temp_dir("crash-prune");
  for (int i = 0; i < 12; ++i) {
    char name[64];
    // The numbers run from 11 down to 00, so the file written last has the oldest name. Losing 00
    // and 01 shows that age is judged by the name, not by the order of writing.
    std::snprintf(name, sizeof name, "/zantor-crash-20240101-0000%02d.dmp", 11 - i);  // made newest first
    ASSERT_TRUE(write_text_file(dir + name, "dump"));
  }
  // Neither this folder, which has the prefix, nor other.dmp, which lacks it, may be deleted or
  // use up one of the ten places.
  ASSERT_EQ(mkdir((dir + "/zantor-crash-folder").c_str(), 0777), 0);
  ASSERT_TRUE(write_text_file(dir + "/other.dmp", "keep"));
  crash_dump_prune(dir.c_str());
  std::set<std::string> left = dumps_in(dir);
  EXPECT_EQ(left.size(), 11u);  // ten dumps and the folder
  EXPECT_FALSE(left.count("zantor-crash-20240101-000000.dmp"));
  EXPECT_FALSE(left.count("zantor-crash-20240101-000001.dmp"));
  EXPECT_TRUE(left.count("zantor-crash-20240101-000002.dmp"));
  EXPECT_TRUE(left.count("zantor-crash-folder"));
  EXPECT_EQ(access((dir + "/other.dmp").c_str(), F_OK), 0);
  crash_dump_prune("");  // nothing to do

  // Installation prunes the per-user dump folder it creates.
  std::string app_data = make_temp_dir("crash-appdata");
  // The folders are made here in advance so that twelve old dumps are waiting when the child
  // installs the handler.
  ASSERT_EQ(mkdir((app_data + "/ZANTOR").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((app_data + "/ZANTOR/crashes").c_str(), 0777), 0);
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(write_text_file(app_data + "/ZANTOR/crashes/zantor-crash-20230101-0000" + std::to_string(10 + i) + ".dmp",
                                "dump"));
  tChild child = run_in_child([&app_data] {
    setenv("LOCALAPPDATA", app_data.c_str(), 1);
    unsetenv("ZANTOR_NO_CRASH_HANDLER");
    unsetenv("ZANTOR_CRASH_HANDLER");
    crash_handler_install();
  });
  EXPECT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(dumps_in(app_data + "/ZANTOR/crashes").size(), 10u);
}

TEST(CrashHandler, AFaultWritesOneDumpAndEndsByTheSignal) {
  std::string folder = executable_folder();
  // Dumps of earlier runs may lie here, so only names missing from this set count as new.
  std::set<std::string> before = dumps_in(folder);
  tChild child = run_in_child([] {
    unsetenv("LOCALAPPDATA");
    unsetenv("ZANTOR_NO_CRASH_HANDLER");
    unsetenv("ZANTOR_CRASH_HANDLER");
    crash_handler_install();
    // A real fault: a write into a read-only page.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  });
  // If the handler ended the child with an exit code, or the write did not fault and the body
  // returned, this fails.
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.err;
  EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);

  std::set<std::string> after = dumps_in(folder);
  std::string dump;
  for (const std::string& name : after)
    if (!before.count(name)) {
      EXPECT_TRUE(dump.empty()) << "more than one new dump: " << name;
      dump = name;
    }
  ASSERT_FALSE(dump.empty()) << child.err;
  EXPECT_TRUE(std::regex_match(dump, std::regex(R"(zantor-crash-\d{8}-\d{6}\.dmp)"))) << dump;
  std::string path = folder + "/" + dump;
  std::string content = read_file(path);
  // The dump is removed before its content is checked, so a failed expectation leaves no file
  // beside the test program.
  unlink(path.c_str());
  const std::string build_information =
      "ZANTOR crash build information\nVersion: local\nGit hash: unknown\nBuild date: unknown\nTarget: native\n";
  // The comparison takes one character more than the text, because a zero byte must end the block.
  EXPECT_EQ(content.substr(0, build_information.size() + 1), build_information + '\0');
  // 11 is the number of SIGSEGV on Linux.
  EXPECT_NE(content.find("Signal: 11"), std::string::npos);
  EXPECT_NE(child.err.find("ZANTOR has crashed.\n\nA crash dump was saved to:\n" + path +
                           "\n\nPlease attach this file to a GitHub crash report."),
            std::string::npos)
      << child.err;
}

}  // namespace
