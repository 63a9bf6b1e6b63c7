// The sample mixer on streams without a device: the test drains a channel's
// stream as the device would and looks at what comes out.
#include <gtest/gtest.h>

#include <SDL3/SDL_audio.h>

#include <cmath>
#include <vector>

#include "base/run_modes.h"
#include "sound/sound.h"
#include "tests/sound/sound_test_support.h"

namespace {

const std::vector<uint8_t> TONE = sine_sample(441, 1100, 100);

tSampleDesc one_shot(const std::vector<uint8_t>& data, int32_t pan = SAMPLE_PAN_CENTRE, int32_t pitch = 0) {
  return tSampleDesc{data.data(), static_cast<int32_t>(data.size()), SAMPLE_FULL_VOLUME, 5, SAMPLE_FLAGS_EFFECT, pitch,
                     pan};
}

TEST(SampleChannels, PanningTurnsEveryByteIntoItsStereoPair) {
  struct tCase {
    int32_t pan;
    uint8_t in, left, right;
  };
  const tCase cases[] = {
      {32768, 255, 255, 255}, {32768, 0, 0, 0},      {32768, 128, 128, 128},  // centre: both sides whole
      {0, 255, 255, 128},     {0, 0, 0, 128},                                 // full left: the right side silent
      {65535, 255, 128, 255}, {65535, 0, 128, 0},                             // full right: left about 0.00003
      {16384, 0, 0, 64},      {49152, 0, 64, 0},                              // half a side: gain 0.5
      {49152, 255, 191, 255},
  };
  SDL_AudioSpec spec = {SDL_AUDIO_U8, 2, SAMPLE_RATE_HZ};
  for (const tCase& c : cases) {
    SDL_AudioStream* s = SDL_CreateAudioStream(&spec, &spec);
    ASSERT_NE(s, nullptr);
    const uint8_t byte[1] = {c.in};
    tSampleDesc d{byte, 1, SAMPLE_FULL_VOLUME, 0, SAMPLE_FLAGS_EFFECT, 0, c.pan};
    DIGIPutPanned(s, &d, std::fmin(1.0f, std::fmax(-1.0f, c.pan / 32768.0f - 1.0f)));
    uint8_t out[2] = {0, 0};
    ASSERT_EQ(SDL_GetAudioStreamData(s, out, 2), 2);
    EXPECT_EQ(out[0], c.left) << "pan " << c.pan << " byte " << int(c.in);
    EXPECT_EQ(out[1], c.right) << "pan " << c.pan << " byte " << int(c.in);
    SDL_DestroyAudioStream(s);
  }
}

TEST(SampleChannels, ThirtyTwoStartsFillTheChannelsInOrderAndADrainedOneIsTakenAgain) {
  tFakeMixer mixer;
  const tSampleDesc d = one_shot(TONE);
  for (int c = 0; c < SAMPLE_CHANNELS; ++c) {
    EXPECT_EQ(sample_play(&d), c);
    EXPECT_FALSE(DIGISampleDone(c));
  }
  EXPECT_EQ(sample_play(&d), -1);
  const int generation = DIGISampleGeneration(5);
  EXPECT_EQ(drain_channel(5).size(), TONE.size() * 2);
  EXPECT_TRUE(DIGISampleDone(5));
  EXPECT_EQ(sample_play(&d), 5);
  EXPECT_EQ(DIGISampleGeneration(5), generation + 1);
  // Numbers outside the table: idle, no generation, a stop only logs.
  EXPECT_TRUE(DIGISampleDone(32));
  EXPECT_TRUE(DIGISampleDone(-1));
  EXPECT_EQ(DIGISampleGeneration(32), -1);
  tLogCapture log;
  DIGIStopSample(40);
  EXPECT_EQ(log.count("DIGIStopSample: Invalid stream index: 40"), 1);
}

TEST(SampleChannels, ALoopKeepsItsChannelUntilStoppedAndAPanChangeRestartsIt) {
  tFakeMixer mixer;
  std::vector<uint8_t> ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(28 + i / 2);
  tSampleDesc d = one_shot(ramp);
  d.uiFlags = SAMPLE_FLAGS_LOOP;
  const int c = sample_play(&d);
  ASSERT_EQ(c, 0);
  // Far more than the sample: the refill callback puts it in again and again.
  const std::vector<float> played = drain_channel(c, 1000);
  ASSERT_EQ(played.size(), 2000u);
  EXPECT_FLOAT_EQ(played[2 * 450], played[2 * 50]);  // frame 450 is frame 50 of the third pass
  EXPECT_FALSE(DIGISampleDone(c));
  // A new pan: the loop starts again from its first byte, now silent on the
  // right.
  drain_channel(c, 130);
  DIGISetSamplePan(c, 0);
  const std::vector<float> after = drain_channel(c, 3);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_FLOAT_EQ(after[0], played[0]);
  EXPECT_FLOAT_EQ(after[1], 0.0f);
  // A loop's retune reaches its stream at the device's next pull.
  DIGISetSamplePitch(c, 131072);
  DIGISetSampleVolume(c, 16384);
  drain_channel(c, 1);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamFrequencyRatio(sample_channel_stream(c)), 2.0f);
  EXPECT_NEAR(SDL_GetAudioStreamGain(sample_channel_stream(c)), 0.5f, 1e-4);
  DIGISetSamplePitch(c, 100);  // refused: the ratio stays
  drain_channel(c, 1);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamFrequencyRatio(sample_channel_stream(c)), 2.0f);
  const int generation = DIGISampleGeneration(c);
  DIGIStopSample(c);
  EXPECT_TRUE(DIGISampleDone(c));
  EXPECT_EQ(DIGISampleGeneration(c), generation + 1);
  EXPECT_EQ(sample_play(&d), 0);  // the stopped channel is free again
}

