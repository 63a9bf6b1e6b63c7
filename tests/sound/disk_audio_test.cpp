// The real audio path: the mixer's streams on SDL's default playback device,
// here SDL's "disk" driver, which writes what it plays into a file of raw
// PCM in the device's format. Each case plays on a fresh device, then the
// file is measured: level, pitch and the balance of the two sides.
#include <gtest/gtest.h>

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "sound/audio_output.h"
#include "sound/sound.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"

namespace {

// What the file holds once leading and trailing silence is cut off.
struct tHeard {
  double seconds = 0;
  double rms_left = 0, rms_right = 0;
  double hertz_left = 0;  // from the rising zero crossings of the left side
};

// The file's samples as floats (left, right, ...); `clipped` counts those
// at full scale.
std::vector<float> samples_of(const std::string& bytes, const SDL_AudioSpec& device, int* clipped = nullptr) {
  std::vector<float> frames;
  int full = 0;
  if (device.format == SDL_AUDIO_F32) {
    frames.resize(bytes.size() / sizeof(float));
    std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
    for (float v : frames) full += std::fabs(v) >= 1.0f;
  } else if (device.format == SDL_AUDIO_S16) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    for (int16_t v : s) {
      frames.push_back(v / 32768.0f);
      full += v == 32767 || v == -32768;
    }
  }
  if (clipped) *clipped = full;
  return frames;
}

tHeard measure(const std::string& bytes, const SDL_AudioSpec& device) {
  const std::vector<float> frames = samples_of(bytes, device);
  tHeard h;
  if (device.channels != 2 || frames.size() < 4) return h;
  size_t first = 0, last = frames.size() / 2;
  auto loud = [&](size_t f) { return std::fabs(frames[2 * f]) > 0.01f || std::fabs(frames[2 * f + 1]) > 0.01f; };
  while (first < last && !loud(first)) ++first;
  while (last > first && !loud(last - 1)) --last;
  const size_t n = last - first;
  if (n < 2) return h;
  double l2 = 0, r2 = 0;
  int rising = 0;
  for (size_t f = first; f < last; ++f) {
    l2 += double(frames[2 * f]) * frames[2 * f];
    r2 += double(frames[2 * f + 1]) * frames[2 * f + 1];
    if (f > first && frames[2 * (f - 1)] < 0 && frames[2 * f] >= 0) ++rising;
  }
  h.seconds = double(n) / device.freq;
  h.rms_left = std::sqrt(l2 / n);
  h.rms_right = std::sqrt(r2 / n);
  h.hertz_left = rising / h.seconds;
  return h;
}

class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    file = make_temp_dir("disk-audio") + "/played.raw";
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
    SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, file.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.2");  // five times faster than real time
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    SoundCard = -1;
    char why[256] = "";
    ASSERT_TRUE(sample_mixer_open(&device, why, sizeof why)) << why;
    ASSERT_TRUE(device.format == SDL_AUDIO_F32 || device.format == SDL_AUDIO_S16) << SDL_GetAudioFormatName(device.format);
  }
  void TearDown() override {
    DIGIShutdown();
    sample_mixer_reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
    SDL_ResetHint(SDL_HINT_AUDIO_DISK_TIMESCALE);
  }
  // Waits until the file holds `seconds` of sound past its first `from`
  // bytes. The driver writes as fast as the machine lets its thread run, so
  // the wait is counted in sound, not on the clock.
  void wait_for_sound(uintmax_t from, double seconds) {
    const uintmax_t want =
        from + static_cast<uintmax_t>(seconds * device.freq) * static_cast<uintmax_t>(SDL_AUDIO_FRAMESIZE(device));
    wait_until_done([&] {
      std::error_code e;
      const uintmax_t size = std::filesystem::file_size(file, e);
      return !e && size >= want;
    }, 2);
  }
  // Plays one sample to its end (a loop for `loop_seconds` of sound), then
  // closes the device and measures the file.
  tHeard play(const tSampleDesc& d, double loop_seconds = 0) {
    std::error_code e;
    const uintmax_t before = std::filesystem::file_size(file, e);
    const int channel = sample_play(&d);
    EXPECT_GE(channel, 0);
    if (loop_seconds > 0) {
      // Retuned half-way to what it has: the audio thread takes the retune
      // over at its next pull, and the sound stays as it was.
      wait_for_sound(e ? 0 : before, loop_seconds / 2);
      DIGISetSamplePitch(channel, d.iPitch);
      DIGISetSampleVolume(channel, d.iVolume);
      DIGISetSamplePan(channel, d.iPan);
      wait_for_sound(e ? 0 : before, loop_seconds);
      DIGIStopSample(channel);
    }
    wait_until_done([&] { return DIGISampleDone(channel) != 0; }, 2);  // played in real time
    SDL_Delay(60);  // the device's last buffers
    DIGIShutdown();
    return measure(read_file(file), device);
  }
  std::string file;
  SDL_AudioSpec device{};
};

const std::vector<uint8_t> TONE = sine_sample(441, 5512, 100);  // half a second, peak 100/128

tSampleDesc desc(const std::vector<uint8_t>& data, int32_t volume, int32_t pitch, int32_t pan,
                 uint32_t flags = SAMPLE_FLAGS_EFFECT) {
  return tSampleDesc{data.data(), static_cast<int32_t>(data.size()), volume, 0, flags, pitch, pan};
}

