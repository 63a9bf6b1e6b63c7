// The real program's music: the demo race's song heard through SDL's disk
// driver from the software synthesizer, from the CD-audio WAV files when
// the data root has them, and a missing synthesizer configuration that
// leaves the game running silently.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/sound/music_test_support.h"
#include "tools/mkdata/packer.h"
#include "tests/support/run_program.h"

namespace {

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

tProgramResult run_demo(const std::string& root, const std::string& played, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--quindlet-root", root, "--no-crash-handler"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_zantor_watched(args, 120, stop_when_logged("race: under way"),
                            {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + played});
}

TEST(MusicProgram, TheDemoRaceSongPlaysOnTheSoftwareSynthesizer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("music-midi");
  ASSERT_FALSE(root.empty());
  const tProgramResult r = run_demo(root, root + "/played.raw");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "MIDI_Init: Initializing libWildMidi 0.4.3"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "Failed to initialize WildMidi"), 0) << r.err;
  EXPECT_NE(r.out.find("Initialising MIDI device A001..."), std::string::npos) << r.out;
  // The demo songs last four seconds: sixteen notes of a quarter second.
  EXPECT_GE(count_of(r.err, "MIDIInitSong: Total Samples 176399"), 1) << r.err;
  EXPECT_GE(count_of(r.err, "MIDIStartSong: Play Audio Stream."), 1) << r.err;
}

TEST(MusicProgram, TheDemoRaceSongPlaysFromCdAudioTracks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("music-cd");
  ASSERT_FALSE(root.empty());
  ASSERT_EQ(mkdir((root + "/audio").c_str(), 0777), 0);
  for (int t = 2; t <= 15; ++t) {
    char name[64];
    std::snprintf(name, sizeof name, "/audio/track%02d.wav", t);
    write_tone_wav(root + name, 200.0 + 20 * t, 0.5);
  }
  const tProgramResult r = run_demo(root, root + "/played.raw");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(count_of(r.err, "Started CD audio track '../audio/track"), 1) << r.err;
  EXPECT_EQ(count_of(r.err, "MIDIStartSong"), 0) << r.err;
}

// The crafted song packed as the game's data files are (42 bytes) in place of
// every music file: each start of a song logs its name, and the game plays
// on to its race in silence instead of crashing in the synthesizer.
TEST(MusicProgram, ACraftedSongIsRefusedAndTheGameRunsOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("music-crafted");
  ASSERT_FALSE(root.empty());
  const tBytes song = crafted_hmp_header();
  const std::vector<uint8_t> packed = pack_data(song.data(), song.size());
  EXPECT_EQ(packed.size(), 42u);
  for (const char* name : {"ZMENU.HMP", "ZRACE1.HMP", "ZRACE2.HMP"}) {
    FILE* f = std::fopen((root + "/DIDUDAR/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(std::fwrite(packed.data(), 1, packed.size(), f), packed.size());
    std::fclose(f);
  }
  const tProgramResult r = run_demo(root, root + "/played.raw");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(count_of(r.err, "' is not a whole MIDI or HMP song; the music stays silent"), 1) << r.err;
}

TEST(MusicProgram, WithoutTheSynthesizersConfigurationTheGameRunsOnSilently) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("music-nocfg");
  ASSERT_FALSE(root.empty());
  const tProgramResult r = run_demo(root, root + "/played.raw", {"--midi-root", root + "/nowhere"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "Failed to initialize WildMidi. Please check your configuration file '" + root +
                                "/nowhere/midi/wildmidi.cfg'."),
            1)
      << r.err;
  EXPECT_GE(count_of(r.err, "MIDIInitSong: WildMidi_OpenBuffer failed: "), 1) << r.err;
}

}  // namespace
