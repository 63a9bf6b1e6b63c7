#include "sound/opl3_bank.h"

#include <array>
#include <cstddef>

namespace {

// Flags of register 0x20.
constexpr uint8_t TREMOLO = 0x80, VIBRATO = 0x40, HELD = 0x20, KEY_SCALE_RATE = 0x10;

struct tEnvelope {
  uint8_t uiAttack, uiDecay, uiSustain, uiRelease;  // 0..15 each; sustain 0 is loudest
  bool bHeld;  // sustains while the key is down; otherwise fades at the release rate
};

// How an instrument's sound grows and dies: the modulator's envelope (the
// brightness) and the carrier's (the loudness).
struct tShape {
  tEnvelope mod, car;
  bool bAdditive;  // both operators heard (organs); otherwise frequency modulation
};

enum tShapeId { STRUCK, BELL, HELD_ORGAN, PLUCKED, BASS, BOWED, BRASS, REED, PIPE, LEAD, PAD, EFFECT, DRUM, SHAPES };

constexpr tShape SHAPE[SHAPES] = {
    /* STRUCK */ {{15, 4, 4, 6, false}, {15, 2, 10, 5, false}, false},
    /* BELL */ {{15, 5, 6, 5, false}, {15, 2, 12, 3, false}, false},
    /* HELD_ORGAN */ {{15, 0, 0, 7, true}, {15, 0, 0, 7, true}, true},
    /* PLUCKED */ {{15, 6, 6, 6, false}, {15, 3, 9, 6, false}, false},
    /* BASS */ {{15, 5, 5, 7, false}, {15, 2, 6, 7, false}, false},
    /* BOWED */ {{7, 2, 3, 6, true}, {6, 1, 2, 5, true}, false},
    /* BRASS */ {{9, 3, 3, 7, true}, {10, 2, 1, 7, true}, false},
    /* REED */ {{11, 2, 2, 8, true}, {11, 2, 2, 8, true}, false},
    /* PIPE */ {{9, 3, 4, 8, true}, {10, 1, 1, 8, true}, false},
    /* LEAD */ {{14, 2, 2, 8, true}, {14, 2, 2, 8, true}, false},
    /* PAD */ {{4, 1, 2, 3, true}, {4, 1, 2, 3, true}, false},
    /* EFFECT */ {{6, 2, 4, 4, true}, {6, 2, 4, 4, true}, false},
    /* DRUM */ {{15, 7, 7, 7, false}, {15, 5, 10, 6, false}, false},
};

// One instrument: its shape and what sets its timbre.
struct tVoicing {
  tShapeId shape;
  uint8_t uiModMultiple, uiCarMultiple;  // frequency multipliers (0 is one half)
  uint8_t uiModLevel;                    // modulator attenuation 0..63: higher is duller (or quieter when additive)
  uint8_t uiFeedback;                    // 0..7: the modulator modulating itself, towards noise
  uint8_t uiModWave, uiCarWave;
  uint8_t uiExtraFlags;                  // tremolo or vibrato on the carrier
  int8_t iNoteOffset;
};

// The 128 General MIDI programs, eight to a family.
constexpr tVoicing PROGRAMS[128] = {
    // Pianos
    {STRUCK, 1, 1, 28, 3, 0, 0, 0, 0},   // acoustic grand
    {STRUCK, 1, 1, 24, 4, 0, 0, 0, 0},   // bright acoustic
    {STRUCK, 2, 1, 28, 3, 0, 0, 0, 0},   // electric grand
    {STRUCK, 1, 1, 22, 5, 1, 0, 0, 0},   // honky-tonk
    {BELL, 7, 1, 40, 0, 0, 0, 0, 0},     // electric piano 1
    {BELL, 4, 1, 32, 1, 0, 0, 0, 0},     // electric piano 2
    {PLUCKED, 3, 1, 22, 6, 0, 0, 0, 0},  // harpsichord
    {PLUCKED, 1, 1, 18, 7, 1, 0, 0, 0},  // clavinet
    // Chromatic percussion
    {BELL, 4, 1, 34, 0, 0, 0, 0, 0},        // celesta
    {BELL, 7, 3, 32, 0, 0, 0, 0, 0},        // glockenspiel
    {BELL, 9, 3, 36, 1, 0, 0, 0, 0},        // music box
    {BELL, 4, 1, 38, 0, 0, 0, TREMOLO, 0},  // vibraphone
    {DRUM, 4, 1, 30, 0, 0, 0, 0, 0},        // marimba
    {DRUM, 7, 2, 30, 0, 0, 0, 0, 0},        // xylophone
    {BELL, 7, 2, 26, 2, 0, 0, 0, 0},        // tubular bells
    {PLUCKED, 3, 1, 26, 4, 0, 0, 0, 0},     // dulcimer
    // Organs
    {HELD_ORGAN, 1, 2, 8, 3, 0, 0, 0, 0},   // drawbar
    {HELD_ORGAN, 1, 3, 10, 2, 0, 0, 0, 0},  // percussive
    {HELD_ORGAN, 1, 2, 6, 5, 0, 0, 0, 0},   // rock
    {HELD_ORGAN, 1, 4, 8, 2, 0, 0, 0, 0},   // church
    {HELD_ORGAN, 2, 1, 12, 4, 0, 0, 0, 0},  // reed organ
    {HELD_ORGAN, 1, 2, 10, 5, 1, 0, 0, 0},  // accordion
    {HELD_ORGAN, 1, 2, 14, 6, 1, 1, 0, 0},  // harmonica
    {HELD_ORGAN, 1, 3, 10, 5, 1, 0, 0, 0},  // tango accordion
    // Guitars
    {PLUCKED, 1, 1, 30, 3, 0, 0, 0, 0},  // nylon
    {PLUCKED, 3, 1, 30, 4, 0, 0, 0, 0},  // steel
    {PLUCKED, 1, 1, 34, 2, 0, 0, 0, 0},  // jazz
    {PLUCKED, 2, 1, 30, 3, 0, 0, 0, 0},  // clean electric
    {DRUM, 1, 1, 26, 4, 0, 0, 0, 0},     // muted
    {LEAD, 1, 1, 16, 7, 0, 0, 0, 0},     // overdriven
    {LEAD, 1, 1, 12, 7, 1, 0, 0, 0},     // distortion
    {PLUCKED, 2, 4, 34, 2, 0, 0, 0, 0},  // harmonics
    // Basses
    {BASS, 1, 1, 28, 2, 0, 0, 0, 0},  // acoustic
    {BASS, 1, 1, 24, 3, 0, 0, 0, 0},  // finger
    {BASS, 1, 1, 20, 5, 0, 0, 0, 0},  // pick
    {BASS, 1, 1, 30, 1, 0, 0, 0, 0},  // fretless
    {BASS, 2, 1, 18, 5, 0, 0, 0, 0},  // slap 1
    {BASS, 3, 1, 18, 5, 0, 0, 0, 0},  // slap 2
    {BASS, 1, 1, 14, 7, 0, 0, 0, 0},  // synth bass 1
    {BASS, 2, 1, 16, 6, 0, 0, 0, 0},  // synth bass 2
    // Strings
    {BOWED, 1, 1, 22, 5, 0, 0, VIBRATO, 0},  // violin
    {BOWED, 1, 1, 24, 4, 0, 0, VIBRATO, 0},  // viola
    {BOWED, 1, 1, 24, 4, 0, 0, VIBRATO, 0},  // cello
    {BOWED, 1, 1, 26, 3, 0, 0, 0, 0},        // contrabass
    {BOWED, 1, 1, 24, 4, 0, 0, TREMOLO, 0},  // tremolo strings
    {PLUCKED, 1, 1, 30, 3, 0, 0, 0, 0},      // pizzicato
    {PLUCKED, 2, 1, 32, 2, 0, 0, 0, 0},      // harp
    {DRUM, 1, 1, 20, 4, 0, 0, 0, 0},         // timpani
    // Ensembles
    {BOWED, 1, 1, 26, 3, 0, 0, VIBRATO, 0},  // strings 1
    {PAD, 1, 1, 26, 3, 0, 0, VIBRATO, 0},    // strings 2
    {PAD, 1, 1, 20, 5, 0, 0, 0, 0},          // synth strings 1
    {PAD, 2, 1, 22, 4, 0, 0, 0, 0},          // synth strings 2
    {PAD, 2, 1, 34, 1, 0, 0, VIBRATO, 0},    // choir aahs
    {PAD, 1, 1, 40, 0, 0, 0, VIBRATO, 0},    // voice oohs
    {PAD, 2, 1, 30, 2, 0, 0, 0, 0},          // synth voice
    {DRUM, 1, 1, 10, 6, 0, 0, 0, 0},         // orchestra hit
    // Brass
    {BRASS, 1, 1, 18, 6, 0, 0, 0, 0},  // trumpet
    {BRASS, 1, 1, 20, 5, 0, 0, 0, 0},  // trombone
    {BRASS, 1, 1, 22, 4, 0, 0, 0, 0},  // tuba
    {BRASS, 1, 2, 22, 5, 0, 0, 0, 0},  // muted trumpet
    {BRASS, 1, 1, 26, 3, 0, 0, 0, 0},  // french horn
    {BRASS, 1, 1, 16, 6, 0, 0, 0, 0},  // section
    {LEAD, 1, 1, 14, 7, 0, 0, 0, 0},   // synth brass 1
    {LEAD, 1, 1, 18, 6, 0, 0, 0, 0},   // synth brass 2
    // Reeds
    {REED, 1, 1, 20, 6, 0, 0, 0, 0},  // soprano sax
    {REED, 1, 1, 22, 5, 0, 0, 0, 0},  // alto sax
    {REED, 1, 1, 22, 5, 0, 0, 0, 0},  // tenor sax
    {REED, 1, 1, 24, 4, 0, 0, 0, 0},  // baritone sax
    {REED, 1, 2, 22, 5, 0, 0, 0, 0},  // oboe
    {REED, 1, 2, 24, 4, 0, 0, 0, 0},  // english horn
    {REED, 1, 1, 22, 4, 1, 0, 0, 0},  // bassoon
    {REED, 2, 1, 26, 2, 0, 0, 0, 0},  // clarinet
    // Pipes
    {PIPE, 1, 1, 40, 1, 0, 0, VIBRATO, 0},  // piccolo
    {PIPE, 1, 1, 42, 1, 0, 0, VIBRATO, 0},  // flute
    {PIPE, 2, 1, 44, 0, 0, 0, 0, 0},        // recorder
    {PIPE, 1, 1, 38, 3, 0, 0, 0, 0},        // pan flute
    {PIPE, 2, 1, 40, 3, 0, 0, 0, 0},        // blown bottle
    {PIPE, 1, 1, 36, 4, 0, 0, VIBRATO, 0},  // shakuhachi
    {PIPE, 4, 1, 50, 0, 0, 0, 0, 0},        // whistle
    {PIPE, 1, 1, 46, 0, 0, 0, 0, 0},        // ocarina
    // Synth leads
    {LEAD, 1, 1, 63, 0, 0, 6, 0, 0},  // square
    {LEAD, 1, 1, 63, 0, 0, 7, 0, 0},  // sawtooth
    {PIPE, 1, 1, 36, 2, 0, 0, 0, 0},  // calliope
    {LEAD, 1, 1, 28, 4, 0, 2, 0, 0},  // chiff
    {LEAD, 1, 1, 14, 7, 1, 0, 0, 0},  // charang
    {LEAD, 2, 1, 30, 2, 0, 0, 0, 0},  // voice
    {LEAD, 3, 2, 20, 3, 0, 0, 0, 0},  // fifths
    {LEAD, 1, 1, 16, 6, 0, 6, 0, 0},  // bass and lead
    // Synth pads
    {PAD, 2, 1, 30, 2, 0, 0, 0, 0},  // new age
    {PAD, 1, 1, 32, 2, 0, 0, 0, 0},  // warm
    {PAD, 1, 1, 20, 5, 0, 0, 0, 0},  // polysynth
    {PAD, 1, 1, 38, 1, 0, 0, 0, 0},  // choir
    {PAD, 1, 1, 28, 3, 0, 0, 0, 0},  // bowed
    {PAD, 5, 1, 30, 3, 0, 0, 0, 0},  // metallic
    {PAD, 1, 2, 34, 2, 0, 0, 0, 0},  // halo
    {PAD, 1, 1, 24, 4, 0, 2, 0, 0},  // sweep
    // Synth effects
    {BELL, 5, 1, 30, 3, 0, 0, 0, 0},             // rain
    {PAD, 1, 1, 28, 3, 0, 0, 0, 0},              // soundtrack
    {BELL, 6, 1, 30, 1, 0, 0, 0, 0},             // crystal
    {PAD, 2, 1, 28, 3, 0, 0, 0, 0},              // atmosphere
    {PAD, 3, 1, 24, 4, 0, 0, 0, 0},              // brightness
    {PAD, 1, 3, 20, 5, 0, 0, 0, 0},              // goblins
    {PAD, 1, 1, 26, 3, 0, 0, 0, 0},              // echoes
    {EFFECT, 9, 1, 24, 6, 0, 0, 0, 0},           // sci-fi
    // Ethnic
    {PLUCKED, 3, 1, 18, 6, 0, 0, 0, 0},  // sitar
    {PLUCKED, 3, 1, 24, 5, 0, 0, 0, 0},  // banjo
    {PLUCKED, 2, 1, 22, 6, 0, 0, 0, 0},  // shamisen
    {PLUCKED, 1, 1, 28, 4, 0, 0, 0, 0},  // koto
    {BELL, 3, 1, 32, 0, 0, 0, 0, 0},     // kalimba
    {REED, 1, 1, 16, 6, 1, 0, 0, 0},     // bagpipe
    {BOWED, 1, 1, 22, 5, 0, 0, 0, 0},    // fiddle
    {REED, 2, 1, 18, 6, 0, 0, 0, 0},     // shanai
    // Percussive
    {BELL, 7, 2, 28, 0, 0, 0, 0, 0},     // tinkle bell
    {BELL, 5, 1, 28, 2, 0, 0, 0, 0},     // agogo
    {BELL, 3, 1, 30, 2, 0, 0, 0, 0},     // steel drums
    {DRUM, 6, 1, 24, 2, 0, 0, 0, 0},     // woodblock
    {DRUM, 1, 1, 20, 6, 0, 0, 0, -12},   // taiko
    {DRUM, 1, 1, 22, 5, 0, 0, 0, 0},     // melodic tom
    {DRUM, 1, 1, 20, 6, 0, 0, 0, 0},     // synth drum
    {EFFECT, 13, 1, 10, 7, 0, 0, 0, 0},  // reverse cymbal
    // Sound effects
    {DRUM, 12, 1, 20, 7, 0, 0, 0, 0},            // guitar fret noise
    {EFFECT, 14, 1, 16, 7, 0, 0, 0, 0},          // breath
    {EFFECT, 15, 1, 8, 7, 0, 0, 0, 0},           // seashore
    {EFFECT, 6, 3, 30, 2, 0, 0, VIBRATO, 12},    // bird tweet
    {EFFECT, 4, 2, 20, 3, 0, 0, TREMOLO, 0},     // telephone
    {EFFECT, 1, 1, 10, 7, 0, 0, TREMOLO, -24},   // helicopter
    {EFFECT, 15, 1, 6, 7, 0, 0, 0, 0},           // applause
    {DRUM, 15, 1, 4, 7, 0, 0, 0, -12},           // gunshot
};

// The drum kit's sounds and the keys that play them.
enum tDrumKind { KICK, SNARE, TOM, CLOSED_HAT, OPEN_HAT, CYMBAL, CLAP, STICK, COWBELL, SHAKER, WOOD, WHISTLE, KINDS };

constexpr tVoicing DRUM_SOUND[KINDS] = {
    /* KICK */ {DRUM, 1, 1, 24, 4, 0, 0, 0, 0},
    /* SNARE */ {DRUM, 15, 1, 10, 7, 0, 0, 0, 0},
    /* TOM */ {DRUM, 1, 1, 28, 3, 0, 0, 0, 0},
    /* CLOSED_HAT */ {DRUM, 15, 15, 8, 7, 0, 0, 0, 0},
    /* OPEN_HAT */ {BELL, 15, 15, 8, 7, 0, 0, 0, 0},
    /* CYMBAL */ {BELL, 15, 7, 6, 7, 0, 0, 0, 0},
    /* CLAP */ {DRUM, 14, 1, 12, 7, 0, 0, 0, 0},
    /* STICK */ {DRUM, 5, 1, 26, 2, 0, 0, 0, 0},
    /* COWBELL */ {BELL, 5, 1, 28, 1, 0, 0, 0, 0},
    /* SHAKER */ {DRUM, 15, 12, 10, 7, 0, 0, 0, 0},
    /* WOOD */ {DRUM, 6, 1, 26, 1, 0, 0, 0, 0},
    /* WHISTLE */ {PIPE, 4, 1, 50, 0, 0, 0, VIBRATO, 0},
};

struct tDrumKey {
  tDrumKind kind;
  uint8_t uiNote;
};

constexpr int FIRST_DRUM_KEY = 35, LAST_DRUM_KEY = 81;
constexpr tDrumKey DRUM_KEYS[LAST_DRUM_KEY - FIRST_DRUM_KEY + 1] = {
    {KICK, 24},       {KICK, 28},     {STICK, 70},  {SNARE, 60},    {CLAP, 64},     {SNARE, 64},  // 35..40
    {TOM, 36},        {CLOSED_HAT, 88}, {TOM, 40},  {CLOSED_HAT, 84}, {TOM, 44},    {OPEN_HAT, 88},  // 41..46
    {TOM, 47},        {TOM, 50},      {CYMBAL, 80}, {TOM, 53},      {CYMBAL, 88},   {CYMBAL, 76},  // 47..52
    {COWBELL, 84},    {SHAKER, 92},   {CYMBAL, 90}, {COWBELL, 76},  {CYMBAL, 84},   {SHAKER, 70},  // 53..58
    {CYMBAL, 86},     {TOM, 64},      {TOM, 60},    {TOM, 62},      {TOM, 60},      {TOM, 56},  // 59..64
    {TOM, 66},        {TOM, 62},      {COWBELL, 84}, {COWBELL, 80}, {SHAKER, 96},   {SHAKER, 100},  // 65..70
    {WHISTLE, 90},    {WHISTLE, 88},  {SHAKER, 80}, {SHAKER, 76},   {WOOD, 88},     {WOOD, 84},  // 71..76
    {WOOD, 80},       {TOM, 72},      {TOM, 68},    {COWBELL, 96},  {COWBELL, 96},  // 77..81
};

constexpr tOpl3Operator make_operator(const tEnvelope& e, uint8_t multiple, uint8_t level, uint8_t key_scale,
                                      uint8_t wave, uint8_t flags) {
  return tOpl3Operator{
      static_cast<uint8_t>(flags | (e.bHeld ? HELD : 0) | (multiple & 0x0F)),
      static_cast<uint8_t>((key_scale & 3) << 6 | (level & 0x3F)),
      static_cast<uint8_t>((e.uiAttack & 0x0F) << 4 | (e.uiDecay & 0x0F)),
      static_cast<uint8_t>((e.uiSustain & 0x0F) << 4 | (e.uiRelease & 0x0F)),
      static_cast<uint8_t>(wave & 7),
  };
}

constexpr tOpl3Patch make_patch(const tVoicing& v) {
  const tShape& s = SHAPE[v.shape];
  return tOpl3Patch{
      // The modulator darkens towards the top of the keyboard, as real
      // instruments do; a quick key-scaled envelope keeps high notes short.
      make_operator(s.mod, v.uiModMultiple, v.uiModLevel, 1, v.uiModWave, KEY_SCALE_RATE),
      make_operator(s.car, v.uiCarMultiple, 0, 0, v.uiCarWave, v.uiExtraFlags),
      static_cast<uint8_t>((v.uiFeedback & 7) << 1 | (s.bAdditive ? 1 : 0)),
      v.iNoteOffset,
  };
}

template <std::size_t N>
constexpr std::array<tOpl3Patch, N> make_patches(const tVoicing (&v)[N]) {
  std::array<tOpl3Patch, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = make_patch(v[i]);
  return out;
}

constexpr std::array<tOpl3Patch, 128> PROGRAM_PATCHES = make_patches(PROGRAMS);
constexpr std::array<tOpl3Patch, KINDS> DRUM_PATCHES = make_patches(DRUM_SOUND);

constexpr std::array<tOpl3Drum, LAST_DRUM_KEY - FIRST_DRUM_KEY + 1> make_drums() {
  std::array<tOpl3Drum, LAST_DRUM_KEY - FIRST_DRUM_KEY + 1> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = tOpl3Drum{DRUM_PATCHES[DRUM_KEYS[i].kind], DRUM_KEYS[i].uiNote};
  return out;
}

constexpr std::array<tOpl3Drum, LAST_DRUM_KEY - FIRST_DRUM_KEY + 1> DRUMS = make_drums();

}  // namespace

const tOpl3Patch& opl3_bank_program(int program) { return PROGRAM_PATCHES[static_cast<std::size_t>(program & 0x7F)]; }

const tOpl3Drum* opl3_bank_drum(int key) {
  if (key < FIRST_DRUM_KEY || key > LAST_DRUM_KEY) return nullptr;
  return &DRUMS[static_cast<std::size_t>(key - FIRST_DRUM_KEY)];
}
