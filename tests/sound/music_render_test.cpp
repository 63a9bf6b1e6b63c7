// The two synthesizers and CD audio heard for real: each plays a song made
// here through SDL's "disk" audio driver, whose file is then measured. A
// song of one second (a note for its first half, a rest for the second)
// plays over and over, so its bursts of sound start one second apart.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <climits>
#include <cmath>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "sound/adl_opl3.h"
#include "sound/cd_audio.h"
#include "sound/opl_music.h"
#include "sound/wildmidi_music.h"
#include "tests/sound/music_test_support.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"

namespace {

// Where each burst of sound starts, in seconds.
std::vector<double> bursts(const std::vector<float>& left, int rate) {
  std::vector<double> out;
  for (size_t at : burst_starts(left, 0.003f, static_cast<size_t>(rate / 8))) out.push_back(double(at) / rate);
  return out;
}

void expect_one_second_song(const std::vector<float>& left, int rate, const char* what) {
  const std::vector<double> starts = bursts(left, rate);
  ASSERT_GE(starts.size(), 3u) << what << ": " << left.size() << " frames";
  EXPECT_NEAR(starts[1] - starts[0], 1.0, 0.02) << what;
  EXPECT_NEAR(starts[2] - starts[1], 1.0, 0.02) << what;
  const size_t from = static_cast<size_t>(starts[0] * rate);
  EXPECT_GT(rms(left, from, from + static_cast<size_t>(rate / 2)), 0.01) << what;
}

struct tSongCase {
  const char* what;
  tBytes file;
};

std::vector<tSongCase> songs(int program, int note) {
  return {{"standard MIDI file", one_note_smf(program, note)},
          {"HMP variant 1", one_note_hmp(1, program, note)},
          {"HMP variant 2", one_note_hmp(2, program, note)}};
}

TEST(MusicRender, TheSoftwareSynthesizerPlaysEachSongOverAndOver) {
  for (tSongCase& c : songs(80, 69)) {
    tDiskAudio disk("wildmidi");
    ASSERT_TRUE(disk.ok()) << SDL_GetError();
    ASSERT_TRUE(MIDI_Init(built_wildmidi_config().c_str())) << built_wildmidi_config();
    ASSERT_NE(wildmidi_stream(), nullptr);
    disk.note_format(wildmidi_stream());
    const tMusicSong song{c.file.data(), static_cast<uint32_t>(c.file.size())};
    MIDISetVolume(127);
    MIDIInitSong(&song);
    ASSERT_NE(g_wildmidi_song, nullptr) << c.what;
    MIDIStartSong();
    disk.wait_for(3.6);
    MIDI_Shutdown();
    expect_one_second_song(disk.left_channel(), disk.device.freq, c.what);
  }
}

TEST(MusicRender, TheOpl3SynthesizerPlaysEachSongOverAndOver) {
  for (tSongCase& c : songs(80, 69)) {
    tDiskAudio disk("opl3");
    ASSERT_TRUE(disk.ok()) << SDL_GetError();
    ASSERT_TRUE(MIDI_OPL_Init());
    disk.note_format(opl_music_stream());
    const tMusicSong song{c.file.data(), static_cast<uint32_t>(c.file.size())};
    MIDI_OPL_InitSong(&song);
    MIDI_OPL_SetVolume(127);
    MIDI_OPL_StartSong();
    disk.wait_for(3.6);
    MIDI_OPL_Shutdown();
    expect_one_second_song(disk.left_channel(), disk.device.freq, c.what);
  }
}

// A volume of 200 is negative as the DOS game's signed byte: silence.
TEST(MusicRender, VolumeTwoHundredIsSilence) {
  const tBytes file = one_note_smf(80, 69);
  const tMusicSong song{const_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size())};
  {
    tDiskAudio disk("wildmidi-silent");
    ASSERT_TRUE(MIDI_Init(built_wildmidi_config().c_str()));
    disk.note_format(wildmidi_stream());
    MIDIInitSong(&song);
    MIDISetVolume(200);
    EXPECT_EQ(MIDIGetVolume(), 0);
    MIDIStartSong();
    disk.wait_for(1.5);
    MIDI_Shutdown();
    const std::vector<float> left = disk.left_channel();
    EXPECT_GT(left.size(), 44100u);
    EXPECT_LT(rms(left), 1e-6);
  }
  {
    tDiskAudio disk("opl3-silent");
    ASSERT_TRUE(MIDI_OPL_Init());
    disk.note_format(opl_music_stream());
    MIDI_OPL_InitSong(&song);
    MIDI_OPL_SetVolume(200);
    EXPECT_EQ(SDL_GetAudioStreamGain(opl_music_stream()), 0.0f);
    MIDI_OPL_StartSong();
    disk.wait_for(1.5);
    MIDI_OPL_Shutdown();
    const std::vector<float> left = disk.left_channel();
    EXPECT_GT(left.size(), 44100u);
    EXPECT_LT(rms(left), 1e-6);
  }
}

