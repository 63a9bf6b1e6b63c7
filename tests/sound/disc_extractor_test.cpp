// The disc-image extractor on real images that the tests make: ISO images
// written by xorriso and genisoimage, BIN/CUE sheets of one and of several
// files, a cdrdao TOC, and images whose directory records were patched to
// attack the folder they are extracted into.
#include "sound/disc_extractor.h"

#include <SDL3/SDL_log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound.h"
#include "tests/sound/disc_image_fixtures.h"
#include "tests/support/run_program.h"

namespace {

// Collects SDL's log lines while it lives.
class LogCapture {
 public:
  // The running output function and its user pointer are saved before the new one is set, so that
  // the destructor can put both back. SDL then holds a raw pointer to text_, which ties the
  // capture to its address: it must not be copied or moved while it is installed. The lambda
  // captures nothing, as it has to convert to a plain C function pointer, and reaches the string
  // through the user pointer. Category and priority are dropped, and a line end is added to each
  // message, which tests comparing the whole text have to count in.
  LogCapture() {
    SDL_GetLogOutputFunction(&previous_, &previous_user_);
    SDL_SetLogOutputFunction(
        [](void* user, int, SDL_LogPriority, const char* message) {
          *static_cast<std::string*>(user) += std::string(message) + "\n";
        },
        &text_);
  }
  // The body of a destructor runs before the members are destroyed, so SDL lets go of text_ while
  // the string still exists. Captures that overlap must end in the reverse order of their making,
  // since each one restores what it found.
  ~LogCapture() { SDL_SetLogOutputFunction(previous_, previous_user_); }
  // The reference shows the live string: it grows with later log lines and is valid only as long
  // as the capture itself.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  SDL_LogOutputFunction previous_ = nullptr;
  void* previous_user_ = nullptr;
};

// Both writers are needed, because the tests rely on xorriso for Rock Ridge names and on
// genisoimage for plain and Joliet volumes.
bool has_tools() { return !program_path("xorriso").empty() && !program_path("genisoimage").empty(); }

// A folder of its own for each test, removed at the end.
class DiscImage : public ::testing::Test {
 protected:
  // A skip or a failed assertion returns from here at once and the test body is not run, but
  // googletest still calls TearDown, then possibly with sandbox_ empty. The three folders are
  // siblings under the sandbox, so a file put directly into sandbox_ counts as lying outside the
  // image's folder, and a stray write next to out_ still lands where a listing of the sandbox
  // shows it.
  void SetUp() override {
    if (!has_tools()) GTEST_SKIP() << "needs xorriso and genisoimage";
    sandbox_ = make_temp_dir("disc");
    ASSERT_FALSE(sandbox_.empty());
    src_ = sandbox_ + "/src";
    image_ = sandbox_ + "/image";
    out_ = sandbox_ + "/out";
    for (const std::string& d : {src_, image_, out_}) ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  }
  void TearDown() override { remove_tree(sandbox_); }

  // Packs whatever src_ holds at the moment of the call and returns the image as bytes, which the
  // tests then patch or wrap into raw sectors. xorriso understands these options only after "-as
  // mkisofs", while genisoimage takes them directly. A failure is reported with EXPECT because the
  // ASSERT macros cannot be used in a function that returns a value.
  std::string iso_of_tree(const std::string& tool, std::vector<std::string> flags) {
    const std::string iso = sandbox_ + "/tree.iso";
    std::vector<std::string> args;
    if (tool == "xorriso") args = {"-as", "mkisofs"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), {"-quiet", "-o", iso, src_});
    std::string err;
    EXPECT_EQ(run_tool(tool, args, &err), 0) << err;
    std::string bytes = read_file(iso);
    // The file is deleted once it is in memory, so that later listings of the sandbox do not
    // contain it.
    std::remove(iso.c_str());
    return bytes;
  }

  std::string sandbox_, src_, image_, out_;
};

// Names of the WAV files in the output's audio folder, with their bytes.
std::map<std::string, std::string> wav_files(const std::string& out) { return tree_files(out + "/audio"); }

// Builds the value that wav_files is compared with: the digest of the header and samples together,
// so a wrong header fails the test as surely as wrong audio. The header depends on the sample size
// alone.
std::string wav_of(const std::string& samples) {
  return digest(expected_wav_header(static_cast<uint32_t>(samples.size())) + samples);
}

// Turns a sector count into the minutes:seconds:frames form of CUE and TOC files, with 75 frames
// to a second and 4500 to a minute. For example, 4649 gives 4649 / 4500 = 1 minute, 4649 / 75 =
// 61, which modulo 60 is 1 second, and 4649 % 75 = 74 frames, so "01:01:74".
std::string msf(size_t frames) {
  char text[64];
  std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", frames / 4500, frames / 75 % 60, frames % 75);
  return text;
}

// A single-file CUE image: one BIN named `bin` holding the data track and
// the audio tracks 2 (`a`) and 3 (`b`), and "game.cue" naming it; the CUE's
// path.
std::string write_single_file_cue(const std::string& dir, const std::string& bin, const std::string& iso,
                                  const std::string& a, const std::string& b) {
  const std::string data = mode1_2352_track(iso);
  write_bytes(dir + "/" + bin, data + a + b);
  // The positions in the sheet are sector offsets from the start of the BIN, so each part has to
  // be a whole number of 2352-byte sectors or the tracks after it would start in mid-sector. With
  // 200 sectors of data and 100 of `a`, track 2 starts at 00:02:50 and track 3 at sector 300,
  // which is 00:04:00. No length is given for track 3, which runs to the end of the file.
  const size_t d = data.size() / 2352, sa = a.size() / 2352;
  write_bytes(dir + "/game.cue", "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n" +
                                     "  TRACK 02 AUDIO\n    INDEX 01 " + msf(d) + "\n  TRACK 03 AUDIO\n    INDEX 01 " +
                                     msf(d + sa) + "\n");
  return dir + "/game.cue";
}

