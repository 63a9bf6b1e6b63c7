// CD audio, the fourth music source: the audio tracks of the game's CD,
// through the system's CD audio device when one opens (cd_device.h),
// otherwise from WAV files named after the track numbers
// ("./audio/track%02d.wav" or "../audio/track%02d.wav", as the disc-image
// extractor writes them). Track 1 is the data track; music starts at 2. A
// song is one track played over and over, or a base track followed by the
// three after it and then the base again. The event pump polls for a
// track's end every 150 ms.
//
// A WAV track is streamed: the main thread reads only its header, and the
// stream's refill callback reads its sound on SDL's audio thread as the
// device needs it. The track that follows in the song (the same one in
// repeat) is opened beforehand, and the callback goes straight on with it,
// so a song has no gap between its tracks; the next poll logs the change
// and opens the track after that.
//
// Main thread, except the refill callback on the audio thread.
#pragma once
#include <SDL3/SDL_audio.h>

#include <cstdint>

// Nonzero while a song of this source plays (the other sources' stop paths
// test it).
extern int32_t cd_playing;

// Chooses the mode and counts the tracks, once: the device's track count,
// or in WAV mode the number of the last track of the unbroken run of files
// that starts at track 2 (or 3 when track 2 has no file), at most 99.
void cdaudio_init();
// cdaudio_init, for the music selection before it plays.
void cdaudio_open();
// Start-up and shut-down steps that need nothing on this platform.
void cdaudio_prepare();
void find_cd_drives();
void init_volume_tables();
// Stops the track, at exit.
void cdaudio_close();

// Plays track n (after stopping the current one); nothing for n < 2 or
// above the track count.
void ZANTORPlayTrack(int n);
// Stops the current track and forgets it.
void ZANTORStopTrack();
// A song starting at base n: n, n + 1, n + 2, n + 3, n, ...
void cdaudio_play_sequence(int n);
void cdaudio_play(int n);
// Track n over and over.
void cdaudio_play_repeat(int n);
void cdaudio_stop();
// 0..255 (clamped); in WAV mode the stream's gain is volume / 255.
void cdaudio_set_volume(int volume);
// The game's music volume 0..127 as the CD's: twice it, 1..255.
void cdaudio_volume(int volume);
// The end of a track: repeat it, advance to the next or go back to the base.
void cdaudio_poll();
// -1 when any track can be played, else 0.
int cdaudio_has_tracks();

// The device's poll decision: the track has ended when the device stopped,
// or when it plays and the position's track (its low byte) or the current
// track it reports differs from the one it was told to play. The readings
// the device could not give are passed as not read.
bool cdaudio_device_track_ended(uint32_t mode, bool track_read, uint32_t track, bool position_read,
                                uint32_t position, int current);

// What tests look at, and a way to count the tracks again in another folder.
int cdaudio_track_count();
int cdaudio_current_track();
int cdaudio_get_volume();
SDL_AudioStream* cdaudio_stream();
// True once a WAV track's sound has all gone to the device and no track
// followed it.
bool cdaudio_track_done();
void cdaudio_forget();
