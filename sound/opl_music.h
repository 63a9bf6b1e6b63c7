// The OPL3 music source: the OPL3 synthesizer (adl_opl3.h, the bank 0
// instruments) renders the song into one SDL audio stream on the game's
// sound output (signed 16-bit, 2 channels, 49716 Hz, the chip's own rate).
// The stream's refill callback asks the synthesizer for as much as the
// device needs; starting and stopping resume and pause the stream; the
// stream's gain is the volume. Songs loop endlessly.
//
// Main thread, except the refill callback on SDL's audio thread; the song
// changes under the stream's lock.
#pragma once
#include <SDL3/SDL_audio.h>

#include "sound/music_song.h"

struct tAdlPlayer;

// Creates the synthesizer and opens its stream (paused); true when the
// stream opened.
bool MIDI_OPL_Init();
// Replaces the song (with a synthesizer and a stream), looping endlessly;
// the old song's queued sound is dropped.
void MIDI_OPL_InitSong(const tMusicSong* song);
void MIDI_OPL_StartSong();
void MIDI_OPL_StopSong();
// 0..127 (anything else gives 0): the stream's gain is volume / 127.
void MIDI_OPL_SetVolume(int volume);
void MIDI_OPL_Shutdown();
// The stream's refill callback: renders `additional` bytes of the song.
void SDLCALL opl_stream_callback(void* user, SDL_AudioStream* stream, int additional, int total);

// The synthesizer and the stream, null when missing (tests look at them).
tAdlPlayer* opl_music_player();
SDL_AudioStream* opl_music_stream();
