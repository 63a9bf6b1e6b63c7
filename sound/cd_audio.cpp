#include "sound/cd_audio.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_log.h>

#include "platform/files.h"
#include "sound/cd_device.h"

int32_t cd_playing = 0;

namespace {

constexpr int FIRST_MUSIC_TRACK = 2;
constexpr int LAST_TRACK = 99;

enum tCdMode { CD_UNKNOWN, CD_DEVICE, CD_WAV };

tCdMode mode = CD_UNKNOWN;
uint32_t device_id = 0;
int track_count = 0;
int current_track = -1;
int base_track = -1;
int advance_countdown = 4;
bool repeat = false;
int cd_volume = 255;
bool volume_refusal_logged = false;
// WAV mode: the loaded track and the stream playing it.
uint8_t* wav_data = nullptr;
uint32_t wav_length = 0;
SDL_AudioStream* wav_stream = nullptr;

void count_wav_tracks() {
  char path[FILE_NAME_SIZE];
  track_count = find_cd_track_wav(FIRST_MUSIC_TRACK, path) ? FIRST_MUSIC_TRACK : 0;
  for (int t = FIRST_MUSIC_TRACK + 1; t <= LAST_TRACK && find_cd_track_wav(t, path); ++t) track_count = t;
}

void free_wav() {
  if (wav_stream) SDL_DestroyAudioStream(wav_stream);
  wav_stream = nullptr;
  SDL_free(wav_data);
  wav_data = nullptr;
  wav_length = 0;
}

// Loads and starts track n's WAV file; false (logged, nothing kept) when any
// step fails.
bool play_wav(int n) {
  char path[FILE_NAME_SIZE];
  if (!find_cd_track_wav(n, path)) {
    SDL_Log("CD audio track %02d not found in audio folder", n);
    return false;
  }
  SDL_IOStream* io = SDL_IOFromFile(path, "rb");
  if (!io) {
    SDL_Log("Failed to open CD audio track '%s': %s", path, SDL_GetError());
    return false;
  }
  SDL_AudioSpec spec{};
  if (!SDL_LoadWAV_IO(io, true, &spec, &wav_data, &wav_length)) {
    SDL_Log("Failed to load CD audio WAV '%s': %s", path, SDL_GetError());
    wav_data = nullptr;
    wav_length = 0;
    return false;
  }
  wav_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (!wav_stream) {
    SDL_Log("Failed to open audio device for CD audio track '%s': %s", path, SDL_GetError());
    free_wav();
    return false;
  }
  SDL_SetAudioStreamGain(wav_stream, static_cast<float>(cd_volume) / 255.0f);
  // Flushed, so that the resampler gives out the last frames too and the
  // stream empties at the track's end.
  if (!SDL_PutAudioStreamData(wav_stream, wav_data, static_cast<int>(wav_length)) || !SDL_FlushAudioStream(wav_stream)) {
    SDL_Log("Failed to queue CD audio track '%s': %s", path, SDL_GetError());
    free_wav();
    return false;
  }
  SDL_ResumeAudioStreamDevice(wav_stream);
  SDL_Log("Started CD audio track '%s' (%u bytes)", path, wav_length);
  return true;
}

bool track_ended() {
  if (mode == CD_DEVICE) {
    uint32_t status = 0, track = 0, position = 0;
    if (!cd_device_mode(device_id, &status)) return false;
    const bool track_read = cd_device_current_track(device_id, &track);
    const bool position_read = cd_device_position(device_id, &position);
    return cdaudio_device_track_ended(status, track_read, track, position_read, position, current_track);
  }
  return wav_stream && SDL_GetAudioStreamQueued(wav_stream) == 0;
}

}  // namespace

void cdaudio_init() {
  if (mode != CD_UNKNOWN) return;
  uint32_t count = 0;
  if (cd_device_open(&device_id)) {
    if (cd_device_track_count(device_id, &count)) {
      mode = CD_DEVICE;
      track_count = count > LAST_TRACK ? LAST_TRACK : static_cast<int>(count);
      return;
    }
    cd_device_close(device_id);
  }
  mode = CD_WAV;
  count_wav_tracks();
}

