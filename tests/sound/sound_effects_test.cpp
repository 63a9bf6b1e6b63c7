// Effects, speech and the announcement queue on the fake mixer: the guards
// of a start, a sound that never overlaps itself, the announcement ring's
// timing and gates, the messages announcements show, and the name sample's
// generation test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "core/messages.h"
#include "sound/sound.h"
#include "tests/sound/sound_test_support.h"
#include "track/language.h"
#include "track/race_messages.h"

namespace {

// Runs effects, speech and announcements on the fake mixer and checks the channel maps,
// generations and queue state they leave behind. A test fills sample slots, starts sounds directly
// or queues announcements, and steps process_announcements by hand, one call for each tick, so
// timing is counted and not measured. SetUp gives every text slot a numbered string, IN for
// front_texts and CF for game_texts, so an expected message shows which slots it was built from.
// The mode and race-end globals are shared by the tests, so TearDown clears them again.
class SoundEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    player_mode = 0;
    player1_car = 0;
    player2_car = -1;
    show_race = closing_race = 0;
    announce_closed = finish_announce_count = 0;
    for (int i = 0; i < LANGUAGE_TEXT_SLOTS; ++i) {
      std::snprintf(front_texts[i], LANGUAGE_TEXT_SIZE, "IN%d", i);
      std::snprintf(game_texts[i], LANGUAGE_TEXT_SIZE, "CF%d", i);
    }
    for (int i = 0; i < 16; ++i) std::snprintf(driver_names[i], 9, "CAR%d", i);
  }
  void TearDown() override {
    net_resimulating = 0;
    paused = 0;
    player_mode = 0;
    show_race = closing_race = 0;
    announce_closed = finish_announce_count = 0;
    race_end_counts[0] = race_end_counts[1] = race_end_record_count = race_end_record_compared = 0;
  }
  tFakeMixer mixer;
};

TEST_F(SoundEffects, TheSameEffectTwiceInOneTickPlaysOnce) {
  put_sample(20, sine_sample(300, 2000, 100));
  const int first = sfxsample(20, 0x8000);
  ASSERT_EQ(first, 0);
  const int generation = DIGISampleGeneration(first);
  const int second = sfxsample(20, 0x8000);
  EXPECT_EQ(second, 0);  // the first was stopped, which freed its channel
  // The stop of the first start raises the generation by one and the new start by one more.
  EXPECT_EQ(DIGISampleGeneration(0), generation + 2);
  EXPECT_TRUE(DIGISampleDone(1));
  EXPECT_EQ(g_sample_channels[20][0], 0);
  EXPECT_EQ(g_channel_sample[0], 20);
  // The volume is cut to 32767 and scaled by the effects volume.
  sfxvolume = 64;
  // 40000 is cut to 32767, full volume, so the gain is 64 / 127, about 0.504. Without the cut it
  // would be about 0.615, far outside the tolerance.
  sfxsample(20, 40000);
  EXPECT_NEAR(SDL_GetAudioStreamGain(sample_channel_stream(0)), 64.0 / 127, 1e-3);
}

TEST_F(SoundEffects, WhatKeepsAnEffectFromStarting) {
  put_sample(20, sine_sample(300, 2000, 100));
  struct tCase {
    const char* what;
    int sample;
    int32_t sound, pause, resimulating;
    int logged;  // "sfxsample: Sample pointer is NULL for sample index 21" lines
  };
  // The log counts show the order of the guards. A re-simulated tick is silent even about a
  // missing sample, so that guard comes before the pointer test; sound off still logs the missing
  // sample, so that one comes after it.
  const tCase cases[] = {
      {"sound off", 20, 0, 0, 0, 0},          {"paused", 20, -1, -1, 0, 0},
      {"not loaded", 21, -1, 0, 0, 1},        {"not loaded, sound off", 21, 0, 0, 0, 1},
      {"re-simulating", 21, -1, 0, 1, 0},     {"re-simulating, loaded", 20, -1, 0, 1, 0},
  };
  for (const tCase& c : cases) {
    soundon = c.sound;
    paused = c.pause;
    net_resimulating = c.resimulating;
    // A new capture for each case keeps the counts from adding up over the table.
    tLogCapture log;
    EXPECT_EQ(sfxsample(c.sample, 0x8000), -1) << c.what;
    EXPECT_EQ(dospeechsample(c.sample, 0x8000), -1) << c.what;
    EXPECT_EQ(log.count("sfxsample: Sample pointer is NULL for sample index 21"), c.logged) << c.what;
    EXPECT_EQ(log.count("dospeechsample: Sample pointer is NULL for sample index 21"), c.logged) << c.what;
    EXPECT_TRUE(DIGISampleDone(0)) << c.what;
  }
}

