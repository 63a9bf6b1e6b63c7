/*
 * Plays the program's audio streams through one shared playback device with a limiter on the final
 * mix. The device is opened on first need and closed with the last stream opened here. Its gain
 * turns the mix down by AUDIO_OUTPUT_HEADROOM, and the postmix callback multiplies it back up
 * while holding peaks at the ceiling. A stream plays while it is bound to the device and is paused
 * while unbound, so a new one waits for audio_output_resume_stream.
 */
#include "sound/audio_output.h"

#include <SDL3/SDL_properties.h>

#include <cmath>

namespace {

SDL_AudioDeviceID output_device = 0;
int output_streams = 0;  // streams of ours not yet closed
tAudioLimiter output_limiter;  // the audio thread's, once the device runs
constexpr const char* OUTPUT_STREAM = "zantor.audio_output";  // a stream property: made here

void SDLCALL limit_mix(void*, const SDL_AudioSpec* spec, float* buffer, int bytes) {
  // Avoids a division by zero below; 4096 bytes of stereo floats make 512 frames.
  const int channels = spec->channels > 0 ? spec->channels : 1;
  audio_limit(&output_limiter, buffer, bytes / static_cast<int>(sizeof(float)) / channels, channels, spec->freq);
}

// A device that SDL's audio still knows (it forgets every device when its
// audio subsystem quits).
bool device_known(SDL_AudioDeviceID device) {
  SDL_AudioSpec spec;
  int frames = 0;
  return device && SDL_GetAudioDeviceFormat(device, &spec, &frames);
}

}  // namespace

SDL_AudioDeviceID audio_output_device() {
  if (device_known(output_device)) return output_device;
  output_streams = 0;  // SDL's audio restarted: every stream of the old device went with it
  output_device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
  if (!output_device) return 0;
  // Reset before the callback is installed, because from then on the audio thread uses it.
  output_limiter = tAudioLimiter{};
  SDL_SetAudioDeviceGain(output_device, 1.0f / AUDIO_OUTPUT_HEADROOM);
  SDL_SetAudioPostmixCallback(output_device, limit_mix, nullptr);
  return output_device;
}

SDL_AudioStream* audio_output_open_stream(const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback, void* user) {
  const SDL_AudioDeviceID device = audio_output_device();
  if (!device) return nullptr;
  SDL_AudioSpec device_spec;
  int frames = 0;
  if (!SDL_GetAudioDeviceFormat(device, &device_spec, &frames)) return nullptr;
  SDL_AudioStream* stream = SDL_CreateAudioStream(spec, &device_spec);
  if (!stream) return nullptr;
  if (callback && !SDL_SetAudioStreamGetCallback(stream, callback, user)) {
    SDL_DestroyAudioStream(stream);
    return nullptr;
  }
  // Marks the stream so that closing one made elsewhere leaves the count, and with it the device,
  // alone.
  SDL_SetBooleanProperty(SDL_GetAudioStreamProperties(stream), OUTPUT_STREAM, true);
  ++output_streams;
  return stream;
}

void audio_output_close_stream(SDL_AudioStream* stream) {
  if (!stream) return;
  // Read before the stream is destroyed, as its properties go with it.
  const bool ours = SDL_GetBooleanProperty(SDL_GetAudioStreamProperties(stream), OUTPUT_STREAM, false);
  SDL_DestroyAudioStream(stream);
  if (!ours || --output_streams > 0) return;
  output_streams = 0;
  if (output_device) SDL_CloseAudioDevice(output_device);
  output_device = 0;
}

void audio_output_resume_stream(SDL_AudioStream* stream) {
  if (!stream || SDL_GetAudioStreamDevice(stream)) return;
  if (const SDL_AudioDeviceID device = audio_output_device()) SDL_BindAudioStream(device, stream);
}

void audio_output_pause_stream(SDL_AudioStream* stream) {
  if (stream) SDL_UnbindAudioStream(stream);
}

bool audio_output_stream_paused(SDL_AudioStream* stream) { return !stream || !SDL_GetAudioStreamDevice(stream); }

void audio_limit(tAudioLimiter* limiter, float* samples, int frames, int channels, int rate) {
  if (!limiter || !samples || frames <= 0 || channels <= 0) return;
  // The share of the gap to full gain regained per frame: after AUDIO_OUTPUT_RELEASE_S about 37%
  // of the gap is left. Without a valid rate the gain recovers at once.
  const float release = rate > 0 ? 1.0f - std::exp(-1.0f / (AUDIO_OUTPUT_RELEASE_S * static_cast<float>(rate))) : 1.0f;
  float gain = limiter->fGain;
  for (int f = 0; f < frames; ++f) {
    float* frame = samples + static_cast<size_t>(f) * static_cast<size_t>(channels);
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c) peak = std::fmax(peak, std::fabs(frame[c]));
    peak *= AUDIO_OUTPUT_HEADROOM;
    gain += (1.0f - gain) * release;
    // Drops within the same frame, so the peak lands on the ceiling: a peak of twice the ceiling
    // gets a gain of 0.5. One gain for all channels keeps the stereo balance.
    if (peak * gain > AUDIO_OUTPUT_CEILING) gain = AUDIO_OUTPUT_CEILING / peak;
    for (int c = 0; c < channels; ++c) frame[c] *= AUDIO_OUTPUT_HEADROOM * gain;
  }
  // Carried into the next buffer, so a recovery continues smoothly across the boundary.
  limiter->fGain = gain;
}