TEST_F(DiscImage, ExtractsTheDataFolderAndAudioTracksFromEveryImageKind) {
  struct tCase {
    // More than a label: the loop below looks for "genisoimage -J" in this text to decide which
    // tool and flags make the image, so rewording a case can change what it tests.
    const char* name;
    bool plain_names;  // the tree has 8.3 upper-case names; compare without case
    size_t audio_a;    // sectors of audio track 2 (0: no audio)
    const char* path;  // the way it went, as the log says
    // Writes the image into the image folder; the path to open.
    std::function<std::string(const std::string& dir, const std::string& iso, const std::string& a,
                              const std::string& b)>
        make;
  };
  // The length in sectors of audio track 3 wherever a case has audio. It differs from both lengths
  // used for track 2, so tracks that were swapped or cut at the wrong place also come out with the
  // wrong size.
  const size_t B = 75;
  const tCase cases[] = {
      {"ISO with Rock Ridge (xorriso)", false, 0, "ExtractDirFromIso: reading '/DIDUDAR'",
       [](const std::string& dir, const std::string& iso, const std::string&, const std::string&) {
         write_bytes(dir + "/game.iso", iso);
         return dir + "/game.iso";
       }},
      {"plain ISO 9660 (genisoimage, names with ;1)", true, 0, "ExtractDirFromIso: reading '/DIDUDAR'",
       [](const std::string& dir, const std::string& iso, const std::string&, const std::string&) {
         // The upper-case extension is deliberate test input: the image has to be recognised as an
         // ISO without regard to case.
         write_bytes(dir + "/GAME.ISO", iso);
         return dir + "/GAME.ISO";
       }},
      {"Joliet ISO (genisoimage -J)", false, 0, "ExtractDirFromIso: reading '/DIDUDAR'",
       [](const std::string& dir, const std::string& iso, const std::string&, const std::string&) {
         write_bytes(dir + "/game.iso", iso);
         return dir + "/game.iso";
       }},
      {"single-file CUE, audio track of 3000 sectors", false, 3000, "ExtractDIDUDAR: image opened successfully",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         return write_single_file_cue(dir, "game.bin", iso, a, b);
       }},
      {"multi-file CUE, two audio tracks in one BIN", false, 100,
       "ExtractDIDUDAR: detected multi-file CUE with 3 tracks",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         // File names with spaces and brackets, CRLF line ends and two tracks sharing one BIN.
         // Track 3 has an INDEX 00 two sectors ahead of its INDEX 01: with 100 sectors in `a`
         // these are 00:01:23 and 00:01:25. The expected track02.wav holds all of `a`, so a track
         // must run up to the INDEX 01 of the next one, not to its INDEX 00.
         write_bytes(dir + "/Game (Track 1).bin", mode1_2352_track(iso));
         write_bytes(dir + "/Game (Track 2).bin", a + b);
         write_bytes(dir + "/Game.cue",
                     "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                     "FILE \"Game (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                     "  TRACK 03 AUDIO\r\n    INDEX 00 " +
                         msf(a.size() / 2352 - 2) + "\r\n    INDEX 01 " + msf(a.size() / 2352) + "\r\n");
         return dir + "/Game.cue";
       }},
      {"single-file CUE naming a BIN of another name", false, 100, "ExtractDIDUDARFromMultiFileCue: using track 1",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         // The sheet is game.cue but the BIN is "Game Disc.bin". The expected log line shows that
         // such a sheet goes through the multi-file code although it names one file only.
         return write_single_file_cue(dir, "Game Disc.bin", iso, a, b);
       }},
      {"multi-file CUE with a MODE1/2048 data track", false, 100, "ExtractDirFromIso: reading '/DIDUDAR'",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         // A MODE1/2048 track holds bare user data, so the ISO bytes are written as they are,
         // without the raw sector framing of mode1_2352_track. The sheet also leaves out the
         // quotes and the leading zeros, to hold the parser to the looser spelling.
         write_bytes(dir + "/data.bin", iso);
         write_bytes(dir + "/audio.bin", a + b);
         write_bytes(dir + "/game.cue",
                     "FILE data.bin BINARY\n TRACK 1 MODE1/2048\n  INDEX 1 00:00:00\n"
                     "FILE audio.bin BINARY\n TRACK 2 AUDIO\n  INDEX 1 00:00:00\n TRACK 3 AUDIO\n  INDEX 1 " +
                         msf(a.size() / 2352) + "\n");
         return dir + "/game.cue";
       }},
      {"single-file CUE with a byte-order mark", false, 100,
       "starts with a byte-order mark, which libcdio does not read",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         const std::string cue = write_single_file_cue(dir, "game.bin", iso, a, b);
         // The sheet is read in full before write_bytes is entered, so putting the mark in front
         // of it and writing it back to the same path loses nothing.
         write_bytes(cue, "\xEF\xBB\xBF" + read_file(cue));
         return cue;
       }},
      {"multi-file CUE with a byte-order mark", false, 100, "ExtractDIDUDAR: detected multi-file CUE with 3 tracks",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         write_bytes(dir + "/data.bin", mode1_2352_track(iso));
         write_bytes(dir + "/a.bin", a);
         write_bytes(dir + "/b.bin", b);
         // The literal is split right after the mark because the F of FILE is a hexadecimal digit:
         // joined together, it would be taken as part of the \xBF escape. Here each track has a
         // file of its own, so each one starts at 00:00:00.
         write_bytes(dir + "/game.cue",
                     "\xEF\xBB\xBF" "FILE \"data.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                     "FILE \"a.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                     "FILE \"b.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n");
         return dir + "/game.cue";
       }},
      {"multi-file CUE whose audio tracks are WAVE files: no audio folder", false, 0,
       "ExtractAudioTracksFromCue: track 2 is not a binary file, skipping",
       [](const std::string& dir, const std::string& iso, const std::string&, const std::string&) {
         write_bytes(dir + "/data.bin", mode1_2352_track(iso));
         // One sector of silence in a valid WAV file. The case sets audio_a to 0, so the test
         // expects the track to be skipped, no audio folder to appear, and the data folder to be
         // installed all the same.
         write_bytes(dir + "/track02.wav", expected_wav_header(2352) + std::string(2352, '\0'));
         write_bytes(dir + "/game.cue",
                     "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                     "FILE \"track02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
         return dir + "/game.cue";
       }},
      {"cdrdao TOC", false, 100, "ExtractDIDUDAR: image opened successfully",
       [](const std::string& dir, const std::string& iso, const std::string& a, const std::string& b) {
         const std::string data = mode1_2352_track(iso);
         write_bytes(dir + "/disc.bin", data + a + b);
         // Unlike a CUE sheet, the TOC gives a start and a length for each audio track, so the
         // length of `b` is needed here too.
         const size_t d = data.size() / 2352, sa = a.size() / 2352, sb = b.size() / 2352;
         write_bytes(dir + "/disc.toc",
                     "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"disc.bin\"\nTRACK AUDIO\nFILE \"disc.bin\" " + msf(d) + " " +
                         msf(sa) + "\nTRACK AUDIO\nFILE \"disc.bin\" " + msf(d + sa) + " " + msf(sb) + "\n");
         return dir + "/disc.toc";
       }},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All three folders are made anew for each case; output left by the case before could
    // otherwise satisfy the checks of one that extracted nothing.
    remove_tree(src_);
    remove_tree(image_);
    remove_tree(out_);
    for (const std::string& d : {src_, image_, out_}) ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    write_test_tree(src_, c.plain_names);
    const std::string name = c.name;
    // The -J case is told by its name and gets Joliet names, the case with plain_names gets a bare
    // ISO 9660 volume, and the rest get Rock Ridge from xorriso. The order matters, since the name
    // is tested before plain_names.
    const std::string iso = name.find("genisoimage -J") != std::string::npos ? iso_of_tree("genisoimage", {"-J"})
                            : c.plain_names                                  ? iso_of_tree("genisoimage", {})
                                                                             : iso_of_tree("xorriso", {});
    ASSERT_FALSE(iso.empty());
    // Different seeds give the two tracks different contents, so that track02.wav and track03.wav
    // cannot be mistaken for each other. Without audio both strings stay empty, and the makers of
    // those cases ignore them.
    const std::string a = c.audio_a ? pattern_bytes(c.audio_a * 2352, 20) : "";
    const std::string b = c.audio_a ? pattern_bytes(B * 2352, 21) : "";
    const std::string path = c.make(image_, iso, a, b);
    // Listed after the image is made and before the extraction, so that a temporary file left
    // beside the player's image shows up as a difference.
    const std::vector<std::string> image_before = tree_entries(image_);

    LogCapture log;
    ExtractDIDUDAR(path.c_str(), out_.c_str());

    EXPECT_EQ(
        tree_difference(tree_files(out_ + "/DIDUDAR", c.plain_names), tree_files(src_ + "/DIDUDAR", c.plain_names)), "")
        << log.text();
    struct stat st;
    EXPECT_EQ(stat((out_ + "/DIDUDAR/" + (c.plain_names ? "EMPTYDIR" : "EMPTYDIR")).c_str(), &st), 0);
    if (c.audio_a) {
      std::map<std::string, std::string> expected = {{"track02.wav", wav_of(a)}, {"track03.wav", wav_of(b)}};
      EXPECT_EQ(wav_files(out_), expected);
      // 44 bytes is the length of the WAV header: 100 sectors make 100 * 2352 + 44 = 235244 bytes,
      // and 3000 sectors make 7056044.
      EXPECT_EQ(read_file(out_ + "/audio/track02.wav").size(), c.audio_a * 2352 + 44);
    } else {
      EXPECT_EQ(stat((out_ + "/audio").c_str(), &st), -1) << "no audio track was written";
    }
    // Nothing but the data folder and the WAV files is left behind, and
    // nothing at all beside the player's image.
    std::vector<std::string> top;
    // Paths are relative to out_, so an entry without a slash stands at the top level: "audio" is
    // kept and "audio/track02.wav" is dropped. The expected list has DIDUDAR before audio, as
    // upper-case letters sort first.
    for (const std::string& e : tree_entries(out_))
      if (e.find('/') == std::string::npos) top.push_back(e);
    EXPECT_EQ(top, (c.audio_a ? std::vector<std::string>{"DIDUDAR", "audio"} : std::vector<std::string>{"DIDUDAR"}));
    EXPECT_EQ(tree_entries(image_), image_before);
    EXPECT_NE(log.text().find("ExtractDIDUDAR: installed '" + out_ + "/DIDUDAR'"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(c.path), std::string::npos) << log.text();
  }
}