TEST_F(DiskAudio, ASampleIsHeardAtItsLevelPitchAndPan) {
  const double full = 100.0 / 128 / std::sqrt(2.0);  // the tone's RMS at full volume
  struct tCase {
    const char* what;
    int32_t volume, pitch, pan;
    double rms_left, rms_right, hertz, seconds;
  };
  const tCase cases[] = {
      {"centred at full volume", 32767, 0, 32768, full, full, 441, 0.5},
      {"half volume", 16384, 0, 32768, full / 2, full / 2, 441, 0.5},
      {"double speed", 32767, 131072, 32768, full, full, 882, 0.25},
      {"half speed", 32767, 32768, 32768, full, full, 220.5, 1.0},
      {"half to the left", 32767, 0, 16384, full, full / 2, 441, 0.5},
      {"full left", 32767, 0, 0, full, 0, 441, 0.5},
  };
  for (const tCase& c : cases) {
    const tHeard h = play(desc(TONE, c.volume, c.pitch, c.pan));
    EXPECT_NEAR(h.rms_left, c.rms_left, 0.02) << c.what;
    EXPECT_NEAR(h.rms_right, c.rms_right, 0.02) << c.what;
    EXPECT_NEAR(h.hertz_left / c.hertz, 1.0, 0.02) << c.what << ": " << h.hertz_left << " Hz";
    EXPECT_NEAR(h.seconds, c.seconds, 0.03) << c.what;
  }
}

TEST_F(DiskAudio, AnEngineLoopPlaysWithoutGapsUntilStopped) {
  // One fifth of a second of a 300 Hz tone, as an engine loop holds whole
  // periods; played at 1.5 times its speed.
  const std::vector<uint8_t> loop = sine_sample(300, 2205, 90);
  const tHeard h = play(desc(loop, 32767, 98304, 32768, SAMPLE_FLAGS_LOOP), 1.0);
  EXPECT_GT(h.seconds, 0.9);  // many passes of the loop: it plays on until stopped
  EXPECT_NEAR(h.hertz_left / 450, 1.0, 0.02) << h.hertz_left;
  EXPECT_NEAR(h.rms_left, 90.0 / 128 / std::sqrt(2.0), 0.02);
}

// Sixteen engine loops of full-scale triangles at the gain an engine on the
// grid has, and an effect at full volume on top: their sum is several times
// full scale. It is heard turned down below full scale, never clipped; once
// the loops stop, a tone is heard at its own level again.
TEST_F(DiskAudio, ManyLoudChannelsAreLimitedAndAQuietOneKeepsItsLevel) {
  std::vector<uint8_t> triangle(2205);
  for (size_t i = 0; i < triangle.size(); ++i) {
    const int phase = static_cast<int>(i % 50);  // 220.5 Hz
    triangle[i] = static_cast<uint8_t>(phase < 25 ? 1 + phase * 254 / 25 : 255 - (phase - 25) * 254 / 25);
  }
  std::vector<int> loops;
  for (int car = 0; car < 16; ++car) {
    // Pitches a little apart, as the cars' revs are.
    const tSampleDesc d = desc(triangle, 10322, 65536 + car * 700, 32768, SAMPLE_FLAGS_LOOP);
    loops.push_back(sample_play(&d));
    ASSERT_GE(loops.back(), 0);
  }
  const tSampleDesc effect = desc(TONE, 32767, 0, 32768);
  ASSERT_GE(sample_play(&effect), 0);
  SDL_Delay(300);  // 1.5 s of sound at five times real time
  for (int channel : loops) DIGIStopSample(channel);
  SDL_Delay(100);
  const tSampleDesc tone = desc(TONE, 32767, 0, 32768);
  const int last = sample_play(&tone);
  ASSERT_GE(last, 0);
  const uint64_t until = SDL_GetTicks() + 5000;
  while (!DIGISampleDone(last) && SDL_GetTicks() < until) SDL_Delay(2);
  SDL_Delay(60);
  DIGIShutdown();
  int clipped = 0;
  const std::vector<float> heard = samples_of(read_file(file), device, &clipped);
  float peak = 0;
  for (float v : heard) peak = std::max(peak, std::fabs(v));
  EXPECT_EQ(clipped, 0) << "peak " << peak;
  EXPECT_LE(peak, AUDIO_OUTPUT_CEILING + 1.0f / 32768);
  EXPECT_GT(peak, 0.8f) << "the loud mix is turned down only as far as it must be";
  // The last quarter second of sound is the tone alone: its level is its own.
  size_t end = heard.size() / 2;
  while (end > 0 && std::fabs(heard[2 * end - 2]) < 0.01f) --end;
  const size_t quarter = static_cast<size_t>(device.freq / 4);
  ASSERT_GT(end, quarter);
  const std::vector<float> tail(heard.begin() + 2 * (end - quarter), heard.begin() + 2 * end);
  EXPECT_NEAR(measure(std::string(reinterpret_cast<const char*>(tail.data()), tail.size() * sizeof(float)),
                      SDL_AudioSpec{SDL_AUDIO_F32, 2, device.freq})
                  .rms_left,
              100.0 / 128 / std::sqrt(2.0), 0.02);
}

}  // namespace
