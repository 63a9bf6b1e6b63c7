/*
 * Makes the sound data from arithmetic alone and hands it to a tDataWriter. write_sound_files
 * drives the work: it writes the list first, then the samples, the spoken names and the songs.
 * sample_names() supplies both the name lines of the list and the file names, so the two agree by
 * sample number. Every sample comes down to add_wave, while the songs are put together as MIDI
 * events. Scrambling works in place on the finished samples, before they are packed.
 */
#include "tools/mkdata/sound_files.h"

#include <cstdio>

#include "track/scrambler.h"

const char* const MUSIC_FILE_NAMES[3] = {"ZMENU", "ZRACE1", "ZRACE2"};

namespace {

const char* const SPEECH_NAMES[6] = {"CLICK", "CARPICK", "CARDONE", "TRACKPICK", "GO", "TITLE"};  // 83..88
// These go out as files of their own and do not appear in SOUND.INI, which lists only
// sample_names().
const char* const CAR_NAME_SAMPLES[8] = {"FARIEL", "FDESILVA", "FPULSE", "FGLOBAL",
                                         "FMILLION", "FMISSION", "FZIZIN", "FREISE"};
// Counts the numbered songs only; the five special songs that end the list are not included.
constexpr int SONG_COUNT = 8;

// A tone of `hertz` for `length` samples: a triangle wave from an integer
// phase (so the bytes are the same on every machine), fading out over the
// last quarter unless it loops.
void add_wave(tBytes& out, uint32_t step, int length, int loudness, bool loops) {
  // The full 32-bit range is one period, so the unsigned wrap-around starts the next one without a
  // jump.
  uint32_t phase = 0;
  for (int i = 0; i < length; ++i) {
    int tri = static_cast<int>(phase >> 23);  // 0..511
    tri = tri < 256 ? tri : 511 - tri;        // 0..255..0
    int level = loudness;
    // With 1837 samples the fade begins at i = 1378, where the factor is 459/459, and falls to
    // 1/459 at the last sample.
    if (!loops && i > length * 3 / 4) level = loudness * (length - i) / (length / 4);
    // 128 is silence in unsigned 8-bit sound. Loudness 110 gives bytes 18..237; a loudness above
    // 128 would leave the byte range.
    out.push_back(static_cast<uint8_t>(128 + (tri - 128) * level / 128));
    phase += step;
  }
}

void add_tone(tBytes& out, int hertz, int length, int loudness, bool loops) {
  // The shift needs 64 bits. The step is the share of a period that one sample covers: 200 Hz
  // repeats about every 55 samples.
  add_wave(out, static_cast<uint32_t>((static_cast<uint64_t>(hertz) << 32) / SAMPLE_RATE), length, loudness, loops);
}

tBytes tone(int hertz, int length, int loudness, bool loops) {
  tBytes out;
  add_tone(out, hertz, length, loudness, loops);
  return out;
}

// Two short beeps, the stand-in for a spoken word.
tBytes word(int hertz, int length) {
  tBytes out;
  add_tone(out, hertz, length / 2, 110, false);
  // Half as high again as the first beep, so 330 Hz is followed by 495 Hz.
  add_tone(out, hertz * 3 / 2, length / 2, 110, false);
  return out;
}

// 30 becomes the single byte 0x9E, 200 becomes 0x48 0x81, and zero still takes one byte, 0x80.
void append_hmp_number(tBytes& out, uint32_t v) {  // low 7-bit group first, high bit on the last byte
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v & 0x7F));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v | 0x80));
}

// An HMP song: two chunks, a melody and a bass line; `variant` 1 or 2.
tBytes music_file(int variant, int root_note) {
  const size_t header = variant == 2 ? 904 : 776;
  tBytes out(header, 0);
  const char* magic = variant == 2 ? "HMIMIDIP013195" : "HMIMIDIP";
  for (size_t i = 0; magic[i]; ++i) out[i] = static_cast<uint8_t>(magic[i]);
  store_u32(out, 48, 2);    // chunks
  store_u32(out, 56, 120);  // beats per minute; 60 ticks a beat
  static const int MELODY[16] = {0, 4, 7, 12, 7, 4, 0, 4, 5, 9, 12, 9, 7, 4, 2, 0};
  for (int chunk = 0; chunk < 2; ++chunk) {
    // Taken before the three header words, so the length stored at the end counts them too.
    size_t start = out.size();
    append_u32(out, chunk);
    append_u32(out, 0);  // length, filled in below
    append_u32(out, chunk);
    uint8_t channel = static_cast<uint8_t>(chunk);
    append_hmp_number(out, 0);
    out.insert(out.end(), {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(chunk ? 33 : 0)});
    append_hmp_number(out, 0);
    out.insert(out.end(), {static_cast<uint8_t>(0xB0 | channel), 7, 100});
    for (int n = 0; n < 16; ++n) {
      // The bass holds the first note of each group of four, an octave down: n = 5 uses MELODY[4],
      // giving root_note - 5.
      int note = root_note + (chunk ? MELODY[n / 4 * 4] - 12 : MELODY[n]);
      append_hmp_number(out, 0);
      out.insert(out.end(), {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), 96});
      // Half a beat. Both chunks last 16 * 30 = 480 ticks and so end together.
      append_hmp_number(out, 30);
      out.insert(out.end(), {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0});
    }
    append_hmp_number(out, 0);
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
    store_u32(out, start + 4, static_cast<uint32_t>(out.size() - start));
  }
  return out;
}

