/*
 * Renders MIDI songs to stereo samples by writing the registers of an emulated OPL3 chip.
 * adl_openData parses a song, measures its length and rewinds; adl_play then alternates between
 * playing the events that are due and generating frames up to the next one. Events update channel
 * state, and the voices sounding on that channel get the affected registers rewritten from it.
 * Song, channels, voices and chip live together in the tAdlPlayer, so a player comes from adl_init
 * first and needs an open song before it gives samples.
 */
#include "sound/adl_opl3.h"

#include <SDL3/SDL_stdinc.h>

#include <adplug/adplug.h>

#include <cmath>
#include <new>

extern "C" {
#include <adplug/nukedopl.h>
}

#include "sound/midi_events.h"
#include "sound/opl3_bank.h"

namespace {

constexpr int VOICES = 18;  // two-operator channels of the chip in OPL3 mode
constexpr int CHANNELS = 16;
constexpr int DRUM_CHANNEL = 9;
constexpr double CHIP_RATE = 49716.0;
// Register offsets of each channel's first operator (its second is 3 on).
constexpr uint8_t OPERATOR_OFFSET[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t LEFT = 0x10, RIGHT = 0x20;  // output bits of register 0xC0

// The initial values are the state a newly opened song starts from, as reset_synth assigns a fresh
// tChannel.
struct tChannel {
  uint8_t uiProgram = 0;
  uint8_t uiVolume = 100;
  uint8_t uiExpression = 127;
  uint8_t uiPan = 64;
  int32_t iBend = 0;  // -8192..8191
  uint8_t uiBendRange = 2;  // semitones each way
  bool bSustain = false;
  uint8_t uiRpnHigh = 127, uiRpnLow = 127;  // the selected registered parameter (127 127: none)
};

// A released voice keeps its patch and block, since its registers still hold them while the note
// fades. The level, output and frequency writers index the channels with iChannel and read pPatch,
// so both must be set before they run.
struct tVoice {
  int8_t iChannel = -1;  // the MIDI channel it plays for, -1 when free
  uint8_t uiKey = 0;     // the key that started it
  uint8_t uiVelocity = 0;
  uint8_t uiPitch = 0;   // the note it sounds (a drum's own pitch)
  bool bKeyOn = false;
  bool bHeld = false;    // its key is up, the sustain pedal down
  bool bDrum = false;
  const tOpl3Patch* pPatch = nullptr;  // what its registers hold
  uint8_t uiBlockHigh = 0;  // register 0xB0 without the key bit
  uint64_t ulStamp = 0;     // when it was last started or released
};

}  // namespace

struct tAdlPlayer {
  opl3_chip chip;
  uint32_t uiRate = 0;
  tMidiEventList song;
  bool bSong = false;
  bool bEnded = false;
  int iLoopEnabled = 0;
  int iLoopCount = -1;
  // Repeats still to come, counted down by adl_play and refilled from iLoopCount when a song is
  // opened. A negative value is not counted down and repeats endlessly.
  int iLoopsLeft = -1;
  // Position: the next event, its due time from the start of this pass,
  // the tempo in force and the frames rendered in this pass.
  int32_t iNext = 0;
  uint64_t ulDueNs = 0;
  uint32_t uiTempo = MIDI_DEFAULT_TEMPO_US;
  uint64_t ulFrame = 0;
  uint64_t ulSongFrames = 0;
  tChannel aChannel[CHANNELS];
  tVoice aVoice[VOICES];
  // A counter, not a time: it goes up at a note's start or release, and the stamps taken from it
  // order the voices by age.
  uint64_t ulClock = 0;
  char szError[256] = "";
};

namespace {

// Kept outside the player because a failed adl_init has no player to hold it.
char init_error[256] = "";

void write(tAdlPlayer* p, uint16_t reg, uint8_t value) { OPL3_WriteReg(&p->chip, reg, value); }

// Voices 0..8 sit in the chip's first register set, 9..17 in the second at 0x100. Voice 11 with
// base 0xA0 gives 0x1A2.
uint16_t channel_register(int voice, uint8_t base) {
  return static_cast<uint16_t>((voice < 9 ? 0x000 : 0x100) + base + voice % 9);
}

// Voice 13 is channel 4 of the second set, with operator offset 0x09; its carrier's level register
// is 0x100 + 0x40 + 0x09 + 3 = 0x14C.
uint16_t operator_register(int voice, bool carrier, uint8_t base) {
  return static_cast<uint16_t>((voice < 9 ? 0x000 : 0x100) + base + OPERATOR_OFFSET[voice % 9] + (carrier ? 3 : 0));
}

// The chip can only switch a side on or off, so pan has three positions: 0..42 left, 43..85 both,
// 86..127 right.
uint8_t pan_bits(uint8_t pan) { return pan < 43 ? LEFT : pan > 85 ? RIGHT : LEFT | RIGHT; }

// Attenuation in the chip's 0.75 dB steps for a note's velocity and its
// channel's volume and expression (General MIDI's 40 log10 law).
int attenuation(const tVoice& v, const tChannel& c) {
  const double amplitude = v.uiVelocity / 127.0 * c.uiVolume / 127.0 * c.uiExpression / 127.0;
  // The logarithm of zero is unbounded, so silence takes the register's largest attenuation
  // directly. For comparison, velocity 127, volume 100 and expression 127 give an amplitude of
  // 0.787 and 6 steps.
  if (amplitude <= 0.0) return 63;
  const long steps = std::lround(-40.0 * std::log10(amplitude) / 0.75);
  return steps > 63 ? 63 : static_cast<int>(steps);
}

void write_levels(tAdlPlayer* p, int i) {
  const tVoice& v = p->aVoice[i];
  const tOpl3Patch& patch = *v.pPatch;
  const int att = attenuation(v, p->aChannel[v.iChannel]);
  // With the connection bit set both operators are heard, so both follow the volume. Otherwise the
  // modulator shapes the timbre, and scaling it would change the sound's colour with loudness.
  const bool additive = patch.uiFeedbackConnection & 1;
  // The top two bits are key scaling and pass through unchanged; the sum is capped at 63 so that
  // it can't spill into them. A level of 0x4A with 6 steps becomes 0x50.
  auto level = [&](uint8_t reg, bool scaled) {
    int tl = (reg & 0x3F) + (scaled ? att : 0);
    return static_cast<uint8_t>((reg & 0xC0) | (tl > 63 ? 63 : tl));
  };
  write(p, operator_register(i, false, 0x40), level(patch.mod.uiLevel, additive));
  write(p, operator_register(i, true, 0x40), level(patch.car.uiLevel, true));
}

// Leaves out the level and feedback registers, which mix patch values with channel state;
// write_levels and write_output fill those in from pPatch afterwards.
void write_patch(tAdlPlayer* p, int i, const tOpl3Patch* patch) {
  for (bool carrier : {false, true}) {
    const tOpl3Operator& op = carrier ? patch->car : patch->mod;
    write(p, operator_register(i, carrier, 0x20), op.uiCharacter);
    write(p, operator_register(i, carrier, 0x60), op.uiAttackDecay);
    write(p, operator_register(i, carrier, 0x80), op.uiSustainRelease);
    write(p, operator_register(i, carrier, 0xE0), op.uiWave);
  }
  p->aVoice[i].pPatch = patch;
}

// Feedback, connection and pan share one register, so a pan change has to write the patch's bits
// again.
void write_output(tAdlPlayer* p, int i) {
  const tVoice& v = p->aVoice[i];
  write(p, channel_register(i, 0xC0),
        static_cast<uint8_t>(v.pPatch->uiFeedbackConnection | pan_bits(p->aChannel[v.iChannel].uiPan)));
}

// The voice's pitch (with its channel's bend) as block and frequency number,
// keyed on or off.
void write_frequency(tAdlPlayer* p, int i, bool key) {
  tVoice& v = p->aVoice[i];
  const tChannel& c = p->aChannel[v.iChannel];
  double note = v.uiPitch + v.pPatch->iNoteOffset;
  // A bend of 4096 with a range of 2 raises the note by one semitone; drums keep their own pitch.
  if (!v.bDrum) note += c.iBend / 8192.0 * c.uiBendRange;
  const double hertz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
  int block = 0;
  double number = hertz * (1 << 20) / CHIP_RATE;
  // Halves the number until it fits ten bits, raising the block by one each time. Note 69 without
  // offset is 440 Hz: 9280.18 halves four times to 580.01, so block 4 and number 580. Pitches
  // beyond block 7 are clamped to 1023 below.
  while (number > 1023.0 && block < 7) {
    ++block;
    number /= 2.0;
  }
  long fnum = std::lround(number);
  fnum = fnum < 0 ? 0 : fnum > 1023 ? 1023 : fnum;
  // Remembered so that key_off can clear the key bit without shifting the pitch of the fading
  // note.
  v.uiBlockHigh = static_cast<uint8_t>(block << 2 | fnum >> 8);
  write(p, channel_register(i, 0xA0), static_cast<uint8_t>(fnum & 0xFF));
  write(p, channel_register(i, 0xB0), static_cast<uint8_t>(v.uiBlockHigh | (key ? 0x20 : 0)));
}

void key_off(tAdlPlayer* p, int i) {
  tVoice& v = p->aVoice[i];
  // A voice already released keeps its stamp, which allocate_voice reads as the moment of release.
  if (!v.bKeyOn) return;
  write(p, channel_register(i, 0xB0), v.uiBlockHigh);
  v.bKeyOn = false;
  v.bHeld = false;
  v.ulStamp = ++p->ulClock;
}

// A voice for a new note: a free one (the same patch first, then the one
// released longest ago), else the note that has sounded longest (one held
// only by the pedal first).
int allocate_voice(tAdlPlayer* p, const tOpl3Patch* patch) {
  int best = -1;
  for (int i = 0; i < VOICES; ++i) {
    const tVoice& v = p->aVoice[i];
    if (v.bKeyOn) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const tVoice& b = p->aVoice[best];
    const bool same = v.pPatch == patch, best_same = b.pPatch == patch;
    // A matching patch wins whatever its age, as note_on can then skip write_patch; between
    // equals, the smaller stamp has had longer to fade.
    if (same != best_same ? same : v.ulStamp < b.ulStamp) best = i;
  }
  if (best >= 0) return best;
  // Reached only when all 18 voices are keyed on. A pedal-held voice with stamp 5 is taken before
  // one with stamp 3 whose key is still down.
  for (int i = 0; i < VOICES; ++i) {
    const tVoice& v = p->aVoice[i];
    if (best < 0) {
      best = i;
      continue;
    }
    const tVoice& b = p->aVoice[best];
    if (v.bHeld != b.bHeld ? v.bHeld : v.ulStamp < b.ulStamp) best = i;
  }
  key_off(p, best);
  return best;
}

// With the pedal down the voice is only marked as held and stays keyed on; control 64 in
// control_change releases it later. Voices already held are skipped, so a repeated note-off does
// nothing.
void note_off(tAdlPlayer* p, int channel, int key) {
  for (int i = 0; i < VOICES; ++i) {
    tVoice& v = p->aVoice[i];
    if (!v.bKeyOn || v.bHeld || v.iChannel != channel || v.uiKey != key) continue;
    if (p->aChannel[channel].bSustain)
      v.bHeld = true;
    else
      key_off(p, i);
  }
}

void note_on(tAdlPlayer* p, int channel, int key, int velocity) {
  // In MIDI a note-on with velocity 0 is a note-off.
  if (velocity == 0) {
    note_off(p, channel, key);
    return;
  }
  const tOpl3Patch* patch;
  int pitch = key;
  if (channel == DRUM_CHANNEL) {
    const tOpl3Drum* drum = opl3_bank_drum(key);
    // A key without a drum in the bank makes no sound and takes no voice.
    if (!drum) return;
    patch = &drum->patch;
    pitch = drum->uiNote;
  } else {
    patch = &opl3_bank_program(p->aChannel[channel].uiProgram);
  }
  int i = -1;
  // Held voices match too, so striking a key repeatedly under the pedal reuses one voice instead
  // of using up the others.
  for (int k = 0; k < VOICES && i < 0; ++k)
    if (p->aVoice[k].bKeyOn && p->aVoice[k].iChannel == channel && p->aVoice[k].uiKey == key) i = k;
  if (i >= 0)
    key_off(p, i);  // the same key again: its voice starts over
  else
    i = allocate_voice(p, patch);
  tVoice& v = p->aVoice[i];
  // Has to come before the three writers below, which read pPatch, just as the channel, velocity
  // and pitch must be stored first.
  if (v.pPatch != patch) write_patch(p, i, patch);
  v.iChannel = static_cast<int8_t>(channel);
  v.uiKey = static_cast<uint8_t>(key);
  v.uiVelocity = static_cast<uint8_t>(velocity);
  v.uiPitch = static_cast<uint8_t>(pitch);
  v.bDrum = channel == DRUM_CHANNEL;
  v.bHeld = false;
  write_levels(p, i);
  write_output(p, i);
  write_frequency(p, i, true);
  v.bKeyOn = true;
  v.ulStamp = ++p->ulClock;
}

// Includes voices held by the pedal, as they are still keyed on. The function may key off the
// voice it is given, because the walk goes by index.
template <typename F>
void each_sounding_voice(tAdlPlayer* p, int channel, F f) {
  for (int i = 0; i < VOICES; ++i)
    if (p->aVoice[i].bKeyOn && p->aVoice[i].iChannel == channel) f(i);
}

// Full attenuation on both operators also cuts off the release that key_off would leave sounding.
// The next note_on on the voice writes its levels again.
void silence_channel(tAdlPlayer* p, int channel) {
  each_sounding_voice(p, channel, [&](int i) {
    key_off(p, i);
    write(p, operator_register(i, false, 0x40), 0x3F);
    write(p, operator_register(i, true, 0x40), 0x3F);
  });
}

void control_change(tAdlPlayer* p, int channel, int control, int value) {
  tChannel& c = p->aChannel[channel];
  switch (control) {
    case 7:
    case 11:
      (control == 7 ? c.uiVolume : c.uiExpression) = static_cast<uint8_t>(value);
      each_sounding_voice(p, channel, [&](int i) { write_levels(p, i); });
      break;
    case 10:
      c.uiPan = static_cast<uint8_t>(value);
      each_sounding_voice(p, channel, [&](int i) { write_output(p, i); });
      break;
    case 64:
      // Lifting the pedal releases just the voices whose keys are already up; notes with their
      // keys down go on.
      c.bSustain = value >= 64;
      if (!c.bSustain) each_sounding_voice(p, channel, [&](int i) {
          if (p->aVoice[i].bHeld) key_off(p, i);
        });
      break;
    case 101: c.uiRpnHigh = static_cast<uint8_t>(value); break;
    case 100: c.uiRpnLow = static_cast<uint8_t>(value); break;
    case 6:
      // Parameter 0 0 is the pitch bend range. With the initial 127 127 no parameter is selected,
      // and a data entry changes nothing.
      if (c.uiRpnHigh == 0 && c.uiRpnLow == 0) c.uiBendRange = static_cast<uint8_t>(value > 24 ? 24 : value);
      break;
    case 120: silence_channel(p, channel); break;
    case 121:
      c.uiExpression = 127;
      c.iBend = 0;
      c.uiRpnHigh = c.uiRpnLow = 127;
      // Lifts the pedal before the loop below, so held voices are already released and are not
      // keyed on again by write_frequency. Volume, pan, program and bend range stay as they are.
      control_change(p, channel, 64, 0);
      each_sounding_voice(p, channel, [&](int i) {
        write_levels(p, i);
        write_frequency(p, i, true);
      });
      break;
    default:
      // Goes straight to key_off, so the pedal does not hold these notes.
      if (control >= 123) each_sounding_voice(p, channel, [&](int i) { key_off(p, i); });
      break;
  }
}

void play_event(tAdlPlayer* p, const tMidiEvent& e) {
  if (midi_event_is_tempo(e)) {
    p->uiTempo = e.uiTempo;
    return;
  }
  if (e.pLong || e.uiShortLength < 2) return;  // system messages set nothing here
  const int kind = e.aShort[0] & 0xF0, channel = e.aShort[0] & 0x0F;
  const int a = e.aShort[1] & 0x7F, b = e.aShort[2] & 0x7F;
  const bool two = e.uiShortLength == 3;
  switch (kind) {
    case 0x80:
      if (two) note_off(p, channel, a);
      break;
    case 0x90:
      if (two) note_on(p, channel, a, b);
      break;
    case 0xB0:
      if (two) control_change(p, channel, a, b);
      break;
    // Takes effect from the next note-on; sounding voices keep the patch they started with.
    case 0xC0: p->aChannel[channel].uiProgram = static_cast<uint8_t>(a); break;
    case 0xE0:
      if (two) {
        // Two seven-bit halves with the centre at 8192: bytes 0 and 64 give 0, 0 and 96 give 4096,
        // 127 and 127 give 8191.
        p->aChannel[channel].iBend = (b << 7 | a) - 8192;
        each_sounding_voice(p, channel, [&](int i) { write_frequency(p, i, true); });
      }
      break;
    default: break;  // key and channel pressure
  }
}

// The product can exceed 64 bits, since next_due may saturate at UINT64_MAX, so it is formed in
// 128. Rounds down: 1500000 ns at 48000 Hz is frame 72. Converting the total time instead of
// single steps keeps rounding errors from adding up.
uint64_t frames_at(const tAdlPlayer* p, uint64_t ns) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * p->uiRate / 1000000000u);
}

