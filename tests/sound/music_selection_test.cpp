// The music selection on the real sources: which row a song number plays,
// what each screen and track asks for, the order in which the sources are
// stopped, and the volume to every chosen source. The synthesizers' streams
// play on SDL's "disk" driver; CD audio plays WAV files made here.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <climits>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/game_globals.h"
#include "base/settings.h"
#include "sound/audio_output.h"
#include "sound/sound.h"
#include "tests/sound/music_test_support.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"

namespace {

// Ten songs; row r names music file r ("SONGrr.HMP") and CD track 2 + r.
class MusicSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    const int32_t flags[11] = {MusicCard,   MusicCD,      MusicOS,      MusicOPL,     musicon,           musicvolume,
                               frontend_active, replay_mode, track_number, g_song_count, g_music_file_count};
    std::memcpy(saved_flags, flags, sizeof flags);
    std::memcpy(saved_files, g_song_file, sizeof saved_files);
    std::memcpy(saved_tracks, g_song_cd_track, sizeof saved_tracks);
    std::memcpy(saved_names, g_music_files, sizeof saved_names);
    g_song_count = 10;
    g_music_file_count = 15;
    for (int r = 0; r < 15; ++r) {
      std::snprintf(g_music_files[r], sizeof g_music_files[r], "SONG%02d.HMP", r);
      g_song_file[r] = r;
      g_song_cd_track[r] = 2 + r;
    }
    g_song_replay = -10;
    g_song_menu = -11;
    MusicCard = MusicCD = MusicOS = MusicOPL = 0;
    musicon = -1;
    musicvolume = 100;
  }
  void TearDown() override {
    MIDI_Shutdown();
    MIDI_OPL_Shutdown();
    midi_player_shutdown();
    cdaudio_forget();
    disk.reset();  // after the sources let go of their streams
    g_wildmidi_song = nullptr;
    if (!old.empty()) {
      EXPECT_EQ(chdir(old.c_str()), 0);
    }
    MusicCard = saved_flags[0];
    MusicCD = saved_flags[1];
    MusicOS = saved_flags[2];
    MusicOPL = saved_flags[3];
    musicon = saved_flags[4];
    musicvolume = saved_flags[5];
    frontend_active = saved_flags[6];
    replay_mode = saved_flags[7];
    track_number = saved_flags[8];
    g_song_count = saved_flags[9];
    g_music_file_count = saved_flags[10];
    std::memcpy(g_song_file, saved_files, sizeof saved_files);
    std::memcpy(g_song_cd_track, saved_tracks, sizeof saved_tracks);
    std::memcpy(g_music_files, saved_names, sizeof saved_names);
  }
  // A working folder whose audio/ holds CD tracks 2..4 of two seconds.
  void enter_cd_folder() {
    const std::string folder = make_temp_dir("music-cd");
    ASSERT_EQ(mkdir((folder + "/audio").c_str(), 0777), 0);
    for (int t = 2; t <= 4; ++t) write_tone_wav(folder + "/audio/track0" + std::to_string(t) + ".wav", 300, 2.0);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old = here;
    ASSERT_EQ(chdir(folder.c_str()), 0);
    cdaudio_forget();
    cdaudio_init();
  }
  // SDL's audio on the disk driver, for the tests that play.
  tDiskAudio& start_disk(const std::string& tag) {
    disk = std::make_unique<tDiskAudio>(tag);
    return *disk;
  }
  std::unique_ptr<tDiskAudio> disk;
  int32_t saved_flags[11];
  int32_t saved_files[SONG_ROWS], saved_tracks[SONG_ROWS];
  char saved_names[MUSIC_FILE_SLOTS][SOUND_FILE_NAME_SIZE];
  std::string old;
  tBytes song_file = one_note_smf(0, 60);
  tMusicSong song{song_file.data(), static_cast<uint32_t>(song_file.size())};
};

TEST_F(MusicSelection, EachSongNumberPlaysItsRow) {
  MusicOS = -1;
  const struct {
    int song, row;
  } cases[] = {{3, 2}, {10, 9}, {0, 9}, {11, 0}, {1, 0}, {-10, 10}, {-11, 11}, {-14, 14}};
  for (const auto& c : cases) {
    tLogCapture log;
    EXPECT_EQ(music_song_row(c.song), c.row) << c.song;
    startmusic(c.song);
    EXPECT_EQ(g_current_song, c.song);
    char line[96];
    std::snprintf(line, sizeof line, "midi_player: startmusic song=%d file=SONG%02d.HMP", c.song, c.row);
    EXPECT_EQ(log.count(line), 1) << line;
    EXPECT_EQ(log.count("midi_player: loadfile returned buf="), 1);  // no such file here
  }
  // Numbers beyond the table, and songs when the list has none, play nothing.
  EXPECT_EQ(music_song_row(-25), -1);
  EXPECT_EQ(music_song_row(INT_MIN), -1);
  EXPECT_EQ(music_song_row(INT_MAX), (INT_MAX % 10 + 9) % 10);
  g_song_count = 0;
  EXPECT_EQ(music_song_row(3), -1);
  tLogCapture log;
  startmusic(3);
  EXPECT_EQ(log.count("startmusic song="), 0);
}

