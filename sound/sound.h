// Sound and music as the rest of the game sees them: the player's sound
// settings, start-up and shut-down with the game timer, and (through the
// headers below) the sample mixer, the sound and language tables, sample
// loading, effects, speech and announcements, and the car sounds; then the
// music sources, CD audio and the disc-image extractor.
#pragma once
#include <SDL3/SDL_events.h>

#include <cstdint>

#include "sound/car_sounds.h"
#include "sound/sample_channels.h"
#include "sound/sample_loading.h"
#include "sound/sound_effects.h"
#include "sound/sound_tables.h"

// The legacy settings' sound values: sound effects and music wanted, engine
// sounds of every car (not only the viewed one), and the four volumes
// 0..127.
extern int32_t soundon, musicon, allengines;
extern int32_t enginevolume, sfxvolume, speechvolume, musicvolume;

// Start-up: the music source's volume and device, the sample mixer on the
// default playback device (where none opens the game runs on without sound,
// after one log line), the channel maps, the tick counters, then the 36 Hz
// game timer (none in snapshot mode).
void sound_start();
// Stops the game timer.
void sound_shutdown();
// (Re)starts the game timer at `rate` Hz; stops it.
void game_timer_start(int rate);
void game_timer_stop();
// Length of one game tick in ns (1e9 / rate); the frame pacer reads it.
extern uint64_t g_game_timer_period_ns;
// SDL's nanosecond clock when the game timer last started.
extern uint64_t g_game_timer_start_ns;

// The CD-audio player's start-up and shut-down steps.
void cdaudio_init();
void cdaudio_prepare();
void cdaudio_close();
void cdaudio_stop();
void find_cd_drives();
void init_volume_tables();

// What the platform layer calls: the three MIDI back ends, the CD-audio
// poll and the disc-image extractor.
bool MIDI_Init(const char* config_path);
bool MIDI_OS_Init();
bool MIDI_OPL_Init();
void MIDI_Shutdown();
void MIDI_OS_Shutdown();
void MIDI_OPL_Shutdown();
void cdaudio_poll();
// Extracts DIDUDAR and the CD-audio tracks from an ISO or BIN/CUE image.
void ExtractDIDUDAR(const char* image_path, const char* output_folder);
// Writes the legacy settings after an extraction.
void ExtractSaveSettings(const char* output_folder);

// Music: songs by number on the chosen source, their volume and stop.
void startmusic(int song);
void stopmusic();
bool musicenabled();
void MIDISetVolume(int volume);  // 0..127 each
void MIDI_OS_SetVolume(int volume);
void MIDI_OPL_SetVolume(int volume);
void cdaudio_volume(int volume);
void MIDIStopSong();
void MIDI_OS_StopSong();
void MIDI_OPL_StopSong();
extern int32_t cd_playing;     // nonzero while a CD track plays
extern void* g_wildmidi_song;  // the song loaded in the software synthesizer, or null
// Whether CD audio found tracks to play (-1) or not (0); the menus ask it
// before they start the menu song.
// The song the music player plays (or was last asked for); startmusic sets it.
extern int32_t g_current_song;
int cdaudio_has_tracks();
// Applies musicvolume (0..127) to the music playing now.
void setmusicvolume(int volume);
// Starts or stops the race music as musicon says.
void startracemusic();
