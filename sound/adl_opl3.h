// The OPL3 synthesizer behind the OPL3 music source: the calls the source
// makes of an OPL3 MIDI player (create, bank, open a song from memory,
// looping, render, close, version and error texts), done by a layer of our
// own. Songs (standard MIDI files and HMP files) are parsed by the same
// parser the OS MIDI player uses; their events are played on 18
// two-operator voices of the Nuked OPL3 emulator that AdPlug ships, with
// our own voice allocation and our own General MIDI FM bank
// (opl3_bank.h).
//
// A player is not locked: the OPL3 source calls it only under its audio
// stream's lock (the refill callback runs with that lock held).
#pragma once
#include <cstdint>

struct tAdlPlayer;

// The layer's name and version, with the emulator's.
const char* adl_linkedLibraryVersion();
// A player rendering stereo at `sample_rate` Hz (the chip runs at 49716 Hz
// and is resampled); null, with the reason in adl_errorString, on failure.
tAdlPlayer* adl_init(long sample_rate);
// Why the last adl_init failed.
const char* adl_errorString();
// Why the player's last call failed.
const char* adl_errorInfo(tAdlPlayer* player);
// Selects the instrument bank; only bank 0 exists. 0, or -1 for any other.
int adl_setBank(tAdlPlayer* player, int bank);
// Loads a whole song from memory (copied), replacing the one before and
// silencing every voice; 0, or -1 with the reason in adl_errorInfo.
int adl_openData(tAdlPlayer* player, const void* data, unsigned long size);
// Looping at the song's end: on (1) or off (0), and how many times (-1
// endlessly).
void adl_setLoopEnabled(tAdlPlayer* player, int enabled);
void adl_setLoopCount(tAdlPlayer* player, int count);
// Renders `sample_count` 16-bit samples (left and right interleaved, so
// half as many frames); the number written, 0 without a song or after its
// end.
int adl_play(tAdlPlayer* player, int sample_count, short* out);
void adl_close(tAdlPlayer* player);

// What the tests look at: the voices sounding now (keys down, or held by
// the sustain pedal) and the song's length in frames (0 without a song).
int adl_active_voices(const tAdlPlayer* player);
uint64_t adl_song_frames(const tAdlPlayer* player);
