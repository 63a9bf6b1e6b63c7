// Music selection: one song at a time on one of four sources, the software
// synthesizer (MusicCard nonzero), the OPL3 synthesizer (MusicOPL), the
// operating system's MIDI output (MusicOS) or CD audio (MusicCD). Songs are
// numbered as the sound list counts them: 1..count the songs (0 is the
// last), and the special songs below zero (g_song_replay, g_song_menu,
// g_song_results, g_song_winner, g_song_champion). Each song's row names a
// music file and a CD track. Main thread.
#pragma once
#include <cstdint>

#include "sound/cd_audio.h"
#include "sound/midi_player.h"
#include "sound/opl_music.h"
#include "sound/wildmidi_music.h"

// The last song given to startmusic (the debug overlay shows it).
extern int32_t g_current_song;

// Stops the current song, applies the music volume and starts `song` on the
// first source that is on: CD audio (when music is on), else the OS MIDI
// output, the OPL3 synthesizer or the software synthesizer.
void startmusic(int song);
// With music on: the menu song while the menus run, the replay song while a
// replay plays, else the selected track's song (a random one for a
// community track). With music off it stops the current song.
void startracemusic();
// Stops the current song on its source.
void stopmusic();
// True when any of the four sources is chosen.
bool musicenabled();
// The music volume 0..127 to every chosen source (software synthesizer, OS
// MIDI, OPL3, CD, in that order).
void setmusicvolume(int volume);
// Stops the software synthesizer's song (when loaded), the OS MIDI player
// and the OPL3 song, whatever is chosen.
void stopmusicsources();
// Stops whichever music source plays (CD, software synthesizer, OS MIDI,
// OPL3: only the first that applies), as a fade to black does.
void stop_playing_music();
// The song table's row of `song`, or -1 when it has none (no songs, or a
// special number beyond the table).
int music_song_row(int song);
// The music source that the data root gives before the settings files say
// otherwise: CD audio when track 2's WAV file exists ("./audio" or
// "../audio"), else the software synthesizer; never OS MIDI or OPL3.
void set_music_source_defaults();
// The race's song: the replay song while a replay plays, else the track's
// number, and for the community track (25) a random song of the table when
// it has any.
int32_t choose_race_song(int32_t track);
// Starts the three MIDI back ends (the software synthesizer with the
// configuration under `midi_root`, the system's MIDI output, the OPL3
// emulation); a back end that fails is logged and stays off.
void init_midi_backends(const char* midi_root);