TEST(SampleChannels, PitchGoesToTheStreamAndARatioItRefusesKeepsNormalSpeed) {
  tFakeMixer mixer;
  struct tCase {
    int32_t pitch;
    float ratio;
  };
  const tCase cases[] = {{0, 1.0f}, {131072, 2.0f}, {32768, 0.5f}, {512, 1.0f}, {65536 * 101, 1.0f}};
  for (const tCase& c : cases) {
    const tSampleDesc d = one_shot(TONE, SAMPLE_PAN_CENTRE, c.pitch);
    const int ch = sample_play(&d);
    ASSERT_GE(ch, 0);
    EXPECT_FLOAT_EQ(SDL_GetAudioStreamFrequencyRatio(sample_channel_stream(ch)), c.ratio) << c.pitch;
  }
  // Retuning a playing channel: refused ratios leave the last one.
  DIGISetSamplePitch(0, 98304);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamFrequencyRatio(sample_channel_stream(0)), 1.5f);
  DIGISetSamplePitch(0, 100);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamFrequencyRatio(sample_channel_stream(0)), 1.5f);
}

TEST(SampleChannels, MasterAndChannelVolumesMakeTheStreamGain) {
  tFakeMixer mixer;
  tSampleDesc d = one_shot(TONE);
  d.iVolume = 16384;
  const int c = sample_play(&d);
  SDL_AudioStream* s = sample_channel_stream(c);
  EXPECT_NEAR(SDL_GetAudioStreamGain(s), 0.5f, 1e-4);
  DIGISetMasterVolume(40000);
  EXPECT_EQ(DIGIGetMasterVolume(), 32767);
  DIGISetMasterVolume(16384);
  EXPECT_NEAR(SDL_GetAudioStreamGain(s), 0.25f, 1e-4);
  DIGISetSampleVolume(c, 32767);
  EXPECT_NEAR(SDL_GetAudioStreamGain(s), 0.5f, 1e-4);
  // Below 0: silent, and still playing.
  DIGISetMasterVolume(-5);
  EXPECT_EQ(DIGIGetMasterVolume(), 0);
  EXPECT_EQ(SDL_GetAudioStreamGain(s), 0.0f);
  EXPECT_FALSE(DIGISampleDone(c));
  const std::vector<float> out = drain_channel(c);
  float peak = 0;
  for (float v : out) peak = std::fmax(peak, std::fabs(v));
  EXPECT_EQ(peak, 0.0f);
}

TEST(SampleChannels, NothingStartsInSnapshotModeOrBeforeTheMixerOpened) {
  tFakeMixer mixer;
  const tSampleDesc d = one_shot(TONE);
  g_snapshot_mode = 1;
  EXPECT_EQ(sample_play(&d), -1);
  g_snapshot_mode = 0;
  sample_mixer_reset();
  EXPECT_EQ(sample_play(&d), -1);
  EXPECT_EQ(sample_channel_stream(0), nullptr);
  const tSampleDesc empty = {TONE.data(), 0, SAMPLE_FULL_VOLUME, 0, SAMPLE_FLAGS_EFFECT, 0, SAMPLE_PAN_CENTRE};
  sample_mixer_open(nullptr, nullptr, 0);
  EXPECT_EQ(sample_play(&empty), -1);
  EXPECT_EQ(sample_play(nullptr), -1);
}

TEST(SampleChannels, FreeingALoopedSampleStopsItsChannelFirst) {
  tFakeMixer mixer;
  tSampleDesc d = one_shot(TONE);
  d.uiFlags = SAMPLE_FLAGS_LOOP;
  const int loop = sample_play(&d);
  const std::vector<uint8_t> other = TONE;
  const tSampleDesc o = one_shot(other);
  const int shot = sample_play(&o);
  sample_channels_forget_data(TONE.data());
  EXPECT_TRUE(DIGISampleDone(loop));
  EXPECT_FALSE(DIGISampleDone(shot));
}

}  // namespace
