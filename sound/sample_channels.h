// The sample mixer: 32 channels, each one SDL audio stream on the game's
// sound output (sound/audio_output.h, which mixes them with headroom and a
// limiter), playing the game's 8-bit mono samples (11025 Hz, 128 =
// silence). The mixer pans a sample into stereo itself and leaves the pitch
// (the stream's frequency ratio) and the gain to the stream. The panning is
// done by the streams' callbacks on SDL's audio thread when the device asks
// for data: a one-shot once, a looping sample at every refill; a loop keeps
// its channel until it is stopped.
//
// Every entry point runs on the main thread and holds g_sample_mutex (when
// the platform made it) around each channel change; the refill callback
// runs on SDL's audio thread under the stream's own lock, and every change
// of a stream's data, callback, gain or ratio is made with that lock held.
#pragma once
#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_events.h>

#include <cstdint>

constexpr int SAMPLE_CHANNELS = 32;
constexpr int SAMPLE_RATE_HZ = 11025;
constexpr int32_t SAMPLE_FULL_VOLUME = 32767;
constexpr int32_t SAMPLE_PAN_CENTRE = 32768;
constexpr int32_t SAMPLE_PITCH_NORMAL = 65536;  // 16.16 playback-rate ratio 1.0

// Descriptor flags: 0x4700 loops, anything else plays once.
constexpr uint32_t SAMPLE_FLAGS_LOOP = 0x4700;
constexpr uint32_t SAMPLE_FLAGS_EFFECT = 0x0100;    // effects and speech
constexpr uint32_t SAMPLE_FLAGS_CAR_SHOT = 0x0300;  // a car's one-shot sounds

// What a caller hands to sample_play. The mixer reads only these fields and
// never frees the data (the sample table owns it).
struct tSampleDesc {
  const uint8_t* pData;  // unsigned 8-bit mono PCM
  int32_t iLength;       // bytes
  int32_t iVolume;       // 0..32767
  int32_t iSample;       // sample number, carried for the callers
  uint32_t uiFlags;
  int32_t iPitch;        // 16.16 ratio; outside 0.01..100 the stream keeps 1.0
  int32_t iPan;          // 0 full left, 32768 centre, 65535 full right
};

// Opens one channel's stream (unsigned 8-bit, 2 channels, 11025 Hz).
using tSampleStreamOpener = SDL_AudioStream* (*)(const SDL_AudioSpec* spec);
// The opener in use: by default a stream playing on the game's sound
// output. Tests put one in that makes streams without a device and drain
// them themselves.
extern tSampleStreamOpener sample_stream_opener;
SDL_AudioStream* open_stream_on_default_device(const SDL_AudioSpec* spec);

// Start-up: opens (and closes again) one stream to learn whether a device
// answers; until this succeeded sample_play starts nothing, so a process
// that never started the sound layer (snapshots, the network harness)
// opens no audio device. The device's own format goes into `device` (when
// given); false, with SDL's reason in `why`, when no stream could be opened.
bool sample_mixer_open(SDL_AudioSpec* device, char* why, int why_size);
// True once sample_mixer_open succeeded.
bool sample_mixer_ready();
// Forgets the start-up's answer (tests).
void sample_mixer_reset();

// Starts the sample on the first idle channel: the channel 0..31, or -1
// (no descriptor or data, a length below 1, snapshot mode, the mixer not
// open, every channel busy, or no stream).
int sample_play(const tSampleDesc* desc);
// Nonzero while `channel` plays nothing (no stream, or no loop and nothing
// queued). A number outside 0..31 counts as idle.
int DIGISampleDone(int channel);
// Counts every start and stop on the channel; -1 for a number outside 0..31.
int DIGISampleGeneration(int channel);
void DIGIStopSample(int channel);
// Volume 0..32767; the stream's gain is master/32767 x volume/32767.
void DIGISetSampleVolume(int channel, int volume);
// 16.16 pitch; a ratio the stream refuses keeps the one it has.
void DIGISetSamplePitch(int channel, int pitch);
// Pan 0..65535; a looping channel restarts its sample with the new pan.
void DIGISetSamplePan(int channel, int pan);
// 0..32767 (clamped); re-applied to every channel that has a stream.
void DIGISetMasterVolume(int volume);
int DIGIGetMasterVolume();
// Stops every channel and destroys every stream (the platform's shut-down).
void DIGIShutdown();
// The event pumps hand every event here; the mixer needs none.
void DIGIHandleEvent(SDL_Event event);

// The refill callback of a looping channel (the user data is its loop copy).
void SDLCALL DIGILoopCallback(void* user, SDL_AudioStream* stream, int additional, int total);
// Expands the mono sample into stereo with pan -1..1 and puts it into the
// stream in one call.
void DIGIPutPanned(SDL_AudioStream* stream, const tSampleDesc* desc, float pan);

// Stops every channel that still reads from `data` (a loop, or a one-shot
// the device has not asked for yet), before the sample table frees it.
void sample_channels_forget_data(const uint8_t* data);
// The stream of a channel, null when it has none (tests look at it).
SDL_AudioStream* sample_channel_stream(int channel);
