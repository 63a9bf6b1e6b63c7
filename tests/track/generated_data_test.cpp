// The generator's track files, checked against the loaders, and the
// direct-track checks of the real program on them, end to end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/run_program.h"
#include "tests/track/track_fixtures.h"
#include "track/track_data.h"
#include "track/track_loader.h"
#include "track/track_stage.h"

namespace {
// Runs the data generator into a fresh temporary root and then uses its output in three ways. Two
// roots are compared byte for byte, the track files are staged and loaded inside the test process,
// and the real program is started on the demo track as a child process, judged by its exit code
// and its error log. Each test calls generate for its own root, so no test depends on files
// another one left. The malformed tracks are the exception to generated data: they come from the
// shared fixtures and are written below the root before the program runs.
std::string mkdata_binary() {
  std::string zantor = ZANTOR_BINARY;
  // The path is cut at its last slash, so build/zantor leads to build/tools/zantor-mkdata.
  return zantor.substr(0, zantor.rfind('/')) + "/tools/zantor-mkdata";
}

// The generated data below a fresh root.
std::string generate(const std::string& tag) {
  const std::string root = make_temp_dir(tag);
  tProgramResult r = run_program(mkdata_binary(), {root});
  // An EXPECT, because an ASSERT cannot return from a function with a result: after a failed run
  // the caller still gets the root and goes on.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return root;
}

// Returns paths relative to the root with a leading slash, such as /TRACKS/OVAL.TRK, so one list
// can be appended to either of two roots. The order is whatever readdir gives.
std::vector<std::string> files_below(const std::string& root) {
  std::vector<std::string> out;
  for (const char* sub : {"", "/DIDUDAR", "/TRACKS"}) {
    DIR* d = opendir((root + sub).c_str());
    // A missing folder adds nothing and is no error here; the caller has to check the size of the
    // list.
    if (!d) continue;
    while (const dirent* e = readdir(d)) {
      const std::string path = root + sub + "/" + e->d_name;
      struct stat st;
      // Only regular files pass, which also drops the entries "." and ".." and the subfolders.
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(std::string(sub) + "/" + e->d_name);
    }
    closedir(d);
  }
  return out;
}

// (How quick the generator is, is the generator benchmark's:
// build/tests/tools/mkdata_benchmark.)
TEST(GeneratedTracks, AreTheSameBytesEveryRun) {
  const std::string a = generate("mkdata-a");
  const std::string b = generate("mkdata-b");
  const std::vector<std::string> files = files_below(a);
  // Guards the loop below, which would pass without comparing anything if the list were empty.
  EXPECT_GE(files.size(), 30u);
  for (const std::string& f : files) EXPECT_EQ(read_file(a + f), read_file(b + f)) << f;
}

TEST(GeneratedTracks, StageAndLoadWithTheirOwnNumbers) {
  const std::string root = generate("mkdata-load");
  const std::string data = root + "/DIDUDAR";
  char message[256], error[256];
  int packed = 0, plain = 0;
  tTrackStage stage;
  // One stage serves 30 calls, 25 + 1 + 4, between this init and a single free.
  track_stage_init(&stage);
  for (int n = 0; n < 25; ++n) {
    const std::string path = data + "/TRACK" + std::to_string(n) + ".TRK";
    ASSERT_EQ(stage_track_file(path.c_str(), &stage, message, sizeof message), TRACK_STAGE_OK) << path << ": "
                                                                                              << message;
    EXPECT_GE(stage.uiChunkCount, 64u);
    (read_file(path).compare(0, 2, "  ") == 0 ? plain : packed) += 1;
  }
  // Files starting with two spaces were counted as plain, the rest as packed. Of the 25 files at
  // least 13 must be packed and at least one plain, so both ways through the stage are used.
  EXPECT_GT(plain, 0);
  EXPECT_GT(packed, plain);
  // TRACK1 is packed and holds the demo track's text.
  ASSERT_EQ(stage_track_file((data + "/TRACK1.TRK").c_str(), &stage, message, sizeof message), TRACK_STAGE_OK);
  // Built from pointer and size, so the comparison covers the whole length and needs no
  // terminator. It must come before the next staging call, which refills the same stage.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stage.pData), stage.uiSize), read_file(root + "/DEMO.TRK"));
  for (const char* name : {"OVAL.TRK", "HILLS.TRK", "TWISTER.TRK", "VERTIGO.TRK"})
    EXPECT_EQ(stage_track_file((root + "/TRACKS/" + name).c_str(), &stage, message, sizeof message), TRACK_STAGE_OK)
        << name << ": " << message;
  track_stage_free(&stage);

  // Every built-in track loads as itself (the own-number check of packed files).
  char old[PATH_MAX];
  // load_track gets a number and no folder, so the working directory has to be the data folder. It
  // belongs to the whole process, hence it is saved here and put back after the loop.
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(data.c_str()), 0);
  for (int n = 0; n < 25; ++n) {
    // EXPECT rather than ASSERT in this loop: a failing track must not leave the test before the
    // old directory is restored.
    EXPECT_EQ(load_track(n, 0, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error), 0) << n << ": " << error;
    EXPECT_EQ(track_own_number, n);
    EXPECT_GT(building_count, 0);
    EXPECT_GT(tower_count, 0);
  }
  ASSERT_EQ(chdir(old), 0);
}

