// The software synthesizer: WildMidi renders the song (a MIDI or HMP file)
// with the instrument patches its configuration
// file names, into one SDL audio stream on the game's sound output (signed
// 16-bit, 2 channels, 44100 Hz). The stream's refill callback asks WildMidi
// for as much as the device needs; starting and stopping the song resume
// and pause the stream. Songs loop endlessly.
//
// WildMidi never reads a song file of the game's: the game's own song
// reader (sound/midi_events, fuzzed) reads it, refuses one that is not
// whole, and hands WildMidi the notes and tempos it read as a plain standard
// MIDI file of its own making. WildMidi's own readers of HMP files and of
// system-exclusive messages crashed or went round forever on crafted songs.
//
// Main thread, except the refill callback on SDL's audio thread; every
// change of the song or the gain is made under the stream's lock.
#pragma once
#include <SDL3/SDL_audio.h>

#include "sound/music_song.h"

// Initialises WildMidi with the configuration file at `config_path` and
// opens the stream (paused); false when WildMidi refuses the configuration.
bool MIDI_Init(const char* config_path);
// Replaces the song (nothing in snapshot mode): pauses the stream, empties
// the stream of the old song's sound, opens the new one with looping on. A
// song the song reader refuses is not opened: a log line names it and the
// music stays silent.
void MIDIInitSong(const tMusicSong* song);
// The song opened in WildMidi (a `midi*`) from the song reader's plain
// form of it, when the reader takes it whole; null otherwise (logged). The
// caller closes it.
void* wildmidi_open_song(const tMusicSong* song);
// Opens the stream where it is missing and gives it the volume's gain.
void MIDIInitStream();
void MIDIStartSong();
void MIDIStopSong();
// 0..127 (anything else gives 0); the stream's gain is volume / 127.
void MIDISetVolume(int volume);
int MIDIGetVolume();
// Pauses, empties and destroys the stream.
void MIDICloseStream();
// Stream, song and library, at the platform's shut-down.
void MIDI_Shutdown();
// The stream's refill callback: renders `additional` bytes of the song.
void SDLCALL wildmidi_stream_callback(void* user, SDL_AudioStream* stream, int additional, int total);

// The song loaded in the synthesizer, or null; the palette fades and the
// music selection forget it when they stop the song.
extern void* g_wildmidi_song;
// The stream, null when it could not be opened (tests look at it).
SDL_AudioStream* wildmidi_stream();
