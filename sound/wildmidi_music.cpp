/*
 * Plays a song by having WildMidi render it on demand into an SDL audio stream. MIDI_Init readies
 * the library and the stream, MIDIInitSong swaps in a song and leaves the stream paused, and
 * MIDIStartSong resumes it; from then on SDL's audio thread pulls sound through
 * wildmidi_stream_callback. The main thread and that callback share midi_song, so a swap happens
 * under the stream's lock.
 */
#include "sound/wildmidi_music.h"

#include <SDL3/SDL_log.h>

#include <wildmidi_lib.h>

#include "base/run_modes.h"
#include "sound/audio_output.h"
#include "sound/midi_events.h"

// A copy of midi_song for other code to look at; setting it to null closes nothing, since
// midi_song keeps the handle that is closed here.
void* g_wildmidi_song = nullptr;

namespace {

const char* wildmidi_error() {
  const char* text = WildMidi_GetError();
  return text && text[0] ? text : "?";
}

// Used for both WildMidi and the stream, which must agree or the song plays at the wrong speed and
// pitch. The duration log in MIDIInitSong has 44100 written out and must change with it.
constexpr int RATE_HZ = 44100;
constexpr uint16_t LOOP_OPTION = WM_MO_LOOP;
const SDL_AudioSpec STREAM_SPEC = {SDL_AUDIO_S16LE, 2, RATE_HZ};

bool library_ready = false;
SDL_AudioStream* midi_stream = nullptr;
// The open song; the refill callback reads it under the stream's lock.
midi* midi_song = nullptr;
float gain_factor = 1.0f;
// Kept apart from the stream, so a volume set while no stream is open is applied by the next
// MIDIInitStream.
int midi_volume = 127;

void open_stream() {
  midi_stream = audio_output_open_stream(&STREAM_SPEC, wildmidi_stream_callback, nullptr);
  if (!midi_stream) SDL_Log("MIDI_Init: could not open 'midi_stream': %s", SDL_GetError());
}

void apply_gain() {
  if (!midi_stream) return;
  SDL_LockAudioStream(midi_stream);
  // Volume 64 gives 64 / 127, a gain of about 0.5.
  SDL_SetAudioStreamGain(midi_stream, static_cast<float>(midi_volume) / 127.0f * gain_factor);
  SDL_UnlockAudioStream(midi_stream);
}

void pause_stream(const char* who) {
  if (!midi_stream) {
    SDL_Log("%s: 'midi_stream' is not initialized.", who);
    return;
  }
  SDL_Log("%s: Pause Audio Stream.", who);
  audio_output_pause_stream(midi_stream);
}

}  // namespace

void* wildmidi_open_song(const tMusicSong* song) {
  if (!song || !song->pData) return nullptr;
  tMidiEventList list;
  bool whole = midi_events_parse_whole(&list, song->pData, song->uiLength, "MIDIInitSong: ");
  std::vector<uint8_t> file = whole ? midi_events_to_smf(list) : std::vector<uint8_t>();
  midi_events_free(&list);
  // What WildMidi reads is what the reader reads whole, the written file
  // too (it leaves out what the synthesizer is not given, which may leave
  // a song in which no time passes).
  if (whole) whole = midi_events_parse_whole(&list, file.data(), file.size(), "MIDIInitSong: synthesizer's file: ");
  // Also reached when the first reading failed, so midi_events_free must accept a list it has
  // already freed.
  midi_events_free(&list);
  if (!whole) {
    SDL_Log("MIDIInitSong: '%s' is not a whole MIDI or HMP song; the music stays silent",
            song->szName ? song->szName : "the song");
    return nullptr;
  }
  midi* opened = WildMidi_OpenBuffer(file.data(), static_cast<uint32_t>(file.size()));
  if (!opened) {
    SDL_Log("MIDIInitSong: WildMidi_OpenBuffer failed: %s", library_ready ? wildmidi_error() : "not initialized");
    if (library_ready) WildMidi_ClearError();
  }
  return opened;
}

// Can be called again: the library is initialised once, and a stream that was closed is reopened.
// The result speaks for the library alone; a stream that fails to open is logged and still gives
// true.
bool MIDI_Init(const char* config_path) {
  // The version is packed one byte per part: 0x010203 prints as 1.2.3.
  const long version = WildMidi_GetVersion();
  SDL_Log("MIDI_Init: Initializing libWildMidi %ld.%ld.%ld", (version >> 16) & 0xFF, (version >> 8) & 0xFF,
          version & 0xFF);
  if (!library_ready) {
    if (WildMidi_Init(config_path, RATE_HZ, 0) < 0) {
      SDL_Log("MIDI_Init: WildMidi_GetError: %s", wildmidi_error());
      WildMidi_ClearError();
      return false;
    }
    library_ready = true;
  }
  if (!midi_stream) open_stream();
  return true;
}