TEST_F(SoundEffects, AnAnnouncementWaitsItsGapAfterTheSpeechBefore) {
  put_sample(22, std::vector<uint8_t>(22050, 128));  // two seconds: 72 ticks
  put_sample(23, std::vector<uint8_t>(1000, 128));
  queueannouncement(22, 0x8000, 18, 0);
  process_announcements();  // tick 0: the speech starts at once
  EXPECT_EQ(g_announce_countdown, 72);
  EXPECT_EQ(g_sample_channels[22][0], 0);
  queueannouncement(23, 0x8000, 18, 0);
  int tick = 0;
  // The limit of 200 ends the loop if the second speech never starts; the check on the tick then
  // fails.
  while (g_sample_channels[23][0] < 0 && tick < 200) {
    ++tick;
    process_announcements();
  }
  // 72 ticks of speech and the gap of 18 make 90, and the second speech starts on the tick after
  // them.
  EXPECT_EQ(tick, 91);
  EXPECT_FALSE(announcements_pending());
  // The idle form queues only with an empty ring and a long enough silence.
  queueannouncementidle(22, 0x8000, 18, 0);
  // The ring is empty, so what refuses this one is the countdown: sample 23 has only just started.
  EXPECT_FALSE(announcements_pending());
  // One past the gap of 18, the first value that counts as enough silence.
  g_announce_countdown = -19;
  queueannouncementidle(22, 0x8000, 18, 0);
  EXPECT_TRUE(announcements_pending());
}

TEST_F(SoundEffects, TheRaceOverAnnouncementClosesTheQueue) {
  queueannouncement(30, 0x8000, 18, 0);
  EXPECT_EQ(announce_closed, -1);
  EXPECT_EQ(race_over_announced, -1);
  queueannouncement(14, 0x8000, 18, 0);
  // Still 1: the announcement that closes the queue was itself taken, and the one after it was
  // refused.
  EXPECT_EQ(g_announce_queue.iWrite, 1);
  // A split screen closes at the second player's finish.
  clear_announcements(-10000);
  // The closed state is kept outside the ring, so it is cleared by hand before the split-screen
  // half.
  announce_closed = finish_announce_count = 0;
  player_mode = 2;
  queueannouncement(30, 0x8000, 18, 0);
  EXPECT_EQ(announce_closed, 0);
  queueannouncement(30, 0x8000, 18, 1);
  EXPECT_EQ(announce_closed, -1);
  // Both finishes were queued, the closing one included.
  EXPECT_EQ(g_announce_queue.iWrite, 2);
}

TEST_F(SoundEffects, TheFinaleAndARollbackQueueOnlyWhatTheyMay) {
  show_race = -1;
  queueannouncement(88, 0x8000, 18, 0);
  queueannouncement(89, 0x8000, 18, 0);
  // Sample 88 was refused and 89 took the first entry.
  EXPECT_EQ(g_announce_queue.iWrite, 1);
  EXPECT_EQ(g_announce_queue.aEntries[0].iType, 89);
  // The finale's limit is lifted first, so that only the re-simulation can refuse sample 22.
  show_race = 0;
  net_resimulating = 1;
  queueannouncement(22, 0x8000, 18, 0);
  EXPECT_EQ(g_announce_queue.iWrite, 1);
}

TEST_F(SoundEffects, AFullRingRefusesTheNextAnnouncement) {
  for (int i = 0; i < 20; ++i) queueannouncement(40 + i, 0x8000, 18, 0);
  EXPECT_TRUE(announcements_pending());
  // A ring of 16 holds 15, because a sixteenth entry would make iWrite equal iRead, which means
  // empty. Types 40 to 54 fill entries 0 to 14 and 55 to 59 are refused. Adding 16 keeps the
  // difference from going negative once iWrite has wrapped.
  EXPECT_EQ((g_announce_queue.iWrite - g_announce_queue.iRead + 16) % 16, 15);
  EXPECT_EQ(g_announce_queue.aEntries[14].iType, 54);
}

