// The OPL3 synthesizer behind the OPL3 source, rendered without a device:
// notes sound at the pitch they name, 18 voices are shared out and taken
// back, the sustain pedal holds notes, songs loop at their length, and the
// layer refuses what it cannot play.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/adl_opl3.h"
#include "tests/sound/music_test_support.h"

namespace {

constexpr int RATE = 49716;

struct tPlayer {
  tPlayer() : p(adl_init(RATE)) {}
  ~tPlayer() { adl_close(p); }
  tPlayer(const tPlayer&) = delete;
  tPlayer& operator=(const tPlayer&) = delete;
  int open(const tBytes& song) { return adl_openData(p, song.data(), song.size()); }
  // `seconds` of the left channel.
  std::vector<float> render(double seconds) {
    std::vector<short> buffer(static_cast<size_t>(seconds * RATE) * 2);
    const int got = adl_play(p, static_cast<int>(buffer.size()), buffer.data());
    std::vector<float> left;
    for (int i = 0; i + 1 < got; i += 2) left.push_back(buffer[static_cast<size_t>(i)] / 32768.0f);
    return left;
  }
  tAdlPlayer* p;
};

// A song that holds `keys` down on channel `channel` for a second.
tBytes held_keys(int channel, int program, std::vector<int> keys) {
  tEventWriter t(false);
  t.at(0, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
  for (int k : keys) t.at(0, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(k), 100});
  t.at(480, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(keys[0]), 0}).end();
  return smf_file(0, 480, {t.bytes});
}

TEST(Opl3Synth, NotesSoundAtThePitchTheyName) {
  // The flute of the bank is nearly a sine: its fundamental is what the
  // zero crossings count.
  struct {
    int key;
    double hertz;
  } notes[] = {{69, 440.0}, {57, 220.0}, {81, 880.0}, {60, 261.63}, {45, 110.0}};
  for (const auto& n : notes) {
    tPlayer player;
    ASSERT_EQ(player.open(held_keys(0, 73, {n.key})), 0);
    const std::vector<float> left = player.render(0.6);
    EXPECT_NEAR(zero_crossing_hertz(left, RATE / 10, RATE / 2, RATE) / n.hertz, 1.0, 0.01) << "key " << n.key;
    EXPECT_GT(rms(left, RATE / 10, RATE / 2), 0.01) << "key " << n.key;
  }
}

TEST(Opl3Synth, EighteenVoicesAreSharedAndTheOldestNoteGivesWay) {
  tPlayer player;
  std::vector<int> keys;
  for (int k = 40; k < 60; ++k) keys.push_back(k);
  ASSERT_EQ(player.open(held_keys(0, 0, keys)), 0);
  player.render(0.1);
  EXPECT_EQ(adl_active_voices(player.p), 18);
  // The song's one note-off is for key 40, whose voice the twentieth note
  // took: nothing changes when it comes.
  player.render(0.5);
  EXPECT_EQ(adl_active_voices(player.p), 18);

  // A pedal holds released notes until it lifts; drum keys outside the
  // kit sound nothing.
  tEventWriter t(false);
  t.at(0, {0xB0, 64, 127})
      .at(0, {0x90, 60, 100})
      .at(0, {0x99, 36, 100})
      .at(0, {0x99, 20, 100})
      .at(240, {0x80, 60, 0})
      .at(240, {0xB0, 64, 0})
      .at(240, {0xB0, 7, 100})
      .end();
  tPlayer pedal;
  ASSERT_EQ(pedal.open(smf_file(0, 480, {t.bytes})), 0);
  pedal.render(0.1);
  EXPECT_EQ(adl_active_voices(pedal.p), 2);  // the note and the kick drum
  pedal.render(0.3);
  EXPECT_EQ(adl_active_voices(pedal.p), 2);  // key up, pedal down
  pedal.render(0.3);
  EXPECT_EQ(adl_active_voices(pedal.p), 1);  // pedal up: only the drum's key is still down
}

TEST(Opl3Synth, SongsLoopAtTheirLengthWhateverTheirFormat) {
  for (const tBytes& song : {one_note_smf(80, 69), one_note_hmp(1, 80, 69), one_note_hmp(2, 80, 69)}) {
    tPlayer player;
    ASSERT_EQ(player.open(song), 0);
    EXPECT_EQ(adl_song_frames(player.p), static_cast<uint64_t>(RATE));
    adl_setLoopEnabled(player.p, 1);
    adl_setLoopCount(player.p, -1);
    const std::vector<float> left = player.render(3.5);
    ASSERT_EQ(left.size(), static_cast<size_t>(3.5 * RATE));
    const std::vector<size_t> starts = burst_starts(left, 0.003f, RATE / 8);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_NEAR(double(starts[1] - starts[0]), RATE, 2);
    EXPECT_NEAR(double(starts[2] - starts[1]), RATE, 2);
  }
  // Without looping the song ends after one pass.
  tPlayer once;
  ASSERT_EQ(once.open(one_note_smf(80, 69)), 0);
  EXPECT_EQ(once.render(2.0).size(), static_cast<size_t>(RATE));
  EXPECT_TRUE(once.render(1.0).empty());
}

TEST(Opl3Synth, WhatTheLayerRefuses) {
  EXPECT_EQ(adl_init(0), nullptr);
  EXPECT_STRNE(adl_errorString(), "no error");
  tPlayer player;
  ASSERT_NE(player.p, nullptr);
  EXPECT_EQ(adl_setBank(player.p, 0), 0);
  EXPECT_EQ(adl_setBank(player.p, 3), -1);
  EXPECT_NE(std::string(adl_errorInfo(player.p)).find("bank 3"), std::string::npos);
  const tBytes junk = {'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(player.open(junk), -1);
  EXPECT_NE(std::string(adl_errorInfo(player.p)).find("not a MIDI or HMP song"), std::string::npos);
  short out[64];
  EXPECT_EQ(adl_play(player.p, 64, out), 0);  // no song
  EXPECT_NE(std::string(adl_linkedLibraryVersion()).find("Nuked OPL3"), std::string::npos);
}

}  // namespace