void MIDIInitSong(const tMusicSong* song) {
  if (g_snapshot_mode || !song) return;
  pause_stream("MIDIStopSong");
  SDL_Log("MIDIInitSong: Midi - Length: %i", static_cast<int>(song->uiLength));
  SDL_LockAudioStream(midi_stream);
  // Under the lock, because the callback could otherwise be rendering from the handle being
  // closed.
  if (midi_song) WildMidi_Close(midi_song);
  midi_song = static_cast<midi*>(wildmidi_open_song(song));
  // The old song's sound still queued in the stream would play first.
  if (midi_stream) SDL_ClearAudioStream(midi_stream);
  // Copied before the failure check, so a refused song leaves both pointers null.
  g_wildmidi_song = midi_song;
  if (!midi_song) {
    SDL_UnlockAudioStream(midi_stream);
    return;
  }
  // The first argument after the song is the mask of options to change, the second their new
  // values.
  WildMidi_SetOption(midi_song, LOOP_OPTION, LOOP_OPTION);
  if (const _WM_Info* info = WildMidi_GetInfo(midi_song)) {
    // 2646000 is 44100 * 60, the samples in a minute: 5000000 samples give 1 minute, and the
    // remaining 2354000 / 44100 give 53 seconds.
    SDL_Log("MIDIInitSong: Approx %2um %2us Total", info->approx_total_samples / 2646000u,
            info->approx_total_samples % 2646000u / 44100u);
    SDL_Log("MIDIInitSong: Total Samples %i", static_cast<int>(info->approx_total_samples));
    SDL_Log("MIDIInitSong: Current Samples %i", static_cast<int>(info->current_sample));
    SDL_Log("MIDIInitSong: Total Midi time %i", static_cast<int>(info->total_midi_time));
    SDL_Log("MIDIInitSong: Mix Options %i", static_cast<int>(info->mixer_options));
  }
  SDL_UnlockAudioStream(midi_stream);
  MIDIInitStream();
}

void MIDIInitStream() {
  if (!midi_stream) {
    SDL_Log("MIDIInitStream: initialize 'midi_stream'.");
    open_stream();
  }
  // The gain belongs to the stream, so a newly opened one needs it set again.
  apply_gain();
  SDL_Log("MIDIInitSong: Volume: %f", static_cast<double>(midi_volume) / 127.0 * gain_factor);
}

void MIDIStartSong() {
  if (!midi_stream) {
    SDL_Log("MIDIStartSong: 'midi_stream' is not initialized.");
    return;
  }
  SDL_Log("MIDIStartSong: Play Audio Stream.");
  audio_output_resume_stream(midi_stream);
}

void MIDIStopSong() { pause_stream("MIDIStopSong"); }

void MIDISetVolume(int volume) {
  midi_volume = music_volume_byte(volume);
  apply_gain();
}

int MIDIGetVolume() { return midi_volume; }

// The song stays open in WildMidi, so a stream opened later carries on from where rendering
// stopped.
void MIDICloseStream() {
  if (!midi_stream) return;
  audio_output_pause_stream(midi_stream);
  SDL_SetAudioStreamGetCallback(midi_stream, nullptr, nullptr);
  SDL_ClearAudioStream(midi_stream);
  audio_output_close_stream(midi_stream);
  midi_stream = nullptr;
}

void MIDI_Shutdown() {
  if (midi_stream) {
    audio_output_pause_stream(midi_stream);
    // The callback is detached before the song is closed, since the close below is done without
    // the stream's lock.
    SDL_SetAudioStreamGetCallback(midi_stream, nullptr, nullptr);
  }
  if (midi_song) WildMidi_Close(midi_song);
  midi_song = nullptr;
  g_wildmidi_song = nullptr;
  audio_output_close_stream(midi_stream);
  midi_stream = nullptr;
  if (library_ready) WildMidi_Shutdown();
  library_ready = false;
}

void SDLCALL wildmidi_stream_callback(void*, SDL_AudioStream* stream, int additional, int) {
  // With no song nothing is put into the stream, which is heard as silence.
  if (!midi_song || additional <= 0) return;
  // WildMidi renders whole frames (4 bytes); what SDL needs now, rounded up.
  int wanted = (additional + 3) & ~3;
  int8_t buffer[16384];
  while (wanted > 0) {
    // The buffer size is a multiple of 4, so a split request still asks for whole frames: 20001
    // bytes round up to 20004, asked for as 16384 and then 3620.
    const int ask = wanted < static_cast<int>(sizeof buffer) ? wanted : static_cast<int>(sizeof buffer);
    SDL_memset(buffer, 0, static_cast<size_t>(ask));
    const int got = WildMidi_GetOutput(midi_song, buffer, static_cast<uint32_t>(ask));
    if (got <= 0) return;
    SDL_PutAudioStreamData(stream, buffer, got);
    // Subtracts what was rendered, not what was asked for, so a short result is made up on the
    // next round.
    wanted -= got;
  }
}

SDL_AudioStream* wildmidi_stream() { return midi_stream; }
