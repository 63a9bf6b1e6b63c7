// What the music costs SDL's audio thread: one second of a song rendered by
// each synthesizer's refill path (as its stream's callback asks for it), and
// the song parser on a song of many events. A synthesizer that takes a good
// part of a second per second of sound would starve the device.
#include <benchmark/benchmark.h>

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_log.h>

#include "sound/adl_opl3.h"
#include "sound/midi_events.h"
#include "sound/opl_music.h"
#include "sound/wildmidi_music.h"
#include "tests/sound/music_test_support.h"

namespace {

void SDLCALL quiet(void*, int, SDL_LogPriority, const char*) {}
// The sources' and the parser's log lines, at every iteration, go nowhere.
[[maybe_unused]] const bool log_quiet = (SDL_SetLogOutputFunction(quiet, nullptr), true);

// Eight bars of four voices and drums: a chord on each beat, a bass line and
// a kick and snare, as the game's songs are made.
tBytes busy_song() {
  tEventWriter melody(false), drums(false);
  melody.tempo(0, 500000).at(0, {0xC0, 0}).at(0, {0xC1, 33});
  for (int beat = 0; beat < 32; ++beat) {
    const uint8_t root = static_cast<uint8_t>(48 + (beat / 4 % 4) * 2);
    melody.at(0, {0x90, static_cast<uint8_t>(root + 12), 90})
        .at(0, {0x90, static_cast<uint8_t>(root + 16), 80})
        .at(0, {0x90, static_cast<uint8_t>(root + 19), 80})
        .at(0, {0x91, static_cast<uint8_t>(root - 12), 100})
        .at(420, {0x80, static_cast<uint8_t>(root + 12), 0})
        .at(0, {0x80, static_cast<uint8_t>(root + 16), 0})
        .at(0, {0x80, static_cast<uint8_t>(root + 19), 0})
        .at(0, {0x81, static_cast<uint8_t>(root - 12), 0})
        .at(60, {0xB0, 7, 100});
    drums.at(beat ? 480 : 0, {0x99, static_cast<uint8_t>(beat % 2 ? 38 : 36), 110}).at(0, {0x89, 36, 0});
  }
  melody.end();
  drums.end();
  return smf_file(1, 480, {melody.bytes, drums.bytes});
}

const SDL_AudioSpec OPL_SPEC = {SDL_AUDIO_S16LE, 2, 49716}, WILD_SPEC = {SDL_AUDIO_S16LE, 2, 44100};

// One second of sound, in the 4096-byte pieces a device asks for.
void render_second(benchmark::State& state, SDL_AudioStreamCallback callback, const SDL_AudioSpec& spec) {
  SDL_AudioStream* stream = SDL_CreateAudioStream(&spec, &spec);
  const int bytes = spec.freq * 4;
  std::vector<uint8_t> sink(4096);
  for (auto _ : state) {
    for (int done = 0; done < bytes; done += 4096) {
      callback(nullptr, stream, 4096, 4096);
      SDL_GetAudioStreamData(stream, sink.data(), 4096);
    }
  }
  SDL_DestroyAudioStream(stream);
}

void BM_Opl3SecondOfMusic(benchmark::State& state) {
  const tBytes song = busy_song();
  MIDI_OPL_Init();  // no audio device: the synthesizer alone
  adl_openData(opl_music_player(), song.data(), song.size());
  adl_setLoopEnabled(opl_music_player(), 1);
  render_second(state, opl_stream_callback, OPL_SPEC);
  MIDI_OPL_Shutdown();
}
BENCHMARK(BM_Opl3SecondOfMusic)->Unit(benchmark::kMillisecond);

void BM_WildMidiSecondOfMusic(benchmark::State& state) {
  tBytes song = busy_song();
  const tMusicSong descriptor{song.data(), static_cast<uint32_t>(song.size())};
  if (!MIDI_Init(built_wildmidi_config().c_str())) {
    state.SkipWithError("WildMidi refused the build's configuration");
    return;
  }
  MIDIInitSong(&descriptor);
  render_second(state, wildmidi_stream_callback, WILD_SPEC);
  MIDI_Shutdown();
}
BENCHMARK(BM_WildMidiSecondOfMusic)->Unit(benchmark::kMillisecond);

void BM_ParseSong(benchmark::State& state) {
  const tBytes song = busy_song();
  for (auto _ : state) {
    tMidiEventList list;
    midi_events_parse(&list, song.data(), song.size(), "");
    benchmark::DoNotOptimize(list.iCount);
    midi_events_free(&list);
  }
}
BENCHMARK(BM_ParseSong)->Unit(benchmark::kMicrosecond);

}  // namespace