// The due time of event `i`, the one before it having come at `previous`.
uint64_t next_due(const tAdlPlayer* p, int32_t i, uint64_t previous) {
  const tMidiEvent* e = p->song.pEvents;
  const int64_t before = i > 0 ? e[i - 1].iTick : 0;
  // Uses the tempo in force, so event i - 1 must have been applied before this is asked for event
  // i.
  const uint64_t step = midi_ticks_to_ns(e[i].iTick - before, p->uiTempo, p->song.uiPpqn);
  return step > UINT64_MAX - previous ? UINT64_MAX : previous + step;
}

// The tempo is reset before next_due uses it. Channel settings are left alone, so a repeat begins
// with the programs and volumes the last pass ended with.
void start_pass(tAdlPlayer* p) {
  p->iNext = 0;
  p->uiTempo = MIDI_DEFAULT_TEMPO_US;
  p->ulFrame = 0;
  p->ulDueNs = p->song.iCount > 0 ? next_due(p, 0, 0) : 0;
}

// Leaves pPatch in place because the chip's registers are not cleared; a following note with the
// same patch can skip write_patch.
void reset_synth(tAdlPlayer* p) {
  for (int i = 0; i < VOICES; ++i) {
    key_off(p, i);
    p->aVoice[i].iChannel = -1;
  }
  for (tChannel& c : p->aChannel) c = tChannel{};
}