TEST_F(DiscImage, ExistingWavFilesAreKeptAndTheDataFolderStillInstalled) {
  write_test_tree(src_, false);
  const std::string data = mode1_2352_track(iso_of_tree("xorriso", {}));
  const std::string a = pattern_bytes(10 * 2352, 7);
  write_bytes(image_ + "/game.bin", data + a);
  write_bytes(image_ + "/game.cue",
              "FILE \"game.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
              " TRACK 02 AUDIO\n  INDEX 01 " +
                  msf(data.size() / 2352) + "\n");
  ASSERT_EQ(mkdir((out_ + "/audio").c_str(), 0777), 0);
  // Takes all the two-digit names from track00.wav to track99.wav, not just the track02.wav that
  // the sheet would produce. An extraction that dodged to another number would find no free one
  // either, and a replaced file changes the digests held in `before`.
  for (int n = 0; n < 100; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/audio/track%02d.wav", n);
    ASSERT_TRUE(write_bytes(out_ + name, "a track of the player's own"));
  }
  const auto before = wav_files(out_);

  LogCapture log;
  ExtractDIDUDAR((image_ + "/game.cue").c_str(), out_.c_str());
  EXPECT_EQ(wav_files(out_), before);
  EXPECT_NE(log.text().find("kept the existing '" + out_ + "/audio/track02.wav'"), std::string::npos) << log.text();
  EXPECT_EQ(tree_files(out_ + "/DIDUDAR"), tree_files(src_ + "/DIDUDAR"));
}

