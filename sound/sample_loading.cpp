/*
 * Fills, replaces and frees the buffers that the sound layer plays from. A name goes through
 * samplefilename, which picks the file and leaves in g_sample_scrambled whether it needs
 * unscrambling; load_sample_file reads that flag, so the two run back to back, and shorten_sample
 * comes last. The bulk loaders go through load_if_missing and keep what a slot already holds,
 * while loadasample itself replaces it. Mixer channels read these buffers in place, so
 * release_sample_buffer stops them before the memory goes.
 */
#include "sound/sample_loading.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/race_state.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "base/views.h"
#include "platform/files.h"
#include "sound/sample_channels.h"
#include "sound/sound_effects.h"
#include "track/packed.h"
#include "track/scrambler.h"

uint8_t* g_sample_data[SAMPLE_SLOTS];
int32_t g_sample_length[SAMPLE_SLOTS];
int32_t g_alt_samples = 0;
int32_t& alternative_samples = g_alt_samples;
int32_t g_sample_scrambled = 0;
tTrackSample g_track_sample = {nullptr, 0, -1, -1};

namespace {

// Only the languages' speech samples: the order in which they are loaded
// and freed.
constexpr int SPEECH_ORDER[6] = {88, 83, 87, 84, 85, 86};

// A process that never opened the mixer (snapshots, the network harness)
// loads no samples either.
bool sound_device() { return !g_snapshot_mode && SoundCard != 0 && sample_mixer_ready(); }

void release_sample_buffer(uint8_t** data, int32_t* length) {
  sample_channels_forget_data(*data);
  release_buffer(data);
  *length = 0;
}

void load_if_missing(int sample) {
  if (sample >= 0 && sample < SAMPLE_SLOTS && sample < g_sample_count && !g_sample_data[sample]) loadasample(sample);
}

// Speech 88 + n, or 96 + n for n in 1..16 and 113 above.
int count_sample(int base, int32_t count) {
  if (base == 96) return count > 16 ? 113 : base + count;
  return base + (count > 17 ? 17 : count);
}

// A packed sample file into data and length, unscrambled when the name step
// chose an alternative file.
void load_sample_file(const char* name, uint8_t** data, int32_t* length) {
  uint32_t size = 0;
  load_packed_file(name, data, &size, 1);
  *length = static_cast<int32_t>(size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size);
  if (g_sample_scrambled && *data && *length > 0) scramble_buffer(*data, *length, SAMPLE_SEEDS);
}

}  // namespace

void samplefilename(char* name) {
  char kept[SAMPLE_NAME_SIZE];
  // Copies all 32 bytes, so the caller's buffer must have the full SAMPLE_NAME_SIZE; the copy
  // brings the old name back when no replacement file exists.
  std::memcpy(kept, name, SAMPLE_NAME_SIZE);
  kept[SAMPLE_NAME_SIZE - 1] = '\0';
  g_sample_scrambled = 0;
  char* raw = std::strstr(name, ".RAW");
  if (raw && g_alt_samples && language_index == 0) {
    // Four bytes are ".KC" and its terminator, which lands on the W: "A.RAW" becomes "A.KC".
    std::memcpy(raw, ".KC", 4);
    if (file_exists_nocase(name)) {
      g_sample_scrambled = -1;
      return;
    }
  } else if (raw && language_index > 0 && language_index < LANGUAGE_MAX) {
    // Overwrites RAW and its terminator, so the table entry must carry its own terminator within
    // four bytes.
    std::memcpy(raw + 1, g_language_speech_ext[language_index], 4);
    if (file_exists_nocase(name)) return;
  }
  std::memcpy(name, kept, SAMPLE_NAME_SIZE);
}

// Packs the kept bytes toward the front; the write index never passes the read index, so no second
// buffer is needed. Ten bytes become five with bit 0x2000 (indexes 0, 2, 4, 6, 8), else seven (2,
// 5 and 8 dropped).
void shorten_sample(uint8_t* data, int32_t* length) {
  if (!(cheat_flags & 0x800) || !data || !length || *length <= 0) return;
  int32_t kept = 0;
  if (cheat_flags & 0x2000) {
    for (int32_t i = 0; i < *length; i += 2) data[kept++] = data[i];
  } else {
    for (int32_t i = 0; i < *length; ++i)
      if (i % 3 != 2) data[kept++] = data[i];
  }
  *length = kept;
}

