// The real program's sound: a race heard through SDL's disk driver, and a
// machine whose audio cannot start, where the game runs on silently after
// one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/run_program.h"

namespace {

using tClock = std::chrono::steady_clock;

// Asks the game to end `seconds` after `text` appeared in its log; calls
// `on_stop` (when given) just before asking.
tProgramWatch stop_after(const std::string& text, double seconds, std::function<void()> on_stop = {}) {
  auto seen = std::make_shared<tClock::time_point>();
  auto sent = std::make_shared<bool>(false);
  return [=](const std::string& err, int pid) {
    if (*sent || err.find(text) == std::string::npos) return;
    if (*seen == tClock::time_point()) *seen = tClock::now();
    if (tClock::now() - *seen >= std::chrono::duration<double>(seconds)) {
      if (on_stop) on_stop();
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

// What the disk driver wrote: the device's samples as floats (left, right,
// ...), and how many of them stood at full scale. `until_stop` counts the
// samples written before the game was asked to end: the race's sounds stop
// on the way out while the device may play on, for as long as the machine
// takes to get there, so only what came before the stop is the race.
struct tRecording {
  std::vector<float> samples;
  size_t until_stop = 0;
  int clipped = 0;
  float peak = 0;
};

tRecording read_recording(const std::string& bytes, bool f32) {
  tRecording r;
  if (f32) {
    r.samples.resize(bytes.size() / 4);
    std::memcpy(r.samples.data(), bytes.data(), r.samples.size() * 4);
    for (float x : r.samples) r.clipped += std::fabs(x) >= 1.0f;
  } else {
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    for (int16_t x : v) {
      r.samples.push_back(x / 32768.0f);
      r.clipped += x == 32767 || x == -32768;
    }
  }
  for (float x : r.samples) r.peak = std::max(r.peak, std::fabs(x));
  return r;
}

// RMS of each tenth of a second (stereo at `rate`).
std::vector<double> window_rms(const std::vector<float>& samples, int rate) {
  std::vector<double> out;
  const size_t w = static_cast<size_t>(rate / 10) * 2;
  for (size_t at = 0; at + w <= samples.size(); at += w) {
    double sum = 0;
    for (size_t i = at; i < at + w; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(std::sqrt(sum / double(w)));
  }
  return out;
}

// A race on the demo data's oval with every car's engine (the default),
// recorded through SDL's disk driver until `seconds` after the start.
tRecording record_race(const std::string& tag, double seconds, std::vector<std::string> extra, int* rate) {
  const std::string root = make_demo_data_root(tag);
  EXPECT_FALSE(root.empty());
  const std::string played = root + "/played.raw";
  std::vector<std::string> args = {"--quindlet-root", root, "--no-crash-handler", "--track-path",
                                   root + "/TRACKS/OVAL.TRK"};
  args.insert(args.end(), extra.begin(), extra.end());
  // The disk driver writes as the device plays, so the file's size when the
  // game is asked to end marks the end of the race in the recording.
  auto bytes_at_stop = std::make_shared<off_t>(-1);
  const auto note_size = [played, bytes_at_stop] {
    struct stat st {};
    if (stat(played.c_str(), &st) == 0) *bytes_at_stop = st.st_size;
  };
  tProgramResult r =
      run_zantor_watched(args, 120, stop_after("race: the start is released", seconds, note_size),
                         {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + played});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Initialising DIGI device A001...OK\n"), std::string::npos) << r.out;
  std::smatch m;
  const std::regex device(
      "sound: samples play through the disk driver \\(device SDL_AUDIO_(S16|F32)LE, 2 channels, ([0-9]+) Hz");
  if (!std::regex_search(r.err, m, device)) {
    ADD_FAILURE() << r.err;
    return {};
  }
  *rate = std::stoi(m[2]);
  const bool f32 = m[1] == "F32";
  tRecording recording = read_recording(read_file(played), f32);
  EXPECT_GE(*bytes_at_stop, 0) << "the recording was there when the game was asked to end";
  recording.until_stop = std::min(recording.samples.size(), size_t(std::max<off_t>(*bytes_at_stop, 0)) / (f32 ? 4 : 2));
  return recording;
}

// With the music off (the synthesizer finds no configuration), the engines
// are what is heard: they sound all through the last two seconds of the
// race (before the game is asked to end), where the effects and the speech
// come only in bursts.
TEST(SoundProgram, ARaceIsHeardThroughTheAudioDevice) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  int rate = 0;
  const tRecording race = record_race("sound-race", 3.0, {"--midi-root", "/nonexistent"}, &rate);
  const std::vector<float> raced(race.samples.begin(), race.samples.begin() + long(race.until_stop));
  const std::vector<double> rms = window_rms(raced, rate);
  ASSERT_GE(rms.size(), 20u);
  int quiet = 0;
  std::string levels;  // should this fail again, where the quiet came
  for (size_t i = rms.size() - 20; i < rms.size(); ++i) {
    quiet += rms[i] < 0.02;
    levels += " " + std::to_string(rms[i]).substr(0, 5);
  }
  EXPECT_LE(quiet, 2) << quiet << " of the last 20 tenths of a second are quiet; their RMS:" << levels << " ("
                      << race.samples.size() - race.until_stop << " samples after the stop)";
}

// Sixteen cars on the grid, within a few thousand units of the viewer, their
// engines at full loudness, with the countdown's effects and the race song:
// the mix is loud, and no sample of it stands at full scale.
TEST(SoundProgram, ASixteenCarStartHasNoClippedSample) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  int rate = 0;
  const tRecording race = record_race("sound-clip", 4.0, {}, &rate);
  ASSERT_GT(race.samples.size(), 44100u);
  const std::vector<double> rms = window_rms(race.samples, rate);
  const double loudest = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
  EXPECT_EQ(race.clipped, 0) << "peak " << race.peak << ", loudest tenth of a second RMS " << loudest;
  EXPECT_GT(loudest, 0.1) << "the grid is heard";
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
