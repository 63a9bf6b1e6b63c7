#include "sound/sample_channels.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/run_modes.h"
#include "platform/platform.h"
#include "sound/audio_output.h"

namespace {

struct tSampleChannel {
  SDL_AudioStream* pStream = nullptr;
  // A copy of the descriptor while a looping sample plays (pData null
  // otherwise); the refill callback's user data.
  tSampleDesc loop{};
  // -1..1; the audio thread reads it while refilling a loop.
  std::atomic<float> fPan{0.0f};
  float fVolume = 0.0f;  // 0..1
  uint32_t uiGeneration = 0;
  // A looping channel's retune: the gain and ratio it wants, which its
  // refill callback gives the stream at the device's next pull.
  std::atomic<float> fWantedGain{1.0f};
  std::atomic<float> fWantedRatio{1.0f};
  std::atomic<bool> bRetune{false};
  // A one-shot until the device first asks for it: its descriptor and pan,
  // which the one-shot callback pans and puts on the audio thread.
  tSampleDesc shot{};
  float fShotPan = 0.0f;
  std::atomic<bool> bShotPending{false};
};

tSampleChannel channels[SAMPLE_CHANNELS];
int master_volume = SAMPLE_FULL_VOLUME;
bool mixer_ready = false;

const SDL_AudioSpec CHANNEL_SPEC = {SDL_AUDIO_U8, 2, SAMPLE_RATE_HZ};

// SDL_LockMutex does nothing for a null mutex, which is how the mixer runs
// in a process that never started the platform.
struct tMixerLock {
  tMixerLock() { SDL_LockMutex(g_sample_mutex); }
  ~tMixerLock() { SDL_UnlockMutex(g_sample_mutex); }
  tMixerLock(const tMixerLock&) = delete;
  tMixerLock& operator=(const tMixerLock&) = delete;
};

bool valid_channel(int channel) { return channel >= 0 && channel < SAMPLE_CHANNELS; }

float pan_position(int32_t pan) {
  const float x = static_cast<float>(pan) / 32768.0f - 1.0f;
  return x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
}

int32_t clamp_volume(int32_t volume) {
  return volume < 0 ? 0 : volume > SAMPLE_FULL_VOLUME ? SAMPLE_FULL_VOLUME : volume;
}

float channel_gain(const tSampleChannel& ch) {
  return static_cast<float>(master_volume) / SAMPLE_FULL_VOLUME * ch.fVolume;
}

// The stream falls silent and keeps nothing. Its device keeps running: the
// stream's lock already keeps a refill from seeing a half-changed channel,
// while pausing the device would wait for the device's own thread to finish
// mixing every channel (a start then took some 17 us on SDL's disk driver).
void silence_stream(tSampleChannel& ch) {
  SDL_LockAudioStream(ch.pStream);
  SDL_SetAudioStreamGetCallback(ch.pStream, nullptr, nullptr);
  SDL_ClearAudioStream(ch.pStream);
  ch.bShotPending.store(false, std::memory_order_relaxed);
  SDL_UnlockAudioStream(ch.pStream);
  ch.loop = tSampleDesc{};
  ch.shot = tSampleDesc{};
}

void stop_channel(tSampleChannel& ch) {
  if (!ch.pStream) return;
  silence_stream(ch);
  ch.fVolume = 0.0f;
  ch.fPan.store(0.0f, std::memory_order_relaxed);
  ++ch.uiGeneration;
}

// A one-shot not yet asked for counts as playing; the callback puts its
// data before it clears the flag, so the channel never looks drained
// between the two.
bool channel_idle(const tSampleChannel& ch) {
  return !ch.pStream || (!ch.loop.pData && !ch.bShotPending.load(std::memory_order_acquire) &&
                         SDL_GetAudioStreamQueued(ch.pStream) == 0);
}

// The one-shot callback: the first time the device asks, the whole sample
// goes in with the pan it started with, flushed so that the resampler gives
// out its last frames too and the stream drains to nothing.
void SDLCALL one_shot_callback(void* user, SDL_AudioStream* stream, int, int) {
  tSampleChannel* ch = static_cast<tSampleChannel*>(user);
  if (!ch->bShotPending.load(std::memory_order_relaxed)) return;
  DIGIPutPanned(stream, &ch->shot, ch->fShotPan);
  SDL_FlushAudioStream(stream);
  ch->bShotPending.store(false, std::memory_order_release);
}

}  // namespace

tSampleStreamOpener sample_stream_opener = open_stream_on_default_device;

SDL_AudioStream* open_stream_on_default_device(const SDL_AudioSpec* spec) {
  SDL_AudioStream* stream = audio_output_open_stream(spec, nullptr, nullptr);
  audio_output_resume_stream(stream);
  return stream;
}