// While it lives, a named pipe that something waits to read is opened for
// writing and closed again, once a while has passed: a reader stuck in
// open() then goes on (and reads nothing), so that a test of a fault that
// stops the game in open() fails on what the extraction logged instead of
// never ending.
class tPipeRelease {
 public:
  // The thread starts inside this initialiser and uses pipes_ and done_ at once. Members are
  // initialised in the order of their declaration, so thread_ has to stay the last one declared.
  explicit tPipeRelease(std::vector<std::string> pipes) : pipes_(std::move(pipes)), thread_([this] { run(); }) {}
  // The flag is set before the join, or run() would never return. The join waits for the current
  // round to end, which is normally about a tenth of a second, and only then may pipes_ be
  // destroyed.
  ~tPipeRelease() {
    done_ = true;
    thread_.join();
  }

 private:
  void run() {
    for (int waited = 0; !done_; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Rounds 0 to 99 do nothing, so the first attempt comes after 101 sleeps of 100 ms, roughly
      // ten seconds in. An extraction that refuses the pipe is long done by then, and its result
      // owes nothing to this helper. From then on the pipes are tried in each round.
      if (waited < 100) continue;
      for (const std::string& pipe : pipes_) {
        // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open for
        // reading, so this thread cannot get stuck itself. When a reader is waiting, the open
        // succeeds and wakes it, and the close gives it end of file. Without O_CREAT a path that
        // does not exist just fails, so pipes that a case never made may be listed.
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    }
  }
  std::vector<std::string> pipes_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Every file a sheet (or a TOC) names is read only when it is a regular file
// in the image's own folder tree: a named pipe would stop the game in open()
// (an archive can carry one), and a sheet could copy any file the player may
// read into the game's folder.
TEST_F(DiscImage, FilesAnImageNamesAreReadOnlyWhenTheyAreRegularFilesOfItsFolder) {
  write_test_tree(src_, false);
  const std::string data = mode1_2352_track(iso_of_tree("xorriso", {}));
  const std::string a = pattern_bytes(20 * 2352, 30);
  // Lies in the sandbox but beside the image folder, so it is a readable regular file that is
  // refused for its place alone.
  const std::string outside = sandbox_ + "/private.txt";
  ASSERT_TRUE(write_bytes(outside, "a file of the player's own"));
  // A sound data track to which cases add a bad audio track. In those cases the data folder must
  // still be installed, which separates a refused track from a failed extraction.
  const std::string multi_file = "FILE \"data.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n";
  struct tCase {
    const char* what;
    // Null where the case needs no pipe. The pipe need not be the file that the sheet names: with
    // game.bin the sheet names data.bin, and the pipe is found only through the name of the sheet.
    const char* pipe;      // made as a named pipe in the image folder
    std::string image;     // the file opened, in the image folder
    std::string text;      // its text
    bool data_installed;   // the data folder still comes out whole
    std::string expected;  // in the log
  };
  const tCase cases[] = {
      {"the data track is a pipe", "fifo.bin", "game.cue",
       "FILE \"fifo.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\nFILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n"
       "  INDEX 01 00:00:00\n",
       false, "ExtractDIDUDARFromMultiFileCue: failed to open '" + image_ + "/fifo.bin': it is not a regular file"},
      {"an audio track is a pipe", "fifo.bin", "game.cue",
       multi_file + "FILE \"fifo.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n", true,
       "ExtractAudioTracksFromCue: failed to open '" + image_ + "/fifo.bin': it is not a regular file"},
      {"the single file of a sheet is a pipe", "fifo.bin", "game.cue",
       "FILE \"fifo.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n", false,
       "'" + image_ + "/fifo.bin', which '" + image_ + "/game.cue' names, is not read: it is not a regular file"},
      {"the BIN named after the sheet is a pipe", "game.bin", "game.cue",
       "FILE \"data.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n", false,
       "'" + image_ + "/game.bin', which '" + image_ + "/game.cue' names, is not read: it is not a regular file"},
      {"a TOC names a pipe", "fifo.bin", "disc.toc", "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"fifo.bin\"\n", false,
       "'" + image_ + "/fifo.bin', which '" + image_ + "/disc.toc' names, is not read: it is not a regular file"},
      {"an audio track outside the image's folder", nullptr, "game.cue",
       multi_file + "FILE \"" + outside + "\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n", true,
       "ExtractAudioTracksFromCue: failed to open '" + outside + "': it lies outside the image's folder"},
      {"an audio track linked to a file outside", nullptr, "game.cue",
       multi_file + "FILE \"link.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n", true,
       "ExtractAudioTracksFromCue: failed to open '" + image_ + "/link.bin': it lies outside the image's folder"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    remove_tree(image_);
    remove_tree(out_);
    for (const std::string& d : {image_, out_}) ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_TRUE(write_bytes(image_ + "/data.bin", data));
    ASSERT_TRUE(write_bytes(image_ + "/a.bin", a));
    // Made in each round, though only the last case names it. The link itself is inside the image
    // folder and its target is not, so a check of the path's text alone would let it through.
    ASSERT_EQ(symlink(outside.c_str(), (image_ + "/link.bin").c_str()), 0);
    if (c.pipe) {
      ASSERT_EQ(mkfifo((image_ + "/" + c.pipe).c_str(), 0644), 0);
    }
    ASSERT_TRUE(write_bytes(image_ + "/" + c.image, c.text));

    LogCapture log;
    {
      // Lists both pipe names that the cases use. The inner block ends the helper, and joins its
      // thread, before the log and the folders are examined.
      tPipeRelease release({image_ + "/fifo.bin", image_ + "/game.bin"});
      ExtractDIDUDAR((image_ + "/" + c.image).c_str(), out_.c_str());
    }
    EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
    struct stat st;
    // Compares two truth values, so it fails both when an expected data folder is missing and when
    // one appears that should not.
    EXPECT_EQ(stat((out_ + "/DIDUDAR").c_str(), &st) == 0, c.data_installed) << log.text();
    EXPECT_EQ(stat((out_ + "/audio").c_str(), &st), -1) << "no track was written";
    // Holds for the cases that install the data folder as well as for those that do not: the
    // temporary folder must be gone either way.
    for (const std::string& e : tree_entries(out_)) {
      EXPECT_EQ(e.find(".zantor-extract-"), std::string::npos) << e;
    }
  }
}

// An extraction killed on its way (the player closed a game that hung)
// leaves its temporary folder; the next start removes it, and keeps those
// of extractions still running.
TEST_F(DiscImage, TheFolderOfAKilledExtractionIsRemovedAtTheNextStart) {
  // Gives a process number that belonged to a real process and is now free. The child leaves
  // through _exit, so it runs no exit handlers and flushes no buffers copied from the test. The
  // waitpid matters too: until it is reaped, an ended child still occupies its number and would
  // look like a running extraction.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string killed = out_ + "/.zantor-extract-" + std::to_string(child) + "-Ab12Cd";
  const std::string older = out_ + "/.zantor-extract-Xy34Zw";  // no process named at all
  // Uses the number of the test itself, which is certainly running, so this folder stands for an
  // extraction still under way and must be kept.
  const std::string running = out_ + "/.zantor-extract-" + std::to_string(getpid()) + "-Ef56Gh";
  for (const std::string& d : {killed, older, running}) ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((killed + "/DIDUDAR").c_str(), 0777), 0);
  ASSERT_TRUE(write_bytes(killed + "/DIDUDAR/HALF.TRK", "half a file"));
  ASSERT_EQ(mkfifo((sandbox_ + "/fifo.bin").c_str(), 0644), 0);
  // The removal has to delete the link itself. Following it would reach the pipe outside the
  // folder, where opening could block and deleting would destroy a file that is not the
  // extraction's own.
  ASSERT_EQ(symlink((sandbox_ + "/fifo.bin").c_str(), (killed + "/zantor_data_track_00.bin").c_str()), 0);
  ASSERT_TRUE(write_bytes(out_ + "/.zantor-extract-notes", "a file, not a folder"));

  LogCapture log;
  ExtractRemoveStaleFolders(out_.c_str());
  // Two of the five entries stay: the folder of the running process, and the plain file, which
  // shares the prefix but is no folder.
  EXPECT_EQ(tree_entries(out_),
            (std::vector<std::string>{".zantor-extract-" + std::to_string(getpid()) + "-Ef56Gh",
                                      ".zantor-extract-notes"}));
  EXPECT_NE(log.text().find("ExtractDIDUDAR: removing '" + killed + "', left by an extraction that did not finish"),
            std::string::npos)
      << log.text();
  struct stat st;
  EXPECT_EQ(lstat((sandbox_ + "/fifo.bin").c_str(), &st), 0) << "the link's target stays";
}

// Byte patches of directory records, found by the name they hold.
struct tPatch {
  const char* name;
  std::function<void(std::string& image)> apply;
  const char* expected;  // in the log
};

// In an ISO 9660 directory record the name starts at byte 33, with its length in byte 32, so
// stepping back 33 from the name gives the start of the record. The first match in the image is
// taken, so the name must be unique, version number included. If it is missing, the test is marked
// as failed and 0 is returned, which keeps the patches that follow within the image.
size_t record_of(const std::string& image, const std::string& name) {
  size_t at = image.find(name);
  EXPECT_NE(at, std::string::npos) << name;
  return at == std::string::npos ? 0 : at - 33;
}
// ISO 9660 stores these numbers twice, in 8 bytes: little-endian first, then big-endian. The loop
// fills both halves from the lowest byte, going up from `at` and down from `at` + 7. 0x800 becomes
// 00 08 00 00 00 00 08 00. Both halves must agree, or a reader could trip over the mismatch
// instead of the value under test.
void put_both_endian(std::string& image, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    image[at + i] = static_cast<char>(v >> (8 * i));
    image[at + 7 - i] = static_cast<char>(v >> (8 * i));
  }
}
// Reads the little-endian half only. Each byte goes through uint8_t first, because a plain char of
// 0x80 or more may be negative and would set all the higher bits when widened.
uint32_t get_le(const std::string& image, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(image[at + i])) << (8 * i);
  return v;
}
// Changes the name and its length byte in place, but not the length of the record, so `to` must
// not be longer than `from` or it would run into what follows. A shorter name such as ".." leaves
// the tail of the old one behind, outside the stated length. The image keeps its size, so no
// sector moves.
void rename_record(std::string& image, const std::string& from, const std::string& to) {
  size_t r = record_of(image, from);
  image[r + 32] = static_cast<char>(to.size());
  image.replace(r + 33, to.size(), to);
}
size_t dir_record(const std::string& image, const std::string& name) {
  // A folder's record: its name length, then the name without a version.
  size_t at = image.find(std::string(1, static_cast<char>(name.size())) + name);
  while (at != std::string::npos && image[at - 32] < 34) at = image.find(name, at + 1);
  EXPECT_NE(at, std::string::npos) << name;
  // The search above matches from the length byte, which is byte 32 of the record, hence 32 here
  // and not the 33 of record_of.
  return at - 32;
}

