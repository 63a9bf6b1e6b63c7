// The song parser on arbitrary bytes behind a fixed signature (MIDI_MAGIC:
// "MThd" for standard MIDI files, "HMIMIDIP" for HMP files), so that each
// target explores its own format. The list must come out sorted, with
// every event whole; then the OPL3 synthesizer plays the start of it.
#include <SDL3/SDL_log.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/adl_opl3.h"
#include "sound/midi_events.h"

static void SDLCALL quiet(void*, int, SDL_LogPriority, const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_SetLogOutputFunction(quiet, nullptr);  // the parser's notes, at every run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char MAGIC[] = MIDI_MAGIC;
  std::vector<uint8_t> file(sizeof MAGIC - 1 + size);
  std::memcpy(file.data(), MAGIC, sizeof MAGIC - 1);
  if (size) std::memcpy(file.data() + sizeof MAGIC - 1, data, size);

  tMidiEventList list;
  midi_events_parse(&list, file.data(), file.size(), "fuzz: ");
  if (list.iCount > 0 && list.uiPpqn == 0) std::abort();
  for (int32_t i = 0; i < list.iCount; ++i) {
    const tMidiEvent& e = list.pEvents[i];
    if (e.iTick < 0 || e.uiShortLength > 3) std::abort();
    if (e.pLong && (e.uiLongLength < 2 || e.pLong[0] != 0xF0 || e.uiShortLength != 0)) std::abort();
    if (i > 0 && midi_player_event_compare(&list.pEvents[i - 1], &e) > 0) std::abort();
  }
  midi_events_free(&list);

  static tAdlPlayer* player = adl_init(49716);
  if (player && adl_openData(player, file.data(), file.size()) == 0) {
    adl_setLoopEnabled(player, 1);
    short out[1024];
    if (adl_play(player, 1024, out) > 1024) std::abort();
  }
  return 0;
}
