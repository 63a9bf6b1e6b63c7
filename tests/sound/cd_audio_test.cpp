// CD audio in WAV mode on WAV files made here: how the tracks are counted,
// the advance through a song's four tracks and back, repeat, what is never
// played, and the volume. The tracks play through SDL's "disk" driver, so
// the end of each is the real end of its stream.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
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

// A song goes from one track to the next, and back to its base, without a
// gap (a track in repeat goes round the same way): the next track is opened
// beforehand and the stream goes straight on with it. Counted in the disk driver's file: no
// run of silence inside the song longer than a sine's zero crossing.
TEST_F(CdAudio, TracksFollowEachOtherWithoutAGap) {
  tDiskAudio& disk = start_disk("cd-gapless");
  ASSERT_TRUE(disk.ok());
  folder = make_temp_dir("cd-gapless");
  ASSERT_EQ(mkdir((folder + "/audio").c_str(), 0777), 0);
  write_tone_wav(folder + "/audio/track02.wav", 441.0, 1.5);
  write_tone_wav(folder + "/audio/track03.wav", 551.25, 1.5);
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  old = here;
  ASSERT_EQ(chdir(folder.c_str()), 0);
  cdaudio_forget();
  cdaudio_init();
  ASSERT_EQ(cdaudio_track_count(), 3);

  cdaudio_play(2);  // 2, 3, then back to its base (track 4 is missing): 2, 3, ...
  disk.note_format(cdaudio_stream());
  EXPECT_EQ(played(5), (std::vector<int>{2, 3, 2, 3, 2}));
  cdaudio_stop();
  const std::vector<float> left = disk.left_channel();
  ASSERT_GT(left.size(), static_cast<size_t>(disk.device.freq) * 5);
  size_t first = 0, last = left.size();
  while (first < last && std::fabs(left[first]) < 0.003f) ++first;
  while (last > first && std::fabs(left[last - 1]) < 0.003f) --last;
  size_t quiet = 0, longest = 0;
  for (size_t i = first; i < last; ++i) {
    quiet = std::fabs(left[i]) < 0.003f ? quiet + 1 : 0;
    longest = std::max(longest, quiet);
  }
  // The song ran through most of its four tracks (the poll logs a track as
  // it is read, a little before it is heard).
  EXPECT_GT(last - first, static_cast<size_t>(disk.device.freq) * 5);
  EXPECT_LE(longest, 4u) << "a gap of " << longest << " frames";
}

// The WAV reader takes only what it can play and says why it refuses the
// rest; nothing waits on a pipe.
TEST_F(CdAudio, AWavFileThatCannotBePlayedIsRefusedWithItsReason) {
  start_disk("cd-refused-wav");
  make_tracks({2});
  const std::string good = read_file("audio/track02.wav");
  auto patched = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
    std::string b = good;
    for (uint8_t v : bytes) b[at++] = static_cast<char>(v);
    return b;
  };
  struct {
    const char* what;
    std::string bytes;
    const char* why;  // null: the file is a named pipe
  } cases[] = {
      {"header cut short", good.substr(0, 20), "a format chunk cut short"},
      {"no sound after the header", good.substr(0, 44), "no sound in the data chunk"},
      {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), "not a RIFF WAVE file"},
      {"no channels", patched(22, {0, 0}), "a sound format that cannot be played"},
      {"rate 0", patched(24, {0, 0, 0, 0}), "a sound format that cannot be played"},
      {"7-bit samples", patched(34, {7, 0}), "a sound format that cannot be played"},
      {"MPEG", patched(20, {0x55, 0}), "a sound format that cannot be played"},
      {"a format chunk beyond the file", patched(16, {0xF0, 0xFF, 0xFF, 0xFF}), "a chunk beyond the end of the file"},
      {"data before the format", patched(12, {'d', 'a', 't', 'a'}), "the data chunk comes before the format"},
      {"an empty file", "", "not a RIFF WAVE file"},
      {"a named pipe", "", nullptr},
  };
  for (const auto& c : cases) {
    std::remove("audio/track02.wav");
    if (c.why) {
      FILE* f = std::fopen("audio/track02.wav", "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    } else {
      ASSERT_EQ(mkfifo("audio/track02.wav", 0644), 0);
    }
    tLogCapture refusal;
    ZANTORPlayTrack(2);
    EXPECT_EQ(cdaudio_current_track(), -1) << c.what;
    EXPECT_EQ(refusal.count(std::string("Failed to load CD audio WAV '") + "./audio/track02.wav': " +
                            (c.why ? c.why : "")),
              c.why ? 1 : 0)
        << c.what;
    if (!c.why) {
      EXPECT_GE(refusal.count("is not a regular file; it is not read"), 1);
    }
  }
  // A data length beyond the file plays what the file holds.
  std::remove("audio/track02.wav");
  FILE* f = std::fopen("audio/track02.wav", "wb");
  const std::string longer = patched(40, {0xF0, 0xFF, 0xFF, 0xFF});
  std::fwrite(longer.data(), 1, longer.size(), f);
  std::fclose(f);
  tLogCapture started;
  ZANTORPlayTrack(2);
  EXPECT_EQ(cdaudio_current_track(), 2);
  EXPECT_EQ(started.count("Started CD audio track './audio/track02.wav' (" + std::to_string(good.size() - 44) +
                          " bytes)"),
            1);
}

// The bytes the calling thread has read from files so far (the kernel's
// count; 0 where the kernel keeps none).
uint64_t bytes_read_by_this_thread() {
  std::FILE* f = std::fopen("/proc/thread-self/io", "r");
  if (!f) return 0;
  char line[128];
  unsigned long long bytes = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "rchar: %llu", &bytes) == 1) break;
  std::fclose(f);
  return bytes;
}

// A track of several minutes starts without the main thread reading it:
// the thread that starts it reads the file's header (and the next track's),
// and the audio thread streams the sound.
TEST_F(CdAudio, ALongTrackStartsWithoutTheMainThreadReadingIt) {
  if (!std::fopen("/proc/thread-self/io", "r")) GTEST_SKIP() << "the kernel counts no reads per thread";
  start_disk("cd-long");
  make_tracks({2});
  write_tone_wav("audio/track02.wav", 300.0, 60.0);  // 5 MB
  write_tone_wav("audio/track03.wav", 300.0, 60.0);
  cdaudio_forget();
  cdaudio_init();
  const uint64_t before = bytes_read_by_this_thread();
  cdaudio_play(2);
  const uint64_t read = bytes_read_by_this_thread() - before;
  EXPECT_EQ(cdaudio_current_track(), 2);
  EXPECT_LT(read, 64u * 1024) << read << " bytes read on the starting thread";
  // And it plays.
  const uint64_t until = SDL_GetTicks() + 5000;
  while (SDL_GetAudioStreamQueued(cdaudio_stream()) == 0 && SDL_GetTicks() < until) SDL_Delay(2);
  EXPECT_GT(SDL_GetAudioStreamQueued(cdaudio_stream()), 0);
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