TEST_F(SoundEffects, AnnouncementsShowTheirMessages) {
  // Car 3 supplies the variable parts of the texts: last_hit_by 5 gives CAR5, and a best_lap of
  // 83.5 seconds gives 01:23:50, that is 1 minute, 23 seconds and 50 hundredths. The 4 in the text
  // of type 100 is race_end_record_count.
  Car[3].last_hit_timer = 100;
  Car[3].last_hit_by = 5;
  Car[3].laps_done = 1;
  Car[3].race_position = 2;
  Car[3].best_lap = 83.5f;
  Car[3].lives = 0;
  race_laps = 3;
  race_end_counts[0] = 1;
  race_end_record_count = 4;
  struct tCase {
    int type, value;
    int32_t kind;
    const char* text;
    const char* second;  // null: none
  };
  // The low byte of the value is the car, 3 in every row. For type 73 the high byte picks the
  // second line: 0x43 gives IN93, 0x46 gives IN91 and 0x01 gives none.
  const tCase cases[] = {
      {14, 3, ANNOUNCE_PLAYER_MESSAGE, "IN30", "IN34 CAR5"},
      {15, 3, ANNOUNCE_PLAYER_MESSAGE, "3 IN58", nullptr},
      {17, 3, ANNOUNCE_PLAYER_MESSAGE, "IN35", nullptr},
      {21, 3, ANNOUNCE_PLAYER_MESSAGE, "IN31", "IN32 CAR3"},
      {24, 3, ANNOUNCE_PLAYER_MESSAGE, "IN8", nullptr},
      {38, 3, ANNOUNCE_PLAYER_MESSAGE, "IN43", "01:23:50"},
      {40, 3, ANNOUNCE_PLAYER_MESSAGE, "IN45", "01:23:50"},
      {54, 3, ANNOUNCE_PLAYER_MESSAGE, "IN38", nullptr},
      {58, 3, ANNOUNCE_BIG_MESSAGE, "IN78", "IN80"},
      {66, 0x3E03, ANNOUNCE_BIG_MESSAGE, "IN77", "IN80"},
      {73, 0x4303, ANNOUNCE_BIG_MESSAGE, "IN85", "IN93"},
      {73, 0x4603, ANNOUNCE_BIG_MESSAGE, "IN85", "IN91"},
      {73, 0x0103, ANNOUNCE_BIG_MESSAGE, "IN85", nullptr},
      {90, 3, ANNOUNCE_PLAYER_MESSAGE, "CF106", nullptr},
      {100, 3, ANNOUNCE_PLAYER_MESSAGE, "CF102 4 CF103", nullptr},
      {115, 3, ANNOUNCE_PLAYER_MESSAGE, "CF95", nullptr},
      {117, 3, ANNOUNCE_PLAYER_MESSAGE, "CF97", nullptr},
      {4, 3, ANNOUNCE_SPEECH_ONLY, "", nullptr},
      {67, 3, ANNOUNCE_SPEECH_ONLY, "", nullptr},
  };
  for (const tCase& c : cases) {
    tAnnounceMessage m;
    announcement_message(tAnnouncement{c.type, 0x8000, 18, c.value}, &m);
    EXPECT_EQ(m.iKind, c.kind) << c.type;
    EXPECT_STREQ(m.szText, c.text) << c.type;
    EXPECT_EQ(m.bSecond, c.second != nullptr) << c.type;
    // A null second text would not match any string in EXPECT_STREQ, so szSecond is compared only
    // where the row has one.
    if (c.second) {
      EXPECT_STREQ(m.szSecond, c.second) << c.type;
    }
    EXPECT_EQ(m.iView, 0) << c.type;
  }
  // A split screen shows the other player's announcements in view 1; the
  // race-end ones always in view 0.
  player_mode = 2;
  tAnnounceMessage m;
  // player2_car is still -1, so view 1 follows from car 1 not being player1_car. In the cases
  // above car 3 was not player1_car either, but without a split screen everything went to view 0.
  announcement_message(tAnnouncement{17, 0x8000, 18, 1}, &m);
  EXPECT_EQ(m.iView, 1);
  announcement_message(tAnnouncement{17, 0x8000, 18, 0}, &m);
  EXPECT_EQ(m.iView, 0);
  announcement_message(tAnnouncement{100, 0x8000, 18, 1}, &m);
  EXPECT_EQ(m.iView, 0);
}