// The song's length in frames: the time of its last event.
uint64_t song_frames(tAdlPlayer* p) {
  uint64_t due = 0;
  // Borrows the player's tempo for the walk and leaves it at the song's last one, so start_pass
  // must follow before playing.
  p->uiTempo = MIDI_DEFAULT_TEMPO_US;
  for (int32_t i = 0; i < p->song.iCount; ++i) {
    due = next_due(p, i, due);
    if (midi_event_is_tempo(p->song.pEvents[i])) p->uiTempo = p->song.pEvents[i].uiTempo;
  }
  return frames_at(p, due);
}

void start_chip(tAdlPlayer* p) {
  OPL3_Reset(&p->chip, p->uiRate);
  write(p, 0x105, 0x01);  // OPL3 mode: 18 channels with stereo output bits
  write(p, 0x104, 0x00);  // no four-operator pairs
  write(p, 0x001, 0x20);  // every waveform
  write(p, 0x0BD, 0x00);  // melodic mode, shallow tremolo and vibrato
  for (int i = 0; i < VOICES; ++i) {
    // Fresh voices have no patch, which makes the first note on each write one. Both operators
    // stay at full attenuation until then.
    p->aVoice[i] = tVoice{};
    write(p, operator_register(i, false, 0x40), 0x3F);
    write(p, operator_register(i, true, 0x40), 0x3F);
  }
}

}  // namespace