// What the old song left queued in a stream goes with the song change.
TEST(MusicRender, ASongChangeDropsTheOldSongsQueuedSound) {
  tDiskAudio disk("song-change");
  ASSERT_TRUE(MIDI_Init(built_wildmidi_config().c_str()));
  ASSERT_TRUE(MIDI_OPL_Init());
  const tBytes first = one_note_smf(0, 60), second = one_note_hmp(1, 0, 64);
  const tMusicSong a{const_cast<uint8_t*>(first.data()), static_cast<uint32_t>(first.size())};
  const tMusicSong b{const_cast<uint8_t*>(second.data()), static_cast<uint32_t>(second.size())};
  const std::vector<uint8_t> stale(8192, 0x40);
  MIDIInitSong(&a);
  MIDI_OPL_InitSong(&a);
  for (SDL_AudioStream* s : {wildmidi_stream(), opl_music_stream()}) {
    ASSERT_NE(s, nullptr);
    SDL_PutAudioStreamData(s, stale.data(), static_cast<int>(stale.size()));
    EXPECT_GE(SDL_GetAudioStreamQueued(s), 8192);
  }
  MIDIInitSong(&b);
  MIDI_OPL_InitSong(&b);
  EXPECT_EQ(SDL_GetAudioStreamQueued(wildmidi_stream()), 0);
  EXPECT_EQ(SDL_GetAudioStreamQueued(opl_music_stream()), 0);
  MIDI_Shutdown();
  MIDI_OPL_Shutdown();
}

// The refill callbacks render what the device needs now, not what the
// stream could hold in all: 4096 bytes are 2048 samples of the OPL3 chip.
TEST(MusicRender, RefillsRenderWhatTheDeviceAsksForNow) {
  const tBytes file = one_note_smf(0, 60);
  const tMusicSong song{const_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size())};
  // No audio device: the sources make their synthesizers, and the test
  // hands the callbacks streams of its own.
  MIDI_Init(built_wildmidi_config().c_str());
  MIDIInitSong(&song);
  MIDI_OPL_Init();
  ASSERT_NE(opl_music_player(), nullptr);
  ASSERT_EQ(adl_openData(opl_music_player(), file.data(), file.size()), 0);
  const SDL_AudioSpec wild = {SDL_AUDIO_S16LE, 2, 44100}, opl = {SDL_AUDIO_S16LE, 2, 49716};
  struct {
    const char* what;
    SDL_AudioStreamCallback callback;
    const SDL_AudioSpec* spec;
    int additional, queued;
  } cases[] = {
      {"software synthesizer, 4096 bytes", wildmidi_stream_callback, &wild, 4096, 4096},
      {"software synthesizer, a part frame", wildmidi_stream_callback, &wild, 4094, 4096},
      {"OPL3, 4096 bytes", opl_stream_callback, &opl, 4096, 4096},
      {"OPL3, 40000 bytes", opl_stream_callback, &opl, 40000, 40000},
      {"OPL3, nothing", opl_stream_callback, &opl, 0, 0},
  };
  for (const auto& c : cases) {
    SDL_AudioStream* s = SDL_CreateAudioStream(c.spec, c.spec);
    ASSERT_NE(s, nullptr);
    c.callback(nullptr, s, c.additional, 1 << 20);
    EXPECT_EQ(SDL_GetAudioStreamQueued(s), c.queued) << c.what;
    SDL_DestroyAudioStream(s);
  }
  MIDI_Shutdown();
  MIDI_OPL_Shutdown();
}