void cdaudio_open() { cdaudio_init(); }
void cdaudio_prepare() {}
void find_cd_drives() {}
void init_volume_tables() {}

void ZANTORStopTrack() {
  SDL_Log("ZANTORStopTrack %d", current_track);
  if (mode == CD_DEVICE)
    cd_device_stop(device_id);
  else
    free_wav();
  current_track = -1;
}

void ZANTORPlayTrack(int n) {
  if (n < FIRST_MUSIC_TRACK || n > track_count) return;
  ZANTORStopTrack();
  SDL_Log("ZANTORPlayTrack %d", n);
  if (mode == CD_DEVICE) {
    cd_device_play(device_id, n, n + 1);
    current_track = n;
    return;
  }
  if (play_wav(n)) current_track = n;
}

void cdaudio_play_sequence(int n) {
  base_track = n;
  advance_countdown = 4;
  repeat = false;
  ZANTORPlayTrack(n);
}

void cdaudio_play(int n) {
  cdaudio_play_sequence(n);
  cd_playing = -1;
}

void cdaudio_play_repeat(int n) {
  ZANTORPlayTrack(n);
  repeat = true;
  cd_playing = -1;
}

void cdaudio_stop() {
  ZANTORStopTrack();
  cd_playing = 0;
}

void cdaudio_close() { ZANTORStopTrack(); }

void cdaudio_set_volume(int volume) {
  cd_volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
  if (mode == CD_DEVICE) {
    if (!cd_device_set_volume(device_id, static_cast<uint32_t>(cd_volume) * 1000u / 255u) && !volume_refusal_logged) {
      SDL_Log("CD volume control not supported on this system");
      volume_refusal_logged = true;
    }
  } else if (wav_stream) {
    SDL_SetAudioStreamGain(wav_stream, static_cast<float>(cd_volume) / 255.0f);
  }
}

void cdaudio_volume(int volume) {
  const int doubled = volume > 127 ? 255 : volume * 2;
  cdaudio_set_volume(doubled < 1 ? 1 : doubled > 255 ? 255 : doubled);
}

bool cdaudio_device_track_ended(uint32_t status, bool track_read, uint32_t track, bool position_read,
                                uint32_t position, int current) {
  if (status == CD_DEVICE_MODE_STOPPED) return true;
  if (status != CD_DEVICE_MODE_PLAYING) return false;
  const bool track_moved = track_read && static_cast<int>(track) != current;
  if (!position_read) return track_moved;
  const int position_track = static_cast<int>(position & 0xFF);
  return position_track != current || position_track == 0 || track_moved;
}

void cdaudio_poll() {
  if (current_track < 0 || !track_ended()) return;
  if (repeat) {
    SDL_Log("Repeat track %d", current_track);
    ZANTORPlayTrack(current_track);
  } else if (advance_countdown < 2) {
    advance_countdown = 4;
    ZANTORPlayTrack(base_track);
  } else {
    SDL_Log("Advance track");
    --advance_countdown;
    ZANTORPlayTrack(current_track + 1);
  }
}

int cdaudio_has_tracks() { return track_count > 0 ? -1 : 0; }

int cdaudio_track_count() { return track_count; }
int cdaudio_current_track() { return current_track; }
int cdaudio_get_volume() { return cd_volume; }
SDL_AudioStream* cdaudio_stream() { return wav_stream; }

void cdaudio_forget() {
  free_wav();
  if (mode == CD_DEVICE) cd_device_close(device_id);
  mode = CD_UNKNOWN;
  track_count = 0;
  current_track = -1;
  base_track = -1;
  advance_countdown = 4;
  repeat = false;
  cd_playing = 0;
  cd_volume = 255;
  volume_refusal_logged = false;
}