void loadasample(int sample) {
  if (sample < 0 || sample >= SAMPLE_SLOTS) return;
  // The old buffer is released before the device check, so this happens even where nothing new is
  // loaded.
  if (g_sample_data[sample]) release_sample_buffer(&g_sample_data[sample], &g_sample_length[sample]);
  if (!sound_device()) return;
  char name[SAMPLE_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s", g_sample_names[sample]);
  samplefilename(name);
  SDL_Log("loadasample: %s", name);
  load_sample_file(name, &g_sample_data[sample], &g_sample_length[sample]);
  uint8_t* data = g_sample_data[sample];
  // These four samples are scrambled inside their file as well, with seeds of their own, so this
  // step follows any unscrambling of an alternative file.
  if (data && sample >= SAMPLE_STORED_SCRAMBLED_FIRST && sample <= SAMPLE_STORED_SCRAMBLED_LAST)
    scramble_buffer(data, g_sample_length[sample], STORED_SAMPLE_SEEDS);
  shorten_sample(data, &g_sample_length[sample]);
}

void loadsamples() {
  if (show_race) {
    // A championship finale: the car loops, the crowd and its own speech.
    for (int s : {0, 1, 3, 9, 10, 11, 12}) load_if_missing(s);
    if (closing_race) {
      load_if_missing(6);
      if (race_end_counts[0] > 0) load_if_missing(count_sample(88, race_end_counts[0]));
      if (race_end_counts[1] > 0) load_if_missing(count_sample(96, race_end_counts[1]));
      load_if_missing(118);
    } else {
      for (int s = 114; s <= 117; ++s) load_if_missing(s);
      if (race_end_record_count > 0) load_if_missing(count_sample(96, race_end_record_count));
    }
    return;
  }
  for (int s = 0; s < SAMPLE_DESIGN_ENGINE; ++s) load_if_missing(s);
  for (int s = SAMPLE_STORED_SCRAMBLED_FIRST; s <= SAMPLE_SPEECH_LAST; ++s) load_if_missing(s);
  const int design = car_design(watched_car[0]);
  // Adds the watched car's design sample; a design outside 0..13 falls back to sample 71.
  load_if_missing(SAMPLE_DESIGN_ENGINE + (design >= 0 && design < 14 ? design : 0));
}

void loadlanguagesamples() {
  for (int s : SPEECH_ORDER) load_if_missing(s);
  // So far below zero that a new announcement is due at once unless its gap exceeds 10000.
  clear_announcements(-10000);
}

void freelanguagesamples() {
  for (int s : SPEECH_ORDER)
    if (g_sample_data[s]) release_sample_buffer(&g_sample_data[s], &g_sample_length[s]);
}

void freesamples() {
  if (SoundCard == 0) return;
  for (int s = 0; s < SAMPLE_SLOTS; ++s) {
    if (g_sample_data[s]) release_sample_buffer(&g_sample_data[s], &g_sample_length[s]);
    g_sample_length[s] = 0;
  }
}

void loadtracksample(const char* name) {
  if (!sound_device() || !name) return;
  track_sample_stop();
  if (g_track_sample.pData) release_sample_buffer(&g_track_sample.pData, &g_track_sample.iLength);
  // samplefilename rewrites its argument and needs 32 bytes, so it gets a copy; a longer name is
  // cut to 31 characters.
  char file[SAMPLE_NAME_SIZE];
  std::snprintf(file, sizeof file, "%s", name);
  samplefilename(file);
  SDL_Log("Loading track sample: %s", file);
  load_sample_file(file, &g_track_sample.pData, &g_track_sample.iLength);
  shorten_sample(g_track_sample.pData, &g_track_sample.iLength);
}

bool frontend_speech_loaded() { return g_track_sample.pData != nullptr; }
