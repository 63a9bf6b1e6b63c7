#include "sound/cd_audio.h"

#include <SDL3/SDL_log.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "sound/audio_output.h"
#include "sound/cd_device.h"

int32_t cd_playing = 0;

namespace {

constexpr int FIRST_MUSIC_TRACK = 2;
constexpr int LAST_TRACK = 99;
constexpr size_t FEED_BLOCK = 16384;  // bytes read from a WAV file at a time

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

// A WAV track opened for streaming: the file, its samples' format, and the
// bytes of sound left to read.
struct tWavTrack {
  FILE* pFile = nullptr;
  SDL_AudioSpec spec{};
  uint64_t uiLeft = 0;
  uint32_t uiLength = 0;  // bytes of sound in all
  char szPath[FILE_NAME_SIZE] = "";
};

// Where the track after the current one comes from, as the poll's rules
// give it: the track, the countdown after it, and what the poll logs.
struct tCdNext {
  int iTrack = -1;
  int iCountdown = 4;
  int iAdvances = 0;  // "Advance track" lines
  bool bRepeat = false;
};

// The stream's feed: the refill callback on SDL's audio thread reads the
// current track and, when it runs out, goes straight on with the next one
// the main thread opened beforehand, so that a song has no gap where one
// track follows another. Both threads change it under the stream's lock.
struct tCdFeed {
  tWavTrack current;
  tWavTrack next;  // no file when none is ready
  std::atomic<int> iFollowed{0};  // times the callback went on with the next track
  std::atomic<bool> bDrained{false};  // the current track was read to its end with nothing after it
};

tCdFeed feed;
SDL_AudioStream* wav_stream = nullptr;
int followed_seen = 0;   // iFollowed as the poll last saw it
tCdNext pending;         // what the poll does when the callback takes the next track

void count_wav_tracks() {
  char path[FILE_NAME_SIZE];
  track_count = find_cd_track_wav(FIRST_MUSIC_TRACK, path) ? FIRST_MUSIC_TRACK : 0;
  for (int t = FIRST_MUSIC_TRACK + 1; t <= LAST_TRACK && find_cd_track_wav(t, path); ++t) track_count = t;
}

void close_track(tWavTrack* track) {
  if (track->pFile) std::fclose(track->pFile);
  *track = tWavTrack{};
}

uint32_t le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Opens the WAV file at `path` (a regular file only: a pipe is refused
// without waiting) and reads its header; false with `why` filled when it is
// no WAV file of sound that can be played. Only the header is read.
bool open_wav(const char* path, tWavTrack* track, char* why, size_t size) {
  *track = tWavTrack{};
  std::snprintf(track->szPath, sizeof track->szPath, "%s", path);
  FILE* f = fopen_nocase(path, "rb");
  if (!f) {
    std::snprintf(why, size, "%s", std::strerror(errno));
    return false;
  }
  struct stat st;
  const uint64_t file_size = fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  uint8_t riff[12];
  bool have_format = false;
  const char* problem = nullptr;
  if (std::fread(riff, 1, sizeof riff, f) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    problem = "not a RIFF WAVE file";
  // The chunks up to "data": "fmt " gives the format; others are passed.
  for (int chunks = 0; !problem && chunks < 64; ++chunks) {
    uint8_t head[8];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) {
      problem = "no data chunk";
      break;
    }
    const uint32_t length = le(head + 4, 4);
    const uint64_t at = static_cast<uint64_t>(ftello(f));
    if (std::memcmp(head, "data", 4) == 0) {
      if (!have_format) {
        problem = "the data chunk comes before the format";
        break;
      }
      const uint64_t left = at < file_size ? file_size - at : 0;
      track->uiLeft = length < left ? length : left;  // a length beyond the file ends with the file
      const uint64_t frame = static_cast<uint64_t>(SDL_AUDIO_FRAMESIZE(track->spec));
      track->uiLeft -= track->uiLeft % frame;
      if (track->uiLeft == 0) problem = "no sound in the data chunk";
      track->uiLength = static_cast<uint32_t>(track->uiLeft > UINT32_MAX ? UINT32_MAX : track->uiLeft);
      break;
    }
    if (std::memcmp(head, "fmt ", 4) == 0) {
      // The extensible form names its sample kind (1 integers, 3 floats)
      // at byte 24.
      uint8_t fmt[26] = {};
      const size_t read = length >= 26 ? 26 : 16;
      if (length < 16 || std::fread(fmt, 1, read, f) != read) {
        problem = "a format chunk cut short";
        break;
      }
      uint32_t tag = le(fmt, 2);
      if (tag == 0xFFFE && read == 26) tag = le(fmt + 24, 2);
      const uint32_t channels = le(fmt + 2, 2), rate = le(fmt + 4, 4), bits = le(fmt + 14, 2);
      SDL_AudioFormat format = SDL_AUDIO_UNKNOWN;
      if (tag == 1 && bits == 8) format = SDL_AUDIO_U8;
      if (tag == 1 && bits == 16) format = SDL_AUDIO_S16LE;
      if (tag == 1 && bits == 32) format = SDL_AUDIO_S32LE;
      if (tag == 3 && bits == 32) format = SDL_AUDIO_F32LE;
      if (format == SDL_AUDIO_UNKNOWN || channels < 1 || channels > 8 || rate < 1 || rate > 384000) {
        problem = "a sound format that cannot be played";
        break;
      }
      track->spec = SDL_AudioSpec{format, static_cast<int>(channels), static_cast<int>(rate)};
      have_format = true;
    }
    const uint64_t next = at + length + (length & 1);  // chunks are padded to even lengths
    if (next > file_size || fseeko(f, static_cast<off_t>(next), SEEK_SET) != 0) {
      problem = "a chunk beyond the end of the file";
      break;
    }
  }
  if (!problem && !track->uiLeft) problem = "no data chunk";
  if (problem) {
    std::snprintf(why, size, "%s", problem);
    std::fclose(f);
    track->pFile = nullptr;
    return false;
  }
  track->pFile = f;
  return true;
}

bool same_format(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
  return a.format == b.format && a.channels == b.channels && a.freq == b.freq;
}

// The refill callback: puts what the device wants now (and a block at
// least) from the current track, then from the next one when the current
// ends. With no next track (or one of another format) the stream is
// flushed, so that its last frames come out and it empties.
void SDLCALL feed_stream(void*, SDL_AudioStream* stream, int additional, int) {
  if (additional <= 0 || feed.bDrained.load(std::memory_order_relaxed)) return;
  uint8_t block[FEED_BLOCK];
  size_t wanted = static_cast<size_t>(additional) < FEED_BLOCK ? FEED_BLOCK : static_cast<size_t>(additional);
  while (wanted > 0) {
    tWavTrack& t = feed.current;
    if (t.uiLeft == 0) {
      if (!feed.next.pFile || !same_format(feed.next.spec, t.spec)) {
        SDL_FlushAudioStream(stream);
        feed.bDrained.store(true, std::memory_order_release);
        return;
      }
      close_track(&t);
      t = feed.next;
      feed.next = tWavTrack{};
      feed.iFollowed.fetch_add(1, std::memory_order_release);
      continue;
    }
    // Whole frames only.
    const size_t frame = static_cast<size_t>(SDL_AUDIO_FRAMESIZE(t.spec));
    size_t ask = std::min<uint64_t>({sizeof block / frame * frame, (wanted + frame - 1) / frame * frame, t.uiLeft});
    const size_t got = std::fread(block, 1, ask, t.pFile);
    const size_t whole = got - got % frame;
    // A file that cuts short or cannot be read ends its track there.
    t.uiLeft = got < ask ? 0 : t.uiLeft - got;
    if (whole) SDL_PutAudioStreamData(stream, block, static_cast<int>(whole));
    wanted = whole < wanted ? wanted - whole : 0;
  }
}

void free_wav() {
  audio_output_close_stream(wav_stream);  // after this no refill runs
  wav_stream = nullptr;
  close_track(&feed.current);
  close_track(&feed.next);
  feed.bDrained.store(false);
  feed.iFollowed.store(0);
  followed_seen = 0;
  pending = tCdNext{};
}

// Opens and starts track n's WAV file; false (logged, nothing kept) when any
// step fails. Only the file's header is read here.
bool play_wav(int n) {
  char path[FILE_NAME_SIZE];
  if (!find_cd_track_wav(n, path)) {
    SDL_Log("CD audio track %02d not found in audio folder", n);
    return false;
  }
  char why[128];
  tWavTrack track;
  if (!open_wav(path, &track, why, sizeof why)) {
    SDL_Log("Failed to load CD audio WAV '%s': %s", path, why);
    return false;
  }
  wav_stream = audio_output_open_stream(&track.spec, feed_stream, nullptr);
  if (!wav_stream) {
    SDL_Log("Failed to open audio device for CD audio track '%s': %s", path, SDL_GetError());
    close_track(&track);
    return false;
  }
  feed.current = track;
  SDL_SetAudioStreamGain(wav_stream, static_cast<float>(cd_volume) / 255.0f);
  audio_output_resume_stream(wav_stream);
  SDL_Log("Started CD audio track '%s' (%u bytes)", path, track.uiLength);
  return true;
}

// The track the poll's rules play after the current one, in repeat or in
// the advance from the base: a track above the count is not played, and
// the rules go on until one is (as many polls in a row would).
tCdNext next_in_song() {
  tCdNext next;
  next.iCountdown = advance_countdown;
  if (repeat) {
    next.iTrack = current_track;
    next.bRepeat = true;
    return next;
  }
  int track = current_track;
  for (int step = 0; step < 8; ++step) {
    if (next.iCountdown < 2) {
      next.iCountdown = 4;
      track = base_track;
    } else {
      --next.iCountdown;
      ++next.iAdvances;
      ++track;
    }
    if (track >= FIRST_MUSIC_TRACK && track <= track_count) {
      next.iTrack = track;
      return next;
    }
  }
  return next;
}

// Opens the next track of the song beforehand, for the refill callback to
// go on with. A next track that does not open is left to the poll, which
// logs why when the current one has ended.
void queue_next_track() {
  if (mode != CD_WAV || !wav_stream || current_track < 0) return;
  pending = next_in_song();
  char path[FILE_NAME_SIZE], why[128];
  tWavTrack next;
  if (pending.iTrack < 0 || !find_cd_track_wav(pending.iTrack, path) || !open_wav(path, &next, why, sizeof why))
    return;
  SDL_LockAudioStream(wav_stream);
  close_track(&feed.next);
  feed.next = next;
  SDL_UnlockAudioStream(wav_stream);
}

// The callback went on with the queued track: the poll's lines for it, and
// the song's state moves on as the poll's rules would have moved it.
void took_next_track() {
  if (pending.bRepeat) SDL_Log("Repeat track %d", current_track);
  for (int i = 0; i < pending.iAdvances; ++i) SDL_Log("Advance track");
  advance_countdown = pending.iCountdown;
  current_track = pending.iTrack;
  SDL_LockAudioStream(wav_stream);
  const uint32_t length = feed.current.uiLength;
  char path[FILE_NAME_SIZE];
  std::snprintf(path, sizeof path, "%s", feed.current.szPath);
  SDL_UnlockAudioStream(wav_stream);
  SDL_Log("ZANTORPlayTrack %d", current_track);
  SDL_Log("Started CD audio track '%s' (%u bytes)", path, length);
  queue_next_track();
}

bool track_ended() {
  if (mode == CD_DEVICE) {
    uint32_t status = 0, track = 0, position = 0;
    if (!cd_device_mode(device_id, &status)) return false;
    const bool track_read = cd_device_current_track(device_id, &track);
    const bool position_read = cd_device_position(device_id, &position);
    return cdaudio_device_track_ended(status, track_read, track, position_read, position, current_track);
  }
  return cdaudio_track_done();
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
  queue_next_track();
}

void cdaudio_play(int n) {
  cdaudio_play_sequence(n);
  cd_playing = -1;
}

void cdaudio_play_repeat(int n) {
  ZANTORPlayTrack(n);
  repeat = true;
  cd_playing = -1;
  queue_next_track();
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
  if (current_track < 0) return;
  // The refill went on with the track queued for it (at most one since the
  // last poll: the next is queued here again).
  const int followed = feed.iFollowed.load(std::memory_order_acquire);
  if (mode == CD_WAV && followed != followed_seen) {
    followed_seen = followed;
    took_next_track();
    return;
  }
  if (!track_ended()) return;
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
  queue_next_track();
}

int cdaudio_has_tracks() { return track_count > 0 ? -1 : 0; }

int cdaudio_track_count() { return track_count; }
int cdaudio_current_track() { return current_track; }
int cdaudio_get_volume() { return cd_volume; }
SDL_AudioStream* cdaudio_stream() { return wav_stream; }

bool cdaudio_track_done() {
  return mode == CD_WAV && wav_stream && feed.bDrained.load(std::memory_order_acquire) &&
         SDL_GetAudioStreamQueued(wav_stream) == 0;
}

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
