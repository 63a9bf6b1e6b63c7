// What the music tests share: songs made here (standard MIDI files and HMP
// files, event by event), the software synthesizer's configuration the
// build wrote, WAV files for CD audio, and SDL's "disk" audio driver, whose
// file the tests measure.
#pragma once
#include <SDL3/SDL_audio.h>

#include <cstdint>
#include <string>
#include <vector>

using tBytes = std::vector<uint8_t>;

// A track's or chunk's events as they are written: each event is a delta
// time and its bytes.
class tEventWriter {
 public:
  explicit tEventWriter(bool hmp) : bHmp(hmp) {}
  // A delta time, then the event's bytes.
  tEventWriter& at(uint32_t delta, std::initializer_list<uint8_t> event);
  // A tempo change in microseconds per quarter note.
  tEventWriter& tempo(uint32_t delta, uint32_t microseconds);
  // The end of the track (FF 2F 00).
  tEventWriter& end(uint32_t delta = 0);
  // A number in the file's own variable-length form.
  void number(uint32_t v);
  tBytes bytes;

 private:
  bool bHmp;
};

// A standard MIDI file of `tracks` (each already ended).
tBytes smf_file(int format, int division, const std::vector<tBytes>& tracks);
// An HMP file: variant 1 (776-byte header) or 2 (904, "013195"), the beats
// per minute at byte 56 and the chunks' events (each chunk gets its 12-byte
// header).
tBytes hmp_file(int variant, uint32_t bpm, const std::vector<tBytes>& chunks);

// A song of one second in four quarter-second steps at 480 ticks a quarter
// note and 500000 us a quarter (tempo set by the file): `program` on channel
// 0 plays `note` for the first half second, then a rest; a controller at the
// end marks the song's length. As a standard MIDI file, or as an HMP file
// of the same length (60 ticks a quarter, 120 beats a minute).
tBytes one_note_smf(int program, int note);
tBytes one_note_hmp(int variant, int program, int note);

// An HMP file of variant 2 whose header, from byte 0x20 on, holds 0xFFFFFFF0
// in every 32-bit word (the chunk count and the tempo among them), 1038
// bytes in all: a crafted song that claims far more than it holds.
tBytes crafted_hmp_header();

// The configuration file the build put beside the program.
std::string built_wildmidi_config();

// A WAV file of `seconds` of a sine of `hertz` (16-bit stereo at 22050 Hz).
void write_tone_wav(const std::string& path, double hertz, double seconds);

// SDL's audio on the disk driver, writing into a file of this test's own
// at five times real speed; torn down when it goes.
class tDiskAudio {
 public:
  explicit tDiskAudio(const std::string& tag);
  ~tDiskAudio();
  tDiskAudio(const tDiskAudio&) = delete;
  tDiskAudio& operator=(const tDiskAudio&) = delete;
  bool ok() const { return bOk; }
  // Learns the device's format from a stream playing on it.
  void note_format(SDL_AudioStream* stream);
  // Waits until the file holds `seconds` of sound (or 10 s of the clock).
  void wait_for(double seconds) const;
  // Quits SDL's audio (so the file is complete) and reads the left channel.
  std::vector<float> left_channel();
  SDL_AudioSpec device{};
  std::string file;

 private:
  bool bOk = false;
  bool bOpen = false;
};

double rms(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX);
// Where the sound starts again after at least `gap` frames below `floor`:
// the first frame of each burst.
std::vector<size_t> burst_starts(const std::vector<float>& v, float floor, size_t gap);
// Rising zero crossings a second over [from, to).
double zero_crossing_hertz(const std::vector<float>& v, size_t from, size_t to, int rate);
