// The game's sound output: one logical device on the default playback
// device, which every stream of the game plays through (the sample
// channels, the two synthesizers, CD audio). SDL sums the streams bound to
// a device, clamping the sum at full scale; so the device turns every
// stream down by AUDIO_OUTPUT_HEADROOM before the sum, and its mix callback
// turns the sum up again by as much and limits its peaks to
// AUDIO_OUTPUT_CEILING. A mix below the ceiling comes out exactly as loud as
// the streams are; a louder one (sixteen engines on a starting grid,
// effects and music) is turned down smoothly instead of being clipped.
//
// A stream pauses and resumes on its own (it leaves the device and comes
// back), since pausing the device would pause every sound of the game.
//
// Main thread; the mix callback runs on SDL's audio thread.
#pragma once
#include <SDL3/SDL_audio.h>

constexpr float AUDIO_OUTPUT_HEADROOM = 8.0f;   // streams may sum to eight times full scale unclamped
constexpr float AUDIO_OUTPUT_CEILING = 0.9f;    // the highest level the output reaches
constexpr float AUDIO_OUTPUT_RELEASE_S = 0.08f;  // how fast a limited mix comes back to its level

// The logical device, opened when first asked for (and again after SDL's
// audio was restarted); 0 when no playback device opens (SDL's error says
// why).
SDL_AudioDeviceID audio_output_device();
// A stream from `spec` to the device's format, with `callback` (may be
// null) as its refill callback, paused; null when the device does not open.
SDL_AudioStream* audio_output_open_stream(const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback, void* user);
// Destroys a stream (any stream; null is nothing). When it was the last
// one made by audio_output_open_stream, the device closes too, as SDL's
// device of a lone stream did: the next stream opens it afresh.
void audio_output_close_stream(SDL_AudioStream* stream);
// Starts and stops a stream on the device; a paused stream keeps what is
// queued in it.
void audio_output_resume_stream(SDL_AudioStream* stream);
void audio_output_pause_stream(SDL_AudioStream* stream);
// True unless the stream plays on the device.
bool audio_output_stream_paused(SDL_AudioStream* stream);

// The mix callback's limiter: `frames` frames of `channels` interleaved
// floats at `rate` Hz, turned up by the headroom, with the gain lowered at
// once where a peak would pass the ceiling and let back up to 1 over
// AUDIO_OUTPUT_RELEASE_S. The gain lasts from one call to the next.
struct tAudioLimiter {
  float fGain = 1.0f;  // 1: the mix is not turned down
};
void audio_limit(tAudioLimiter* limiter, float* samples, int frames, int channels, int rate);