// What the HUD shows of an announcement comes through the race messages'
// setters: the wrong-way call in the player's view, the other player's
// last-lap call in view 1 of a split screen.
TEST_F(SoundEffects, SpokenAnnouncementsReachTheRaceViewsMessages) {
  reset_message_slots();
  player_mode = 2;
  player2_car = 1;
  race_laps = 2;
  Car[1].laps_done = 2;
  // A long silence lets the next process_announcements call speak at once. No sample is put in
  // slot 26 or 15, so the messages appear without their speech being loaded.
  g_announce_countdown = -10000;
  queueannouncement(26, 0x8000, 18, 0);
  process_announcements();
  EXPECT_STREQ(message_slots[0].szText, "IN41");
  EXPECT_EQ(message_slots[0].iKind, -1);
  // Set again so that the first announcement's gap cannot hold back the second.
  g_announce_countdown = -10000;
  queueannouncement(15, 0x8000, 18, 1);
  process_announcements();
  // With laps_done and race_laps both 2, type 15 shows the last-lap text IN35 and not a count of
  // laps.
  EXPECT_STREQ(message_slots[1].szText, "IN35");
  EXPECT_FALSE(announcements_pending());
  reset_message_slots();
}

TEST_F(SoundEffects, TheNameSampleLeavesAChannelAnotherSoundTookAlone) {
  put_sample(20, sine_sample(300, 2000, 100));
  put_sample(21, sine_sample(300, 2000, 100));
  std::vector<uint8_t> name = sine_sample(500, 1000, 100);
  // The name is copied into a buffer from getbuffer because freetracksample releases
  // g_track_sample, while the vector frees its own memory.
  g_track_sample.pData = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(name.size())));
  std::memcpy(g_track_sample.pData, name.data(), name.size());
  g_track_sample.iLength = static_cast<int32_t>(name.size());
  EXPECT_EQ(tracksamplestopped(), 0);  // never started
  // Occupies channel 0, so the name gets channel 1.
  sfxsample(20, 0x8000);  // channel 0
  const int channel = playtracksample(0x8000);
  ASSERT_EQ(channel, 1);
  EXPECT_EQ(frontend_speech_loaded(), true);
  EXPECT_EQ(tracksamplestopped(), -1);  // the menus wait before saying it again
  drain_channel(channel);  // the name has been said
  EXPECT_EQ(tracksamplestopped(), 0);
  // The drained channel is free, so this effect takes channel 1 and raises its generation. The
  // channel is busy again, and only the generation tells that the sound on it is not the name.
  EXPECT_EQ(sfxsample(21, 0x8000), 1);
  EXPECT_EQ(tracksamplestopped(), 0);  // its channel carries another sound now
  freetracksample();
  // Sample 21 plays on: freeing the name must not stop a channel that has passed to another sound.
  EXPECT_FALSE(DIGISampleDone(1));
  EXPECT_FALSE(frontend_speech_loaded());
  // While the name plays, freeing it stops it.
  g_track_sample.pData = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(name.size())));
  std::memcpy(g_track_sample.pData, name.data(), name.size());
  g_track_sample.iLength = static_cast<int32_t>(name.size());
  const int again = playtracksample(0x8000);
  ASSERT_GE(again, 0);
  freetracksample();
  EXPECT_TRUE(DIGISampleDone(again));
}

TEST_F(SoundEffects, StoppingEverythingEmptiesTheMapsAndLetsTheNextAnnouncementSpeak) {
  g_sample_count = 30;
  put_sample(20, sine_sample(300, 2000, 100));
  const int c = sfxsample(20, 0x8000);
  // Left at 50, the countdown would hold an announcement with a gap of 18 for 69 ticks; the -1000
  // that stopallsounds sets is already past the gap.
  g_announce_countdown = 50;
  stopallsounds();
  EXPECT_TRUE(DIGISampleDone(c));
  EXPECT_EQ(g_sample_channels[20][0], -1);
  EXPECT_EQ(g_channel_sample[c], -1);
  EXPECT_EQ(g_announce_countdown, -1000);
  EXPECT_EQ(samplestopped(20), 0);
  // TearDown does not reset this count, so the test does.
  g_sample_count = 0;
}

}  // namespace
