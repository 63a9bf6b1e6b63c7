// ZANTOR's General MIDI instrument bank for the OPL3 synthesizer: one
// two-operator FM patch for each of the 128 General MIDI programs and one
// for each General MIDI drum key 35..81. The patches are our own, built
// from a few envelope shapes (struck, plucked, bowed, blown, held) and the
// operators' frequency ratios, feedback and waveforms per instrument.
#pragma once
#include <cstdint>

// One operator's five registers as the chip takes them.
struct tOpl3Operator {
  uint8_t uiCharacter;       // 0x20: tremolo, vibrato, sustaining envelope, key scaling, multiplier
  uint8_t uiLevel;           // 0x40: key-scale level (top two bits), total level (attenuation)
  uint8_t uiAttackDecay;     // 0x60
  uint8_t uiSustainRelease;  // 0x80
  uint8_t uiWave;            // 0xE0: waveform 0..7
};

struct tOpl3Patch {
  tOpl3Operator mod, car;          // modulator and carrier
  uint8_t uiFeedbackConnection;    // 0xC0 without the output bits: feedback << 1 | additive
  int8_t iNoteOffset;              // semitones added to the played note
};

struct tOpl3Drum {
  tOpl3Patch patch;
  uint8_t uiNote;  // the pitch the drum sounds at, whatever key plays it
};

// Bank 0's melodic patch for `program` (masked to 0..127).
const tOpl3Patch& opl3_bank_program(int program);
// The drum for General MIDI key `key`; null for a key the drum map leaves out.
const tOpl3Drum* opl3_bank_drum(int key);
