// The command line of the real program: usage text, every option's error and
// the cross-checks, each with its exact message and exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/run_program.h"

// Compared character by character, so the uneven spacing is part of the expected output and must
// change together with the program's. The entries for --vr-fake-input and --vr-freeze-from are
// split over two literals with no newline between them, so the rest prints on the same line; a
// "\n" added there would break the comparison.
static const char* kUsageBody =
    "options:\n"
    " -h, --help             show this help message and exit\n"
    " --quindlet-root DIR    specify Quindlet data directory\n"
    " --midi-root DIR        specify midi data directory\n"
    " --player1name NAME     set player 1 name (letters, digits, spaces; max 8 chars)\n"
    " --local-ip IP          legacy local IPv4 address to advertise\n"
    " --port N               UDP port to bind (default: 7777)\n"
    "                        modern clients choose a free port unless specified\n"
    " --peer IP:PORT         pre-configure a peer for direct connection\n"
    " --rendezvous HOST[:PORT] rendezvous server (default: localhost:7778)\n"
    " --net-slot N           network slot index; use -1 to join as client\n"
    " --net-mode MODE        multiplayer transport: legacy or modern (default)\n"
    " --net-local-players N  local players on a modern node: 1 or 2\n"
    " --no-crash-handler     disable crash dump generation for this run\n"
    " --snapshot REPLAY      headless replay-capture mode (writes indexed PNGs)\n"
    " --snapshot-scene NAME render a headless named scene snapshot\n"
    " --frames N[,M,...]     replay-frame indices to capture (--snapshot only)\n"
    " --out DIR              output directory for snapshot PNGs (--snapshot only)\n"
    " --gpu-parity BACKEND   run F-S1 parity (vulkan, direct3d12, or metal)\n"
    " --vr                    boot into VR mode at the main menu (windowless GPU device)\n"
    " --vr-demo               with --vr: run the attract-mode demo instead of the menu\n"
    " --vr-frames N           with --vr: quit cleanly after N stereo frames (default: run until closed)\n"
    " --vr-meters-to-world V  with --vr: world units per meter (default: derived from the car model)\n"
    " --vr-fake-head          with --vr: scripted head-pose sweep instead of the headset pose (testing)\n"
    " --vr-menu               with --vr: boot to the main menu instead of the intro replay; a small\n"
    "                         desktop window takes keyboard focus (menus stay black in the headset)\n"
    " --vr-fake-input         with --vr-menu: scripted VR controller input (menus, a short race, safety exit; "
    "testing)\n"
    " --vr-eye-dump-dir DIR   with --vr: write each eye's rendered frame to DIR as PNG every 90 frames\n"
    " --vr-eye-dump-every N   with --vr-eye-dump-dir: dump every N presented frames instead of 90\n"
    " --vr-eye-dump-from F    with --vr-eye-dump-dir: no dumps before presented frame F\n"
    " --vr-freeze-from F      with --vr: freeze game ticks from presented frame F, so only the head moves "
    "(testing)\n"
    " --track-path PATH       load a track directly from an absolute path\n"
    " --track-asset-root DIR  resolve direct-track assets from this document root first\n"
    " --track-fallback-root DIR  override the direct-track DIDUDAR fallback root\n"
    " --verify-track-state    seed populated community state and verify it is preserved\n"
    " --track-reload-malformed PATH  add a rejected path to the direct-load soak\n"
    " --track-reload-cycles N repeat valid/malformed/valid reload checks\n";

// The first line is put together at run time because it contains the path in ZANTOR_BINARY. The
// chain starts from a std::string, since + does not join two plain string literals. The two
// newlines leave one blank line before the options.
static std::string usage() { return std::string("usage: ") + ZANTOR_BINARY + " [options]\n\n" + kUsageBody; }

// Asking for help is a success: the text goes to stdout and stderr stays empty. An unknown word
// gives the same text on stderr with exit code 1, as the next test checks.
TEST(CommandLine, HelpPrintsTheUsageAndExitsZero) {
  for (const char* flag : {"-h", "--help"}) {
    tProgramResult r = run_zantor({flag});
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_EQ(r.out, usage()) << flag;
    EXPECT_EQ(r.err, "");
  }
  // Help before a bad option wins; a bad option before help fails first.
  tProgramResult first = run_zantor({"-h", "--bogus"});
  EXPECT_EQ(first.exit_code, 0);
  // Port 0 is below the lowest accepted port, 1, and is refused while the words are read from left
  // to right, so the -h behind it has no effect.
  tProgramResult later = run_zantor({"--port", "0", "-h"});
  EXPECT_EQ(later.exit_code, 1);
}

