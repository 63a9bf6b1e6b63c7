// The real program's sound: a race heard through SDL's disk driver, and a
// machine whose audio cannot start, where the game runs on silently after
// one log line.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

using tClock = std::chrono::steady_clock;

// Asks the game to end `seconds` after `text` appeared in its log.
tProgramWatch stop_after(const std::string& text, double seconds) {
  auto seen = std::make_shared<tClock::time_point>();
  auto sent = std::make_shared<bool>(false);
  return [=](const std::string& err, int pid) {
    if (*sent || err.find(text) == std::string::npos) return;
    if (*seen == tClock::time_point()) *seen = tClock::now();
    if (tClock::now() - *seen >= std::chrono::duration<double>(seconds)) {
      kill(pid, SIGTERM);
      *sent = true;
    }
  };
}

int count_lines_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SoundProgram, ARaceIsHeardThroughTheAudioDevice) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("sound-race");
  ASSERT_FALSE(root.empty());
  const std::string played = root + "/played.raw";
  tProgramResult r = run_zantor_watched(
      {"--quindlet-root", root, "--no-crash-handler", "--track-path", root + "/TRACKS/OVAL.TRK"}, 120,
      stop_after("race: the start is released", 2.0),
      {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + played});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Initialising DIGI device A001...OK\n"), std::string::npos) << r.out;
  std::smatch m;
  const std::regex device("sound: samples play through the disk driver \\(device SDL_AUDIO_(S16|F32)LE, 2 channels");
  ASSERT_TRUE(std::regex_search(r.err, m, device)) << r.err;
  const bool f32 = m[1] == "F32";

  // The engines and the race's effects: anything but silence.
  const std::string bytes = read_file(played);
  ASSERT_GT(bytes.size(), 44100u);
  double sum = 0;
  size_t n = 0;
  if (f32) {
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    for (float x : v) sum += double(x) * x;
    n = v.size();
  } else {
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    for (int16_t x : v) sum += (x / 32768.0) * (x / 32768.0);
    n = v.size();
  }
  EXPECT_GT(std::sqrt(sum / double(n)), 0.01);
}

TEST(SoundProgram, WithoutAudioTheGameRunsSilentlyAfterOneLine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  const std::string root = make_demo_data_root("sound-none");
  ASSERT_FALSE(root.empty());
  tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 120,
                                        stop_after("race: under way", 0.5), {"SDL_AUDIO_DRIVER=nonesuch"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_lines_with(r.err, "sound: no audio device could be opened"), 1) << r.err;
  EXPECT_EQ(count_lines_with(r.err, "the game runs without sound"), 1) << r.err;
  EXPECT_EQ(count_lines_with(r.err, "loadasample:"), 0) << r.err;
  EXPECT_EQ(r.out.find("...OK"), std::string::npos) << r.out;
}

}  // namespace