TEST_F(DiscImage, HostileDirectoryRecordsWriteNothingOutsideTheOutputFolder) {
  // A plain volume: every name stands in its record.
  mkdir((src_ + "/DIDUDAR").c_str(), 0777);
  mkdir((src_ + "/DIDUDAR/SUB").c_str(), 0777);
  mkdir((src_ + "/DIDUDAR/SUB/DEEP").c_str(), 0777);
  write_bytes(src_ + "/DIDUDAR/AAAAAAAA.TXT", "first");
  write_bytes(src_ + "/DIDUDAR/BBBBBBBB.TXT", "second");
  write_bytes(src_ + "/DIDUDAR/SUB/CCCCCCCC.TXT", "third");
  // Its size matters to the last patch: one such file fits into the image easily, but four times
  // 200000 bytes do not.
  write_bytes(src_ + "/DIDUDAR/BIGFILE.DAT", pattern_bytes(200000, 9));
  const std::string plain = iso_of_tree("genisoimage", {});
  ASSERT_FALSE(plain.empty());
  // Points a file's record at the big file's sectors, with its size.
  auto share_big_file = [](std::string& i, const char* name) {
    // Both records are located before anything is written. Byte 2 of a record holds the first
    // sector of the file and byte 10 its size in bytes, each in the double form that
    // put_both_endian writes.
    const size_t big = record_of(i, "BIGFILE.DAT;1"), r = record_of(i, name);
    put_both_endian(i, r + 2, get_le(i, big + 2));
    put_both_endian(i, r + 10, get_le(i, big + 10));
  };

  // Each entry damages one thing and names the log text that proves it was refused for that
  // reason. For the loops, SUB is given the sectors of DIDUDAR and DEEP those of SUB, so both lead
  // back into a folder the walk came through. The huge folder size 0xFFFFF800 is 4294965248, which
  // is 2048 short of 4 GiB and still a whole number of 2048-byte sectors.
  const tPatch patches[] = {
      {"slash", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", "A/AAAAAA.TXT;1"); },
       "refused '/DIDUDAR/A/AAAAAA.TXT': the name holds a path separator or a drive colon"},
      {"backslash", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", "A\\AAAAAA.TXT;1"); },
       "refused '/DIDUDAR/A\\x5CAAAAAA.TXT': the name holds a path separator"},
      {"drive colon", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", "C:AAAAAA.TXT;1"); },
       "the name holds a path separator or a drive colon"},
      {"two dots inside", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", "..AAAAAA.TXT;1"); },
       "the name holds \"..\""},
      {"the parent's name", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", ".."); },
       "refused '/DIDUDAR/..': the name is a folder reference"},
      {"control character", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", "A\x1B[2JAAA.TXT;1"); },
       "refused '/DIDUDAR/A\\x1B[2JAAA.TXT': the name holds a control character"},
      {"device name", [](std::string& i) { rename_record(i, "AAAAAAAA.TXT;1", "con.txt;1"); },
       "refused '/DIDUDAR/con.txt': the name is a device name"},
      {"folder pointing back at its parent",
       [](std::string& i) { put_both_endian(i, dir_record(i, "SUB") + 2, get_le(i, dir_record(i, "DIDUDAR") + 2)); },
       "refused '/DIDUDAR/SUB': the folder points back at one already read"},
      {"folder pointing at itself",
       [](std::string& i) { put_both_endian(i, dir_record(i, "DEEP") + 2, get_le(i, dir_record(i, "SUB") + 2)); },
       "refused '/DIDUDAR/SUB/DEEP': the folder points back at one already read"},
      {"folder of 4 GiB", [](std::string& i) { put_both_endian(i, dir_record(i, "SUB") + 10, 0xFFFFF800u); },
       "a folder of 4294965248 bytes"},
      {"file beyond the image",
       [](std::string& i) { put_both_endian(i, record_of(i, "AAAAAAAA.TXT;1") + 2, 0x7FFFFFFFu); },
       "refused '/DIDUDAR/AAAAAAAA.TXT': the file lies beyond the end of the image"},
      {"name longer than its record",
       [](std::string& i) { i[record_of(i, "BBBBBBBB.TXT;1") + 32] = static_cast<char>(250); },
       "ExtractDirFromIso: iso9660_ifs_readdir failed for '/DIDUDAR'"},
      {"two entries of one name", [](std::string& i) { rename_record(i, "BBBBBBBB.TXT;1", "AAAAAAAA.TXT;2"); },
       "refused '/DIDUDAR/AAAAAAAA.TXT': a second entry of that name"},
      {"files sharing the sectors of one, more than the image holds",
       [&](std::string& i) {
         // Three small files now claim the sectors and size of BIGFILE.DAT, which with the big
         // file itself makes 4 * 200000 = 800000 bytes. Each file is within the image on its own,
         // so only the sum gives it away, and as one of them lies in SUB the sum has to cover
         // subfolders.
         for (const char* name : {"AAAAAAAA.TXT;1", "BBBBBBBB.TXT;1", "CCCCCCCC.TXT;1"}) share_big_file(i, name);
       },
       "ExtractDirFromIso: the files of '/DIDUDAR' add up to 800000 bytes, more than the image holds ("},
  };
  for (const tPatch& p : patches) {
    SCOPED_TRACE(p.name);
    remove_tree(out_);
    ASSERT_EQ(mkdir(out_.c_str(), 0777), 0);
    // Each patch starts from a fresh copy of the undamaged image, so the damage does not add up
    // from case to case.
    std::string image = plain;
    p.apply(image);
    ASSERT_TRUE(write_bytes(image_ + "/game.iso", image));
    // Taken once the image is written and out_ is empty again, so the comparison at the end also
    // catches a file that was written beside the output folder.
    const std::vector<std::string> sandbox_before = tree_entries(sandbox_);

    LogCapture log;
    ExtractDIDUDAR((image_ + "/game.iso").c_str(), out_.c_str());
    EXPECT_NE(log.text().find(p.expected), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("nothing was installed in '" + out_ + "'"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(" 1 entries"), std::string::npos) << log.text();
    // One bad entry gives up the whole extraction: the other files of the image are sound, yet
    // none of them may be installed.
    EXPECT_EQ(tree_entries(out_), std::vector<std::string>{}) << "no data folder, no temporary folder";
    EXPECT_EQ(tree_entries(sandbox_), sandbox_before);
  }
}

TEST_F(DiscImage, RockRidgeNamesAreCheckedAndDepthIsBounded) {
  // A Rock Ridge name that climbs out of the output folder.
  mkdir((src_ + "/DIDUDAR").c_str(), 0777);
  write_bytes(src_ + "/DIDUDAR/zzzzzzzzzzzzzzzz", "escapee");
  std::string image = iso_of_tree("xorriso", {});
  // The lower-case search finds the Rock Ridge name, since the ISO 9660 name of the same file is
  // in upper case. The replacement has the same 16 characters (four times "../" and "ESC1"), so no
  // length field needs to change.
  size_t at = image.find("zzzzzzzzzzzzzzzz");
  ASSERT_NE(at, std::string::npos);
  image.replace(at, 16, "../../../../ESC1");
  ASSERT_TRUE(write_bytes(image_ + "/game.iso", image));
  {
    LogCapture log;
    ExtractDIDUDAR((image_ + "/game.iso").c_str(), out_.c_str());
    EXPECT_NE(log.text().find("refused '/DIDUDAR/../../../../ESC1': the name holds"), std::string::npos) << log.text();
  }
  // Looks for the file in out_ and then in one parent after another, because a climbing name could
  // land in any of them. From /tmp/disc/out it goes on to /tmp/disc and /tmp, and ends when
  // cutting at the last slash leaves an empty string.
  for (std::string up = out_; up.size() > 1; up = up.substr(0, up.rfind('/'))) {
    struct stat st;
    EXPECT_NE(stat((up + "/ESC1").c_str(), &st), 0) << up;
  }
  EXPECT_EQ(tree_entries(out_), std::vector<std::string>{});

  // Folders 20 deep: the walk stops at its limit.
  remove_tree(src_);
  std::string deep = src_ + "/DIDUDAR";
  mkdir(src_.c_str(), 0777);
  mkdir(deep.c_str(), 0777);
  // The path grows by one folder in each turn, so `deep` ends at d19, where the file is put. The
  // folders d0 to d15 are 16 levels below DIDUDAR, and d16 is the first one that the expected
  // message names.
  for (int i = 0; i < 20; ++i) mkdir((deep += "/d" + std::to_string(i)).c_str(), 0777);
  write_bytes(deep + "/bottom.txt", "deep");
  ASSERT_TRUE(write_bytes(image_ + "/game.iso", iso_of_tree("xorriso", {})));
  LogCapture log;
  ExtractDIDUDAR((image_ + "/game.iso").c_str(), out_.c_str());
  EXPECT_NE(log.text().find("/d16': folders nested too deep"), std::string::npos) << log.text();
  EXPECT_EQ(tree_entries(out_), std::vector<std::string>{});
}

TEST_F(DiscImage, MissingDataFolderAndUnreadableImagesInstallNothing) {
  // Cases may share a file name, as the two sheets do, since each one overwrites the last. The
  // output folder is not made anew between them: each case must leave it empty for the next.
  const struct {
    const char* file;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"game.iso", "not an image", "ExtractDIDUDAR: iso9660_open failed for '"},
      {"game.cue", "FILE \"missing.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n",
       "ExtractDIDUDARFromMultiFileCue: failed to open '"},
      {"game.cue",
       "FILE \"game.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n"
       " TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
       "ExtractDIDUDARFromMultiFileCue: no data track found in '"},
      {"game.nrg", std::string(4096, 'x'), "ExtractDIDUDAR: cdio_open_am failed for '"},
      // Tracks in files of their own without lengths: libcdio starts them
      // all at sector 0, so say so rather than that no volume was found.
      {"game.toc", "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"data.bin\"\nTRACK AUDIO\nFILE \"a2.bin\" 0\n",
       "ExtractDIDUDAR: track 2 of the image starts at sector 0, not after track 1 (sector 0)"},
  };
  // These two files are for the TOC case, which names them. They hold pattern bytes and no volume,
  // so that case must fail on the track positions and not on a file that is missing.
  ASSERT_TRUE(write_bytes(image_ + "/data.bin", pattern_bytes(40 * 2352, 11)));
  ASSERT_TRUE(write_bytes(image_ + "/a2.bin", pattern_bytes(20 * 2352, 12)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(write_bytes(image_ + "/" + c.file, c.bytes));
    LogCapture log;
    ExtractDIDUDAR((image_ + "/" + c.file).c_str(), out_.c_str());
    EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("nothing was installed"), std::string::npos) << log.text();
    EXPECT_EQ(tree_entries(out_), std::vector<std::string>{});
  }
  // An ISO without the data folder.
  write_bytes(src_ + "/README.TXT", "no game here");
  ASSERT_TRUE(write_bytes(image_ + "/other.iso", iso_of_tree("genisoimage", {})));
  LogCapture log;
  ExtractDIDUDAR((image_ + "/other.iso").c_str(), out_.c_str());
  EXPECT_NE(log.text().find("ExtractDirFromIso: iso9660_ifs_readdir failed for '/DIDUDAR'"), std::string::npos)
      << log.text();
  EXPECT_EQ(tree_entries(out_), std::vector<std::string>{});
}

TEST(TempCueNames, TakeTheFirstFreeNumberAndGiveUpAfterNinetyNine) {
  const std::string folder = make_temp_dir("cue-names");
  char path[PATH_MAX];
  // Takes the numbers 00 to 41, which leaves 42 as the first free one.
  for (int n = 0; n < 42; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "/zantor_data_track_%02d.cue", n);
    ASSERT_TRUE(write_bytes(folder + name, ""));
  }
  ASSERT_TRUE(BuildTempCuePath(folder.c_str(), path, sizeof path));
  EXPECT_EQ(std::string(path), folder + "/zantor_data_track_42.cue");
  for (int n = 42; n < 100; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "/zantor_data_track_%02d.cue", n);
    ASSERT_TRUE(write_bytes(folder + name, ""));
  }
  LogCapture log;
  // The whole log is compared here, not searched, so an additional message or a change in the
  // order of the two fails the test.
  EXPECT_FALSE(BuildTempCuePath(folder.c_str(), path, sizeof path));
  EXPECT_EQ(log.text(),
            "BuildTempCuePath: could not find an unused temporary cue filename\n"
            "WriteSingleTrackCue: generated cue path is too long or unavailable\n");
  // A buffer of 20 bytes cannot even hold the 25 characters of "/zantor_data_track_42.cue", let
  // alone the folder in front. The call comes after the log comparison, so what it logs does not
  // disturb that check.
  EXPECT_FALSE(BuildTempCuePath(folder.c_str(), path, 20));
  remove_tree(folder);
}

TEST(ExtractSaveSettings, WritesTheSettingsIntoTheNewDataFolderOnly) {
  const std::string root = make_temp_dir("save-settings");
  char here[PATH_MAX];
  // The working folder is noted here and compared after the second call, because saving the
  // settings must not leave the program in another folder, where later relative paths would go
  // astray.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ExtractSaveSettings(root.c_str());  // no data folder: nothing is written anywhere
  EXPECT_EQ(tree_entries(root), std::vector<std::string>{});
  ASSERT_EQ(mkdir((root + "/DIDUDAR").c_str(), 0777), 0);
  ExtractSaveSettings(root.c_str());
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, here);
  EXPECT_EQ(tree_entries(root), (std::vector<std::string>{"DIDUDAR", "DIDUDAR/MORVA.INI", "DIDUDAR/ZANTOR.INI"}));
  remove_tree(root);
}

}  // namespace