std::string sound_list() {
  std::vector<std::string> names = sample_names();
  std::string s = "; ZANTOR demo sound list\r\n; samples, music files, songs\r\n";
  s += std::to_string(SAMPLE_COUNT) + "\r\n3\r\n" + std::to_string(SONG_COUNT) + "\r\n";
  for (const std::string& n : names) s += n + "\r\n";
  for (const char* m : MUSIC_FILE_NAMES) s += std::string(m) + "\r\n";
  // Music file and CD track of the songs, then of the replay, menu, results,
  // winner and champion songs.
  s += "// songs\r\n";
  for (int song = 0; song < SONG_COUNT; ++song) s += std::to_string(1 + song % 2) + " " + std::to_string(2 + song) + "\r\n";
  s += "1 10\r\n0 11\r\n0 12\r\n2 13\r\n2 14\r\n";
  return s;
}

}  // namespace

std::vector<std::string> sample_names() {
  std::vector<std::string> names;
  for (int n = 0; n < SAMPLE_COUNT; ++n) {
    // The numbers left over, 2 and 4..70, become FX names. The X keeps sample 73, ENGINE2X, apart
    // from sample 1, ENGINE2.
    if (n == 0) names.push_back("ENGINE");
    else if (n == 1) names.push_back("ENGINE2");
    else if (n == 3) names.push_back("SKID");
    else if (n >= 71 && n <= 82) names.push_back("ENGINE" + std::to_string(n - 71) + "X");
    else if (n >= 83 && n <= 88) names.push_back(SPEECH_NAMES[n - 83]);
    else if (n >= 89) names.push_back("SPEECH" + std::to_string(n));
    else names.push_back("FX" + std::to_string(n));
  }
  return names;
}

tBytes sample_sound(int n) {
  if (n == 0 || n == 1 || n == 3 || (n >= 71 && n <= 82)) {
    // Engine and skid loops: a whole number of periods, so they loop cleanly.
    int period = 40 + (n % 24) * 3;
    tBytes out;
    // Sample 0 has a period of 40, and 2205 / 40 gives 55 whole periods, 2200 samples.
    add_wave(out, static_cast<uint32_t>((uint64_t(1) << 32) / period), period * (SAMPLE_RATE / 5 / period), 90, true);
    return out;
  }
  // Must come before the test for 83 and up, which would turn this sample into a word.
  if (n == 88) {  // the title's sample: a rising sweep of one second
    tBytes out;
    for (int k = 0; k < 10; ++k) add_tone(out, 300 + 60 * k, SAMPLE_RATE / 10, 110, false);
    return out;
  }
  if (n >= 83) return word(330 + 20 * (n - 83), SAMPLE_RATE / 2);
  return tone(200 + 8 * n, SAMPLE_RATE / 6, 100, false);
}

void write_sound_files(tDataWriter& writer) {
  put_text_file(writer, "DIDUDAR/SOUND.INI", sound_list());
  std::vector<std::string> names = sample_names();
  for (int n = 0; n < SAMPLE_COUNT; ++n) {
    tBytes sound = sample_sound(n);
    if (n >= 79 && n <= 82) scramble_buffer(sound.data(), static_cast<int32_t>(sound.size()), STORED_SAMPLE_SEEDS);
    put_packed_file(writer, "DIDUDAR/" + names[n] + ".RAW", sound);
    if (n >= 83 && n <= 88) {
      tBytes alt = word(500 + 30 * (n - 83), SAMPLE_RATE / 2);
      // The .KC file shares its base name with the .RAW file but holds other pitches and uses
      // other seeds.
      scramble_buffer(alt.data(), static_cast<int32_t>(alt.size()), SAMPLE_SEEDS);
      put_packed_file(writer, "DIDUDAR/" + names[n] + ".KC", alt);
    }
  }
  for (int d = 0; d < 8; ++d)
    put_packed_file(writer, std::string("DIDUDAR/") + CAR_NAME_SAMPLES[d] + ".RAW", word(250 + 30 * d, SAMPLE_RATE * 2 / 5));
  for (int t = 1; t <= 24; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "DIDUDAR/TRACK%02d.RAW", t);
    put_packed_file(writer, name, word(200 + 15 * t, SAMPLE_RATE * 2 / 5));
  }
  for (int m = 0; m < 3; ++m)
    put_packed_file(writer, std::string("DIDUDAR/") + MUSIC_FILE_NAMES[m] + ".HMP", music_file(1 + m % 2, 60 + 5 * m));
}
