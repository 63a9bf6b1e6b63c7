// Snapshot mode through the real program: the listed frames of a replay of
// the generated data, headless, into PNG files.
#include "editor/snapshot.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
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

// Frame 0 and frames well after the start, when the cars move and smoke:
// two runs write the same pictures, in the order the frames are presented.
TEST_F(Snapshot, WritesTheListedFramesTheSameEveryRunAndNoSettings) {
  ASSERT_FALSE(root.empty());
  const std::set<std::string> before = files_in(root + "/DIDUDAR");
  const std::string a = make_temp_dir("snap-a"), b = make_temp_dir("snap-b") + "/";
  tProgramResult first = run("INTRO1.GSS", "300,0,200", a);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "snapshot: wrote '" + a + "/intro1_0.png' (frame 0)\n" + "snapshot: wrote '" + a +
                           "/intro1_200.png' (frame 200)\n" + "snapshot: wrote '" + a +
                           "/intro1_300.png' (frame 300)\n");
  tProgramResult second = run("INTRO1.GSS", "300,0,200", b);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  for (int f : {0, 200, 300}) {
    const std::string one = read_file(a + "/intro1_" + std::to_string(f) + ".png");
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, read_file(b + "intro1_" + std::to_string(f) + ".png")) << "frame " << f;
  }
  // The field moved between the frames: the comparison is of moving cars.
  EXPECT_NE(read_file(a + "/intro1_200.png"), read_file(a + "/intro1_300.png"));
  EXPECT_NE(read_file(a + "/intro1_0.png"), read_file(a + "/intro1_200.png"));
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
  // A duplicated number is one picture; a frame beyond the replay's end
  // still ends the run, as a failure.
  tProgramResult beyond = run("INTRO2.GSS", "2,2,999999", out);
  EXPECT_EQ(beyond.exit_code, 1);
  EXPECT_EQ(beyond.out, "snapshot: wrote '" + out + "/intro2_2.png' (frame 2)\n");
  EXPECT_NE(beyond.err.find("frame 999999 is beyond the end"), std::string::npos) << beyond.err;
  EXPECT_EQ(beyond.err.find("frame 2 "), std::string::npos) << beyond.err;
  tProgramResult scene = run_zantor(
      {"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", "menu-mian", "--frames", "1", "--out", out});
  EXPECT_EQ(scene.exit_code, 1);
  EXPECT_NE(scene.err.find("ERROR: unknown snapshot scene 'menu-mian'"), std::string::npos) << scene.err;
}