// A song the song reader does not read whole is refused before the
// synthesizer reads it: the crafted header below (its counts and tempo all
// 0xFFFFFFF0) made WildMidi ask for 32 GiB and crash; a song in which no
// time passes (none but a system-exclusive message after its start), or
// whose tempo is 0, kept its refill going round forever; one that lasts
// years would overflow its count of frames. The
// music stays silent with a line naming the file, and the next whole song
// plays.
TEST(MusicRender, ASongTheReaderRefusesNeverReachesTheSynthesizer) {
  tDiskAudio disk("wildmidi-refused");
  ASSERT_TRUE(MIDI_Init(built_wildmidi_config().c_str()));
  tBytes cut_track = one_note_smf(0, 60);
  cut_track.resize(cut_track.size() - 5);
  tEventWriter at_once(true), no_tempo(false), sysex_last(false);
  at_once.at(0, {0x90, 60, 100}).at(0, {0x80, 60, 0}).end();
  sysex_last.at(0, {0xC0, 80}).at(480, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}).end();
  tEventWriter years(false);
  years.tempo(0, 0xFFFFFF).at(0, {0x90, 60, 100}).at(0x0FFFFFFF, {0x80, 60, 0}).end();
  no_tempo.tempo(0, 0).at(0, {0x90, 60, 100}).at(480, {0x80, 60, 0}).end();
  struct {
    const char* name;
    tBytes file;
  } refused[] = {{"ZMENU.HMP", crafted_hmp_header()},
                 {"CUT.MID", cut_track},
                 {"ATONCE.HMP", hmp_file(2, 120, {at_once.bytes})},
                 {"NOTEMPO.MID", smf_file(0, 480, {no_tempo.bytes})},
                 {"SYSEXLAST.MID", smf_file(0, 480, {sysex_last.bytes})},
                 {"YEARS.MID", smf_file(0, 1, {years.bytes})}};
  for (auto& r : refused) {
    tLogCapture log;
    const tMusicSong song{r.file.data(), static_cast<uint32_t>(r.file.size()), r.name};
    MIDIInitSong(&song);
    EXPECT_EQ(g_wildmidi_song, nullptr) << r.name;
    EXPECT_EQ(log.count(std::string("MIDIInitSong: '") + r.name +
                        "' is not a whole MIDI or HMP song; the music stays silent"),
              1)
        << r.name;
    EXPECT_EQ(log.count("WildMidi_OpenBuffer failed"), 0) << r.name;
  }
  const tBytes whole = one_note_hmp(2, 0, 60);
  const tMusicSong song{const_cast<uint8_t*>(whole.data()), static_cast<uint32_t>(whole.size()), "ZRACE1.HMP"};
  MIDIInitSong(&song);
  EXPECT_NE(g_wildmidi_song, nullptr);
  MIDI_Shutdown();
}

// A CD-audio WAV track plays whole at its own pitch, at the CD volume.
TEST(MusicRender, ACdAudioTrackPlaysFromItsWavFile) {
  const std::string folder = make_temp_dir("cd-render");
  ASSERT_EQ(mkdir((folder + "/audio").c_str(), 0777), 0);
  write_tone_wav(folder + "/audio/track02.wav", 441.0, 0.4);
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  tDiskAudio disk("cd");
  cdaudio_forget();
  cdaudio_init();
  ASSERT_EQ(cdaudio_track_count(), 2);
  cdaudio_volume(64);  // 128 of 255
  ZANTORPlayTrack(2);
  ASSERT_NE(cdaudio_stream(), nullptr);
  disk.note_format(cdaudio_stream());
  wait_until_done([] { return cdaudio_track_done(); }, 5);  // played in real time
  SDL_Delay(60);
  ZANTORStopTrack();
  const std::vector<float> left = disk.left_channel();
  ASSERT_EQ(chdir(here), 0);
  const std::vector<double> starts = bursts(left, disk.device.freq);
  ASSERT_EQ(starts.size(), 1u);
  const size_t from = static_cast<size_t>(starts[0] * disk.device.freq), to = from + disk.device.freq * 4 / 10;
  EXPECT_NEAR(zero_crossing_hertz(left, from, to, disk.device.freq), 441.0, 5.0);
  EXPECT_NEAR(rms(left, from, to), 12000.0 / 32768.0 / std::sqrt(2.0) * 128.0 / 255.0, 0.01);
  EXPECT_LT(rms(left, to + 200, to + 4000), 0.001);  // nothing after the track's end
  cdaudio_forget();
}

}  // namespace
