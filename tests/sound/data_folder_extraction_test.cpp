// The real program without a data folder, on an X display of its own
// (Xvfb): it asks for a disc image; the player answers the question box
// and picks the image in the open-file dialog. SDL shows both through
// zenity, which a stand-in on PATH answers as a player would ("Select
// Image", then the image). The program extracts DIDUDAR and goes on. The
// generated demo data makes the round trip demo data -> ISO -> extraction
// -> snapshot, and the snapshot frames equal those of the demo data itself.
// A hostile image ends the run with the missing-folder message and writes
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/sound/disc_image_fixtures.h"
#include "tests/support/run_program.h"

namespace {

// Runs the game with its error stream in $1 and asks it to end once the
// extraction has written its settings into $2/DIDUDAR; a game that ends by
// itself (a failed extraction) is waited for. The game's exit code goes
// into the file $3.
const char* DRIVER = R"(log="$1"; root="$2"; code="$3"; shift 3
"$@" 2>"$log" &
game=$!
tries=0
while kill -0 "$game" 2>/dev/null; do
  if [ -f "$root/DIDUDAR/ZANTOR.INI" ]; then sleep 0.5; kill -TERM "$game"; break; fi
  tries=$((tries + 1)); [ "$tries" -gt 600 ] && { kill -KILL "$game"; exit 91; }
  sleep 0.1
done
wait "$game"
echo $? > "$code"
)";

// Runs the game with its error stream in $1 and asks it to end once that
// holds the text $2; its exit code goes into the file $3.
const char* UNTIL_LOGGED = R"(log="$1"; text="$2"; code="$3"; shift 3
"$@" 2>"$log" &
game=$!
tries=0
while kill -0 "$game" 2>/dev/null; do
  if grep -qF "$text" "$log"; then kill -TERM "$game"; break; fi
  tries=$((tries + 1)); [ "$tries" -gt 600 ] && { kill -KILL "$game"; exit 91; }
  sleep 0.1
done
wait "$game"
echo $? > "$code"
)";

class DataFolderExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    if (private_x_display().empty()) GTEST_SKIP() << "needs Xvfb and xauth";
    if (program_path("xorriso").empty()) GTEST_SKIP() << "needs xorriso";
    demo_ = make_demo_data_root("extract-demo");
    work_ = make_temp_dir("extract-work");
    ASSERT_FALSE(demo_.empty());
    ASSERT_FALSE(work_.empty());
    root_ = work_ + "/root";
    bin_ = work_ + "/bin";
    ASSERT_EQ(mkdir(root_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(bin_.c_str(), 0777), 0);
  }
  void TearDown() override {
    remove_tree(demo_);
    remove_tree(work_);
  }

  // A zenity that answers the question box with "Select Image" (any other
  // box with "OK"), the file dialog with `image`, and notes how it was asked.
  // It takes a moment over the file, as a player does: SDL loses the record
  // of its dialog thread when that thread ends before SDL has detached it.
  void fake_zenity(const std::string& image) {
    const std::string script = bin_ + "/zenity";
    const std::string boxes = work_ + "/zenity-boxes", dialog = work_ + "/zenity-dialog";
    ASSERT_TRUE(write_bytes(script,
                            "#!/bin/sh\n"
                            "case \"$1\" in\n"
                            "--version) echo 3.44.0 ;;\n"
                            "--question) printf '%s\\n' \"$@\" >> '" +
                                boxes +
                                "'\n"
                                "  case \"$*\" in *'Select Image'*) echo 'Select Image' ;; *) echo OK ;; esac ;;\n"
                                "*) printf '%s\\n' \"$@\" > '" +
                                dialog + "'; echo '" + image +
                                "' ;;\n"
                                "esac\n"));
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  }

  tProgramResult run_game(std::string* log_text) {
    const std::string log = work_ + "/game.log";
    const char* path = std::getenv("PATH");
    tProgramResult r =
        run_program(private_x_display(),
                    {"-s", "-screen 0 1024x768x24", "sh", "-c", DRIVER, "driver", log, root_,
                     work_ + "/exit-code", ZANTOR_BINARY, "--quindlet-root", root_, "--no-crash-handler"},
                    "", {"ZANTOR_NO_MESSAGE_BOX=0", "PATH=" + bin_ + ":" + (path ? path : "")}, 120);
    *log_text = read_file(log);
    const std::string code = read_file(work_ + "/exit-code");
    r.exit_code = code.empty() ? -1 : std::stoi(code);  // the game's own, not the display wrapper's
    return r;
  }

  std::string demo_, work_, root_, bin_;
};