// Data that leave nothing to write end the run at once, as a failure: a
// replay without one whole frame (it stood for ever), and a palette of the
// wrong size, the race's or the menus' (no frame can be drawn; the runs
// ended with 0, the menus writing one-colour pictures).
TEST_F(Snapshot, RunsThatCannotWriteEndAndFail) {
  const std::string data = make_demo_data_root("snap-broken");
  ASSERT_FALSE(data.empty());
  const std::string folder = data + "/DIDUDAR", out = make_temp_dir("snap-broken-out");
  const std::string intro = read_file(folder + "/INTRO1.GSS");
  ASSERT_GT(intro.size(), 833u + 500u);
  for (size_t cut : {size_t{833}, size_t{933}}) {  // the 16-car header, then part of a frame
    FILE* f = std::fopen((folder + "/SHORT.GSS").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(intro.data(), 1, cut, f);
    std::fclose(f);
    tProgramResult r = run_zantor({"--quindlet-root", folder, "--snapshot", "SHORT.GSS", "--frames", "1", "--out", out},
                                  "", {}, 60);
    EXPECT_EQ(r.exit_code, 1) << cut << ": " << r.err;
    EXPECT_NE(r.err.find("frame 1 is beyond the end of the replay"), std::string::npos) << r.err;
  }
  const std::string palette = read_file(folder + "/palette.pal");
  FILE* f = std::fopen((folder + "/palette.pal").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(palette.data(), 1, 767, f);
  std::fclose(f);
  tProgramResult r = run_zantor({"--quindlet-root", folder, "--snapshot", "INTRO1.GSS", "--frames", "5", "--out", out});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Failed to load palette file: palette.pal"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame 5 was not presented"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // The menus' palette likewise: no one-colour picture, and a failed run.
  f = std::fopen((folder + "/frontend.pal").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  for (const char* scene : {"menu-main", "menu-select-car", "menu-select-disk"}) {
    tProgramResult menu =
        run_zantor({"--quindlet-root", folder, "--snapshot-scene", scene, "--frames", "1", "--out", out});
    EXPECT_EQ(menu.exit_code, 1) << scene << ": " << menu.err;
    EXPECT_NE(menu.err.find("Failed to load palette file: frontend.pal"), std::string::npos) << menu.err;
    EXPECT_NE(menu.err.find("snapshot: frame 1 was not presented"), std::string::npos) << menu.err;
    EXPECT_EQ(menu.out, "") << scene;
  }
}

// Paths as a player gives them, relative to the folder the program starts
// in (here the data root itself): the data root, the output folders and a
// replay file of one's own. The pictures land there and the output names
// them so, never inside the data folder, and every run writes all of them
// (the PNG writers once raced the shutdown's change of folder and lost the
// last picture in most runs).
TEST_F(Snapshot, RelativePathsAreTakenFromTheStartingFolder) {
  const std::string data = make_demo_data_root("snap-relative");
  ASSERT_FALSE(data.empty());
  ASSERT_EQ(std::system(("mkdir -p '" + data + "/mine' && cp '" + data + "/DIDUDAR/INTRO1.GSS' '" + data +
                         "/mine/Race.GSS'").c_str()),
            0);
  const std::set<std::string> before = files_in(data + "/DIDUDAR");
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(std::system(("rm -rf '" + data + "/shots'").c_str()), 0);
    tProgramResult game = run_zantor(
        {"--quindlet-root", ".", "--snapshot", "INTRO1.GSS", "--frames", "1,30", "--out", "shots/intro"}, data);
    EXPECT_EQ(game.exit_code, 0) << game.err;
    EXPECT_EQ(game.out, "snapshot: wrote '" + data + "/shots/intro/intro1_1.png' (frame 1)\n" +
                            "snapshot: wrote '" + data + "/shots/intro/intro1_30.png' (frame 30)\n");
    EXPECT_EQ(files_in(data + "/shots/intro"), (std::set<std::string>{".", "..", "intro1_1.png", "intro1_30.png"}));
    tProgramResult own = run_zantor(
        {"--quindlet-root", ".", "--snapshot", "mine/Race.GSS", "--frames", "5", "--out", "shots/own"}, data);
    EXPECT_EQ(own.exit_code, 0) << own.err;
    EXPECT_EQ(own.out, "snapshot: wrote '" + data + "/shots/own/race_5.png' (frame 5)\n");
    tProgramResult scene =
        run_zantor({"--quindlet-root", ".", "--snapshot-scene", "race-result", "--frames", "1", "--out", "shots"}, data);
    EXPECT_EQ(scene.exit_code, 0) << scene.err;
    EXPECT_FALSE(read_file(data + "/shots/race-result_1.png").empty()) << scene.out;
  }
  EXPECT_EQ(files_in(data + "/DIDUDAR"), before);
}

// A scene asked for a frame it never presents (scene frames count from 1)
// ends soon after its largest listed frame and fails naming that frame, and
// a scene's loop ends when the program is asked to end.
TEST_F(Snapshot, AScenesLoopEndsPastItsLastFrameAndOnSigterm) {
  const std::string out = make_temp_dir("snap-scene-end");
  for (const char* scene : {"menu-select-car", "menu-network-car-change", "menu-select-track", "menu-select-type",
                            "menu-select-players", "menu-select-disk", "menu-network-players",
                            "championship-standings"}) {
    tProgramResult r =
        run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", scene, "--frames", "0", "--out", out});
    EXPECT_EQ(r.signal, 0) << scene << " did not end by itself";
    EXPECT_EQ(r.exit_code, 1) << scene;
    EXPECT_NE(r.err.find("snapshot: frame 0 was not presented"), std::string::npos) << scene << ": " << r.err;
  }
  bool sent = false;
  tProgramResult r = run_program_watched(
      ZANTOR_BINARY,
      {"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", "menu-select-car", "--frames", "1000000", "--out",
       out},
      "", {}, 60, [&sent](const std::string& err, int pid) {
        if (!sent && err.find("menu: car selection") != std::string::npos) sent = kill(pid, SIGTERM) == 0;
      });
  EXPECT_TRUE(sent);
  EXPECT_EQ(r.signal, 0) << "SIGTERM was not honoured";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("snapshot: ended on request"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("snapshot: frame 1000000 was not presented"), std::string::npos) << r.err;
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
