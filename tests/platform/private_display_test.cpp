// scripts/private-x-display, which the window-driving tests start their
// programs under: runs started at the same moment, some of them in network
// namespaces of their own as the network tests start them, each get a
// display of their own that accepts them (xvfb-run -a failed here about one
// run in fifteen; Xvfb's -displayfd gave a run in a namespace the number of
// one outside), the command's exit status comes back, and nothing stays
// behind, however the run ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/run_program.h"

TEST(PrivateXDisplay, RunsStartedTogetherEachGetTheirOwnDisplay) {
  const std::string x_display = private_x_display();
  if (x_display.empty() || program_path("xdotool").empty()) GTEST_SKIP() << "needs Xvfb, xauth and xdotool";
  const std::string dir = make_temp_dir("private-x-display");
  ASSERT_FALSE(dir.empty());
  // Each run notes its display and whether a client got through; the last
  // ends with status 7, which must come back as its own. Every other run
  // is in a network namespace of its own where one can be made.
  const char* script = R"SH(
wrapper="$1"; dir="$2"
apart=""
unshare -n true 2>/dev/null && apart="unshare -n"
for i in $(seq 1 16); do
  (
    code=0; [ "$i" -eq 16 ] && code=7
    in=""; [ $((i % 2)) -eq 0 ] && in=$apart
    TMPDIR="$dir" $in "$wrapper" -s "-screen 0 320x200x24" \
      sh -c 'xdotool getdisplaygeometry >/dev/null && echo "$DISPLAY"; exit '"$code" >"$dir/run$i" 2>&1
    echo $? >"$dir/status$i"
  ) &
done
wait
)SH";
  const tProgramResult r = run_program("/bin/sh", {"-c", script, "runs", x_display, dir}, "", {}, 120);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> displays;
  for (int i = 1; i <= 16; ++i) {
    const std::string n = std::to_string(i);
    std::string shown = read_file(dir + "/run" + n);
    EXPECT_EQ(read_file(dir + "/status" + n), i == 16 ? "7\n" : "0\n") << "run " << i << ": " << shown;
    ASSERT_FALSE(shown.empty()) << "run " << i;
    ASSERT_EQ(shown[0], ':') << "run " << i << ": " << shown;
    displays.insert(shown);
  }
  EXPECT_EQ(displays.size(), 16u);
  // The wrapper's own folders (auth files, the server's log) are gone.
  const tProgramResult left = run_program("/bin/sh", {"-c", "ls -d \"$0\"/private-x.* 2>/dev/null | wc -l", dir});
  EXPECT_EQ(left.out, "0\n");
}

namespace {

bool alive(const std::string& pid_text) {
  const int pid = std::atoi(pid_text.c_str());
  return pid > 0 && kill(pid, 0) == 0;
}

// The command under the wrapper notes its display, the server's process (from
// the server's lock file) and its own, then sleeps until it is ended.
const char* NOTE_AND_SLEEP =
    R"SH(n=${DISPLAY#:}; tr -dc 0-9 <"/tmp/.X$n-lock" >"$0/server"; echo $$ >"$0/command"; exec sleep 1000)SH";

}  // namespace

// However its run ends, the server goes with it: when its command is killed
// (the wrapper ends the server and returns the command's status), when the
// wrapper itself is killed (the kernel ends the server with it) and when a
// test's time limit ends the whole run (the wrapper is asked first and
// removes its files).
TEST(PrivateXDisplay, TheServerEndsWithItsCommandOrItsWrapper) {
  const std::string x_display = private_x_display();
  if (x_display.empty()) GTEST_SKIP() << "needs Xvfb, xauth and mcookie";
  const char* script = R"SH(
wrapper="$1"; dir="$2"; case="$3"; note="$4"
TMPDIR="$dir" "$wrapper" -s "-screen 0 320x200x24" sh -c "$note" "$dir" &
w=$!
until [ -s "$dir/command" ]; do sleep 0.05; done
case "$case" in
  command) kill -KILL "$(cat "$dir/command")" ;;
  wrapper) kill -KILL "$w" ;;
esac
wait "$w"
echo $? >"$dir/status"
)SH";
  for (const char* how : {"command", "wrapper"}) {
    SCOPED_TRACE(how);
    const std::string dir = make_temp_dir(std::string("private-x-end-") + how);
    const tProgramResult r = run_program("/bin/sh", {"-c", script, "end", x_display, dir, how, NOTE_AND_SLEEP});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string server = read_file(dir + "/server");
    ASSERT_FALSE(server.empty());
    if (std::string(how) == "command") {
      EXPECT_EQ(read_file(dir + "/status"), "137\n");  // the command's own status
      EXPECT_FALSE(alive(server));  // ended before the wrapper returned
    } else {
      // Killed with the wrapper, at once; a loaded machine may take a while
      // to let it go.
      for (int i = 0; i < 600 && alive(server); ++i) usleep(50000);
      EXPECT_FALSE(alive(server));
    }
  }
  // The time limit of the run: the program's whole process group is ended.
  const std::string dir = make_temp_dir("private-x-end-limit");
  const tProgramResult r =
      run_program(x_display, {"-s", "-screen 0 320x200x24", "sh", "-c", NOTE_AND_SLEEP, dir}, "", {"TMPDIR=" + dir}, 3);
  EXPECT_EQ(r.signal, SIGKILL);
  const std::string server = read_file(dir + "/server"), command = read_file(dir + "/command");
  ASSERT_FALSE(server.empty() || command.empty()) << r.err;
  EXPECT_FALSE(alive(server));
  EXPECT_FALSE(alive(command));
  const tProgramResult left = run_program("/bin/sh", {"-c", "ls -d \"$0\"/private-x.* 2>/dev/null | wc -l", dir});
  EXPECT_EQ(left.out, "0\n");
}

// Clients that come and go (xdotool calls beside a game starting up) all
// get through: the server never resets under a client coming in.
TEST(PrivateXDisplay, ClientsComingAndGoingAllGetThrough) {
  const std::string x_display = private_x_display();
  if (x_display.empty() || program_path("xdotool").empty()) GTEST_SKIP() << "needs Xvfb, xauth and xdotool";
  const char* script = R"SH(
for j in 1 2 3 4 5 6 7 8; do
  ( for i in $(seq 1 250); do xdotool getdisplaygeometry >/dev/null 2>&1 || echo "call $i of $j failed"; done ) &
done
wait
)SH";
  const tProgramResult r = run_program(x_display, {"-s", "-screen 0 320x200x24", "sh", "-c", script}, "", {}, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
}