// Here the usage text must follow the error. The cases in kErrorCases require the message and its
// newline with nothing behind them, so an option's own error must not print the usage as well.
TEST(CommandLine, UnknownWordPrintsMessageThenUsageOnStderr) {
  tProgramResult r = run_zantor({"--bogus"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: Unknown argument '--bogus'\n" + usage());
}

// One failing command line and what it must print. Rows for a limited value lie just outside its
// limits: --track-reload-cycles accepts 1 to 1000, so its rows use 0 and 1001. A row must hold no
// other mistake that the program would report earlier, since a single error is expected.
struct tErrorCase {
  // One element per word after the program's name. An empty element is not the same as a missing
  // one: --player1name with "" fails for lacking a letter or digit, while --player1name alone
  // fails for needing an argument.
  std::vector<std::string> args;
  // Without the closing newline, which the test adds when it compares. It points to a string
  // literal, so nothing has to free it.
  const char* message;
};

// Every case ends before start-up with exit code 1 and exactly this line.
static const tErrorCase kErrorCases[] = {
    {{"--quindlet-root"}, "ERROR: '--quindlet-root' needs an argument"},
    {{"--midi-root"}, "ERROR: '--midi-root' needs an argument"},
    {{"--player1name"}, "ERROR: '--player1name' needs an argument"},
    {{"--player1name", "   "}, "ERROR: '--player1name' must contain at least one letter or digit"},
    {{"--player1name", "----"}, "ERROR: '--player1name' must contain at least one letter or digit"},
    {{"--player1name", ""}, "ERROR: '--player1name' must contain at least one letter or digit"},
    {{"--local-ip"}, "ERROR: '--local-ip' needs an argument"},
    {{"--port"}, "ERROR: '--port' needs an argument"},
    {{"--port", "0"}, "ERROR: '--port' must be 1-65535"},
    {{"--port", "65536"}, "ERROR: '--port' must be 1-65535"},
    {{"--port", "12ab"}, "ERROR: '--port' must be 1-65535"},
    {{"--peer"}, "ERROR: '--peer' needs an argument"},
    {{"--peer", "10.0.0.1"}, "ERROR: '--peer' expects IP:PORT format"},
    {{"--peer", "10.0.0.1:0"}, "ERROR: '--peer' port must be 1-65535"},
    {{"--peer", "10.0.0.1:70000"}, "ERROR: '--peer' port must be 1-65535"},
    {{"--net-slot"}, "ERROR: '--net-slot' needs an argument"},
    {{"--net-slot", "abc"}, "ERROR: '--net-slot' expects an integer"},
    {{"--net-slot", "99999999999999999999"}, "ERROR: '--net-slot' expects an integer"},
    {{"--net-slot", "7x"}, "ERROR: '--net-slot' expects an integer"},
    {{"--rendezvous"}, "ERROR: '--rendezvous' expects a hostname or IP[:PORT]"},
    {{"--rendezvous", "host:99999"}, "ERROR: '--rendezvous' expects a hostname or IP[:PORT]"},
    {{"--net-mode"}, "ERROR: '--net-mode' needs an argument"},
    {{"--net-mode", "tcp"}, "ERROR: '--net-mode' expects legacy or modern"},
    {{"--net-local-players"}, "ERROR: '--net-local-players' needs an argument"},
    {{"--net-local-players", "3"}, "ERROR: '--net-local-players' expects 1 or 2"},
    {{"--snapshot"}, "ERROR: '--snapshot' needs an argument"},
    {{"--snapshot-scene"}, "ERROR: '--snapshot-scene' needs an argument"},
    {{"--frames"}, "ERROR: '--frames' needs an argument"},
    {{"--frames", "1,-2"}, "ERROR: '--frames' must be a comma-separated list of non-negative integers"},
    {{"--frames", "1x"}, "ERROR: '--frames' must be a comma-separated list of non-negative integers"},
    {{"--frames", ", ,"}, "ERROR: '--frames' must be a comma-separated list of non-negative integers"},
    {{"--out"}, "ERROR: '--out' needs an argument"},
    {{"--out", std::string(256, 'o')}, "ERROR: '--out' is longer than 255 characters"},
    // A relative folder is taken from the working folder: it must fit as an absolute path.
    {{"--out", std::string(255, 'o')}, "ERROR: '--out' as an absolute path is longer than 255 characters"},
    {{"--quindlet-root", std::string(260, 'q')}, "ERROR: '--quindlet-root' is longer than 259 characters"},
    {{"--quindlet-root", std::string(259, 'q')},
     "ERROR: '--quindlet-root' as an absolute path is longer than 259 characters"},
    {{"--gpu-parity"}, "ERROR: '--gpu-parity' needs an argument"},
    {{"--gpu-parity", "opengl"}, "ERROR: '--gpu-parity' expects vulkan, direct3d12, or metal"},
    {{"--vr-frames"}, "ERROR: '--vr-frames' needs an argument"},
    {{"--vr-frames", "10x"}, "ERROR: '--vr-frames' expects a non-negative integer"},
    {{"--vr-frames", "-1"}, "ERROR: '--vr-frames' expects a non-negative integer"},
    {{"--vr-meters-to-world"}, "ERROR: '--vr-meters-to-world' needs an argument"},
    {{"--vr-meters-to-world", "0"},
     "ERROR: '--vr-meters-to-world' expects a positive finite number (at most about 3.4e38)"},
    {{"--vr-meters-to-world", "inf"},
     "ERROR: '--vr-meters-to-world' expects a positive finite number (at most about 3.4e38)"},
    {{"--vr-meters-to-world", "3.5e38"},
     "ERROR: '--vr-meters-to-world' expects a positive finite number (at most about 3.4e38)"},
    {{"--vr-eye-dump-dir"}, "ERROR: '--vr-eye-dump-dir' needs an argument"},
    {{"--vr-eye-dump-dir", std::string(260, 'd')}, "ERROR: '--vr-eye-dump-dir' path is too long"},
    {{"--vr-eye-dump-every"}, "ERROR: '--vr-eye-dump-every' needs an argument"},
    {{"--vr-eye-dump-every", "0"}, "ERROR: '--vr-eye-dump-every' expects a positive integer"},
    {{"--vr-eye-dump-from"}, "ERROR: '--vr-eye-dump-from' needs an argument"},
    {{"--vr-eye-dump-from", "-1"}, "ERROR: '--vr-eye-dump-from' expects a non-negative integer"},
    {{"--vr-freeze-from"}, "ERROR: '--vr-freeze-from' needs an argument"},
    {{"--vr-freeze-from", "x"}, "ERROR: '--vr-freeze-from' expects a non-negative integer"},
    {{"--track-path"}, "ERROR: '--track-path' needs an argument"},
    {{"--track-asset-root"}, "ERROR: '--track-asset-root' needs an argument"},
    {{"--track-fallback-root"}, "ERROR: '--track-fallback-root' needs an argument"},
    {{"--track-reload-malformed"}, "ERROR: '--track-reload-malformed' needs a path and accepts at most 8 paths"},
    {{"--track-reload-malformed", "1", "--track-reload-malformed", "2", "--track-reload-malformed", "3",
      "--track-reload-malformed", "4", "--track-reload-malformed", "5", "--track-reload-malformed", "6",
      "--track-reload-malformed", "7", "--track-reload-malformed", "8", "--track-reload-malformed", "9"},
     "ERROR: '--track-reload-malformed' needs a path and accepts at most 8 paths"},
    {{"--track-reload-cycles"}, "ERROR: '--track-reload-cycles' needs an argument"},
    {{"--track-reload-cycles", "0"}, "ERROR: '--track-reload-cycles' expects 1-1000"},
    {{"--track-reload-cycles", "1001"}, "ERROR: '--track-reload-cycles' expects 1-1000"},
    {{"--track-reload-cycles", "5x"}, "ERROR: '--track-reload-cycles' expects 1-1000"},
    {{"--track-reload-cycles", "three"}, "ERROR: '--track-reload-cycles' expects 1-1000"},
    // Cross-checks, in their order.
    {{"--vr", "--snapshot", "r.gss"}, "ERROR: '--vr' cannot be combined with '--snapshot' or '--snapshot-scene'"},
    {{"--vr-demo", "--snapshot-scene", "s"},
     "ERROR: '--vr' cannot be combined with '--snapshot' or '--snapshot-scene'"},
    {{"--vr-menu"}, "ERROR: '--vr-menu' requires '--vr'"},
    {{"--vr", "--vr-menu", "--vr-demo"}, "ERROR: '--vr-menu' cannot be combined with '--vr-demo'"},
    {{"--vr", "--track-path", "/t.trk", "--vr-fake-input"},
     "ERROR: '--vr-fake-input' requires '--vr-menu' (or '--vr' without '--vr-demo')"},
    {{"--vr-fake-input"}, "ERROR: '--vr-fake-input' requires '--vr-menu' (or '--vr' without '--vr-demo')"},
    {{"--local-ip", "10.0.0.2"}, "ERROR: '--local-ip' is only available in legacy mode"},
    {{"--peer", "bad host:7000"}, "ERROR: invalid modern peer address"},
    {{"--gpu-parity", "vulkan", "--track-path", "/t.trk"},
     "ERROR: '--gpu-parity' cannot be combined with snapshot, track-path, or vr mode"},
    {{"--verify-track-state"}, "ERROR: direct-track verification options require '--track-path'"},
    {{"--track-reload-cycles", "3"}, "ERROR: direct-track verification options require '--track-path'"},
    {{"--track-path", "/t.trk", "--track-fallback-root", "/f"},
     "ERROR: '--track-fallback-root' requires '--track-asset-root'"},
    {{"--track-path", "/t.trk", "--track-reload-cycles", "2"},
     "ERROR: the reload soak requires malformed paths and a cycle count"},
    {{"--track-path", "/t.trk", "--track-reload-malformed", "/m.trk"},
     "ERROR: the reload soak requires malformed paths and a cycle count"},
    {{"--snapshot", "", "--frames", "1", "--out", "o"}, "ERROR: '--snapshot' requires a replay filename"},
    {{"--snapshot-scene", "", "--frames", "1", "--out", "o"}, "ERROR: '--snapshot-scene' requires a scene name"},
    {{"--snapshot-scene", "menu", "--out", "o"}, "ERROR: snapshot mode requires '--frames N[,M,...]'"},
    {{"--snapshot", "r.gss", "--frames", "1"}, "ERROR: snapshot mode requires '--out DIR'"},
};

TEST(CommandLine, EachFailureHasItsMessageAndExitCodeOne) {
  for (const tErrorCase& c : kErrorCases) {
    tProgramResult r = run_zantor(c.args);
    std::string shown;
    // The label for a failure. Words over 40 characters are cut to their first 40 plus "...", so a
    // path of 260 letters shows as 43 characters; the program still gets it in full.
    for (const std::string& a : c.args) shown += (a.size() > 40 ? a.substr(0, 40) + "..." : a) + " ";
    EXPECT_EQ(r.exit_code, 1) << shown;
    // The whole of stderr is compared, so a second error line, a warning or the usage text would
    // fail the row even when the right message is there.
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// The eye-dump folder is made at start-up (the folders above it too); a
// path that is no folder, or under a file, ends the run with its reason.
TEST(CommandLine, VrEyeDumpFolderIsMadeOrRefused) {
  // Holds the blocking file and the folders that the later runs must make. Those folders must not
  // be here beforehand, or the checks that they exist would prove nothing.
  const std::string dir = make_temp_dir("vr-eye-dump-option");
  // An ordinary file that stands in the way in two forms: as the dump folder itself, and as a
  // parent of it.
  const std::string file = dir + "/a-file";
  FILE* f = std::fopen(file.c_str(), "wb");
  // ASSERT leaves the test at once: fclose must not get a null pointer, and without the file the
  // first two refusals would not come about.
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The first two messages are known to the last character. The third is given only up to its
  // opening bracket, so the reason inside it may differ from system to system.
  const struct {
    std::string sPath;
    std::string sMessage;  // the error line, or its start
  } refused[] = {
      {file, "ERROR: '--vr-eye-dump-dir' '" + file + "' is not a folder\n"},
      {file + "/eyes/left",
       "ERROR: '--vr-eye-dump-dir' '" + file + "/eyes/left' cannot be made: '" + file + "' is not a folder\n"},
      {"/proc/zantor-eyes", "ERROR: '--vr-eye-dump-dir' '/proc/zantor-eyes' cannot be made ("},
  };
  for (const auto& c : refused) {
    tProgramResult r = run_zantor({"--vr", "--vr-eye-dump-dir", c.sPath});
    EXPECT_EQ(r.exit_code, 1) << c.sPath;
    // Compares only as many characters as the expected text has. If stderr is shorter, substr
    // returns what there is and the check fails without an exception.
    EXPECT_EQ(r.err.substr(0, c.sMessage.size()), c.sMessage) << r.err;
    EXPECT_EQ(r.out, "") << c.sPath;
  }
  // Made, then the run goes on to its next check (here one that ends it).
  const std::string made = dir + "/eyes/left-and-right";
  // Neither "eyes" nor the folder in it exists yet, so two levels must be made. --gpu-parity
  // conflicts with --vr, which ends the run with a known error instead of entering VR mode. If the
  // folder step moved behind that check, the folder would be missing and the test would fail.
  tProgramResult r = run_zantor({"--vr", "--vr-eye-dump-dir", made, "--gpu-parity", "metal"});
  EXPECT_EQ(r.err, "ERROR: '--gpu-parity' cannot be combined with snapshot, track-path, or vr mode\n");
  // Asks the file system itself, since the conflict message would be the same if no folder had
  // been made.
  EXPECT_TRUE(std::filesystem::is_directory(made)) << r.err;
  // A relative folder is made from the folder the program started in.
  r = run_zantor({"--vr", "--vr-eye-dump-dir", "relative/eyes", "--gpu-parity", "metal"}, dir);
  EXPECT_EQ(r.err, "ERROR: '--gpu-parity' cannot be combined with snapshot, track-path, or vr mode\n");
  // Looked up under dir, the second argument of run_zantor, and not under the test's own working
  // folder. A program that changed folder before resolving the path would put it elsewhere.
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/relative/eyes")) << r.err;
}

// The accepted side of the limits in kErrorCases: port 65535 passes here and 65536 fails there.
// The --out value is a slash and 254 letters, 255 characters and already absolute, so it just
// fits; 255 letters without a slash fail because the working folder is added in front. --frames
// takes blanks, an empty entry and numbers out of order, but fails on a list with no number at
// all. A name may hold a dash if it has a letter or digit too.
TEST(CommandLine, AcceptedEdgeValuesPassTheParser) {
  // Each of these parses; --gpu-parity then runs the parity checks, which
  // proves that parsing and the cross-checks before it went through (on a
  // back end this machine lacks, so that they end at once).
  const std::vector<std::vector<std::string>> accepted = {
      {"--port", "65535"},
      {"--port", "1"},
      {"--peer", "fe80::1:7000"},
      {"--vr-eye-dump-from", "0"},
      {"--vr-frames", "0"},
      {"--player1name", "a-b c"},
      {"--net-slot", "-1"},
      {"--net-mode", "legacy", "--local-ip", "10.0.0.2"},
      {"--rendezvous", "example.org:9000"},
      {"--frames", "3, 1,,2"},
      {"--out", "/" + std::string(254, 'o')},
  };
  // Taken by value, since the loop adds two words to each row and the table is const.
  for (std::vector<std::string> args : accepted) {
    // Added at the end, so the option under test and its value are read first. A row may name
    // --frames, --out or --vr-frames, but not --snapshot, --track-path or --vr, which turn on a
    // mode that parity refuses.
    args.push_back("--gpu-parity");
    args.push_back("metal");
    tProgramResult r = run_zantor(args);
    // Other text on stderr is allowed and the exit code is not checked, so the outcome of the
    // parity run itself does not count. The label relies on each row having at least two words.
    EXPECT_EQ(r.err.find("ERROR:"), std::string::npos) << args[0] << " " << args[1] << ": " << r.err;
  }
}
