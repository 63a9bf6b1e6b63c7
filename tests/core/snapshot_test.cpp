// Snapshot mode through the real program: the listed frames of a replay of
// the generated data, headless, into PNG files.
#include "editor/snapshot.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/run_program.h"

namespace {

std::set<std::string> files_in(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class Snapshot : public ::testing::Test {
 protected:
  static std::string root;
  static void SetUpTestSuite() { root = make_demo_data_root("snapshot"); }
  tProgramResult run(const std::string& replay, const std::string& frames, const std::string& out) {
    return run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot", replay, "--frames", frames, "--out", out});
  }
};
std::string Snapshot::root;

TEST_F(Snapshot, WritesTheListedFramesTheSameEveryRunAndNoSettings) {
  ASSERT_FALSE(root.empty());
  const std::set<std::string> before = files_in(root + "/DIDUDAR");
  const std::string a = make_temp_dir("snap-a"), b = make_temp_dir("snap-b") + "/";
  tProgramResult first = run("INTRO1.GSS", "3,1,2", a);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "snapshot: wrote '" + a + "/intro1_1.png' (frame 1)\n" + "snapshot: wrote '" + a +
                           "/intro1_2.png' (frame 2)\n" + "snapshot: wrote '" + a + "/intro1_3.png' (frame 3)\n");
  tProgramResult second = run("INTRO1.GSS", "3,1,2", b);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  for (int f = 1; f <= 3; ++f) {
    const std::string one = read_file(a + "/intro1_" + std::to_string(f) + ".png");
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, read_file(b + "intro1_" + std::to_string(f) + ".png")) << "frame " << f;
  }
  // MORVA.INI, ZANTOR.INI and the lap records stay as they were.
  EXPECT_EQ(files_in(root + "/DIDUDAR"), before);
}

// The attract replays of the demo data play back on the tracks they were
// recorded on: a replay naming another track refuses its first frame.
TEST_F(Snapshot, EveryAttractReplayPlaysOnItsOwnTrack) {
  const std::string out = make_temp_dir("snap-intro");
  for (const char* replay : {"INTRO1.GSS", "INTRO2.GSS"}) {
    tProgramResult r = run(replay, "200", out);
    EXPECT_EQ(r.exit_code, 0) << replay << ": " << r.err;
    EXPECT_EQ(r.err.find("refused"), std::string::npos) << replay << ": " << r.err;
  }
}

TEST_F(Snapshot, FailingRunsExitNonZero) {
  const std::string out = make_temp_dir("snap-fail");
  tProgramResult missing = run("NOSUCH.GSS", "1", out);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot open replay 'NOSUCH.GSS'"), std::string::npos) << missing.err;
  // A duplicated number and a frame beyond the replay's end still end the run.
  tProgramResult beyond = run("INTRO2.GSS", "2,2,999999", out);
  EXPECT_EQ(beyond.exit_code, 1);
  EXPECT_NE(beyond.err.find("frame 999999 is beyond the end"), std::string::npos) << beyond.err;
  tProgramResult scene = run_zantor(
      {"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", "menu-mian", "--frames", "1", "--out", out});
  EXPECT_EQ(scene.exit_code, 1);
  EXPECT_NE(scene.err.find("ERROR: unknown snapshot scene 'menu-mian'"), std::string::npos) << scene.err;
}

TEST(SnapshotNames, OutputFileNames) {
  struct tCase {
    const char* out_dir;
    const char* source;
    int frame;
    const char* expected;
  } cases[] = {
      {"shots/", "../REPLAYS/Race.GSS", 10, "shots/race_10.png"},
      {"shots", "INTRO1.GSS", 3, "shots/intro1_3.png"},
      {"a\\", "x\\Y.b.GSS", 0, "a\\y.b_0.png"},
  };
  for (const tCase& c : cases) {
    snapshot_set_out_dir(c.out_dir);
    char path[512];
    snapshot_output_name(c.source, c.frame, path, sizeof path);
    EXPECT_STREQ(path, c.expected);
  }
  snapshot_set_out_dir("");
}

}  // namespace
