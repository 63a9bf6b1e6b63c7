#include "sound/sound.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include "base/console.h"
#include "base/game_time.h"
#include "base/run_modes.h"
#include "base/settings.h"
#include "platform/timers.h"

// The start values of a first run (no MORVA.INI yet): sound and music on.

namespace {

constexpr int32_t GRAVIS_CARD = 40970;

SDL_TimerID game_timer_id = 0;

// The sample mixer on the default playback device. Where SDL's audio does
// not start or no stream opens (a machine without a sound card), the game
// goes on without samples: SoundCard 0 is "no sound device" to the rest of
// the layer, so nothing is loaded and nothing is tried again.
bool open_sample_device() {
  char why[256] = "";
  SDL_AudioSpec device{};
  if (!SDL_WasInit(SDL_INIT_AUDIO) && !SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    SDL_snprintf(why, sizeof why, "%s", SDL_GetError());
  } else if (sample_mixer_open(&device, why, sizeof why)) {
    SDL_Log("sound: samples play through the %s driver (device %s, %d channels, %d Hz)", SDL_GetCurrentAudioDriver(),
            SDL_GetAudioFormatName(device.format), device.channels, device.freq);
    return true;
  }
  SDL_Log("sound: no audio device could be opened (%s); the game runs without sound", why);
  SoundCard = 0;
  return false;
}

}  // namespace

void sound_start() {
  // Snapshot runs have no audio at all and print nothing of it.
  const bool audio = !g_snapshot_mode;
  if (MusicCD) cdaudio_volume(musicvolume);
  if (MusicCard && audio) {
    if (MusicCard == GRAVIS_CARD) {
      // The DOS patch loader one folder up is not ours to run: a number in a
      // data file must not start a program. Only its messages remain.
      console_print(stdout, "DownLoading  GRAVIS patches...\n");
      console_print(stdout, "Done\n");
    }
    console_print(stdout, "Initialising MIDI device %4X...\n", static_cast<unsigned>(MusicCard));
  }
  if (SoundCard) {
    resetsamplemaps();
    if (audio) {
      console_print(stdout, "Initialising DIGI device %4X...", static_cast<unsigned>(SoundCard));
      console_print(stdout, open_sample_device() ? "OK\n" : "\n");
    }
  }
  frame_ticks.store(0);
  timer_ticks.store(0);
  if (!g_snapshot_mode) game_timer_start(36);
}

void toggle_sound_effects(void (*load_samples)()) {
  if (SoundCard) {
    soundon = soundon ? 0 : -1;
    if (soundon) load_samples();
  } else {
    soundon = 0;
  }
}

void toggle_music() {
  if (musicenabled()) {
    musicon = musicon ? 0 : -1;
    startracemusic();
  } else {
    musicon = 0;
  }
}

void sound_shutdown() { game_timer_stop(); }

void game_timer_start(int rate) {
  game_timer_stop();
  if (g_snapshot_mode) return;  // headless runs step the game tick themselves
  g_game_timer_period_ns = rate > 0 ? 1000000000ull / static_cast<uint32_t>(rate) : 0;
  g_game_timer_start_ns = SDL_GetTicksNS();
  game_timer_id = timer_start(static_cast<uint32_t>(rate), game_timer_callback, nullptr);
}

void game_timer_stop() {
  if (game_timer_id) timer_stop(game_timer_id);
  game_timer_id = 0;
}
