/*
 * Builds small songs and WAV files in memory byte by byte, plays sound into a raw file through
 * SDL's disk driver, and measures the samples that come back. An event writer makes the bytes of
 * one track; the song builders wrap such tracks in a standard MIDI or HMP container. For playback
 * the order matters: construct the disk audio, learn the device format from a stream, wait for
 * enough bytes, then read the left channel, which shuts the audio down. The measuring functions
 * work on those samples alone.
 */
#include "tests/sound/music_test_support.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_timer.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "sound/audio_output.h"
#include "tests/support/run_program.h"

namespace {

// Overwrites four bytes in place, so the buffer must already reach at + 4.
void put_u32le(tBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void append_u32be(tBytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void append_u16be(tBytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

}  // namespace

void tEventWriter::number(uint32_t v) {
  // 480 is 3 * 128 + 96: an HMP file gets 60 83, a standard MIDI file 83 60.
  if (bHmp) {  // low group first, the high bit on the last byte
    while (v >= 0x80) {
      bytes.push_back(static_cast<uint8_t>(v & 0x7F));
      v >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(v | 0x80));
    return;
  }
  // Five groups of seven bits hold any 32-bit value.
  uint8_t groups[5];
  int n = 0;
  // The body runs once even for zero, which still needs one byte.
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) bytes.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  bytes.push_back(groups[0]);
}

tEventWriter& tEventWriter::at(uint32_t delta, std::initializer_list<uint8_t> event) {
  number(delta);
  bytes.insert(bytes.end(), event);
  return *this;
}

tEventWriter& tEventWriter::tempo(uint32_t delta, uint32_t us) {
  // The event holds three bytes of tempo, high byte first: 500000 becomes 07 A1 20. Bits above the
  // 24th are dropped.
  return at(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                    static_cast<uint8_t>(us)});
}

tEventWriter& tEventWriter::end(uint32_t delta) { return at(delta, {0xFF, 0x2F, 0x00}); }

tBytes smf_file(int format, int division, const std::vector<tBytes>& tracks) {
  tBytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  append_u16be(b, static_cast<uint32_t>(format));
  append_u16be(b, static_cast<uint32_t>(tracks.size()));
  append_u16be(b, static_cast<uint32_t>(division));
  for (const tBytes& t : tracks) {
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    append_u32be(b, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

tBytes hmp_file(int variant, uint32_t bpm, const std::vector<tBytes>& chunks) {
  tBytes b(variant == 2 ? 904 : 776, 0);
  std::memcpy(b.data(), variant == 2 ? "HMIMIDIP013195" : "HMIMIDIP", variant == 2 ? 14 : 8);
  put_u32le(b, 48, static_cast<uint32_t>(chunks.size()));
  put_u32le(b, 56, bpm);
  for (size_t c = 0; c < chunks.size(); ++c) {
    // Kept as an offset, since growing the vector may move its data.
    const size_t start = b.size();
    b.resize(start + 12, 0);
    put_u32le(b, start, static_cast<uint32_t>(c));
    // The length stored here counts the 12-byte chunk header too, unlike a standard MIDI track's
    // length.
    put_u32le(b, start + 4, static_cast<uint32_t>(12 + chunks[c].size()));
    put_u32le(b, start + 8, static_cast<uint32_t>(c));
    b.insert(b.end(), chunks[c].begin(), chunks[c].end());
  }
  return b;
}

tBytes one_note_smf(int program, int note) {
  tEventWriter t(false);
  // At this tempo 480 ticks last half a second, so the note ends at 0.5 s and the last controller
  // falls at 1 s.
  t.tempo(0, 500000)
      .at(0, {0xC0, static_cast<uint8_t>(program)})
      .at(0, {0xB0, 7, 127})
      .at(0, {0x90, static_cast<uint8_t>(note), 110})
      .at(480, {0x80, static_cast<uint8_t>(note), 0})
      .at(480, {0xB0, 7, 127})
      .end();
  return smf_file(0, 480, {t.bytes});
}

tBytes one_note_hmp(int variant, int program, int note) {
  tEventWriter c(true);
  c.at(0, {0xC0, static_cast<uint8_t>(program)})
      .at(0, {0xB0, 7, 127})
      .at(0, {0x90, static_cast<uint8_t>(note), 110})
      .at(60, {0x80, static_cast<uint8_t>(note), 0})
      .at(60, {0xB0, 7, 127})
      .end();
  // The tempo goes into the file header as 120 beats a minute, so the chunk carries no tempo
  // event.
  return hmp_file(variant, 120, {c.bytes});
}

tBytes crafted_hmp_header() {
  tBytes b(14 + 0x400, 0);
  std::memcpy(b.data(), "HMIMIDIP013195", 14);
  // The last word written ends at byte 0x3FF; the 14 bytes after it stay zero.
  for (size_t at = 0x20; at < 0x400; at += 4) put_u32le(b, at, 0xFFFFFFF0u);
  return b;
}

std::string built_wildmidi_config() {
  std::string program = ZANTOR_BINARY;
  // The program's path must contain a slash, as what precedes the last one is taken for its
  // folder.
  return program.substr(0, program.rfind('/')) + "/midi/wildmidi.cfg";
}

void write_tone_wav(const std::string& path, double hertz, double seconds) {
  const int rate = 22050;
  const int frames = static_cast<int>(seconds * rate);
  // A 44-byte header, then four bytes a frame: two seconds make 44100 frames and 176400 bytes of
  // sound.
  tBytes b(44 + static_cast<size_t>(frames) * 4, 0);
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out the first eight bytes, the tag and this field.
  put_u32le(b, 4, static_cast<uint32_t>(b.size() - 8));
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put_u32le(b, 16, 16);
  b[20] = 1;  // PCM
  b[22] = 2;  // stereo
  put_u32le(b, 24, rate);
  put_u32le(b, 28, rate * 4);
  b[32] = 4;
  b[34] = 16;
  std::memcpy(b.data() + 36, "data", 4);
  put_u32le(b, 40, static_cast<uint32_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hertz * i / rate)));
    for (int c = 0; c < 2; ++c) {
      b[44 + i * 4 + c * 2] = static_cast<uint8_t>(v & 0xFF);
      b[44 + i * 4 + c * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

tDiskAudio::tDiskAudio(const std::string& tag) {
  file = make_temp_dir(tag) + "/played.raw";
  // The hints must be set before the audio starts, because the driver reads them when it opens.
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
  SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, file.c_str());
  SDL_SetHint(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.2");  // five times faster than real time
  bOk = SDL_InitSubSystem(SDL_INIT_AUDIO);
  // Tracked apart from bOk, so that the destructor does not quit the audio again after
  // left_channel() has done so.
  bOpen = bOk;
}

tDiskAudio::~tDiskAudio() {
  if (bOpen) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
  SDL_ResetHint(SDL_HINT_AUDIO_DISK_TIMESCALE);
}

void tDiskAudio::note_format(SDL_AudioStream* stream) {
  // Without a stream the format stays as it was. Until a format is learned, wait_for() asks for
  // zero bytes and left_channel() returns nothing.
  if (!stream) return;
  int frames = 0;
  // A paused stream is off the device; every stream plays on the game's
  // sound output.
  const SDL_AudioDeviceID on = SDL_GetAudioStreamDevice(stream);
  SDL_GetAudioDeviceFormat(on ? on : audio_output_device(), &device, &frames);
}

void tDiskAudio::wait_for(double seconds) const {
  const size_t sample = device.format == SDL_AUDIO_F32 ? 4 : 2;
  // One second of 48000 Hz stereo float needs 384000 bytes.
  const double bytes = seconds * device.freq * device.channels * sample;
  // The disk driver writes in real time: as long as the machine takes.
  wait_until_done([&] {
    struct stat st{};
    return stat(file.c_str(), &st) == 0 && static_cast<double>(st.st_size) >= bytes;
  });
}

std::vector<float> tDiskAudio::left_channel() {
  if (bOpen) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  bOpen = false;
  const std::string bytes = read_file(file);
  std::vector<float> left;
  // The loops below step by this number, so zero would never advance.
  const int channels = device.channels > 0 ? device.channels : 2;
  if (device.format == SDL_AUDIO_F32) {
    const size_t n = bytes.size() / 4;
    // An incomplete frame at the end of the file is left out.
    for (size_t i = 0; i + channels <= n; i += static_cast<size_t>(channels)) {
      float v;
      std::memcpy(&v, bytes.data() + i * 4, 4);
      left.push_back(v);
    }
  } else if (device.format == SDL_AUDIO_S16) {
    const size_t n = bytes.size() / 2;
    for (size_t i = 0; i + channels <= n; i += static_cast<size_t>(channels)) {
      int16_t v;
      std::memcpy(&v, bytes.data() + i * 2, 2);
      // Scales to the float range: 16384 becomes 0.5.
      left.push_back(v / 32768.0f);
    }
  }
  return left;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
  // Clamping lets the default end, SIZE_MAX, mean the whole vector.
  if (to > v.size()) to = v.size();
  if (from >= to) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(to - from));
}

std::vector<size_t> burst_starts(const std::vector<float>& v, float floor, size_t gap) {
  std::vector<size_t> starts;
  // Starting with a full gap lets a sound at frame 0 count as a burst. With a gap of 3, loud
  // frames at 0, 3 and 7 give starts 0 and 7: only two quiet frames precede frame 3.
  size_t quiet = gap;
  for (size_t i = 0; i < v.size(); ++i) {
    if (std::fabs(v[i]) < floor) {
      ++quiet;
      continue;
    }
    if (quiet >= gap) starts.push_back(i);
    quiet = 0;
  }
  return starts;
}

double zero_crossing_hertz(const std::vector<float>& v, size_t from, size_t to, int rate) {
  if (to > v.size()) to = v.size();
  // From the first to the last rising crossing, each placed between its two
  // frames, so that the count's ends do not round the answer.
  double first = -1, last = -1;
  int rising = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (!(v[i - 1] < 0 && v[i] >= 0)) continue;
    // Linear interpolation: from -0.25 to 0.75 the crossing lies a quarter of the way to the
    // second frame.
    const double at = double(i - 1) + v[i - 1] / double(v[i - 1] - v[i]);
    if (first < 0) first = at;
    last = at;
    ++rising;
  }
  // Crossings bound one period fewer than their number: three over 200 frames at 22050 Hz give 2 *
  // 22050 / 200 = 220.5. Fewer than two give 0.
  return rising > 1 ? (rising - 1) * double(rate) / (last - first) : 0;
}