const char* adl_linkedLibraryVersion() {
  static char text[96] = "";
  if (!text[0]) SDL_snprintf(text, sizeof text, "ZANTOR OPL3 1.0 (Nuked OPL3 of AdPlug %s)", CAdPlug::get_version().c_str());
  return text;
}

tAdlPlayer* adl_init(long sample_rate) {
  if (sample_rate < 8000 || sample_rate > 384000) {
    SDL_snprintf(init_error, sizeof init_error, "sample rate %ld Hz is not supported (8000..384000)", sample_rate);
    return nullptr;
  }
  tAdlPlayer* p = new (std::nothrow) tAdlPlayer;
  if (!p) {
    SDL_snprintf(init_error, sizeof init_error, "out of memory");
    return nullptr;
  }
  p->uiRate = static_cast<uint32_t>(sample_rate);
  start_chip(p);
  init_error[0] = '\0';
  return p;
}

const char* adl_errorString() { return init_error[0] ? init_error : "no error"; }

const char* adl_errorInfo(tAdlPlayer* p) {
  if (!p) return "no player";
  return p->szError[0] ? p->szError : "no error";
}

int adl_setBank(tAdlPlayer* p, int bank) {
  if (!p) return -1;
  if (bank != 0) {
    SDL_snprintf(p->szError, sizeof p->szError, "bank %d does not exist: the only bank is 0 (General MIDI)", bank);
    return -1;
  }
  return 0;
}

