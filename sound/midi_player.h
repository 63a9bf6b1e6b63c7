// The OS MIDI player: a song parsed into one list of timed events (see
// midi_events.h) and a thread of its own, "midi_player", that opens the
// first port of the operating system's MIDI output and sends the events at
// their times, the song repeating. The MIDI_OS_ functions are the music
// source the music selection and the platform's start-up and shut-down
// call. Every function here runs on the main thread; the list changes only
// while no player thread runs.
#pragma once
#include <cstdint>

#include "sound/midi_events.h"
#include "sound/music_song.h"

struct tMidiOut;

// Start-up probe: true when an output client with at least one port can be
// made ("midi_player: rtmidi not available" or "midi_player: no MIDI output
// ports found" otherwise). Also sets the stop flag to 0 and the volume to
// 127.
bool midi_player_probe();
// Stops a running thread, frees the old list, keeps `repeat` (1 = the song
// repeats) and parses the song; true when events were loaded.
bool midi_player_load(const uint8_t* data, int length, int repeat);
// Starts the player thread unless one runs.
void midi_player_start();
// Asks a running thread to stop and waits for it (at most one 20 ms sleep
// and the channel reset).
void midi_player_stop();
// Stop, then frees the list.
void midi_player_shutdown();
// 0..127 (clamped); the thread sends it as channel volume on all 16
// channels before its next event.
void midi_player_set_volume(int volume);
// Control changes 121, 64, 66, 127, 120 and 123 (value 0) on each of the 16
// channels.
void midi_player_reset_channels(tMidiOut* out);
// The loaded list (tests and the debug overlay look at it).
const tMidiEventList* midi_player_events();
// True while a player thread exists that has not ended.
bool midi_player_running();

// The music source.
bool MIDI_OS_Init();
// Loads the song with repeat on.
void MIDI_OS_InitSong(const tMusicSong* song);
void MIDI_OS_StartSong();
void MIDI_OS_StopSong();
// 0..127; anything else (a byte of 128 or more is negative as the signed
// byte the DOS game kept) gives 0.
void MIDI_OS_SetVolume(int volume);
void MIDI_OS_Shutdown();
