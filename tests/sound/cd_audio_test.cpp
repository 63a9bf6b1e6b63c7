// CD audio in WAV mode on WAV files made here: how the tracks are counted,
// the advance through a song's four tracks and back, repeat, what is never
// played, and the volume. The tracks play through SDL's "disk" driver, so
// the end of each is the real end of its stream.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <climits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sound/cd_audio.h"
#include "sound/cd_device.h"
#include "tests/sound/music_test_support.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"

namespace {

// A working folder with audio/trackNN.wav for each of `tracks` (each a
// twentieth of a second), entered for the test's length.
class CdAudio : public ::testing::Test {
 protected:
  void make_tracks(const std::vector<int>& tracks, const std::string& where = "audio") {
    folder = make_temp_dir("cd-audio");
    ASSERT_EQ(mkdir((folder + "/game").c_str(), 0777), 0);
    const std::string audio = where == "audio" ? folder + "/game/audio" : folder + "/audio";
    ASSERT_EQ(mkdir(audio.c_str(), 0777), 0);
    for (int t : tracks) {
      char name[32];
      std::snprintf(name, sizeof name, "/track%02d.wav", t);
      write_tone_wav(audio + name, 200.0 + 50 * t, 0.05);
    }
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old = here;
    ASSERT_EQ(chdir((folder + "/game").c_str()), 0);
    cdaudio_forget();
    cdaudio_init();
  }
  void TearDown() override {
    cdaudio_forget();
    disk.reset();  // after the player let go of its stream
    if (!old.empty()) {
      EXPECT_EQ(chdir(old.c_str()), 0);
    }
  }
  // Polls as the event pump does until `plays` tracks were started (as long
  // as the machine takes to play them); the tracks started, in order.
  std::vector<int> played(int plays) {
    std::vector<int> out;
    wait_until_done(
        [&] {
          cdaudio_poll();
          for (; seen < log.lines.size(); ++seen) {
            int track;
            if (std::sscanf(log.lines[seen].c_str(), "ZANTORPlayTrack %d", &track) == 1) out.push_back(track);
          }
          return static_cast<int>(out.size()) >= plays;
        },
        2);
    return out;
  }
  tDiskAudio& start_disk(const std::string& tag) {
    disk = std::make_unique<tDiskAudio>(tag);
    return *disk;
  }
  std::unique_ptr<tDiskAudio> disk;
  std::string folder, old;
  tLogCapture log;
  size_t seen = 0;  // log lines that played() has read
};

TEST_F(CdAudio, TracksAreCountedFromTrackTwoToTheFirstGap) {
  struct {
    std::vector<int> files;
    int count;
  } cases[] = {{{2, 3, 5}, 3}, {{3, 4}, 4}, {{2, 3, 4, 5, 6, 7, 8, 9, 10}, 10}, {{5}, 0}, {{}, 0}};
  for (const auto& c : cases) {
    make_tracks(c.files);
    EXPECT_EQ(cdaudio_track_count(), c.count) << ::testing::PrintToString(c.files);
    EXPECT_EQ(cdaudio_has_tracks(), c.count > 0 ? -1 : 0);
    TearDown();
  }
  // The files one folder up count too (the extractor's data root).
  make_tracks({2, 3}, "../audio");
  EXPECT_EQ(cdaudio_track_count(), 3);
}

TEST_F(CdAudio, ASongAdvancesThroughFourTracksAndRepeatsOne) {
  ASSERT_TRUE(start_disk("cd-audio").ok());
  make_tracks({2, 3, 4, 5, 6, 7, 8, 9, 10});
  cdaudio_play(7);
  EXPECT_NE(cd_playing, 0);
  EXPECT_EQ(played(6), (std::vector<int>{7, 8, 9, 10, 7, 8}));
  EXPECT_EQ(log.count("Advance track"), 4);

  cdaudio_play_repeat(4);
  EXPECT_EQ(played(3), (std::vector<int>{4, 4, 4}));
  EXPECT_GE(log.count("Repeat track 4"), 2);

  // A base near the last track runs out of tracks and goes back to its base.
  cdaudio_play(9);
  EXPECT_EQ(played(3), (std::vector<int>{9, 10, 9}));
  cdaudio_stop();
  EXPECT_EQ(cd_playing, 0);
  EXPECT_EQ(cdaudio_current_track(), -1);
}

TEST_F(CdAudio, TheDataTrackAndTracksBeyondTheCountAreNeverPlayed) {
  start_disk("cd-refused");
  make_tracks({2, 3, 4});
  for (int n : {1, 0, -3, 5, 99}) {
    ZANTORPlayTrack(n);
    EXPECT_EQ(cdaudio_current_track(), -1) << n;
  }
  EXPECT_EQ(log.count("ZANTORPlayTrack"), 0);
  // Tracks 3 and 4 only: the count is 4, and track 2 fails to play.
  TearDown();
  make_tracks({3, 4});
  ZANTORPlayTrack(2);
  EXPECT_EQ(log.count("CD audio track 02 not found in audio folder"), 1);
  EXPECT_EQ(cdaudio_current_track(), -1);
  cdaudio_poll();  // nothing current: nothing happens
  EXPECT_EQ(log.count("ZANTORPlayTrack 2"), 1);
}

TEST_F(CdAudio, TheGamesVolumeIsTwiceItOnTheCd) {
  start_disk("cd-volume");
  make_tracks({2});
  struct {
    int game, cd;
  } cases[] = {{0, 1}, {1, 2}, {64, 128}, {127, 254}, {128, 255}, {200, 255}, {-5, 1}};
  for (const auto& c : cases) {
    cdaudio_volume(c.game);
    EXPECT_EQ(cdaudio_get_volume(), c.cd) << c.game;
  }
  cdaudio_volume(64);
  ZANTORPlayTrack(2);
  ASSERT_NE(cdaudio_stream(), nullptr);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(cdaudio_stream()), 128.0f / 255.0f);
  cdaudio_volume(127);  // a playing track follows the change
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(cdaudio_stream()), 254.0f / 255.0f);
}

// The device's poll rules (no such device here: the rules alone).
TEST(CdDevicePoll, WhenADevicesTrackHasEnded) {
  const uint32_t STOPPED = CD_DEVICE_MODE_STOPPED, PLAYING = CD_DEVICE_MODE_PLAYING;
  struct {
    const char* what;
    uint32_t mode;
    bool track_read;
    uint32_t track;
    bool position_read;
    uint32_t position;
    bool ended;
  } cases[] = {
      {"stopped", STOPPED, false, 0, false, 0, true},
      {"playing its track", PLAYING, true, 5, true, 0x00302005, false},
      {"the position moved on", PLAYING, true, 5, true, 0x00000006, true},
      {"the position's track is 0", PLAYING, false, 0, true, 0x00000000, true},
      {"the device reports another track", PLAYING, true, 6, true, 0x00000005, true},
      {"no position, same track", PLAYING, true, 5, false, 0, false},
      {"no position, another track", PLAYING, true, 6, false, 0, true},
      {"no position, no track", PLAYING, false, 0, false, 0, false},
      {"paused or seeking", 529, true, 6, true, 6, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cdaudio_device_track_ended(c.mode, c.track_read, c.track, c.position_read, c.position, 5), c.ended)
        << c.what;
  // This platform has no CD audio device: the player is in WAV mode.
  uint32_t id = 0;
  EXPECT_FALSE(cd_device_open(&id));
}

}  // namespace