bool sample_mixer_open(SDL_AudioSpec* device, char* why, int why_size) {
  SDL_AudioStream* probe = sample_stream_opener(&CHANNEL_SPEC);
  if (!probe) {
    if (why && why_size > 0) std::snprintf(why, static_cast<size_t>(why_size), "%s", SDL_GetError());
    return false;
  }
  // The device's own format (what the disk driver writes): a stream's
  // output is the device's mixing format once other streams play on it too.
  int frames = 0;
  if (device && !SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(probe), device, &frames))
    SDL_GetAudioStreamFormat(probe, nullptr, device);
  audio_output_close_stream(probe);
  mixer_ready = true;
  return true;
}

bool sample_mixer_ready() { return mixer_ready; }

void sample_mixer_reset() { mixer_ready = false; }

int sample_play(const tSampleDesc* desc) {
  if (!desc || !desc->pData || desc->iLength <= 0 || g_snapshot_mode || !mixer_ready) return -1;
  tMixerLock lock;
  int c = 0;
  while (c < SAMPLE_CHANNELS && !channel_idle(channels[c])) ++c;
  if (c == SAMPLE_CHANNELS) return -1;
  tSampleChannel& ch = channels[c];
  if (ch.pStream) {
    silence_stream(ch);
    ch.fVolume = 0.0f;
  }
  ++ch.uiGeneration;
  const float pan = pan_position(desc->iPan);
  ch.fPan.store(pan, std::memory_order_relaxed);
  if (!ch.pStream) {
    ch.pStream = sample_stream_opener(&CHANNEL_SPEC);
    if (!ch.pStream) return -1;
  }
  SDL_LockAudioStream(ch.pStream);
  if (desc->uiFlags == SAMPLE_FLAGS_LOOP) {
    ch.loop = *desc;
    SDL_SetAudioStreamGetCallback(ch.pStream, DIGILoopCallback, &ch.loop);
  } else {
    ch.shot = *desc;
    ch.fShotPan = pan;
    ch.bShotPending.store(true, std::memory_order_relaxed);
    SDL_SetAudioStreamGetCallback(ch.pStream, one_shot_callback, &ch);
  }
  // A ratio the stream refuses (pitch 0 among them) leaves it at 1.0.
  SDL_SetAudioStreamFrequencyRatio(ch.pStream, 1.0f);
  SDL_SetAudioStreamFrequencyRatio(ch.pStream, static_cast<float>(desc->iPitch) / SAMPLE_PITCH_NORMAL);
  ch.fVolume = static_cast<float>(clamp_volume(desc->iVolume)) / SAMPLE_FULL_VOLUME;
  SDL_SetAudioStreamGain(ch.pStream, channel_gain(ch));
  ch.fWantedGain.store(channel_gain(ch), std::memory_order_relaxed);
  ch.fWantedRatio.store(SDL_GetAudioStreamFrequencyRatio(ch.pStream), std::memory_order_relaxed);
  ch.bRetune.store(false, std::memory_order_relaxed);
  // Nothing is panned here: the callbacks pan a loop's passes and a
  // one-shot on the audio thread when the device first asks for them.
  SDL_UnlockAudioStream(ch.pStream);
  return c;
}

int DIGISampleDone(int channel) {
  if (!valid_channel(channel)) return 1;
  tMixerLock lock;
  return channel_idle(channels[channel]) ? 1 : 0;
}

int DIGISampleGeneration(int channel) {
  if (!valid_channel(channel)) return -1;
  return static_cast<int>(channels[channel].uiGeneration);
}

void DIGIStopSample(int channel) {
  if (channel >= SAMPLE_CHANNELS) {
    SDL_Log("DIGIStopSample: Invalid stream index: %d", channel);
    return;
  }
  if (channel < 0) return;
  tMixerLock lock;
  stop_channel(channels[channel]);
}

// A loop is retuned by its own refill callback, which the device calls at
// every pull with the stream locked: the game tick, which retunes many
// engines a tick, then never waits for the audio thread to let go of a
// stream. A one-shot is retuned at once (SDL sets a gain or a ratio under
// the stream's lock).
void DIGISetSampleVolume(int channel, int volume) {
  if (!valid_channel(channel)) return;
  tMixerLock lock;
  tSampleChannel& ch = channels[channel];
  if (!ch.pStream) return;
  ch.fVolume = static_cast<float>(clamp_volume(volume)) / SAMPLE_FULL_VOLUME;
  if (ch.loop.pData) {
    ch.fWantedGain.store(channel_gain(ch), std::memory_order_relaxed);
    ch.bRetune.store(true, std::memory_order_release);
  } else {
    SDL_SetAudioStreamGain(ch.pStream, channel_gain(ch));
  }
}

void DIGISetSamplePitch(int channel, int pitch) {
  if (!valid_channel(channel)) return;
  tMixerLock lock;
  tSampleChannel& ch = channels[channel];
  if (!ch.pStream) return;
  const float ratio = static_cast<float>(pitch) / SAMPLE_PITCH_NORMAL;
  if (ch.loop.pData) {
    // The stream would refuse a ratio outside its range and keep its own.
    if (ratio < 0.01f || ratio > 100.0f) return;
    ch.fWantedRatio.store(ratio, std::memory_order_relaxed);
    ch.bRetune.store(true, std::memory_order_release);
  } else {
    SDL_SetAudioStreamFrequencyRatio(ch.pStream, ratio);
  }
}