TEST_F(MusicSelection, EachScreenAndTrackAsksForItsSong) {
  // No source chosen: the choice is made and nothing plays.
  frontend_active = -1;
  startracemusic();
  EXPECT_EQ(g_current_song, g_song_menu);
  frontend_active = 0;
  replay_mode = 2;
  startracemusic();
  EXPECT_EQ(g_current_song, g_song_replay);
  replay_mode = 0;
  track_number = 7;
  startracemusic();
  EXPECT_EQ(g_current_song, 7);
  track_number = 25;  // a community track: any song, a new draw each time
  std::set<int> drawn;
  for (int i = 0; i < 40; ++i) {
    startracemusic();
    EXPECT_GE(g_current_song, 1);
    EXPECT_LE(g_current_song, 10);
    drawn.insert(g_current_song);
  }
  EXPECT_GT(drawn.size(), 2u);
  musicon = 0;
  g_current_song = 99;
  startracemusic();  // music off: only the stop
  EXPECT_EQ(g_current_song, 99);
  EXPECT_FALSE(musicenabled());
  MusicOPL = -1;
  EXPECT_TRUE(musicenabled());
}

// The sound page's switches, as both option screens call them: each flips
// only what a device or source is there for, and only a switch to "on"
// loads the screen's samples.
int g_toggle_loads = 0;
void count_toggle_load() { ++g_toggle_loads; }

TEST_F(MusicSelection, TheSoundPageSwitchesFlipOnlyWhatIsThere) {
  const int32_t saved_sound = soundon, saved_card = SoundCard;
  g_toggle_loads = 0;
  SoundCard = -1;
  soundon = 0;
  toggle_sound_effects(count_toggle_load);
  EXPECT_EQ(soundon, -1);
  EXPECT_EQ(g_toggle_loads, 1);
  toggle_sound_effects(count_toggle_load);
  EXPECT_EQ(soundon, 0);
  EXPECT_EQ(g_toggle_loads, 1);  // switching off loads nothing
  SoundCard = 0;
  soundon = -1;
  toggle_sound_effects(count_toggle_load);
  EXPECT_EQ(soundon, 0);  // no device: stays off, nothing loaded
  toggle_sound_effects(count_toggle_load);
  EXPECT_EQ(soundon, 0);
  EXPECT_EQ(g_toggle_loads, 1);
  SoundCard = saved_card;
  soundon = saved_sound;

  frontend_active = -1;
  MusicOS = -1;
  musicon = 0;
  g_current_song = 99;
  toggle_music();
  EXPECT_EQ(musicon, -1);
  EXPECT_EQ(g_current_song, g_song_menu);  // on: the menus' song starts
  g_current_song = 99;
  toggle_music();
  EXPECT_EQ(musicon, 0);
  EXPECT_EQ(g_current_song, 99);  // off: only the stop
  MusicOS = 0;
  musicon = -1;
  toggle_music();
  EXPECT_EQ(musicon, 0);  // no source: stays off
  EXPECT_EQ(g_current_song, 99);
}

