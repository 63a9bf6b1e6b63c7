// The sound list SOUND.INI, the samples (.RAW: 8-bit unsigned mono at
// 11025 Hz, short synthetic tones, packed) and the music files (.HMP).
//
// Samples 79..82 are stored scrambled with STORED_SAMPLE_SEEDS; the
// alternative files (.KC) of the menu and speech samples 83..88 with
// SAMPLE_SEEDS. Music files alternate the two HMP header variants.
#pragma once
#include <string>
#include <vector>

#include "tools/mkdata/data_writer.h"

constexpr int SAMPLE_COUNT = 119;  // every sample number with a role, 0..118
constexpr int SAMPLE_RATE = 11025;

// Base names (without ".RAW") by sample number, and the music files'.
std::vector<std::string> sample_names();
extern const char* const MUSIC_FILE_NAMES[3];
// The unscrambled contents of sample n.
tBytes sample_sound(int n);

void write_sound_files(tDataWriter& writer);