TEST_F(DataFolderExtraction, DemoDataRoundTripsThroughAnIsoImage) {
  const std::string iso = work_ + "/game.iso";
  std::string err;
  ASSERT_EQ(run_tool("xorriso",
                     {"-as", "mkisofs", "-quiet", "-o", iso, "-graft-points", "DIDUDAR=" + demo_ + "/DIDUDAR"}, &err),
            0)
      << err;
  fake_zenity(iso);

  std::string log;
  tProgramResult r = run_game(&log);
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << log;
  EXPECT_NE(log.find("ExtractDIDUDAR: opening '" + iso + "', output dir '" + root_ + "'"), std::string::npos) << log;
  EXPECT_NE(log.find("ExtractDIDUDAR: installed '" + root_ + "/DIDUDAR'"), std::string::npos) << log;
  // The dialog was asked for disc images, starting in the data root.
  const std::string boxes = read_file(work_ + "/zenity-boxes");
  EXPECT_NE(
      boxes.find("--title\nDIDUDAR not found\n--text\nChoose a CD image (ISO, BIN/CUE) to extract the game data:\n"
                 "--extra-button\nSelect Image\n--extra-button\nCancel\n"),
      std::string::npos)
      << boxes;
  const std::string asked = read_file(work_ + "/zenity-dialog");
  EXPECT_NE(asked.find("--file-filter=CD Images | *.iso *.bin *.cue\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("--filename\n" + root_), std::string::npos) << asked;

  // The same files, the settings the extraction wrote and the lap records
  // that the game writes as it quits.
  std::map<std::string, std::string> extracted = tree_files(root_ + "/DIDUDAR");
  EXPECT_EQ(extracted.erase("MORVA.INI"), 1u);
  EXPECT_EQ(extracted.erase("ZANTOR.INI"), 1u);
  extracted.erase("rcdtb.rec");
  EXPECT_EQ(tree_difference(extracted, tree_files(demo_ + "/DIDUDAR")), "");

  // The game draws the same frames from either folder.
  for (const std::vector<std::string>& shot :
       {std::vector<std::string>{"--snapshot", "INTRO1.GSS", "--frames", "1,60"},
        std::vector<std::string>{"--snapshot", "INTRO2.GSS", "--frames", "30"}}) {
    std::vector<std::string> pictures[2];
    const std::string roots[2] = {demo_, root_};
    for (int i = 0; i < 2; ++i) {
      const std::string out = work_ + "/shots" + std::to_string(i);
      ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
      std::vector<std::string> args = {"--quindlet-root", roots[i] + "/DIDUDAR"};
      args.insert(args.end(), shot.begin(), shot.end());
      args.insert(args.end(), {"--out", out});
      tProgramResult s = run_zantor(args);
      ASSERT_EQ(s.exit_code, 0) << s.err;
      for (const auto& [name, bytes] : tree_files(out)) pictures[i].push_back(name + ": " + bytes);
      remove_tree(out);
    }
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_EQ(pictures[1], pictures[0]) << shot[1];
  }
}

// A BIN/CUE image with audio tracks: the settings the extraction writes
// name CD audio, and the next start plays the song from the extracted
// tracks. That start also removes the folder a killed extraction left.
TEST_F(DataFolderExtraction, TheImagesAudioTracksPlayAtTheNextStart) {
  const std::string iso = work_ + "/game.iso";
  std::string err;
  ASSERT_EQ(run_tool("xorriso",
                     {"-as", "mkisofs", "-quiet", "-o", iso, "-graft-points", "DIDUDAR=" + demo_ + "/DIDUDAR"}, &err),
            0)
      << err;
  const std::string data = mode1_2352_track(read_file(iso));
  std::string bin = data, cue = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  for (int t = 2; t <= 15; ++t) {
    const size_t sector = bin.size() / 2352;
    char lines[96];
    std::snprintf(lines, sizeof lines, "  TRACK %02d AUDIO\n    INDEX 01 %02zu:%02zu:%02zu\n", t, sector / 4500,
                  sector / 75 % 60, sector % 75);
    cue += lines;
    bin += pattern_bytes(20 * 2352, static_cast<uint32_t>(t));
  }
  ASSERT_TRUE(write_bytes(work_ + "/game.bin", bin));
  ASSERT_TRUE(write_bytes(work_ + "/game.cue", cue));
  fake_zenity(work_ + "/game.cue");

  std::string log;
  tProgramResult r = run_game(&log);
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n" << log;
  EXPECT_NE(log.find("ExtractDIDUDAR: installed '" + root_ + "/audio'"), std::string::npos) << log;
  const std::string settings = read_file(root_ + "/DIDUDAR/ZANTOR.INI");
  EXPECT_NE(settings.find("MusicSource=CD\n"), std::string::npos) << settings;

  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = root_ + "/.zantor-extract-" + std::to_string(gone) + "-Ab12Cd";
  ASSERT_EQ(mkdir(stale.c_str(), 0777), 0);
  run_program(private_x_display(),
              {"-s", "-screen 0 1024x768x24", "sh", "-c", UNTIL_LOGGED, "driver", work_ + "/next.log",
               "race: under way", work_ + "/next-code", ZANTOR_BINARY, "--quindlet-root", root_, "--no-crash-handler"},
              "", {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + work_ + "/played.raw"}, 120);
  const std::string next = read_file(work_ + "/next.log");
  EXPECT_EQ(read_file(work_ + "/next-code"), "0\n") << next;
  EXPECT_NE(next.find("Started CD audio track '../audio/track"), std::string::npos) << next;
  EXPECT_EQ(next.find("MIDIStartSong"), std::string::npos) << next;
  struct stat st;
  EXPECT_NE(stat(stale.c_str(), &st), 0) << next;
}

TEST_F(DataFolderExtraction, AHostileImageEndsTheRunWithTheMissingFolderMessage) {
  // A file whose name climbs out of the output folder.
  const std::string tree = work_ + "/tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((tree + "/DIDUDAR").c_str(), 0777), 0);
  ASSERT_TRUE(write_bytes(tree + "/DIDUDAR/zzzzzzzzzzzzzzzz", "escapee"));
  const std::string iso = work_ + "/hostile.iso";
  std::string err;
  ASSERT_EQ(run_tool("xorriso", {"-as", "mkisofs", "-quiet", "-o", iso, tree}, &err), 0) << err;
  std::string image = read_file(iso);
  const size_t at = image.find("zzzzzzzzzzzzzzzz");
  ASSERT_NE(at, std::string::npos);
  image.replace(at, 16, "../../../../ESC1");
  ASSERT_TRUE(write_bytes(iso, image));
  fake_zenity(iso);

  std::string log;
  tProgramResult r = run_game(&log);
  EXPECT_EQ(r.exit_code, 1) << r.err << "\n" << log;
  EXPECT_NE(log.find("refused '/DIDUDAR/../../../../ESC1'"), std::string::npos) << log;
  EXPECT_NE(log.find("The folder DIDUDAR does not exist."), std::string::npos) << log;
  EXPECT_NE(read_file(work_ + "/zenity-boxes").find("--text\nThe folder DIDUDAR does not exist.\n"), std::string::npos);
  EXPECT_EQ(tree_entries(root_), std::vector<std::string>{});
  for (std::string up = root_; up.size() > 1; up = up.substr(0, up.rfind('/'))) {
    struct stat st;
    EXPECT_NE(stat((up + "/ESC1").c_str(), &st), 0) << up;
  }
}

}  // namespace
