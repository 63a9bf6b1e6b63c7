// The software synthesizer's path on arbitrary bytes: the input's first
// byte picks the signature put before the rest ("MThd" when even,
// "HMIMIDIP" when odd), then the song goes to WildMidi exactly as the game
// hands it over (read by the game's song reader, written out as a plain
// MIDI file), and the start of it is rendered, looping, with the build's
// instrument patches.
#include <SDL3/SDL_log.h>

#include <wildmidi_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/wildmidi_music.h"

static void SDLCALL quiet(void*, int, SDL_LogPriority, const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_SetLogOutputFunction(quiet, nullptr);  // the reader's notes, at every run
  if (WildMidi_Init(WILDMIDI_CONFIG, 44100, 0) < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* magic = data[0] & 1 ? "HMIMIDIP" : "MThd";
  const size_t magic_length = std::strlen(magic);
  std::vector<uint8_t> file(magic_length + size - 1);
  std::memcpy(file.data(), magic, magic_length);
  if (size > 1) std::memcpy(file.data() + magic_length, data + 1, size - 1);

  const tMusicSong song{file.data(), static_cast<uint32_t>(file.size()), "fuzz"};
  if (void* opened = wildmidi_open_song(&song)) {
    midi* handle = static_cast<midi*>(opened);
    WildMidi_SetOption(handle, WM_MO_LOOP, WM_MO_LOOP);
    int8_t out[16384];
    for (int pass = 0; pass < 4; ++pass)
      if (WildMidi_GetOutput(handle, out, sizeof out) < 0) break;
    WildMidi_Close(handle);
  }
  return 0;
}
