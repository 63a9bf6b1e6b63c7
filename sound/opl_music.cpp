/*
 * Plays songs through libADLMIDI's OPL3 emulation into one SDL audio stream. MIDI_OPL_Init makes
 * the player and the stream, which the other functions share; until then the song and volume calls
 * do nothing. A loaded song is heard once the stream is resumed, when SDL starts calling
 * opl_stream_callback for samples.
 */
#include "sound/opl_music.h"

#include <SDL3/SDL_log.h>

#include "sound/adl_opl3.h"
#include "sound/audio_output.h"

namespace {

// Used for both the synthesizer and the stream; if the two differed, pitch and tempo would shift.
constexpr int RATE_HZ = 49716;
const SDL_AudioSpec STREAM_SPEC = {SDL_AUDIO_S16LE, 2, RATE_HZ};

tAdlPlayer* opl_player = nullptr;
SDL_AudioStream* opl_stream = nullptr;

}  // namespace

bool MIDI_OPL_Init() {
  SDL_Log("MIDI_OPL_Init: libADLMIDI %s", adl_linkedLibraryVersion());
  if (!opl_player) {
    opl_player = adl_init(RATE_HZ);
    if (!opl_player) {
      SDL_Log("MIDI_OPL_Init: adl_init failed: %s", adl_errorString());
      return false;
    }
    adl_setBank(opl_player, 0);
  }
  // Tested apart from the player, so a second call after a failed open keeps the player and
  // retries only the stream.
  if (!opl_stream) {
    opl_stream = audio_output_open_stream(&STREAM_SPEC, opl_stream_callback, nullptr);
    if (!opl_stream) SDL_Log("MIDI_OPL_Init: could not open the OPL3 stream: %s", SDL_GetError());
  }
  return opl_stream != nullptr;
}

void MIDI_OPL_InitSong(const tMusicSong* song) {
  if (!opl_player || !opl_stream || !song) return;
  // SDL runs the callback with this lock held, so no samples are rendered while the song is being
  // replaced.
  SDL_LockAudioStream(opl_stream);
  if (adl_openData(opl_player, song->pData, song->uiLength) < 0) {
    SDL_Log("MIDI_OPL_InitSong: failed: %s", adl_errorInfo(opl_player));
  } else {
    adl_setLoopEnabled(opl_player, 1);
    adl_setLoopCount(opl_player, -1);
  }
  // The old song's sound still queued in the stream would play first.
  SDL_ClearAudioStream(opl_stream);
  SDL_UnlockAudioStream(opl_stream);
}

void MIDI_OPL_StartSong() {
  if (opl_stream) audio_output_resume_stream(opl_stream);
}

void MIDI_OPL_StopSong() {
  if (opl_stream) audio_output_pause_stream(opl_stream);
}

void MIDI_OPL_SetVolume(int volume) {
  if (opl_stream) SDL_SetAudioStreamGain(opl_stream, static_cast<float>(music_volume_byte(volume)) / 127.0f);
}

void MIDI_OPL_Shutdown() {
  if (opl_stream) {
    audio_output_pause_stream(opl_stream);
    // The callback goes before the player is closed below, so the audio thread can't render from a
    // freed player.
    SDL_SetAudioStreamGetCallback(opl_stream, nullptr, nullptr);
    audio_output_close_stream(opl_stream);
    opl_stream = nullptr;
  }
  adl_close(opl_player);
  opl_player = nullptr;
}

void SDLCALL opl_stream_callback(void*, SDL_AudioStream* stream, int additional, int) {
  if (!opl_player || additional <= 0) return;
  // Whole frames (4 bytes) of what SDL needs now.
  int wanted = (additional + 3) & ~3;
  short buffer[8192];
  while (wanted > 0) {
    // The buffer holds 16384 bytes, so a request for 20000 takes two turns: 16384, then 3616.
    const int bytes = wanted < static_cast<int>(sizeof buffer) ? wanted : static_cast<int>(sizeof buffer);
    // adl_play counts 16-bit values over both channels, not frames, hence half the bytes here and
    // samples * 2 below.
    const int samples = adl_play(opl_player, bytes / 2, buffer);
    if (samples <= 0) return;
    SDL_PutAudioStreamData(stream, buffer, samples * 2);
    wanted -= samples * 2;
  }
}

tAdlPlayer* opl_music_player() { return opl_player; }
SDL_AudioStream* opl_music_stream() { return opl_stream; }