// Which sources a stop reaches, from what plays and what is chosen.
TEST_F(MusicSelection, TheStopReachesTheSourcesInItsOrder) {
  ASSERT_TRUE(start_disk("music-stop").ok());
  enter_cd_folder();
  ASSERT_TRUE(MIDI_Init(built_wildmidi_config().c_str()));
  ASSERT_TRUE(MIDI_OPL_Init());
  auto synth_paused = [] { return audio_output_stream_paused(wildmidi_stream()); };
  auto opl_paused = [] { return audio_output_stream_paused(opl_music_stream()); };
  struct tCase {
    const char* what;
    int32_t card, cd, opl;
    bool cd_plays, synth_song, song_change;
    bool cd_after, synth_song_after, synth_paused, opl_paused;
  } cases[] = {
      {"CD playing: only the CD stops", -1, -1, -1, true, true, false, false, true, false, false},
      {"CD chosen but silent: the synthesizer's song", -1, -1, 0, false, true, false, false, false, true, false},
      {"song change: the synthesizer and the OPL3 behind it", -1, 0, -1, false, true, true, false, false, true, true},
      {"stop: the synthesizer only", -1, 0, -1, false, true, false, false, false, true, false},
      {"no synthesizer song: the OPL3", -1, 0, -1, false, false, false, false, false, false, true},
  };
  for (const tCase& c : cases) {
    MusicCard = c.card;
    MusicCD = c.cd;
    MusicOPL = c.opl;
    musicon = 0;  // a song change that starts nothing new
    if (c.cd_plays) cdaudio_play(2);
    MIDIInitSong(&song);
    MIDIStartSong();
    if (!c.synth_song) g_wildmidi_song = nullptr;
    MIDI_OPL_InitSong(&song);
    MIDI_OPL_StartSong();
    ASSERT_FALSE(synth_paused());
    ASSERT_FALSE(opl_paused());
    if (c.song_change)
      startmusic(3);
    else
      stopmusic();
    EXPECT_EQ(cd_playing != 0, c.cd_after) << c.what;
    EXPECT_EQ(g_wildmidi_song != nullptr, c.synth_song_after) << c.what;
    EXPECT_EQ(synth_paused(), c.synth_paused) << c.what;
    EXPECT_EQ(opl_paused(), c.opl_paused) << c.what;
    cdaudio_stop();
  }
  // Stopping every MIDI source, whatever is chosen.
  MusicCard = MusicOPL = 0;
  MIDIInitSong(&song);
  MIDIStartSong();
  MIDI_OPL_StartSong();
  stopmusicsources();
  EXPECT_TRUE(synth_paused());
  EXPECT_TRUE(opl_paused());
  EXPECT_EQ(g_wildmidi_song, nullptr);
}

TEST_F(MusicSelection, CdAudioPlaysTheRowsTrackAndWithoutMusicOnlyStopsAndSetsTheVolume) {
  start_disk("music-cd");
  enter_cd_folder();
  MusicCD = -1;
  {
    tLogCapture log;
    startmusic(2);  // row 1: track 3, the base of an advance
    EXPECT_EQ(log.count("ZANTORPlayTrack 3"), 1);
    EXPECT_EQ(cdaudio_current_track(), 3);
    EXPECT_NE(cd_playing, 0);
    startmusic(-12);  // a special song's track plays over and over
    EXPECT_EQ(log.count("ZANTORPlayTrack 14"), 0);  // beyond the 4 tracks here
    startmusic(-10);
    EXPECT_EQ(log.count("ZANTORPlayTrack"), 1);
  }
  g_song_cd_track[11] = 4;
  {
    tLogCapture log;
    startmusic(-11);
    EXPECT_EQ(log.count("ZANTORPlayTrack 4"), 1);
    // The track ends and starts again.
    const uint64_t until = SDL_GetTicks() + 10000;
    while (log.count("Repeat track 4") == 0 && SDL_GetTicks() < until) {
      cdaudio_poll();
      SDL_Delay(2);
    }
    EXPECT_EQ(log.count("Repeat track 4"), 1);
  }
  musicon = 0;
  musicvolume = 50;
  tLogCapture log;
  startmusic(2);
  EXPECT_EQ(cd_playing, 0);  // stopped
  EXPECT_EQ(log.count("ZANTORStopTrack 4"), 1);
  EXPECT_EQ(log.count("ZANTORPlayTrack"), 0);
  EXPECT_EQ(cdaudio_get_volume(), 100);
}

TEST_F(MusicSelection, TheVolumeGoesToEveryChosenSource) {
  start_disk("music-volume");
  ASSERT_TRUE(MIDI_Init(built_wildmidi_config().c_str()));
  ASSERT_TRUE(MIDI_OPL_Init());
  MusicCard = MusicOPL = MusicCD = -1;
  setmusicvolume(90);
  EXPECT_EQ(MIDIGetVolume(), 90);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(wildmidi_stream()), 90.0f / 127.0f);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(opl_music_stream()), 90.0f / 127.0f);
  EXPECT_EQ(cdaudio_get_volume(), 180);
  // A source not chosen keeps its volume.
  MusicOPL = MusicCD = 0;
  setmusicvolume(30);
  EXPECT_EQ(MIDIGetVolume(), 30);
  EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(opl_music_stream()), 90.0f / 127.0f);
  EXPECT_EQ(cdaudio_get_volume(), 180);
}

}  // namespace