int adl_openData(tAdlPlayer* p, const void* data, unsigned long size) {
  if (!p) return -1;
  // Parsed into a local list first, so a song that fails to load leaves the current one playing.
  tMidiEventList song;
  if (!data || !midi_events_parse(&song, static_cast<const uint8_t*>(data), size, "MIDI_OPL: ")) {
    midi_events_free(&song);
    SDL_snprintf(p->szError, sizeof p->szError, "not a MIDI or HMP song with events (%lu bytes)", size);
    return -1;
  }
  midi_events_free(&p->song);
  // The player takes over the list; the next successful open or adl_close frees it.
  p->song = song;
  p->bSong = true;
  p->bEnded = false;
  p->iLoopsLeft = p->iLoopCount;
  reset_synth(p);
  p->ulSongFrames = song_frames(p);
  start_pass(p);
  p->szError[0] = '\0';
  return 0;
}

void adl_setLoopEnabled(tAdlPlayer* p, int enabled) {
  if (p) p->iLoopEnabled = enabled ? 1 : 0;
}

void adl_setLoopCount(tAdlPlayer* p, int count) {
  if (!p) return;
  p->iLoopCount = count;
  p->iLoopsLeft = count;
}

int adl_play(tAdlPlayer* p, int sample_count, short* out) {
  if (!p || !out || sample_count < 2 || !p->bSong || p->bEnded) return 0;
  // An odd last sample is left unwritten, as a frame needs two.
  const uint64_t frames = static_cast<uint64_t>(sample_count / 2);
  uint64_t done = 0;
  while (done < frames) {
    // Plays everything due at this frame before rendering, so notes of a chord start on the same
    // frame. The next due time is worked out after the event, which lets a tempo change count from
    // there on.
    while (p->iNext < p->song.iCount && frames_at(p, p->ulDueNs) <= p->ulFrame) {
      play_event(p, p->song.pEvents[p->iNext]);
      ++p->iNext;
      if (p->iNext < p->song.iCount) p->ulDueNs = next_due(p, p->iNext, p->ulDueNs);
    }
    if (p->iNext >= p->song.iCount) {
      // A song of no length would start over without end inside one call.
      const bool again = p->iLoopEnabled && p->ulSongFrames > 0 && p->iLoopsLeft != 0;
      if (!again) {
        // Stays set until another song is opened. The samples rendered so far are still returned,
        // so the result can be smaller than asked for.
        p->bEnded = true;
        break;
      }
      // A count of 2 gives three passes in all: the first and two repeats.
      if (p->iLoopsLeft > 0) --p->iLoopsLeft;
      for (int i = 0; i < VOICES; ++i) key_off(p, i);
      start_pass(p);
      continue;
    }
    const uint64_t due = frames_at(p, p->ulDueNs);
    // At least 1, because the loop above has played the events due up to ulFrame; the outer loop
    // therefore moves forward.
    uint64_t n = due - p->ulFrame;
    if (n > frames - done) n = frames - done;
    OPL3_GenerateStream(&p->chip, out + 2 * done, static_cast<uint32_t>(n));
    done += n;
    p->ulFrame += n;
  }
  return static_cast<int>(done * 2);
}

void adl_close(tAdlPlayer* p) {
  if (!p) return;
  midi_events_free(&p->song);
  delete p;
}

int adl_active_voices(const tAdlPlayer* p) {
  int n = 0;
  if (p)
    for (const tVoice& v : p->aVoice) n += v.bKeyOn ? 1 : 0;
  return n;
}

uint64_t adl_song_frames(const tAdlPlayer* p) { return p && p->bSong ? p->ulSongFrames : 0; }
