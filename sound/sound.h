// Sound and music as the rest of the game sees them: the player's sound
// settings, start-up and shut-down with the game timer, and (through the
// headers below) the sample mixer, the sound and language tables, sample
// loading, effects, speech and announcements, the car sounds, the music
// selection with its four sources, and the disc-image extractor.
#pragma once
#include <SDL3/SDL_events.h>

#include <cstdint>

#include "sound/car_sounds.h"
#include "sound/music.h"
#include "sound/sample_channels.h"
#include "sound/sample_loading.h"
#include "sound/sound_effects.h"
#include "sound/sound_tables.h"


// The sound page's two switches, shared by the configure screen and the race
// options. Sound effects: with a sound device they go on or off, and going
// on loads what the calling screen plays through `load_samples` (the menus'
// speech, or a race's set); without a device they stay off.
void toggle_sound_effects(void (*load_samples)());
// Music: with any music source chosen it goes on or off and the fitting song
// starts (or the current one stops); with none it stays off.
void toggle_music();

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

// What the platform layer calls of the disc-image extractor.
// Extracts DIDUDAR and the CD-audio tracks from an ISO or BIN/CUE image.
void ExtractDIDUDAR(const char* image_path, const char* output_folder);
// Writes the settings files into the new data folder after an extraction,
// with the music source that the extracted tracks give (CD audio when the
// extraction installed audio/track02.wav).
void ExtractSaveSettings(const char* output_folder);
// Removes the temporary folders that extractions into `output_folder`
// left when their process was killed (start-up calls it for the data
// root).
void ExtractRemoveStaleFolders(const char* output_folder);