void DIGISetSamplePan(int channel, int pan) {
  if (!valid_channel(channel)) return;
  tMixerLock lock;
  tSampleChannel& ch = channels[channel];
  if (!ch.pStream) return;
  SDL_LockAudioStream(ch.pStream);
  const float x = pan_position(pan);
  ch.fPan.store(x, std::memory_order_relaxed);
  // A one-shot finishes with the pan it started with; a loop starts again
  // from its first byte with the new one. Emptied, the loop's stream asks
  // its refill callback at once for the sample with the new pan: the audio
  // thread pans it, not the game tick, which moves many cars' pans a tick.
  if (ch.loop.pData) SDL_ClearAudioStream(ch.pStream);
  SDL_UnlockAudioStream(ch.pStream);
}

void DIGISetMasterVolume(int volume) {
  tMixerLock lock;
  master_volume = clamp_volume(volume);
  for (tSampleChannel& ch : channels) {
    if (!ch.pStream) continue;
    SDL_SetAudioStreamGain(ch.pStream, channel_gain(ch));
    ch.fWantedGain.store(channel_gain(ch), std::memory_order_relaxed);
  }
}

int DIGIGetMasterVolume() { return master_volume; }

void DIGIShutdown() {
  tMixerLock lock;
  for (tSampleChannel& ch : channels) {
    if (!ch.pStream) continue;
    stop_channel(ch);
    SDL_AudioStream* stream = ch.pStream;
    ch.pStream = nullptr;
    audio_output_close_stream(stream);
    ++ch.uiGeneration;
  }
}

void DIGIHandleEvent(SDL_Event) {}

void SDLCALL DIGILoopCallback(void* user, SDL_AudioStream* stream, int additional, int) {
  const tSampleDesc* copy = static_cast<const tSampleDesc*>(user);
  tSampleChannel* owner = nullptr;
  for (tSampleChannel& ch : channels)
    if (&ch.loop == copy) owner = &ch;
  if (owner && owner->bRetune.exchange(false, std::memory_order_acquire)) {
    SDL_SetAudioStreamGain(stream, owner->fWantedGain.load(std::memory_order_relaxed));
    SDL_SetAudioStreamFrequencyRatio(stream, owner->fWantedRatio.load(std::memory_order_relaxed));
  }
  if (additional <= 0 || !copy || !copy->pData || copy->iLength <= 0) return;
  const float pan = owner ? owner->fPan.load(std::memory_order_relaxed) : 0.0f;
  // Stereo bytes are twice the sample's; a very short loop at a high pitch
  // may need several copies to cover one request without a gap.
  int64_t queued = 0;
  do {
    DIGIPutPanned(stream, copy, pan);
    queued += 2 * static_cast<int64_t>(copy->iLength);
  } while (queued < additional);
}

void DIGIPutPanned(SDL_AudioStream* stream, const tSampleDesc* desc, float pan) {
  if (!stream || !desc || !desc->pData || desc->iLength <= 0 || desc->iLength > 1073741823) return;
  uint8_t* out = static_cast<uint8_t*>(SDL_malloc(2 * static_cast<size_t>(desc->iLength)));
  if (!out) return;
  const float gains[2] = {pan <= 0.0f ? 1.0f : 1.0f - pan, pan >= 0.0f ? 1.0f : 1.0f + pan};
  // Every byte value's pair once, then one look-up per byte: a whole engine
  // loop goes in again at every pan step.
  uint8_t pairs[256][2];
  for (int s = 0; s < 256; ++s)
    for (int side = 0; side < 2; ++side) {
      float v = static_cast<float>(s - 128) * gains[side];
      v = v < -128.0f ? -128.0f : v > 127.0f ? 127.0f : v;
      pairs[s][side] = static_cast<uint8_t>(static_cast<int>(v) + 128);
    }
  uint16_t words[256];
  std::memcpy(words, pairs, sizeof words);  // left byte first in memory, as the output wants
  uint16_t* put = reinterpret_cast<uint16_t*>(out);
  const uint8_t* in = desc->pData;
  int32_t i = 0;
  for (; i + 4 <= desc->iLength; i += 4) {
    put[i] = words[in[i]];
    put[i + 1] = words[in[i + 1]];
    put[i + 2] = words[in[i + 2]];
    put[i + 3] = words[in[i + 3]];
  }
  for (; i < desc->iLength; ++i) put[i] = words[in[i]];
  SDL_PutAudioStreamData(stream, out, 2 * desc->iLength);
  SDL_free(out);
}

void sample_channels_forget_data(const uint8_t* data) {
  if (!data) return;
  tMixerLock lock;
  for (tSampleChannel& ch : channels)
    if (ch.pStream && (ch.loop.pData == data || (ch.shot.pData == data && ch.bShotPending.load()))) stop_channel(ch);
}

SDL_AudioStream* sample_channel_stream(int channel) {
  return valid_channel(channel) ? channels[channel].pStream : nullptr;
}
