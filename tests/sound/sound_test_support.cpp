/*
 * Lets tests listen to the mixer by giving it plain SDL streams in place of device streams, so
 * that queued sound waits until drain_channel takes it out. The fake mixer changes global settings
 * and restores its saved ones at the end, after shutting the mixer down and freeing the samples.
 * Log capture works apart from this, by redirecting SDL's log output into a list of lines.
 */
#include "tests/sound/sound_test_support.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_log.h>

#include <cmath>
#include <cstring>

#include "base/buffers.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "sound/sound.h"

namespace {

SDL_AudioStream* open_without_device(const SDL_AudioSpec* spec) {
  const SDL_AudioSpec out = {SDL_AUDIO_F32, 2, SAMPLE_RATE_HZ};
  return SDL_CreateAudioStream(spec, &out);
}

struct tSaved {
  int32_t soundon, sfx, speech, engine, card, all;
};
// There is one record for the whole program, so only one tFakeMixer may live at a time; a second
// would overwrite the values to be restored.
tSaved saved;

}  // namespace

tFakeMixer::tFakeMixer() {
  saved = {soundon, sfxvolume, speechvolume, enginevolume, SoundCard, allengines};
  // Set before the mixer opens, so that streams opened from then on have no device.
  sample_stream_opener = open_without_device;
  sample_mixer_open(nullptr, nullptr, 0);
  soundon = -1;
  sfxvolume = speechvolume = enginevolume = 127;
  SoundCard = -1;
  paused = 0;
  net_resimulating = 0;
  g_snapshot_mode = 0;
  DIGISetMasterVolume(SAMPLE_FULL_VOLUME);
  resetsamplemaps();
  clear_announcements(-10000);
}

// The mixer is shut down before the sample buffers are released, so no channel is left playing
// from freed memory.
tFakeMixer::~tFakeMixer() {
  DIGIShutdown();
  clear_samples();
  resetsamplemaps();
  sample_mixer_reset();
  sample_stream_opener = open_stream_on_default_device;
  soundon = saved.soundon;
  sfxvolume = saved.sfx;
  speechvolume = saved.speech;
  enginevolume = saved.engine;
  SoundCard = saved.card;
  allengines = saved.all;
}

std::vector<float> drain_channel(int channel, int frames) {
  std::vector<float> out;
  SDL_AudioStream* s = sample_channel_stream(channel);
  if (!s) return out;
  if (frames > 0) {
    out.resize(static_cast<size_t>(frames) * 2);
    const int got = SDL_GetAudioStreamData(s, out.data(), static_cast<int>(out.size() * sizeof(float)));
    // The result is in bytes, or -1 on failure. For 100 frames, 800 bytes make 200 floats; a short
    // read shrinks the vector and a failure empties it.
    out.resize(got > 0 ? static_cast<size_t>(got) / sizeof(float) : 0);
    return out;
  }
  // Without the flush, SDL may hold back the last input for its converter and the tail would be
  // missing.
  SDL_FlushAudioStream(s);
  float buffer[4096];
  int got;
  while ((got = SDL_GetAudioStreamData(s, buffer, sizeof buffer)) > 0)
    out.insert(out.end(), buffer, buffer + got / sizeof(float));
  return out;
}

void put_sample(int n, const std::vector<uint8_t>& bytes) {
  // The memory comes from getbuffer because clear_samples gives it back through release_buffer.
  uint8_t* p = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(bytes.size())));
  std::memcpy(p, bytes.data(), bytes.size());
  g_sample_data[n] = p;
  g_sample_length[n] = static_cast<int32_t>(bytes.size());
}

void clear_samples() {
  for (int n = 0; n < SAMPLE_SLOTS; ++n) {
    release_buffer(&g_sample_data[n]);
    g_sample_length[n] = 0;
  }
  release_buffer(&g_track_sample.pData);
  g_track_sample = tTrackSample{nullptr, 0, -1, -1};
}

// Silence is 128 in unsigned 8-bit sound, so the greatest amplitude, 127, spans 1 to 255 and never
// wraps.
std::vector<uint8_t> sine_sample(double hertz, int length, int amplitude) {
  std::vector<uint8_t> out(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i)
    out[static_cast<size_t>(i)] =
        static_cast<uint8_t>(128 + std::lround(amplitude * std::sin(2 * M_PI * hertz * i / SAMPLE_RATE_HZ)));
  return out;
}

static void SDLCALL capture_line(void* user, int, SDL_LogPriority, const char* message) {
  static_cast<tLogCapture*>(user)->lines.push_back(message);
}

tLogCapture::tLogCapture() { SDL_SetLogOutputFunction(capture_line, this); }

// SDL's default output returns, not whatever was set before, so captures must not be nested.
tLogCapture::~tLogCapture() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }

// A line counts once, however often it holds the text.
int tLogCapture::count(const std::string& text) const {
  int n = 0;
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}