std::vector<std::string> direct_args(const std::string& root) {
  return {"--quindlet-root", root, "--track-path", root + "/DEMO.TRK", "--track-asset-root", root + "/DIDUDAR",
          "--verify-track-state", "--no-crash-handler"};
}

// Counts occurrences anywhere in the text, not just at line starts. The search resumes one
// character after each hit, so overlapping hits count too: "aa" is found twice in "aaa".
int count_lines(const std::string& text, const std::string& start) {
  int n = 0;
  for (size_t p = 0; (p = text.find(start, p)) != std::string::npos; ++p) ++n;
  return n;
}

TEST(DirectTrack, LoadsTheDemoTrackAndKeepsTheCommunitySelection) {
  const std::string root = generate("direct");
  // The track is raced once it is loaded; the run ends there.
  tProgramResult r = run_zantor_watched(direct_args(root), 60, stop_when_logged("race: under way"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("F-S2 PASS: populated community discovery and selection state remained unchanged"),
            std::string::npos)
      << r.err;

  // Relative paths are taken from the folder the program starts in (the
  // loader itself takes absolute paths only).
  r = run_program_watched(ZANTOR_BINARY, {"--quindlet-root", ".", "--track-path", "DEMO.TRK", "--no-crash-handler"},
                          root, {}, 60, stop_when_logged("race: under way"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Direct track load failed"), std::string::npos) << r.err;
  // Needed beside the check above, since an empty log would also lack the failure message.
  EXPECT_NE(r.err.find("race: under way"), std::string::npos) << r.err;
}

TEST(DirectTrack, ReloadSoakRejectsEveryMalformedFixture) {
  const std::string root = generate("soak");
  const std::string fixtures = root + "/malformed";
  ASSERT_EQ(mkdir(fixtures.c_str(), 0777), 0);
  std::vector<std::string> paths;
  for (const tMalformedFixture& f : malformed_track_fixtures()) {
    paths.push_back(fixtures + "/" + f.sName);
    write_bytes(paths.back(), f.aBytes);
  }
  paths.push_back(fixtures);  // a folder is no track file
  // The program takes at most eight malformed paths a run.
  for (size_t first = 0; first < paths.size(); first += 8) {
    // Built anew for each batch, so the paths of the batch before are not passed again.
    std::vector<std::string> args = direct_args(root);
    // The last batch takes what is left: 11 paths would run as 8 and then 3.
    const size_t count = std::min<size_t>(8, paths.size() - first);
    for (size_t k = 0; k < count; ++k) {
      args.push_back("--track-reload-malformed");
      args.push_back(paths[first + k]);
    }
    args.push_back("--track-reload-cycles");
    args.push_back("2");
    tProgramResult r = run_zantor_watched(args, 60, stop_when_logged("race: under way"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("F-S3 PASS: 2 valid/malformed/valid cycles across " + std::to_string(count) +
                         " malformed classes; scene and tracked allocations stable"),
              std::string::npos)
        << r.err;
    // One rejection per path and cycle: a full batch of 8 in 2 cycles gives exactly 16.
    EXPECT_EQ(count_lines(r.err, "Direct track load rejected '"), static_cast<int>(2 * count)) << r.err;
  }
}

// The counterpart of the soak above: it proves that the soak can fail at all.
TEST(DirectTrack, AMalformedFixtureThatLoadsFailsTheSoak) {
  const std::string root = generate("soak-fail");
  std::vector<std::string> args = direct_args(root);
  for (const char* a : {"--track-reload-malformed", "", "--track-reload-cycles", "1"}) args.push_back(a);
  // Fills the second of the four arguments just added. Eight shared ones and four make 12, and
  // index 12 - 3 = 9 follows --track-reload-malformed at index 8.
  args[args.size() - 3] = root + "/DEMO.TRK";  // a valid file posing as malformed
  // Run without a stop line: the program has to end by itself with the failure code.
  tProgramResult r = run_zantor(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("F-S3 FAIL: malformed fixture 1 loaded in cycle 1"), std::string::npos) << r.err;
}
}  // namespace
