// scripts/private-x-display, which the window-driving tests start their
// programs under: runs started at the same moment, some of them in network
// namespaces of their own as the network tests start them, each get a
// display of their own that accepts them (xvfb-run -a failed here about one
// run in fifteen; Xvfb's -displayfd gave a run in a namespace the number of
// one outside), the command's exit status comes back, and nothing stays
// behind.
#include <gtest/gtest.h>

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
