// What the sound tests share: the sample mixer on streams without a device,
// which a test drains itself in the device's place (so it hears exactly what
// a channel would play), samples put straight into the sample table, and the
// log lines the sound layer writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Channels' streams take unsigned 8-bit stereo at 11025 Hz and give floats
// at the same rate; the mixer is open, sound on, every volume 127, a sound
// device present. Everything is put back when it goes.
class tFakeMixer {
 public:
  tFakeMixer();
  ~tFakeMixer();
  tFakeMixer(const tFakeMixer&) = delete;
  tFakeMixer& operator=(const tFakeMixer&) = delete;
};

// Everything queued in the channel's stream, as stereo float frames (left,
// right, left, ...); a looping channel gives `frames` frames.
std::vector<float> drain_channel(int channel, int frames = 0);
// Makes sample n hold `bytes` (a tracked buffer); `n` must be free.
void put_sample(int n, const std::vector<uint8_t>& bytes);
// Frees every sample of the table and the track sample.
void clear_samples();
// A sine of `hertz` at 11025 Hz, `length` bytes, peak `amplitude` (0..127).
std::vector<uint8_t> sine_sample(double hertz, int length, int amplitude);

// Collects SDL's log lines while it lives.
class tLogCapture {
 public:
  tLogCapture();
  ~tLogCapture();
  tLogCapture(const tLogCapture&) = delete;
  tLogCapture& operator=(const tLogCapture&) = delete;
  // Lines that contain `text`.
  int count(const std::string& text) const;
  std::vector<std::string> lines;
};
