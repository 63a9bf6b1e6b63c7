// Sample loading: the samples that SOUND.INI names, loaded on demand into
// the sample table that the sound layer plays from, and the one name sample
// of the track or car chosen in the menus. A sample file is raw 8-bit mono
// at 11025 Hz (128 = silence), stored packed; the alternative set (a cheat
// name switches it on) and a second language's speech files replace a
// sample's file where they exist. Main thread only.
#pragma once
#include <cstdint>

#include "sound/sound_tables.h"

// Sample numbers with a fixed role.
constexpr int SAMPLE_ENGINE = 0;
constexpr int SAMPLE_ENGINE_SECOND = 1;
constexpr int SAMPLE_SKID = 3;
constexpr int SAMPLE_DESIGN_ENGINE = 71;  // + car design
constexpr int SAMPLE_STORED_SCRAMBLED_FIRST = 79, SAMPLE_STORED_SCRAMBLED_LAST = 82;
constexpr int SAMPLE_SPEECH_FIRST = 83, SAMPLE_SPEECH_LAST = 88;  // the language's speech
constexpr int SAMPLE_NAME_SIZE = 32;

// The sample table by sample number: a tracked buffer or null, and its
// length in bytes.
extern uint8_t* g_sample_data[SAMPLE_SLOTS];
extern int32_t g_sample_length[SAMPLE_SLOTS];
// -1 while the alternative samples are chosen (a cheat name sets it).
extern int32_t g_alt_samples;
extern int32_t& alternative_samples;  // the game core's name for it
// -1 when the last samplefilename chose an alternative (scrambled) file.
extern int32_t g_sample_scrambled;

// The track or car name sample: its data and length, and the channel it
// last started on with that channel's generation at the start (-1 none).
struct tTrackSample {
  uint8_t* pData;
  int32_t iLength;
  int32_t iChannel;
  int32_t iGeneration;
};
extern tTrackSample g_track_sample;

// Rewrites a sample file name (SAMPLE_NAME_SIZE characters) in place: the
// alternative ".KC" file with the first language, the language's speech
// extension in place of "RAW" with another one, each only when that file
// exists.
void samplefilename(char* name);
// Loads sample `sample` into the table (nothing in snapshot mode or without
// a sound device); unscrambles what is stored scrambled and shortens it when
// the cheat option asks for it.
void loadasample(int sample);
// The samples a race needs that are not loaded yet.
void loadsamples();
// The speech samples 88, 83, 87, 84, 85, 86 when missing; empties the
// announcement queue.
void loadlanguagesamples();
void freelanguagesamples();
// With a sound device, releases every sample.
void freesamples();
// Loads the track or car name sample from `name`, after stopping and
// releasing the previous one.
void loadtracksample(const char* name);
// True while the menus' name sample is still loaded (a race must not start
// with it).
bool frontend_speech_loaded();
// The cheat option's shortening (bit 0x800 of cheat_flags: every second
// byte kept with bit 0x2000, else two bytes of every three) in place.
void shorten_sample(uint8_t* data, int32_t* length);
