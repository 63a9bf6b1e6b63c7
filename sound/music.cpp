/*
 * Turns a song number into a row of the sound list and plays that row on one music source, picked
 * by the MusicCD, MusicOS, MusicOPL and MusicCard switches. startmusic stops the old song, sends
 * the volume, finds the row, then either plays a CD track or loads the music file and hands it to
 * one MIDI back end. The switches, musicon and the song tables are globals, and the stop functions
 * take a set g_wildmidi_song as the sign that the software synthesizer has a song. The OPL3 source
 * stays silent until init_midi_backends has run.
 */
#include "sound/music.h"

#include <SDL3/SDL_log.h>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "track/packed.h"

int32_t g_current_song = 0;

namespace {

// Stops what plays now. `all_midi`: the song selection's form, which also
// stops the other two MIDI sources behind the software synthesizer's song.
void stop_current_song(bool all_midi) {
  // With CD chosen but not playing, control falls through, so a MIDI source that is also on still
  // gets stopped.
  if (MusicCD && cd_playing) {
    cdaudio_stop();
  } else if (MusicCard && g_wildmidi_song) {
    MIDIStopSong();
    if (all_midi && MusicOS) MIDI_OS_StopSong();
    if (all_midi && MusicOPL) MIDI_OPL_StopSong();
    g_wildmidi_song = nullptr;
  } else if (MusicOS) {
    MIDI_OS_StopSong();
  } else if (MusicOPL) {
    MIDI_OPL_StopSong();
  }
}

// The row's music file, loaded whole into a tracked buffer; null when the
// row names no file or the file does not load.
uint8_t* load_music_file(int row, uint32_t* length, const char** name) {
  *length = 0;
  *name = "";
  const int file = g_song_file[row];
  if (file < 0 || file >= g_music_file_count) {
    SDL_Log("startmusic: song row %d names music file %d of %d", row, file, g_music_file_count);
    return nullptr;
  }
  *name = g_music_files[file];
  uint8_t* data = nullptr;
  // Failure is judged by the pointer alone: data starts null and counts as loaded only once it is
  // set.
  load_packed_file(*name, &data, length, 0);
  if (!data) SDL_Log("startmusic: music file '%s' could not be loaded", *name);
  return data;
}

}  // namespace

int music_song_row(int song) {
  if (song >= 0) {
    if (g_song_count <= 0) return -1;
    // With 5 songs, song 1 gives row 0, song 7 gives (2 + 4) % 5 = 1 and song 0 gives row 4.
    // Adding the count before taking 1 off keeps the value from going negative.
    return (song % g_song_count + g_song_count - 1) % g_song_count;
  }
  // Tested before the negation, so the row never passes SONG_ROWS - 1 and the lowest int is never
  // negated.
  if (song < -(SONG_ROWS - 1)) return -1;
  return -song;
}

void startmusic(int song) {
  g_current_song = song;
  stop_current_song(true);
  if (MusicCD || musicon) setmusicvolume(musicvolume);
  const int row = music_song_row(song);
  // The old song is already stopped here, so a number without a row leaves silence.
  if (row < 0) return;
  if (MusicCD && musicon) {
    cdaudio_prepare();
    cdaudio_open();
    if (song < 0)
      cdaudio_play_repeat(g_song_cd_track[row]);
    else
      cdaudio_play(g_song_cd_track[row]);
    return;
  }
  if (!musicon || !(MusicOS || MusicOPL || MusicCard)) return;
  const char* name;
  tMusicSong loaded{nullptr, 0};
  if (MusicOS) {
    // This log runs before load_music_file checks the index, so it needs its own range test.
    const int file = g_song_file[row];
    SDL_Log("midi_player: startmusic song=%d file=%s", song,
            file >= 0 && file < g_music_file_count ? g_music_files[file] : "?");
  }
  loaded.pData = load_music_file(row, &loaded.uiLength, &name);
  loaded.szName = name;
  if (MusicOS)
    SDL_Log("midi_player: loadfile returned buf=%p len=%u", static_cast<void*>(loaded.pData), loaded.uiLength);
  if (!loaded.pData) return;
  if (MusicOS) {
    MIDI_OS_InitSong(&loaded);
    // Released before the start, so MIDI_OS_InitSong must be done with the bytes when it returns;
    // the other two branches rely on the same rule.
    release_buffer(&loaded.pData);
    MIDI_OS_StartSong();
  } else if (MusicOPL) {
    MIDI_OPL_InitSong(&loaded);
    release_buffer(&loaded.pData);
    MIDI_OPL_StartSong();
  } else {
    MIDIInitSong(&loaded);
    release_buffer(&loaded.pData);
    MIDIStartSong();
  }
}

void startracemusic() {
  if (!musicon) {
    stopmusic();
    return;
  }
  // In a race the song is the race's own choice (the replay song, a random
  // one on the community track, else the track's), made in one place.
  if (frontend_active)
    startmusic(g_song_menu);
  else
    startmusic(choose_race_song(track_number));
}

void stopmusic() { stop_current_song(false); }

void set_music_source_defaults() {
  char wav[FILE_NAME_SIZE];
  const bool cd = find_cd_track_wav(2, wav);
  MusicCD = cd ? -1 : 0;
  MusicCard = cd ? 0 : -1;
  MusicOS = 0;
  MusicOPL = 0;
}

bool musicenabled() { return MusicCard || MusicCD || MusicOS || MusicOPL; }

void setmusicvolume(int volume) {
  if (MusicCard) MIDISetVolume(volume);
  if (MusicOS) MIDI_OS_SetVolume(volume);
  if (MusicOPL) MIDI_OPL_SetVolume(volume);
  if (MusicCD) cdaudio_volume(volume);
}

// Takes the same branches as stop_current_song(false); a change to the order of sources belongs in
// both.
void stop_playing_music() {
  if (MusicCD && cd_playing) {
    cdaudio_stop();
  } else if (MusicCard && g_wildmidi_song) {
    MIDIStopSong();
    g_wildmidi_song = nullptr;
  } else if (MusicOS) {
    MIDI_OS_StopSong();
  } else if (MusicOPL) {
    MIDI_OPL_StopSong();
  }
}

void stopmusicsources() {
  if (g_wildmidi_song) {
    MIDIStopSong();
    g_wildmidi_song = nullptr;
  }
  MIDI_OS_StopSong();
  MIDI_OPL_StopSong();
}

void init_midi_backends(const char* midi_root) {
  char path[256];
  midi_config_path(path, sizeof path, midi_root);
  if (!MIDI_Init(path)) SDL_Log("Failed to initialize WildMidi. Please check your configuration file '%s'.", path);
  if (!MIDI_OS_Init()) SDL_Log("Failed to initialize OS MIDI (rtmidi).");
  if (!MIDI_OPL_Init()) SDL_Log("Failed to initialize OPL3 MIDI (libADLMIDI).");
}

int32_t choose_race_song(int32_t track) {
  if (replay_mode == 2) return g_song_replay;
  // The remainder is 0..count-1, so adding 1 gives a valid song number: with 8 songs, a rand of 15
  // gives song 8. With no songs, 25 is returned and music_song_row turns it down.
  if (track == 25 && g_song_count > 0) return 1 + std::rand() % g_song_count;
  return track;
}
